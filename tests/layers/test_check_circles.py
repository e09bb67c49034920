"""The circle check on objects made up for it: what it reads of nm's lines,
which links it counts, and the circles it names."""
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
import check_circles  # noqa: E402


def objects(table):
    """{file: (defined, used)} from {file: ("defined names", "used names")}."""
    return {name: (set(d.split()), set(u.split())) for name, (d, u) in table.items()}


CASES = [
    ("one way between files and folders", {
        "log/log.cpp": ("_WriteLog", "_FormatEntry"),
        "log/log_entry.cpp": ("_FormatEntry", ""),
        "admin/a.cpp": ("_A", "_WriteLog"),
    }, []),
    ("two files call each other", {
        "log/log.cpp": ("_WriteLog", "_FormatEntry"),
        "log/log_file.cpp": ("_FormatEntry", "_WriteLog"),
    }, ["circle between files: log/log.cpp -> log/log_file.cpp -> log/log.cpp"]),
    ("two folders, through four different files", {
        "admin/bounce.cpp": ("_Bounce", "_ControlOf"),
        "admin/say.cpp": ("_Say", ""),
        "service/controls.cpp": ("_ControlOf", ""),
        "service/run.cpp": ("_Run", "_Say"),
    }, ["circle between folders: admin -> service -> admin"]),
    ("a knot of three files", {
        "a/x.cpp": ("_X", "_Y"),
        "a/y.cpp": ("_Y", "_Z"),
        "a/z.cpp": ("_Z", "_X"),
    }, ["circle between files: a/x.cpp -> a/y.cpp -> a/z.cpp -> a/x.cpp"]),
    ("a symbol defined twice (an inline function) ties nobody", {
        "a/x.cpp": ("_Inline _X", "_Y"),
        "b/y.cpp": ("_Inline _Y", "_Inline"),
    }, []),
    ("two rooms, each calling another folder that calls the other room", {
        "supervisor/stop/stop.cpp": ("_Stop", "_Report"),
        "service/runtime.cpp": ("_Report", "_Launch"),
        "supervisor/launch/launch.cpp": ("_Launch", ""),
    }, ["circle between folders: service -> supervisor -> service"]),
    ("rooms are folders of their own", {
        "supervisor/slots/table.cpp": ("_Slot", "_Lock"),
        "supervisor/launch/launch.cpp": ("_Lock", "_Slot"),
    }, ["circle between files: supervisor/launch/launch.cpp -> supervisor/slots/table.cpp -> supervisor/launch/launch.cpp",
        "circle between folders: supervisor/launch -> supervisor/slots -> supervisor/launch"]),
]


@pytest.mark.parametrize("title,table,expected", CASES, ids=[c[0] for c in CASES])
def test_finds_the_circles_and_only_those(title, table, expected):
    found = check_circles.circles(objects(table))
    assert [text.splitlines()[0] for text in found] == expected


def test_names_the_symbols_that_close_a_circle():
    found = check_circles.circles(objects({
        "admin/bounce.cpp": ("_Bounce", "_ControlOf"),
        "service/run.cpp": ("_Run", "_Say _Other"),
        "admin/say.cpp": ("_Say _Other", ""),
        "service/controls.cpp": ("_ControlOf", ""),
    }))
    assert found == ["circle between folders: admin -> service -> admin\n"
                     "  admin uses service: admin/bounce.cpp -> service/controls.cpp: _ControlOf\n"
                     "  service uses admin: service/run.cpp -> admin/say.cpp: _Other, "
                     "service/run.cpp -> admin/say.cpp: _Say"]


def test_reads_nm_lines_as_mingw_prints_them(tmp_path):
    # A stand-in for nm: its output as i686-w64-mingw32-nm gives it, mangled
    # names with a leading underscore, static ones in lower case.
    nm = tmp_path / "nm"
    nm.write_text("#!/bin/sh\ncat <<'END'\n"
                  "00000000 b .bss\n"
                  "00000010 t __ZL6Settlev\n"
                  "00000000 T __Z9StartSloti\n"
                  "00000004 B __Z4Lock\n"
                  "00000008 D __Z5Table\n"
                  "00000000 R __ZTS5Entry\n"
                  "         U __Z8LockSloti\n"
                  "         U _WriteLogf\n"
                  "END\n")
    nm.chmod(0o755)
    defined, used = check_circles.read_symbols(str(nm), "x.obj")
    assert defined == {"__Z9StartSloti", "__Z4Lock", "__Z5Table", "__ZTS5Entry"}
    assert used == {"__Z8LockSloti", "_WriteLogf"}


@pytest.mark.parametrize("path,name", [
    ("/b/CMakeFiles/quorvane_core.dir/src/supervisor/slots/process_table.cpp.obj", "supervisor/slots/process_table.cpp"),
    ("/b/CMakeFiles/quorvane_core.dir/src/log/log.cpp.o", "log/log.cpp"),
])
def test_names_an_object_by_its_source_below_src(path, name):
    assert check_circles.source_name(path) == name
