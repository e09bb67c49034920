"""The distributable zip and the MSI package of the Windows build.

Builds the "package" target, then checks that the archive is named after the
project's version, holds exactly the files an administrator needs (the
administrator's pages among them, the developers' guide not), that every link
between its pages leads to a file of the package, and that quorvane.exe
carries a version resource and prints a "-v" matching project(... VERSION ...)
in the top-level CMakeLists.txt, the one source of the version; that the MSI
package of that version installs the same executable and the example, stops
and removes the service it names, and runs its two steps where they must
run; and that SHA256SUMS beside them lists both with their hashes.

The build directory is $QUORVANE_BUILD_DIR (CTest sets it), else
build/windows under the repository.
"""

import configparser
import hashlib
import os
import posixpath
import re
import subprocess
import tempfile
import zipfile
from pathlib import Path, PureWindowsPath

import pefile
import pytest

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("QUORVANE_BUILD_DIR", REPO / "build" / "windows"))

IMAGE_FILE_MACHINE_I386 = 0x14C
SUBSYSTEM_GUI = 2
SUBSYSTEM_CONSOLE = 3
VFT_APP = 1
FIXED_SIGNATURE = 0xFEEF04BD

SLOT_KEYS = {"commandline", "workingdir", "username", "password", "domain", "userinterface",
             "pausestart", "pauseend", "restart", "killtree", "outputfile", "outputmaxbytes",
             "outputkeep", "restartthrottle", "restartdelay", "restartdelaymax",
             "stoprequest"}
SETTINGS_KEYS = {"servicename", "checkprocess", "checkprocessseconds", "recoverservice", "watchexits"}
# The log's rotation.
SETTINGS_KEYS |= {"logmaxbytes", "logkeep"}


def project_version():
    text = (REPO / "CMakeLists.txt").read_text()
    found = re.search(r"project\(\s*Quorvane\b[^)]*\bVERSION\s+([0-9]+(?:\.[0-9]+){0,3})", text)
    assert found, "no project(Quorvane VERSION ...) in CMakeLists.txt"
    return found.group(1)


VERSION = project_version()
TOP = f"quorvane-{VERSION}-win32"
EXPECTED = {
    f"{TOP}/quorvane.exe": None,
    f"{TOP}/README.md": REPO / "README.md",
    f"{TOP}/CHANGELOG.md": REPO / "CHANGELOG.md",
    f"{TOP}/LICENSE": REPO / "LICENSE",
    f"{TOP}/examples/quorvane.ini": REPO / "examples" / "quorvane.ini",
    f"{TOP}/examples/rollout.yml": REPO / "examples" / "rollout.yml",
    f"{TOP}/examples/quorvane.ini.j2": REPO / "examples" / "quorvane.ini.j2",
    f"{TOP}/examples/heartbeat_worker.exe": None,
    f"{TOP}/examples/message_loop_worker.exe": None,
    f"{TOP}/examples/short_lived_worker.exe": None,
}
# The administrator's pages; the developers' guide stays in the source tree.
EXPECTED |= {f"{TOP}/docs/{page.name}": page for page in sorted((REPO / "docs").glob("*.md"))
             if page.name != "DEVELOPING.md"}


@pytest.fixture(scope="module")
def built():
    built = subprocess.run(["cmake", "--build", str(BUILD), "--target", "package"],
                           capture_output=True, text=True, timeout=600)
    assert built.returncode == 0, built.stdout + built.stderr
    return built


@pytest.fixture(scope="module")
def package(built):
    path = BUILD / f"{TOP}.zip"
    assert path.is_file(), f"{path.name} not made; cpack said:\n{built.stdout}"
    with zipfile.ZipFile(path) as archive:
        assert archive.testzip() is None
        yield archive


def pe_of(package, name):
    return pefile.PE(data=package.read(f"{TOP}/{name}"))


def test_holds_exactly_the_distributed_files(package):
    files = {info.filename for info in package.infolist() if not info.is_dir()}
    assert files == set(EXPECTED)


def test_files_are_the_built_and_committed_ones(package):
    for name, source in EXPECTED.items():
        if source is not None:
            assert package.read(name) == source.read_bytes(), name
    assert package.read(f"{TOP}/quorvane.exe") == (BUILD / "quorvane.exe").read_bytes()


