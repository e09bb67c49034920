"""A soak of the real service under Wine: many slots of the helper programs
(some ending by themselves, some under KillTree, a few of those behind a cmd
launcher, some with their output kept) while, all at once, programs are killed at random (TerminateProcess
from another Windows process, or SIGKILL of their Wine process), "-b n" and
"-b 127" arrive from several processes, slot sections are edited and the log
is taken away. Then, and throughout:

- no slot ever has two live programs;
- every killed program whose slot asks for a restart comes back;
- the service's handle count and resident memory, measured in the same quiet
  state before and after, are back where they were;
- no program survives the final stop;
- every byte of every log file is part of a whole entry, and no entry of a
  "-b" run is missing;
- "-s json", read in a loop, always prints the whole object of a service that
  is up.

Instances are told apart by the Wine process's Unix id and start time, read
from /proc (Wine reuses Windows process ids within seconds). The slot of an
instance is the trace file named on its command line.

test_soak.py runs a short form with fixed seeds; for a long one, from the
repository:

    /usr/bin/python3 tests/e2e/soak.py --seconds 3600 [--slots 64] [--seed N] [--watch-exits]

which draws a seed unless given one and prints it, with the command that
repeats the run, before anything else. The seed fixes the schedule's random
choices, not the order in which the threads meet, so a run is not exact:
a fault that a seed finds shows in most of its runs, not in all. Every failure
says the seed and the command that repeats it.
"""

import argparse
import collections
import json
import os
import random
import re
import shlex
import shutil
import signal
import sys
import tempfile
import threading
import time
from pathlib import Path

from conftest import (REPO, SERVICE_STOPPED, Prefix, _boot_template,
                      _end_wine, copy_template, parse_fields, parse_log, wait_until)

NAME = "QvSoak"
PROGRAMS = ("qv_ignore.exe", "qv_msgloop.exe", "qv_exit.exe")
TRACE = re.compile(rb"C:\\qv\\t(\d+)\.txt")
# Two instances of one slot seen together for longer than this are two live
# programs; a shorter overlap is a killed Wine process that is still leaving.
OVERLAP_SECONDS = 1.0


def program_of(command):
    """The file name of a Wine process's program, from its command line."""
    return command.split(b"\0")[0].split(b"\\")[-1].lower().decode("latin-1")


def supervised(command):
    return program_of(command) in PROGRAMS


def launcher(command):
    return program_of(command) in ("cmd", "cmd.exe") and TRACE.search(command) is not None


class ProcessView:
    """The Wine processes of one prefix, read from /proc."""

    def __init__(self, root):
        self.mark = f"WINEPREFIX={root}".encode()
        self.foreign = set()  # (pid, start) of processes of other prefixes or none

    def scan(self):
        """(pid, start ticks, state, command line) of each process of the prefix."""
        found = []
        for entry in os.scandir("/proc"):
            if not entry.name.isdigit():
                continue
            pid = int(entry.name)
            try:
                stat = Path(f"/proc/{pid}/stat").read_text()
                # The name in parentheses may hold spaces: fields count from its end.
                fields = stat[stat.rindex(")") + 2:].split()
                state, start = fields[0], int(fields[19])
                if (pid, start) in self.foreign:
                    continue
                if self.mark not in Path(f"/proc/{pid}/environ").read_bytes().split(b"\0"):
                    self.foreign.add((pid, start))
                    continue
                command = Path(f"/proc/{pid}/cmdline").read_bytes()
            except (OSError, ValueError, IndexError):
                continue
            found.append((pid, start, state, command))
        return found

    def service_pid(self):
        """The Unix id of the service's process: quorvane.exe without arguments
        (every "-b" run has some)."""
        for pid, _, state, command in self.scan():
            words = [word for word in command.split(b"\0") if word]
            if state not in "ZX" and words == [b"C:\\qv\\quorvane.exe"]:
                return pid
        return None


