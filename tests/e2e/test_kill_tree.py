"""KillTree under Wine: a slot's program and what it starts end together, at
a restart of the slot, at the service's stop, and when the service's process
is killed; a slot without the key keeps only its own process in hand.

The programs run as "cmd /c qv_ignore.exe ...", so the traced qv_ignore is
the service's grandchild: what a script launcher leaves behind."""

import os
import signal
import time

from conftest import SERVICE_RUNNING, SERVICE_STOPPED, _pids_of_prefix, wait_until
from test_service import HEAD, NAME, ini, install, send_stop, start


def through_cmd(trace, **keys):
    return {"CommandLine": rf"cmd /c C:\qv\qv_ignore.exe C:\qv\{trace}", "PauseEnd": 200, **keys}


def alive(prefix):
    return {pid for pid, _ in prefix.supervised_alive()}


def gone(prefix, pids, what):
    wait_until(lambda: not (alive(prefix) & set(pids)), 15, what)


def test_a_restart_and_a_stop_end_the_grandchild_only_with_kill_tree(prefix):
    install(prefix, ini("CheckProcessSeconds=0", Process0=through_cmd("tree.txt", KillTree="Yes"),
                        Process1=through_cmd("plain.txt")))
    start(prefix)
    first_tree = prefix.wait_starts("tree.txt", 1)[0]
    first_plain = prefix.wait_starts("plain.txt", 1)[0]

    assert prefix.quorvane("-b", "0") == (0, HEAD + ["Bounced process 0"])
    second_tree = prefix.wait_starts("tree.txt", 2)[1]
    gone(prefix, [first_tree], "the first grandchild of the KillTree slot to end")
    assert prefix.quorvane("-b", "1") == (0, HEAD + ["Bounced process 1"])
    second_plain = prefix.wait_starts("plain.txt", 2)[1]
    # Without the key only cmd is ended: its child goes on as before.
    time.sleep(1)
    assert {first_plain, second_plain, second_tree} <= alive(prefix)

    send_stop(prefix)
    prefix.wait_state(NAME, SERVICE_STOPPED)
    gone(prefix, [second_tree], "the KillTree slot's grandchild to end with the stop")
    assert {first_plain, second_plain} <= alive(prefix)
    assert not [m for m in prefix.messages() if "job" in m.lower()], prefix.messages()


def service_process(prefix):
    """The Linux process of the service's Wine process: Wine shows the
    Windows command line as the process's own."""
    found = []
    for pid in _pids_of_prefix(prefix.root):
        try:
            command = (open(f"/proc/{pid}/cmdline", "rb").read().split(b"\0")[0])
        except OSError:
            continue
        if command.lower().endswith(b"quorvane.exe"):
            found.append(pid)
    return found


def test_a_killed_service_process_leaves_no_process_of_a_kill_tree_slot(prefix):
    install_text = ini("CheckProcessSeconds=0\nRecoverService=Yes",
                       Process0=through_cmd("tree.txt", KillTree="Yes"),
                       Process1={"CommandLine": r"C:\qv\qv_ignore.exe C:\qv\own.txt", "KillTree": "Yes"},
                       Process2={"CommandLine": r"C:\qv\qv_ignore.exe C:\qv\plain.txt"})
    # Wine takes the failure actions and keeps nothing of them: "-i" succeeds.
    install(prefix, install_text)
    start(prefix)
    tree = prefix.wait_starts("tree.txt", 1)[0]
    own = prefix.wait_starts("own.txt", 1)[0]
    plain = prefix.wait_starts("plain.txt", 1)[0]
    assert {tree, own, plain} <= alive(prefix)

    service = service_process(prefix)
    assert len(service) == 1, service
    os.kill(service[0], signal.SIGKILL)
    gone(prefix, [tree, own], "the KillTree slots' processes to end with the service's process")
    # Wine's manager never notices the death (it reports the service running
    # still), so a start after it cannot be tried here.
    assert prefix.state(NAME) == SERVICE_RUNNING
    assert plain in alive(prefix)
