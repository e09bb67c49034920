"""What other users' programs can no longer do: stall the log by taking a lock
in it, lose entries by holding it open, run in place of a configured program
whose path has spaces, or receive the service's handles."""

import shutil
import time

from conftest import STARTUP, parse_log, wait_until

NAME = "QvSafe"
HEAD = STARTUP + [NAME]
LOG = r"C:\qv\quorvane.log"
HEADER = b"Could not write these entries to the log C:\\qv\\quorvane.log:\r\n"


def run_service(prefix, **slots):
    prefix.run_service(NAME, "CheckProcessSeconds=0\n", slots)


def stop_service(prefix):
    prefix.stop_service(NAME)


class Holder:
    """qv_probe holding the log (or another file) until released."""

    def __init__(self, prefix, mode, path=LOG):
        self.prefix = prefix
        self.release = prefix.qv / f"release-{mode}"
        self.process = prefix.spawn("qv_probe.exe", mode, path, f"C:\\qv\\{self.release.name}")
        line = self.process.stdout.readline()
        assert line.rstrip() == b"held", line

    def let_go(self):
        self.release.touch()
        assert self.process.wait(timeout=30) == 0


def test_a_reader_holding_the_old_lock_byte_slows_nothing(prefix):
    run_service(prefix, Process0={"CommandLine": r"C:\qv\qv_ignore.exe C:\qv\t0.txt"})
    prefix.wait_starts("t0.txt", 1)
    holder = Holder(prefix, "lockbyte")
    since = len(prefix.messages())
    begun = time.monotonic()
    result = prefix.run("quorvane.exe", "-b", 0)
    took = time.monotonic() - begun
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
    # Waiting for that lock cost 2 s an entry, ten and more for this command.
    assert took < 6, took
    assert prefix.messages()[since:] == HEAD + ["Bounced process 0"]
    prefix.wait_starts("t0.txt", 2)
    holder.let_go()
    stop_service(prefix)


def test_entries_made_while_the_log_is_held_open_without_sharing(prefix):
    run_service(prefix, Process0={"CommandLine": r"C:\qv\missing.exe"})
    failure = "Failed to start program 'C:\\qv\\missing.exe', error code = 2"
    wait_until(lambda: failure in prefix.messages(), 20, "the failed launch at the start")
    since = len(prefix.log_bytes())
    holder = Holder(prefix, "alone")

    # The command tries for about 2 s, then shows its entries on standard error.
    begun = time.monotonic()
    result = prefix.run("quorvane.exe", "-b", 0)
    took = time.monotonic() - begun
    assert (result.returncode, result.stdout) == (0, b"")
    assert result.stderr.startswith(HEADER), result.stderr
    assert [m for _, m in parse_log(result.stderr[len(HEADER):])] == HEAD + ["Bounced process 0"]
    assert 1.8 < took < 10, took
    # The service's own entry of the relaunch waits in memory meanwhile.
    assert prefix.log_bytes()[since:] == b""

    made = time.monotonic()
    holder.let_go()
    added = wait_until(lambda: parse_log(prefix.log_bytes()[since:]), 5, "the kept entry")
    # Retried at least once a second.
    assert time.monotonic() - made < 4
    assert [m for _, m in added] == [failure]
    stop_service(prefix)


def test_a_folder_in_place_of_the_log(prefix):
    (prefix.qv / "quorvane.log").mkdir()
    result = prefix.run("quorvane.exe", "-k", "NoSuch")
    assert (result.returncode, result.stdout) == (1, b"")
    # The failure's own line as it happened, the entries the log could not take at the end.
    said, _, entries = result.stderr.partition(b"\r\n")
    assert said.startswith(b"quorvane: cannot open service NoSuch: ") and said.endswith(b" (1060)"), said
    assert entries.startswith(HEADER), result.stderr
    assert [m for _, m in parse_log(entries[len(HEADER):])] == STARTUP + [
        "Quorvane", "OpenService failed, error code = 1060", "Failed to kill service NoSuch"]


def test_a_planted_shorter_path_does_not_run(prefix):
    spaced = prefix.qv / "dir with space"
    spaced.mkdir()
    shutil.copy(prefix.qv / "qv_ignore.exe", spaced / "prog.exe")
    # Unquoted, the platform would try C:\qv\dir.exe first.
    shutil.copy(prefix.qv / "qv_ignore.exe", prefix.qv / "dir.exe")
    # The profile lookup strips the quotes around the whole value.
    run_service(prefix, Process0={"CommandLine": r'"C:\qv\dir with space\prog.exe"'})
    def running():
        names = {exe for _, exe in prefix.processes()}
        return "prog.exe" in names and names

    assert "dir.exe" not in wait_until(running, 20, "the configured program to run")
    assert not any("Failed to start" in m for m in prefix.messages())
    stop_service(prefix)
    assert not any(exe in ("prog.exe", "dir.exe") for _, exe in prefix.processes())


def test_a_launched_program_holds_no_handle_of_another_process(prefix):
    # Under Wine the service holds three inheritable handles to services.exe.
    run_service(prefix, Process0={"CommandLine": r"C:\qv\qv_probe.exe handles C:\qv\handles.txt"})
    ((word, _, count, *held),) = wait_until(lambda: prefix.trace("handles.txt"), 20, "the probe's count")
    assert word == "handles" and int(count) == len(held)
    # The one Wine gives a console program of its own console host is its own.
    assert [entry.split(":", 1)[1] for entry in held if not entry.endswith(":conhost.exe")] == [], held
    assert len(held) <= 1, held
    stop_service(prefix)
