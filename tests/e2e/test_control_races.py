"""Controls that race a stop, under Wine: two stops at once, a stop beside
"-b 127", and a stop sent while a restart's answer is being waited for.
Where the service decides, each race ends with the service stopped and
nothing of it left running.

Wine's manager has a rule of its own that no service can escape: once it has
passed a stop on, any further control that finds the service not yet
reporting STOP_PENDING makes it end the service's process on the spot (that
client gets 1061 while the service still shows RUNNING, the first one 109 or
232), and it goes on reporting the service RUNNING. The service reports the
stop pending before anything else, which narrows that window to the
manager's own round trip but cannot close it. So the slots here run under
KillTree, whose programs end with the service's process: whichever side wins
a race, no program may be left running unsupervised.

A stop racing a pre-shutdown cannot be staged here: Wine's ControlService
refuses code 15 with 87, and its manager makes a pre-shutdown of its own only
once no ordinary Wine process runs, which the programs are. The native tests
carry that race.

A killed service stays RUNNING for Wine's manager and cannot be started
again, so each trial installs a service of its own name."""

import pytest

from conftest import SERVICE_RUNNING, SERVICE_STOPPED, STARTUP, wait_until

SERVICE_STOP_PENDING = 3
CANNOT_ACCEPT_CONTROL = 1061
# How often a race that the timing decides is run in one test.
TRIALS = 3


def slots(trial, pause_end=300, quitting=()):
    """Four KillTree slots that relaunch ended programs; those in quitting
    leave on the quit request and write it to their trace."""
    return {f"Process{slot}": {
        "CommandLine": rf"C:\qv\{'qv_msgloop' if slot in quitting else 'qv_ignore'}.exe C:\qv\r{trial}_{slot}.txt",
        "PauseEnd": pause_end, "Restart": "Yes", "KillTree": "Yes"} for slot in range(4)}


def launch(prefix, trial, **keys):
    """Installs and starts the trial's service; returns its name and the id
    of its process once all four programs have started."""
    name = f"QvRace{trial}"
    prefix.run_service(name, "WatchExits=Yes\nCheckProcessSeconds=1\n", slots(trial, **keys))
    for slot in range(4):
        prefix.wait_starts(f"r{trial}_{slot}.txt", 1)
    (host,) = [pid for pid, exe in prefix.processes() if exe == "quorvane.exe"]
    return name, host


def answers(runs):
    """What each client printed: qv_ctl's fields, or quorvane's exit status."""
    found = []
    for run in runs:
        out, _ = run.communicate(timeout=60)
        found.append(out.decode().strip() if run.args[1].endswith("qv_ctl.exe") else f"exit={run.returncode}")
    return found


def outcome(prefix, name, host, replies, killed_sign):
    """Waits for the race to settle: "stopped", or "killed by the manager"
    when the service's process is gone while the manager still shows it
    running and a client was refused as the manager refuses it then. Either
    way nothing supervised may be left."""
    def settled():
        # The process first: a stopped service reports so before its process ends.
        running = host in {pid for pid, exe in prefix.processes() if exe == "quorvane.exe"}
        state = prefix.state(name)
        if state == SERVICE_STOPPED:
            return "stopped"
        return None if running else "gone"

    seen = wait_until(settled, 60, f"{name} to stop or its process to end ({replies})")
    if seen == "gone":
        # The pending report can still get in as the manager ends the process.
        assert prefix.state(name) in (SERVICE_RUNNING, SERVICE_STOP_PENDING), replies
        assert killed_sign(), f"the service's process ended without the manager's refusal: {replies}"
        seen = "killed by the manager"
    else:
        wait_until(lambda: host not in {pid for pid, exe in prefix.processes() if exe == "quorvane.exe"}, 20,
                   "the service's process to end after its stop")
    wait_until(lambda: prefix.supervised_alive() == [], 10, f"no program left ({seen}, {replies})")
    return seen


def refused_while_running(reply):
    return f"error={CANNOT_ACCEPT_CONTROL} state={SERVICE_RUNNING}" in reply