def killed_in_start(message):
    """A launch whose program was killed by SIGKILL before Wine had finished
    starting it: CreateProcess then fails with 1359 (measured: one such kill
    in about 17 of a program just seen in /proc). Not the service's fault; the
    exit monitor launches the slot again."""
    return message.startswith("Failed to start program ") and message.endswith(", error code = 1359")


def status_problem(result, restarts):
    """What is wrong with a "-s json" run while the service is up, or None.
    restarts(slot): whether the slot asks to be relaunched."""
    if result.returncode not in (0, 2):  # 2: up, with some slot not running
        return f"-s json exited {result.returncode}: {result.stderr[-300:]!r}"
    try:
        shown = json.loads(result.stdout)
    except ValueError as error:
        return f"-s json printed no JSON ({error}): {result.stdout[-300:]!r}"
    service, slots = shown.get("service") or {}, shown.get("slots")
    if not service.get("up") or service.get("state") != "RUNNING" or slots is None:
        return f"-s json: {result.stdout[:300]!r}"
    numbers = [slot["slot"] for slot in slots]
    if numbers != sorted(set(numbers)):
        return f"-s json: slots out of order or twice: {numbers}"
    for slot in slots:
        # The service that wrote the record runs: nothing is orphaned. Only
        # a "Restart" no slot, its program ended with 0, is done.
        if slot["state"] == "done" and restarts(slot["slot"]):
            return f"-s json: a slot that restarts is done: {slot}"
        if slot["state"] not in ("running", "ended", "waiting", "empty", "starting", "done") or \
                (slot["state"] == "running" and slot["pid"] is None):
            return f"-s json: {slot}"
    return None


def resident_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


