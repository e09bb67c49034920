"""What a failing command says at the console under Wine: one line on
standard error with the system's text and the error's number, nothing on
standard output, the exit status and the log as before. Wine words its own
texts, so only the number and that a text is there are checked."""

import re

from conftest import service_ini

NAME = "QvEval"


def said(prefix, *args):
    result = prefix.run("quorvane.exe", *args)
    assert result.stdout == b"", (args, result.stdout)
    return result.returncode, result.stderr.decode("latin-1")


def failure_line(what, error):
    """One line: what failed, a text of at least a word, the number."""
    return re.compile(rf"quorvane: {re.escape(what)}: \S.*\S \({error}\)\r\n")


def test_each_failing_command_says_why_on_standard_error(prefix):
    prefix.write_ini(service_ini(NAME, "CheckProcessSeconds=0",
                                 {"Process0": {"CommandLine": r"C:\qv\qv_ignore.exe C:\qv\t0.txt"}}))
    # Before the service exists.
    for args, what, error in [(["-k", "NoSuch"], "cannot open service NoSuch", 1060),
                              (["-r", "NoSuch", "a"], "cannot open service NoSuch", 1060),
                              (["-u"], f"cannot open service {NAME}", 1060),
                              (["-b", "3"], f"cannot open service {NAME}", 1060)]:
        code, err = said(prefix, *args)
        assert code == 1 and failure_line(what, error).fullmatch(err), (args, err)

    assert said(prefix, "-i") == (0, "")
    code, err = said(prefix, "-i")
    assert code == 1 and failure_line(f"cannot create service {NAME}", 1073).fullmatch(err), err
    # The log keeps its entry as it was.
    assert prefix.messages()[-1] == f"Failed to create service {NAME}, error code = 1073"

    code, err = said(prefix, "-k", NAME)
    assert code == 1 and failure_line(f"cannot stop service {NAME}", 1062).fullmatch(err), err

    prefix.start(NAME)
    prefix.wait_starts("t0.txt", 1)
    code, err = said(prefix, "-r", NAME)
    assert code == 1 and failure_line(f"cannot start service {NAME}", 1056).fullmatch(err), err
    assert said(prefix, "-b", "200") == (1, "quorvane: no slot 200: give 0 to 126, or 127 for every slot\r\n")
    assert prefix.messages()[-2:] == ["Invalid argument to BounceProcess: 200", "Failed to bounce process 200"]

    # A slot without a program: a warning, the request sent, success.
    code, err = said(prefix, "-b", "9")
    assert (code, err) == (0, 'quorvane: warning: slot 9 has no program in the INI (no "CommandLine" of more '
                              'than 4 characters in [Process9]); the restart is sent all the same\r\n')
    assert prefix.messages()[-1] == "Bounced process 9"
    assert said(prefix, "-b", "0") == (0, "")
    assert said(prefix, "-k", NAME) == (0, "")
