"""The host program under Wine: its file names, the startup entries and the
log format, the decoding of the command line, many runs writing one log, and
what the executable imports."""

import re
import shutil
import subprocess
from datetime import datetime

import pytest

from conftest import STARTUP, parse_log


def test_startup_entries_and_log_format(prefix):
    begun = datetime.now().replace(microsecond=0)
    status, _ = prefix.quorvane("-k", "NoSuchService")
    ended = datetime.now()
    assert status == 1
    data = prefix.log_bytes()
    # Two CRLF lines per entry, nothing else in the file.
    assert re.fullmatch(rb"(\d\d/\d\d/\d{4}, \d\d:\d\d:\d\d\r\n    [^\r\n]*\r\n){6}", data), data
    entries = parse_log(data)
    assert [message for _, message in entries] == STARTUP + [
        "Quorvane",
        "OpenService failed, error code = 1060",
        "Failed to kill service NoSuchService",
    ]
    # Local time, month before day: a swapped or UTC stamp falls outside.
    assert all(begun <= stamp <= ended for stamp, _ in entries), (begun, entries, ended)

    # The log is opened per entry: once deleted, the next run starts it anew.
    (prefix.qv / "quorvane.log").unlink()
    prefix.write_ini("[Settings]\nServiceName=Alpha")
    status, _ = prefix.quorvane("-K", "NoSuchService")
    assert status == 1
    assert prefix.messages() == STARTUP + [
        "Alpha",
        "OpenService failed, error code = 1060",
        "Failed to kill service NoSuchService",
    ]


# With no service installed every command fails at the opening, and the
# closing entry, where the command has one, follows that failure.
# Without an INI the name is the default: a command on it says why.
NO_INI = r"No INI at C:\qv\quorvane.ini: the service name Quorvane is the default"
ADMIN_WITHOUT_SERVICE = [
    (["-u"], ["OpenService failed, error code = 1060", NO_INI]),
    (["-U"], ["OpenService failed, error code = 1060", NO_INI]),
    (["-b"], ["OpenService failed, error code = 1060", NO_INI]),
    (["-b", "3"], ["OpenService failed, error code = 1060", NO_INI, "Failed to bounce process 3"]),
    # The slot is checked only after the service was opened.
    (["-b", "128"], ["OpenService failed, error code = 1060", NO_INI, "Failed to bounce process 128"]),
    # Text that is no slot number is refused before anything is opened.
    (["-B", "abc"], ['Invalid argument to BounceProcess: "abc"', 'Failed to bounce process "abc"']),
    (["-b", "1e3"], ['Invalid argument to BounceProcess: "1e3"', 'Failed to bounce process "1e3"']),
    (["-r", "NoSuch"], ["OpenService failed, error code = 1060", "Failed to run service NoSuch"]),
    (["-R", "NoSuch", "a", "b", "c"],
     ["OpenService failed, error code = 1060", "Failed to run service NoSuch"]),
    (["-k", "NoSuch"], ["OpenService failed, error code = 1060", "Failed to kill service NoSuch"]),
]


def test_admin_commands_without_service(prefix):
    for args, expected in ADMIN_WITHOUT_SERVICE:
        (prefix.qv / "quorvane.log").unlink(missing_ok=True)
        status, messages = prefix.quorvane(*args)
        assert (status, messages) == (1, STARTUP + ["Quorvane"] + expected), args


def test_a_missing_or_unreadable_ini_is_named_when_the_default_name_finds_no_service(prefix):
    line = "quorvane: no INI at C:\\qv\\quorvane.ini: the service name Quorvane is the default\r\n"
    for args in (["-u"], ["-c"], ["-b", "3"], ["-s"], ["-s", "json"]):
        result = prefix.run("quorvane.exe", *args)
        assert result.returncode == 1 and result.stderr.decode().endswith(line), (args, result.stderr)
    # A name given on the command line is not the default.
    assert b"no INI" not in prefix.run("quorvane.exe", "-k", "NoSuch").stderr
    # Wine refuses to open a folder in the INI's place with 5.
    (prefix.qv / "quorvane.ini").mkdir()
    result = prefix.run("quorvane.exe", "-u")
    assert result.stderr.decode().splitlines()[-1].startswith(
        "quorvane: cannot read the INI at C:\\qv\\quorvane.ini ("), result.stderr
    assert result.stderr.decode().endswith(", 5): the service name Quorvane is the default\r\n"), result.stderr
    assert "Cannot read the INI at C:\\qv\\quorvane.ini, error code = 5: the service name Quorvane is the default" in \
        prefix.messages()
    (prefix.qv / "quorvane.ini").rmdir()
    prefix.write_ini("[Settings]\nServiceName=Quorvane\n")
    result = prefix.run("quorvane.exe", "-u")
    assert result.returncode == 1 and b"INI" not in result.stderr, result.stderr


