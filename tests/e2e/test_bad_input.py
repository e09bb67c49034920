"""What a careless administrator can give the real executable under Wine, and
what each gives: paths too long for Windows, numbers past the 32-bit range,
a CommandLine that names no program, a WorkingDir that is missing, a byte-order
mark, sections and keys given twice, sections past Process126. The configuration reference's
table of bad inputs follows these cases (the rest are native tests)."""

import subprocess
import time

import pytest

from conftest import STARTUP, parse_log, service_ini

NAME = "QvBad"
HEAD = STARTUP + [NAME]


def long_folder(prefix, length):
    """A folder under C:\\ in which quorvane.exe has a path of exactly
    length characters; each name well under the 255 of a file system."""
    room = length - len("C:\\") - len("\\quorvane.exe")
    names, left = [], room
    while left > 0:
        take = min(100, left)
        if 0 < left - take - 1 < 2:  # keep the last name at least two long
            take -= 2
        names.append("d" * take)
        left -= take + 1
    folder = prefix.root / "drive_c"
    for name in names:
        folder = folder / name
    folder.mkdir(parents=True)
    windows = "C:\\" + "\\".join(names) + "\\quorvane.exe"
    assert len(windows) == length, windows
    (folder / "quorvane.exe").write_bytes((prefix.qv / "quorvane.exe").read_bytes())
    (folder / "quorvane.ini").write_bytes(f"[Settings]\r\nServiceName={NAME}\r\n".encode())
    return folder, windows


def run_at(prefix, windows, *args):
    return subprocess.run(["wine", windows, *args], env=prefix.env, cwd=prefix.qv, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60)


@pytest.mark.parametrize("length", [259, 260, 280])
def test_paths_of_260_characters_or_more_are_refused(prefix, length):
    folder, windows = long_folder(prefix, length)
    result = run_at(prefix, windows, "-i")
    log = folder / "quorvane.log"
    entries = [message for _, message in parse_log(log.read_bytes())] if log.exists() else []
    if length == 259:
        assert result.returncode == 0, result
        assert entries[3:] == [NAME, f"Service {NAME} installed"]
        return
    message = f"Path too long for Windows ({length} characters, at most 259): {windows}"
    assert result.returncode == 1
    # Wine still appends to a log of 260 characters, not to one of 279 or more.
    if length < 279:
        base = windows[:-4]
        assert entries == [windows, base + ".ini", base + ".log", message]
        assert result.stderr == b""
    else:
        assert entries == []
        assert result.stderr.decode() == message + "\r\n"
    # Neither the configured service nor one under the default name.
    for name in (NAME, "Quorvane"):
        assert prefix.ctl("query", name).get("error") == 1060
    # The check says so too, on standard error.
    check = run_at(prefix, windows, "-t")
    assert check.returncode == 1
    assert check.stderr.decode() == message + "\r\n"


def ini(text):
    return service_ini(NAME, text)


def install_and_start(prefix, text):
    """Returns where the service's own entries begin in the log."""
    return prefix.install_and_start(NAME, text)


def stop(prefix):
    prefix.stop_service(NAME)


def test_numbers_past_the_32_bit_range_are_held_at_the_limit(prefix):
    # Wrapped, 4294967297 seconds would be a pass every second and 4294967396
    # milliseconds a pause of 100: held, they are about 24 days each.
    install_and_start(prefix, ini(
        "CheckProcessSeconds=4294967297\n"
        "[Process0]\nCommandLine=C:\\qv\\qv_exit.exe 0 3 C:\\qv\\a.txt\nRestart=Yes\n"
        "[Process1]\nCommandLine=C:\\qv\\qv_ignore.exe C:\\qv\\b.txt\nPauseStart=4294967396\n"
        "[Process2]\nCommandLine=C:\\qv\\qv_ignore.exe C:\\qv\\c.txt\n"))
    prefix.wait_starts("b.txt", 1)
    time.sleep(3)
    assert len(prefix.starts("a.txt")) == 1  # ended, and not relaunched
    assert prefix.starts("c.txt") == []      # still behind slot 1's pause
    since = len(prefix.messages())
    # 128 + 4294967295 would wrap round to 127, every slot.
    assert prefix.quorvane("-b", "4294967423") == (1, HEAD + [
        "Invalid argument to BounceProcess: 2147483647", "Failed to bounce process 2147483647"])
    assert prefix.messages()[since:] == HEAD + [
        "Invalid argument to BounceProcess: 2147483647", "Failed to bounce process 2147483647"]
    # The stop ends the long pause at once.
    begun = time.monotonic()
    stop(prefix)
    assert time.monotonic() - begun < 15
    assert prefix.starts("c.txt") == []


def test_command_lines_that_name_no_program_and_a_missing_working_dir(prefix):
    (prefix.qv / "notes.txt").write_text("not a program\r\n")
    since = install_and_start(prefix, ini(
        "CheckProcessSeconds=0\n"
        "[Process0]\nCommandLine=C:\\qv\n"
        "[Process1]\nCommandLine=C:\\qv\\notes.txt\n"
        "[Process2]\nCommandLine=C:\\qv\\missing.exe\n"
        "[Process3]\nCommandLine=C:\\qv\\qv_ignore.exe C:\\qv\\d.txt\nWorkingDir=C:\\nowhere\n"
        "[Process4]\nCommandLine=C:\\qv\\qv_ignore.exe C:\\qv\\e.txt\n"))
    prefix.wait_starts("e.txt", 1)
    assert prefix.messages()[since:] == HEAD + [
        # A folder: 2 under Wine.
        "Failed to start program 'C:\\qv', error code = 2",
        "Failed to start program 'C:\\qv\\notes.txt', error code = 193",
        "Failed to start program 'C:\\qv\\missing.exe', error code = 2",
        "Failed to start program 'C:\\qv\\qv_ignore.exe C:\\qv\\d.txt', error code = 267",
    ]
    stop(prefix)


def test_a_byte_order_mark_duplicates_and_sections_past_126(prefix):
    text = ini(
        "CheckProcessSeconds=0\n"
        "[Process0]\nCommandLine=C:\\qv\\qv_ignore.exe C:\\qv\\first.txt\n"
        "CommandLine=C:\\qv\\qv_ignore.exe C:\\qv\\second.txt\nPauseEnd=0x10\n"
        "[Process1]\nCommandLine=C:\\qv\\qv_ignore.exe C:\\qv\\one.txt\n"
        "[Process1]\nCommandLine=C:\\qv\\qv_ignore.exe C:\\qv\\again.txt\n"
        "[Process127]\nCommandLine=C:\\qv\\qv_ignore.exe C:\\qv\\past.txt\n"
        "[Process007]\nCommandLine=C:\\qv\\qv_ignore.exe C:\\qv\\padded.txt\n")
    prefix.write_ini(text)
    ini_path = prefix.qv / "quorvane.ini"
    ini_path.write_bytes(b"\xef\xbb\xbf" + ini_path.read_bytes())
    # The mark is read as if absent: the name is the configured one.
    assert prefix.install(NAME) == HEAD + [f"Service {NAME} installed"]
    prefix.start(NAME)
    prefix.wait_starts("one.txt", 1)
    time.sleep(1)
    assert len(prefix.starts("first.txt")) == 1
    for never in ("second.txt", "again.txt", "past.txt", "padded.txt"):
        assert prefix.starts(never) == [], never
    # "0x10" reads as 0: the stop gives slot 0 the 50 ms of a PauseEnd of 0.
    begun = time.monotonic()
    stop(prefix)
    assert time.monotonic() - begun < 15
    assert prefix.supervised_alive() == []
