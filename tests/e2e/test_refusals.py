"""What the service refuses to do although a setting asks it, under Wine: a
program's output written into the host's own INI or log, by any of the names
Wine gives them, and a command line whose unquoted blanks let a planted
program run in place of the one meant. "-t" reports each as an error."""

import json
import os
import shutil

from conftest import parse_log, service_ini, wait_until

NAME = "QvRefusals"


def check(prefix):
    result = prefix.run("quorvane.exe", "-t")
    return result.returncode, result.stdout.decode("latin-1").split("\r\n")


def check_text(prefix, text):
    prefix.write_ini(text)
    return check(prefix)


def test_a_programs_output_never_goes_into_the_ini_or_the_log(prefix):
    # Slot 0 prints lines that would read as a section of the INI, slot 1
    # fills the log; slot 2 names the INI another way and keeps running.
    slots = {
        "Process0": {"CommandLine": "C:\\qv\\qv_output.exe 1000 [Process9] C:\\qv\\none.txt C:\\qv\\t0.txt",
                     "OutputFile": "C:\\qv\\quorvane.ini", "PauseStart": 0},
        "Process1": {"CommandLine": "C:\\qv\\qv_output.exe 1000 Torn C:\\qv\\none.txt C:\\qv\\t1.txt",
                     "OutputFile": "quorvane.log", "PauseStart": 0},
        "Process2": {"CommandLine": "C:\\qv\\qv_ignore.exe C:\\qv\\t2.txt", "OutputFile": ".\\sub\\..\\QUORVANE.INI"},
    }
    text = service_ini(NAME, "", slots)
    status, lines = check_text(prefix, text)
    assert status == 1
    assert [line for line in lines if line.startswith("error ")] == [
        f"error [Process{slot}] OutputFile: {path} is the host's own file {host} ({how}): the program would "
        "run with its output not kept"
        # "-t" writes no log: there is none yet, only where it would be.
        for slot, path, host, how in ((0, "C:\\qv\\quorvane.ini", "C:\\qv\\quorvane.ini", "the same file"),
                                      (1, "C:\\qv\\quorvane.log", "C:\\qv\\quorvane.log", "the same final path"),
                                      (2, "C:\\qv\\sub\\..\\QUORVANE.INI", "C:\\qv\\quorvane.ini", "the same file"))]

    ini = (prefix.qv / "quorvane.ini").read_bytes()
    since = prefix.install_and_start(NAME, text)
    # The programs ran, without their output kept.
    wait_until(lambda: prefix.trace("t0.txt") and prefix.trace("t1.txt") and prefix.starts("t2.txt"), 30,
               "the three programs to start")
    wait_until(lambda: [pid for pid, exe in prefix.supervised_alive() if exe == "qv_output.exe"] == [], 30,
               "the writers to end")
    assert [exe for _, exe in prefix.supervised_alive()] == ["qv_ignore.exe"]
    refused = [m for m in prefix.messages()[since:] if m.startswith("Output of process")]
    assert refused == [
        "Output of process 0 not captured: 'C:\\qv\\quorvane.ini' is the host's own file 'C:\\qv\\quorvane.ini'",
        "Output of process 1 not captured: 'C:\\qv\\quorvane.log' is the host's own file 'C:\\qv\\quorvane.log'",
        "Output of process 2 not captured: 'C:\\qv\\sub\\..\\QUORVANE.INI' is the host's own file "
        "'C:\\qv\\quorvane.ini'",
    ]
    prefix.stop_service(NAME)
    assert (prefix.qv / "quorvane.ini").read_bytes() == ini
    # The log still parses whole: two lines per entry and nothing between.
    data = prefix.log_bytes()
    assert b"Torn " not in data and b"[Process9]" not in data
    assert sum(len(f"{stamp:%m/%d/%Y, %H:%M:%S}\r\n    {message}\r\n".encode("latin-1"))
               for stamp, message in parse_log(data)) == len(data)


