"""The MSI package under Wine's msiexec: a silent install registers the
service under the name given and makes the INI from the example; an INI that
names another service is refused with nothing installed; an upgrade from an
older package replaces the executable and keeps the INI, the log, the slots
and the service's properties; an uninstall removes the service and the
package's files and keeps the INI and the log; and neither an upgrade nor an
uninstall of a running service leaves anything of the old one running.

What Wine cannot show: the rights of a per-machine install run by someone
who is not an administrator, and deployment by Group Policy.
"""

import re
import shutil
import subprocess

import pytest

from conftest import REPO, SERVICE_RUNNING, SUPERVISED, _pids_of_prefix, parse_log, wait_until

SERVICE_AUTO_START, SERVICE_DEMAND_START = 2, 3
OWN_INTERACTIVE = 0x110
WXS = REPO / "cmake" / "quorvane.wxs"
EXAMPLE = REPO / "examples" / "quorvane.ini"


def project_version():
    text = (REPO / "CMakeLists.txt").read_text()
    return re.search(r"project\(\s*Quorvane\b[^)]*\bVERSION\s+([0-9.]+)", text).group(1)


@pytest.fixture(scope="module")
def package(exe):
    path = exe.parent / f"quorvane-{project_version()}.msi"
    if not path.is_file():
        pytest.fail(f"no {path.name} beside {exe}: the Windows build makes it when wixl is installed")
    return path


@pytest.fixture(scope="module")
def older_package(exe, tmp_path_factory):
    """The same package at a lower version, with an executable that differs
    from the build's by a trailing byte (which Windows ignores), so that the
    upgrade's replacement shows."""
    folder = tmp_path_factory.mktemp("older")
    (folder / "quorvane.exe").write_bytes(exe.read_bytes() + b"\0")
    shutil.copy(EXAMPLE, folder / "quorvane.example.ini")
    built = subprocess.run(["wixl", "--arch", "x86", "-D", "Version=0.0.1", "-D", "Exe=quorvane.exe",
                            "-D", "Example=quorvane.example.ini", "-o", "older.msi", str(WXS)],
                           cwd=folder, capture_output=True, text=True, timeout=120)
    assert built.returncode == 0, built.stderr
    return folder / "older.msi"


class Installed:
    """msiexec in a prefix, and what the package leaves in its folder."""

    def __init__(self, prefix):
        self.prefix = prefix
        self.packages = prefix.root / "drive_c" / "packages"
        self.packages.mkdir()
        self.folder = prefix.root / "drive_c" / "Program Files" / "Quorvane"
        self.logs = 0

    def msiexec(self, verb, package, *properties):
        """Runs msiexec silently with a verbose log of its own; returns its
        exit status and that log's text."""
        shutil.copy(package, self.packages / package.name)
        self.logs += 1
        log = f"C:\\packages\\msiexec{self.logs}.log"
        result = subprocess.run(["wine", "msiexec", verb, f"C:\\packages\\{package.name}", *properties, "/qn",
                                 "/l*v", log], env=self.prefix.env, cwd=self.prefix.qv,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=240)
        text = (self.packages / f"msiexec{self.logs}.log").read_bytes().decode("latin-1")
        return result.returncode, text

    def install(self, package, *properties):
        status, log = self.msiexec("/i", package, *properties)
        assert status == 0, log[-3000:]

    def file(self, name):
        return self.folder / name

    def messages(self):
        log = self.file("quorvane.log")
        return [message for _, message in parse_log(log.read_bytes())] if log.exists() else []

    def write_ini(self, text):
        self.file("quorvane.ini").write_bytes(text.replace("\n", "\r\n").encode())

    def config(self, name):
        """What the manager holds for the service (qv_ctl's "config"), or None."""
        lines = self.prefix.run("qv_ctl.exe", "config", name).stdout.decode().splitlines()
        if not lines or not lines[0].startswith("result=1"):
            return None
        fields = dict(line.split("=", 1) for line in lines[1:] if "=" in line)
        head = dict(item.split("=") for item in lines[0].split())
        fields.update(type=int(head["type"]), start=int(head["start"]))
        return fields

    def running_hosts(self):
        """The Linux ids of the prefix's processes of the installed quorvane.exe."""
        return [pid for pid in _pids_of_prefix(self.prefix.root)
                if _windows_path(pid).lower() == "c:\\program files\\quorvane\\quorvane.exe"]


