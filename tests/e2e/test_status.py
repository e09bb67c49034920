"""The status under Wine: "-s" in its three forms on a service with running,
ended and empty slots, what a killed service leaves behind, readers during
restart storms, and the help, version and bare-run texts at a console."""

import json
import os
import re
import signal
import subprocess
import threading
import time
from datetime import datetime
from pathlib import Path

from conftest import REPO, SERVICE_STOPPED, _pids_of_prefix, service_ini, wait_until

NAME = "QvStatus"
# Quotes, a backslash at the end of an argument and a Windows-1252 byte.
ODD_ARGS = '"a b" c\\ caf\xe9'


def write_ini(prefix, slots, settings="CheckProcessSeconds=0"):
    prefix.write_ini(service_ini(NAME, settings, slots), encoding="cp1252")


def status(prefix, *form):
    """Runs "-s"; returns its exit status, standard output and error."""
    result = prefix.run("quorvane.exe", "-s", *form)
    return result.returncode, result.stdout.decode("latin-1"), result.stderr.decode("latin-1")


def status_json(prefix):
    code, out, err = status(prefix, "json")
    return code, json.loads(out), err


def install_and_start(prefix, slots):
    write_ini(prefix, slots)
    prefix.install(NAME)
    prefix.start(NAME)


def all_running(prefix, count):
    """Exit status 0 with count slots: every slot has been launched."""
    code, out, _ = status(prefix, "json")
    return code == 0 and len(json.loads(out)["slots"]) == count


def service_pid(prefix):
    return prefix.ctl("status", NAME).get("pid") or next(
        pid for pid, exe in prefix.processes() if exe == "quorvane.exe")


def prometheus_samples(text):
    """The samples of an exposition as {(name, labels): value}, checking that
    every family has its HELP and TYPE lines before its samples."""
    described, samples = set(), {}
    for line in text.split("\n")[:-1]:
        if line.startswith("# "):
            kind, family = line.split()[1:3]
            described.add((kind, family))
            continue
        match = re.fullmatch(r'(\w+)\{([^}]*)\} (\d+(\.\d+)?)', line)
        assert match, line
        assert {("HELP", match[1]), ("TYPE", match[1])} <= described, line
        samples[(match[1], match[2])] = float(match[3]) if match[4] else int(match[3])
    assert text.endswith("\n") and "\r" not in text
    return samples


def promtool_findings(text):
    """What "promtool check metrics" finds in an exposition: nothing, or its complaint."""
    check = subprocess.run(["promtool", "check", "metrics"], input=text.encode(), capture_output=True, timeout=60)
    return (check.returncode, check.stdout + check.stderr)


def jq_health(text, path=".service.up"):
    """A health check as a monitor writes it: jq's exit status for path."""
    return subprocess.run(["jq", "-e", path], input=text.encode(), capture_output=True, timeout=60).returncode


def alerts_on(samples, tmp):
    """The slots that examples/quorvane-alerts.yml alerts on, each sample held
    for ten minutes: promtool test rules, expecting exactly those."""
    series = [f"      - series: '{name}{{{labels},instance=\"h\"}}'\n        values: '{value}x10'"
              for (name, labels), value in samples.items()]
    firing = [dict(re.findall(r'(\w+)="([^"]*)"', labels)) for (name, labels), value in samples.items()
              if name == "quorvane_slot_healthy" and value == 0]
    expected = "".join(f"          - exp_labels: {{severity: warning, instance: h, service: {f['service']}, slot: \"{f['slot']}\"}}\n"
                       f"            exp_annotations: {{summary: \"Slot {f['slot']} of {f['service']} is not healthy\", "
                       f"description: \"quorvane -s json on h tells why (.slots[].why).\"}}\n" for f in firing)
    test = tmp / "live.test.yml"
    test.write_text(f"rule_files: [{REPO / 'examples' / 'quorvane-alerts.yml'}]\nevaluation_interval: 1m\n"
                    "tests:\n  - interval: 1m\n    input_series:\n" + "\n".join(series) + "\n"
                    "    alert_rule_test:\n      - eval_time: 10m\n        alertname: QuorvaneSlotNotHealthy\n"
                    "        exp_alerts:" + ("\n" + expected if firing else " []\n") +
                    "      - eval_time: 10m\n        alertname: QuorvaneServiceDown\n        exp_alerts: []\n")
    check = subprocess.run(["promtool", "test", "rules", str(test)], capture_output=True, timeout=60)
    assert check.returncode == 0, (check.stdout + check.stderr).decode() + test.read_text()
    return sorted(int(f["slot"]) for f in firing)