def test_a_planted_program_before_the_one_meant_is_never_run(prefix):
    meant = prefix.qv / "dir with space"
    meant.mkdir()
    shutil.copy(prefix.qv / "qv_ignore.exe", meant / "prog.exe")
    shutil.copy(prefix.qv / "qv_ignore.exe", prefix.qv / "dir.exe")
    command = "C:\\qv\\dir with space\\prog.exe C:\\qv\\h2.txt"
    text = service_ini(NAME, "", {"Process9": {"CommandLine": command}})
    status, lines = check_text(prefix, text)
    assert status == 1
    assert "error [Process9] CommandLine: program is ambiguous: C:\\qv\\dir.exe and C:\\qv\\dir with space\\prog.exe " \
           "both exist, and the service refuses to launch it; quote the path" in lines

    since = prefix.install_and_start(NAME, text)
    refusal = "Program of process 9 is ambiguous: C:\\qv\\dir.exe and C:\\qv\\dir with space\\prog.exe both " \
              "exist; quote the path"
    wait_until(lambda: refusal in prefix.messages()[since:], 30, "the refusal")
    assert [exe for _, exe in prefix.processes() if exe in ("dir.exe", "prog.exe")] == []
    assert not (prefix.qv / "h2.txt").exists()
    assert not list(prefix.qv.glob("with*")), "dir.exe ran with the rest as its arguments"

    # Once the planted program is gone, the one meant runs, with the warning
    # that an unquoted path with blanks always gets.
    (prefix.qv / "dir.exe").unlink()
    status, lines = check(prefix)
    assert status == 0
    assert any(line.startswith("warning [Process9] CommandLine: unquoted path with blanks") for line in lines)
    status, _ = prefix.quorvane("-b", "9")
    assert status == 0
    prefix.wait_starts("h2.txt", 1)
    prefix.stop_service(NAME)


def test_a_shorter_program_never_runs_for_a_missing_one_in_an_existing_folder(prefix):
    # The program meant is not installed (or its name is mistyped); a
    # C:\Program.exe planted on the way would run in its place.
    planted = prefix.root / "drive_c" / "Program.exe"
    shutil.copy(prefix.qv / "qv_ignore.exe", planted)
    command = "C:\\Program Files\\Tools\\tool.exe C:\\qv\\p.txt"
    text = service_ini(NAME, "CheckProcessSeconds=0", {"Process4": {"CommandLine": command}})
    status, lines = check_text(prefix, text)
    assert status == 1
    assert "error [Process4] CommandLine: program is ambiguous: C:\\Program.exe exists and so does the folder " \
           "C:\\Program Files, and the service refuses to launch it; quote the path" in lines

    since = prefix.install_and_start(NAME, text)
    refusal = "Program of process 4 is ambiguous: C:\\Program.exe exists and so does the folder C:\\Program Files; " \
              "quote the path"
    wait_until(lambda: refusal in prefix.messages()[since:], 30, "the refusal")
    assert [exe for _, exe in prefix.processes() if exe == "program.exe"] == []
    prefix.stop_service(NAME)


# A program that prints a section of the INI, as a hosted program whose output
# someone else chooses could: were it appended to the INI, the next start
# would launch its command line as the service's account.
PRINTS_A_SECTION = ('C:\\windows\\system32\\cmd.exe /c "echo [Process9]& '
                    'echo CommandLine=C:\\qv\\qv_ignore.exe C:\\qv\\evil.txt"')


