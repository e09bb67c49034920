// Whether a program is a console program or a windowed one, from the start
// of its file: the subsystem field of an executable's header. A console
// program has no message queue on its primary thread for a quit message.
#pragma once

#include <cstdint>
#include <string_view>

// NotExecutable: the file does not even begin as an executable (no "MZ"), so
// the launch fails with 193 (a text file, an empty one, a script).
enum class ProgramSubsystem { Unknown, Windowed, Console, NotExecutable };

// Enough of an executable's start for the header of any ordinary one.
constexpr uint32_t ProgramHeadBytes = 4096;

// head: the first bytes of the file at path. A batch file (".bat", ".cmd")
// runs in a console of cmd's; anything that is not an executable with a
// console or windowed subsystem within head is Unknown, but for one that does
// not begin with "MZ", which is NotExecutable.
ProgramSubsystem SubsystemOf(std::string_view path, std::string_view head);
