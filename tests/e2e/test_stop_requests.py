"""StopRequest under Wine: a console program asked by Ctrl+C, a windowed one
by WM_CLOSE, each leaving by itself with its own exit code at a restart of
its slot and at the service's stop; a "cmd /c" tree in a job asked as a
whole; the default quit message leaving a console program to be ended; All
letting a message loop, a Ctrl+C-only console program and a window each
leave by their own handling.

The programs' "PauseEnd" is long, so a request that missed its program would
show as a termination after the wait (no "exit" line, exit code 0) rather
than pass by luck."""

import json
import subprocess
import time

from conftest import SERVICE_STOPPED
from test_service import NAME, ini, install, send_stop, start


def lines(prefix, trace, word):
    return [fields for fields in prefix.trace(trace) if fields[0] == word]


def left_by_itself(prefix, trace, pid, code, request="ctrlc"):
    """The program's control routine (or window) ran and it left with code."""
    assert [request, str(pid)] == next(f[:2] for f in lines(prefix, trace, request) if f[1] == str(pid)), \
        prefix.trace(trace)
    if request == "ctrlc":
        assert ["exit", str(pid), str(code)] in lines(prefix, trace, "exit"), prefix.trace(trace)


def last_exit_codes(prefix):
    result = prefix.run("quorvane.exe", "-s", "json")
    return {slot["slot"]: slot["lastExitCode"] for slot in json.loads(result.stdout)["slots"]}


def bounce(prefix, slot, trace):
    status, messages = prefix.quorvane("-b", str(slot))
    assert (status, messages[-1]) == (0, f"Bounced process {slot}")
    return prefix.wait_starts(trace, 2)[1]


def test_ctrlc_lets_console_programs_leave_at_a_restart_and_at_the_stop(prefix):
    install(prefix, ini(
        "CheckProcessSeconds=0",
        Process0={"CommandLine": r"C:\qv\qv_ctrlc.exe 0 7 C:\qv\c0.txt", "StopRequest": "CtrlC",
                  "PauseEnd": 20000},
        # The default: the quit message, which a console program never sees.
        Process1={"CommandLine": r"C:\qv\qv_ctrlc.exe 0 8 C:\qv\c1.txt", "PauseEnd": 300},
        # Wine's cmd leaves at once on Ctrl+C; its child takes 500 ms to wind
        # up, which the stop waits for in the job rather than end it.
        Process2={"CommandLine": r"cmd /c C:\qv\qv_ctrlc.exe 500 9 C:\qv\c2.txt", "StopRequest": "ctrlc",
                  "KillTree": "Yes", "PauseEnd": 20000}))
    start(prefix)
    first = [prefix.wait_starts(f"c{slot}.txt", 1)[0] for slot in range(3)]

    second = [bounce(prefix, slot, f"c{slot}.txt") for slot in range(3)]
    left_by_itself(prefix, "c0.txt", first[0], 7)
    assert lines(prefix, "c1.txt", "ctrlc") == [] and lines(prefix, "c1.txt", "exit") == []
    left_by_itself(prefix, "c2.txt", first[2], 9)
    codes = last_exit_codes(prefix)
    # Ended after "PauseEnd", with the termination's exit code 0.
    assert (codes[0], codes[1]) == (7, 0), codes

    send_stop(prefix)
    prefix.wait_state(NAME, SERVICE_STOPPED)
    left_by_itself(prefix, "c0.txt", second[0], 7)
    left_by_itself(prefix, "c2.txt", second[2], 9)
    assert lines(prefix, "c1.txt", "ctrlc") == []
    assert prefix.supervised_alive() == []
    # The service outlived six Ctrl+C of its own and reported nothing amiss.
    assert not [m for m in prefix.messages() if "failed" in m.lower() or "error" in m], prefix.messages()


def windows_without_a_display(prefix):
    """Wine without a display makes no window unless its null driver is set,
    and a service's programs only get it once Wine has started anew."""
    subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Graphics", "/d", "null", "/f"],
                   env=prefix.env, check=True, capture_output=True, timeout=60)
    subprocess.run(["wineserver", "-k"], env=prefix.env, check=False)
    subprocess.run(["wineserver", "-w"], env=prefix.env, check=False)
    prefix.warm_up()


