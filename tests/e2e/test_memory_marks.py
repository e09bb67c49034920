"""Memory marks under Wine: a program that commits past its
"RestartAboveMemory" is restarted through its stop (asked to quit, its quit
obeyed), with the figure and the mark logged and counted; what each program
uses shows in "-s json", "-s prom" (checked by promtool), the table and the
"MetricsFile". A job's CPU accounting reads 0 under Wine, so the CPU series
is checked only for being there and valid: its figures are proven natively."""

import re

from conftest import wait_until
from test_service import NAME, ini, install, start, stopped
from test_status import prometheus_samples, promtool_findings, status, status_json

RESTART = re.compile(r"Restarting process 0: its memory is (\d+\.\d) MiB, above its mark of 32 MiB")


def test_a_program_past_its_mark_is_restarted_through_its_stop_and_its_figures_shown(prefix):
    install(prefix, ini("CheckProcessSeconds=0\nMetricsFile=quorvane.prom\nMemoryCheckSeconds=1", Process0={
        "CommandLine": r"C:\qv\qv_grow.exe C:\qv\t0.txt 64 1500", "RestartAboveMemory": "32M", "PauseEnd": 5000},
        Process1={"CommandLine": r"C:\qv\qv_grow.exe C:\qv\t1.txt 8", "RestartAboveMemory": "1G"}))
    start(prefix)
    (first,) = prefix.wait_starts("t0.txt", 1)
    _, second = prefix.wait_starts("t0.txt", 2, timeout=60)
    # It grew, was asked to quit and left on it before the next one started.
    events = [(fields[0], int(fields[1])) for fields in prefix.trace("t0.txt")]
    assert events.index(("grown", first)) < events.index(("quit", first)) < events.index(("start", second)), events
    line = wait_until(lambda: next((m for m in prefix.messages() if RESTART.fullmatch(m)), None), 10,
                      "the restart's entry")
    # 64 MiB touched, and what the program holds besides.
    assert 64 <= float(RESTART.fullmatch(line)[1]) < 80, line

    code, document, _ = wait_until(
        lambda: (lambda r: r[1]["slots"][0]["memoryRestarts"] >= 1 and r[1]["slots"][1]["memoryBytes"] and r)(
            status_json(prefix)), 20, "the restart counted and the figures shown")
    slot0, slot1 = document["slots"]
    assert slot0["restarts"] >= 1 and slot1["memoryRestarts"] == 0 and slot1["restarts"] == 0
    # The other program touched 8 MiB below its mark of 1 GiB.
    assert 8 << 20 <= slot1["memoryBytes"] < 1 << 30 and slot1["memoryCapped"] is False
    assert isinstance(slot1["cpuSeconds"], (int, float)) and slot1["cpuSeconds"] >= 0

    code, out, _ = status(prefix, "prom")
    assert promtool_findings(out) == (0, b"")
    samples = prometheus_samples(out)
    label = f'service="{NAME}",slot='
    assert samples[("quorvane_slot_memory_restarts_total", label + '"0"')] >= 1
    assert samples[("quorvane_slot_memory_restarts_total", label + '"1"')] == 0
    assert samples[("quorvane_slot_memory_bytes", label + '"1"')] >= 8 << 20
    assert samples[("quorvane_slot_cpu_seconds_total", label + '"1"')] >= 0

    # The table's memory column; the service's own metrics file has the
    # same series, renewed while the programs run.
    code, table, _ = status(prefix)
    heading = next(line for line in table.splitlines() if line.startswith("SLOT"))
    assert "MEMORY" in heading
    metrics = wait_until(lambda: (lambda t: 'quorvane_slot_memory_bytes{' in t and t)(
        (prefix.qv / "quorvane.prom").read_text() if (prefix.qv / "quorvane.prom").exists() else ""), 20,
        "the metrics file with the figures")
    assert promtool_findings(metrics) == (0, b"")
    assert len(prefix.starts("t1.txt")) == 1
    stopped(prefix, "control")
