"""The service's own log rotated while several processes write it, and while a
reader holds it open so that it cannot be renamed."""

import threading

from conftest import STARTUP, parse_log
from test_other_users import Holder

NAME = "QvRotate"
HEAD = STARTUP + [NAME]
LIMIT = 1500
WRITERS = 4
RUNS = 5  # per writer and phase
# The startup entries of one run, written in one append: a writer whose wait
# for the writers' mutex ran out (100 ms) appends them without it, past the
# limit, and leaves the rotation to the next.
BATCH = sum(28 + len(message) for message in HEAD)
# A reader that shares the log's reading and writing but not its deletion,
# as most do: it cannot be renamed (32), under Wine as on Windows.
REFUSED = "Failed to rotate the log, MoveFileExA failed for 'C:\\qv\\quorvane.log', error code = 32"


def unconfigured(slot):
    """What "-b n" says of a slot without a program: a warning, and the request sent all the same."""
    return (f'quorvane: warning: slot {slot} has no program in the INI (no "CommandLine" of more than 4 '
            f'characters in [Process{slot}]); the restart is sent all the same\r\n').encode()


def storm(prefix):
    """WRITERS processes at a time, each "-b n" with a slot of its own (not
    configured, so that the service's side costs one lookup)."""
    failures = []

    def writer(slot):
        for _ in range(RUNS):
            result = prefix.run("quorvane.exe", "-b", slot, timeout=120)
            if (result.returncode, result.stdout, result.stderr) != (0, b"", unconfigured(slot)):
                failures.append((slot, result))

    threads = [threading.Thread(target=writer, args=(slot,)) for slot in range(1, WRITERS + 1)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


def copies(prefix):
    """The rotated copies' bytes, oldest first, then the log's."""
    numbers = sorted((int(path.name.rsplit(".", 1)[1]) for path in prefix.qv.glob("quorvane.log.*")), reverse=True)
    return [(f"quorvane.log.{n}", prefix.log_bytes(f"quorvane.log.{n}")) for n in numbers] + [
        ("quorvane.log", prefix.log_bytes())]


def test_the_log_rotated_under_a_storm_of_writers_loses_cuts_and_doubles_nothing(prefix):
    prefix.run_service(NAME, f"CheckProcessSeconds=0\nLogMaxBytes={LIMIT}\nLogKeep=200\n", {})

    # Held open so, the log cannot be renamed: every entry stays in it.
    holder = Holder(prefix, "reader")
    held_from = len(prefix.log_bytes())
    storm(prefix)
    held = prefix.log_bytes()
    assert list(prefix.qv.glob("quorvane.log.*")) == []
    assert len(held) > LIMIT + BATCH
    holder.let_go()
    storm(prefix)
    prefix.stop_service(NAME)

    files = copies(prefix)
    assert len(files) >= 4, [name for name, _ in files]
    # The file that was held is the oldest copy, as it was when let go (or
    # with what writers without the mutex added before it was renamed).
    oldest_name, oldest = files[0]
    assert oldest.startswith(held), oldest_name
    assert len(oldest) <= len(held) + WRITERS * BATCH
    entries_held = parse_log(held[held_from:])
    assert REFUSED in [message for _, message in entries_held]
    for name, data in files[1:]:
        assert len(data) <= LIMIT + (WRITERS - 1) * BATCH, (name, len(data))

    # Every entry whole (parse_log checks every byte), none lost or doubled
    # across the files, the startup entries of each run together.
    messages = [message for _, data in files for _, message in parse_log(data)]
    refusals = messages.count(REFUSED)
    # Logged once per process that met the refusal, never again after it.
    assert 1 <= refusals <= WRITERS * RUNS + 1
    messages = [message for message in messages if message != REFUSED]
    for slot in range(1, WRITERS + 1):
        assert messages.count(f"Bounced process {slot}") == 2 * RUNS, slot
    runs = 2 + 2 * WRITERS * RUNS  # "-i", the service, the storms
    assert messages.count(STARTUP[0]) == runs
    for at, message in enumerate(messages):
        if message == STARTUP[0]:
            assert messages[at:at + 4] == HEAD, messages[at:at + 5]
    assert len(messages) == 4 * runs + 1 + 2 * WRITERS * RUNS, [m for m in messages if "failed" in m.lower()]
