"""WatchExits under Wine: a program's end seen when it happens, the
crash-loop guard's delays in the start times, and a slot whose program is
missing for a while. The periodic pass is left at its 600 s default, so
anything that happens within seconds is the watch's doing."""

import re
import shutil
import time

from conftest import wait_until
from test_service import HEAD, ini, install, service_messages, start, stopped

ENDED = re.compile(r"Process 0 ended with exit code (\d+) after (\d+) ms")
DELAYED = re.compile(r"Process 0 ended within (\d+) ms of its start \((\d+) in a row\); next launch in (\d+) ms")


def test_a_program_killed_from_outside_is_back_at_once(prefix):
    install(prefix, ini("WatchExits=Yes", Process0={
        "CommandLine": r"C:\qv\qv_ignore.exe C:\qv\t0.txt", "Restart": "Yes", "RestartThrottle": 500}))
    since = len(prefix.messages())
    start(prefix)
    (first,) = prefix.wait_starts("t0.txt", 1)
    time.sleep(1)  # past "RestartThrottle": relaunched without a delay
    killed = time.monotonic()
    assert prefix.ctl("kill", first, 7)["result"] == 1
    _, second = prefix.wait_starts("t0.txt", 2, timeout=10)
    assert time.monotonic() - killed < 3
    wait_until(lambda: "Restarted process 0" in prefix.messages(), 10, "the relaunch entry")
    messages = service_messages(prefix, since)
    assert messages[:len(HEAD)] == HEAD
    started, ended, *rest = messages[len(HEAD):]
    assert started == f"Started process 0, pid {first}"
    code, ran = ENDED.fullmatch(ended).groups()
    assert code == "7" and int(ran) >= 1000
    assert rest == [f"Started process 0, pid {second}", "Restarted process 0"]
    stopped(prefix, "control")


def service_cpu(prefix):
    (pid,) = [pid for pid, exe in prefix.processes() if exe == "quorvane.exe"]
    fields = prefix.ctl("cpu", pid)
    assert fields.get("result") == 1, fields
    return fields["cpu"]


def test_a_crash_loop_is_relaunched_with_doubling_delays(prefix):
    delays = [400, 800, 1600, 3200, 3200]
    install(prefix, ini("WatchExits=Yes", Process0={
        "CommandLine": r"C:\qv\qv_exit.exe 0 3 C:\qv\t0.txt", "Restart": "Yes",
        "RestartDelay": 400, "RestartDelayMax": 3200}))
    start(prefix)
    # Each program writes the tick of its end, so the gaps are measured where
    # they happen, not when this test, slowed by a busy machine, saw them.
    def ends():
        ticks = [int(fields[3]) for fields in prefix.trace("t0.txt") if fields[0] == "exit"]
        return ticks if len(ticks) > len(delays) else None
    ticks = wait_until(ends, 30, f"{len(delays) + 1} ends")
    gaps = [later - earlier for earlier, later in zip(ticks, ticks[1:])]
    for gap, delay in zip(gaps, delays):
        assert delay - 60 <= gap <= delay + 1500, (gaps, delays)

    messages = prefix.messages()
    decisions = [DELAYED.fullmatch(m).groups() for m in messages if DELAYED.fullmatch(m)]
    assert decisions[:len(delays)] == [("5000", str(k), str(delay)) for k, delay in enumerate(delays, 1)]
    assert all(ENDED.fullmatch(m).group(1) == "3" for m in messages if ENDED.fullmatch(m))
    # Between the relaunches the service waits without polling: its CPU
    # time stays near zero.
    assert service_cpu(prefix) < 1500
    stopped(prefix, "control")


def test_a_program_missing_for_a_while_comes_back_once_its_file_returns(prefix):
    program, away = prefix.qv / "flaky.exe", prefix.qv / "flaky.away"
    shutil.copy(prefix.qv / "qv_exit.exe", program)
    command = r"C:\qv\flaky.exe 60000 0 C:\qv\t0.txt"
    install(prefix, ini("WatchExits=Yes", Process0={
        "CommandLine": command, "Restart": "Yes", "RestartDelay": 300, "RestartDelayMax": 1200}))
    start(prefix)
    (first,) = prefix.wait_starts("t0.txt", 1)
    # Moved away while its program runs, and only then ended: a launch under
    # way as the file goes fails with 126 under Wine (found, then gone), not 2.
    program.rename(away)
    assert prefix.ctl("kill", first, 7)["result"] == 1
    failure = f"Failed to start program '{command}', error code = 2"
    wait_until(lambda: prefix.messages().count(failure) >= 3, 20, "three failed relaunches")
    count = len(prefix.starts("t0.txt"))
    away.rename(program)
    prefix.wait_starts("t0.txt", count + 1, timeout=10)
    assert not [m for m in prefix.messages() if "ailed" in m and m != failure]
    stopped(prefix, "control")


def test_every_one_of_127_watched_programs_is_seen_to_end(prefix):
    # Past the 64 handles one wait can take: the platform's pool spreads them.
    slots = {f"Process{i}": {"CommandLine": rf"C:\qv\qv_ignore.exe C:\qv\all.txt slot{i}", "Restart": "Yes",
                             "RestartThrottle": 0, "PauseStart": 0, "PauseEnd": 1} for i in range(127)}
    install(prefix, ini("WatchExits=Yes", **slots))
    start(prefix)
    wait_until(lambda: len(prefix.trace("all.txt")) >= 127, 120, "127 programs")
    first = {fields[2]: int(fields[1]) for fields in prefix.trace("all.txt")}
    killed = ("slot0", "slot63", "slot64", "slot126")
    for tag in killed:
        assert prefix.ctl("kill", first[tag], 1)["result"] == 1
    wait_until(lambda: len(prefix.trace("all.txt")) >= 127 + len(killed), 20, "the killed programs back")
    again = [fields[2] for fields in prefix.trace("all.txt")[127:]]
    assert sorted(again) == sorted(killed)
    assert len(prefix.supervised_alive()) == 127
    stopped(prefix, "control")