@pytest.fixture
def installed(prefix):
    return Installed(prefix)


def _windows_path(pid):
    """A Wine process's Windows path: the first field of its command line."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            return cmdline.read().split(b"\0")[0].decode("latin-1")
    except OSError:
        return ""


def _ignore_slot(trace):
    return f"[Process0]\nCommandLine=C:\\qv\\qv_ignore.exe C:\\qv\\{trace}\nPauseEnd=500\n"


def _run_workers(installed, package):
    """The package installed as Workers, configured with one program and
    started; the program's id and the service's processes."""
    installed.install(package, "SERVICENAME=Workers")
    installed.write_ini("[Settings]\nServiceName=Workers\n" + _ignore_slot("a.txt"))
    installed.prefix.start("Workers")
    [first] = installed.prefix.wait_starts("a.txt", 1)
    return first, installed.running_hosts()


def _expect_running_anew(installed, first, old_hosts):
    """The service runs again, its program launched anew, and nothing of the
    old service or its program is left."""
    prefix = installed.prefix
    prefix.wait_state("Workers", SERVICE_RUNNING)
    starts = prefix.wait_starts("a.txt", 2)
    assert [pid for pid, _ in prefix.supervised_alive()] == [starts[1]] and first != starts[1]
    assert old_hosts and not set(old_hosts) & set(installed.running_hosts())
    prefix.stop_service("Workers")


@pytest.mark.parametrize("properties, name, display, start, description", [
    ((), "Quorvane", "Quorvane", SERVICE_AUTO_START, None),
    (("SERVICENAME=Workers", "DISPLAYNAME=Night workers", "STARTTYPE=Manual", "DESCRIPTION=Runs the queue"),
     "Workers", "Night workers", SERVICE_DEMAND_START, "Runs the queue"),
], ids=["defaults", "every property"])
def test_a_silent_install_registers_the_service_the_new_ini_names(installed, package, properties, name, display,
                                                                  start, description):
    installed.install(package, *properties)
    assert installed.file("quorvane.exe").read_bytes() == installed.prefix.exe.read_bytes()
    assert installed.file("quorvane.example.ini").read_bytes() == EXAMPLE.read_bytes()
    ini = installed.file("quorvane.ini").read_text()
    assert f"\nServiceName={name}\n" in ini
    # The rest is the example's, comments and slots included.
    assert ini.count("\n;") == EXAMPLE.read_text().count("\n;")
    assert installed.messages()[4:] == [
        "Created C:\\Program Files\\Quorvane\\quorvane.ini from C:\\Program Files\\Quorvane\\quorvane.example.ini",
        f"Service {name} installed"] + ([f"Service {name}: Description set to {description}"] if description else [])
    got = installed.config(name)
    assert (got["type"], got["start"], got["display"], got.get("description")) == (
        OWN_INTERACTIVE, start, display, description)
    assert got["path"] == '"C:\\Program Files\\Quorvane\\quorvane.exe"'
    # A first install runs nothing: the example names no program of this host.
    assert installed.prefix.state(name) == 1

    # Configured by the administrator, the service runs the slot's program.
    installed.write_ini(f"[Settings]\nServiceName={name}\n" + _ignore_slot("a.txt"))
    installed.prefix.start(name)
    installed.prefix.wait_starts("a.txt", 1)
    installed.prefix.stop_service(name)


def test_an_ini_that_names_another_service_is_refused_and_kept(installed, package):
    installed.folder.mkdir(parents=True)
    text = "[Settings]\nServiceName=Others\n" + _ignore_slot("a.txt")
    installed.write_ini(text)
    status, log = installed.msiexec("/i", package, "SERVICENAME=Workers")
    assert status != 0
    assert re.search(r"QuorvaneFromPackage\. Return value [03]", log), log[-3000:]
    assert installed.file("quorvane.ini").read_bytes() == text.replace("\n", "\r\n").encode()
    assert installed.messages()[4:] == [
        "C:\\Program Files\\Quorvane\\quorvane.ini has ServiceName=Others, the package was given Workers: "
        "nothing installed, the INI kept as it is"]
    assert installed.config("Workers") is None and installed.config("Others") is None
    # The INI's own name, given, is taken.
    installed.install(package, "SERVICENAME=Others")
    assert installed.file("quorvane.ini").read_bytes() == text.replace("\n", "\r\n").encode()
    assert installed.config("Others")["start"] == SERVICE_AUTO_START


def test_an_upgrade_of_a_running_service_keeps_ini_log_slots_and_properties(installed, package, older_package):
    prefix = installed.prefix
    installed.install(older_package, "SERVICENAME=Workers")
    text = ("[Settings]\nServiceName=Workers\nDisplayName=Night workers\nDescription=Runs the queue\n"
            + _ignore_slot("a.txt"))
    installed.write_ini(text)
    prefix.start("Workers")
    [first] = prefix.wait_starts("a.txt", 1)
    old_hosts = installed.running_hosts()
    log_before = installed.file("quorvane.log").read_bytes()

    # No SERVICENAME: the upgrade takes the one the older package installed.
    installed.install(package)
    assert installed.file("quorvane.exe").read_bytes() == prefix.exe.read_bytes()
    assert installed.file("quorvane.ini").read_bytes() == text.replace("\n", "\r\n").encode()
    assert installed.file("quorvane.log").read_bytes().startswith(log_before)
    got = installed.config("Workers")
    assert (got["type"], got["start"], got["display"], got.get("description")) == (
        OWN_INTERACTIVE, SERVICE_AUTO_START, "Night workers", "Runs the queue")
    # The INI was the administrator's: the service goes on.
    _expect_running_anew(installed, first, old_hosts)


def test_an_uninstall_of_a_running_service_removes_it_and_keeps_ini_and_log(installed, package):
    prefix = installed.prefix
    _run_workers(installed, package)
    status, log = installed.msiexec("/x", package)
    assert status == 0, log[-3000:]
    assert installed.config("Workers") is None
    assert not installed.file("quorvane.exe").exists() and not installed.file("quorvane.example.ini").exists()
    assert installed.file("quorvane.ini").exists() and installed.file("quorvane.log").exists()
    # The stop ended the service and its program; nothing of them runs.
    wait_until(lambda: not installed.running_hosts(), 30, "the service's process to end")
    assert not [name for _, name in prefix.supervised_alive() if name in SUPERVISED]
    remembered = subprocess.run(["wine", "reg", "query", "HKLM\\Software\\Quorvane"], env=prefix.env,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    assert remembered.returncode != 0, remembered.stdout


def test_an_install_over_a_running_service_of_another_copy_leaves_it_running(installed, package):
    """A service of the name that a copy elsewhere installed is that copy's:
    the package refuses it, and it goes on running its program."""
    prefix = installed.prefix
    prefix.run_service("Quorvane", "", {"Process0": {"CommandLine": "C:\\qv\\qv_ignore.exe C:\\qv\\a.txt"}})
    [first] = prefix.wait_starts("a.txt", 1)
    status, log = installed.msiexec("/i", package)
    assert status != 0
    assert re.search(r"QuorvaneFromPackage\. Return value [03]", log), log[-3000:]
    assert installed.messages()[4:] == [
        'Service Quorvane is installed for "C:\\qv\\quorvane.exe", not for this executable: nothing installed']
    assert not installed.file("quorvane.ini").exists()
    assert prefix.state("Quorvane") == SERVICE_RUNNING
    assert installed.config("Quorvane")["path"] == '"C:\\qv\\quorvane.exe"'
    assert [pid for pid, _ in prefix.supervised_alive()] == [first]
    assert not installed.running_hosts()
    prefix.stop_service("Quorvane")


def test_a_repair_of_a_running_service_leaves_one_service_running(installed, package):
    first, hosts = _run_workers(installed, package)
    installed.file("quorvane.example.ini").unlink()

    # Wine's "msiexec /fa" knows no package by its path (1605): a repair by properties.
    status, log = installed.msiexec("/i", package, "REINSTALL=ALL", "REINSTALLMODE=amus")
    assert status == 0, log[-3000:]
    assert installed.file("quorvane.example.ini").read_bytes() == EXAMPLE.read_bytes()
    assert "Stopped service Workers for the package" in installed.messages()
    _expect_running_anew(installed, first, hosts)
