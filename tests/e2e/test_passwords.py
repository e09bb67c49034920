"""Account passwords kept out of the clear, under Wine: "-p" turns a password
read from standard input into the protected "Password" line, and the service
unprotects such a value for the logon. Wine's logon takes any password and the
launch under its token then fails with 6, so the logon is known to have been
reached by that failure (a value that cannot be unprotected stops before it).
What a real logon makes of the password is tested natively."""

import base64
import re
import time

from conftest import SERVICE_STOPPED, STARTUP, _end_wine, wait_until

NAME = "QvPw"
LINE = re.compile(rb"Password=(protected:([A-Za-z0-9+/]+=*))\r\n")


def protect(prefix, data):
    result = prefix.run_with_input(data, "quorvane.exe", "-p")
    return result.returncode, result.stdout, result.stderr


def test_protect_prints_the_line_and_writes_no_log(prefix):
    for data in [b"Sw0rdfish!\r\n", b"Sw0rdfish!\n", b"Sw0rdfish!", b"Sw0rdfish!\r\nnext line\r\n"]:
        status, out, err = protect(prefix, data)
        assert (status, err) == (0, b""), data
        match = LINE.fullmatch(out)
        assert match, out
        assert b"Sw0rdfish!" not in base64.b64decode(match.group(2))
    assert len(match.group(1)) <= 499
    assert not (prefix.qv / "quorvane.log").exists()


def test_protect_refuses_what_it_cannot_protect(prefix):
    # Wine's blobs take 146 bytes and the password in blocks of 8, so 400
    # characters are past what a setting holds once protected.
    cases = [
        (b"", "No password given"),
        (b"\r\nSw0rdfish!\r\n", "No password given"),
        (b"x" * 500 + b"\r\n", "The password is longer than 499 characters"),
        (b"x" * 400 + b"\r\n",
         "The protected password would be longer than 499 characters: use a shorter password"),
    ]
    for data, why in cases:
        assert protect(prefix, data) == (1, b"", why.encode() + b"\r\n"), why
    assert not (prefix.qv / "quorvane.log").exists()


def corrupted(value):
    """The protected value with the last byte of its blob changed: still
    base64, but the blob's signature no longer matches."""
    blob = bytearray(base64.b64decode(value[len("protected:"):]))
    blob[-1] ^= 0x01
    return "protected:" + base64.b64encode(bytes(blob)).decode()


def files_holding(root, secret, since):
    """The files under root written since then that hold secret, as bytes or
    as UTF-16."""
    found = []
    for path in root.rglob("*"):
        if path.is_symlink() or not path.is_file() or path.stat().st_mtime < since:
            continue
        data = path.read_bytes()
        if secret.encode() in data or secret.encode("utf-16-le") in data:
            found.append(path.relative_to(root))
    return found


def test_service_unprotects_for_the_logon_only(prefix):
    begun = time.time() - 1
    clear, plain = "Pr0tected-Pw-7", "Pl4in-Pw-3"
    status, out, _ = protect(prefix, clear.encode() + b"\r\n")
    assert status == 0
    value = LINE.fullmatch(out).group(1).decode()
    program = r"C:\qv\qv_ignore.exe C:\qv\all.txt slot{}"
    slots = {
        0: {"UserName": "alice", "Password": value},
        1: {"UserName": "bob", "Password": corrupted(value)},
        2: {"UserName": "carol", "Password": "protected:not*base64"},
        3: {"UserName": "dave", "Password": plain},
    }
    head = STARTUP + [NAME]
    since = prefix.run_service(NAME, "CheckProcessSeconds=0", {
        f"Process{slot}": {"CommandLine": program.format(slot), **keys} for slot, keys in slots.items()})
    # Wine's logon gives a placeholder token, which cannot be closed either (6).
    expected = [
        f"Failed to start program '{program.format(0)}' as user 'alice', error code = 6",
        "CloseHandle failed, error code = 6",
        "Password of process 1 cannot be unprotected, error code = 13",
        "Password of process 2 cannot be unprotected, error code = 13",
        f"Failed to start program '{program.format(3)}' as user 'dave', error code = 6",
        "CloseHandle failed, error code = 6",
    ]
    wait_until(lambda: len(prefix.messages()) >= since + len(head) + len(expected), 20,
               "the four launches")
    assert prefix.messages()[since:] == head + expected
    assert prefix.trace("all.txt") == []

    fields = prefix.ctl("control", NAME, 1)
    assert fields.get("result") == 1 or fields.get("error") == 109, fields
    prefix.wait_state(NAME, SERVICE_STOPPED)
    # Wine writes its registry when it ends: look at the files after that.
    _end_wine(prefix.root)
    assert files_holding(prefix.root, clear, begun) == []
    assert files_holding(prefix.root, plain, begun) == [prefix.qv.relative_to(prefix.root) / "quorvane.ini"]
