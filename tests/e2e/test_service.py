"""The service through Wine's Service Control Manager: installation and
removal, the launch of the configured programs, restart controls, the exit
monitor, pause and continue, and stops that leave no program behind.

Each test walks one scenario in a prefix of its own; the programs it
configures write trace lines (see conftest.py) from which the test learns
their process ids and the order in which they were stopped and started."""

import subprocess
import time

import pytest

from conftest import SERVICE_PAUSED, SERVICE_RUNNING, SERVICE_STOPPED, STARTUP, service_ini, wait_until

SERVICE_STOP_PENDING = 3
# Stop, pause and continue, shutdown and pre-shutdown.
ACCEPTED = 0x107

NAME = "QvTest"
HEAD = STARTUP + [NAME]


def ini(settings="", **slots):
    """An INI naming the service NAME; slots maps "Process<n>" to its keys."""
    return service_ini(NAME, settings, slots)


def install(prefix, text):
    prefix.write_ini(text)
    assert prefix.install(NAME) == HEAD + [f"Service {NAME} installed"]


def start(prefix):
    prefix.start(NAME)


def service_messages(prefix, since):
    return prefix.messages()[since:]


def send_stop(prefix):
    """Sends the stop request, which is answered at once as pending (or, for a
    service with nothing to stop, may already be stopped)."""
    fields = prefix.ctl("control", NAME, 1)
    lost = fields.get("result") == 0 and fields.get("error") == 109
    assert lost or fields in (dict(result=1, error=0, state=SERVICE_STOP_PENDING),
                              dict(result=1, error=0, state=SERVICE_STOPPED)), fields


def stopped(prefix, how):
    """Stops the service and waits for the stopped state. Wine now and then
    loses the reply to a stop although the service did stop (error 109); that
    case passes when the service is seen stopped all the same."""
    if how == "-k":
        status, messages = prefix.quorvane("-k", NAME)
        # The exit monitor's relaunches can land in the log while "-k" runs.
        messages = [m for m in messages if not m.startswith("Restarted process ")]
        lost = ["ControlService failed, error code = 109", f"Failed to kill service {NAME}"]
        assert (status, messages) in [(0, HEAD + [f"Killed service {NAME}"]), (1, HEAD + lost)]
    else:
        send_stop(prefix)
    prefix.wait_state(NAME, SERVICE_STOPPED)
    # The stopped report follows the last stop: nothing supervised is left.
    assert prefix.supervised_alive() == []
    wait_until(lambda: not any(exe == "quorvane.exe" for _, exe in prefix.processes()), 20,
               "the service process to end")


def events(prefix, trace):
    """The trace as (event, pid, tag) with the tag the program was given."""
    return [(fields[0], int(fields[1]), " ".join(fields[2:])) for fields in prefix.trace(trace)]


def alive_pids(prefix):
    return {pid for pid, _ in prefix.supervised_alive()}


def test_install_twice_and_remove(prefix):
    install(prefix, ini())
    assert prefix.state(NAME) == SERVICE_STOPPED
    config = prefix.run("qv_ctl.exe", "config", NAME).stdout.decode().splitlines()
    assert "type=272 start=2 errorcontrol=1" in config[0]  # 0x110, auto start, normal
    assert config[1] == 'path="C:\\qv\\quorvane.exe"'
    assert config[2] == "account=LocalSystem"

    assert prefix.quorvane("-I") == (1, HEAD + [f"Failed to create service {NAME}, error code = 1073"])
    assert prefix.quorvane("-U") == (0, HEAD + [f"Service {NAME} removed"])
    assert prefix.ctl("query", NAME) == dict(result=0, error=1060)
    assert prefix.quorvane("-u") == (1, HEAD + ["OpenService failed, error code = 1060"])


