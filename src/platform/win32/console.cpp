// Standard input and the console mode, for the commands that read from them.
#include "platform/platform.h"

#include <windows.h>

namespace {

// A console hands out what was typed as UTF-16, and the A functions take text
// in the ANSI code page; ReadFile on a console would give the console's own
// code page, which is another one for anything past ASCII.
bool ReadConsoleAsAnsi(HANDLE console, char* buffer, uint32_t size, uint32_t* read) {
    wchar_t typed[256];
    // An ANSI code page needs at most two bytes for a character.
    DWORD count = size / 2 < 256 ? size / 2 : 256;
    if (count == 0) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    DWORD got = 0;
    bool ok = ::ReadConsoleW(console, typed, count, &got, nullptr);
    int converted = 0;
    if (ok && got > 0) {
        converted = ::WideCharToMultiByte(CP_ACP, 0, typed, static_cast<int>(got), buffer,
                                          static_cast<int>(size), nullptr, nullptr);
        ok = converted > 0;
    }
    DWORD error = ::GetLastError();
    ::RtlSecureZeroMemory(typed, sizeof typed);
    ::SetLastError(error);
    if (ok) *read = static_cast<uint32_t>(converted);
    return ok;
}

}  // namespace

namespace os {

Handle GetStdHandle(uint32_t standardHandle) { return ::GetStdHandle(standardHandle); }

int GetConsoleMode(Handle console, uint32_t* mode) {
    DWORD current = 0;
    BOOL ok = ::GetConsoleMode(console, &current);
    if (ok) *mode = current;
    return ok;
}

int SetConsoleMode(Handle console, uint32_t mode) { return ::SetConsoleMode(console, mode); }

int ReadStandardInput(char* buffer, uint32_t size, uint32_t* read) {
    *read = 0;
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input != nullptr && input != INVALID_HANDLE_VALUE && ::GetConsoleMode(input, &mode))
        return ReadConsoleAsAnsi(input, buffer, size, read);
    DWORD got = 0;
    if (!::ReadFile(input, buffer, size, &got, nullptr)) {
        // Windows ends an anonymous pipe so once its writer has closed it.
        return ::GetLastError() == ERROR_BROKEN_PIPE ? 1 : 0;
    }
    *read = got;
    return 1;
}

uint32_t FormatMessageA(uint32_t messageId, char* buffer, uint32_t size) {
    return ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, messageId, 0, buffer,
                            size, nullptr);
}

int GetConsoleColumns(uint32_t* columns) {
    *columns = 0;
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(output, &info)) return 0;
    *columns = static_cast<uint32_t>(info.srWindow.Right - info.srWindow.Left + 1);
    return 1;
}

}  // namespace os
