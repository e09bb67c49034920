"""Each program's environment under Wine: the service's own, then
[Environment], then the slot's section, as the program itself sees it (qv_env
writes what it was given) in the hidden, visible, KillTree and OutputFile
cases. Wine's logon gives a placeholder token, so the account case shows only
that the launch was reached with the block; what reaches it is tested
natively."""

import re
import time
from pathlib import Path

from conftest import SERVICE_RUNNING, STARTUP, _end_wine, _pids_of_prefix, wait_until
from test_passwords import LINE, files_holding, protect

NAME = "QvEnv"
NAMES = "MODE SHARED API_KEY GONE QUOTED EXPANDED"
CLEAR = "Api-K3y-Cl34r"


def seen(prefix, name):
    """What qv_env wrote, as a dict of name to value (None: not defined)."""
    path = prefix.qv / name
    lines = path.read_text().splitlines() if path.exists() else []
    if not any(line.startswith("end ") for line in lines):
        return None
    return {line.split("=", 1)[0]: (line.split("=", 1)[1] if "=" in line else None)
            for line in lines if not line.startswith("end ")}


def test_each_launch_case_gets_its_environment(prefix):
    begun = time.time() - 1
    status, out, _ = protect(prefix, CLEAR.encode() + b"\r\n")
    assert status == 0
    key = LINE.fullmatch(out).group(1).decode()
    env = "C:\\qv\\qv_env.exe"
    text = (f"[Settings]\nServiceName={NAME}\nCheckProcessSeconds=0\n"
            "[Environment]\nSHARED=all\nMODE=common\nGONE=x\n"
            f"[Process0]\nCommandLine={env} C:\\qv\\env0.txt {NAMES}\n"
            f"[Process0 Environment]\nmode=hidden\nAPI_KEY={key}\nGONE=\nQUOTED=\"a b\"\n"
            "EXPANDED=%SHARED%-%NOPE%\n"
            f"[Process1]\nCommandLine={env} C:\\qv\\env1.txt {NAMES}\nUserInterface=Yes\n"
            "[Process1 Environment]\nMODE=visible\n"
            f"[Process2]\nCommandLine={env} C:\\qv\\env2.txt {NAMES}\nKillTree=Yes\n"
            "[Process2 Environment]\nMODE=killtree\n"
            f"[Process3]\nCommandLine={env} - {NAMES}\nOutputFile=C:\\qv\\out3.txt\n"
            "[Process3 Environment]\nMODE=output\n"
            f"[Process4]\nCommandLine={env} C:\\qv\\env4.txt {NAMES}\nUserName=alice\nPassword=pw\n"
            "[Process4 Environment]\nMODE=account\n"
            f"[Process5]\nCommandLine={env} C:\\qv\\env5.txt {NAMES}\n")
    prefix.write_ini(text)
    assert prefix.quorvane("-i") == (0, STARTUP + [NAME, f"Service {NAME} installed"])
    assert prefix.ctl("start", NAME)["result"] == 1
    prefix.wait_state(NAME, SERVICE_RUNNING)
    for name in ["env0.txt", "env1.txt", "env2.txt", "out3.txt", "env5.txt"]:
        wait_until(lambda: seen(prefix, name) is not None, 20, f"the environment in {name}")

    assert seen(prefix, "env0.txt") == {"MODE": "hidden", "SHARED": "all", "API_KEY": CLEAR, "GONE": None,
                                        "QUOTED": "\"a b\"", "EXPANDED": "all-%NOPE%"}
    common = {"SHARED": "all", "API_KEY": None, "GONE": "x", "QUOTED": None, "EXPANDED": None}
    assert seen(prefix, "env1.txt") == {**common, "MODE": "visible"}
    assert seen(prefix, "env2.txt") == {**common, "MODE": "killtree"}
    assert seen(prefix, "out3.txt") == {**common, "MODE": "output"}
    assert seen(prefix, "env5.txt") == {**common, "MODE": "common"}
    # The account's launch was reached with its block, and refused by Wine.
    wait_until(lambda: f"Failed to start program '{env} C:\\qv\\env4.txt {NAMES}' as user 'alice', "
                       "error code = 6" in prefix.messages(), 20, "the account's launch")
    assert not any("Environment" in message for message in prefix.messages())

    prefix.stop_service(NAME)
    _end_wine(prefix.root)
    # The clear key reached the program alone: the files that hold it are
    # what the test's child wrote.
    assert sorted(str(path) for path in files_holding(prefix.root, CLEAR, begun)) == [
        str(prefix.qv.relative_to(prefix.root) / "env0.txt")]


