// A console worker that ends by itself SECONDS (default 5) after it started,
// with exit code 0: the kind of program a slot with "Restart=Yes" keeps coming
// back through the exit monitor.
#include "example_trace.h"

int main(int argc, char** argv) {
    Example example;
    if (!StartExample(argc, argv, "short_lived_worker", 5, &example)) return 2;
    Sleep(PeriodMilliseconds(example));
    Trace(example, "done, ending");
    return 0;
}