# The trace shows the order of starts and stops, so each launch waits long
# enough for the program to write its line, and message-loop programs get
# half a second to leave by themselves, even on a busy machine.
WALK_SLOTS = dict(
    Process0={"CommandLine": r"C:\qv\qv_msgloop.exe C:\qv\all.txt slot0", "PauseEnd": 500,
              "PauseStart": 300},
    Process1={"CommandLine": r"C:\qv\qv_ignore.exe C:\qv\all.txt slot1", "PauseEnd": 200,
              "PauseStart": 300},
    Process2={"CommandLine": r"C:\qv\missing.exe"},
    Process3={"CommandLine": r"C:\qv\qv_ignore.exe C:\qv\all.txt slot3",
              "UserName": "alice", "Password": "s3cret-Pw"},
    Process4={"CommandLine": "nope"},
    Process5={"CommandLine": "nope5"},
    Process6={"CommandLine": r"C:\qv\qv_ignore.exe C:\qv\all.txt slot6", "UserInterface": "Y",
              "UserName": "bob", "PauseStart": 300},
    Process7={"CommandLine": r"C:\qv\qv_ignore.exe wd.txt slot7", "WorkingDir": r"C:\qv\sub"},
    Process8={"CommandLine": r"C:\qv\qv_ignore.exe C:\qv\all.txt slot8",
              "WorkingDir": r"C:\qv\nosuch"},
    Process126={"CommandLine": r"C:\qv\qv_msgloop.exe C:\qv\all.txt slot126", "PauseEnd": 500},
    Process127={"CommandLine": r"C:\qv\qv_ignore.exe C:\qv\all.txt slot127"},
)
# Wine's logon gives a placeholder token, which cannot be closed either (6).
WALK_FAILURES = [
    "Failed to start program 'C:\\qv\\missing.exe', error code = 2",
    "Failed to start program 'C:\\qv\\qv_ignore.exe C:\\qv\\all.txt slot3' as user 'alice', "
    "error code = 6",
    "CloseHandle failed, error code = 6",
    "Failed to start program 'nope5', error code = 2",
    "Failed to start program 'C:\\qv\\qv_ignore.exe C:\\qv\\all.txt slot8', error code = 267",
]


def test_launch_bounce_and_kill(prefix):
    (prefix.qv / "sub").mkdir()
    install(prefix, ini("CheckProcessSeconds=0", **WALK_SLOTS))
    since = len(prefix.messages())
    net = subprocess.run(["wine", "net", "start", NAME], env=prefix.env, stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=60)
    assert net.returncode == 0, net
    wait_until(lambda: len(events(prefix, "all.txt")) >= 4, 20, "the programs to start")
    # 2, 3, 5 and 8 fail as logged; a 4-character command line is no program
    # and costs no entry; Process127 is no slot; a user name without a
    # password is no account.
    assert [(event, tag) for event, _, tag in events(prefix, "all.txt")] == [
        ("start", "slot0"), ("start", "slot1"), ("start", "slot6"), ("start", "slot126")]
    assert service_messages(prefix, since) == HEAD + WALK_FAILURES
    assert b"s3cret-Pw" not in prefix.log_bytes()
    (in_sub,) = prefix.starts("sub/wd.txt")
    pids = {tag: pid for _, pid, tag in events(prefix, "all.txt")}
    assert alive_pids(prefix) == set(pids.values()) | {in_sub}

    # One slot: the message loop is asked to quit, then a new one starts.
    (prefix.qv / "all.txt").unlink()
    assert prefix.quorvane("-b", 0) == (0, HEAD + ["Bounced process 0"])
    wait_until(lambda: len(events(prefix, "all.txt")) >= 2, 10, "slot 0 to start again")
    (quit, old, _), (begun, new, tag) = events(prefix, "all.txt")
    assert (quit, old, begun, tag) == ("quit", pids["slot0"], "start", "slot0") and new != old
    pids["slot0"] = new

    # A program that ignores the quit request is ended after "PauseEnd".
    (prefix.qv / "all.txt").unlink()
    assert prefix.quorvane("-b", 1) == (0, HEAD + ["Bounced process 1"])
    prefix.wait_starts("all.txt", 1)
    ((begun, new, tag),) = events(prefix, "all.txt")
    assert (begun, tag) == ("start", "slot1") and new != pids["slot1"]
    pids["slot1"] = new
    assert alive_pids(prefix) == set(pids.values()) | {in_sub}

    # Each launch reads the file anew: the changed command line applies to
    # the restarted slot.
    slots = dict(WALK_SLOTS, Process0=dict(WALK_SLOTS["Process0"],
                                           CommandLine=r"C:\qv\qv_msgloop.exe C:\qv\all.txt slot0b"))
    prefix.write_ini(ini("CheckProcessSeconds=0", **slots))

    # All slots: down from 126, then up from 0; the failing slots are tried
    # again, within the control.
    (prefix.qv / "all.txt").unlink()
    assert prefix.quorvane("-b", 127) == (0, HEAD + WALK_FAILURES + ["Bounced process 127"])
    wait_until(lambda: len(events(prefix, "all.txt")) >= 6, 10, "all slots to restart")
    assert [(event, tag) for event, _, tag in events(prefix, "all.txt")] == [
        ("quit", "slot126"), ("quit", "slot0"),
        ("start", "slot0b"), ("start", "slot1"), ("start", "slot6"), ("start", "slot126")]
    _, in_sub = prefix.wait_starts("sub/wd.txt", 2)
    pids = {tag: pid for event, pid, tag in events(prefix, "all.txt") if event == "start"}
    assert alive_pids(prefix) == set(pids.values()) | {in_sub}

    for slot in (128, -1):
        assert prefix.quorvane("-b", slot) == (1, HEAD + [
            f"Invalid argument to BounceProcess: {slot}", f"Failed to bounce process {slot}"])
    assert alive_pids(prefix) == set(pids.values()) | {in_sub}

    stopped(prefix, "-k")
    # Against the stopped service each control fails with the platform's
    # not-active error.
    assert prefix.quorvane("-k", NAME) == (1, HEAD + [
        "ControlService failed, error code = 1062", f"Failed to kill service {NAME}"])
    assert prefix.quorvane("-b", 0) == (1, HEAD + [
        "ControlService failed, error code = 1062", "Failed to bounce process 0"])