class Soak:
    def __init__(self, prefix, seconds, slots, seed, watch):
        self.prefix = prefix
        self.command = repeat_command(seconds, slots, seed, watch, prefix.exe, prefix.tools_dir)
        self.watch = watch  # WatchExits: ends seen as they happen, the crash-loop guard
        self.seconds = seconds
        self.slots = slots
        self.extra = slots  # a slot whose section comes and goes
        self.random = random.Random(seed)
        self.seed = seed
        self.view = ProcessView(prefix.root)
        self.stop = threading.Event()
        self.lock = threading.Lock()
        self.errors = []
        # (pid, start) -> [slot, first seen, last seen]
        self.instances = {}
        self.overlaps = {}  # (slot, a, b) -> [first seen together, last seen together]
        self.kills = []  # (time, slot, how)
        self.bounces = []  # (target, exit status)
        self.edits = 0
        self.takes = 0
        self.entries = []  # messages of the log files taken away
        self.memory = []
        self.status_reads = 0
        self.program = {slot: self.base_program(slot) for slot in range(slots)}
        self.pause_end = {slot: 100 for slot in range(slots)}
        self.extra_on = False

    # --- configuration -----------------------------------------------
    def base_program(self, slot):
        """Slots 4, 12, 20... start qv_ignore.exe through cmd, a launcher whose
        child a stop must not leave behind."""
        if slot % 8 == 4:
            return "cmd"
        return ("qv_ignore.exe", "qv_msgloop.exe", "qv_exit.exe", "qv_ignore.exe")[slot % 4]

    def keeps_output(self, slot):
        """Slots 1, 6, 9, 14... keep their programs' output in a file: a pipe
        and its reader for every launch."""
        return slot < self.slots and slot % 8 in (1, 6)

    def output_file(self, slot):
        return rf"C:\qv\out{slot}.txt" if self.keeps_output(slot) else ""

    def kill_tree(self, slot):
        """Slots 4, 5, 12, 13... run in a job of their own."""
        return slot < self.slots and slot % 8 in (4, 5)

    def restarts(self, slot):
        """Slots 3, 7, 11... do not ask for a restart: a kill leaves them down
        until a "-b"."""
        return slot < self.slots and slot % 4 != 3

    def command_line(self, slot, program):
        trace = rf"C:\qv\t{slot}.txt"
        if program == "qv_exit.exe":
            # Ends by itself after 1.5 to 4 s: the exit monitor brings it back.
            return rf"C:\qv\qv_exit.exe {1500 + 97 * slot % 2500} 3 {trace}"
        if program == "cmd":
            return rf"cmd /c C:\qv\qv_ignore.exe {trace}"
        return rf"C:\qv\{program} {trace}"

    def ini(self, quiet):
        """The soak's INI, or the quiet one in which the handles and memory are
        measured: every slot a program that stays (its first one, or
        qv_ignore.exe for one that ends by itself), and the extra slot only
        while extra_on (which the start has, so that whatever a slot keeps once
        it has run is there before as after)."""
        text = f"[Settings]\nServiceName={NAME}\nCheckProcessSeconds=1\nWatchExits={'Yes' if self.watch else 'No'}\n"
        # A guard that gives up little time: a run of a second is a good one,
        # and after failed starts (a kill soon after a launch is one) no
        # relaunch waits more than 2 s, so that every killed program is back
        # within the run.
        guard = "RestartThrottle=1000\nRestartDelay=100\nRestartDelayMax=2000\n"
        for slot in range(self.slots):
            program = self.program[slot]
            if quiet:
                program = self.base_program(slot).replace("qv_exit.exe", "qv_ignore.exe")
            restart = "Yes" if quiet or self.restarts(slot) else "No"
            text += (f"[Process{slot}]\nCommandLine={self.command_line(slot, program)}\n"
                     f"Restart={restart}\nKillTree={'Yes' if self.kill_tree(slot) else 'No'}\nPauseStart=0\n"
                     f"OutputFile={self.output_file(slot)}\n{guard}"
                     f"PauseEnd={100 if quiet else self.pause_end[slot]}\n")
        if self.extra_on:
            text += (f"[Process{self.extra}]\nCommandLine={self.command_line(self.extra, 'qv_msgloop.exe')}\n"
                     "Restart=Yes\nPauseStart=0\n")
        return text

    def write_ini(self, quiet=False):
        lines = self.ini(quiet).strip("\n").splitlines()
        path = self.prefix.qv / "quorvane.ini"
        temporary = path.with_suffix(".new")
        temporary.write_bytes("".join(line + "\r\n" for line in lines).encode())
        # Whole at once, as an editor that saves to a new file and renames it:
        # the checks below depend on what each slot asked for.
        os.replace(temporary, path)

    # --- the processes -------------------------------------------------
    def sample(self):
        """Notes every live instance of a supervised program; two of one slot
        at once are noted as an overlap."""
        now = time.monotonic()
        live = {}
        for pid, start, state, command in self.view.scan():
            if state in "ZX" or not supervised(command):
                continue
            match = TRACE.search(command)
            if not match:
                continue
            slot = int(match.group(1))
            key = (pid, start)
            with self.lock:
                record = self.instances.setdefault(key, [slot, now, now])
                record[2] = now
            live.setdefault(slot, []).append(key)
        with self.lock:
            for slot, keys in live.items():
                keys.sort()
                for i, a in enumerate(keys):
                    for b in keys[i + 1:]:
                        record = self.overlaps.setdefault((slot, a, b), [now, now])
                        record[1] = now
        return live

    def live(self, slot):
        return self.sample().get(slot, [])

    def all_up(self, slots, extra=None):
        """Each of slots has a program; with extra=0, the extra slot none. (Two
        in one slot are the overlap check's to report.)"""
        live = self.sample()
        return (all(live.get(slot) for slot in slots) and
                (extra is None or len(live.get(self.extra, [])) == extra))

    # --- the activities ------------------------------------------------
    def sampler(self):
        while not self.stop.is_set():
            self.sample()
            time.sleep(0.1)

    def killer(self):
        while not self.stop.wait(self.random.uniform(0.15, 0.5)):
            slot = self.random.randrange(self.slots + 1)
            if self.random.random() < 0.5:
                keys = self.live(slot)
                if not keys:
                    continue
                try:
                    os.kill(keys[0][0], signal.SIGKILL)
                except ProcessLookupError:
                    continue
                how = "sigkill"
            else:
                pid = self.last_start(slot)
                if not pid or self.prefix.ctl("kill", pid, 9, self.running_program(slot)).get("result") != 1:
                    continue
                how = "terminate"
            with self.lock:
                self.kills.append((time.monotonic(), slot, how))

    def last_start(self, slot):
        """The Windows process id of the slot's latest start, from whole lines."""
        path = self.prefix.qv / f"t{slot}.txt"
        lines = path.read_bytes().split(b"\n")[:-1] if path.exists() else []
        starts = [line.split()[1] for line in lines if line.startswith(b"start ")]
        return int(starts[-1]) if starts else None

    def running_program(self, slot):
        if slot == self.extra:
            return "qv_msgloop.exe"
        return self.program[slot].replace("cmd", "qv_ignore.exe")

    def bouncer(self):
        while not self.stop.is_set():
            target = 127 if self.random.random() < 0.1 else self.random.randrange(self.slots + 1)
            result = self.prefix.run("quorvane.exe", "-b", target, timeout=120)
            with self.lock:
                self.bounces.append((target, result.returncode))

    def status_reader(self):
        """Reads "-s json" again and again while the service rewrites its
        status file: always the whole object, the service up, each slot once."""
        while not self.stop.wait(0.3):
            result = self.prefix.run("quorvane.exe", "-s", "json", timeout=60)
            self.status_reads += 1
            problem = status_problem(result, self.restarts)
            if problem:
                self.errors.append(problem)

    def editor(self):
        while not self.stop.wait(self.random.uniform(1.0, 2.0)):
            slot = self.random.randrange(self.slots)
            if self.program[slot] in ("qv_ignore.exe", "qv_msgloop.exe") and self.restarts(slot):
                self.program[slot] = ("qv_msgloop.exe" if self.program[slot] == "qv_ignore.exe"
                                      else "qv_ignore.exe")
            self.pause_end[slot] = self.random.choice((50, 100, 300))
            if self.random.random() < 0.3:
                self.extra_on = not self.extra_on
            self.write_ini()
            self.edits += 1

    def log_taker(self):
        while not self.stop.wait(self.random.uniform(3.0, 5.0)):
            self.take_log()

    def take_log(self):
        """The log disappears from under the service: renamed away, read once
        every writer that had it open is done, then deleted."""
        path = self.prefix.qv / "quorvane.log"
        piece = self.prefix.qv / f"taken{self.takes}.log"
        try:
            os.rename(path, piece)
        except FileNotFoundError:
            return
        self.takes += 1
        time.sleep(1.0)
        self.read_piece(piece)
        piece.unlink()

    def read_piece(self, path):
        try:
            entries = parse_log(path.read_bytes())
        except AssertionError as error:
            self.errors.append(f"{path.name}: {error}")
            return
        self.entries += [message for _, message in entries]

    def memory_watch(self, pid):
        while not self.stop.wait(2.0):
            try:
                self.memory.append(resident_kib(pid))
            except OSError:
                return

    # --- the run ---------------------------------------------------------
    def quiet_figures(self, what):
        """Handles and resident memory in the quiet state: the quiet INI, every
        slot restarted once, all of them up, no console left, the count
        steady."""
        self.write_ini(quiet=True)
        status = self.prefix.run("quorvane.exe", "-b", 127, timeout=180).returncode
        self.bounces.append((127, status))
        assert status == 0
        wait_until(lambda: self.all_up(range(self.slots), extra=0), 120, f"every slot up ({what})")
        # After the restart: its stops, too, may end a program that is still
        # being started.
        setattr(self, f"consoles_{what}", self.end_consoles())
        # The handle count may move while the last launches settle: take it
        # once two readings a second apart agree.
        def steady():
            first = self.handles()
            time.sleep(1.0)
            return first if first == self.handles() else None
        handles = wait_until(steady, 60, f"a steady handle count ({what})", interval=0.5)
        setattr(self, f"threads_{what}", self.threads())
        setattr(self, f"handle_types_{what}", self.handle_types())
        return handles, resident_kib(self.service)

    def end_consoles(self):
        """Ends the prefix's conhost.exe processes, and tells how many there
        were. Wine leaves one behind when a program is killed while its console
        is being made, and it holds what it inherited from the program: the
        output pipe of a slot that keeps its programs' output among it. The
        service reads a pipe for as long as anyone holds it, so that no holder
        is ever held up, and so keeps its read end and an event (two handles)
        until the last holder is gone; then it lets them go, which this shows
        too. All of them are ended: under Wine a program that the service
        launched runs without one once it has started (a soak's quiet state
        has none but those left over), and every Wine process has init as its
        Unix parent, so one left over cannot be told apart by its parent."""
        left = {(pid, start) for pid, start, state, command in self.view.scan()
                if state not in "ZX" and program_of(command) == "conhost.exe"}
        for pid, _ in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        wait_until(lambda: not any((pid, start) in left and state not in "ZX"
                                   for pid, start, state, _ in self.view.scan()),
                   30, "the consoles to end")
        return len(left)

    def handles(self):
        fields = parse_fields(self.prefix.run("qv_handles.exe", NAME).stdout.decode())
        assert fields.get("result") == 1, fields
        return fields["handles"]

    def handle_types(self):
        """The service's handles: value -> "type index name" (the index is the
        system's handle table's)."""
        lines = self.prefix.run("qv_handles.exe", NAME, "list").stdout.decode().splitlines()[1:]
        handles = {}
        for line in lines:
            fields = dict(field.split("=", 1) for field in line.split())
            handles[int(fields["handle"])] = f"{fields['type']} {fields['name']}"
        return handles

    def handle_change(self):
        """The object types whose count differs after the run from before, with
        the change, and the handles after whose value or type is new."""
        before, after = self.handle_types_before, self.handle_types_after
        kinds = collections.Counter(after.values())
        kinds.subtract(before.values())
        return {"types": {kind: change for kind, change in sorted(kinds.items()) if change},
                "new": {hex(value): kind for value, kind in sorted(after.items()) if before.get(value) != kind}}

    def run(self):
        begun = time.monotonic()
        self.extra_on = True
        self.write_ini(quiet=True)
        self.prefix.install(NAME)
        self.prefix.start(NAME)
        self.service = wait_until(self.view.service_pid, 30, "the service's process")
        wait_until(lambda: self.all_up(range(self.slots), extra=1), 60, "every slot up")
        self.extra_on = False
        self.handles_before, self.memory_before = self.quiet_figures("before")

        self.write_ini()
        threads = [threading.Thread(target=self.sampler), threading.Thread(target=self.killer),
                   threading.Thread(target=self.editor), threading.Thread(target=self.log_taker),
                   threading.Thread(target=self.memory_watch, args=(self.service,)),
                   threading.Thread(target=self.status_reader)]
        threads += [threading.Thread(target=self.bouncer) for _ in range(3)]
        soak_begun = time.monotonic()
        for thread in threads:
            thread.start()
        self.stop.wait(self.seconds)
        self.stop.set()
        for thread in threads:
            thread.join()
        self.soaked = time.monotonic() - soak_begun

        # Every killed program of a slot that asks for it comes back; the
        # sampler's record shows an instance of its slot first seen after it.
        self.extra_on = False
        self.write_ini()
        asking = [(at, slot) for at, slot, _ in self.kills if self.restarts(slot)]
        wait_until(lambda: self.all_up(s for s in range(self.slots) if self.restarts(s)), 60,
                   "every restarting slot up after the soak")
        self.handles_after, self.memory_after = self.quiet_figures("after")
        with self.lock:
            firsts = [(record[1], record[0]) for record in self.instances.values()]
        self.not_back = [(at, slot) for at, slot in asking
                         if not any(seen > at and s == slot for seen, s in firsts)]

        self.stop_service()
        self.survivors = [command for _, _, state, command in self.view.scan()
                          if state not in "ZX" and (supervised(command) or launcher(command))]
        self.read_piece(self.prefix.qv / "quorvane.log")
        for path in sorted(self.prefix.qv.glob("taken*.log")):
            self.read_piece(path)
        self.duration = time.monotonic() - begun

    def stop_service(self):
        fields = self.prefix.ctl("control", NAME, 1)
        # Wine now and then loses the reply to a stop that did happen (109).
        assert fields.get("result") == 1 or fields.get("error") == 109, fields
        self.prefix.wait_state(NAME, SERVICE_STOPPED, timeout=60)
        wait_until(lambda: self.view.service_pid() is None, 30, "the service's process to end")
        # "-s" tells a stopped service by its exit status.
        assert self.prefix.run("quorvane.exe", "-s", "json").returncode == 3

    # --- the outcome -----------------------------------------------------
    def memory_flat(self):
        return self.memory_after <= self.memory_before + 1024

    def threads(self):
        for line in Path(f"/proc/{self.service}/status").read_text().splitlines():
            if line.startswith("Threads:"):
                return int(line.split()[1])
        return 0

    def figures(self):
        bounced = [target for target, status in self.bounces if status == 0]
        written = sum(1 for m in self.entries if m.startswith("Bounced process "))
        restarted = sum(1 for m in self.entries if m.startswith("Restarted process "))
        doubles = [key for key, (first, last) in self.overlaps.items() if last - first >= OVERLAP_SECONDS]
        return {
            "seed": self.seed,
            "watch_exits": self.watch,
            "duration_s": round(self.duration, 1),
            "soaked_s": round(self.soaked, 1),
            "slots": self.slots + 1,
            "instances": len(self.instances),
            "kills": len(self.kills),
            "kills_terminate": sum(1 for *_, how in self.kills if how == "terminate"),
            "kills_sigkill": sum(1 for *_, how in self.kills if how == "sigkill"),
            "relaunches": restarted,
            "controls": len(self.bounces),
            "controls_all": sum(1 for target, _ in self.bounces if target == 127),
            "controls_failed": len(self.bounces) - len(bounced),
            "status_reads": self.status_reads,
            "edits": self.edits,
            "logs_taken": self.takes,
            "consoles_ended": self.consoles_after,
            "handles_before": self.handles_before,
            "handles_after": self.handles_after,
            "rss_kib_before": self.memory_before,
            "rss_kib_after": self.memory_after,
            "rss_kib_max": max(self.memory + [self.memory_before, self.memory_after]),
            "threads_before": self.threads_before,
            "threads_after": self.threads_after,
            "log_entries": len(self.entries),
            # Each successful "-b" wrote one "Bounced process" entry.
            "log_entries_lost": max(0, len(bounced) - written),
            "log_entries_extra": max(0, written - len(bounced)),
            "starts_killed": sum(1 for m in self.entries if killed_in_start(m)),
            # Captures still read after their program's end: some process held the pipe.
            "outputs_held": sum(1 for m in self.entries if " still open " in m),
            "overlaps_brief": len(self.overlaps) - len(doubles),
            "doubles": len(doubles),
            "not_back": len(self.not_back),
            "survivors": len(self.survivors),
            "malformed_logs": len(self.errors),
        }

    def told(self, step, *args):
        """step(*args); its failure says the seed and how to repeat the run."""
        try:
            return step(*args)
        except Exception as error:
            told = AssertionError(f"soak with seed {self.seed} failed; repeat with: {self.command}\n"
                                  f"{type(error).__name__}: {error}")
            raise told.with_traceback(error.__traceback__) from None

    def check(self, memory=True):
        """Fails on the first broken property, saying the seed and the command
        that repeats the run; memory=False leaves out the resident memory's."""
        return self.told(self._check, memory)

    def _check(self, memory):
        figures = self.figures()
        failures = [entry for entry in self.entries if "ailed" in entry and not killed_in_start(entry)]
        assert not self.errors, self.errors
        assert figures["doubles"] == 0, [k for k, (a, b) in self.overlaps.items() if b - a >= OVERLAP_SECONDS]
        assert not self.not_back, self.not_back
        assert not self.survivors, self.survivors
        assert figures["controls_failed"] == 0, [b for b in self.bounces if b[1] != 0]
        assert figures["log_entries_lost"] == 0 and figures["log_entries_extra"] == 0, figures
        assert not failures, failures
        assert figures["handles_after"] == figures["handles_before"], (self.handle_change(), figures)
        # Flat: what the run may add to the service's resident memory, beyond
        # which a leak of a few hundred bytes per launch would show.
        assert not memory or self.memory_flat(), figures
        # A thread of the log's retry may come and go.
        assert self.threads_after <= self.threads_before + 2, figures
        return figures


