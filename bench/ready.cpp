// bench_ready PATH MS: after MS milliseconds creates the file PATH, then
// runs until ended: a program that becomes ready at a known time.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    ::Sleep(std::strtoul(argv[2], nullptr, 10));
    HANDLE file = ::CreateFileA(argv[1], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    ::CloseHandle(file);
    for (;;) ::Sleep(INFINITE);
}