MSGLOOP_T0 = {"CommandLine": r"C:\qv\qv_msgloop.exe C:\qv\t0.txt", "PauseEnd": 500}


def test_pause_continue_interrogate(prefix):
    install(prefix, ini(Process0=MSGLOOP_T0))
    start(prefix)
    (first,) = prefix.wait_starts("t0.txt", 1)
    # Wine answers the type from the installed configuration, not the report.
    status = prefix.ctl("status", NAME)
    assert {key: status[key] for key in ("accepted", "exitcode", "specific", "checkpoint",
                                         "waithint")} == dict(accepted=ACCEPTED, exitcode=0, specific=0,
                                                              checkpoint=0, waithint=0)

    assert prefix.ctl("control", NAME, 2) == dict(result=1, error=0, state=SERVICE_PAUSED)
    assert prefix.state(NAME) == SERVICE_PAUSED
    assert prefix.ctl("control", NAME, 4) == dict(result=1, error=0, state=SERVICE_PAUSED)
    # Paused, the program keeps running and restart controls still work,
    # leaving the state as it was.
    assert alive_pids(prefix) == {first}
    assert prefix.ctl("control", NAME, 128) == dict(result=1, error=0, state=SERVICE_PAUSED)
    _, second = prefix.wait_starts("t0.txt", 2)
    assert prefix.quorvane("-b", 0) == (0, HEAD + ["Bounced process 0"])
    _, _, third = prefix.wait_starts("t0.txt", 3)
    assert [event for event, _, _ in events(prefix, "t0.txt")] == [
        "start", "quit", "start", "quit", "start"]
    assert len({first, second, third}) == 3
    assert alive_pids(prefix) == {third}
    assert prefix.state(NAME) == SERVICE_PAUSED

    assert prefix.ctl("control", NAME, 3) == dict(result=1, error=0, state=SERVICE_RUNNING)
    assert prefix.ctl("control", NAME, 4) == dict(result=1, error=0, state=SERVICE_RUNNING)
    # A restart code for an empty slot reaches the service and changes nothing.
    assert prefix.ctl("control", NAME, 128 + 72) == dict(result=1, error=0, state=SERVICE_RUNNING)
    assert alive_pids(prefix) == {third}

    assert prefix.ctl("control", NAME, 2)["state"] == SERVICE_PAUSED
    stopped(prefix, "control")  # from the paused state
    assert events(prefix, "t0.txt")[-1][:2] == ("quit", third)
    # The service wrote nothing but its startup entries: no failed report.
    runs = prefix.messages()
    assert runs == HEAD + [f"Service {NAME} installed"] + HEAD + HEAD + ["Bounced process 0"]


