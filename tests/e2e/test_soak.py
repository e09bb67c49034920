"""The short soak of CI, with the exit monitor and with the exit watch: see
soak.py for what it does and checks, and for the long form.

CI draws no seed: a soak that passed or failed at random would refuse a
change for a fault it did not bring. Each seed here runs in both modes; one
that finds a fault joins them once the fault is mended, and its test in the
layer where the fault can be shown joins the suite."""

import pytest

from soak import run_soak

# 929385403 ended most of its runs with two handles more in the service: a
# capture's pipe and event, held for a conhost.exe that Wine had left behind
# (see Soak.end_consoles). 22, with the exit watch, once logged a failed
# unregistration of a wait (997) that raced Wine's wait thread.
SEEDS = (929385403, 22)


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("watch", [False, True], ids=["monitor", "watch"])
def test_soak(prefix, watch, seed):
    soak = run_soak(prefix, seconds=45, slots=31, seed=seed, watch=watch)
    print(soak.figures())
    # With the exit watch too: its registered waits call back on the wait
    # thread itself, so the platform's pool of worker threads does not grow
    # (it did, 9 to 44 threads and 23 to 58 MiB, while they ran on it).
    soak.check(memory=True)
