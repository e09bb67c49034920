"""The service's properties under Wine: "-i" gives the new service its display
name, description and start type, "-c" changes them on the installed service
while it runs, and "-t" knows the keys and the environment sections. Wine
refuses the delayed start (87) and drops the dependencies that it is given,
so those are tested natively."""

from conftest import SERVICE_RUNNING, STARTUP

NAME = "QvProps"
SERVICE_AUTO_START, SERVICE_DEMAND_START = 2, 3


def config(prefix):
    """What the manager holds for the service: qv_ctl's "config" lines."""
    lines = prefix.run("qv_ctl.exe", "config", NAME).stdout.decode().splitlines()
    fields = dict(line.split("=", 1) for line in lines[1:] if "=" in line)
    fields["start"] = int(lines[0].split("start=")[1].split()[0])
    return fields


def test_install_then_change_while_running(prefix):
    prefix.write_ini(f"[Settings]\nServiceName={NAME}\nDisplayName=Quorvane Web\n"
                     "Description=Serves the site; ask ops before stopping\nStartType=Manual\n"
                     "[Process0]\nCommandLine=C:\\qv\\qv_ignore.exe C:\\qv\\a.txt\n")
    assert prefix.quorvane("-i") == (0, STARTUP + [NAME, f"Service {NAME} installed",
                                                   f"Service {NAME}: Description set to Serves the site; ask ops "
                                                   "before stopping"])
    got = config(prefix)
    assert (got["display"], got["description"], got["start"]) == (
        "Quorvane Web", "Serves the site; ask ops before stopping", SERVICE_DEMAND_START)

    assert prefix.ctl("start", NAME)["result"] == 1
    prefix.wait_state(NAME, SERVICE_RUNNING)
    prefix.wait_starts("a.txt", 1)
    prefix.write_ini(f"[Settings]\nServiceName={NAME}\nDisplayName=Web, renamed\nStartType=Automatic\n"
                     "[Process0]\nCommandLine=C:\\qv\\qv_ignore.exe C:\\qv\\a.txt\n")
    assert prefix.quorvane("-c") == (0, STARTUP + [NAME, f"Service {NAME}: DisplayName set to Web, renamed",
                                                   f"Service {NAME}: Description removed",
                                                   f"Service {NAME}: StartType set to Automatic",
                                                   f"Service {NAME}: DependOnService removed"])
    got = config(prefix)
    assert (got["display"], "description" in got, got["start"]) == ("Web, renamed", False, SERVICE_AUTO_START)
    assert prefix.state(NAME) == SERVICE_RUNNING
    assert len(prefix.starts("a.txt")) == 1
    prefix.stop_service(NAME)


def test_what_wine_refuses_is_logged_and_fails_the_command(prefix):
    prefix.write_ini(f"[Settings]\nServiceName={NAME}\nStartType=Delayed\nDependOnService=RpcSs\n")
    # Installed all the same, automatic, its dependencies dropped by Wine.
    assert prefix.quorvane("-i") == (1, STARTUP + [NAME, f"Service {NAME} installed",
                                                   f"Failed to set StartType of service {NAME}, error code = 87"])
    got = config(prefix)
    assert (got["display"], got["start"], got["dependencies"]) == (NAME, SERVICE_AUTO_START, "")
    assert prefix.quorvane("-c")[0] == 1


def test_check_knows_the_keys_and_the_environment_sections(prefix):
    prefix.write_ini(f"[Settings]\nServiceName={NAME}\nDisplayName=Web\nDescription=Serves\nStartType=Sometimes\n"
                     "DependOnService=RpcSs,QvNotInstalled\n"
                     "[Environment]\nNODE_ENV=production\nAPI_TOKEN=abc\nno equals sign\n"
                     "[Process0]\nCommandLine=C:\\qv\\qv_ignore.exe\nStopRequest=CtrlC\n"
                     "[Process0 Environment]\nPORT=8080\n"
                     "[Process5 Environment]\nPORT=8081\n")
    result = prefix.run("quorvane.exe", "-t")
    assert result.returncode == 1
    assert result.stdout.decode().splitlines() == [
        "warning [Environment] API_TOKEN: in clear text; protect it with quorvane -p and put the value it "
        "prints after the name",
        "warning [Environment]: line 10 has no \"=\" and sets nothing",
        "warning [Process5 Environment]: never read: [Process5] has no CommandLine",
        "error [Settings] StartType: \"Sometimes\" is none of Automatic, Delayed and Manual: -i and -c refuse it",
        "warning [Settings] DependOnService: service QvNotInstalled is not installed; the service cannot start "
        "until it is",
        "C:\\qv\\quorvane.ini: 1 error, 4 warnings",
    ]
