"""The short soak of CI, with the exit monitor and with the exit watch: see
soak.py for what it does and checks, and for the long form."""

import pytest

from soak import run_soak


@pytest.mark.parametrize("watch", [False, True], ids=["monitor", "watch"])
def test_soak(prefix, watch):
    soak = run_soak(prefix, seconds=45, slots=31, watch=watch)
    print(soak.figures())
    # With the exit watch too: its registered waits call back on the wait
    # thread itself, so the platform's pool of worker threads does not grow
    # (it did, 9 to 44 threads and 23 to 58 MiB, while they ran on it).
    soak.check(memory=True)
    # A thread of the log's retry may come and go.
    assert soak.threads_after <= soak.threads_before + 2, soak.figures()
