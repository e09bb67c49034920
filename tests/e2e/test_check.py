"""quorvane -t under Wine: the example configuration as shipped, a broken
INI with one of each mistake, a clean one, none at all. It prints on
standard output and writes no log."""

import base64
import shutil
import subprocess

from conftest import REPO, without_wine_owner

SUMMARY = "C:\\qv\\quorvane.ini: {} errors, {} warnings"
CONSOLE_PROGRAM = ("warning {} StopRequest: {} is a console program, which sees the quit message only if its "
                   "main thread runs a message loop: without one it is ended after \"PauseEnd\"; set "
                   "StopRequest=CtrlC")


def check(prefix, *args):
    """The exit status, the lines and the paths named as changeable by Wine's
    user (see without_wine_owner)."""
    result = prefix.run("quorvane.exe", "-t", *args)
    assert result.stderr == b"", result.stderr
    assert not (prefix.qv / "quorvane.log").exists(), "the check wrote to the log"
    changeable, lines = without_wine_owner(result.stdout.decode("latin-1").split("\r\n"))
    return result.returncode, lines, changeable


def check_in_quorvane_home(prefix, exe, ini_bytes):
    """Lays quorvane.exe, the INI and the example programs out as the package
    unpacks to C:\\Quorvane, runs "-t" there and returns its exit status and
    lines; checks that no log was written."""
    home = prefix.root / "drive_c" / "Quorvane"
    (home / "examples").mkdir(parents=True, exist_ok=True)
    shutil.copy(exe, home / "quorvane.exe")
    (home / "quorvane.ini").write_bytes(ini_bytes)
    for program in sorted((exe.parent / "examples").glob("*.exe")):
        shutil.copy(program, home / "examples" / program.name)
    result = subprocess.run(["wine", "C:\\Quorvane\\quorvane.exe", "-t"], env=prefix.env, cwd=home,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    assert not (home / "quorvane.log").exists(), "the check wrote to the log"
    changeable, lines = without_wine_owner(result.stdout.decode("latin-1").split("\r\n"))
    return result.returncode, lines, changeable


def test_the_example_configuration_has_no_error_as_shipped(prefix, exe):
    ini = (REPO / "examples" / "quorvane.ini").read_bytes()
    home, examples = "C:\\Quorvane", "C:\\Quorvane\\examples"
    # Under Wine, its user may change every file: the only warnings.
    assert check_in_quorvane_home(prefix, exe, ini) == (
        0, ["C:\\Quorvane\\quorvane.ini: 0 errors, 0 warnings", ""],
        [(home + "\\quorvane.ini", home + "\\quorvane.ini"), (home + "\\quorvane.ini", home),
         ("[Process0] CommandLine", examples + "\\heartbeat_worker.exe"), ("[Process0] CommandLine", examples),
         ("[Process2] CommandLine", examples + "\\message_loop_worker.exe"),
         ("[Process3] CommandLine", examples + "\\short_lived_worker.exe")])


def test_a_broken_ini_shows_each_planted_mistake(prefix):
    (prefix.qv / "work").mkdir()
    (prefix.qv / "notes.txt").write_bytes(b"not a program\r\n")
    # A UTF-8 byte-order mark, and of a key or a section given twice the
    # first counts, as Wine's lookup reads them: the second values name
    # programs that are not there and must not be reported.
    text = ("\ufeff[Settings]\nCheckProcessSeconds=10s\nServiceNmae=Alpha\n"
            "[Process0]\nComandline=C:\\qv\\qv_ignore.exe\nCommandLine=C:\\qv\\qv_ignore.exe\n"
            "CommandLine=C:\\qv\\gone.exe\nRestart=true\nPauseEnd=900000\n"
            "[Process1]\nCommandLine=C:\\qv\\missing.exe 30\nWorkingDir=C:\\qv\\nowhere\n"
            "UserName=svc\nPassword=plain-secret\n"
            "[Process2]\nCommandLine=abc\n"
            "[Process3]\nCommandLine=C:\\qv\\work\nWorkingDir=C:\\qv\\work\n"
            "[Process4]\nCommandLine=C:\\qv\\notes.txt\n"
            "[Process0]\nCommandLine=C:\\qv\\gone-too.exe\n"
            "[Process127]\nCommandLine=C:\\qv\\qv_ignore.exe\n"
            "[Process007]\nCommandLine=C:\\qv\\qv_ignore.exe\n")
    (prefix.qv / "quorvane.ini").write_bytes(text.replace("\n", "\r\n").encode("utf-8"))
    status, lines, changeable = check(prefix)
    assert status == 1
    assert changeable == [("C:\\qv\\quorvane.ini", "C:\\qv\\quorvane.ini"), ("C:\\qv\\quorvane.ini", "C:\\qv"),
                          ("[Process0] CommandLine", "C:\\qv\\qv_ignore.exe"),
                          ("[Process4] CommandLine", "C:\\qv\\notes.txt")]
    assert lines == [
        "warning C:\\qv\\quorvane.ini: begins with a UTF-8 byte-order mark, which Windows may read as part "
        "of the first line; save the file as ANSI",
        "warning [Settings] CheckProcessSeconds: \"10s\" reads as 10: what follows the digits is ignored",
        "warning [Settings] ServiceNmae: unknown key (line 3), never read; the nearest known key is "
        "ServiceName",
        "warning [Process0] Comandline: unknown key (line 5), never read; the nearest known key is "
        "CommandLine",
        "warning [Process0] CommandLine: given twice (lines 6 and 7); the first value counts",
        "error [Process0] Restart: \"true\" means yes but reads as no: the service takes it for No; write Yes",
        "warning [Process0] PauseEnd: 900000 milliseconds is over ten minutes",
        CONSOLE_PROGRAM.format("[Process0]", "C:\\qv\\qv_ignore.exe"),
        "error [Process1] CommandLine: program C:\\qv\\missing.exe not found",
        "error [Process1] WorkingDir: folder C:\\qv\\nowhere does not exist",
        "warning [Process1] Password: in clear text; protect it with quorvane -p",
        "warning [Process2] CommandLine: \"abc\" has 4 characters or fewer: the slot is not configured",
        "error [Process3] CommandLine: C:\\qv\\work is a folder, not a program",
        "error [Process4] CommandLine: program C:\\qv\\notes.txt is not an executable (it does not begin as "
        "one): the launch fails with error 193",
        "warning [Process0]: section given twice (lines 4 and 22); only the first is read",
        "warning [Process127]: section never read (line 24); the slots are [Process0] to [Process126]",
        "warning [Process007]: section never read (line 26); slot numbers are plain decimal: [Process7]",
        SUMMARY.format(5, 12),
        "",
    ]
    assert "plain-secret" not in "\n".join(lines)


def test_a_clean_ini_passes(prefix):
    (prefix.qv / "work").mkdir()
    prefix.write_ini("""
        [Settings]
        ServiceName=Alpha
        CheckProcessSeconds=60
        [Process0]
        CommandLine=C:\\qv\\qv_ignore.exe trace.txt
        WorkingDir=C:\\qv\\work
        Restart=Yes
        StopRequest=CtrlC
        [Process1]
        ; searched: the executable's folder, then the service's and the system folders
        CommandLine=qv_msgloop
        StopRequest=All
        [Process2]
        CommandLine=cmd /c exit 3
        UserInterface=N
        StopRequest=ctrlc
        [Process3]
        CommandLine=""C:\\qv\\qv_exit.exe""
        PauseStart=0
        StopRequest=CtrlC
    """)
    # Wine's user may change every file: the INI, the executable's folder,
    # each program and its folder, the system's too.
    assert check(prefix) == (0, [SUMMARY.format(0, 0), ""], [
        ("C:\\qv\\quorvane.ini", "C:\\qv\\quorvane.ini"), ("C:\\qv\\quorvane.ini", "C:\\qv"),
        ("[Process0] CommandLine", "C:\\qv\\qv_ignore.exe"), ("[Process1] CommandLine", "C:\\qv\\qv_msgloop.exe"),
        ("[Process2] CommandLine", "C:\\windows\\system32\\cmd.exe"), ("[Process2] CommandLine", "C:\\windows\\system32"),
        ("[Process3] CommandLine", "C:\\qv\\qv_exit.exe")])


def test_without_an_ini_every_setting_is_at_its_default(prefix):
    assert check(prefix)[:2] == (0, [
        "warning C:\\qv\\quorvane.ini: not found: every setting is at its default, so no slot is "
        "configured",
        "C:\\qv\\quorvane.ini: 0 errors, 1 warning",
        "",
    ])


def test_a_staged_file_is_checked_as_if_live_with_its_protected_values(prefix):
    """"-t PATH" from another folder: the path is taken from the current
    folder, the programs inside from the executable's; a value that "-p"
    made passes, one changed afterwards is refused as the service would."""
    made = prefix.run_with_input(b"Sw0rdfish!\r\n", "quorvane.exe", "-p")
    assert made.returncode == 0, made.stderr
    good = made.stdout.decode().strip()[len("Password="):]
    blob = bytearray(base64.b64decode(good[len("protected:"):]))
    blob[-1] ^= 0x01
    changed = "protected:" + base64.b64encode(bytes(blob)).decode()
    stage = prefix.qv / "stage"
    stage.mkdir()
    prefix.write_ini(f"""
        [Process0]
        CommandLine=qv_ignore.exe
        StopRequest=CtrlC
        UserName=svc
        Password={good}
        [Environment]
        DB_PASSWORD={changed}
        API_TOKEN=protected:QUJ=
    """, name="stage/next.ini")
    result = subprocess.run(["wine", "C:\\qv\\quorvane.exe", "-t", "next.ini"], env=prefix.env, cwd=stage,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    assert result.stderr == b"", result.stderr
    # Wine's user may change every file: those warnings set apart.
    assert without_wine_owner(result.stdout.decode("latin-1").split("\r\n"))[1] == [
        "error [Environment] DB_PASSWORD: cannot be unprotected on this machine, error code = 13; protect it "
        "again with quorvane -p on the machine that runs the service",
        "error [Environment] API_TOKEN: what follows \"protected:\" is not base64; put the whole line that "
        "quorvane -p prints",
        "C:\\qv\\stage\\next.ini: 2 errors, 0 warnings",
        "",
    ]
    assert result.returncode == 1
    assert b"Sw0rdfish!" not in result.stdout
    # A staged file that was never written fails the gate, in a folder that
    # exists and in one that does not alike.
    for name, shown in (("gone.ini", "C:\\qv\\stage\\gone.ini"), ("no\\gone.ini", "C:\\qv\\stage\\no\\gone.ini")):
        result = subprocess.run(["wine", "C:\\qv\\quorvane.exe", "-t", name], env=prefix.env, cwd=stage,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        assert (result.returncode, result.stdout.decode("latin-1").split("\r\n")) == (1, [
            f"error {shown}: not found: there is no file to check", f"{shown}: 1 error, 0 warnings", ""])
    assert not (prefix.qv / "quorvane.log").exists()

def test_console_programs_left_to_the_quit_message_are_named(prefix):
    """The subsystem field of the real executables: the helpers are console
    programs but for qv_window; cmd is one too, and so is a batch file."""
    (prefix.qv / "run.bat").write_bytes(b"@echo off\r\nC:\\qv\\qv_ignore.exe\r\n")
    prefix.write_ini("""
        [Process0]
        CommandLine=C:\\qv\\qv_ctrlc.exe 0 1
        [Process1]
        CommandLine=C:\\qv\\qv_ctrlc.exe 0 1
        StopRequest=CtrlC
        [Process2]
        CommandLine=C:\\qv\\qv_window.exe 1
        [Process3]
        CommandLine=cmd /c C:\\qv\\run.bat
        StopRequest=Quit
        [Process4]
        CommandLine=C:\\qv\\run.bat
        [Process5]
        CommandLine=C:\\qv\\qv_window.exe 1
        StopRequest=Close
    """)
    status, lines, changeable = check(prefix)
    # Wine's user owns every file: each path checked once, in order.
    assert changeable == [("C:\\qv\\quorvane.ini", "C:\\qv\\quorvane.ini"), ("C:\\qv\\quorvane.ini", "C:\\qv"),
                          ("[Process0] CommandLine", "C:\\qv\\qv_ctrlc.exe"),
                          ("[Process2] CommandLine", "C:\\qv\\qv_window.exe"),
                          ("[Process3] CommandLine", "C:\\windows\\system32\\cmd.exe"),
                          ("[Process3] CommandLine", "C:\\windows\\system32"),
                          ("[Process4] CommandLine", "C:\\qv\\run.bat")]
    assert (status, lines) == (0, [
        CONSOLE_PROGRAM.format("[Process0]", "C:\\qv\\qv_ctrlc.exe"),
        CONSOLE_PROGRAM.format("[Process3]", "C:\\windows\\system32\\cmd.exe"),
        CONSOLE_PROGRAM.format("[Process4]", "C:\\qv\\run.bat"),
        SUMMARY.format(0, 3),
        "",
    ])


def test_a_staged_file_that_is_no_ini_fails_the_gate(prefix):
    """Random bytes and the devices: each fails "-t PATH" at once (COM1, a
    serial port under Wine, used to hang the check in its read)."""
    random = bytes((i * 7919 + 13) % 256 for i in range(65536))
    (prefix.qv / "random.ini").write_bytes(random)
    status, lines, _ = check(prefix, "C:\\qv\\random.ini")
    assert status == 1
    assert lines[0].startswith("error C:\\qv\\random.ini: holds the byte 0x"), lines[0]
    assert "error C:\\qv\\random.ini: has no section the service reads: it is not an INI, and every setting " \
           "would be at its default" in lines
    assert all(ch >= " " for line in lines for ch in line), "a control character reached the console"
    for path, shown in (("NUL", "\\\\.\\NUL"), ("COM1", "\\\\.\\COM1"), ("C:\\qv\\nul.ini", "\\\\.\\nul")):
        result = prefix.run("quorvane.exe", "-t", path, timeout=30)
        assert (result.returncode, result.stdout.decode("latin-1").split("\r\n")) == (1, [
            f"error {shown}: is no file on a disk but a device or a pipe: there is no INI to check",
            f"{shown}: 1 error, 0 warnings", ""]), path
