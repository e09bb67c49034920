""""-a" under Wine: a service of 8 slots whose INI is edited (one slot
changed, one added, one removed, one changed only in a key read at each use):
"-a plan" changes nothing, "-a" restarts exactly the changed slot while the
others keep their programs, starts the new one once it is ready and stops the
removed one; two runs at once restart a changed slot once; a paused service,
an INI with an error and a setting read at the service's start apply nothing."""

import json
import threading

from conftest import SERVICE_PAUSED, SERVICE_RUNNING, STARTUP, service_ini, wait_until

NAME = "QvApply"


def program(n, tag=""):
    return {"CommandLine": rf"C:\qv\qv_msgloop.exe C:\qv\t{n}.txt s{n}{tag}", "PauseEnd": 200}


def ready_program(n):
    return {"CommandLine": rf"C:\qv\qv_ready.exe file C:\qv\ready{n}.flag 1500 C:\qv\t{n}.txt",
            "ReadyWhen": rf"file:C:\qv\ready{n}.flag", "PauseEnd": 200}


def write(prefix, slots, settings="CheckProcessSeconds=0"):
    prefix.write_ini(service_ini(NAME, settings, {f"Process{n}": keys for n, keys in slots.items()}))


def apply(prefix, *words, timeout=120):
    result = prefix.run("quorvane.exe", "-a", *words, timeout=timeout)
    return result.returncode, result.stdout.decode().split("\r\n")[:-1], result.stderr.decode()


def slots_now(prefix):
    """-s json's slots by number."""
    result = prefix.run("quorvane.exe", "-s", "json")
    return {s["slot"]: s for s in json.loads(result.stdout)["slots"]}


def running_pids(prefix):
    return {n: s["pid"] for n, s in slots_now(prefix).items() if s["state"] == "running"}


def test_apply_restarts_starts_and_stops_exactly_what_the_edit_changed(prefix):
    eight = {n: program(n) for n in range(8)}
    write(prefix, eight)
    prefix.install(NAME)
    prefix.start(NAME)
    for n in range(8):
        prefix.wait_starts(f"t{n}.txt", 1)
    before = wait_until(lambda: len(running_pids(prefix)) == 8 and running_pids(prefix), 20, "8 running slots")
    digests = {n: s["launchDigest"] for n, s in slots_now(prefix).items()}
    assert all(len(d) == 64 for d in digests.values()) and len(set(digests.values())) == 8, digests

    # Unchanged: nothing to do.
    assert apply(prefix, "plan") == (0, ["unchanged: 8 slots"], "")

    edited = dict(eight)
    edited[3] = program(3, "-changed")
    edited[1] = dict(program(1), PauseEnd=300, Restart="Yes")  # read at each use
    del edited[5]
    edited[9] = ready_program(9)
    write(prefix, edited)
    plan = ["restart 3: CommandLine changed", "stop 5", "start 9", "unchanged: 6 slots"]
    log_before = len(prefix.messages())
    assert apply(prefix, "plan") == (0, plan, "")
    # The plan touched nothing, and "-a plan" logs nothing but the startup entries.
    assert running_pids(prefix) == before
    assert [len(prefix.starts(f"t{n}.txt")) for n in range(8)] == [1] * 8
    assert not (prefix.qv / "t9.txt").exists()
    assert prefix.messages()[log_before:] == STARTUP + [NAME]

    code, out, err = apply(prefix)
    assert (code, err) == (0, ""), (out, err)
    after = running_pids(prefix)
    assert out[:4] == plan
    assert out[4:] == [f"restarted 3: process {after[3]}", "stopped 5", f"started 9: process {after[9]}, ready"]
    # Exactly the changed slot restarted; the others keep their programs.
    assert {n: pid for n, pid in after.items() if n not in (3, 9)} == {n: pid for n, pid in before.items()
                                                                       if n not in (3, 5)}
    assert after[3] != before[3] and 5 not in slots_now(prefix)
    # A program writes its trace line once it runs, which can be after "-a" saw it launched.
    prefix.wait_starts("t3.txt", 2)
    assert [e for e in prefix.trace("t3.txt") if e[0] == "start"][-1][2:] == ["s3-changed"]
    assert [len(prefix.starts(f"t{n}.txt")) for n in (0, 1, 2, 4, 6, 7)] == [1] * 6
    # Wine can list an ended process for a moment.
    wait_until(lambda: before[5] not in {pid for pid, _ in prefix.supervised_alive()}, 5, "slot 5's program to go")
    # The new slot was ready when "-a" went on: its flag file is there (its
    # trace line follows the file).
    assert (prefix.qv / "ready9.flag").exists()
    wait_until(lambda: [fields[0] for fields in prefix.trace("t9.txt")] == ["start", "ready"], 10, "slot 9's trace")
    messages = prefix.messages()[log_before:]
    assert [m for m in messages if m.startswith("Bounced")] == ["Bounced process 3", "Bounced process 5",
                                                                 "Bounced process 9"]
    assert slots_now(prefix)[3]["launchDigest"] not in digests.values()

    # Applied: nothing left to do.
    assert apply(prefix) == (0, ["unchanged: 8 slots"], "")
    assert running_pids(prefix) == after

    # Two runs at once restart a changed slot once.
    edited[0] = program(0, "-again")
    write(prefix, edited)
    results = [None, None]

    def run(i):
        results[i] = apply(prefix)

    runs = [threading.Thread(target=run, args=(i,)) for i in range(2)]
    for t in runs:
        t.start()
    for t in runs:
        t.join()
    assert all(code == 0 for code, _, _ in results), results
    restarted = [line for _, out, _ in results for line in out if line.startswith("restarted")]
    assert len(restarted) == 1, results
    prefix.wait_starts("t0.txt", 2)
    assert running_pids(prefix)[0] == int(restarted[0].split()[-1])

    # Paused: nothing applied.
    assert prefix.ctl("control", NAME, 2)["result"] == 1
    prefix.wait_state(NAME, SERVICE_PAUSED)
    edited[2] = program(2, "-paused")
    write(prefix, edited)
    code, out, err = apply(prefix)
    assert (code, out) == (1, ["restart 2: CommandLine changed", "unchanged: 7 slots"]), (out, err)
    assert "is paused: nothing applied" in err
    assert assert_one_start(prefix, 2)
    assert prefix.ctl("control", NAME, 3)["result"] == 1
    prefix.wait_state(NAME, SERVICE_RUNNING)

    # An error that -t finds: nothing applied.
    broken = dict(edited)
    broken[4] = {"CommandLine": r"C:\qv\missing.exe", "PauseEnd": 200}
    write(prefix, broken)
    code, out, err = apply(prefix)
    assert code == 1 and out and ": 1 error, " in out[-1] and out[0].startswith("error "), out
    assert "nothing applied" in err
    assert assert_one_start(prefix, 2) and len(prefix.starts("t4.txt")) == 1

    # A setting that only a start of the service reads is said, not applied;
    # the slots' edits are.
    write(prefix, edited, "CheckProcessSeconds=7")
    code, out, err = apply(prefix)
    assert code == 1, (out, err)
    assert out[:3] == ["restart 2: CommandLine changed", "unchanged: 7 slots",
                       "restart the service to apply: CheckProcessSeconds changed, which the service reads only at "
                       "its start"]
    assert out[3].startswith("restarted 2: process ")
    prefix.wait_starts("t2.txt", 2)
    prefix.stop_service(NAME)


def assert_one_start(prefix, n):
    return len(prefix.starts(f"t{n}.txt")) == 1
