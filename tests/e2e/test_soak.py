"""The short soak of CI: see soak.py for what it does and checks, and for the
long form."""

from soak import run_soak


def test_soak(prefix):
    soak = run_soak(prefix, seconds=60, slots=31)
    print(soak.figures())
    soak.check()
