#include "admin/program_subsystem.h"

#include "config/ini_text.h"

namespace {

constexpr uint16_t SubsystemWindowsGui = 2;
constexpr uint16_t SubsystemWindowsCui = 3;
// In the optional header, at the same place for 32- and 64-bit executables.
constexpr size_t SubsystemOffset = 68;

bool ReadLittle(std::string_view bytes, size_t at, size_t width, uint32_t* value) {
    // Testing at first keeps the subtraction from wrapping, and no sum that could overflow is
    // formed.
    if (at > bytes.size() || bytes.size() - at < width) return false;
    *value = 0;
    // Goes from the highest byte down: 50 45 00 00 gives 0x00004550.
    for (size_t i = width; i-- > 0;) *value = *value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return true;
}

bool EndsWith(std::string_view path, const char* extension) {
    std::string_view tail(extension);
    return path.size() >= tail.size() && SameIniName(path.substr(path.size() - tail.size()), tail);
}

}  // namespace

ProgramSubsystem SubsystemOf(std::string_view path, std::string_view head) {
    if (EndsWith(path, ".bat") || EndsWith(path, ".cmd")) return ProgramSubsystem::Console;
    uint32_t headerAt = 0, optionalSize = 0, subsystem = 0;
    // Past "MZ" it may be a 16-bit program, which some 32-bit Windows still runs.
    if (head.substr(0, 2) != "MZ") return ProgramSubsystem::NotExecutable;
    if (!ReadLittle(head, 0x3C, 4, &headerAt)) return ProgramSubsystem::Unknown;
    if (!ReadLittle(head, headerAt, 4, &subsystem) || subsystem != 0x00004550)  // "PE\0\0"
        return ProgramSubsystem::Unknown;
    size_t optionalAt = size_t{headerAt} + 24;
    if (!ReadLittle(head, size_t{headerAt} + 20, 2, &optionalSize) || optionalSize < SubsystemOffset + 2 ||
        !ReadLittle(head, optionalAt + SubsystemOffset, 2, &subsystem))
        return ProgramSubsystem::Unknown;
    if (subsystem == SubsystemWindowsCui) return ProgramSubsystem::Console;
    if (subsystem == SubsystemWindowsGui) return ProgramSubsystem::Windowed;
    return ProgramSubsystem::Unknown;
}