def test_service_name_whole_up_to_499_characters(prefix):
    pattern = "".join(chr(ord("a") + i % 26) for i in range(700))
    for length, logged in [(499, 499), (500, 499), (700, 499), (1, 1)]:
        (prefix.qv / "quorvane.log").unlink(missing_ok=True)
        prefix.write_ini(f"[Settings]\nServiceName={pattern[:length]}")
        status, messages = prefix.quorvane("-k", "NoSuch")
        assert status == 1
        assert messages[3] == pattern[:logged], length


@pytest.mark.parametrize("name, valid", [("qv.ex", False), ("qv.e", False), ("svc.bin", True)])
def test_module_file_name(prefix, name, valid):
    shutil.copy(prefix.qv / "quorvane.exe", prefix.qv / name)
    result = prefix.run(name, "-k", "NoSuch")
    base = name[:-4]
    if valid:
        assert result.stdout == b""
        assert parse_log(prefix.log_bytes(f"{base}.log"))[3][1] == "Quorvane"
        assert [m for _, m in parse_log(prefix.log_bytes(f"{base}.log"))][:3] == [
            f"C:\\qv\\{base}.bin", f"C:\\qv\\{base}.ini", f"C:\\qv\\{base}.log"]
    else:
        assert result.stdout == f"Invalid module file name: C:\\qv\\{name}\r\n".encode()
        assert result.returncode == 1
        assert sorted(path.name for path in prefix.qv.glob("*.log")) == []


def test_concurrent_runs_lose_no_entry(prefix):
    count = 16
    runs = [prefix.spawn("quorvane.exe", "-k", f"NoSuch{i}") for i in range(count)]
    for run in runs:
        run.communicate(timeout=120)
        assert run.returncode == 1
    messages = prefix.messages()  # parse_log fails on any damaged entry
    assert len(messages) == 6 * count
    for message in STARTUP + ["Quorvane", "OpenService failed, error code = 1060"]:
        assert messages.count(message) == count, message
    for i in range(count):
        assert messages.count(f"Failed to kill service NoSuch{i}") == 1


# Under Wine the dispatcher takes about ten seconds to fail from a console, so
# every argument list that falls through to the service runs at once.
FALLS_THROUGH = [[], ["-k"], ["-r"], ["-b", "3", "x"], ["-u", "extra"], ["-i", "x"], ["-x"], ["--b"]]


# What such a run prints besides its log entry.
NOT_A_SERVICE_RUN = (b"quorvane.exe is a Windows service: the Service Control Manager starts it, not a command "
                     b"prompt.\r\nRun \"quorvane.exe -h\" for the commands it takes at a command prompt.\r\n")


def test_run_as_service_from_console_fails_to_connect(prefix):
    runs = [prefix.spawn("quorvane.exe", *args) for args in FALLS_THROUGH]
    for run, args in zip(runs, FALLS_THROUGH):
        stdout, _ = run.communicate(timeout=120)
        assert (run.returncode, stdout) == (1, NOT_A_SERVICE_RUN), args
    messages = prefix.messages()
    failure = "StartServiceCtrlDispatcher failed, error code = 1063"
    assert messages.count(failure) == len(FALLS_THROUGH)
    assert len(messages) == 5 * len(FALLS_THROUGH), messages


def test_imports_only_windows_system_dlls(exe):
    objdump = shutil.which("i686-w64-mingw32-objdump")
    if objdump is None:
        pytest.skip("i686-w64-mingw32-objdump not installed")
    dump = subprocess.run([objdump, "-p", str(exe)], capture_output=True, text=True,
                          check=True).stdout
    assert "file format pei-i386" in dump
    assert re.search(r"^Subsystem\s+00000003\s+\(Windows CUI\)", dump, re.M), "not a console program"
    dlls = {name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)}
    assert "kernel32.dll" in dlls
    assert dlls <= {"kernel32.dll", "advapi32.dll", "user32.dll", "msvcrt.dll"}, dlls