def test_every_form_on_running_ended_and_empty_slots(prefix, tmp_path):
    slots = {
        "Process0": {"CommandLine": r"C:\qv\qv_ignore.exe C:\qv\t0.txt"},
        "Process1": {"CommandLine": r"C:\qv\qv_exit.exe 200 7 C:\qv\t1.txt"},
        "Process2": {"CommandLine": r"C:\qv\missing.exe"},
        "Process3": {"CommandLine": "nope"},
        "Process5": {"CommandLine": rf"C:\qv\qv_ignore.exe C:\qv\t5.txt {ODD_ARGS}",
                     "UserName": "alice", "Password": "", "WorkingDir": r"C:\qv"},
    }
    install_and_start(prefix, slots)
    (pid0,) = prefix.wait_starts("t0.txt", 1)
    # Its trace holds the Windows-1252 byte: read as bytes.
    trace5 = prefix.qv / "t5.txt"
    pid5 = int(wait_until(lambda: trace5.exists() and trace5.read_bytes().split()[1:2], 20, "slot 5")[0])
    wait_until(lambda: any(f[0] == "exit" for f in prefix.trace("t1.txt")), 20, "slot 1 to end")
    (pid1,) = prefix.starts("t1.txt")
    log_before = prefix.log_bytes()
    pid = service_pid(prefix)

    code, out, err = status(prefix)
    assert (code, err) == (2, ""), out
    lines = out.split("\r\n")
    assert lines[0] == f"Service {NAME}: RUNNING, process {pid}"
    assert lines[1].split() == ["SLOT", "STATE", "PID", "STARTED", "UPTIME", "MEMORY", "RESTARTS", "EXIT", "NEXT",
                                "COMMAND"]
    rows = [line.split() for line in lines[2:-1]]
    assert [row[:3] for row in rows] == [["0", "running", str(pid0)], ["1", "ended", str(pid1)],
                                         ["2", "empty", "-"], ["5", "running", str(pid5)]]
    assert rows[1][7] == "7" and lines[-1] == ""
    # What a running program uses; nothing of one that ended.
    assert re.fullmatch(r"\d+(\.\d)?[KMG]", rows[0][5]) and rows[1][5] == "-", rows
    # Through a pipe, not a console: nothing is cut.
    assert lines[5].endswith(rf"C:\qv\qv_ignore.exe C:\qv\t5.txt {ODD_ARGS}"), lines[5]

    code, document, err = status_json(prefix)
    assert (code, err) == (2, "")
    assert document["service"] == {"name": NAME, "state": "RUNNING", "pid": pid, "up": True, "healthy": False}
    by_slot = {slot["slot"]: slot for slot in document["slots"]}
    assert sorted(by_slot) == [0, 1, 2, 5]
    assert [by_slot[n]["state"] for n in (0, 1, 2, 5)] == ["running", "ended", "empty", "running"]
    assert (by_slot[0]["pid"], by_slot[1]["pid"], by_slot[2]["pid"]) == (pid0, pid1, None)
    assert by_slot[1]["lastExitCode"] == 7 and by_slot[0]["lastExitCode"] is None
    assert by_slot[5]["commandLine"] == rf"C:\qv\qv_ignore.exe C:\qv\t5.txt {ODD_ARGS}"
    assert by_slot[2]["commandLine"] == r"C:\qv\missing.exe"
    for n in (0, 5):
        started = datetime.fromisoformat(by_slot[n]["started"])
        assert started.utcoffset() is not None
        assert abs(time.time() - started.timestamp()) < 120
        assert 0 < by_slot[n]["uptimeMs"] < 120000
    assert by_slot[2]["started"] is None and by_slot[1]["uptimeMs"] is None
    assert all(slot["restarts"] == 0 and slot["nextLaunchInMs"] is None for slot in document["slots"])

    code, out, err = status(prefix, "prom")
    assert (code, err) == (2, "")
    samples = prometheus_samples(out)
    label = f'service="{NAME}"'
    assert samples[("quorvane_service_up", label)] == 1
    assert [samples[("quorvane_slot_up", f'{label},slot="{n}"')] for n in (0, 1, 2, 5)] == [1, 0, 0, 1]
    assert samples[("quorvane_slot_last_exit_code", f'{label},slot="1"')] == 7
    assert samples[("quorvane_slot_restarts_total", f'{label},slot="0"')] == 0
    assert abs(samples[("quorvane_slot_start_time_seconds", f'{label},slot="0"')] - time.time()) < 120
    assert abs(samples[("quorvane_status_time_seconds", label)] - time.time()) < 120
    assert samples[("quorvane_build_info", f'{label},version="{project_version()}"')] == 1
    assert [samples[("quorvane_slot_info", f'{label},slot="{n}",program="{p}"')]
            for n, p in [(0, "qv_ignore.exe"), (1, "qv_exit.exe"), (2, "missing.exe"), (5, "qv_ignore.exe")]] == [1] * 4
    states = {n: [s for s in ("running", "ended", "waiting", "empty", "orphaned")
                  if samples[("quorvane_slot_state", f'{label},slot="{n}",state="{s}"')] == 1] for n in (0, 1, 2, 5)}
    assert states == {0: ["running"], 1: ["ended"], 2: ["empty"], 5: ["running"]}
    assert "t5.txt" not in out, "a label holds an argument"
    assert promtool_findings(out) == (0, b"")
    assert alerts_on(samples, tmp_path) == [1, 2]
    assert jq_health(status(prefix, "json")[1]) == 0

    # The file holds the command lines and nothing else of the INI.
    raw = (prefix.qv / "quorvane.status").read_bytes()
    assert b"caf\xe9" in raw and b"alice" not in raw
    # Read-only: the readers added nothing to the log.
    assert prefix.log_bytes() == log_before

    assert prefix.run("quorvane.exe", "-k", NAME).returncode in (0, 1)
    prefix.wait_state(NAME, SERVICE_STOPPED)
    code, document, _ = status_json(prefix)
    assert code == 3
    assert document["service"] == {"name": NAME, "state": "STOPPED", "pid": None, "up": False, "healthy": False}
    assert [slot["state"] for slot in document["slots"]] == ["empty"] * 4
    code, out, _ = status(prefix, "prom")
    assert code == 3 and promtool_findings(out) == (0, b"")


