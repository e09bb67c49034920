"""StopTogether under Wine: 30 console programs that each take 1.5 s to leave
after their Ctrl+C are asked all at once and waited for together, so the
service's stop and "-b 127" take a few seconds rather than the 45 s of one
after another, and each program leaves by itself, nothing left running."""

import time

from conftest import SERVICE_STOPPED
from test_service import NAME, ini, install, send_stop, start

COUNT = 30


def programs():
    return {f"Process{slot}": {"CommandLine": rf"C:\qv\qv_ctrlc.exe 1500 {slot + 1} C:\qv\t{slot}.txt",
                               "StopRequest": "CtrlC", "PauseEnd": 10000} for slot in range(COUNT)}


def left_by_themselves(prefix, pids):
    for slot, pid in enumerate(pids):
        exits = [f for f in prefix.trace(f"t{slot}.txt") if f[0] == "exit" and f[1] == str(pid)]
        assert exits == [["exit", str(pid), str(slot + 1)]], (slot, prefix.trace(f"t{slot}.txt"))


def test_stop_together_takes_the_longest_wait_not_the_sum(prefix):
    install(prefix, ini("CheckProcessSeconds=0\nStopTogether=Yes", **programs()))
    start(prefix)
    first = [prefix.wait_starts(f"t{slot}.txt", 1)[0] for slot in range(COUNT)]

    began = time.monotonic()
    status, messages = prefix.quorvane("-b", "127")
    took = time.monotonic() - began
    assert status == 0, messages
    second = [prefix.wait_starts(f"t{slot}.txt", 2)[1] for slot in range(COUNT)]
    left_by_themselves(prefix, first)
    assert took < 20, took

    began = time.monotonic()
    send_stop(prefix)
    prefix.wait_state(NAME, SERVICE_STOPPED)
    took = time.monotonic() - began
    left_by_themselves(prefix, second)
    assert took < 20, took
    assert prefix.supervised_alive() == []
    assert not [m for m in prefix.messages() if "failed" in m.lower() or "error" in m], prefix.messages()
