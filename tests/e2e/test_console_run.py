"""The console run ("-f") under Wine: started in a console of its own by
qv_console.exe, which also sends it the Ctrl+C (under Wine a Ctrl+C raised
for a console reaches only the processes of the sender's own process group,
and a process started from the Unix side without a terminal has no console
to attach to); and its refusal while a service runs this executable."""

import queue
import subprocess
import threading

from conftest import STARTUP, parse_log, service_ini, wait_until

NAME = "QvConsole"
SLOTS = {
    # Ended after its "PauseEnd": it takes no request.
    "Process0": {"CommandLine": r"C:\qv\qv_ignore.exe C:\qv\t0.txt", "PauseEnd": "1000"},
    # Leaves by itself on the Ctrl+C that the run's child sends it, long
    # before its "PauseEnd" would end it (and write no "exit" line).
    "Process1": {"CommandLine": r"C:\qv\qv_ctrlc.exe 200 7 C:\qv\t1.txt", "StopRequest": "CtrlC",
                 "PauseEnd": "60000"},
    "Process2": {"CommandLine": r"C:\qv\qv_msgloop.exe C:\qv\t2.txt"},
}
REFUSED = "runs this executable; stop it before running it in the console\r\n"


class ConsoleRun:
    """quorvane.exe -f under qv_console.exe: its output and error in files,
    the launcher's lines read as they come."""

    def __init__(self, prefix):
        self.prefix = prefix
        self.process = subprocess.Popen(
            prefix.command("qv_console.exe", r"C:\qv\out.txt", r"C:\qv\err.txt", r"C:\qv\quorvane.exe", "-f"),
            env=prefix.env, cwd=prefix.qv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.decode("latin-1").strip())

    def line(self, timeout=60):
        return self.lines.get(timeout=timeout)

    def ctrl_c(self):
        self.process.stdin.write(b"ctrlc\n")
        self.process.stdin.flush()
        return self.line()

    def output(self):
        return (self.prefix.qv / "out.txt").read_bytes()

    def error(self):
        return (self.prefix.qv / "err.txt").read_bytes()


def test_the_console_run_stops_its_programs_at_ctrl_c(prefix):
    prefix.write_ini(service_ini(NAME, "", SLOTS))
    run = ConsoleRun(prefix)
    pid = run.line()
    assert pid.startswith("pid="), pid
    starts = [prefix.wait_starts(f"t{slot}.txt", 1)[0] for slot in range(3)]
    assert run.ctrl_c() == "result=1 error=0"
    assert run.line() == "exit=0"
    assert run.process.wait(timeout=60) == 0

    # Every entry on standard output as it was written to the log.
    assert run.output() == prefix.log_bytes()
    messages = [message for _, message in parse_log(run.output())]
    assert messages[:5] == STARTUP + [NAME, "Running in the console: Ctrl+C or Ctrl+Break stops"], messages
    assert "Stopping: Ctrl+C at the console" in messages
    assert not [message for message in messages if "failed" in message or "sender" in message], messages
    assert run.error() == b""

    # The Ctrl+C reached slot 1's program, through the run's child sender;
    # slot 2's left on the quit message.
    assert [fields[:2] for fields in prefix.trace("t1.txt")] == [["start", str(starts[1])], ["ctrlc", str(starts[1])],
                                                                ["exit", str(starts[1])]]
    assert prefix.trace("t1.txt")[2][2] == "7"
    assert ["quit", str(starts[2])] in prefix.trace("t2.txt")
    # Nothing left: the programs, the run and its senders are gone.
    assert prefix.supervised_alive() == []
    assert [exe for _, exe in prefix.processes() if exe == "quorvane.exe"] == []


def test_the_console_run_is_refused_while_a_service_runs_this_executable(prefix):
    prefix.install_and_start(NAME, service_ini(NAME, "", SLOTS))
    first = [prefix.wait_starts(f"t{slot}.txt", 1) for slot in range(3)]
    before = len(prefix.messages())
    # The service's own name in the INI, then another one: it is the image
    # path of every running service that counts.
    for service_name in (NAME, "QvElse"):
        prefix.write_ini(service_ini(service_name, "", SLOTS))
        result = prefix.run("quorvane.exe", "-f")
        assert result.returncode == 1
        assert result.stderr.decode("latin-1") == f"quorvane: service {NAME} {REFUSED}"
        refusal = STARTUP + [service_name, f"Service {NAME} runs this executable: not run in the console"]
        assert [message for _, message in parse_log(result.stdout)] == refusal
        assert prefix.messages()[before:] == refusal
        before = len(prefix.messages())
    # Nothing launched twice.
    assert [prefix.starts(f"t{slot}.txt") for slot in range(3)] == first
    prefix.write_ini(service_ini(NAME, "", SLOTS))
    prefix.stop_service(NAME)
