"""What slots' programs write to their standard output and error, kept in
rotated files: every line once and in order, no file past the limit, no slot
seeing another's lines, and an ended program's output all in its file before
its relaunch."""

from conftest import wait_until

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


def expected_lines(tag, count):
    return [f"{tag} {n} {'err' if n % 2 else 'out'}".encode() for n in range(count)]


def test_two_slots_rotate_their_own_lines_in_order(prefix):
    count, limit = 20000, 16384
    slot = {"OutputMaxBytes": limit, "OutputKeep": 100, "PauseStart": 0}
    run_service(prefix, "CheckProcessSeconds=0\n",
                Process0={"CommandLine": f"C:\\qv\\qv_output.exe {count} A", "OutputFile": "a.txt", **slot},
                Process1={"CommandLine": f"C:\\qv\\qv_output.exe {count} B", "OutputFile": "b.txt", **slot})
    # The service reports running before it launches: seen before the
    # launches, "none alive" would stop the writers early.
    wait_until(lambda: rotated(prefix, "a.txt") and rotated(prefix, "b.txt"), 60, "both writers to start")
    wait_until(lambda: not prefix.supervised_alive(), 60, "both writers to end")
    stop_service(prefix)

    for tag, name in (("A", "a.txt"), ("B", "b.txt")):
        files = rotated(prefix, name)
        assert len(files) > 5, list(files)
        for file, content in files.items():
            assert len(content) <= limit, (file, len(content))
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
