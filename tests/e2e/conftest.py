"""Fixtures for the end-to-end tests: the real quorvane.exe under Wine.

Every test gets a Wine prefix of its own, copied from one template that is
booted once per run (booting takes seconds, a copy under one), with
quorvane.exe and the helper programs in C:\\qv. The helpers:

  qv_ignore.exe [trace [args]]   runs until ended, never reads a message
  qv_msgloop.exe [trace]         leaves its message loop on WM_QUIT
  qv_grow.exe TRACE MIB [MS]     the same, committing MIB MiB MS after its start
  qv_exit.exe MS CODE [trace]    ends by itself with CODE after MS
  qv_ctl.exe                     any service control, status waits, ps, kill, cpu
  qv_probe.exe                   holds the log as another user's program
                                 might; counts the handles a program got
  qv_output.exe COUNT TAG [SEEN TRACE]  writes numbered lines fast to both
                                 standard streams, then ends
  qv_output.exe open TEXT TRACE  writes "TEXT <pid>" with no line end, waits
  qv_output.exe tree N COUNT TAG  the same lines, with N children writing
                                 theirs through the inherited handles
  qv_ini_diff.exe FILE...        each INI read through the platform and the
                                 service's reader; prints every difference
  qv_bulk.exe - MB               writes MB MiB of numbered 64-byte lines
  qv_handles.exe NAME [list]     the handle count of the service NAME; with
                                 list, each handle's value and object type
  qv_ctrlc.exe MS CODE [trace]   a console program that leaves with CODE on
                                 Ctrl+C, MS after it ("ctrlc", "exit" lines)
  qv_window.exe CODE [trace]     a windowed program that leaves with CODE on
                                 WM_CLOSE to its window ("close" line)
  qv_console.exe OUT ERR PROGRAM [ARGS]  runs PROGRAM in a console of its own,
                                 its output to the files OUT and ERR; sends it
                                 Ctrl+C for each "ctrlc" line on its input

Each program started with a trace file appends "start <pid> <args>" to it
(and "quit <pid>" or "exit <pid> <code> <tick>" where it applies), so a test learns
what the service launched without guessing at timing.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
from datetime import datetime
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
HELPERS = ("qv_ignore.exe", "qv_msgloop.exe", "qv_exit.exe", "qv_ctl.exe", "qv_probe.exe", "qv_output.exe",
           "qv_handles.exe", "qv_env.exe", "qv_ctrlc.exe", "qv_window.exe", "qv_bulk.exe", "qv_ready.exe",
           "qv_console.exe", "qv_alive.exe", "qv_bounds.exe", "qv_grow.exe", "qv_ini_diff.exe")
SUPERVISED = {"qv_ignore.exe", "qv_msgloop.exe", "qv_exit.exe", "qv_output.exe", "qv_env.exe", "qv_ctrlc.exe",
              "qv_window.exe", "qv_bulk.exe", "qv_ready.exe", "qv_alive.exe", "qv_bounds.exe", "qv_grow.exe"}
WINE_ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
# The TMPDIR of a prefix's Wine commands, inside the prefix.
SERVER_FOLDER = "unix-tmp"

# The first three entries of every run in C:\\qv.
STARTUP = ["C:\\qv\\quorvane.exe", "C:\\qv\\quorvane.ini", "C:\\qv\\quorvane.log"]

SERVICE_STOPPED = 1
SERVICE_RUNNING = 4
SERVICE_PAUSED = 7

# Wine makes its user the owner of every file in a prefix, with full control
# (GetNamedSecurityInfoA): "-t" names that user for each path it checks.
WINE_USER_SID = "S-1-5-21-0-0-0-1000"
_CHANGEABLE = re.compile(r"warning (.*): (.*) can be changed by " + WINE_USER_SID +
                         r", and with it what the service runs; only SYSTEM, Administrators and TrustedInstaller should")
_SUMMARY = re.compile(r"(.*): (\d+) errors?, (\d+) warnings?")


def without_wine_owner(lines):
    """The lines of "-t" apart from its warnings that Wine's user may change a
    path: ([(place, path), ...] in order, the other lines with the summary
    counting the rest only)."""
    changeable, rest = [], []
    for line in lines:
        found = _CHANGEABLE.fullmatch(line)
        if found:
            changeable.append(found.groups())
        else:
            rest.append(line)
    for at, line in enumerate(rest):
        summary = _SUMMARY.fullmatch(line)
        if summary:
            path, errors, warnings = summary.group(1), int(summary.group(2)), int(summary.group(3)) - len(changeable)
            rest[at] = (f"{path}: {errors} error{'' if errors == 1 else 's'}, "
                        f"{warnings} warning{'' if warnings == 1 else 's'}")
    return changeable, rest


ENTRY = re.compile(rb"(\d\d)/(\d\d)/(\d{4}), (\d\d):(\d\d):(\d\d)\r\n    ([^\r\n]*)\r\n")


def pytest_addoption(parser):
    parser.addoption("--exe", default=os.environ.get("QV_EXE"),
                     help="quorvane.exe to test (default build/windows/quorvane.exe)")
    parser.addoption("--tools-dir", default=os.environ.get("QV_TOOLS_DIR"),
                     help="directory of the helper programs (default build/windows/tests/windows)")


def _wine_env(prefix):
    """The environment of every Wine command of a prefix. Wine's server keeps
    its socket and lock in a folder of its own under TMPDIR (Debian's Wine:
    $TMPDIR/wine-XXXXXX/server-<device>-<inode>), which outlives the server;
    a TMPDIR inside the prefix goes when the prefix does, and never touches
    a folder that other runs' servers use. Every command of the prefix must
    see the same one, or a second server is started beside the first."""
    temporary = Path(prefix) / SERVER_FOLDER
    temporary.mkdir(exist_ok=True)
    return dict(os.environ, WINEPREFIX=str(prefix), TMPDIR=str(temporary), **WINE_ENV)


def _quietly(command, prefix, **options):
    """Runs a Wine command with no pipes: the Wine processes it may start
    outlive it and would hold them open."""
    return subprocess.run(command, env=_wine_env(prefix), stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300,
                          **options)


def _end_wine(prefix):
    _quietly(["wineserver", "-k"], prefix)
    _quietly(["wineserver", "-w"], prefix)
    # A Wine process that was still coming up when its server went can be
    # left behind, no longer known to any server: end it by its id.
    for pid in _pids_of_prefix(prefix):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def _pids_of_prefix(prefix):
    mark = f"WINEPREFIX={prefix}".encode()
    pids = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            if mark in (entry / "environ").read_bytes().split(b"\0"):
                pids.append(int(entry.name))
        except OSError:
            pass
    return pids


def _boot_template():
    prefix = Path(tempfile.mkdtemp(prefix="qv-e2e-template-"))
    _quietly(["wineboot", "-i"], prefix, check=True)
    # Right after booting, a second services.exe with a database of its own
    # can answer beside the first; one restart of Wine settles it.
    _end_wine(prefix)
    return prefix


def pytest_configure(config):
    if hasattr(config, "workerinput"):
        config.qv_template = Path(config.workerinput["qv_template"])
    elif config.option.collectonly:
        config.qv_template = None
    else:
        config.qv_template = _boot_template()


@pytest.hookimpl(optionalhook=True)
def pytest_configure_node(node):
    node.workerinput["qv_template"] = str(node.config.qv_template)


def pytest_unconfigure(config):
    if not hasattr(config, "workerinput") and config.qv_template:
        shutil.rmtree(config.qv_template, ignore_errors=True)


@pytest.fixture(scope="session")
def exe(pytestconfig):
    path = Path(pytestconfig.getoption("--exe") or REPO / "build/windows/quorvane.exe")
    if not path.is_file():
        pytest.fail(f"no executable at {path}: build the windows preset or pass --exe")
    return path


@pytest.fixture(scope="session")
def tools_dir(pytestconfig):
    path = Path(pytestconfig.getoption("--tools-dir") or REPO / "build/windows/tests/windows")
    missing = [name for name in HELPERS if not (path / name).is_file()]
    if missing:
        pytest.fail(f"helper programs missing in {path}: {missing}")
    return path


def wait_until(predicate, timeout, what, interval=0.05):
    """Polls predicate until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def parse_log(data):
    """The entries of a log as (time, message), checking that the bytes are
    nothing but well-formed entries."""
    entries, position = [], 0
    while position < len(data):
        match = ENTRY.match(data, position)
        assert match, f"malformed log at byte {position}: {data[position:position + 120]!r}"
        month, day, year, hour, minute, second = (int(field) for field in match.groups()[:6])
        entries.append((datetime(year, month, day, hour, minute, second),
                        match.group(7).decode("latin-1")))
        position = match.end()
    return entries


