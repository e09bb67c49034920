// Whether a path a setting names is one of the host's own files, by the rules
// the launch resolves paths with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/host_files.h"
#include "paths/paths.h"

namespace {

const std::vector<std::string> Host = {
    "C:\\qv\\quorvane.exe", "C:\\qv\\quorvane.ini",        "C:\\qv\\quorvane.log",
    "C:\\qv\\quorvane.log.1", "C:\\qv\\quorvane.status", "C:\\qv\\quorvane.status.new",
};

struct HostFileCase {
    const char* path;  // as an OutputFile names it, relative to C:\qv
    const char* host;  // the host file it is; "" for none
};

void PrintTo(const HostFileCase& c, std::ostream* out) { *out << c.path; }

class HostFileTest : public ::testing::TestWithParam<HostFileCase> {};

TEST_P(HostFileTest, FindsTheHostFileAPathResolvesTo) {
    EXPECT_EQ(HostFileNamed("C:\\qv", GetParam().path, Host), GetParam().host);
}

const HostFileCase HostFileCases[] = {
    // Each host file, relative and absolute.
    {"quorvane.ini", "C:\\qv\\quorvane.ini"},
    {"C:\\qv\\quorvane.log", "C:\\qv\\quorvane.log"},
    {"quorvane.exe", "C:\\qv\\quorvane.exe"},
    {"quorvane.status", "C:\\qv\\quorvane.status"},
    {"quorvane.status.new", "C:\\qv\\quorvane.status.new"},
    {"quorvane.log.1", "C:\\qv\\quorvane.log.1"},
    // Case, '/', ".\", "..", doubled separators, a rooted path.
    {"C:\\QV\\QUORVANE.INI", "C:\\qv\\quorvane.ini"},
    {"c:/qv/quorvane.ini", "C:\\qv\\quorvane.ini"},
    {".\\quorvane.ini", "C:\\qv\\quorvane.ini"},
    {"./sub/../quorvane.log", "C:\\qv\\quorvane.log"},
    {"..\\qv\\quorvane.log", "C:\\qv\\quorvane.log"},
    {"C:\\other\\..\\qv\\.\\quorvane.log", "C:\\qv\\quorvane.log"},
    {"C:\\qv\\\\quorvane.ini", "C:\\qv\\quorvane.ini"},
    {"\\qv\\quorvane.ini", "C:\\qv\\quorvane.ini"},
    // Windows drops the dots and blanks at the end of a name.
    {"quorvane.ini.", "C:\\qv\\quorvane.ini"},
    {"quorvane.log . ", "C:\\qv\\quorvane.log"},
    // Near misses are other files.
    {"quorvane.log.2", ""},
    {"quorvane.ini.bak", ""},
    {"sub\\quorvane.ini", ""},
    {"D:\\qv\\quorvane.ini", ""},
    {"..\\quorvane.ini", ""},
    {"C:\\qv\\quorvane.in", ""},
    {"out.log", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, HostFileTest, ::testing::ValuesIn(HostFileCases));

TEST(FoldedPath, KeepsTheRootOfADriveOrAShare) {
    EXPECT_EQ(FoldedPath("C:\\qv", "..\\..\\..\\x"), "c:\\x");
    EXPECT_EQ(FoldedPath("C:\\qv", "\\\\Srv\\Share\\..\\..\\x"), "\\\\srv\\share\\x");
    EXPECT_EQ(FoldedPath("C:\\qv", "\\\\srv\\share\\a\\b\\..\\c"), "\\\\srv\\share\\a\\c");
}

TEST(HostFiles, AreTheExecutableTheIniTheLogAndTheStatusFiles) {
    ASSERT_EQ(DerivePaths("C:\\qv\\quorvane.exe"), 1);
    EXPECT_EQ(HostFiles(), (std::vector<std::string>{"C:\\qv\\quorvane.exe", "C:\\qv\\quorvane.ini",
                                                     "C:\\qv\\quorvane.log", "C:\\qv\\quorvane.status",
                                                     "C:\\qv\\quorvane.status.new"}));
}

}  // namespace