def test_a_service_not_installed_reads_as_down_in_every_machine_form(prefix):
    write_ini(prefix, {"Process0": {"CommandLine": r"C:\qv\qv_ignore.exe"}})
    code, out, err = status(prefix, "json")
    assert (code, err) == (1, f"Service {NAME} is not installed\r\n")
    assert json.loads(out) == {"service": {"name": NAME, "state": "not-installed", "pid": None, "up": False,
                                           "healthy": False}, "slots": []}
    assert jq_health(out) == 1  # false: the check fails
    code, out, err = status(prefix, "prom")
    assert (code, err) == (1, f"Service {NAME} is not installed\r\n")
    assert prometheus_samples(out)[("quorvane_service_up", f'service="{NAME}"')] == 0
    assert promtool_findings(out) == (0, b"")
    assert status(prefix) == (1, "", f"Service {NAME} is not installed\r\n")


def test_a_slot_added_to_the_ini_shows_before_it_is_launched(prefix):
    install_and_start(prefix, {"Process0": {"CommandLine": r"C:\qv\qv_ignore.exe C:\qv\t0.txt"}})
    prefix.wait_starts("t0.txt", 1)
    wait_until(lambda: all_running(prefix, 1), 20, "slot 0 running")
    write_ini(prefix, {"Process0": {"CommandLine": r"C:\qv\qv_ignore.exe C:\qv\t0.txt"},
                       "Process4": {"CommandLine": r"C:\qv\qv_ignore.exe C:\qv\t4.txt"}})
    code, document, err = status_json(prefix)
    assert (code, err) == (2, "")
    assert [(slot["slot"], slot["state"]) for slot in document["slots"]] == [(0, "running"), (4, "empty")]
    assert prefix.run("quorvane.exe", "-b", 4).returncode == 0
    prefix.wait_starts("t4.txt", 1)
    wait_until(lambda: all_running(prefix, 2), 20, "slot 4 running")


