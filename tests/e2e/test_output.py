"""What slots' programs write to their standard output and error, kept in
rotated files: every line whole, once and in order, no file past the limit, no
slot seeing another's lines, an ended program's output all in its file before
its relaunch, a run killed inside a line kept apart from the next, stamped
lines, and a direct capture's every byte."""

import re

from conftest import service_ini, wait_until
from test_other_users import Holder

NAME = "QvOutput"


def run_service(prefix, settings, **slots):
    prefix.run_service(NAME, settings, slots)


def stop_service(prefix):
    prefix.stop_service(NAME)


def rotated(prefix, name):
    """The file and its numbered copies, oldest first, as {path: bytes}."""
    copies = sorted((path for path in prefix.qv.iterdir() if path.name.startswith(name + ".")),
                    key=lambda path: int(path.name.rsplit(".", 1)[1]), reverse=True)
    return {path.name: path.read_bytes() for path in copies + [prefix.qv / name] if path.exists()}


def lines_in(prefix, name):
    """The line ends in the file and its copies so far; None while a rotation
    renames one under the reader."""
    try:
        return sum(content.count(b"\n") for content in rotated(prefix, name).values())
    except FileNotFoundError:
        return None


def expected_lines(tag, count):
    return [f"{tag} {n} {'err' if n % 2 else 'out'}".encode() for n in range(count)]


def test_two_slots_rotate_their_own_lines_in_order(prefix):
    count, limit = 20000, 16384
    slot = {"OutputMaxBytes": limit, "OutputKeep": 100, "PauseStart": 0}
    run_service(prefix, "CheckProcessSeconds=0\n",
                Process0={"CommandLine": f"C:\\qv\\qv_output.exe {count} A", "OutputFile": "a.txt", **slot},
                Process1={"CommandLine": f"C:\\qv\\qv_output.exe {count} B", "OutputFile": "b.txt", **slot})
    # The service reports running before it launches: wait for the lines, not
    # for the writers to be gone, which they are before they have begun.
    wait_until(lambda: all((lines_in(prefix, name) or 0) >= count for name in ("a.txt", "b.txt")), 60,
               "every line of both writers")
    wait_until(lambda: not prefix.supervised_alive(), 60, "both writers to end")
    stop_service(prefix)

    for tag, name in (("A", "a.txt"), ("B", "b.txt")):
        files = rotated(prefix, name)
        assert len(files) > 5, list(files)
        for file, content in files.items():
            assert len(content) <= limit, (file, len(content))
            # No line begins in one file and ends in the next.
            assert content.endswith(b"\n"), (file, content[-40:])
        lines = b"".join(files.values()).splitlines()
        assert lines == expected_lines(tag, count)
    assert not [m for m in prefix.messages() if m.startswith("Output of process")]


def test_an_ended_programs_output_is_kept_before_its_relaunch(prefix):
    count = 20000
    command = f"C:\\qv\\qv_output.exe {count} C C:\\qv\\c.txt C:\\qv\\t.txt"
    run_service(prefix, "CheckProcessSeconds=1\n",
                Process0={"CommandLine": command, "OutputFile": "c.txt", "OutputMaxBytes": 0,
                          "Restart": "Yes", "PauseStart": 0})
    seen = wait_until(lambda: len(prefix.trace("t.txt")) >= 3 and prefix.trace("t.txt"), 60, "two relaunches")
    stop_service(prefix)
    # Each start counts the lines that all the runs before it left.
    assert [int(fields[2]) for fields in seen[:3]] == [0, count, 2 * count]
    assert "Restarted process 0" in prefix.messages()
    assert not [m for m in prefix.messages() if m.startswith("Output of process")]


def test_a_program_killed_inside_a_line_leaves_its_successor_a_line_of_its_own(prefix):
    run_service(prefix, "CheckProcessSeconds=1\n",
                Process0={"CommandLine": "C:\\qv\\qv_output.exe open R C:\\qv\\t.txt", "OutputFile": "r.txt",
                          "Restart": "Yes", "PauseStart": 0})
    (first,) = prefix.wait_starts("t.txt", 1)
    assert prefix.ctl("kill", first, 1)["result"] == 1
    second = prefix.wait_starts("t.txt", 2, timeout=30)[1]
    expected = f"R {first}\r\nR {second}".encode()
    # The successor's line has no end either: it shows within a second all the same.
    wait_until(lambda: (prefix.qv / "r.txt").read_bytes() == expected, 10, "both runs' lines")
    stop_service(prefix)
    assert (prefix.qv / "r.txt").read_bytes() == expected
    assert not [m for m in prefix.messages() if m.startswith("Output of process")]


STAMPED = re.compile(rb"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d) (.*)")


def test_stamped_lines_begin_with_their_time_and_stay_whole_across_rotations(prefix):
    count, limit = 400, 4096
    run_service(prefix, "CheckProcessSeconds=0\n",
                Process0={"CommandLine": f"C:\\qv\\qv_output.exe {count} S", "OutputFile": "s.txt",
                          "OutputTimestamps": "Yes", "OutputMaxBytes": limit, "OutputKeep": 100, "PauseStart": 0})
    wait_until(lambda: (lines_in(prefix, "s.txt") or 0) >= count, 60, "every stamped line")
    stop_service(prefix)
    files = rotated(prefix, "s.txt")
    assert len(files) > 2, list(files)
    stamps, lines = [], []
    for file, content in files.items():
        assert len(content) <= limit and content.endswith(b"\n"), (file, len(content), content[-40:])
        for line in content.splitlines():
            match = STAMPED.fullmatch(line)
            assert match, (file, line)
            stamps.append(match.group(1))
            lines.append(match.group(2))
    assert lines == expected_lines("S", count)
    assert stamps == sorted(stamps)
    assert not [m for m in prefix.messages() if m.startswith("Output of process")]


