"""The rollout playbook of examples/: Ansible's syntax check passes, every
Quorvane command it runs is one that quorvane.exe carries out (not a mistyped
option falling through to the service), its gate runs under --check and comes
before anything live changes, and its INI template renders to a staged file
that "-t" of that file passes."""

import os
import shutil
import subprocess

import jinja2
import pytest
import yaml

from conftest import REPO, without_wine_owner

PLAYBOOK = REPO / "examples" / "rollout.yml"
TEMPLATE = REPO / "examples" / "quorvane.ini.j2"
FALL_THROUGH = "StartServiceCtrlDispatcher failed, error code = 1063"


def plays():
    return yaml.safe_load(PLAYBOOK.read_text())


def tasks_of(tasks):
    for task in tasks or []:
        yield task
        for part in ("block", "rescue", "always"):
            yield from tasks_of(task.get(part))


def quorvane_commands():
    commands = []
    for play in plays():
        for task in tasks_of(play.get("tasks")):
            for module in ("ansible.windows.win_command", "win_command"):
                argv = (task.get(module) or {}).get("argv")
                if argv and argv[0].lower().endswith("quorvane.exe"):
                    commands.append(argv[1:])
    return commands


def test_the_playbook_passes_the_syntax_check(tmp_path):
    env = dict(os.environ, ANSIBLE_HOME=str(tmp_path), ANSIBLE_LOCAL_TEMP=str(tmp_path / "tmp"))
    result = subprocess.run(["ansible-playbook", "-i", "localhost,", "--syntax-check", str(PLAYBOOK)],
                            cwd=PLAYBOOK.parent, env=env, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stdout + result.stderr


STAGED = "{{ quorvane_staged_ini }}"


def test_the_playbook_gates_on_the_check_before_it_installs():
    assert quorvane_commands() == [["-t", STAGED], ["-i"]]


def test_the_gate_runs_under_check_and_before_the_live_ini_changes():
    tasks = list(tasks_of(plays()[0]["tasks"]))

    def index(module, **options):
        found = [i for i, task in enumerate(tasks)
                 if all((task.get(module) or {}).get(k) == v for k, v in options.items()) and module in task]
        assert found, (module, options)
        return found

    live = "{{ quorvane_dir }}\\quorvane.ini"
    [render] = index("ansible.windows.win_template", dest=STAGED)
    [gate] = [i for i in index("ansible.windows.win_command")
              if tasks[i]["ansible.windows.win_command"]["argv"][1] == "-t"]
    [put] = index("ansible.windows.win_copy", src=STAGED, dest=live, remote_src=True)
    assert render < gate < put
    # win_command and win_template do nothing under --check unless told to.
    assert tasks[render].get("check_mode") is False and tasks[gate].get("check_mode") is False
    for path in (STAGED, live):
        [inheritance] = index("ansible.windows.win_acl_inheritance", path=path, state="absent")
        grants = index("ansible.windows.win_acl", path=path, type="allow")
        assert [tasks[i]["loop"] for i in grants] == [["Administrators", "SYSTEM"]], path
        assert grants[0] < inheritance, "access taken away before it is granted"
        assert path != STAGED or inheritance < gate
    for task in tasks:
        assert "start_mode" not in (task.get("ansible.windows.win_service") or {}), task["name"]


@pytest.mark.parametrize("arguments", quorvane_commands(), ids=" ".join)
def test_every_quorvane_command_of_the_playbook_exists(prefix, arguments):
    arguments = [a.replace(STAGED, "C:\\qv\\quorvane.ini.staged") for a in arguments]
    result = prefix.run("quorvane.exe", *arguments, timeout=120)
    assert FALL_THROUGH not in prefix.messages(), arguments
    if arguments[0] == "-t":
        # No staged INI here: the gate fails on it, as a roll-out whose render
        # never came must.
        assert result.stdout.decode().splitlines()[-1] == "C:\\qv\\quorvane.ini.staged: 1 error, 0 warnings"
        assert result.returncode == 1
    else:
        assert result.returncode == 0, prefix.messages()


# The defaults, and slots that run what quorvane_files copies, as the
# playbook's comment shows.
EXAMPLE = {"quorvane_files": ["heartbeat_worker.exe"],
           "quorvane_slots": [{"CommandLine": "C:\\Quorvane\\heartbeat_worker.exe heartbeat.txt 30",
                               "PauseStart": 1000, "Restart": "Yes", "StopRequest": "CtrlC"}]}


@pytest.mark.parametrize("overrides", [{}, EXAMPLE], ids=["defaults", "slots with their files"])
def test_the_template_renders_a_staged_configuration_that_passes_the_check(prefix, exe, overrides):
    """As the playbook lays a host out: the executable and the files of
    quorvane_files in its folder, the staged INI beside them, and "-t" of
    the staged file run from another folder."""
    play = plays()[0]
    task = next(task for task in tasks_of(play["tasks"]) if "ansible.windows.win_template" in task)
    options = task["ansible.windows.win_template"]
    variables = dict(play["vars"], **overrides)
    # win_template's defaults: trim_blocks on, lstrip_blocks off.
    environment = jinja2.Environment(trim_blocks=True, keep_trailing_newline=True,
                                     undefined=jinja2.StrictUndefined)
    text = environment.from_string(TEMPLATE.read_text()).render(**variables)
    ini = text.replace("\n", options["newline_sequence"]).encode(options["output_encoding"])
    assert ini.isascii()
    assert ini.count(b"[Process") == len(variables["quorvane_slots"])
    staged = environment.from_string(variables["quorvane_staged_ini"]).render(**variables)
    assert staged == "C:\\Quorvane\\quorvane.ini.staged"
    home = prefix.root / "drive_c" / "Quorvane"
    home.mkdir()
    shutil.copy(exe, home / "quorvane.exe")
    for name in variables["quorvane_files"]:
        shutil.copy(exe.parent / "examples" / name, home / name)
    (home / "quorvane.ini.staged").write_bytes(ini)
    result = subprocess.run(["wine", "C:\\Quorvane\\quorvane.exe", "-t", staged], env=prefix.env, cwd=prefix.qv,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    # Wine's user may change every file (test_check shows which): only those warnings.
    assert (result.returncode, without_wine_owner(result.stdout.decode("latin-1").split("\r\n"))[1]) == (
        0, ["C:\\Quorvane\\quorvane.ini.staged: 0 errors, 0 warnings", ""])
    assert not (home / "quorvane.ini").exists() and not (home / "quorvane.log").exists()