def test_links_between_the_pages_lead_to_packaged_files(package):
    files = {info.filename for info in package.infolist() if not info.is_dir()}
    checked = 0
    for name in sorted(name for name in files if name.endswith(".md")):
        fenced = False
        for line in package.read(name).decode().splitlines():
            if line.startswith("```"):
                fenced = not fenced
            if fenced:
                continue
            for target in re.findall(r"\]\(([^)#]+)(?:#[^)]*)?\)", line):
                if re.match(r"[a-z]+:", target):
                    continue
                linked = posixpath.normpath(posixpath.join(posixpath.dirname(name), target))
                assert linked in files, f"{name} links to {target}, which the package does not hold"
                checked += 1
    assert checked > 10


@pytest.mark.parametrize("name, subsystem", [
    ("quorvane.exe", SUBSYSTEM_CONSOLE),
    ("examples/heartbeat_worker.exe", SUBSYSTEM_CONSOLE),
    ("examples/short_lived_worker.exe", SUBSYSTEM_CONSOLE),
    ("examples/message_loop_worker.exe", SUBSYSTEM_GUI),
])
def test_executables_are_32_bit_and_need_no_mingw_dll(package, name, subsystem):
    pe = pe_of(package, name)
    assert pe.FILE_HEADER.Machine == IMAGE_FILE_MACHINE_I386
    assert pe.OPTIONAL_HEADER.Subsystem == subsystem
    imports = {entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT}
    assert not {dll for dll in imports if "gcc" in dll or "stdc++" in dll or "pthread" in dll}


def test_version_resource_matches_the_project_version(package):
    pe = pe_of(package, "quorvane.exe")
    strings = {}
    for info in pe.FileInfo[0]:
        for table in getattr(info, "StringTable", []):
            strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    assert strings["FileVersion"] == VERSION
    assert strings["ProductVersion"] == VERSION
    assert strings["ProductName"] == "Quorvane"
    assert strings["FileDescription"].startswith("Quorvane")
    assert strings["CompanyName"] == "The Quorvane developers"
    assert strings["LegalCopyright"] == "Copyright (c) 2026 The Quorvane developers"

    parts = [int(part) for part in VERSION.split(".")] + [0, 0, 0]
    fixed = pe.VS_FIXEDFILEINFO[0]
    assert fixed.Signature == FIXED_SIGNATURE
    assert fixed.FileType == VFT_APP
    for high, low in ((fixed.FileVersionMS, fixed.FileVersionLS),
                      (fixed.ProductVersionMS, fixed.ProductVersionLS)):
        assert [high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF] == parts[:4]


def test_version_printed_by_v_is_the_resources_and_the_zips(package, tmp_path):
    exe = tmp_path / "quorvane.exe"
    exe.write_bytes(package.read(f"{TOP}/quorvane.exe"))
    pe = pe_of(package, "quorvane.exe")
    resource = {k.decode(): v.decode() for info in pe.FileInfo[0] for table in getattr(info, "StringTable", [])
                for k, v in table.entries.items()}["ProductVersion"]
    zipped = re.fullmatch(r"quorvane-(.+)-win32\.zip", Path(package.filename).name).group(1)
    prefix = tempfile.mkdtemp(dir=tmp_path)
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    try:
        printed = subprocess.run(["wine", str(exe), "-v"], env=env, capture_output=True, timeout=180)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, timeout=60)
    assert (printed.returncode, printed.stdout) == (0, f"Quorvane {resource}\r\n".encode())
    assert resource == zipped == VERSION


def test_example_configuration_uses_known_keys_and_shipped_programs(package):
    ini = configparser.ConfigParser(interpolation=None, comment_prefixes=(";",))
    ini.read_string(package.read(f"{TOP}/examples/quorvane.ini").decode())
    assert set(ini["Settings"]) <= SETTINGS_KEYS
    shipped = {PureWindowsPath(name).name.lower() for name in EXPECTED if name.endswith(".exe")}
    slots = [name for name in ini.sections() if name != "Settings"]
    assert slots
    for name in slots:
        assert re.fullmatch(r"Process(0|[1-9][0-9]?|1[01][0-9]|12[0-6])", name), name
        assert set(ini[name]) <= SLOT_KEYS, name
        program = ini[name]["commandline"]
        if program.startswith("C:\\Quorvane\\"):
            assert PureWindowsPath(program.split()[0]).name.lower() in shipped, name


MSI = BUILD / f"quorvane-{VERSION}.msi"


def msi_table(name):
    """The rows of one table of the MSI, as msiinfo exports them (a header
    of three lines, then tab-separated rows)."""
    exported = subprocess.run(["msiinfo", "export", str(MSI), name], capture_output=True, text=True, timeout=60)
    assert exported.returncode == 0, exported.stderr
    return [line.split("\t") for line in exported.stdout.splitlines()[3:]]