def test_a_block_that_cannot_be_made_is_logged_and_not_launched(prefix):
    text = (f"[Settings]\nServiceName={NAME}\nCheckProcessSeconds=0\n"
            "[Process0]\nCommandLine=C:\\qv\\qv_env.exe C:\\qv\\env0.txt\n"
            "[Process0 Environment]\nAPI_KEY=protected:not*base64\n"
            "[Process1]\nCommandLine=C:\\qv\\qv_env.exe C:\\qv\\env1.txt\n"
            f"[Process1 Environment]\nBIG={'x' * 33000}\n"
            "[Process2]\nCommandLine=C:\\qv\\qv_env.exe C:\\qv\\env2.txt\n")
    prefix.write_ini(text)
    assert prefix.quorvane("-i")[0] == 0
    since = len(prefix.messages())
    assert prefix.ctl("start", NAME)["result"] == 1
    prefix.wait_state(NAME, SERVICE_RUNNING)
    wait_until(lambda: seen(prefix, "env2.txt") is not None, 20, "slot 2's launch")
    assert prefix.messages()[since + 4:] == [
        "Environment variable API_KEY of process 0 cannot be unprotected, error code = 13",
        "Environment of process 1 is longer than 32767 characters",
    ]
    assert not (prefix.qv / "env0.txt").exists() and not (prefix.qv / "env1.txt").exists()
    prefix.stop_service(NAME)


def service_process(prefix):
    """The Linux process of the running service: the Wine process of the
    prefix whose command line begins with quorvane.exe's path."""
    for pid in _pids_of_prefix(prefix.root):
        try:
            first = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0]
        except OSError:
            continue
        if first.lower().endswith(b"quorvane.exe"):
            return pid
    return None


def copies_in_memory(pid, secret):
    """How often secret stands in the readable memory of process pid: as
    bytes of the ANSI code page, and as UTF-16LE."""
    ansi, wide = secret.encode(), secret.encode("utf-16-le")
    found = [0, 0]
    with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/mem", "rb", buffering=0) as mem:
        for line in maps:
            fields = line.split()
            if "r" not in fields[1] or (len(fields) > 5 and fields[5] in ("[vvar]", "[vsyscall]")):
                continue
            start, end = (int(x, 16) for x in fields[0].split("-"))
            try:
                mem.seek(start)
                data = mem.read(end - start)
            except (OSError, OverflowError, ValueError):
                continue
            found[0] += data.count(ansi)
            found[1] += data.count(wide)
    return tuple(found)


def test_no_clear_copy_of_a_protected_variable_stays_in_the_service(prefix):
    # Each launch case that passes a block (KillTree, visible, hidden), and
    # the hidden one twice more, each launch with a protected value of its
    # own: whatever the launch converts or copies of the block must be gone
    # once the program runs. The platform builds the new process's start-up
    # parameters from the block, a copy it frees unwiped, out of the service's
    # reach: one per launch may stay until its memory is used again. Measured
    # under Wine, the platform's own conversion of an ANSI block was a second
    # one, which the next allocations sometimes took before the look: each
    # launch is looked at.
    env = "C:\\qv\\qv_env.exe"
    clears = [f"Api-K3y-{case}-Cl34r" for case in ("killtree", "visible", "hidden", "again", "third")]
    keys = []
    for clear in clears:
        status, out, _ = protect(prefix, clear.encode() + b"\r\n")
        assert status == 0
        keys.append(LINE.fullmatch(out).group(1).decode())

    def ini(hidden_key):
        text = f"[Settings]\nServiceName={NAME}\nCheckProcessSeconds=0\n"
        for slot, case in enumerate(["KillTree=Yes\n", "UserInterface=Yes\n", ""]):
            text += (f"[Process{slot}]\nCommandLine={env} C:\\qv\\env{slot}.txt API_KEY\n{case}"
                     f"[Process{slot} Environment]\nAPI_KEY={keys[slot] if slot < 2 else hidden_key}\n")
        return text

    def look(launched):
        pid = service_process(prefix)
        assert pid is not None
        copies = [copies_in_memory(pid, clear) for clear in clears[:launched]]
        assert [(ansi, wide <= 1) for ansi, wide in copies] == [(0, True)] * launched, copies

    prefix.write_ini(ini(keys[2]))
    assert prefix.quorvane("-i")[0] == 0
    assert prefix.ctl("start", NAME)["result"] == 1
    prefix.wait_state(NAME, SERVICE_RUNNING)
    for slot in range(3):
        wait_until(lambda: seen(prefix, f"env{slot}.txt") == {"API_KEY": clears[slot]}, 20, f"the key of slot {slot}")
    look(3)
    for launch in (3, 4):
        prefix.write_ini(ini(keys[launch]))
        (prefix.qv / "env2.txt").unlink()
        assert prefix.quorvane("-b", "2")[0] == 0
        wait_until(lambda: seen(prefix, "env2.txt") == {"API_KEY": clears[launch]}, 20, f"launch {launch}'s key")
        look(launch + 1)
    prefix.stop_service(NAME)
