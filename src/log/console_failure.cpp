#include "log/console_failure.h"

#include <cstring>

#include "paths/paths.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t MessageRoom = 512;

// The executable's file name without its extension: a renamed copy speaks
// under its own name.
std::string ProgramName() {
    const char* name = ModulePath;
    for (const char* c = ModulePath; *c != '\0'; ++c)
        if (IsPathSeparator(*c)) name = c + 1;
    size_t length = std::strlen(name);
    return length > 4 ? std::string(name, length - 4) : std::string(name);
}

void SayLine(const std::string& text) {
    std::string line = ProgramName() + ": " + text + "\r\n";
    os::WriteStandardError(line.data(), line.size());
}

}  // namespace

std::string ErrorText(uint32_t error) {
    char text[MessageRoom];
    uint32_t length = os::FormatMessageA(error, text, MessageRoom);
    if (length == 0 || length >= MessageRoom) return "unknown error";
    std::string trimmed(text, length);
    while (!trimmed.empty() && std::strchr("\r\n .", trimmed.back()) != nullptr) trimmed.pop_back();
    return trimmed.empty() ? "unknown error" : trimmed;
}

void SayFailure(const std::string& what, uint32_t error) {
    SayLine(what + ": " + ErrorText(error) + " (" + std::to_string(error) + ")");
}

void SayProblem(const std::string& what) { SayLine(what); }

void SayManagerFailure(uint32_t error) { SayFailure("cannot open the Service Control Manager", error); }