DEFAULT_EXE = REPO / "build/windows/quorvane.exe"
DEFAULT_TOOLS = REPO / "build/windows/tests/windows"


def repeat_command(seconds, slots, seed, watch, exe=DEFAULT_EXE, tools_dir=DEFAULT_TOOLS):
    """The command, run from the repository, that soaks again with the same
    seed, slots, length and mode."""
    words = ["/usr/bin/python3", "tests/e2e/soak.py", "--seconds", f"{seconds:g}", "--slots", str(slots),
             "--seed", str(seed)]
    if watch:
        words.append("--watch-exits")
    if Path(exe).resolve() != DEFAULT_EXE.resolve():
        words += ["--exe", str(exe)]
    if Path(tools_dir).resolve() != DEFAULT_TOOLS.resolve():
        words += ["--tools-dir", str(tools_dir)]
    return shlex.join(words)


def run_soak(prefix, seconds, slots, seed, watch=False):
    soak = Soak(prefix, seconds, slots, seed, watch)
    soak.told(soak.run)
    return soak


def main():
    parser = argparse.ArgumentParser(description="A long soak of quorvane.exe under Wine.")
    parser.add_argument("--seconds", type=float, default=600, help="how long the load lasts")
    parser.add_argument("--slots", type=int, default=64, help="slots of the soak (1 to 126)")
    parser.add_argument("--seed", type=int, default=None, help="the schedule's seed (default: one drawn)")
    parser.add_argument("--watch-exits", action="store_true", help="run the service with WatchExits=Yes")
    parser.add_argument("--exe", type=Path, default=DEFAULT_EXE)
    parser.add_argument("--tools-dir", type=Path, default=DEFAULT_TOOLS)
    arguments = parser.parse_args()
    if not 1 <= arguments.slots <= 126:
        parser.error("--slots takes 1 to 126: one more slot comes and goes")
    seed = random.randrange(1 << 30) if arguments.seed is None else arguments.seed
    again = repeat_command(arguments.seconds, arguments.slots, seed, arguments.watch_exits, arguments.exe,
                           arguments.tools_dir)
    print(f"seed {seed}: {again}", flush=True)
    template = _boot_template()
    root = Path(tempfile.mkdtemp(prefix="qv-soak-"))
    prefix = None
    try:
        copy_template(template, root)
        prefix = Prefix(root, arguments.exe, arguments.tools_dir)
        soak = run_soak(prefix, arguments.seconds, arguments.slots, seed, arguments.watch_exits)
        for key, value in soak.figures().items():
            print(f"{key:20} {value}")
        soak.check()
        print("soak passed")
    finally:
        if prefix:
            prefix.close()
        else:
            _end_wine(root)
            shutil.rmtree(root, ignore_errors=True)
        _end_wine(template)
        shutil.rmtree(template, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