def test_a_killed_service_leaves_orphaned_programs_and_exit_3(prefix):
    install_and_start(prefix, {f"Process{n}": {"CommandLine": rf"C:\qv\qv_ignore.exe C:\qv\t{n}.txt"}
                               for n in (0, 1)})
    pids = [prefix.wait_starts(f"t{n}.txt", 1)[0] for n in (0, 1)]
    wait_until(lambda: all_running(prefix, 2), 20, "every slot running")
    # The service's own Wine process, found as the fixture finds a prefix's.
    (service,) = [pid for pid in _pids_of_prefix(prefix.root)
                  if b"quorvane.exe" in Path(f"/proc/{pid}/cmdline").read_bytes()]
    os.kill(service, signal.SIGKILL)
    wait_until(lambda: not Path(f"/proc/{service}").exists() or
               Path(f"/proc/{service}/stat").read_text().split()[2] == "Z", 20, "the service to die")

    code, document, err = status_json(prefix)
    assert (code, err) == (3, "")
    # Wine's manager still says running; its process is gone.
    assert document["service"]["state"] == "RUNNING" and document["service"]["up"] is False
    assert [(slot["state"], slot["pid"]) for slot in document["slots"]] == [("orphaned", pids[0]),
                                                                           ("orphaned", pids[1])]
    code, out, _ = status(prefix)
    assert code == 3 and "is gone" in out.split("\r\n")[0], out
    code, out, _ = status(prefix, "prom")
    assert code == 3 and f'quorvane_service_up{{service="{NAME}"}} 0\n' in out
    assert promtool_findings(out) == (0, b"")


def test_readers_during_restart_storms_parse_every_version(prefix):
    count = 30
    install_and_start(prefix, {f"Process{n}": {"CommandLine": rf"C:\qv\qv_ignore.exe C:\qv\all.txt s{n}",
                                               "PauseStart": 0, "PauseEnd": 1} for n in range(count)})
    wait_until(lambda: all_running(prefix, count), 60, "every slot running")
    done = threading.Event()
    seen, raw_reads, problems = [], [0], []

    def read_with_quorvane():
        while not done.is_set():
            code, out, err = status(prefix, "json")
            try:
                document = json.loads(out)
            except ValueError:
                problems.append(("not JSON", code, out, err))
                continue
            if code not in (0, 2) or err or len(document["slots"]) != count:
                problems.append((code, err, out))
            seen.append(tuple(slot["pid"] for slot in document["slots"]))

    def read_the_file():
        # Holding the file open for a moment, as any reader does, is what
        # makes the service's replacement fail under Wine.
        path = prefix.qv / "quorvane.status"
        while not done.is_set():
            text = path.read_bytes().decode("latin-1")
            lines = text.split("\r\n")
            if lines[0] != "quorvane-status 4" or lines[-2] != f"end {count}" or lines[-1] != "":
                problems.append(("file", text))
            raw_reads[0] += 1

    readers = [threading.Thread(target=read_with_quorvane) for _ in range(2)]
    readers.append(threading.Thread(target=read_the_file))
    for reader in readers:
        reader.start()
    # Three storms at least, and more until the readers have read enough, so
    # that the outcome does not hang on how fast the machine runs them (on
    # two busy cores three storms gave the readers 8 versions).
    def read_enough():
        return len(seen) > 10 and raw_reads[0] > 100 and any(None in pids for pids in seen)
    try:
        storms = 0
        while storms < 3 or not read_enough():
            assert storms < 12, (storms, len(seen), raw_reads)
            assert prefix.run("quorvane.exe", "-b", 127, timeout=120).returncode == 0
            storms += 1
    finally:
        done.set()
        for reader in readers:
            reader.join()
    assert problems == []
    assert len(seen) > 10 and raw_reads[0] > 100, (len(seen), raw_reads)
    # Versions from within the storms: some slots between their programs.
    assert any(None in pids for pids in seen), "no reading fell inside a restart"
    # Once quiet, the last state is published whatever the readers did: every
    # program it names has started (the last ones may still be writing their
    # start lines when the storm ends) and runs.
    def published_and_started():
        code, document, _ = status_json(prefix)
        started = {int(fields[1]) for fields in prefix.trace("all.txt")}
        published = {slot["pid"] for slot in document["slots"]}
        return code == 0 and published <= started and published
    published = wait_until(published_and_started, 20, "the last version published and every program in it started")
    assert published == {pid for pid, exe in prefix.supervised_alive()}
    assert b"status file" not in prefix.log_bytes()


