#!/usr/bin/python3
"""Runs the benchmarks in the Wine prefix that bench/run made and prints the table.

Every benchmark sets our side beside its bare floor in the same run, the two
sides taking turns round by round; the table gives the medians and
ratio = ours / floor. The bench programs print "sample <benchmark> <side> <ms>"
lines; the administration run is timed here, as a whole `wine` process.
"""

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import threading
import time

FOLDER = "qvbench"  # C:\qvbench in the prefix
OUR_SERVICE = "QvBench"
MINIMAL_SERVICE = "QvBenchMinimal"
PROGRAMS = ["bench_sleeper.exe", "bench_msgloop.exe", "bench_supervise.exe", "bench_bounce.exe",
            "bench_minimal_service.exe", "bench_service_start.exe", "bench_status.exe", "bench_writer.exe",
            "bench_capture.exe", "bench_marker.exe", "bench_relaunch.exe", "bench_ready.exe",
            "bench_ready_start.exe", "bench_ctrlc_sleeper.exe", "bench_stop_floor_service.exe",
            "bench_service_stops.exe"]
STOP_FLOOR_SERVICE = "QvBenchStopFloor"
# stop_together's programs each take this long to leave after their request:
# the floor of a stop that waits for all of them at once.
LEAVING_MILLISECONDS = 1000
# Slot 3 is left unconfigured, so a restart of it costs the service one
# lookup: what is measured is the administration path itself.
BOUNCE_SLOT = 3
INI_AGE_SECONDS = 60  # Wine parses an INI changed within ~2 s anew on every lookup

# (benchmark, what it is, goal or None for information only)
ROWS = [
    ("launch", "launch 127 slots (StartProcess / CreateProcessA)", 1.25),
    ("launch_status", "the same with the status file published (StartProcess / CreateProcessA)", 1.25),
    ("launch_env", "the same, each slot with [Environment] of 10 and a section of 5 variables "
                   "(StartProcess / CreateProcessA with the blocks made beforehand)", 1.3),
    ("launch_bounds", "the same, each slot with Priority, Processors and MemoryLimit "
                      "(StartProcess within the bounds / the same StartProcess without them)", 1.25),
    ("stop", "stop 127 programs that leave on the quit request, PauseEnd 1000 "
             "(StopAllProcesses / post the quit request and wait)", 1.5),
    ("monitor", "one monitor pass, 127 slots (CheckAllProcesses / lookup + exit code)", 1.25),
    ("memory_look", "one memory look, 127 slots (lock, figures, verdict / GetProcessMemoryInfo each)", 1.25),
    ("admin", "wine quorvane.exe -b 3 / wine minimal client, whole process", 1.15),
    ("status", "wine quorvane.exe -s, 127 slots running / wine minimal status query, whole process", 1.15),
    ("service_start", "StartServiceA until RUNNING (ours / minimal service)", 1.05),
    ("service_stop_bare", "ControlService(STOP) until STOPPED, no slot (ours / minimal)", None),
    ("capture", "100 MiB of output: captured, rotated at 10 MiB / an anonymous pipe read plainly into one file",
     1.1),
    ("capture_file", "the same capture / the writer's own file", None),
    ("capture_direct", "100 MiB of output with OutputDirect / the writer's own file", 1.05),
    ("capture_cpu", "CPU ms per MiB of the reading process: the capture / the plain pipe reader", None),
    ("idle_alive", "service CPU ms a minute, 127 slots idle, each AliveWhen=file: looked at every 5 s "
                   "(with / without)", None),
    ("idle_memory", "service CPU ms a minute, 127 slots idle, each RestartAboveMemory looked at every 10 s "
                    "(with / without)", None),
    ("idle_alive_server", "the wineserver's CPU ms a minute in the same runs (with / without)", None),
    ("idle_memory_server", "the wineserver's CPU ms a minute in the same runs (with / without)", None),
    ("relaunch", "killed program to its successor's first instruction "
                 "(WatchExits / wait on the handle + CreateProcessA)", 1.2),
    ("crash-loop", "service CPU ms while a program exits at once (WatchExits / 1 s periodic pass)", None),
    ("crash-loop-log", "log entries in the same run (WatchExits / 1 s periodic pass)", None),
    ("ready_start", "10 slots, each ready (a file) 200 ms after its start: StartServiceA until the last is "
                    "ready (ReadyWhen / back-to-back launches, each file polled every ms)", 1.25),
    ("stop_ctrlc", "service stop, 127 console programs that leave on Ctrl+C "
                   "(StopRequest=CtrlC / attach, send and wait for each in turn)", 1.3),
    ("service_stop", "service stop, 127 programs that leave on the quit request "
                     "(ours / post the quit request and wait for each in turn, one stopped report)", 1.15),
    ("stop_together", f"service stop, 127 programs that each leave {LEAVING_MILLISECONDS} ms after their "
                      f"request (StopTogether / {LEAVING_MILLISECONDS} ms)", 1.5),
]

