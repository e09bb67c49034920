// bench_writer TARGET MB: writes MB mebibytes of 64-byte lines as fast as it
// can, in 4 KiB writes as the C runtime's buffered output makes them, to its
// standard output (TARGET "-") or to the file TARGET, which it creates.
// Exit status 0 when everything was written.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    long megabytes = std::strtol(argv[2], nullptr, 10);
    HANDLE out = std::strcmp(argv[1], "-") == 0
                     ? ::GetStdHandle(STD_OUTPUT_HANDLE)
                     : ::CreateFileA(argv[1], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE || out == nullptr) return 1;
    constexpr int LineBytes = 64;
    constexpr int BlockBytes = 4096;
    char block[BlockBytes];
    long blocks = megabytes * (1024 * 1024 / BlockBytes);
    for (long n = 0; n < blocks; ++n) {
        for (int line = 0; line < BlockBytes / LineBytes; ++line) {
            char* at = block + line * LineBytes;
            std::snprintf(at, LineBytes, "%010ld %02d ", n, line);
            std::memset(at + 14, 'x', LineBytes - 15);
            at[LineBytes - 1] = '\n';
        }
        DWORD written = 0;
        if (!::WriteFile(out, block, BlockBytes, &written, nullptr) || written != BlockBytes) return 1;
    }
    return 0;
}