def project_version():
    return re.search(r"project\(Quorvane VERSION (\S+)", (REPO / "CMakeLists.txt").read_text())[1]


def test_help_version_and_status_print_and_log_nothing(prefix):
    help_text = prefix.run("quorvane.exe", "-h")
    assert (help_text.returncode, help_text.stderr) == (0, b"")
    lines = help_text.stdout.decode().split("\r\n")
    assert lines[0].startswith(f"Quorvane {project_version()}: ")
    assert lines[2] == "Usage: quorvane.exe [option]"
    options = [line.split("  ")[1].strip() for line in lines[3:-1]]
    assert options == ["-i", "-c", "-u", "-b", "-b n", "-a", "-a plan", "-k NAME", "-r NAME [ARG...]", "-s [json|prom]", "-t", "-t PATH",
                       "-f", "-p",
                       "-h, -?, /?, --help", "-v, --version", "(no option)"]
    for args in (["/?"], ["-?"], ["--HELP"]):
        assert prefix.run("quorvane.exe", *args).stdout == help_text.stdout, args
    for args in (["-v"], ["--version"]):
        version = prefix.run("quorvane.exe", *args)
        assert (version.returncode, version.stdout) == (0, f"Quorvane {project_version()}\r\n".encode()), args
    code, out, err = status(prefix)
    # Without an INI the name is the default, and "-s" says why.
    assert (code, out, err) == (1, "", "Service Quorvane is not installed\r\nquorvane: no INI at C:\\qv\\quorvane.ini: "
                                       "the service name Quorvane is the default\r\n")
    assert not (prefix.qv / "quorvane.log").exists()


def test_the_service_writes_its_metrics_file_and_says_when_it_stops(prefix):
    (prefix.qv / "exporter").mkdir()
    metrics = prefix.qv / "exporter" / "quorvane.prom"
    write_ini(prefix, {"Process0": {"CommandLine": r"C:\qv\qv_ignore.exe C:\qv\t0.txt --token=s3cret"}},
              settings="CheckProcessSeconds=0\r\nMetricsFile=exporter\\quorvane.prom")
    prefix.install(NAME)
    label = f'service="{NAME}"'

    def samples_when(predicate, what):
        def ready():
            if not metrics.exists():
                return None
            text = metrics.read_bytes().decode()
            samples = prometheus_samples(text)
            return (text, samples) if predicate(samples) else None
        return wait_until(ready, 30, what)

    for run in range(2):
        prefix.start(NAME)
        text, samples = samples_when(
            lambda s: s.get(("quorvane_service_up", label)) == 1 and
            s.get(("quorvane_slot_state", f'{label},slot="0",state="running"')) == 1, f"run {run} up")
        assert samples[("quorvane_slot_info", f'{label},slot="0",program="qv_ignore.exe"')] == 1
        assert abs(samples[("quorvane_status_time_seconds", label)] - time.time()) < 120
        assert "s3cret" not in text and promtool_findings(text) == (0, b"")
        # A relaunch is in the file soon after.
        assert prefix.run("quorvane.exe", "-b", 0).returncode == 0
        samples_when(lambda s: s.get(("quorvane_slot_restarts_total", f'{label},slot="0"')) == 1,
                     f"run {run}: the relaunch")
        prefix.stop_service(NAME)
        _, samples = samples_when(lambda s: s.get(("quorvane_service_up", label)) == 0, f"run {run} down")
        assert samples[("quorvane_slot_state", f'{label},slot="0",state="empty"')] == 1
    assert not (prefix.qv / "exporter" / "quorvane.prom.new").exists()
    assert not [m for m in prefix.messages() if "metrics file" in m]