ROUNDS = {"launch": 7, "monitor": 31, "stop": 7, "admin": 31, "status": 31, "service": 31, "capture": 5,
          "relaunch": 41, "crash_seconds": 60, "warmup": 3, "ready": 9, "stop_ctrlc": 7,
          "service_stop": 7, "stop_together": 7, "idle_seconds": 60}
QUICK_ROUNDS = {"launch": 3, "monitor": 11, "stop": 2, "admin": 11, "status": 11, "service": 5, "capture": 2,
                "relaunch": 5, "crash_seconds": 15, "warmup": 2, "ready": 3, "stop_ctrlc": 2,
                "service_stop": 2, "stop_together": 2, "idle_seconds": 20}
# The idle rows' heartbeat: touched this often by the driver, looked at every
# "AliveEvery" (5 s by default), missing for "AliveTimeout" before a restart.
HEARTBEAT_SECONDS = 2
IDLE_ALIVE_TIMEOUT = 10000


class BenchError(Exception):
    pass


def windows_path(name):
    return f"C:\\{FOLDER}\\{name}"


def wine(*arguments, check=True, output=subprocess.DEVNULL):
    result = subprocess.run(["wine", *arguments], stdout=output, stderr=subprocess.DEVNULL)
    if check and result.returncode != 0:
        raise BenchError(f"wine {' '.join(arguments)} exited with {result.returncode}")
    return result


def run_sampler(folder, program, *arguments):
    """Runs a bench program and collects its samples as {(benchmark, side): [ms]}."""
    report = folder / (program + ".out")
    with open(report, "w") as out:
        result = wine(windows_path(program), *arguments, check=False, output=out)
    lines = report.read_text().splitlines()
    samples = {}
    for line in lines:
        fields = line.split()
        if len(fields) == 4 and fields[0] == "sample":
            samples.setdefault((fields[1], fields[2]), []).append(float(fields[3]))
    if result.returncode != 0:
        errors = [line for line in lines if line.startswith("error")] or lines[-3:]
        raise BenchError(f"{program} exited with {result.returncode}: {' / '.join(errors)}")
    return samples


def prefix_processes(name):
    """The Linux processes of this Wine prefix whose command line names name."""
    prefix = os.environ["WINEPREFIX"]
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            command = (entry / "cmdline").read_bytes()
            environment = (entry / "environ").read_bytes().split(b"\0")
        except OSError:
            continue
        if name in command.lower() and f"WINEPREFIX={prefix}".encode() in environment:
            found.append(entry)
    return found


def prefix_process(name):
    """The one such process: the running service (no "-s" runs meanwhile) or
    the wineserver."""
    found = prefix_processes(name)
    if len(found) != 1:
        raise BenchError(f"found {len(found)} processes named {name.decode()} in the prefix, expected one")
    return found[0]


