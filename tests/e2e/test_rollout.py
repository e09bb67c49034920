"""The rollout playbook of examples/: Ansible's syntax check passes, every
Quorvane command it runs is one that quorvane.exe carries out (not a mistyped
option falling through to the service), and its INI template renders to a
configuration that "-t" passes."""

import os
import subprocess

import jinja2
import pytest
import yaml

from conftest import REPO
from test_check import check_in_quorvane_home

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


def test_the_playbook_gates_on_the_check_before_it_installs():
    assert quorvane_commands() == [["-t"], ["-i"]]


@pytest.mark.parametrize("arguments", quorvane_commands(), ids=" ".join)
def test_every_quorvane_command_of_the_playbook_exists(prefix, arguments):
    result = prefix.run("quorvane.exe", *arguments, timeout=120)
    assert FALL_THROUGH not in prefix.messages(), arguments
    if arguments == ["-t"]:
        # No INI here: one warning, and the summary.
        assert result.stdout.decode().splitlines()[-1] == "C:\\qv\\quorvane.ini: 0 errors, 1 warning"
    else:
        assert result.returncode == 0, prefix.messages()


def test_the_template_renders_a_configuration_that_passes_the_check(prefix, exe):
    play = plays()[0]
    task = next(task for task in tasks_of(play["tasks"]) if "ansible.windows.win_template" in task)
    options = task["ansible.windows.win_template"]
    # win_template's defaults: trim_blocks on, lstrip_blocks off.
    environment = jinja2.Environment(trim_blocks=True, keep_trailing_newline=True,
                                     undefined=jinja2.StrictUndefined)
    text = environment.from_string(TEMPLATE.read_text()).render(**play["vars"])
    ini = text.replace("\n", options["newline_sequence"]).encode(options["output_encoding"])
    assert ini.isascii()
    # Wine's user may change every file (test_check shows which): only those warnings.
    assert check_in_quorvane_home(prefix, exe, ini)[:2] == (
        0, ["C:\\Quorvane\\quorvane.ini: 0 errors, 0 warnings", ""])
