// The supervised program of the launch and monitor benchmarks: it runs until it
// is ended, so that every check finds it still active.
#include <windows.h>

int main() {
    ::Sleep(INFINITE);
    return 0;
}
