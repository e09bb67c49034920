"""The rollout playbook of examples/ and its INI template.

Ansible's syntax check passes; every Quorvane command the playbook runs is
one that quorvane.exe carries out (not a mistyped option falling through to
the service); the template, rendered by Ansible itself from a vars file of
booleans, numbers, strings and environment sections, gives an INI that the
staged executable's "-t" passes, laid out as the playbook lays a host out;
and a rendered INI with an error fails that gate.

The Windows modules cannot run here, so the play's order and conditions are
held by reading it: its expressions are evaluated with Ansible's own
templating against the results its tasks would register. Everything that
changes a live file or the service comes after both checks in the block
whose rescue puts things back; the rescue leaves the service running or
stopped as it found it; "-c" runs only when a property the INI states
differs from the service's.
"""

import os
import re
import shutil
import subprocess
import textwrap

import pytest
import yaml
from ansible.parsing.dataloader import DataLoader
from ansible.template import Templar

from conftest import REPO, without_wine_owner

PLAYBOOK = REPO / "examples" / "rollout.yml"
TEMPLATE = REPO / "examples" / "quorvane.ini.j2"
FALL_THROUGH = "StartServiceCtrlDispatcher failed, error code = 1063"
HOST = {"quorvane_dir": "C:\\Quorvane"}


def play():
    return yaml.safe_load(PLAYBOOK.read_text())[0]


def tasks_of(tasks):
    for task in tasks or []:
        yield task
        for part in ("block", "rescue", "always"):
            yield from tasks_of(task.get(part))


def the_block():
    [block] = [task for task in play()["tasks"] if "block" in task]
    return block


def module_of(task):
    return next(key for key in task if key.startswith(("ansible.windows.", "ansible.builtin.")))


def named(tasks, name):
    [task] = [task for task in tasks if task["name"] == name]
    return task


def evaluate(expression, **variables):
    """An expression of the playbook as Ansible templates it, with the play's
    vars and the given ones (a task's register among them)."""
    templar = Templar(loader=DataLoader(), variables=dict(play()["vars"], playbook_dir=str(PLAYBOOK.parent),
                                                          **variables))
    return templar.template(expression)


def when(task, **variables):
    condition = task.get("when")
    if condition is None:
        return True
    return evaluate("{{ " + str(condition) + " }}", **variables)


def quorvane_commands():
    """Every win_command of the play that runs Quorvane: (task, argv)."""
    found = []
    for task in tasks_of(play()["tasks"]):
        argv = (task.get("ansible.windows.win_command") or {}).get("argv")
        if argv and argv[0] in ("{{ quorvane_staged_exe }}", "{{ quorvane_live_exe }}"):
            found.append((task, argv))
    return found


