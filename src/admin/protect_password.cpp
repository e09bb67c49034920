// "-p": the password comes from standard input, typed without echo on a
// console or piped in, and leaves only as the line to put into the INI file.
// Protected with the machine's key, so that the service (LocalSystem) can
// unprotect it and a copy of the INI file on another machine is of no use.
// Messages go to standard error, so that standard output holds the line alone.
#include <cstdio>
#include <cstring>

#include "admin/admin.h"
#include "config/protected_value.h"

namespace {

// 499 characters, a line end, and room for a read to report more.
constexpr size_t LineRoom = TextRoom + 4;

void Say(const char* message) { os::WriteStandardError(message, std::strlen(message)); }

void SayError(const char* what, uint32_t error) {
    char message[120];
    std::snprintf(message, sizeof message, "%s, error code = %d\r\n", what, static_cast<int>(error));
    Say(message);
}

// The first line of standard input without its line end, or all of it when it
// has none; false, the error read, when the input cannot be read. *length is
// past TextRoom - 1 when the line is too long to be a setting.
bool ReadLine(char line[LineRoom], size_t* length, uint32_t* error) {
    size_t used = 0;
    for (;;) {
        uint32_t read = 0;
        if (!os::ReadStandardInput(line + used, static_cast<uint32_t>(LineRoom - 1 - used), &read)) {
            *error = os::GetLastError();
            return false;
        }
        const char* end = static_cast<const char*>(std::memchr(line + used, '\n', read));
        used += read;
        if (end != nullptr) used = static_cast<size_t>(end - line);
        if (read == 0 || end != nullptr || used >= LineRoom - 1) break;
    }
    if (used > 0 && line[used - 1] == '\r') --used;
    *length = used;
    return true;
}

}  // namespace

int ProtectPassword() {
    os::Handle input = os::GetStdHandle(os::STD_INPUT_HANDLE);
    uint32_t mode = 0;
    bool console = os::GetConsoleMode(input, &mode);
    if (console) {
        Say("Password: ");
        // Typed with the echo on, the password would be on the screen.
        if (!os::SetConsoleMode(input, mode & ~os::ENABLE_ECHO_INPUT)) {
            uint32_t error = os::GetLastError();
            Say("\r\n");
            SayError("Cannot turn off the echo of the console", error);
            return 0;
        }
    }
    char line[LineRoom];
    size_t length = 0;
    uint32_t error = 0;
    bool read = ReadLine(line, &length, &error);
    if (console) {
        os::SetConsoleMode(input, mode);
        Say("\r\n");  // the line end typed was not echoed
    }

    // Why the line cannot be protected, checked before the clear text is wiped.
    const char* refused = nullptr;
    if (read && length == 0) refused = "No password given";
    if (read && length >= static_cast<size_t>(TextRoom)) refused = "The password is longer than 499 characters";
    if (read && !refused && std::memchr(line, '\0', length) != nullptr)
        refused = "The password holds a null character";
    os::DataBlob protectedBlob{0, nullptr};
    bool made = false;
    if (read && !refused) {
        os::DataBlob clear{static_cast<uint32_t>(length), reinterpret_cast<unsigned char*>(line)};
        made = os::CryptProtectData(&clear, os::CRYPTPROTECT_UI_FORBIDDEN | os::CRYPTPROTECT_LOCAL_MACHINE,
                                    &protectedBlob);
        if (!made) error = os::GetLastError();
    }
    os::WipeMemory(line, sizeof line);

    if (!read) {
        SayError("Cannot read the password from standard input", error);
        return 0;
    }
    if (refused) {
        Say(refused);
        Say("\r\n");
        return 0;
    }
    if (!made) {
        SayError("CryptProtectData failed", error);
        return 0;
    }
    char value[TextRoom];
    bool fits = FormatProtectedValue(protectedBlob.pbData, protectedBlob.cbData, value);
    os::LocalFree(protectedBlob.pbData);
    if (!fits) {
        Say("The protected password would be longer than 499 characters: use a shorter password\r\n");
        return 0;
    }
    char output[TextRoom + 16];
    int printed = std::snprintf(output, sizeof output, "Password=%s\r\n", value);
    os::WriteStandardOutput(output, static_cast<size_t>(printed));
    return 1;
}
