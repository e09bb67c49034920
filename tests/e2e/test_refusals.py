"""What the service refuses to do although a setting asks it, under Wine: a
program's output written into the host's own INI or log, and a command line
whose unquoted blanks let a planted program run in place of the one meant.
"-t" reports each as an error."""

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
        f"error [Process{slot}] OutputFile: {path} is the host's own file {host}: the program would run with its "
        "output not kept"
        for slot, path, host in ((0, "C:\\qv\\quorvane.ini", "C:\\qv\\quorvane.ini"),
                                 (1, "C:\\qv\\quorvane.log", "C:\\qv\\quorvane.log"),
                                 (2, "C:\\qv\\sub\\..\\QUORVANE.INI", "C:\\qv\\quorvane.ini"))]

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
