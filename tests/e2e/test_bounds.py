"""Programs launched within bounds under Wine: each program reads back the
priority class and the processors it runs with, and whether it is in a job.

Wine 8.0 accepts a job's memory limit without keeping it: the job's extended
limits read back as 0 (flags and limit alike, even through the handle that
set them, right after), and nothing is enforced. So here a slot with a limit
is seen running in a job with the limit accepted (nothing logged); the limit
itself, its effect (an allocation refused) and the message logged are tested
natively through the double (slot_bounds_test.cpp)."""

from conftest import SERVICE_STOPPED, wait_until
from test_service import NAME, ini, install, send_stop, start


def bounds_of(prefix, name):
    """The fields of the program's "bounds" line, once it wrote it."""
    line = wait_until(lambda: next((f for f in prefix.trace(name) if f[0] == "bounds"), None), 20,
                      f"the bounds line in {name}")
    return dict(field.split("=", 1) for field in line[2:])


def program(trace, **keys):
    return {"CommandLine": rf"C:\qv\qv_bounds.exe C:\qv\{trace}", "PauseStart": 0, **keys}


def test_each_program_runs_within_the_bounds_of_its_slot_or_of_settings(prefix):
    install(prefix, ini("CheckProcessSeconds=0\nPriority=AboveNormal",
                        Process0=program("b0.txt", Priority="BelowNormal", Processors="0"),
                        Process1=program("b1.txt", Priority="Normal", MemoryLimit="64M"),
                        Process2=program("b2.txt"),
                        Process3=program("b3.txt", KillTree="Yes", MemoryLimit="1G", Priority="Realtime")))
    start(prefix)
    first, limited, by_settings, in_tree = (bounds_of(prefix, f"b{n}.txt") for n in range(4))

    assert (first["priority"], first["affinity"], first["injob"]) == ("0x4000", "0x1", "0")
    # Normal, on every processor, in the job made for its limit.
    assert (limited["priority"], limited["injob"]) == ("0x20", "1"), limited
    assert limited["affinity"] == limited["system"]
    assert (by_settings["priority"], by_settings["injob"]) == ("0x8000", "0"), by_settings
    # Realtime refused: Normal, in its KillTree job.
    assert (in_tree["priority"], in_tree["injob"]) == ("0x20", "1"), in_tree
    # The limits were accepted: the only entry is the refusal.
    assert [m for m in prefix.messages() if "process 3" in m.lower() or "memory" in m.lower()] == [
        "Priority of process 3 is Realtime, which is refused: a program at realtime priority can hang the "
        "machine; it runs at Normal"]

    send_stop(prefix)
    prefix.wait_state(NAME, SERVICE_STOPPED)