def test_the_metrics_file_shows_each_slot_as_dash_s_does(prefix):
    # Without the watch the service does not look at a slot with "Restart"
    # No: its ended program is seen by a look at it, in -s and in the file.
    (prefix.qv / "exporter").mkdir()
    metrics = prefix.qv / "exporter" / "quorvane.prom"
    write_ini(prefix, {
        "Process0": {"CommandLine": r"C:\qv\qv_exit.exe 200 0 C:\qv\e0.txt", "PauseStart": 0},
        "Process1": {"CommandLine": r"C:\qv\qv_exit.exe 200 3 C:\qv\e1.txt", "PauseStart": 0},
        "Process2": {"CommandLine": r"C:\qv\qv_ignore.exe C:\qv\t2.txt", "PauseStart": 0},
    }, settings="CheckProcessSeconds=0\r\nMetricsFile=exporter\\quorvane.prom")
    prefix.install(NAME)
    prefix.start(NAME)
    for trace in ("e0.txt", "e1.txt"):
        wait_until(lambda: [f[0] for f in prefix.trace(trace)] == ["start", "exit"], 20, f"the end in {trace}")
    prefix.wait_starts("t2.txt", 1)
    wait_until(lambda: len(prefix.supervised_alive()) == 1, 20, "both ended programs gone")
    label = f'service="{NAME}"'
    states = {"0": "done", "1": "ended", "2": "running"}

    def shown(samples):
        return {slot: state for (name, labels), value in samples.items() if name == "quorvane_slot_state" and value == 1
                for slot, state in re.findall(r'slot="(\d+)",state="(\w+)"', labels)}

    code, out, _ = status(prefix, "prom")
    assert code == 2 and shown(prometheus_samples(out)) == states, out
    # A change of another slot writes the file again, each slot decided as -s decides it.
    assert prefix.run("quorvane.exe", "-b", 2).returncode == 0
    prefix.wait_starts("t2.txt", 2)

    def written():
        text = metrics.read_bytes().decode() if metrics.exists() else ""
        samples = prometheus_samples(text) if text else {}
        return samples.get(("quorvane_slot_restarts_total", f'{label},slot="2"')) == 1 and shown(samples)
    assert wait_until(written, 30, "the file written after the relaunch") == states
    prefix.stop_service(NAME)


def test_a_folder_in_place_of_the_status_file_is_logged_once(prefix):
    (prefix.qv / "quorvane.status").mkdir()
    install_and_start(prefix, {"Process0": {"CommandLine": r"C:\qv\qv_ignore.exe C:\qv\t0.txt"}})
    prefix.wait_starts("t0.txt", 1)
    # Wine refuses the move onto a folder with 5, as it refuses one while a reader holds the file.
    failure = r"Failed to replace the status file C:\qv\quorvane.status, error code = 5"
    wait_until(lambda: failure in prefix.messages(), 20, "the failure logged")
    assert prefix.run("quorvane.exe", "-b", 0).returncode == 0
    prefix.wait_starts("t0.txt", 2)
    prefix.stop_service(NAME)
    assert prefix.messages().count(failure) == 1