def test_close_lets_a_windowed_program_leave_and_all_reaches_each_kind(prefix):
    windows_without_a_display(prefix)
    # Under Wine a hidden slot's program lands on another window station than
    # the service's; a shown one shares the service's desktop.
    install(prefix, ini(
        "CheckProcessSeconds=0",
        Process0={"CommandLine": r"C:\qv\qv_window.exe 5 C:\qv\w0.txt", "StopRequest": "Close",
                  "UserInterface": "Yes", "PauseEnd": 20000},
        Process1={"CommandLine": r"C:\qv\qv_window.exe 6 C:\qv\w1.txt", "StopRequest": "All",
                  "UserInterface": "Yes", "PauseEnd": 20000},
        Process2={"CommandLine": r"C:\qv\qv_ctrlc.exe 0 4 C:\qv\c2.txt", "StopRequest": "All",
                  "PauseEnd": 20000}))
    start(prefix)
    first = [prefix.wait_starts(trace, 1)[0] for trace in ("w0.txt", "w1.txt", "c2.txt")]

    bounce(prefix, 0, "w0.txt")
    left_by_itself(prefix, "w0.txt", first[0], 5, request="close")
    assert last_exit_codes(prefix)[0] == 5

    send_stop(prefix)
    prefix.wait_state(NAME, SERVICE_STOPPED)
    # Ctrl+C finds no console of a windowed program and passes it by unsaid.
    left_by_itself(prefix, "w1.txt", first[1], 6, request="close")
    left_by_itself(prefix, "c2.txt", first[2], 4)
    assert prefix.supervised_alive() == []
    assert not [m for m in prefix.messages() if "failed" in m.lower() or "error" in m], prefix.messages()


def bounce_timed(prefix, slot, trace):
    """Bounces the slot; returns the new program's pid and how long "-b n" took."""
    count = len(prefix.starts(trace))
    began = time.monotonic()
    status, messages = prefix.quorvane("-b", str(slot))
    took = time.monotonic() - began
    assert (status, messages[-1]) == (0, f"Bounced process {slot}")
    return prefix.wait_starts(trace, count + 1)[count], took


def test_all_lets_each_kind_of_program_leave_by_its_own_handling(prefix):
    # Under All the close and the quit message go first and Ctrl+C only once
    # a third of "PauseEnd" has passed: a message-loop console program,
    # which Ctrl+C's default routine would end at once, reads its quit.
    windows_without_a_display(prefix)
    install(prefix, ini(
        "CheckProcessSeconds=0",
        Process0={"CommandLine": r"C:\qv\qv_msgloop.exe C:\qv\m0.txt", "StopRequest": "All", "PauseEnd": 20000},
        Process1={"CommandLine": r"C:\qv\qv_ctrlc.exe 0 4 C:\qv\c1.txt", "StopRequest": "All", "PauseEnd": 3000},
        Process2={"CommandLine": r"C:\qv\qv_window.exe 6 C:\qv\w2.txt", "StopRequest": "All",
                  "UserInterface": "Yes", "PauseEnd": 20000}))
    start(prefix)
    pids = [prefix.wait_starts(trace, 1)[0] for trace in ("m0.txt", "c1.txt", "w2.txt")]

    for run in range(5):
        old = pids[0]
        pids[0], _ = bounce_timed(prefix, 0, "m0.txt")
        # Ended by Ctrl+C's default routine it would write no quit line (with
        # Ctrl+C sent at once, 19 of 20 stops under Wine).
        assert ["quit", str(old)] in [f[:2] for f in lines(prefix, "m0.txt", "quit")], (run, prefix.trace("m0.txt"))
        assert last_exit_codes(prefix)[0] == 0, run
    old = pids[1]
    pids[1], took = bounce_timed(prefix, 1, "c1.txt")
    left_by_itself(prefix, "c1.txt", old, 4)
    assert last_exit_codes(prefix)[1] == 4
    # Its Ctrl+C waited for a third of the 3 s.
    assert took >= 0.95, took
    old = pids[2]
    pids[2], _ = bounce_timed(prefix, 2, "w2.txt")
    left_by_itself(prefix, "w2.txt", old, 6, request="close")
    # Its close ran first; its loop then read the quit message queued behind
    # the close before the one its close posted, and so left with the quit's 0.
    assert ["quit", str(old)] in [f[:2] for f in lines(prefix, "w2.txt", "quit")], prefix.trace("w2.txt")
    assert last_exit_codes(prefix)[2] == 0

    send_stop(prefix)
    prefix.wait_state(NAME, SERVICE_STOPPED)
    assert ["quit", str(pids[0])] in [f[:2] for f in lines(prefix, "m0.txt", "quit")], prefix.trace("m0.txt")
    left_by_itself(prefix, "c1.txt", pids[1], 4)
    left_by_itself(prefix, "w2.txt", pids[2], 6, request="close")
    assert prefix.supervised_alive() == []
    assert not [m for m in prefix.messages() if "failed" in m.lower() or "error" in m], prefix.messages()