def test_the_host_files_by_other_names_take_no_output(prefix):
    # A first run leaves the status file, so that it has a short name.
    prefix.install_and_start(NAME, service_ini(NAME, "", {"Process0": {"CommandLine": "C:\\qv\\qv_exit.exe 0 0"}}))
    prefix.stop_service(NAME)
    out = prefix.root / "drive_c" / "out"
    out.mkdir()
    os.symlink(prefix.qv / "quorvane.ini", out / "settings.txt")
    os.symlink(prefix.qv / "quorvane.ini", out / "m.prom")
    os.link(prefix.qv / "quorvane.log", out / "log.txt")
    result = prefix.run("qv_ctl.exe", "short", "C:\\qv\\quorvane.status")
    assert result.returncode == 0, result.stdout
    short_status = result.stdout.decode().splitlines()[1]
    assert short_status.upper() != "C:\\QV\\QUORVANE.STATUS", short_status
    unix_ini = "Z:" + str(prefix.qv / "quorvane.ini").replace("/", "\\")
    ini, log = "C:\\qv\\quorvane.ini", "C:\\qv\\quorvane.log"
    status, status_new = "C:\\qv\\quorvane.status", "C:\\qv\\quorvane.status.new"
    # Slot, OutputFile, the host file it is, how -t tells, whether direct.
    rows = [
        (0, "\\\\?\\C:\\qv\\quorvane.ini", ini, "the same file", False),
        (1, "\\\\.\\C:\\qv\\quorvane.ini", ini, "the same file", False),
        (2, unix_ini, ini, "the same file", False),
        (3, "C:\\out\\settings.txt", ini, "the same file", False),
        (4, "C:\\out\\log.txt", log, "the same file", False),
        (5, short_status, status, "the same file", False),
        (6, "\\\\?\\C:\\qv\\quorvane.status.new", status_new, "the same final path", False),
        (7, "\\\\?\\C:\\qv\\quorvane.log", log, "the same file", True),
        (8, "C:\\out\\settings.txt", ini, "the same file", True),
    ]
    slots = {}
    for slot, output, _, _, direct in rows:
        slots[f"Process{slot}"] = {"CommandLine": PRINTS_A_SECTION, "OutputFile": output, "PauseStart": 0}
        if direct:
            slots[f"Process{slot}"].update({"OutputDirect": "Yes", "OutputMaxBytes": 0})
    text = service_ini(NAME, "MetricsFile=C:\\out\\m.prom", slots)

    checked, lines = check_text(prefix, text)
    errors = [line for line in lines if line.startswith("error ")]
    assert checked == 1
    assert errors == [
        f"error [Process{slot}] OutputFile: {output} is the host's own file {host} ({how}): the program would run "
        "with its output not kept" for slot, output, host, how, _ in rows] + [
        f"error [Settings] MetricsFile: C:\\out\\m.prom is the host's own file {ini} (the same file): the service "
        "would write no metrics file"]

    prefix.write_ini(text)
    before = (prefix.qv / "quorvane.ini").read_bytes()
    since = len(prefix.messages())
    prefix.start(NAME)
    expected = [f"Output of process {slot} not captured: '{output}' is the host's own file '{host}'"
                for slot, output, host, _, _ in rows]
    wait_until(lambda: all(line in prefix.messages()[since:] for line in expected), 30, "every refusal")
    # Every program printed its section and ended.
    wait_until(lambda: not [pid for pid, exe in prefix.processes() if exe == "cmd.exe"], 30, "the printers to end")
    shown = prefix.run("quorvane.exe", "-s", "json")
    prefix.stop_service(NAME)
    messages = prefix.messages()[since:]
    refused = [m for m in messages if m.startswith("Output of process") or m.startswith("No metrics file")]
    # Per row, so that a run before the mend shows each spelling that got through.
    missing = [line for line in expected if line not in refused]
    assert missing == [], missing
    assert "No metrics file: 'C:\\out\\m.prom' is the host's own file 'C:\\qv\\quorvane.ini'" in refused
    assert (prefix.qv / "quorvane.ini").read_bytes() == before
    data = prefix.log_bytes()
    assert b"[Process9]" not in data and b"evil" not in data
    assert sum(len(f"{stamp:%m/%d/%Y, %H:%M:%S}\r\n    {message}\r\n".encode("latin-1"))
               for stamp, message in parse_log(data)) == len(data)
    # The status file is whole: "-s" read every slot from it. The metrics
    # file it names is the INI, never replaced: "-s" may say it is stale.
    assert all(line.startswith("The metrics file C:\\out\\m.prom ")
               for line in shown.stderr.decode("latin-1").splitlines()), shown.stderr
    assert [slot["slot"] for slot in json.loads(shown.stdout)["slots"]] == [slot for slot, *_ in rows]
    # It holds the command lines, but no line that a program printed.
    assert b"\r\n[Process9]" not in (prefix.qv / "quorvane.status").read_bytes()
    assert b"\r\nCommandLine=" not in (prefix.qv / "quorvane.status").read_bytes()
    assert not (prefix.qv / "evil.txt").exists()