def test_every_kind_of_slot_passes_promtool_and_the_alerts_fire_for_the_unhealthy(prefix, tmp_path):
    # A slot in each state a watching service shows, and each optional series
    # (readiness, exit codes, launch times) present, in "-s prom" and in the
    # "MetricsFile" alike. The watch empties the slot of a program that ended
    # for good: "ended" is the monitor's, in the test of every form above, and
    # "orphaned" a killed service's, below.
    (prefix.qv / "exporter").mkdir()
    metrics = prefix.qv / "exporter" / "quorvane.prom"
    write_ini(prefix, {
        # A setup step: ready once it ended with 0, then done.
        "Process0": {"CommandLine": r"C:\qv\qv_exit.exe 100 0 C:\qv\e0.txt", "ReadyWhen": "exited"},
        "Process1": {"CommandLine": r"C:\qv\qv_exit.exe 100 7 C:\qv\e1.txt", "PauseStart": 0},
        # Fails at once and is relaunched only after two minutes.
        "Process2": {"CommandLine": r"C:\qv\qv_exit.exe 0 1 C:\qv\e2.txt", "Restart": "Yes", "RestartDelay": 120000,
                     "PauseStart": 0},
        "Process3": {"CommandLine": r"C:\qv\missing.exe"},
        # Ready once its trace file is written.
        "Process4": {"CommandLine": r"C:\qv\qv_ignore.exe C:\qv\t4.txt", "ReadyWhen": r"file:C:\qv\t4.txt"},
        # Never ready while the test runs: the start waits on it.
        "Process5": {"CommandLine": r"C:\qv\qv_ignore.exe C:\qv\t5.txt", "ReadyWhen": r"file:C:\qv\never.txt",
                     "ReadyTimeout": 200000},
    }, settings="CheckProcessSeconds=0\r\nWatchExits=Yes\r\nMetricsFile=exporter\\quorvane.prom")
    prefix.install(NAME)
    prefix.start(NAME)
    states = {0: "done", 1: "empty", 2: "waiting", 3: "empty", 4: "running", 5: "starting"}

    def shown():
        code, out, _ = status(prefix, "json")
        document = json.loads(out)
        return document if {s["slot"]: s["state"] for s in document["slots"] or []} == states else None
    document = wait_until(shown, 60, "a slot in every state")
    assert document["service"]["healthy"] is False and jq_health(json.dumps(document), ".service.healthy") == 1
    for slot in document["slots"]:
        assert slot["healthy"] is (states[slot["slot"]] in ("done", "running", "starting")), slot
        assert (slot["why"] is None) is slot["healthy"], slot

    code, out, err = status(prefix, "prom")
    assert (code, err) == (2, "")
    assert promtool_findings(out) == (0, b"")
    samples = prometheus_samples(out)
    label = f'service="{NAME}"'
    assert 0 <= samples[("quorvane_slot_ready_seconds", f'{label},slot="4"')] < 60, out
    assert "ready_milliseconds" not in out
    assert samples[("quorvane_slot_last_exit_code", f'{label},slot="1"')] == 7
    assert {n: samples[("quorvane_slot_healthy", f'{label},slot="{n}"')] for n in states} == \
        {0: 1, 1: 0, 2: 0, 3: 0, 4: 1, 5: 1}
    assert alerts_on(samples, tmp_path) == [1, 2, 3]

    def file_shows_every_state():
        text = metrics.read_bytes().decode() if metrics.exists() else ""
        lines = text.split("\n")
        return text if all(f'quorvane_slot_state{{{label},slot="{n}",state="{s}"}} 1' in lines
                           for n, s in states.items()) else None
    text = wait_until(file_shows_every_state, 30, "the metrics file with every state")
    assert promtool_findings(text) == (0, b"")
    assert f'quorvane_slot_ready_seconds{{{label},slot="4"}} ' in text

    prefix.stop_service(NAME)
    text = wait_until(lambda: metrics.exists() and f'quorvane_service_up{{{label}}} 0' in metrics.read_text() and
                      metrics.read_text(), 30, "the metrics file of a stopped service")
    assert promtool_findings(text) == (0, b"")