def test_monitor_relaunches_ended_programs(prefix):
    slots = dict(
        Process0={"CommandLine": r"C:\qv\qv_exit.exe 300 3 C:\qv\t0.txt", "Restart": "Yes"},
        # 259 reads as still running.
        Process1={"CommandLine": r"C:\qv\qv_exit.exe 300 259 C:\qv\t1.txt", "Restart": "y"},
        Process2={"CommandLine": r"C:\qv\qv_exit.exe 300 0 C:\qv\t2.txt", "Restart": "No"},
        Process3={"CommandLine": r"C:\qv\qv_ignore.exe C:\qv\t3.txt", "Restart": "1"},
    )
    install(prefix, ini("CheckProcessSeconds=1", **slots))
    since = len(prefix.messages())
    start(prefix)
    prefix.wait_starts("t0.txt", 3, timeout=30)
    wait_until(lambda: prefix.messages().count("Restarted process 0") >= 2, 10, "two relaunches")
    (once,) = prefix.starts("t1.txt")
    assert ["exit", str(once), "259"] in [fields[:3] for fields in prefix.trace("t1.txt")]
    assert len(prefix.starts("t2.txt")) == 1
    assert len(prefix.starts("t3.txt")) == 1
    messages = service_messages(prefix, since)
    assert messages[:len(HEAD)] == HEAD
    assert set(messages[len(HEAD):]) == {"Restarted process 0"}, messages

    # "Restart" is read at every check: turned on, the ended program of slot 2
    # comes back at the next pass.
    slots["Process2"]["Restart"] = "Yes"
    prefix.write_ini(ini("CheckProcessSeconds=1", **slots))
    prefix.wait_starts("t2.txt", 2, timeout=15)
    wait_until(lambda: "Restarted process 2" in prefix.messages(), 10, "the relaunch entry")
    assert len(prefix.starts("t1.txt")) == 1 and len(prefix.starts("t3.txt")) == 1
    stopped(prefix, "-k")


@pytest.mark.parametrize("launched_before_stop", [0, 1, 6])
def test_stop_during_first_launch(prefix, launched_before_stop):
    slots = {f"Process{i}": {"CommandLine": rf"C:\qv\qv_ignore.exe C:\qv\all.txt slot{i}",
                             "PauseStart": 500} for i in range(20)}
    install(prefix, ini("CheckProcessSeconds=0", **slots))
    start(prefix)
    wait_until(lambda: len(events(prefix, "all.txt")) >= launched_before_stop, 20,
               "the first launches")
    stopped(prefix, "-k")
    launched = len(events(prefix, "all.txt"))
    assert launched < 20, "the stop came after the launch loop: nothing was tested"
    # Nothing comes up late either, from a launch the stop overlapped.
    time.sleep(1.5)
    assert prefix.supervised_alive() == []
    assert len(events(prefix, "all.txt")) == launched


def test_restart_of_the_service_with_b(prefix):
    # A slow stop: the start must wait for it rather than find the service
    # still running.
    install(prefix, ini(Process0={"CommandLine": r"C:\qv\qv_ignore.exe C:\qv\t0.txt",
                                  "PauseEnd": 1500}))
    start(prefix)
    (first,) = prefix.wait_starts("t0.txt", 1)
    since = len(prefix.messages())
    assert prefix.quorvane("-b")[0] == 0
    prefix.wait_state(NAME, SERVICE_RUNNING)
    _, second = prefix.wait_starts("t0.txt", 2)
    # The command's entries and those of the new service run, and no failure
    # but the stop reply that Wine may lose.
    messages = [m for m in service_messages(prefix, since)
                if m != "ControlService failed, error code = 109"]
    assert sorted(messages) == sorted(HEAD + HEAD)
    assert alive_pids(prefix) == {second} and second != first
    stopped(prefix, "control")