def bulk_lines(megabytes):
    """What qv_bulk writes."""
    block = []
    for n in range(megabytes * 256):
        for line in range(64):
            block.append(b"%010d %02d " % (n, line) + b"x" * 49 + b"\n")
    return b"".join(block)


def test_a_direct_capture_keeps_every_byte_in_order(prefix):
    megabytes = 100
    (prefix.qv / "d.txt").write_bytes(b"before")
    run_service(prefix, "CheckProcessSeconds=0\n",
                Process0={"CommandLine": f"C:\\qv\\qv_bulk.exe - {megabytes}", "OutputFile": "d.txt",
                          "OutputMaxBytes": 0, "OutputDirect": "Yes", "PauseStart": 0})
    size = 8 + megabytes * 1024 * 1024
    wait_until(lambda: (prefix.qv / "d.txt").stat().st_size >= size, 120, "every byte in the file")
    wait_until(lambda: not prefix.supervised_alive(), 30, "the writer to end")
    stop_service(prefix)
    content = (prefix.qv / "d.txt").read_bytes()
    # The run before ended inside a line: CR LF before the program had the file.
    assert content[:8] == b"before\r\n"
    assert len(content) == size
    assert content[8:] == bulk_lines(megabytes)
    assert not [m for m in prefix.messages() if m.startswith("Output of process")]


def test_a_direct_capture_keeps_every_line_of_a_program_and_its_children(prefix):
    # Four processes write through the one handle the program was given and
    # its children inherited, at once: every line arrives once and whole.
    # Through an append-only handle Wine lost about two thirds of them.
    count, children = 20000, 3
    run_service(prefix, "CheckProcessSeconds=0\n",
                Process0={"CommandLine": f"C:\\qv\\qv_output.exe tree {children} {count} t",
                          "OutputFile": "tree.txt", "OutputMaxBytes": 0, "OutputDirect": "Yes", "PauseStart": 0})
    writers = [f"t-{k}" for k in range(children + 1)]
    size = sum(len(line) + 1 for tag in writers for line in expected_lines(tag, count))
    path = prefix.qv / "tree.txt"
    wait_until(lambda: path.exists() and path.stat().st_size > 0, 60, "the first lines")
    wait_until(lambda: not prefix.supervised_alive(), 120, "the program and its children to end")
    stop_service(prefix)
    content = (prefix.qv / "tree.txt").read_bytes()
    lines = content.split(b"\n")
    assert lines[-1] == b"", lines[-1][:80]
    for tag in writers:
        own = [line for line in lines if line.startswith(tag.encode() + b" ")]
        assert own == expected_lines(tag, count), (tag, len(own))
    assert len(content) == size, (len(content), size)


def test_a_rotation_refused_by_a_reader_keeps_every_line_and_every_copy(prefix):
    # A reader that shares reading and writing but not deleting refuses the
    # file's rename (32) at every chunk: the output goes on into it past the
    # limit, and the retries move no copy further.
    limit, count = 2000, 500
    for n in (1, 2, 3):
        (prefix.qv / f"h.txt.{n}").write_bytes(b"old%d\n" % n)
    (prefix.qv / "h.txt").write_bytes(b"")
    holder = Holder(prefix, "reader", r"C:\qv\h.txt")
    slot = {"OutputFile": "h.txt", "OutputMaxBytes": limit, "OutputKeep": 3, "PauseStart": 0}
    run_service(prefix, "CheckProcessSeconds=0\n",
                Process0={"CommandLine": f"C:\\qv\\qv_output.exe {count} H", **slot})
    wait_until(lambda: (lines_in(prefix, "h.txt") or 0) >= count + 2, 60, "every line of the writer")
    wait_until(lambda: not prefix.supervised_alive(), 60, "the writer to end")
    held = b"".join(line + b"\n" for line in expected_lines("H", count))
    # The first try dropped the oldest copy and moved the others up, as any
    # rotation does; then NAME.1 stayed free.
    assert rotated(prefix, "h.txt") == {"h.txt.3": b"old2\n", "h.txt.2": b"old1\n", "h.txt": held}
    refused = "Failed to rotate the output of process 0, MoveFileExA failed for 'C:\\qv\\h.txt', error code = 32"
    assert [m for m in prefix.messages() if "output of process" in m or "Output of process" in m] == [refused]

    # Let go, the next chunk's rotation moves the file alone.
    holder.let_go()
    prefix.write_ini(service_ini(NAME, "CheckProcessSeconds=0\n",
                                 {"Process0": {"CommandLine": "C:\\qv\\qv_output.exe 10 J", **slot}}))
    assert prefix.quorvane("-b", "0")[0] == 0
    wait_until(lambda: (lines_in(prefix, "h.txt") or 0) >= count + 12, 60, "the second writer's lines")
    wait_until(lambda: not prefix.supervised_alive(), 60, "the second writer to end")
    stop_service(prefix)
    second = b"".join(line + b"\n" for line in expected_lines("J", 10))
    assert rotated(prefix, "h.txt") == {"h.txt.3": b"old2\n", "h.txt.2": b"old1\n", "h.txt.1": held, "h.txt": second}
    assert [m for m in prefix.messages() if "output of process" in m or "Output of process" in m] == [refused]
