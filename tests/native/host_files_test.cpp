// Whether a path a setting names is one of the host's own files, by the rules
// the launch resolves paths with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/host_files.h"
#include "paths/paths.h"
#include "test_support.h"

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

class HostFilesTest : public CoreTest {};

TEST_F(HostFilesTest, AreTheExecutableTheIniTheLogAndTheStatusFiles) {
    ASSERT_EQ(DerivePaths("C:\\qv\\quorvane.exe"), 1);
    EXPECT_EQ(HostFilePaths(), (std::vector<std::string>{"C:\\qv\\quorvane.exe", "C:\\qv\\quorvane.ini",
                                                     "C:\\qv\\quorvane.log", "C:\\qv\\quorvane.status",
                                                     "C:\\qv\\quorvane.status.new"}));
}

// What the INI adds: the log's copies as far as "LogKeep" keeps them (read
// as the log reads it) when "LogMaxBytes" rotates it, and the "MetricsFile"
// with its temporary file, which the metrics file itself may not be.
struct SettingsCase {
    const char* title;
    Keys settings;
    std::vector<std::string> added;
    std::vector<std::string> addedButMetrics;
};

void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.title; }

class HostFilesSettings : public CoreTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(HostFilesSettings, AddTheirFiles) {
    const SettingsCase& c = GetParam();
    for (const auto& [key, value] : c.settings) SetSetting("Settings", key, value);
    std::vector<std::string> base = {"C:\\qv\\quorvane.exe", "C:\\qv\\quorvane.ini", "C:\\qv\\quorvane.log",
                                     "C:\\qv\\quorvane.status", "C:\\qv\\quorvane.status.new"};
    std::vector<std::string> butMetrics = base, all = base;
    butMetrics.insert(butMetrics.end(), c.addedButMetrics.begin(), c.addedButMetrics.end());
    all.insert(all.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(HostFilePathsButMetrics(), butMetrics);
    EXPECT_EQ(HostFilePaths(), all);
}

const SettingsCase SettingsCases[] = {
    {"a log that is never rotated keeps no copy", {{"LogKeep", "3"}}, {}, {}},
    {"the copies LogKeep keeps",
     {{"LogMaxBytes", "1000"}, {"LogKeep", "3"}},
     {"C:\\qv\\quorvane.log.1", "C:\\qv\\quorvane.log.2", "C:\\qv\\quorvane.log.3"},
     {"C:\\qv\\quorvane.log.1", "C:\\qv\\quorvane.log.2", "C:\\qv\\quorvane.log.3"}},
    {"LogKeep at its default", {{"LogMaxBytes", "1"}},
     {"C:\\qv\\quorvane.log.1", "C:\\qv\\quorvane.log.2", "C:\\qv\\quorvane.log.3", "C:\\qv\\quorvane.log.4",
      "C:\\qv\\quorvane.log.5"},
     {"C:\\qv\\quorvane.log.1", "C:\\qv\\quorvane.log.2", "C:\\qv\\quorvane.log.3", "C:\\qv\\quorvane.log.4",
      "C:\\qv\\quorvane.log.5"}},
    {"LogKeep 0 deletes the log instead", {{"LogMaxBytes", "1000"}, {"LogKeep", "0"}}, {}, {}},
    {"a negative LogMaxBytes never rotates", {{"LogMaxBytes", "-1"}, {"LogKeep", "2"}}, {}, {}},
    {"a relative metrics file", {{"MetricsFile", "m\\q.prom"}}, {"C:\\qv\\m\\q.prom", "C:\\qv\\m\\q.prom.new"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, HostFilesSettings, ::testing::ValuesIn(SettingsCases), TitleName<SettingsCase>);

}  // namespace
