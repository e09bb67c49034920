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

// A host file is known by its index alone until a file of the same index
// comes to be judged: then the volumes tell them apart. A file that shares
// the INI's index on another drive is another file; a hard link of the INI
// is the INI. Listing the host files reads no volume's serial number.
TEST_F(HostFilesTest, AreToldByTheirIndexAndThenTheirVolume) {
    ASSERT_EQ(DerivePaths("C:\\qv\\quorvane.exe"), 1);
    fake::SetFile("C:\\qv\\quorvane.exe", "MZ");
    fake::SetFile(IniPath, "[Settings]\r\n");
    fake::SetFile("D:\\out\\o.txt", "");
    fake::SetFile("C:\\out\\o.txt", "");
    fake::SetFileIndex(IniPath, 7);
    fake::SetFileIndex("D:\\out\\o.txt", 7);
    fake::LinkName("C:\\out\\ini.txt", IniPath, fake::LinkKind::Hard);
    fake::ClearCalls();
    const std::vector<HostFile> hosts = HostFiles();
    EXPECT_EQ(fake::CallCount("GetFileInformationByHandle"), 0);
    struct Case {
        const char* path;
        Verdict verdict;
    };
    for (const Case& c : {Case{"D:\\out\\o.txt", Verdict::Allowed}, Case{"C:\\out\\o.txt", Verdict::Allowed},
                          Case{"C:\\out\\ini.txt", Verdict::HostFile}}) {
        SCOPED_TRACE(c.path);
        os::Handle file = os::OpenToIdentify(c.path);
        ASSERT_NE(file, nullptr);
        Judgement judged = JudgeOpenedFile(file, c.path, hosts);
        os::CloseHandle(file);
        EXPECT_EQ(judged.verdict, c.verdict);
        if (c.verdict == Verdict::HostFile) {
            EXPECT_EQ(judged.host, IniPath);
        }
    }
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
