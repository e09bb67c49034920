// Where the program of a command line is found: the quoted or unquoted first
// part, ".exe" added, absolute, relative or searched, over a store of files
// and folders.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "config/program_search.h"
#include "config/ini_text.h"
#include "paths/paths.h"

namespace {

// Matches without regard to case, as Windows' file names do.
const std::map<std::string, PathKind> Store = {
    {"C:\\qv\\worker.exe", PathKind::File},
    {"C:\\Program Files\\App\\app.exe", PathKind::File},
    {"C:\\Program Files", PathKind::Folder},
    {"C:\\Windows\\system32\\ping.exe", PathKind::File},
    {"C:\\Windows\\notepad.exe", PathKind::File},
    {"C:\\Tools\\bin\\tool.exe", PathKind::File},
    {"C:\\Tools\\noext", PathKind::File},
    {"C:\\Tools\\both", PathKind::File},
    {"C:\\Tools\\both.exe", PathKind::File},
    {"C:\\Tools\\script.cmd", PathKind::File},
    {"C:\\Tools", PathKind::Folder},
    {"C:\\Tools\\cache", PathKind::Folder},
    {"C:\\Windows\\system32\\sub\\inner.exe", PathKind::File},
    {"D:\\apps\\d.exe", PathKind::File},
    // A planted program beside a folder whose name starts like it.
    {"C:\\qv\\dir.exe", PathKind::File},
    {"C:\\qv\\dir with space\\prog.exe", PathKind::File},
    {"C:\\qv\\dir with space\\prog.exe x.exe", PathKind::File},
    {"C:\\qv\\dir with space", PathKind::Folder},
    {"C:\\qv\\dir with space\\sub", PathKind::Folder},
    {"C:\\Windows\\system32\\my tool", PathKind::Folder},
    {"C:\\Windows\\my", PathKind::Folder},
    {"C:\\Tools\\my tool.exe", PathKind::File},
    {"C:\\qv\\my.exe", PathKind::File},
};

PathKind KindInStore(const std::string& path) {
    for (const auto& [name, kind] : Store)
        if (SameIniName(name, path)) return kind;
    return PathKind::Missing;
}

const ProgramSearch Search{"C:\\qv", "C:\\Windows\\system32",
                           {"C:\\Windows\\system32", "C:\\Windows\\System", "C:\\Windows", "C:\\Tools\\"}};

struct ResolutionCase {
    const char* commandLine;
    ProgramResolution::Outcome outcome;
    const char* path;
    bool searched;
    const char* firstWord;  // "" unless found past the first blank
};

void PrintTo(const ResolutionCase& c, std::ostream* out) { *out << c.commandLine; }

class ResolveProgramTest : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(ResolveProgramTest, FindsTheProgramAsCreateProcessDoes) {
    const ResolutionCase& c = GetParam();
    ProgramResolution found = ResolveProgram(c.commandLine, Search, KindInStore);
    EXPECT_EQ(found.outcome, c.outcome);
    EXPECT_EQ(found.path, c.path);
    EXPECT_EQ(found.searched, c.searched);
    EXPECT_EQ(found.pastFirstBlank, c.firstWord[0] != '\0');
    EXPECT_EQ(found.firstWord, c.firstWord);
}

constexpr auto Found = ProgramResolution::Found;
constexpr auto NotFound = ProgramResolution::NotFound;
constexpr auto Folder = ProgramResolution::Folder;

const ResolutionCase ResolutionCases[] = {
    {"C:\\qv\\worker.exe 30", Found, "C:\\qv\\worker.exe", false, ""},
    {"c:\\QV\\WORKER.EXE", Found, "c:\\QV\\WORKER.EXE", false, ""},
    {"C:\\qv\\worker", Found, "C:\\qv\\worker.exe", false, ""},
    {"C:\\qv\\missing.exe --x", NotFound, "C:\\qv\\missing.exe", false, ""},
    // Quoted: the part between the quotes, blanks and all.
    {"\"C:\\Program Files\\App\\app.exe\" --serve", Found, "C:\\Program Files\\App\\app.exe", false, ""},
    {"\"C:\\Program Files\\App\\app\"", Found, "C:\\Program Files\\App\\app.exe", false, ""},
    {"  \"C:\\Program Files\\App\\gone.exe\" x", NotFound, "C:\\Program Files\\App\\gone.exe", false, ""},
    // Unquoted with blanks: word by word, the shortest first.
    {"C:\\Program Files\\App\\app.exe --serve", Found, "C:\\Program Files\\App\\app.exe", false,
     "C:\\Program.exe"},
    {"C:\\Program Files\\App\\gone.exe --serve", NotFound, "C:\\Program", false, ""},
    // No extension: ".exe" first, then the name as it stands.
    {"C:\\Tools\\noext", Found, "C:\\Tools\\noext", false, ""},
    {"C:\\Tools\\both", Found, "C:\\Tools\\both.exe", false, ""},
    {"C:\\Tools\\script.cmd", Found, "C:\\Tools\\script.cmd", false, ""},
    // A folder is no program; the search goes on past it.
    {"C:\\Tools", Folder, "C:\\Tools", false, ""},
    {"C:\\Tools\\cache --x", Folder, "C:\\Tools\\cache", false, ""},
    {"\"C:\\Program Files\"", Folder, "C:\\Program Files", false, ""},
    // Relative: against the starter's working folder, not searched.
    {".\\sub\\inner.exe", Found, "C:\\Windows\\system32\\sub\\inner.exe", false, ""},
    {".\\worker.exe", NotFound, "C:\\Windows\\system32\\worker.exe", false, ""},
    {"\\Tools\\bin\\tool.exe", Found, "C:\\Tools\\bin\\tool.exe", false, ""},
    {"D:\\apps\\d.exe", Found, "D:\\apps\\d.exe", false, ""},
    // Searched: the module's folder, then the folders in order.
    {"worker.exe 30", Found, "C:\\qv\\worker.exe", true, ""},
    {"ping -n 3 host", Found, "C:\\Windows\\system32\\ping.exe", true, ""},
    {"notepad.exe", Found, "C:\\Windows\\notepad.exe", true, ""},
    {"tool", NotFound, "tool", true, ""},
    {"bin\\tool.exe", Found, "C:\\Tools\\bin\\tool.exe", true, ""},
    {"sub\\inner", Found, "C:\\Windows\\system32\\sub\\inner.exe", true, ""},
    {"cache", Folder, "C:\\Tools\\cache", true, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResolveProgramTest, ::testing::ValuesIn(ResolutionCases));

// An unquoted command line is ambiguous when a second, longer run of words
// names a file too: the first runs, the second was probably meant. Or when
// a longer run goes on into a folder that exists: the program meant is in
// it, missing, and the shorter one runs in its place.
struct AmbiguityCase {
    const char* commandLine;
    const char* path;       // what runs
    const char* alsoFound;  // "" when nothing else would
    const char* folderPast = "";
};

void PrintTo(const AmbiguityCase& c, std::ostream* out) { *out << c.commandLine; }

class AmbiguityTest : public ::testing::TestWithParam<AmbiguityCase> {};

TEST_P(AmbiguityTest, NamesTheSecondProgramThatExists) {
    const AmbiguityCase& c = GetParam();
    ProgramResolution found = ResolveProgram(c.commandLine, Search, KindInStore);
    EXPECT_EQ(found.path, c.path);
    EXPECT_EQ(found.alsoFound, c.alsoFound);
    EXPECT_EQ(found.folderPast, c.folderPast);
}

const AmbiguityCase AmbiguityCases[] = {
    // None: nothing exists; one: only the program meant.
    {"C:\\qv\\nothing here.exe x", "C:\\qv\\nothing", ""},
    {"C:\\Program Files\\App\\app.exe --serve", "C:\\Program Files\\App\\app.exe", ""},
    // Two: the planted one runs; the first two found are named, not a third.
    {"C:\\qv\\dir with space\\prog.exe C:\\qv\\h2.txt", "C:\\qv\\dir.exe",
     "C:\\qv\\dir with space\\prog.exe"},
    {"C:\\qv\\dir with space\\prog.exe x.exe", "C:\\qv\\dir.exe", "C:\\qv\\dir with space\\prog.exe"},
    // Quoted: one name only, whatever else exists.
    {"\"C:\\qv\\dir with space\\prog.exe\" C:\\qv\\h2.txt", "C:\\qv\\dir with space\\prog.exe", ""},
    // A folder where a candidate is counts for nothing.
    {"C:\\Program Files\\App\\app.exe", "C:\\Program Files\\App\\app.exe", ""},
    // Searched names: the module's folder holds the shorter one.
    {"my tool.exe -x", "C:\\qv\\my.exe", "C:\\Tools\\my tool.exe"},
    // No blank: nothing to be mistaken for.
    {"C:\\qv\\dir.exe", "C:\\qv\\dir.exe", ""},
    // A typo'd or missing program in a folder that exists: the shorter
    // program runs in its place. The first folder is named.
    {"C:\\qv\\dir with space\\gone.exe x", "C:\\qv\\dir.exe", "", "C:\\qv\\dir with space"},
    {"C:\\qv\\dir with space\\sub\\gone.exe", "C:\\qv\\dir.exe", "", "C:\\qv\\dir with space"},
    {"my tool\\gone.exe", "C:\\qv\\my.exe", "", "C:\\Windows\\system32\\my tool"},
    // Nothing beyond exists: nothing says another program was meant.
    {"C:\\qv\\dir with spcae\\prog.exe", "C:\\qv\\dir.exe", ""},
    // The folders of the arguments, past the program found, are no part of it.
    {"C:\\qv\\worker.exe C:\\Tools\\cache\\x", "C:\\qv\\worker.exe", ""},
    {"C:\\Program Files\\App\\app.exe C:\\Tools\\cache\\x", "C:\\Program Files\\App\\app.exe", ""},
    // A second program found is told first.
    {"C:\\qv\\dir with space\\prog.exe x\\y", "C:\\qv\\dir.exe", "C:\\qv\\dir with space\\prog.exe"},
};

INSTANTIATE_TEST_SUITE_P(Cases, AmbiguityTest, ::testing::ValuesIn(AmbiguityCases));

TEST(AbsolutePath, KeepsAbsolutePathsAndJoinsRelativeOnes) {
    EXPECT_EQ(AbsolutePath("C:\\w", "D:\\x"), "D:\\x");
    EXPECT_EQ(AbsolutePath("C:\\w", "\\\\srv\\share\\x"), "\\\\srv\\share\\x");
    EXPECT_EQ(AbsolutePath("C:\\w", "\\x"), "C:\\x");
    EXPECT_EQ(AbsolutePath("C:\\w\\", "x"), "C:\\w\\x");
    EXPECT_EQ(AbsolutePath("C:\\w", ".\\x"), "C:\\w\\x");
    EXPECT_EQ(AbsolutePath("C:\\w", "..\\x"), "C:\\w\\..\\x");
}

}  // namespace
