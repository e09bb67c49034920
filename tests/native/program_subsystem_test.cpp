// Telling a console program from a windowed one by its executable's header.
#include <gtest/gtest.h>

#include <string>

#include "admin/program_subsystem.h"
#include "test_support.h"

namespace {

// The path matters as well as the bytes: an empty head gives Console for RUN.CMD but NotExecutable
// for a.exe.
struct SubsystemCase {
    const char* what;
    std::string path;
    // A std::string because the bytes contain zeros; its size is how much of the file was read.
    std::string head;
    ProgramSubsystem subsystem;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SubsystemCase; without it a failure would dump the struct's raw bytes.
void PrintTo(const SubsystemCase& c, std::ostream* out) { *out << c.what; }

class SubsystemTest : public ::testing::TestWithParam<SubsystemCase> {};

TEST_P(SubsystemTest, ReadsTheSubsystemField) {
    const SubsystemCase& c = GetParam();
    EXPECT_EQ(SubsystemOf(c.path, c.head), c.subsystem);
}

// A size beyond the end returns the head whole, so a case must cut below the head's length to test
// anything.
std::string Cut(std::string head, size_t size) { return head.substr(0, size); }

// The two-byte subsystem field lies at header offset + 24 (signature and file header) + 68. With
// the header at 0x80 that is byte 220, so a cut to 221 leaves half the field, and an optional
// header of 60 bytes ends before it. The offset 0xFFFFFFF0 plus 92 would wrap to 0x4C in 32 bits,
// inside the head.
const SubsystemCase SubsystemCases[] = {
    {"a console program", "C:\\bin\\node.exe", ExecutableHead(3), ProgramSubsystem::Console},
    {"a windowed program", "C:\\bin\\notepad.exe", ExecutableHead(2), ProgramSubsystem::Windowed},
    {"a 64-bit console program", "C:\\bin\\java.exe", ExecutableHead(3, 0x80, 0x20B, 0xF0),
     ProgramSubsystem::Console},
    {"the header further in", "C:\\bin\\a.exe", ExecutableHead(3, 0x400), ProgramSubsystem::Console},
    {"a native driver's subsystem", "C:\\bin\\d.exe", ExecutableHead(1), ProgramSubsystem::Unknown},
    {"no MZ", "C:\\bin\\a.exe", "ZM" + ExecutableHead(3).substr(2), ProgramSubsystem::NotExecutable},
    {"a text file", "C:\\work\\notes.txt", "hello\r\n", ProgramSubsystem::NotExecutable},
    {"only MZ", "C:\\bin\\a.exe", "MZ", ProgramSubsystem::Unknown},
    {"no PE signature", "C:\\bin\\a.exe", ExecutableHead(3).replace(0x80, 2, "NE"), ProgramSubsystem::Unknown},
    {"the header past what was read", "C:\\bin\\a.exe", Cut(ExecutableHead(3, 0x400), 0x200),
     ProgramSubsystem::Unknown},
    {"cut before the subsystem", "C:\\bin\\a.exe", Cut(ExecutableHead(3), 0x80 + 24 + 68 + 1),
     ProgramSubsystem::Unknown},
    {"an optional header too short for the field", "C:\\bin\\a.exe", ExecutableHead(3, 0x80, 0x10B, 60),
     ProgramSubsystem::Unknown},
    {"a header offset near 4 GiB", "C:\\bin\\a.exe", ExecutableHead(3).replace(0x3C, 4, "\xF0\xFF\xFF\xFF", 4),
     ProgramSubsystem::Unknown},
    {"an empty file", "C:\\bin\\a.exe", "", ProgramSubsystem::NotExecutable},
    {"a batch file", "C:\\bin\\run.bat", "@echo off\r\n", ProgramSubsystem::Console},
    {"a command script, any case", "C:\\bin\\RUN.CMD", "", ProgramSubsystem::Console},
};

INSTANTIATE_TEST_SUITE_P(Heads, SubsystemTest, ::testing::ValuesIn(SubsystemCases));

}  // namespace
