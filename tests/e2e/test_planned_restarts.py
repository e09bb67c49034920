"""Planned restarts under Wine: "RestartEvery" restarts a running program
through its stop once it has run that long, once, logs it, and shows the
next one and the count in "-s json"."""

import time

from conftest import wait_until
from test_service import ini, install, start, stopped
from test_status import status_json


def test_restart_every_restarts_a_slot_once_it_has_run_that_long(prefix):
    install(prefix, ini("CheckProcessSeconds=0", Process0={
        "CommandLine": r"C:\qv\qv_ignore.exe C:\qv\t0.txt", "RestartEvery": "90s", "PauseEnd": 200},
        Process1={"CommandLine": r"C:\qv\qv_ignore.exe C:\qv\t1.txt"}))
    start(prefix)
    (first,) = prefix.wait_starts("t0.txt", 1)
    launched = time.monotonic()
    (other,) = prefix.wait_starts("t1.txt", 1)
    # The status is published a moment after the launches.
    code, document, _ = wait_until(lambda: (lambda r: r[0] == 0 and r)(status_json(prefix)), 20, "both slots running")
    slot0, slot1 = document["slots"]
    assert (slot0["pid"], slot0["plannedRestarts"]) == (first, 0)
    assert slot0["nextPlannedRestart"] is not None and slot1["nextPlannedRestart"] is None

    _, second = prefix.wait_starts("t0.txt", 2, timeout=150)
    assert time.monotonic() - launched >= 88
    wait_until(lambda: prefix.messages().count("Restarting process 0 as planned") == 1, 10, "the planned restart's entry")
    code, document, _ = wait_until(lambda: (lambda r: r[1]["slots"][0]["pid"] == second and r)(status_json(prefix)),
                                   20, "the relaunch published")
    slot0, slot1 = document["slots"]
    assert (code, slot0["plannedRestarts"], slot0["restarts"]) == (0, 1, 1)
    assert slot0["nextPlannedRestart"] is not None
    # The other slot was left alone, and the restarted one only once.
    assert slot1["pid"] == other and slot1["plannedRestarts"] == 0
    assert len(prefix.starts("t0.txt")) == 2
    stopped(prefix, "control")
