"""Starts ordered by readiness, and done programs, under Wine: a follower
starts once the slot before it is ready, not after its "PauseStart"
(20 s here); a setup step with `exited` before a server; a program done
with its exit code. The status file is published a little after each
change, so the states are waited for."""

import time

from conftest import wait_until
from test_service import ini, install, start, stopped
from test_status import status_json

PAUSE = 20000
# What Wine itself may take between a program's readiness and the start of
# the one after it, on a busy machine: a look at the TCP table, a launch, the
# new process's way to main. On two cores, eight of these tests at once took
# up to 0.3 s for a port; beside the whole suite, up to 0.6 s (a file, 0.4 s). Far
# below PAUSE all the same, so that a start that waited the pause fails; the
# look's own step is held to its 25 ms on the virtual clock by the native
# tests of the readiness wait.
WINE_SLACK = 5000


def times(prefix, trace, word):
    """The system-clock milliseconds of the trace's lines of that word."""
    return [int(fields[2]) for fields in prefix.trace(trace) if fields[0] == word]


def slot_state(prefix, slot):
    """The slot's entry in "-s json"; empty until the service has published it."""
    _, document, _ = status_json(prefix)
    return next((s for s in (document["slots"] or []) if s["slot"] == slot), {})


def follower_after(prefix, ready_when, readiness):
    install(prefix, ini("CheckProcessSeconds=0", Process0={
        "CommandLine": rf"C:\qv\qv_ready.exe {readiness} 1500 C:\qv\r0.txt",
        "ReadyWhen": ready_when, "PauseStart": PAUSE},
        Process1={"CommandLine": r"C:\qv\qv_ready.exe none 0 C:\qv\r1.txt"}))
    start(prefix)
    wait_until(lambda: times(prefix, "r1.txt", "start"), 15, "the follower's start")
    (first_ready,) = times(prefix, "r0.txt", "ready")
    (follower,) = times(prefix, "r1.txt", "start")
    assert 0 <= follower - first_ready < WINE_SLACK, (first_ready, follower)
    # From the launch: the program's 1.5 s and what Wine took to start it and to show it ready.
    ready = wait_until(lambda: slot_state(prefix, 0).get("readyMs"), 10, "slot 0's readyMs")
    assert 1400 <= ready < 1500 + WINE_SLACK
    assert [m for m in prefix.messages() if "ready" in m] == []
    stopped(prefix, "control")


def test_a_follower_starts_once_a_file_is_written(prefix):
    # Written before this start: were it taken, the follower would start at once.
    (prefix.qv / "run0.flag").write_text("left by an earlier run")
    follower_after(prefix, "file:run0.flag", r"file C:\qv\run0.flag")


def test_a_follower_starts_once_a_port_listens(prefix):
    follower_after(prefix, "port:47231", "port 47231")


def test_a_setup_step_before_a_server_and_the_step_done(prefix):
    install(prefix, ini("CheckProcessSeconds=1", Process0={
        "CommandLine": r"C:\qv\qv_exit.exe 1000 0 C:\qv\s0.txt", "ReadyWhen": "exited", "Restart": "No",
        "PauseStart": PAUSE},
        Process1={"CommandLine": r"C:\qv\qv_ready.exe none 0 C:\qv\s1.txt"}))
    begun = time.monotonic()
    start(prefix)
    wait_until(lambda: times(prefix, "s1.txt", "start"), 15, "the server's start")
    assert time.monotonic() - begun < 8
    events = [fields[0] for fields in prefix.trace("s0.txt")]
    assert events == ["start", "exit"]
    # Slot 0 can be published done before slot 1's launch is: wait for both.
    def both():
        code, document, _ = status_json(prefix)
        states = [s["state"] for s in document["slots"] or []]
        return states == ["done", "running"] and (code, document)
    code, document = wait_until(both, 10, "slot 0 done and slot 1 running")
    assert code == 0, document
    assert document["slots"][0]["lastExitCode"] == 0 and document["slots"][0]["readyMs"] is not None
    stopped(prefix, "control")


def test_a_slot_done_with_code_3_is_not_relaunched(prefix):
    install(prefix, ini("CheckProcessSeconds=1", Process0={
        "CommandLine": r"C:\qv\qv_exit.exe 300 3 C:\qv\d0.txt", "Restart": "Yes", "DoneExitCodes": "3"}))
    start(prefix)
    wait_until(lambda: slot_state(prefix, 0).get("state") == "done", 15, "slot 0 done")
    time.sleep(2.5)  # two more passes of the exit monitor, which relaunches nothing
    assert len(prefix.starts("d0.txt")) == 1
    code, document, _ = status_json(prefix)
    assert code == 0 and document["slots"][0]["lastExitCode"] == 3
    assert "Restarted process 0" not in prefix.messages()
    stopped(prefix, "control")