def parse_fields(text):
    """qv_ctl's "key=value key=value" line as a dict of integers."""
    return {key: int(value) for key, value in re.findall(r"(\w+)=(\d+)", text)}


def service_ini(name, settings="", slots=None):
    """An INI naming the service: [Settings] with ServiceName=name and the
    settings lines (which may go on into sections of their own), then a
    section for each entry of slots ("Process<n>" to its keys)."""
    lines = ["[Settings]", f"ServiceName={name}"] + settings.splitlines()
    for section, keys in (slots or {}).items():
        lines += [f"[{section}]"] + [f"{key}={value}" for key, value in keys.items()]
    return "\n".join(lines) + "\n"


class Prefix:
    """One Wine prefix with quorvane.exe and the helpers in C:\\qv."""

    def __init__(self, root, exe, tools_dir):
        self.root = root
        self.exe = exe
        self.tools_dir = tools_dir
        self.qv = root / "drive_c" / "qv"
        self.qv.mkdir()
        shutil.copy(exe, self.qv / "quorvane.exe")
        for name in HELPERS:
            shutil.copy(tools_dir / name, self.qv / name)
        self.env = _wine_env(root)
        self.warm_up()

    def warm_up(self):
        """Brings Wine up for the whole test. The first program of a prefix
        starts services.exe and its companions, which keep that program's
        standard handles: through a pipe, every later read of its output would
        wait for them. And without a persistent server Wine goes down as soon
        as no ordinary program runs, running services included, and starts the
        auto-start service again at the next command."""
        _quietly(["wineserver", "-p"], self.root, check=True)
        _quietly(self.command("qv_ctl.exe", "ps"), self.root, cwd=self.qv, check=True)

    # --- running programs ---------------------------------------------
    def command(self, program, *args):
        return ["wine", f"C:\\qv\\{program}", *map(str, args)]

    def run(self, program, *args, timeout=60):
        return subprocess.run(self.command(program, *args), env=self.env, cwd=self.qv,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)

    def run_with_input(self, data, program, *args, timeout=60):
        """Runs a program with data on its standard input, through a pipe."""
        return subprocess.run(self.command(program, *args), env=self.env, cwd=self.qv, input=data,
                              capture_output=True, timeout=timeout)

    def spawn(self, program, *args):
        return subprocess.Popen(self.command(program, *args), env=self.env, cwd=self.qv,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def quorvane(self, *args, timeout=60):
        """Runs quorvane.exe; returns its exit status and the log messages
        that were added while it ran."""
        before = len(self.log_entries())
        result = self.run("quorvane.exe", *args, timeout=timeout)
        assert result.stdout == b"", result.stdout
        return result.returncode, self.messages()[before:]

    def ctl(self, *args, timeout=60):
        result = self.run("qv_ctl.exe", *args, timeout=timeout)
        return parse_fields(result.stdout.decode())

    # --- files ---------------------------------------------------------
    def write_ini(self, text, name="quorvane.ini", encoding="utf-8"):
        lines = text.strip("\n").splitlines()
        (self.qv / name).write_bytes("".join(line.strip() + "\r\n" for line in lines).encode(encoding))

    def log_bytes(self, name="quorvane.log"):
        path = self.qv / name
        return path.read_bytes() if path.exists() else b""

    def log_entries(self):
        return parse_log(self.log_bytes())

    def messages(self):
        return [message for _, message in self.log_entries()]

    def trace(self, name):
        """The lines of a trace file, split into fields."""
        path = self.qv / name
        return [line.split() for line in path.read_text().splitlines()] if path.exists() else []

    def starts(self, name):
        return [int(fields[1]) for fields in self.trace(name) if fields[0] == "start"]

    def wait_starts(self, name, count, timeout=20):
        return wait_until(lambda: len(self.starts(name)) >= count and self.starts(name),
                          timeout, f"{count} start(s) in {name}")

    # --- the service ---------------------------------------------------
    def install(self, name):
        """Runs "-i", which must succeed; returns the log messages it added."""
        status, messages = self.quorvane("-i")
        assert status == 0, messages
        return messages

    def start(self, name):
        assert self.ctl("start", name)["result"] == 1
        self.wait_state(name, SERVICE_RUNNING)

    def install_and_start(self, name, text):
        """Writes the INI text, installs the service and starts it; returns
        where the service's own entries begin in the log."""
        self.write_ini(text)
        # Wine keeps no security descriptor, but "-i" still succeeds with one.
        assert self.install(name) == STARTUP + [name, f"Service {name} installed"]
        since = len(self.messages())
        self.start(name)
        return since

    def run_service(self, name, settings, slots):
        """install_and_start with the INI of service_ini."""
        return self.install_and_start(name, service_ini(name, settings, slots))

    def stop_service(self, name):
        fields = self.ctl("control", name, 1)
        # Wine now and then loses the reply to a stop that did happen (109).
        assert fields.get("result") == 1 or fields.get("error") == 109, fields
        self.wait_state(name, SERVICE_STOPPED)

    def state(self, name):
        return self.ctl("query", name).get("state")

    def wait_state(self, name, state, timeout=30):
        fields = self.ctl("wait", name, state, int(timeout * 1000), timeout=timeout + 30)
        assert fields.get("result") == 1, f"service {name} never reached state {state}: {fields}"

    def processes(self):
        result = self.run("qv_ctl.exe", "ps")
        # A process that is just coming up or going can be listed without a name.
        rows = (line.split(None, 1) for line in result.stdout.decode().splitlines())
        return [(int(row[0]), row[1].lower()) for row in rows if len(row) == 2]

    def supervised_alive(self):
        return sorted((pid, exe) for pid, exe in self.processes() if exe in SUPERVISED)

    def close(self):
        _end_wine(self.root)
        subprocess.run(["rm", "-rf", str(self.root)], check=False)


def copy_template(template, root):
    """A prefix of its own: system32, nine tenths of the size and never written
    after the boot, is linked; everything else, the registry included, is
    copied."""
    system32 = Path("drive_c", "windows", "system32")
    # The template's server folder is the template's own.
    skipped = {template: [SERVER_FOLDER], template / system32.parent: ["system32"]}
    shutil.copytree(template, root, symlinks=True, dirs_exist_ok=True,
                    ignore=lambda folder, _: skipped.get(Path(folder), []))
    subprocess.run(["cp", "-al", str(template / system32), str(root / system32)], check=True)


@pytest.fixture
def prefix(pytestconfig, exe, tools_dir):
    root = Path(tempfile.mkdtemp(prefix="qv-e2e-"))
    copy_template(pytestconfig.qv_template, root)
    box = Prefix(root, exe, tools_dir)
    yield box
    box.close()


def pytest_collection_modifyitems(items):
    # The soak is the longest test by far: run first, it overlaps the others.
    items.sort(key=lambda item: Path(str(item.fspath)).name != "test_soak.py")