def test_start_arguments_and_removal_while_running(prefix):
    install(prefix, ini(Process0=MSGLOOP_T0))
    since = len(prefix.messages())
    status, _ = prefix.quorvane("-r", NAME, "a", "b", "c")
    assert status == 0
    prefix.wait_state(NAME, SERVICE_RUNNING)
    (first,) = prefix.wait_starts("t0.txt", 1)
    # The service's startup entries can come before the command's closing one.
    messages = service_messages(prefix, since)
    assert sorted(messages) == sorted(HEAD + HEAD + [f"Ran service {NAME}"])
    assert prefix.quorvane("-R", NAME) == (1, HEAD + [
        "StartService failed, error code = 1056", f"Failed to run service {NAME}"])

    # Removal asks for the deletion only: the service and its program go on.
    assert prefix.quorvane("-u") == (0, HEAD + [f"Service {NAME} removed"])
    assert prefix.state(NAME) == SERVICE_RUNNING
    assert alive_pids(prefix) == {first}
    assert prefix.quorvane("-b", 0) == (0, HEAD + ["Bounced process 0"])
    _, second = prefix.wait_starts("t0.txt", 2)

    send_stop(prefix)
    wait_until(lambda: prefix.ctl("query", NAME).get("error") == 1060, 20, "the deletion")
    assert prefix.supervised_alive() == []
    assert events(prefix, "t0.txt")[-1][:2] == ("quit", second)


def test_concurrent_restart_controls(prefix):
    slots = dict(
        Process0=MSGLOOP_T0,
        Process1={"CommandLine": r"C:\qv\qv_ignore.exe C:\qv\t1.txt", "PauseEnd": 0},
        Process2={"CommandLine": r"C:\qv\qv_exit.exe 200 1 C:\qv\t2.txt", "Restart": "Yes"},
    )
    install(prefix, ini("CheckProcessSeconds=1", **slots))
    start(prefix)
    prefix.wait_starts("t1.txt", 1)
    # Controls from many runs at once, beside the monitor's relaunches: each
    # is carried out whole, and every slot ends with one program.
    requests = [0, 1, 2, 127] * 3
    runs = [prefix.spawn("quorvane.exe", "-b", slot) for slot in requests]
    for run in runs:
        run.communicate(timeout=120)
        assert run.returncode == 0
    messages = prefix.messages()  # every entry whole, whichever process wrote it
    for slot in set(requests):
        assert messages.count(f"Bounced process {slot}") == requests.count(slot)
    assert not [m for m in messages if "ailed" in m], messages

    running = [exe for _, exe in prefix.supervised_alive()]
    assert running.count("qv_msgloop.exe") == 1 and running.count("qv_ignore.exe") == 1
    assert running.count("qv_exit.exe") <= 1
    assert {pid for pid, exe in prefix.supervised_alive() if exe != "qv_exit.exe"} == {
        prefix.starts("t0.txt")[-1], prefix.starts("t1.txt")[-1]}
    # 1 + 3 * (1 + 1) starts of slot 0: the first, then one per "-b 0" and "-b 127".
    # A restart is answered once it is done, so each has written its line.
    assert len(prefix.starts("t0.txt")) == 7
    stopped(prefix, "-k")


def test_all_127_slots(prefix):
    slots = {f"Process{i}": {"CommandLine": rf"C:\qv\qv_ignore.exe C:\qv\all.txt slot{i}",
                             "PauseStart": 0, "PauseEnd": 1} for i in range(127)}
    install(prefix, ini("CheckProcessSeconds=0", **slots))
    start(prefix)
    # Without a pause the programs write their lines in no fixed order.
    every = sorted(f"slot{i}" for i in range(127))
    wait_until(lambda: len(events(prefix, "all.txt")) >= 127, 120, "127 programs")
    assert sorted(tag for _, _, tag in events(prefix, "all.txt")) == every
    assert len(prefix.supervised_alive()) == 127

    # The answer comes once all 127 are back, or after 8 s: never the
    # manager's timeout. The restart goes on after an early answer.
    assert prefix.quorvane("-b", 127, timeout=180) == (0, HEAD + ["Bounced process 127"])
    wait_until(lambda: len(events(prefix, "all.txt")) >= 254, 60, "127 programs again")
    assert sorted(tag for _, _, tag in events(prefix, "all.txt")[127:]) == every
    assert {pid for pid, _ in prefix.supervised_alive()} == \
        {pid for _, pid, _ in events(prefix, "all.txt")[127:]}
    stopped(prefix, "-k")