def test_the_playbook_passes_the_syntax_check(tmp_path):
    env = dict(os.environ, ANSIBLE_HOME=str(tmp_path), ANSIBLE_LOCAL_TEMP=str(tmp_path / "tmp"))
    result = subprocess.run(["ansible-playbook", "-i", "localhost,", "--syntax-check", str(PLAYBOOK)],
                            cwd=PLAYBOOK.parent, env=env, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stdout + result.stderr


def test_the_staged_executable_checks_itself_and_the_staged_ini_before_anything_goes_live():
    block = the_block()
    steps = block["block"]
    names = [task["name"] for task in steps]
    version = names.index("Check that the staged executable runs")
    gate = names.index("Check the staged INI with the staged executable, as if it were live")
    assert steps[version]["ansible.windows.win_command"]["argv"] == ["{{ quorvane_staged_exe }}", "-v"]
    assert steps[gate]["ansible.windows.win_command"]["argv"] == ["{{ quorvane_staged_exe }}", "-t",
                                                                 "{{ quorvane_staged_ini }}"]
    # The executable is staged where it sees the host's files as the service will.
    assert evaluate("{{ quorvane_staged_exe }} {{ quorvane_staged_ini }}", **HOST) == (
        "C:\\Quorvane\\quorvane.new C:\\Quorvane\\quorvane.ini.staged")
    # -v must print the version, not only exit 0.
    failed = steps[version]["failed_when"]
    for rc, stdout, fails in [(0, "Quorvane 0.3.0", False), (0, "", True), (1, "Quorvane 0.3.0", True)]:
        assert evaluate("{{ " + failed + " }}", staged_version={"rc": rc, "stdout": stdout}) is fails
    # Staging and checking run under --check too; nothing before them touches
    # a live file or the service, and everything after them does so only in
    # this block, whose rescue puts things back.
    for task in steps[:gate + 1]:
        options = task[module_of(task)]
        if module_of(task) in ("ansible.windows.win_copy", "ansible.windows.win_template"):
            assert options["dest"] in ("{{ quorvane_staged_exe }}", "{{ quorvane_staged_ini }}",
                                       "{{ quorvane_dir }}\\{{ item | basename }}.staged"), task["name"]
        assert module_of(task) != "ansible.windows.win_service", task["name"]
        if module_of(task) not in ("ansible.windows.win_stat", "ansible.builtin.set_fact"):
            assert task.get("check_mode") is False, task["name"]
    live = [task["name"] for task in steps[gate + 1:]]
    assert live == ["Note that files go live from here on", "Stop the service before its files are replaced",
                    "Put the checked files in place, each live one kept aside",
                    "Put the checked INI in place, the live one kept aside", "Install the service",
                    "Give the service the properties the INI states",
                    "Start the service, or restart it when anything changed", "Remove the live files kept aside"]
    # Before the gate only files new to the host are placed, which nothing runs yet.
    early = named(steps, "Put the files that are new to the host in place")
    assert names.index(early["name"]) < gate and early["loop"] == "{{ quorvane_added }}"
    # The INI may hold passwords: no diff of it, and only Administrators and SYSTEM may read it.
    render = next(task for task in steps if "ansible.windows.win_template" in task)
    assert render["diff"] is False
    grants = [task for task in steps if (task.get("ansible.windows.win_acl") or {}).get("path")
              == "{{ quorvane_staged_ini }}"]
    assert [task["loop"] for task in grants] == [["Administrators", "SYSTEM"]]
    inheritance = named(steps, "Keep no inherited access to the staged INI")
    assert names.index(grants[0]["name"]) < names.index(inheritance["name"]) < gate
    # No task sets a start type: "-i" takes it from the INI, "-c" only when the INI states one.
    for task in tasks_of(play()["tasks"]):
        assert "start_mode" not in (task.get("ansible.windows.win_service") or {}), task["name"]


def stat(exists, checksum=None):
    return {"stat": {"exists": exists, "checksum": checksum}}


def changes(files, live, staged, ini):
    """The facts the play learns, for quorvane_files, the stats of the live
    and the staged copies (extra files, then the executable) and the live
    and staged INI."""
    learn = named(the_block()["block"], "Learn what changes")["ansible.builtin.set_fact"]
    looked = {"results": [stat(*s) for s in live + staged + ini]}
    return {key: evaluate(value, quorvane_files=files, looked=looked, **HOST) for key, value in learn.items()}


def test_what_goes_live_and_in_which_order():
    files = ["/release/worker.exe", "/release/tool.exe", "/release/same.dll"]
    learnt = changes(files,
                     live=[(True, "w1"), (False,), (True, "s"), (True, "e1")],
                     staged=[(True, "w2"), (True, "t"), (True, "s"), (True, "e2")],
                     ini=[(True, "i"), (True, "i")])
    home = "C:\\Quorvane\\"
    assert learnt["quorvane_added"] == [{"staged": home + "tool.exe.staged", "live": home + "tool.exe"}]
    # The extra files before the executable; an unchanged one not at all.
    assert learnt["quorvane_replaced"] == [
        {"staged": home + "worker.exe.staged", "live": home + "worker.exe", "existed": True},
        {"staged": home + "quorvane.new", "live": home + "quorvane.exe", "existed": True}]
    assert (learnt["quorvane_ini_changed"], learnt["quorvane_ini_existed"]) == (False, True)

    # A fresh host: the executable and the INI are new; the executable goes
    # live after the check, with the replaced ones.
    fresh = changes([], live=[(False,)], staged=[(True, "e")], ini=[(False,), (True, "i")])
    assert fresh["quorvane_added"] == []
    assert fresh["quorvane_replaced"] == [{"staged": home + "quorvane.new", "live": home + "quorvane.exe",
                                           "existed": False}]
    assert (fresh["quorvane_ini_changed"], fresh["quorvane_ini_existed"]) == (True, False)

    # The stop comes only where a running service's files are replaced.
    stop = named(the_block()["block"], "Stop the service before its files are replaced")
    running = {"exists": True, "state": "running"}
    for service, replaced, stops in [
            (running, learnt["quorvane_replaced"], True),
            ({"exists": True, "state": "stopped"}, learnt["quorvane_replaced"], False),
            (running, [], False),
            (running, fresh["quorvane_replaced"], False),  # only new files
            ({"exists": False}, fresh["quorvane_replaced"], False)]:
        assert when(stop, service=service, quorvane_replaced=replaced) is stops, (service, replaced)
    steps = the_block()["block"]
    assert named(steps, "Put the checked files in place, each live one kept aside")["loop"] == (
        "{{ quorvane_replaced }}")
    assert named(steps, "Put the checked INI in place, the live one kept aside")["when"] == "quorvane_ini_changed"

    start = named(steps, "Start the service, or restart it when anything changed")
    state = start["ansible.windows.win_service"]["state"]
    for exists, ini_changed, replaced, result in [(True, False, [], "started"), (True, True, [], "restarted"),
                                                  (True, False, learnt["quorvane_replaced"], "restarted"),
                                                  (False, True, fresh["quorvane_replaced"], "started")]:
        assert evaluate(state, service={"exists": exists}, quorvane_ini_changed=ini_changed, quorvane_added=[],
                        quorvane_replaced=replaced) == result


SERVICE = {"exists": True, "state": "running", "display_name": "Night workers", "description": "Runs the queue",
           "start_mode": "manual", "dependencies": ["Tcpip", "Dnscache"]}


@pytest.mark.parametrize("settings, service, runs", [
    ({}, SERVICE, False),
    ({"CheckProcessSeconds": 60}, SERVICE, False),
    ({"DisplayName": "Night workers", "Description": "Runs the queue", "StartType": "Manual",
      "DependOnService": "tcpip, Dnscache"}, SERVICE, False),
    ({"DisplayName": "Day workers"}, SERVICE, True),
    ({"Description": "Runs the queue twice"}, SERVICE, True),
    ({"Description": ""}, SERVICE, True),
    ({"Description": ""}, dict(SERVICE, description=None), False),
    ({"StartType": "Automatic"}, SERVICE, True),
    ({"StartType": "manual"}, SERVICE, False),
    ({"StartType": "Delayed"}, dict(SERVICE, start_mode="delayed"), False),
    ({"DependOnService": "Tcpip"}, SERVICE, True),
    ({"DependOnService": ""}, dict(SERVICE, dependencies=[]), False),
    ({"DisplayName": "Day workers"}, {"exists": False}, False),  # "-i" gives them
], ids=["none stated", "no property", "all as they are", "display name", "description", "description taken off",
        "no description either way", "start type", "start type in another case", "delayed",
        "dependencies", "no dependencies either way", "a service not yet installed"])
def test_properties_follow_the_ini_only_where_it_states_them(settings, service, runs):
    task = named(the_block()["block"], "Give the service the properties the INI states")
    assert task["ansible.windows.win_command"]["argv"] == ["{{ quorvane_live_exe }}", "-c"]
    assert task["changed_when"] is True
    assert when(task, quorvane_settings=settings, service=service) is runs


def test_the_rescue_puts_back_what_it_replaced_and_the_service_as_it_was():
    rescue = the_block()["rescue"]
    assert [task["name"] for task in rescue] == [
        "Stop the service to put its files back", "Remove the service this run installed",
        "Put back what was replaced, take away what was added", "Leave the service running or stopped as it was found",
        "Stop the rollout"]
    home = "C:\\Quorvane\\"
    replaced = [{"staged": home + "worker.exe.staged", "live": home + "worker.exe", "existed": True},
                {"staged": home + "quorvane.new", "live": home + "quorvane.exe", "existed": True}]
    added = [{"staged": home + "tool.exe.staged", "live": home + "tool.exe"}]
    put_back = named(rescue, "Put back what was replaced, take away what was added")
    items = evaluate(put_back["loop"], quorvane_replaced=replaced, quorvane_added=added, quorvane_ini_existed=True,
                     **HOST)
    # The reverse of going live: the INI, the executable, the files; then what was added.
    assert [(item["live"], item["existed"]) for item in items] == [
        (home + "quorvane.ini", True), (home + "quorvane.exe", True), (home + "worker.exe", True),
        (home + "tool.exe", False)]
    # A failure before anything was learnt or went live: only the INI's
    # kept copy would be looked for, and there is none.
    assert [item["live"] for item in evaluate(put_back["loop"], **HOST)] == [home + "quorvane.ini"]

    stop = named(rescue, "Stop the service to put its files back")
    assert when(stop, service=SERVICE) is False, "a failed check must leave a running service running"
    assert when(stop, service=SERVICE, quorvane_going_live=True) is True
    uninstall = named(rescue, "Remove the service this run installed")
    assert when(uninstall, service=SERVICE, installed={"changed": True}) is False
    assert when(uninstall, service={"exists": False}, installed={"changed": True}) is True
    assert when(uninstall, service={"exists": False}) is False
    restore = named(rescue, "Leave the service running or stopped as it was found")
    state = restore["ansible.windows.win_service"]["state"]
    assert [evaluate(state, service={"exists": True, "state": found}) for found in ("running", "stopped", "paused")] == [
        "started", "stopped", "started"]
    assert when(restore, service={"exists": False}) is False
    # Whatever happened, what was staged goes; under --check, the files
    # placed for the check too.
    dry, cleanup = the_block()["always"]
    assert set(evaluate(cleanup["loop"], quorvane_files=["/r/worker.exe"], **HOST)) == {
        home + "worker.exe.staged", home + "quorvane.new", home + "quorvane.ini.staged"}
    assert [item["live"] for item in evaluate(dry["loop"], quorvane_added=added)] == [home + "tool.exe"]
    assert evaluate(dry["loop"]) == []
    assert [when(dry, ansible_check_mode=mode) for mode in (True, False)] == [True, False]
    assert cleanup["check_mode"] is False and dry["check_mode"] is False


@pytest.mark.parametrize("task, argv", quorvane_commands(), ids=lambda value: value["name"]
                         if isinstance(value, dict) else " ".join(value[1:]))
def test_every_quorvane_command_of_the_playbook_exists(prefix, task, argv):
    """Each command as the play runs it, the staged executable as
    quorvane.new: none may fall through to the service."""
    program = "quorvane.new" if argv[0] == "{{ quorvane_staged_exe }}" else "quorvane.exe"
    shutil.copy(prefix.exe, prefix.qv / program)
    arguments = [a.replace("{{ quorvane_staged_ini }}", "C:\\qv\\quorvane.ini.staged") for a in argv[1:]]
    result = prefix.run(program, *arguments, timeout=120)
    assert FALL_THROUGH not in prefix.messages(), arguments
    if arguments == ["-v"]:
        assert evaluate("{{ " + task["failed_when"] + " }}",
                        staged_version={"rc": result.returncode, "stdout": result.stdout.decode()}) is False
    elif arguments[0] == "-t":
        # No staged INI here: the gate fails on it, as a roll-out whose render never came must.
        assert result.stdout.decode().splitlines()[-1] == "C:\\qv\\quorvane.ini.staged: 1 error, 0 warnings"
        assert result.returncode == 1


def render_with_ansible(tmp_path, vars_text):
    """The INI as Ansible renders the play's template task from a vars file:
    the play's vars, overridden by the file's, with the task's own options."""
    task = next(task for task in tasks_of(play()["tasks"]) if "ansible.windows.win_template" in task)
    options = task["ansible.windows.win_template"]
    (tmp_path / "vars.yml").write_text(textwrap.dedent(vars_text))
    rendered = tmp_path / "quorvane.ini"
    local = [{"hosts": "localhost", "connection": "local", "gather_facts": False,
              "vars": play()["vars"], "vars_files": [str(tmp_path / "vars.yml")],
              "tasks": [{"ansible.builtin.template": {
                  "src": str(TEMPLATE), "dest": str(rendered), "output_encoding": options["output_encoding"],
                  "newline_sequence": options["newline_sequence"]}}]}]
    (tmp_path / "render.yml").write_text(yaml.safe_dump(local))
    env = dict(os.environ, ANSIBLE_HOME=str(tmp_path / "home"), ANSIBLE_LOCAL_TEMP=str(tmp_path / "tmp"),
               ANSIBLE_NOCOLOR="1")
    result = subprocess.run(["ansible-playbook", "-i", "localhost,", str(tmp_path / "render.yml")],
                            cwd=tmp_path, env=env, capture_output=True, text=True, timeout=180)
    return result, rendered.read_bytes() if rendered.exists() else None


def lay_out_host(prefix, exe, ini, files=("heartbeat_worker.exe",)):
    """C:\\Quorvane as the play leaves it just before its gate: the live
    executable and the example program, the staged executable and INI."""
    home = prefix.root / "drive_c" / "Quorvane"
    home.mkdir()
    shutil.copy(exe, home / "quorvane.exe")
    shutil.copy(exe, home / "quorvane.new")
    for name in files:
        shutil.copy(exe.parent / "examples" / name, home / name)
    (home / "quorvane.ini.staged").write_bytes(ini)
    return home


def gate(prefix):
    """The play's gate, its argv templated for the host, run under Wine."""
    task = named(the_block()["block"], "Check the staged INI with the staged executable, as if it were live")
    argv = [evaluate(argument, **HOST) for argument in task["ansible.windows.win_command"]["argv"]]
    result = subprocess.run(["wine", *argv], env=prefix.env, cwd=prefix.qv, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=60)
    return result.returncode, without_wine_owner(result.stdout.decode("latin-1").split("\r\n"))[1]


def test_the_template_renders_every_kind_of_value_to_an_ini_the_gate_passes(prefix, exe, tmp_path):
    made = prefix.run_with_input(b"s3cret-key\r\n", "quorvane.exe", "-p")
    assert made.returncode == 0, made.stderr
    protected = made.stdout.decode().strip().split("=", 1)[1]
    assert protected.startswith("protected:")
    result, ini = render_with_ansible(tmp_path, f"""\
        quorvane_service: Workers
        quorvane_settings:
          CheckProcessSeconds: 30
          WatchExits: yes
          StopTogether: "no"
          RecoverService: False
          DisplayName: Night workers
          Description: " Runs the queue "
          MetricsFile: ~
        quorvane_environment:
          HTTPS_PROXY: http://proxy.corp:3128
          API_KEY: "{protected}"
        quorvane_slots:
          - CommandLine: 'C:\\Quorvane\\heartbeat_worker.exe heartbeat.txt 30'
            Restart: yes
            KillTree: true
            PauseStart: 1000
            StopRequest: CtrlC
            Environment:
              HEARTBEAT_MODE: quiet
              COUNT: 3
          - CommandLine: 'C:\\Quorvane\\heartbeat_worker.exe other.txt 30'
            Restart: "Yes"
            KillTree: "off"
            StopRequest: CtrlC
        """)
    assert result.returncode == 0, result.stdout + result.stderr
    assert ini.decode("cp1252").split("\r\n") == [
        "; Written by Ansible from quorvane.ini.j2 (examples/rollout.yml): edit the",
        "; inventory or the template, not this file. Quorvane reads the ANSI code page.",
        "[Settings]",
        "ServiceName=Workers",
        "CheckProcessSeconds=30",
        "WatchExits=Yes",
        "StopTogether=No",
        "RecoverService=No",
        "DisplayName=Night workers",
        'Description=" Runs the queue "',
        "",
        "[Environment]",
        "HTTPS_PROXY=http://proxy.corp:3128",
        f"API_KEY={protected}",
        "",
        "[Process0]",
        "CommandLine=C:\\Quorvane\\heartbeat_worker.exe heartbeat.txt 30",
        "Restart=Yes",
        "KillTree=Yes",
        "PauseStart=1000",
        "StopRequest=CtrlC",
        "",
        "[Process0 Environment]",
        "HEARTBEAT_MODE=quiet",
        "COUNT=3",
        "",
        "[Process1]",
        "CommandLine=C:\\Quorvane\\heartbeat_worker.exe other.txt 30",
        "Restart=Yes",
        "KillTree=No",
        "StopRequest=CtrlC",
        ""]
    home = lay_out_host(prefix, exe, ini)
    assert gate(prefix) == (0, ["C:\\Quorvane\\quorvane.ini.staged: 0 errors, 0 warnings", ""])
    assert not (home / "quorvane.ini").exists() and not (home / "quorvane.log").exists()


def test_the_playbooks_defaults_render_an_ini_the_gate_passes(prefix, exe, tmp_path):
    result, ini = render_with_ansible(tmp_path, "{}\n")
    assert result.returncode == 0, result.stdout + result.stderr
    assert ini.decode().split("\r\n")[2:] == ["[Settings]", "ServiceName=Quorvane", "CheckProcessSeconds=60", ""]
    lay_out_host(prefix, exe, ini, files=())
    assert gate(prefix) == (0, ["C:\\Quorvane\\quorvane.ini.staged: 0 errors, 0 warnings", ""])


@pytest.mark.parametrize("vars_text, refusal", [
    ("quorvane_settings: {Description: \"two\\nlines\"}\n",
     "the value of Description holds a line end, which the INI cannot keep"),
    ("quorvane_slots: [{\"Command=Line\": x}]\n", 'the key "Command=Line" cannot be a key of the INI'),
], ids=["a line end in a value", "an equals sign in a key"])
def test_what_the_ini_cannot_hold_fails_the_rendering(tmp_path, vars_text, refusal):
    result, ini = render_with_ansible(tmp_path, vars_text)
    assert result.returncode != 0 and ini is None
    assert refusal in result.stdout


def test_a_rendered_ini_with_an_error_never_replaces_the_live_one(prefix, exe, tmp_path):
    result, ini = render_with_ansible(tmp_path, """\
        quorvane_slots:
          - CommandLine: 'C:\\Quorvane\\not_there.exe'
            Restart: yes
        """)
    assert result.returncode == 0, result.stdout + result.stderr
    home = lay_out_host(prefix, exe, ini, files=())
    live = b"[Settings]\r\nServiceName=Quorvane\r\n"
    (home / "quorvane.ini").write_bytes(live)
    status, lines = gate(prefix)
    assert status == 1 and lines[-2] == "C:\\Quorvane\\quorvane.ini.staged: 1 error, 0 warnings", lines
    # The gate's failure takes the play to the rescue before any task that
    # changes a live file: they all come after it in the block (see above),
    # and with nothing gone live the rescue stops nothing and finds no kept
    # copy to put back.
    assert (home / "quorvane.ini").read_bytes() == live
    assert not list(home.glob("*.previous"))


def test_the_template_writes_every_yes_no_key_as_yes_or_no():
    """The keys read as yes or no are named in the template, so that a word
    of yes or no given for one is written Yes or No: a new such key in the
    table of known keys must join them."""
    table = (REPO / "src" / "config" / "known_keys.h").read_text()
    flags = set(re.findall(r'\{"(\w+)", KeySection::\w+, KeyKind::Flag,', table))
    assert flags
    listed = re.search(r"set flag_keys = \[([^\]]*)\]", TEMPLATE.read_text())
    assert set(re.findall(r"'(\w+)'", listed.group(1))) == flags