def two_stops(prefix, trial):
    name, host = launch(prefix, trial)
    replies = answers([prefix.spawn("qv_ctl.exe", "control", name, 1) for _ in range(2)])
    seen = outcome(prefix, name, host, replies, lambda: any(map(refused_while_running, replies)))
    if seen == "stopped":
        # One stop is carried out (its answer may be lost, 109); the other is
        # refused as the stop is under way.
        taken = [r for r in replies if r == f"result=1 error=0 state={SERVICE_STOP_PENDING}" or "error=109" in r]
        refused = [r for r in replies if r == f"result=0 error={CANNOT_ACCEPT_CONTROL} state={SERVICE_STOP_PENDING}"]
        assert (len(taken), len(refused)) == (1, 1), replies


def stop_beside_restart_of_every_slot(prefix, trial):
    name, host = launch(prefix, trial)
    since = len(prefix.messages())
    runs = [prefix.spawn("quorvane.exe", "-b", 127), prefix.spawn("qv_ctl.exe", "control", name, 1)]
    replies = answers(runs)
    bounce = prefix.messages()[since:]
    refused = f"ControlService failed, error code = {CANNOT_ACCEPT_CONTROL}"
    seen = outcome(prefix, name, host, replies + bounce,
                   lambda: refused in bounce or refused_while_running(replies[1]))
    if seen == "stopped":
        # The restart either came first and was answered, or came after the
        # stop and was refused; the stop was taken either way.
        head = STARTUP + [name]
        done = [m for m in bounce if m not in head and not m.startswith(("Started process", "Restarted process",
                                                                        "Process "))]
        assert done in (["Bounced process 127"], [refused, "Failed to bounce process 127"]), bounce
        assert replies[0] == ("exit=0" if done == ["Bounced process 127"] else "exit=1"), replies
        assert replies[1] == f"result=1 error=0 state={SERVICE_STOP_PENDING}" or "error=109" in replies[1], replies


def stop_during_the_restart_answer(prefix, trial):
    # Slot 3 is stopped first and leaves at once, which shows the restart
    # under way; the other three take their whole "PauseEnd", so the restart
    # outlasts the 8 s that its answer is waited for.
    name, host = launch(prefix, trial, pause_end=3000, quitting=(3,))
    bounce = prefix.spawn("quorvane.exe", "-b", 127)
    wait_until(lambda: any(fields[0] == "quit" for fields in prefix.trace(f"r{trial}_3.txt")), 10,
               "the restart to stop slot 3")
    stop = prefix.spawn("qv_ctl.exe", "control", name, 1)
    replies = answers([bounce, stop])
    # The stop waited for the restart's answer, then was taken at once.
    assert replies[0] == "exit=0", replies
    assert replies[1] == f"result=1 error=0 state={SERVICE_STOP_PENDING}" or "error=109" in replies[1], replies
    assert outcome(prefix, name, host, replies, lambda: False) == "stopped"
    # Launches closed with the stop: slots 0 to 2 were not started again.
    for slot in range(3):
        assert len(prefix.starts(f"r{trial}_{slot}.txt")) == 1, slot


def two_stops_during_the_restart_answer(prefix, trial):
    # The same wait, and two stops sent into it: the manager holds both while
    # the handler is busy, and the one it looks at second finds the service
    # still running. This is the race of two stops, with the manager's side
    # made certain to win.
    name, host = launch(prefix, trial, pause_end=3000, quitting=(3,))
    bounce = prefix.spawn("quorvane.exe", "-b", 127)
    wait_until(lambda: any(fields[0] == "quit" for fields in prefix.trace(f"r{trial}_3.txt")), 10,
               "the restart to stop slot 3")
    replies = answers([bounce] + [prefix.spawn("qv_ctl.exe", "control", name, 1) for _ in range(2)])
    seen = outcome(prefix, name, host, replies, lambda: any(map(refused_while_running, replies)))
    assert seen == "killed by the manager", replies


RACES = [
    pytest.param(two_stops, TRIALS, id="two stops at once"),
    pytest.param(stop_beside_restart_of_every_slot, TRIALS, id="a stop beside -b 127"),
    pytest.param(stop_during_the_restart_answer, 1, id="a stop while the restart answer is waited for"),
    pytest.param(two_stops_during_the_restart_answer, 1, id="two stops while the restart answer is waited for"),
]


@pytest.mark.parametrize("race, trials", RACES)
def test_a_race_with_a_stop_leaves_nothing_running(prefix, race, trials):
    for trial in range(trials):
        race(prefix, trial)
