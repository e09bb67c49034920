// qv_env FILE [NAME...]: writes "NAME=value" for each NAME given, or every
// variable of its environment without names, one line each, to FILE ("-":
// standard output, unbuffered), then a line "end <pid>", and runs until it
// is ended from outside. A name not defined is written as "NAME" alone.
#include <windows.h>

#include <cstdio>
#include <string>

#include "trace.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string text;
    if (argc == 2) {
        char* block = GetEnvironmentStringsA();
        for (const char* at = block; at != nullptr && *at != '\0'; at += lstrlenA(at) + 1) text += std::string(at) + "\n";
        FreeEnvironmentStringsA(block);
    }
    for (int i = 2; i < argc; ++i) {
        static char value[32768];
        DWORD length = GetEnvironmentVariableA(argv[i], value, sizeof value);
        text += std::string(argv[i]) + (length > 0 && length < sizeof value ? std::string("=") + value : "") + "\n";
    }
    text += "end " + std::to_string(GetCurrentProcessId()) + "\n";
    if (std::string(argv[1]) == "-") {
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    } else {
        AppendTrace(argv[1], text.substr(0, text.size() - 1).c_str());
    }
    for (;;) Sleep(INFINITE);
}