def stop_and_time(prefix):
    """Sends the stop and returns how long until STOPPED, with the checkpoints
    seen while it was pending."""
    begun = time.monotonic()
    send_stop(prefix)
    answered = time.monotonic() - begun
    checkpoints = []
    while True:
        status = prefix.ctl("status", NAME)
        if status.get("state") == SERVICE_STOPPED:
            break
        assert status.get("state") == SERVICE_STOP_PENDING, status
        checkpoints.append((status["checkpoint"], status["waithint"]))
        assert time.monotonic() - begun < 120, "the stop never ended"
        time.sleep(0.2)
    return answered, time.monotonic() - begun, checkpoints


def run_programs(prefix, program, count, pause_end):
    """The service running count copies of program, tracing to all.txt."""
    slots = {f"Process{i}": {"CommandLine": rf"C:\qv\{program} C:\qv\all.txt slot{i}",
                             "PauseStart": 0, "PauseEnd": pause_end} for i in range(count)}
    install(prefix, ini("CheckProcessSeconds=0", **slots))
    start(prefix)
    wait_until(lambda: len(events(prefix, "all.txt")) >= count, 60, f"{count} programs")


def test_a_stop_waits_only_until_the_programs_are_gone(prefix):
    run_programs(prefix, "qv_msgloop.exe", 30, 2000)
    _, took, _ = stop_and_time(prefix)
    # 30 times "PauseEnd" would be a minute; each program leaves at once.
    assert took < 15, took
    assert sum(1 for event, _, _ in events(prefix, "all.txt") if event == "quit") == 30
    assert prefix.supervised_alive() == []


def test_a_long_stop_is_answered_at_once_and_reports_its_progress(prefix):
    # Programs that ignore the quit request: 12 times 3 s is past both the
    # manager's wait for an answer and Windows' 30 s.
    run_programs(prefix, "qv_ignore.exe", 12, 3000)
    answered, took, checkpoints = stop_and_time(prefix)
    assert answered < 5, answered
    assert took > 30, took
    seen = [checkpoint for checkpoint, _ in checkpoints]
    assert seen == sorted(seen) and seen[0] > 0, checkpoints
    hints = [hint for _, hint in checkpoints]
    assert hints == sorted(hints, reverse=True) and hints[0] > 0, checkpoints
    # Though the first hint (each slot's "PauseEnd" and termination bound)
    # outlasts the whole stop, the checkpoint moves at least once a second
    # while the stop lasts, during each program's wait too: seen every 0.2 s
    # (a look takes a Wine process of its own), it is never the same for
    # long, and it rises about once a second in all.
    runs, last, since = [], None, 0
    for checkpoint in seen:
        since = since + 1 if checkpoint == last else 1
        last = checkpoint
        runs.append(since)
    assert max(runs) * 0.2 < 5, checkpoints
    assert seen[-1] - seen[0] > took / 2, (took, checkpoints)
    assert prefix.supervised_alive() == []
    wait_until(lambda: not any(exe == "quorvane.exe" for _, exe in prefix.processes()), 20,
               "the service process to end")


def test_a_stop_ends_a_long_pause_start(prefix):
    install(prefix, ini("CheckProcessSeconds=0", Process0={
        "CommandLine": r"C:\qv\qv_ignore.exe C:\qv\t0.txt", "PauseStart": 60000},
        Process1={"CommandLine": r"C:\qv\qv_ignore.exe C:\qv\t1.txt"}))
    start(prefix)
    prefix.wait_starts("t0.txt", 1)
    time.sleep(2)
    _, took, _ = stop_and_time(prefix)
    assert took < 10, took
    assert prefix.starts("t1.txt") == []
    assert prefix.supervised_alive() == []
