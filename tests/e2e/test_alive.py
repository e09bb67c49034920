"""Signs of life under Wine: a program that listens and then closes its port,
and one whose heartbeat file stops changing, are each found not alive a
whole AliveTimeout after the sign was last seen, logged, shown unhealthy in
"-s json" while the restart is under way, and restarted through their stop;
a program whose sign keeps showing is left alone."""

import re

from conftest import wait_until
from test_service import ini, install, start, stopped
from test_status import status_json

NOT_ALIVE = re.compile(r"Process (\d) not alive: (.*) for (\d+) ms; restarting it")


def states(prefix):
    _, document, _ = status_json(prefix)
    return {s["slot"]: s for s in document["slots"] or []}


def test_a_closed_port_and_a_still_heartbeat_restart_their_programs(prefix):
    # PauseEnd long enough that the unhealthy state is seen while the stop waits.
    slots = {
        "Process0": {"CommandLine": r"C:\qv\qv_alive.exe port 47241 3000 C:\qv\a0.txt", "AliveWhen": "port:47241",
                     "AliveTimeout": 4000, "AliveEvery": 500, "PauseEnd": 3000},
        "Process1": {"CommandLine": r"C:\qv\qv_alive.exe file C:\qv\beat.txt 3000 C:\qv\a1.txt",
                     "AliveWhen": "file:beat.txt", "AliveTimeout": 4000, "AliveEvery": 500, "PauseEnd": 3000},
        # Its heartbeat goes on for far longer than the test: never restarted.
        "Process2": {"CommandLine": r"C:\qv\qv_alive.exe file C:\qv\beat2.txt 600000 C:\qv\a2.txt",
                     "AliveWhen": "file:beat2.txt", "AliveTimeout": 4000, "AliveEvery": 500},
    }
    install(prefix, ini("CheckProcessSeconds=0", **slots))
    start(prefix)
    firsts = [prefix.wait_starts(f"a{slot}.txt", 1)[0] for slot in range(3)]

    seen = wait_until(lambda: (lambda s: {0, 1} <= {n for n, e in s.items() if e["state"] == "unhealthy"} and s)
                      (states(prefix)), 30, "slots 0 and 1 unhealthy")
    assert seen[2]["state"] == "running"
    code, document, _ = status_json(prefix)
    assert code == 2 or document["service"]["healthy"] is False

    for slot in (0, 1):
        prefix.wait_starts(f"a{slot}.txt", 2, timeout=30)
    found = {}
    for message in prefix.messages():
        match = NOT_ALIVE.fullmatch(message)
        if match:
            found.setdefault(int(match.group(1)), (match.group(2), int(match.group(3))))
    assert found[0][0] == "port 47241 not listening" and found[1][0] == r"'C:\qv\beat.txt' not changed"
    for _, missing in found.values():
        assert 4000 <= missing < 4000 + 3000
    assert 2 not in found
    after = wait_until(lambda: (lambda s: all(s.get(n, {}).get("state") == "running" for n in range(3)) and s)
                       (states(prefix)), 30, "every slot running again")
    assert after[2]["pid"] == firsts[2] and prefix.starts("a2.txt") == [firsts[2]]
    stopped(prefix, "control")