def stop_service():
    """Stops our service and waits for its process to be gone: the manager
    reports the stop before the process has ended, and a start meanwhile
    fails."""
    wine("net", "stop", OUR_SERVICE, check=False)
    deadline = time.monotonic() + 30
    while prefix_processes(b"quorvane.exe") and time.monotonic() < deadline:
        time.sleep(0.1)


def install(build, prefix):
    folder = prefix / "drive_c" / FOLDER
    folder.mkdir(parents=True, exist_ok=True)
    shutil.copy2(build / "quorvane.exe", folder)
    for program in PROGRAMS:
        shutil.copy2(build / "bench" / program, folder)
    # No slot configured; the monitor thread starts with its default period.
    ini = folder / "quorvane.ini"
    ini.write_text(f"[Settings]\r\nServiceName={OUR_SERVICE}\r\n", newline="")
    past = time.time() - INI_AGE_SECONDS
    os.utime(ini, (past, past))
    return folder


def time_process(arguments):
    start = time.perf_counter()
    result = subprocess.run(["wine", *arguments], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    elapsed = (time.perf_counter() - start) * 1000
    if result.returncode != 0:
        raise BenchError(f"wine {' '.join(arguments)} exited with {result.returncode}")
    return elapsed


def alternate(name, ours, floor, rounds, warmup):
    """Times two whole processes in turns, round by round, after warmup
    untimed rounds; returns their samples."""
    samples = {(name, "ours"): [], (name, "floor"): []}
    for round in range(warmup + rounds):
        order = [("ours", ours), ("floor", floor)]
        if round % 2:
            order.reverse()
        for side, arguments in order:
            elapsed = time_process(arguments)
            if round >= warmup:
                samples[(name, side)].append(elapsed)
    return samples


def bench_admin(folder, rounds, warmup):
    ours = [windows_path("quorvane.exe"), "-b", str(BOUNCE_SLOT)]
    floor = [windows_path("bench_bounce.exe"), OUR_SERVICE, str(128 + BOUNCE_SLOT)]
    log = folder / "quorvane.log"
    entry = f"    Bounced process {BOUNCE_SLOT}\r\n".encode()
    bounced_before = log.read_bytes().count(entry) if log.exists() else 0
    wine("net", "start", OUR_SERVICE)
    try:
        samples = alternate("admin", ours, floor, rounds, warmup)
    finally:
        stop_service()
    bounced = log.read_bytes().count(entry)
    if bounced - bounced_before != warmup + rounds:
        raise BenchError(f"the log shows {bounced - bounced_before} bounces of slot {BOUNCE_SLOT}, "
                         f"expected {warmup + rounds}")
    return samples


def write_ini(folder, slots, keys=""):
    """The service's INI, aged; slots run bench_sleeper.exe without pauses,
    each with keys besides ("{slot}" in them its number)."""
    ini = folder / "quorvane.ini"
    text = f"[Settings]\r\nServiceName={OUR_SERVICE}\r\n"
    for slot in range(slots):
        text += (f"[Process{slot}]\r\nCommandLine={windows_path('bench_sleeper.exe')}\r\n"
                 "PauseStart=0\r\nPauseEnd=1\r\n" + keys.format(slot=slot))
    ini.write_text(text, newline="")
    past = time.time() - INI_AGE_SECONDS
    os.utime(ini, (past, past))


def wait_for_running(slots):
    """Until "-s" shows slots running and exits with 0 (every slot running)."""
    ours = [windows_path("quorvane.exe"), "-s"]
    deadline = time.monotonic() + 120
    while True:
        result = wine(*ours, check=False, output=subprocess.PIPE)
        if result.returncode == 0 and result.stdout.count(b"running") == slots:
            return
        if time.monotonic() > deadline:
            raise BenchError(f"the service did not get {slots} slots running within 120 s")
        time.sleep(0.5)


def bench_status(folder, rounds, warmup):
    """"-s" with 127 running slots against the bare status query, both whole
    processes; every "-s" must find every slot running (exit status 0)."""
    write_ini(folder, 127)
    ours = [windows_path("quorvane.exe"), "-s"]
    floor = [windows_path("bench_status.exe"), OUR_SERVICE]
    wine("net", "start", OUR_SERVICE)
    try:
        wait_for_running(127)
        samples = alternate("status", ours, floor, rounds, warmup)
    finally:
        stop_service()
        write_ini(folder, 0)
    return samples


def cpu_milliseconds(process):
    """User and system time of a Linux process, all its threads: under Wine,
    GetProcessTimes of another process can report more than its whole run."""
    fields = (process / "stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


def bench_idle(folder, seconds):
    """The service's own CPU while 127 programs run and nothing happens, with
    each slot's sign of life looked at, with each slot's memory looked at, and
    with neither (the floor of both rows). The driver touches every heartbeat
    file on every side, so the programs and the files are the same for all
    three; only what the service looks at differs."""
    beats = [folder / f"beat{slot}.txt" for slot in range(127)]
    for beat in beats:
        beat.write_text("")
    sides = {
        "floor": "",
        "alive": "AliveWhen=file:beat{slot}.txt\r\nAliveEvery=5000\r\n"
                 f"AliveTimeout={IDLE_ALIVE_TIMEOUT}\r\n",
        "memory": "RestartAboveMemory=1G\r\nMemoryCheckSeconds=10\r\n",
    }
    stop_touching = threading.Event()

    def touch():
        while not stop_touching.wait(HEARTBEAT_SECONDS):
            for beat in beats:
                os.utime(beat)

    toucher = threading.Thread(target=touch, daemon=True)
    toucher.start()
    figures = {}
    try:
        for side, keys in sides.items():
            write_ini(folder, 127, keys)
            log = folder / "quorvane.log"
            logged_before = log.stat().st_size if log.exists() else 0
            wine("net", "start", OUR_SERVICE)
            try:
                wait_for_running(127)
                # Past the first look of every sign, which comes one timeout
                # after the launch, and the start's own work.
                time.sleep(IDLE_ALIVE_TIMEOUT / 1000 + 3)
                process = prefix_process(b"quorvane.exe")
                server = prefix_process(b"wineserver")
                before, server_before = cpu_milliseconds(process), cpu_milliseconds(server)
                time.sleep(seconds)
                used = cpu_milliseconds(process) - before
                served = cpu_milliseconds(server) - server_before
            finally:
                stop_service()
            with open(log, "rb") as entries:
                entries.seek(logged_before)
                written = entries.read()
            if b"not alive" in written.lower() or b"above" in written.lower():
                raise BenchError(f"a look restarted a program on the {side} side")
            figures[side] = used * 60 / seconds
            figures[side + "_server"] = served * 60 / seconds
    finally:
        stop_touching.set()
        toucher.join()
        write_ini(folder, 0)
    return {("idle_alive", "ours"): [figures["alive"]], ("idle_alive", "floor"): [figures["floor"]],
            ("idle_memory", "ours"): [figures["memory"]], ("idle_memory", "floor"): [figures["floor"]],
            ("idle_alive_server", "ours"): [figures["alive_server"]],
            ("idle_alive_server", "floor"): [figures["floor_server"]],
            ("idle_memory_server", "ours"): [figures["memory_server"]],
            ("idle_memory_server", "floor"): [figures["floor_server"]]}


def bench_ready_start(folder, rounds):
    """The ordered start of ten slots that each become ready by a file."""
    ini = folder / "quorvane.ini"
    text = f"[Settings]\r\nServiceName={OUR_SERVICE}\r\n"
    for slot in range(10):
        text += (f"[Process{slot}]\r\nCommandLine={windows_path('bench_ready.exe')} "
                 f"{windows_path(f'ready{slot}.flag')} 200\r\nReadyWhen=file:ready{slot}.flag\r\n"
                 "PauseStart=20000\r\nPauseEnd=1\r\n")
    ini.write_text(text, newline="")
    past = time.time() - INI_AGE_SECONDS
    os.utime(ini, (past, past))
    try:
        return run_sampler(folder, "bench_ready_start.exe", str(rounds), OUR_SERVICE, f"C:\\{FOLDER}")
    finally:
        write_ini(folder, 0)


def bench_service_stop(folder, benchmark, rounds, settings, slot, floor=None):
    """A service stop with 127 slots of one program, "PauseStart" 0 and
    "PauseEnd" 5000 (a program the request missed would show as a wait of its
    own), against the floor service asking as floor says (ctrlc or quit) with
    the same program, or only ours where floor is None."""
    ini = folder / "quorvane.ini"
    text = f"[Settings]\r\nServiceName={OUR_SERVICE}\r\nCheckProcessSeconds=0\r\n{settings}"
    for number in range(127):
        text += f"[Process{number}]\r\n{slot}PauseStart=0\r\nPauseEnd=5000\r\n"
    ini.write_text(text, newline="")
    past = time.time() - INI_AGE_SECONDS
    os.utime(ini, (past, past))
    arguments = [benchmark, str(rounds), OUR_SERVICE]
    if floor is not None:
        arguments += [STOP_FLOOR_SERVICE, windows_path("bench_stop_floor_service.exe"), *floor]
    try:
        return run_sampler(folder, "bench_service_stops.exe", *arguments)
    finally:
        write_ini(folder, 0)


def bench_stop_ctrlc(folder, rounds):
    """127 console programs that leave on Ctrl+C, every slot "StopRequest=CtrlC"."""
    program = windows_path("bench_ctrlc_sleeper.exe")
    return bench_service_stop(folder, "stop_ctrlc", rounds, "",
                              f"CommandLine={program}\r\nStopRequest=CtrlC\r\n", ["ctrlc", program])


def bench_quit_stop(folder, rounds):
    """127 programs that leave on the quit request, stopped one after another."""
    program = windows_path("bench_msgloop.exe")
    return bench_service_stop(folder, "service_stop", rounds, "", f"CommandLine={program}\r\n",
                              ["quit", program])


def bench_stop_together(folder, rounds):
    """127 programs that each leave LEAVING_MILLISECONDS after their quit
    request, with "StopTogether": the floor is that one wait."""
    samples = bench_service_stop(folder, "stop_together", rounds, "StopTogether=yes\r\n",
                                 f"CommandLine={windows_path('bench_msgloop.exe')} {LEAVING_MILLISECONDS}\r\n")
    samples[("stop_together", "floor")] = [float(LEAVING_MILLISECONDS)] * len(samples[("stop_together", "ours")])
    return samples


def print_table(samples, rounds):
    print()
    print(f"{'benchmark':<15} {'ours ms':>10} {'floor ms':>10} {'ratio':>7} {'paired':>7} "
          f"{'goal':>6}  {'':<6} what (ours / floor)")
    for name, what, goal in ROWS:
        ours = samples.get((name, "ours"))
        floor = samples.get((name, "floor"))
        if not ours or not floor:
            print(f"{name:<15} {'-':>10} {'-':>10} {'-':>7} {'-':>7}  not measured")
            continue
        ours_median, floor_median = statistics.median(ours), statistics.median(floor)
        # A floor of no time at all (an idle service's CPU can be) has no ratio.
        ratio = ours_median / floor_median if floor_median else float("inf")
        # Each round's two sides ran back to back, so their ratio is spared the
        # drift between rounds: a check on the ratio of the medians.
        paired = statistics.median(o / f if f else float("inf") for o, f in zip(ours, floor))
        goal_text = f"{goal:.2f}" if goal else "info"
        verdict = ("met" if ratio <= goal else "MISSED") if goal else ""
        print(f"{name:<15} {ours_median:>10.2f} {floor_median:>10.2f} {ratio:>7.3f} {paired:>7.3f} "
              f"{goal_text:>6}  {verdict:<6} {what}")
    print()
    print("medians over rounds: " + ", ".join(f"{key} {value}" for key, value in rounds.items()
                                              if key not in ("warmup", "crash_seconds", "idle_seconds"))
          + f"; crash loops one run of {rounds['crash_seconds']} s each"
          + f"; idle rows one run of {rounds['idle_seconds']} s a side"
          + f" (admin after {rounds['warmup']} warm-up rounds); sides alternate who goes first")
    spread = []
    for name, _, _ in ROWS:
        for side in ("ours", "floor"):
            values = samples.get((name, side))
            if values:
                spread.append(f"{name}/{side} {min(values):.2f}-{max(values):.2f}")
    print("min-max: " + ", ".join(spread))


def steps(folder, rounds):
    """The benchmarks in the order they run: (name, what is printed, run)."""
    return [
        ("supervise", "launch, monitor pass and stop",
         lambda: run_sampler(folder, "bench_supervise.exe", str(rounds["launch"]), str(rounds["monitor"]),
                             str(rounds["stop"]))),
        ("service_start", "service start",
         lambda: run_sampler(folder, "bench_service_start.exe", str(rounds["service"]), OUR_SERVICE,
                             MINIMAL_SERVICE, windows_path("bench_minimal_service.exe"))),
        ("capture", "output capture", lambda: run_sampler(folder, "bench_capture.exe", str(rounds["capture"]))),
        ("admin", "administration run", lambda: bench_admin(folder, rounds["admin"], rounds["warmup"])),
        ("status", "status", lambda: bench_status(folder, rounds["status"], rounds["warmup"])),
        ("ready_start", "ordered start by readiness", lambda: bench_ready_start(folder, rounds["ready"])),
        ("idle", f"idle CPU over {rounds['idle_seconds']} s, with the looks and without",
         lambda: bench_idle(folder, rounds["idle_seconds"])),
        ("relaunch", f"relaunch, then crash loops of {rounds['crash_seconds']} s",
         lambda: run_sampler(folder, "bench_relaunch.exe", str(rounds["relaunch"]), str(rounds["crash_seconds"]),
                             OUR_SERVICE)),
        ("stop_ctrlc", "stop by Ctrl+C", lambda: bench_stop_ctrlc(folder, rounds["stop_ctrlc"])),
        ("service_stop", "service stop by the quit request", lambda: bench_quit_stop(folder, rounds["service_stop"])),
        ("stop_together", "service stop with StopTogether",
         lambda: bench_stop_together(folder, rounds["stop_together"])),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, type=pathlib.Path,
                        help="the windows build folder (holds quorvane.exe and bench/)")
    parser.add_argument("--quick", action="store_true", help="fewer rounds, for a trial")
    parser.add_argument("--only", default="",
                        help="comma-separated steps to run (supervise, service_start, capture, admin, status, "
                             "ready_start, idle, relaunch, stop_ctrlc, service_stop, stop_together); all by default")
    options = parser.parse_args()
    prefix = pathlib.Path(os.environ["WINEPREFIX"])
    rounds = QUICK_ROUNDS if options.quick else ROUNDS

    folder = install(options.build, prefix)
    chosen = [name for name in options.only.split(",") if name]
    planned = steps(folder, rounds)
    unknown = set(chosen) - {name for name, _, _ in planned}
    if unknown:
        print(f"unknown steps: {', '.join(sorted(unknown))}", file=sys.stderr)
        return 2
    samples = {}
    try:
        wine(windows_path("quorvane.exe"), "-i")
        for name, what, run in planned:
            if chosen and name not in chosen:
                continue
            print(f"{what} ...", flush=True)
            samples.update(run())
        wine(windows_path("quorvane.exe"), "-u")
    except BenchError as error:
        print_table(samples, rounds)
        print(f"bench failed: {error}", file=sys.stderr)
        return 1
    print_table(samples, rounds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