def test_sha256sums_lists_the_zip_and_the_msi(built):
    lines = (BUILD / "SHA256SUMS").read_text().splitlines()
    names = [f"{TOP}.zip", MSI.name]
    assert [line.split("  ", 1)[1] for line in lines] == names
    for line, name in zip(lines, names):
        assert line.split("  ", 1)[0] == hashlib.sha256((BUILD / name).read_bytes()).hexdigest(), name
    checked = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=BUILD, capture_output=True, text=True)
    assert checked.returncode == 0, checked.stdout + checked.stderr


def test_the_msi_installs_the_executable_and_the_example_and_nothing_else(built):
    properties = dict(msi_table("Property"))
    assert properties["ProductVersion"] == VERSION
    assert properties["ProductName"] == "Quorvane"
    # One upgrade code for every version: a later one replaces an earlier.
    assert properties["UpgradeCode"] == "{6D398826-5FB9-476D-8CEA-F01EE05139C5}"
    assert set(properties["SecureCustomProperties"].split(";")) >= {
        "SERVICENAME", "DISPLAYNAME", "STARTTYPE", "DESCRIPTION"}
    files = {row[2]: row[1] for row in msi_table("File")}
    assert files == {"quorvane.exe": "Executable", "quorvane.example.ini": "ExampleIni"}
    directories = {row[0]: (row[1], row[2]) for row in msi_table("Directory")}
    assert directories["INSTALLFOLDER"] == ("ProgramFilesFolder", "Quorvane")
    # What it installs is what the zip holds.
    with zipfile.ZipFile(BUILD / f"{TOP}.zip") as archive:
        shipped = archive.read(f"{TOP}/quorvane.exe")
    assert shipped == (BUILD / "quorvane.exe").read_bytes()
    # The service the INI names is stopped and removed at an uninstall
    # (0x20 | 0x80), waited for, and left alone at an install; the package
    # registers none of its own: the executable does.
    assert msi_table("ServiceControl") == [["QuorvaneService", "[SERVICENAME]", "160", "", "1", "Executable"]]
    assert msi_table("ServiceInstall") == []


def test_the_msi_runs_its_steps_with_the_files_in_place(built):
    sequence = {row[0]: (int(row[2]), row[1]) for row in msi_table("InstallExecuteSequence")}
    actions = {row[0]: row for row in msi_table("CustomAction")}
    deferred_as_system = 0x400 | 0x800
    for action, checked in (("QuorvaneFromPackage", True), ("QuorvanePackageStop", True),
                            ("QuorvaneRepairStop", False)):
        kind = int(actions[action][1])
        # An executable of the package's files, deferred, not impersonated,
        # its exit code checked but for the repair's stop.
        assert kind & 0x3F == 18 and kind & deferred_as_system == deferred_as_system, action
        assert bool(kind & 0x40) is not checked, action
        assert actions[action][2] == "QuorvaneExe"
    # The older version goes before this one installs.
    assert sequence["InstallValidate"][0] < sequence["RemoveExistingProducts"][0] < sequence["InstallInitialize"][0]
    # Set-up once the executable and the remembered name are in place,
    # before the manager's start; the stop's wait after the stop request,
    # before the service's removal and the files'.
    assert sequence["WriteRegistryValues"][0] < sequence["QuorvaneFromPackage"][0] < sequence["StartServices"][0]
    assert sequence["QuorvaneFromPackage"][1] == 'NOT REMOVE~="ALL"'
    assert sequence["StopServices"][0] < sequence["QuorvanePackageStop"][0] < sequence["DeleteServices"][0]
    assert sequence["QuorvanePackageStop"][0] < sequence["RemoveFiles"][0]
    assert sequence["QuorvanePackageStop"][1] == 'REMOVE~="ALL"'
    # A repair stops the running service before its executable is replaced.
    assert sequence["InstallInitialize"][0] < sequence["QuorvaneRepairStop"][0] < sequence["InstallFiles"][0]
    assert sequence["QuorvaneRepairStop"][1] == 'Installed AND NOT REMOVE~="ALL"'
    # A name given on the command line wins over the remembered one.
    assert (sequence["KeepGivenServiceName"][0] < sequence["AppSearch"][0] < sequence["TakeGivenServiceName"][0]
            < sequence["DefaultServiceName"][0])
