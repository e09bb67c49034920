// "-t": the findings on small INI texts, its exit status, and that it writes
// nothing to the log and never a password.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/protected_value.h"
#include "ini_store.h"
#include "paths/paths.h"
#include "test_support.h"

namespace {

// Turns a blob into the text an INI would hold. It takes the bytes as they are, so a test can
// alter a blob first and still get a well-formed value. The array is local, and the return copies
// its text into a string.
std::string ValueOf(std::vector<unsigned char> blob) {
    char value[TextRoom];
    FormatProtectedValue(blob.data(), blob.size(), value);
    return value;
}

// CheckCases calls this while the file's constants are being initialised, before a fixture's SetUp
// has run, so it cannot depend on anything SetUp prepares. The fake's protection is used, so the
// value can be unprotected by the same fake during a run.
std::string Protected(const std::string& clear) { return ValueOf(fake::ProtectForTest(clear)); }

// Splits all that was written to standard output since the test began. A second run in the same
// test adds to it, so tests with several runs note the size first and cut the text there.
Lines OutputLines() { return CrLfLines(fake::StandardOutput(), "standard output"); }

// Lays out the fake disk the expected findings are written against. What is absent matters as much
// as what is there: C:\bin\gone.exe, C:\nowhere and the service Gone must stay missing, since
// cases expect them to be reported. A file added here can change findings in cases far down, as
// names without a path are looked for in some of these folders.
class CheckTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // Windowed programs, of which a stop's quit message is the right one.
        for (const char* file : {"C:\\bin\\p0.exe", "C:\\bin\\p1.exe", "C:\\qv\\worker.exe",
                                 "C:\\Windows\\system32\\ping.exe", "C:\\Program Files\\App\\app.exe",
                                 "C:\\qv\\dir.exe", "C:\\qv\\dir with space\\prog.exe"})
            fake::SetFile(file, ExecutableHead(2));
        // An empty file does two jobs: as a command it does not begin as an executable, and as a
        // WorkingDir it is a file where a folder is needed.
        fake::SetFile("C:\\work\\notes.txt", "");
        fake::SetFile("C:\\bin\\script.exe", "#!/bin/sh\necho up\n");
        // The two letters and 62 zeros make 64 bytes, the length of a DOS header. The case that
        // launches it expects no finding, unlike notes.txt and script.exe beside it.
        fake::SetFile("C:\\bin\\old.exe", "MZ" + std::string(62, '\0'));  // a 16-bit program, no PE header
        // The executable's folder, where relative outputs go.
        for (const char* folder : {"C:\\qv", "C:\\bin", "C:\\work", "C:\\Windows\\system32", "C:\\Program Files",
                                   "C:\\qv\\dir with space"})
            fake::AddFolder(folder);
        // 4 is DRIVE_REMOTE, so a program on Z: counts as being on a network path: the check warns
        // that it did not look instead of calling the file missing.
        fake::SetDriveType("Z:\\", 4);
        // 3 in the header marks a console program and 2 a windowed one. The stop-request case
        // needs both, since the warning about the quit message is expected for server.exe and not
        // for editor.exe.
        fake::SetFile("C:\\bin\\server.exe", ExecutableHead(3));
        fake::SetFile("C:\\bin\\editor.exe", ExecutableHead(2));
        fake::SetFile("C:\\bin\\run.cmd", "node server.js\r\n");
        // The one dependency that is found. The case with "Tcpip, Gone ,," expects a warning for
        // Gone alone, with its blank trimmed and the empty entries passed over.
        fake::AddService("Tcpip");
    }
};

// One INI text with all that the check should print for it. The whole output is compared, so a
// case has to list side findings too, such as a slot's missing program when the case is about its
// stop request.
struct CheckCase {
    const char* what;
    std::string ini;
    // The order is part of the expectation, and it is that of the checks rather than of the lines:
    // where outputs and a metrics file run into the log, [Settings] stands first in the text but
    // its MetricsFile error comes last.
    Lines findings;  // the summary line follows them
    int status;
};

// gtest finds this by the argument's type and prints the title when a case fails. Without it, a
// struct with no printer of its own is shown as raw bytes.
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.what; }

// Takes the parameter through WithParamInterface because CheckTest already brings in gtest's Test
// class; TestWithParam would add a second one.
class CheckFindingsTest : public CheckTest, public ::testing::WithParamInterface<CheckCase> {};

// Gives the last line of a check of the live INI. Only a count of exactly 1 drops the plural s, so
// no findings read "0 errors, 0 warnings" and one warning reads "0 errors, 1 warning". Checks of a
// named file begin that line with the file's path and build it themselves.
std::string Summary(int errors, int warnings) {
    auto count = [](int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); };
    return std::string(TestIniPath) + ": " + count(errors, "error") + ", " + count(warnings, "warning");
}

// Writes the case's INI, runs the check once and compares the exit status and the whole output.
// The summary is worked out from the findings, so a case need not spell it. For the programs that
// are not there, seven findings of which six begin with "error " give "6 errors, 1 warning" and
// status 1.
TEST_P(CheckFindingsTest, PrintsEachFindingThenTheSummary) {
    const CheckCase& c = GetParam();
    WriteIniText(c.ini);
    EXPECT_EQ(RunProgram({"-t"}), c.status);
    Lines expected = c.findings;
    int errors = 0;
    for (const std::string& line : c.findings) errors += line.rfind("error ", 0) == 0 ? 1 : 0;
    expected.push_back(Summary(errors, static_cast<int>(c.findings.size()) - errors));
    EXPECT_EQ(OutputLines(), expected);
    // Guards the table itself: one error makes the status 1, and warnings alone leave it 0.
    EXPECT_EQ(c.status, errors > 0 ? 1 : 0) << "the case contradicts itself";
}

// Used for an environment that outgrows its block. Forty times "%A%" is only 120 characters in the
// INI, but with A at 800 characters B becomes 32000. "A=" and "B=" with their values and closing
// zeros take 803 and 32003, and the zero that ends the block makes 32807, which is 40 more than
// the 32767 allowed.
std::string Repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// The end shared by several findings on sections never read. It has to be defined above the tables
// that use it: constants of one file are initialised in the order they are written, and a string
// used before its turn would not be built yet.
const std::string ReadSections =
    "; the service reads [Settings], [Environment], [Process0] to [Process126] and [Process0 Environment] to "
    "[Process126 Environment]";

// Several cases sit on both sides of a limit, and their numbers must move if the limit does. A
// pause of 600000 passes and 600001 is reported. The folder C:\qv and its backslash add 6
// characters to a metrics file's name, so 244 letters and ".prom" make 255, which is accepted, and
// 245 make 256, which is not. The long command line is 14 characters up to the blank and 600 more,
// hence 614, cut at 499. 4294967297 is held at 2147483647 instead of wrapping round to 1.
const CheckCase CheckCases[] = {
    {"a clean file",
     "[Settings]\r\nServiceName=Alpha\r\nCheckProcessSeconds=60\r\n"
     "[Process0]\r\nCommandLine=C:\\bin\\p0.exe 30\r\nWorkingDir=C:\\work\r\nPauseStart=1000\r\n"
     "Restart=yes\r\nUserInterface=n\r\n; CommandLine=commented out\r\n"
     "[process1]\r\nCommandLine=\"\"C:\\Program Files\\App\\app.exe\"\"\r\n"
     "[Process126]\r\nCommandLine=worker.exe\r\n[Process2]\r\nCommandLine=ping -n 3 host\r\n"
     "[Process3]\r\nCommandLine=\r\nUserName=svc\r\nPassword=" + Protected("pw") + "\r\n",
     {},
     0},
    {"unknown keys, with the nearest known one",
     "[Settings]\r\nServiceNmae=A\r\nCommandLine=x\r\n[Process0]\r\nComandline=C:\\bin\\p0.exe\r\n"
     "restrat=Yes\r\nServiceName=B\r\n",
     {"warning [Settings] ServiceNmae: unknown key (line 2), never read; the nearest known key is ServiceName",
      "warning [Settings] CommandLine: unknown key (line 3), never read; it is a key of the slot sections",
      "warning [Process0] Comandline: unknown key (line 5), never read; the nearest known key is CommandLine",
      "warning [Process0] restrat: unknown key (line 6), never read; the nearest known key is Restart",
      "warning [Process0] ServiceName: unknown key (line 7), never read; it is a key of [Settings]"},
     0},
    {"sections never read",
     "top=1\r\n[Process127]\r\nCommandLine=C:\\bin\\p0.exe\r\n[Process007]\r\n[Process]\r\n[Services]\r\n"
     "[Process-1]\r\n[Process00]\r\n",
     {"warning []: the lines before the first section are never read",
      "warning [Process127]: section never read (line 2); the slots are [Process0] to [Process126]",
      "warning [Process007]: section never read (line 4); slot numbers are plain decimal: [Process7]",
      "warning [Process]: section never read (line 5)" + ReadSections,
      "warning [Services]: section never read (line 6)" + ReadSections,
      "warning [Process-1]: section never read (line 7)" + ReadSections,
      "warning [Process00]: section never read (line 8); slot numbers are plain decimal: [Process0]",
      "warning C:\\qv\\quorvane.ini: has no section the service reads: it is not an INI, and every setting would "
      "be at its default"},
     0},
    {"a key and a section given twice: the first counts",
     "[Process0]\r\nCommandLine=C:\\bin\\p0.exe\r\ncommandline=C:\\bin\\gone.exe\r\n"
     "[PROCESS0]\r\nPauseStart=abc\r\n",
     {"warning [Process0] commandline: given twice (lines 2 and 3); the first value counts",
      "warning [PROCESS0]: section given twice (lines 1 and 4); only the first is read"},
     0},
    {"numbers",
     "[Settings]\r\nCheckProcess=5min\r\nCheckProcessSeconds=ten\r\n[Process0]\r\nPauseStart=4294967297\r\n"
     "PauseEnd=\r\n[Process1]\r\nPauseStart=600001\r\nPauseEnd=-2147483649\r\n[Process2]\r\n"
     "PauseStart=600000\r\nPauseEnd=-2147483648\r\n",
     {"warning [Settings] CheckProcess: \"5min\" reads as 5: what follows the digits is ignored",
      "warning [Settings] CheckProcessSeconds: \"ten\" reads as 0: no digits",
      "warning [Process0] PauseStart: \"4294967297\" reads as 2147483647: past the signed 32-bit range, held at the limit",
      "warning [Process0] PauseEnd: \"\" reads as 0: no digits",
      "warning [Process1] PauseStart: 600001 milliseconds is over ten minutes",
      "warning [Process1] PauseEnd: \"-2147483649\" reads as -2147483648: past the signed 32-bit range, held at the limit"},
     0},
    // A text meant as yes that the service takes for no is an error (a
    // template's YAML true, say); one that reads as it means is a warning.
    {"yes/no values",
     "[Process0]\r\nRestart=true\r\nUserInterface=on\r\n[Process1]\r\nRestart=10\r\nUserInterface=\r\n"
     "[Process2]\r\nRestart=YES\r\nUserInterface=y\r\n[Process3]\r\nRestart=0\r\nUserInterface=No\r\n"
     "[Process4]\r\nRestart=T\r\nUserInterface=Enabled\r\nKillTree=n\r\nOutputDirect=1\r\n"
     "[Process5]\r\nRestart=False\r\nUserInterface=OFF\r\n",
     {"error [Process0] Restart: \"true\" means yes but reads as no: the service takes it for No; write Yes",
      "error [Process0] UserInterface: \"on\" means yes but reads as no: the service takes it for No; write Yes",
      "warning [Process1] Restart: \"10\" reads as yes; write Yes or No",
      "warning [Process1] UserInterface: \"\" reads as no; write Yes or No",
      "error [Process4] Restart: \"T\" means yes but reads as no: the service takes it for No; write Yes",
      "error [Process4] UserInterface: \"Enabled\" means yes but reads as no: the service takes it for No; write Yes",
      "warning [Process5] Restart: \"False\" reads as no; write Yes or No",
      "warning [Process5] UserInterface: \"OFF\" reads as no; write Yes or No"},
     1},
    {"a short command line, an account half given, clear passwords",
     "[Process0]\r\nCommandLine=abcd\r\n[Process1]\r\nCommandLine=C:\\bin\\p1.exe\r\nUserName=svc\r\n"
     "[Process2]\r\nCommandLine=C:\\bin\\p1.exe\r\nUserName=svc\r\nPassword=hunter2\r\n"
     "[Process3]\r\nPassword=protected\r\n",
     {"warning [Process0] CommandLine: \"abcd\" has 4 characters or fewer: the slot is not configured",
      "warning [Process1] UserName: given without Password, so it is ignored: the program runs as the "
      "service's account",
      "warning [Process2] Password: in clear text; protect it with quorvane -p",
      "warning [Process3] Password: in clear text; protect it with quorvane -p"},
     0},
    {"programs and working folders that are not there",
     "[Process0]\r\nCommandLine=C:\\bin\\gone.exe 30\r\nWorkingDir=C:\\nowhere\r\n"
     "[Process1]\r\nCommandLine=C:\\bin\r\nWorkingDir=C:\\work\\notes.txt\r\n"
     "[Process2]\r\nCommandLine=gone.exe\r\n[Process3]\r\nCommandLine=abc\r\nWorkingDir=C:\\nowhere\r\n"
     "[Process4]\r\nCommandLine=\"C:\\Program Files\\gone.exe\" --x\r\n",
     {"error [Process0] CommandLine: program C:\\bin\\gone.exe not found",
      "error [Process0] WorkingDir: folder C:\\nowhere does not exist",
      "error [Process1] CommandLine: C:\\bin is a folder, not a program",
      "error [Process1] WorkingDir: C:\\work\\notes.txt is a file, not a folder",
      "error [Process2] CommandLine: program gone.exe not found in the executable's folder, the service's "
      "working folder, the system folders or the system PATH",
      "warning [Process3] CommandLine: \"abc\" has 4 characters or fewer: the slot is not configured",
      "error [Process4] CommandLine: program C:\\Program Files\\gone.exe not found"},
     1},
    // Windows refuses to launch them with 193; a 16-bit program past its "MZ"
    // is left to the Windows that may still run it.
    {"files that do not begin as executables",
     "[Process0]\r\nCommandLine=C:\\work\\notes.txt\r\n[Process1]\r\nCommandLine=C:\\bin\\script.exe --serve\r\n"
     "[Process2]\r\nCommandLine=C:\\bin\\old.exe\r\n",
     {"error [Process0] CommandLine: program C:\\work\\notes.txt is not an executable (it does not begin as one): "
      "the launch fails with error 193",
      "error [Process1] CommandLine: program C:\\bin\\script.exe is not an executable (it does not begin as "
      "one): the launch fails with error 193"},
     1},
    {"what the check cannot know, and an unquoted path with blanks",
     "[Process0]\r\nCommandLine=Z:\\share\\tool.exe\r\nWorkingDir=\\\\server\\share\r\n"
     "[Process1]\r\nCommandLine=C:\\Program Files\\App\\app.exe --serve\r\n",
     {"warning [Process0] CommandLine: program Z:\\share\\tool.exe is on a network path, which the "
      "service's account may see otherwise; not checked",
      "warning [Process0] WorkingDir: folder \\\\server\\share is on a network path, which the service's "
      "account may see otherwise; not checked",
      "warning [Process1] CommandLine: unquoted path with blanks: Windows tries C:\\Program.exe first; put "
      "the program's path in double quotes"},
     0},
    // The launch quotes it, so no shorter path can run in its place.
    {"a whole path with blanks, quoted or not",
     "[Process0]\r\nCommandLine=\"C:\\Program Files\\App\\app.exe\"\r\n"
     "[Process1]\r\nCommandLine=C:\\Program Files\\App\\app.exe\r\n",
     {},
     0},
    // The service would run the planted C:\qv\dir.exe, or write a
    // program's output into its own settings, log, status or executable.
    {"a program planted before the one meant, and outputs into the host's files",
     "[Process0]\r\nCommandLine=C:\\qv\\dir with space\\prog.exe C:\\qv\\h2.txt\r\n"
     "[Process1]\r\nCommandLine=C:\\bin\\p1.exe\r\nOutputFile=quorvane.ini\r\n"
     "[Process2]\r\nCommandLine=C:\\bin\\p1.exe\r\nOutputFile=C:/QV/sub/../Quorvane.log\r\n"
     "[Process3]\r\nCommandLine=C:\\bin\\p1.exe\r\nOutputFile=.\\quorvane.exe\r\n"
     "[Process4]\r\nCommandLine=C:\\bin\\p1.exe\r\nOutputFile=quorvane.status.new\r\n"
     "[Process5]\r\nCommandLine=C:\\bin\\p1.exe\r\nOutputFile=quorvane.log.txt\r\n",
     {"error [Process0] CommandLine: program is ambiguous: C:\\qv\\dir.exe and C:\\qv\\dir with space\\prog.exe "
      "both exist, and the service refuses to launch it; quote the path",
      "error [Process1] OutputFile: C:\\qv\\quorvane.ini is the host's own file C:\\qv\\quorvane.ini (the same file): the "
      "program would run with its output not kept",
      "error [Process2] OutputFile: C:/QV/sub/../Quorvane.log is the host's own file C:\\qv\\quorvane.log (the same name): "
      "the program would run with its output not kept",
      "error [Process3] OutputFile: C:\\qv\\quorvane.exe is the host's own file C:\\qv\\quorvane.exe (the same final "
      "path): the program would run with its output not kept",
      "error [Process4] OutputFile: C:\\qv\\quorvane.status.new is the host's own file "
      "C:\\qv\\quorvane.status.new (the same final path): the program would run with its output not kept"},
     1},
    // A typo in the program's name under a folder that exists: the planted
    // C:\qv\dir.exe would run in its place. A typo in the folder tells
    // nothing of what was meant: C:\qv\dir.exe is launched, as Windows would.
    {"a missing program in a folder that exists, a shorter one on the way",
     "[Process0]\r\nCommandLine=C:\\qv\\dir with space\\prgo.exe C:\\qv\\h2.txt\r\n"
     "[Process1]\r\nCommandLine=C:\\qv\\dir wth space\\prog.exe\r\n",
     {"error [Process0] CommandLine: program is ambiguous: C:\\qv\\dir.exe exists and so does the folder "
      "C:\\qv\\dir with space, and the service refuses to launch it; quote the path"},
     1},
    // The log's copies as far as LogKeep keeps them, and the metrics file,
    // which may not be a host file itself.
    // The service starts without a metrics file for either.
    {"a metrics file the collector would not read, one too long for a path",
     "[Settings]\r\nMetricsFile=C:\\qv\\metrics.txt\r\n",
     {"error [Settings] MetricsFile: \"C:\\qv\\metrics.txt\" does not end in .prom, the only files the collector "
      "reads: the service would write no metrics file"},
     1},
    {"a metrics file too long for a path",
     "[Settings]\r\nMetricsFile=" + std::string(245, 'm') + ".prom\r\n",
     {"error [Settings] MetricsFile: C:\\qv\\" + std::string(245, 'm') +
      ".prom is longer than 255 characters: the service would write no metrics file"},
     1},
    // Every launch of the slot is refused: "B" doubles "A" forty times over,
    // and the lookup cannot hold a section of 33,000 characters.
    {"an environment that no block holds",
     "[Environment]\r\nA=" + std::string(800, 'a') + "\r\nB=" + Repeated("%A%", 40) + "\r\n"
     "[Process0]\r\nCommandLine=C:\\bin\\p0.exe\r\n[Process1]\r\nCommandLine=C:\\bin\\p1.exe\r\n"
     "[Process1 Environment]\r\nA=\r\n[Process2]\r\nCommandLine=C:\\bin\\p1.exe\r\n"
     "[Process2 Environment]\r\nBIG=" + std::string(33000, 'x') + "\r\n",
     {"error [Process0]: the environment that [Environment] and [Process0 Environment] set takes 32807 characters "
      "without the service's own, past the 32767 a block holds: the service refuses to launch it",
      "error [Process2]: [Environment] or [Process2 Environment] is longer than 32768 characters: the service "
      "refuses to launch it"},
     1},
    {"a metrics file of 255 characters", "[Settings]\r\nMetricsFile=" + std::string(244, 'm') + ".prom\r\n", {}, 0},
    {"outputs into the log's copies and the metrics file, a metrics file into the log",
     "[Settings]\r\nLogMaxBytes=1000\r\nLogKeep=2\r\nMetricsFile=quorvane.log\r\n"
     "[Process1]\r\nCommandLine=C:\\bin\\p1.exe\r\nOutputFile=quorvane.log.2\r\n"
     "[Process2]\r\nCommandLine=C:\\bin\\p1.exe\r\nOutputFile=quorvane.log.3\r\n"
     "[Process3]\r\nCommandLine=C:\\bin\\p1.exe\r\nOutputFile=QUORVANE.LOG.new\r\n",
     {"error [Process1] OutputFile: C:\\qv\\quorvane.log.2 is the host's own file C:\\qv\\quorvane.log.2 (the same final "
      "path): the program would run with its output not kept",
      "error [Process3] OutputFile: C:\\qv\\QUORVANE.LOG.new is the host's own file C:\\qv\\quorvane.log.new (the same "
      "final path): the program would run with its output not kept",
      "error [Settings] MetricsFile: C:\\qv\\quorvane.log is the host's own file C:\\qv\\quorvane.log (the same final "
      "path): the service would write no metrics file"},
     1},
    {"a byte-order mark, a line without '=', a value cut at 499",
     "\xEF\xBB\xBF[Process0]\r\nCommandLine=C:\\bin\\p0.exe " + std::string(600, 'a') + "\r\nRestart\r\n",
     {"warning C:\\qv\\quorvane.ini: begins with a UTF-8 byte-order mark, which Windows may read as part "
      "of the first line; save the file as ANSI",
      "warning [Process0] CommandLine: a value of 614 characters is cut at 499",
      "warning [Process0]: line 3 has no \"=\" and is never read"},
     0},
    // A relative path is taken from the executable's folder, and names match
    // without regard to case; a slot that is not configured launches nothing.
    {"two slots that keep their output in one file",
     "[Process0]\r\nCommandLine=C:\\bin\\p0.exe\r\nOutputFile=out.txt\r\nOutputMaxBytes=1000\r\n"
     "[Process1]\r\nCommandLine=C:\\bin\\p1.exe\r\nOutputFile=C:\\QV\\OUT.TXT\r\nOutputKeep=many\r\n"
     "[Process2]\r\nCommandLine=C:\\bin\\p1.exe\r\nOutputFile=C:\\qv\\p2.txt\r\n"
     "[Process3]\r\nOutputFile=C:\\qv\\p2.txt\r\n",
     {"warning [Process1] OutputKeep: \"many\" reads as 0: no digits",
      "warning [Process1] OutputFile: C:\\QV\\OUT.TXT is also the output file of [Process0]: only the "
      "program launched first has its output kept"},
     0},
    // The launch cannot open these: the program would run uncaptured.
    {"outputs into a folder that does not exist, and onto a folder",
     "[Process0]\r\nCommandLine=C:\\bin\\p0.exe\r\nOutputFile=logs\\p0.txt\r\n"
     "[Process1]\r\nCommandLine=C:\\bin\\p1.exe\r\nOutputFile=C:\\work\r\n"
     "[Process2]\r\nCommandLine=C:\\bin\\p1.exe\r\nOutputFile=Z:\\nowhere\\p2.txt\r\n"
     "[Process3]\r\nCommandLine=C:\\bin\\p1.exe\r\nOutputFile=C:\\work\\p3.txt\r\n",
     {"warning [Process0] OutputFile: folder C:\\qv\\logs does not exist: the program would run with its output "
      "not kept",
      "warning [Process1] OutputFile: C:\\work is a folder: the program would run with its output not kept"},
     0},
    {"readiness and done codes that can work",
     "[Process0]\r\nCommandLine=C:\\bin\\p0.exe\r\nReadyWhen=port:5432\r\nReadyTimeout=5000\r\n"
     "[Process1]\r\nCommandLine=C:\\bin\\p1.exe\r\nReadyWhen=file:C:\\work\\ready.flag\r\nDoneExitCodes=3, -1\r\n"
     "[Process2]\r\nCommandLine=C:\\bin\\p1.exe\r\nReadyWhen=Exited\r\nRestart=No\r\n"
     "[Process3]\r\nCommandLine=C:\\bin\\p1.exe\r\nReadyWhen=output:listening\r\nOutputFile=p3.log\r\n",
     {},
     0},
    {"readiness and done codes that cannot",
     "[Process0]\r\nCommandLine=C:\\bin\\p0.exe\r\nReadyWhen=port:70000\r\nReadyTimeout=soon\r\n"
     "[Process1]\r\nCommandLine=C:\\bin\\p1.exe\r\nReadyWhen=socket:80\r\nDoneExitCodes=3,x\r\n"
     "[Process2]\r\nCommandLine=C:\\bin\\p1.exe\r\nReadyWhen=exited\r\nRestart=Yes\r\n"
     "[Process3]\r\nCommandLine=C:\\bin\\p1.exe\r\nReadyWhen=output:listening\r\n"
     "[Process4]\r\nCommandLine=C:\\bin\\p1.exe\r\nReadyWhen=file:C:\\nowhere\\ready.flag\r\n"
     "[Process5]\r\nReadyWhen=port:0\r\n"
     // A direct capture passes no byte through the service; one that does
     // not hold (OutputMaxBytes at its default) keeps the pipe, and the text can be seen.
     "[Process6]\r\nCommandLine=C:\\bin\\p1.exe\r\nReadyWhen=output:listening\r\nOutputFile=p6.log\r\n"
     "OutputDirect=yes\r\nOutputMaxBytes=0\r\n"
     "[Process7]\r\nCommandLine=C:\\bin\\p1.exe\r\nReadyWhen=output:listening\r\nOutputFile=p7.log\r\n"
     "OutputDirect=yes\r\n",
     {"warning [Process0] ReadyTimeout: \"soon\" reads as 0: no digits",
      "error [Process0] ReadyWhen: \"port:70000\" is not a TCP port from 1 to 65535; the start waits PauseStart "
      "instead",
      "error [Process1] ReadyWhen: \"socket:80\" is none of port:N, file:PATH, exited and output:TEXT; the start "
      "waits PauseStart instead",
      "error [Process1] DoneExitCodes: \"x\" is not an exit code (a decimal number, codes separated by commas); "
      "ignored",
      "warning [Process2] ReadyWhen: exited with Restart yes: the program is launched again after it ends; use "
      "Restart no",
      "warning [Process3] ReadyWhen: output: needs an OutputFile, which captures the output; never ready",
      "warning [Process4] ReadyWhen: folder C:\\nowhere does not exist; never ready",
      "warning [Process6] ReadyWhen: output: with OutputDirect: the output goes to the file, not through the pipe; "
      "never ready",
      "warning [Process7] OutputDirect: ignored with OutputMaxBytes other than 0: the output goes through the pipe"},
     1},
    // A console program seldom reads the quit message; a windowed one may.
    {"stop requests of console and windowed programs",
     "[Process0]\r\nCommandLine=C:\\bin\\server.exe --port 80\r\n"
     "[Process1]\r\nCommandLine=C:\\bin\\server.exe\r\nStopRequest=ctrlc\r\n"
     "[Process2]\r\nCommandLine=C:\\bin\\editor.exe\r\n"
     "[Process3]\r\nCommandLine=C:\\bin\\editor.exe\r\nStopRequest=Close\r\n"
     "[Process4]\r\nCommandLine=C:\\bin\\server.exe\r\nStopRequest=All\r\n"
     "[Process5]\r\nCommandLine=C:\\bin\\run.cmd\r\nStopRequest=Quit\r\n"
     "[Process6]\r\nCommandLine=C:\\bin\\editor.exe\r\nStopRequest=Ctrl+C\r\n"
     "[Process7]\r\nCommandLine=C:\\bin\\gone.exe\r\nStopRequest=Terminate\r\n",
     {"warning [Process0] StopRequest: C:\\bin\\server.exe is a console program, which sees the quit "
      "message only if its main thread runs a message loop: without one it is ended after \"PauseEnd\"; "
      "set StopRequest=CtrlC",
      "warning [Process5] StopRequest: C:\\bin\\run.cmd is a console program, which sees the quit "
      "message only if its main thread runs a message loop: without one it is ended after \"PauseEnd\"; "
      "set StopRequest=CtrlC",
      "warning [Process6] StopRequest: \"Ctrl+C\" is none of Quit, CtrlC, Close and All: a stop sends the "
      "quit message",
      "error [Process7] CommandLine: program C:\\bin\\gone.exe not found",
      "warning [Process7] StopRequest: \"Terminate\" is none of Quit, CtrlC, Close and All: a stop sends the "
      "quit message"},
     1},
    // The environment sections hold the user's own names: none is an
    // unknown key, and only what the launch would get wrong is reported.
    {"environment sections",
     "[Environment]\r\nNODE_ENV=production\r\nAPI_KEY=abc123\r\nNOEQUALS\r\n=C:=D:\\\r\n"
     "Db_Password=" + Protected("db") + "\r\nTOKEN=\r\n"
     "[Process0]\r\nCommandLine=C:\\bin\\p0.exe\r\n"
     "[Process0 Environment]\r\nMy_Secret=\"s p\"\r\n"
     "[process1 environment]\r\nA=1\r\n"
     "[Process01 Environment]\r\nA=1\r\n",
     {"warning [Environment] API_KEY: in clear text; protect it with quorvane -p and put the value it prints "
      "after the name",
      "warning [Environment]: line 4 has no \"=\" and sets nothing",
      "warning [Environment]: line 5 has no name before its \"=\" (a name cannot hold \"=\") and sets nothing",
      "warning [Process0 Environment] My_Secret: in clear text; protect it with quorvane -p and put the value it "
      "prints after the name",
      "warning [process1 environment]: never read: [Process1] has no CommandLine",
      "warning [Process01 Environment]: section never read (line 14)" + ReadSections},
     0},
    {"the service's properties",
     "[Settings]\r\nDisplayName=Web\r\nDescription=Serves\r\nStartType=Disabled\r\n"
     "DependOnService=Tcpip, Gone ,,\r\n",
     {"error [Settings] StartType: \"Disabled\" is none of Automatic, Delayed and Manual: -i and -c refuse it",
      "warning [Settings] DependOnService: service Gone is not installed; the service cannot start until it is"},
     1},
    {"every start type is known", "[Settings]\r\nStartType=delayed\r\n", {}, 0},
    {"signs of life, in a slot or for every slot",
     "[Settings]\r\nAliveWhen=port:8080\r\nAliveEvery=10000\r\n"
     "[Process0]\r\nCommandLine=C:\\bin\\p0.exe\r\nAliveTimeout=5000\r\n"
     "[Process1]\r\nCommandLine=C:\\bin\\p1.exe\r\nAliveWhen=exited\r\n"
     "[Process2]\r\nCommandLine=C:\\bin\\p1.exe\r\nAliveWhen=output:tick\r\n"
     "[Process3]\r\nCommandLine=C:\\bin\\p1.exe\r\nAliveWhen=output:tick\r\nOutputFile=o.txt\r\n"
     "AliveEvery=1000\r\n",
     {"warning [Process0] AliveTimeout: 5000 ms is shorter than AliveEvery (10000 ms): a look may not come within it",
      "error [Process1] AliveWhen: \"exited\" is none of port:N, file:PATH and output:TEXT (exited is no sign of "
      "life): none is looked for",
      "error [Process2] AliveWhen: output: needs an OutputFile captured through the pipe (not OutputDirect): no line "
      "is ever seen and the program is restarted every AliveTimeout"},
     1},
    {"planned restarts, in a slot or for every slot",
     "[Settings]\r\nRestartAt=3:30, 15:30\r\nRestartEvery=45s\r\n"
     "[Process0]\r\nCommandLine=C:\\bin\\p0.exe\r\nRestartEvery=24h\r\nRestartAt=\r\n"
     "[Process1]\r\nCommandLine=C:\\bin\\p1.exe\r\nRestartEvery=soon\r\nRestartAt=03:30,25:00\r\n",
     {"warning [Settings] RestartEvery: \"45s\" restarts the program more than once a minute, each time through its "
      "stop",
      "error [Process1] RestartEvery: \"soon\" is not a duration of 1 s to 49 days (90s, 30m, 24h, 2d): no restart "
      "is planned by it",
      "error [Process1] RestartAt: \"03:30,25:00\" is not a list of at most 24 times of day (03:30 or "
      "03:30,15:30): no restart is planned by it"},
     1},
    {"memory marks, in a slot or for every slot",
     "[Settings]\r\nRestartAboveMemory=2G\r\nMemoryCheckSeconds=0\r\n"
     "[Process0]\r\nCommandLine=C:\\bin\\p0.exe\r\nRestartAboveMemory=512MB\r\nMemoryCheckSeconds=30\r\n"
     "[Process1]\r\nCommandLine=C:\\bin\\p1.exe\r\nRestartAboveMemory=1.5G\r\nMemoryCheckSeconds=10s\r\n"
     "[Process2]\r\nCommandLine=C:\\bin\\p1.exe\r\nRestartAboveMemory=0\r\nMemoryCheckSeconds= 5 \r\n"
     // At or above the limit, its own or that of [Settings]; below it is fine.
     "[Process3]\r\nCommandLine=C:\\bin\\p1.exe\r\nMemoryLimit=1G\r\n"
     "[Process4]\r\nCommandLine=C:\\bin\\p1.exe\r\nRestartAboveMemory=1024M\r\nMemoryLimit=1G\r\n"
     "[Process5]\r\nCommandLine=C:\\bin\\p1.exe\r\nRestartAboveMemory=900M\r\nMemoryLimit=1G\r\n",
     {"error [Settings] MemoryCheckSeconds: \"0\" is not a whole number of seconds from 1 to 86400: the memory is "
      "looked at every 10 s",
      "error [Process1] RestartAboveMemory: \"1.5G\" is not a size above 0 (512M, 2G): no restart is made by it",
      "error [Process1] MemoryCheckSeconds: \"10s\" is not a whole number of seconds from 1 to 86400: the memory is "
      "looked at every 10 s",
      "error [Process2] RestartAboveMemory: \"0\" is not a size above 0 (512M, 2G): no restart is made by it",
      "warning [Process3] RestartAboveMemory: \"2G\" is at or above the slot's MemoryLimit \"1G\": the limit refuses "
      "the program's memory before the mark is passed, so no restart is made by it",
      "warning [Process4] RestartAboveMemory: \"1024M\" is at or above the slot's MemoryLimit \"1G\": the limit "
      "refuses the program's memory before the mark is passed, so no restart is made by it"},
     1},
    {"a direct output that rotates or is stamped",
     "[Process0]\r\nCommandLine=C:\\bin\\p0.exe\r\nOutputFile=a.txt\r\nOutputDirect=yes\r\n"
     "[Process1]\r\nCommandLine=C:\\bin\\p1.exe\r\nOutputFile=b.txt\r\nOutputDirect=yes\r\nOutputMaxBytes=0\r\n"
     "OutputTimestamps=yes\r\n"
     "[Process2]\r\nCommandLine=C:\\bin\\p1.exe\r\nOutputFile=c.txt\r\nOutputDirect=yes\r\nOutputMaxBytes=-1\r\n"
     "[Process3]\r\nCommandLine=C:\\bin\\p1.exe\r\nOutputDirect=yes\r\nOutputTimestamps=yes\r\n",
     {"warning [Process0] OutputDirect: ignored with OutputMaxBytes other than 0: the output goes through the pipe",
      "warning [Process1] OutputDirect: ignored with OutputTimestamps: the output goes through the pipe"},
     0},
    // A value the launch refuses or cannot read is an error, in [Settings]
    // as in a slot; processors this machine (0-3) has none of, a warning.
    {"the bounds",
     "[Settings]\r\nPriority=Realtime\r\nProcessors=0-40\r\nMemoryLimit=4G\r\n"
     "[Process0]\r\nCommandLine=C:\\bin\\p0.exe\r\nPriority=belownormal\r\nProcessors=0-1, 3\r\n"
     "MemoryLimit=512M\r\n"
     "[Process1]\r\nCommandLine=C:\\bin\\p1.exe\r\nPriority=Highest\r\nProcessors=8-9\r\nMemoryLimit=lots\r\n"
     "[Process2]\r\nCommandLine=C:\\bin\\p1.exe\r\nprocessors=3-1\r\nmemorylimit=4095M\r\nPriority=\r\n",
     {"error [Settings] Priority: Realtime is refused: a program at realtime priority can hang the machine; it would "
      "run at Normal",
      "error [Settings] Processors: \"0-40\" names a processor past 31, which a 32-bit service cannot set; it would "
      "run on every processor",
      "error [Settings] MemoryLimit: \"4G\" is 4 GiB or more, which a 32-bit service cannot set; it would run "
      "without a limit",
      "error [Process1] Priority: \"Highest\" is none of Idle, BelowNormal, Normal, AboveNormal and High; it would "
      "run at Normal",
      "warning [Process1] Processors: \"8-9\" names none of this machine's processors (0-3); it would run on every "
      "processor",
      "error [Process1] MemoryLimit: \"lots\" is not a size such as 512M or 2G; it would run without a limit",
      "error [Process2] processors: \"3-1\" is not processor numbers and ranges such as 0-3,6; it would run on "
      "every processor"},
     1},
};

// No name generator is given, so gtest numbers these tests by their place in the table. A case
// inserted in the middle shifts the numbers after it; the title shown by PrintTo is the steady way
// to find one.
INSTANTIATE_TEST_SUITE_P(Cases, CheckFindingsTest, ::testing::ValuesIn(CheckCases));

// No INI is written. The option is given as "-T" here and as "-t" elsewhere, which pins that its
// case does not matter. A missing live INI is only a warning, so the status is 0.
TEST_F(CheckTest, WithoutAnIniEverySettingIsAtItsDefault) {
    EXPECT_EQ(RunProgram({"-T"}), 0);
    EXPECT_EQ(OutputLines(),
              (Lines{"warning C:\\qv\\quorvane.ini: not found: every setting is at its default, so no slot is "
                     "configured",
                     Summary(0, 1)}));
}

TEST_F(CheckTest, AnUnreadableIniIsAnError) {
    // The text would give an error of its own for gone.exe. Since the output is expected to hold
    // just the read error, the test also shows that nothing is checked once the read fails.
    WriteIniText("[Process0]\r\nCommandLine=C:\\bin\\gone.exe\r\n");
    fake::Fail("ReadWholeFile", os::ERROR_ACCESS_DENIED);
    EXPECT_EQ(RunProgram({"-t"}), 1);
    EXPECT_EQ(OutputLines(),
              (Lines{"error C:\\qv\\quorvane.ini: cannot be read, error code = 5", Summary(1, 0)}));
}

TEST_F(CheckTest, UnknownSearchFoldersMakeAMissingSearchedProgramAWarning) {
    // C:\qv\worker.exe is in the executable's folder, which is known without asking, so it draws
    // no finding. gone.exe could still be in a folder that was not learnt, so its absence is a
    // warning here where it is an error otherwise, and the status stays 0.
    WriteIniText("[Process0]\r\nCommandLine=worker.exe\r\n[Process1]\r\nCommandLine=gone.exe\r\n");
    fake::Fail("GetServiceSearchFolders", 1359);
    EXPECT_EQ(RunProgram({"-t"}), 0);
    EXPECT_EQ(OutputLines(),
              (Lines{"warning C:\\qv\\quorvane.ini: the folders the service searches for programs could not "
                     "be learnt, error code = 1359",
                     "warning [Process1] CommandLine: program gone.exe not found in the executable's folder; "
                     "the other folders the service searches could not be learnt",
                     Summary(0, 2)}));
}

// The service's working folder is where relative paths start, and it is
// searched right after the executable's folder.
TEST_F(CheckTest, SearchesWhereTheServiceStartsAndAlongTheMachinePath) {
    // Shaped like a real PATH, with a quoted entry and empty ones at the end, and both have to be
    // coped with: app is found as app.exe only if the quotes around C:\Program Files\App are
    // removed.
    fake::SetServiceSearchFolders("C:\\Windows;C:\\Windows\\system32;\"C:\\Program Files\\App\";;");
    // The fake keeps files and folders apart: this file does not bring C:\Windows\sub into being
    // as a folder. That is why the program .\sub\rel.exe is found while WorkingDir=sub is reported
    // as missing, both taken from C:\Windows.
    fake::SetFile("C:\\Windows\\sub\\rel.exe", ExecutableHead(2));
    WriteIniText("[Process0]\r\nCommandLine=.\\sub\\rel.exe\r\n[Process1]\r\nCommandLine=app --x\r\n"
                 "[Process2]\r\nCommandLine=ping -n 1\r\nWorkingDir=sub\r\n");
    EXPECT_EQ(RunProgram({"-t"}), 1);
    EXPECT_EQ(OutputLines(),
              (Lines{"error [Process2] WorkingDir: folder C:\\Windows\\sub does not exist", Summary(1, 0)}));
}

TEST_F(CheckTest, WritesNothingToTheLogAndNoPassword) {
    // Five secrets, each put where a different finding might quote it: a clear password, a second
    // Password key, a misspelt key, a line without an equals sign and a value of 611 characters,
    // which is past the cut at 499. All contain "s3cr3t", so one search covers them.
    WriteIniText("[Process0]\r\nCommandLine=C:\\bin\\gone.exe\r\nUserName=svc\r\nPassword=s3cr3t-pw\r\n"
                 "Password=s3cr3t-again\r\nPasword=s3cr3t-typo\r\n[Process1]\r\nPassword s3cr3t-line\r\n"
                 "Password=" + std::string(600, 'x') + "s3cr3t-long\r\n");
    EXPECT_EQ(RunProgram({"-t"}), 1);
    EXPECT_FALSE(fake::FileExists(TestLogPath));
    EXPECT_EQ(fake::CallCount("AppendToFile"), 0);
    std::string output = fake::StandardOutput();
    // Without this, an empty output would pass the search for the secret below.
    EXPECT_NE(output.find("Password"), std::string::npos);
    EXPECT_EQ(output.find("s3cr3t"), std::string::npos) << output;
}

// A file named on the command line is checked in place of the live one: its
// relative paths resolve from the executable's folder, not from where the
// check was run.
TEST_F(CheckTest, ChecksTheFileNamedAsIfItWereLive) {
    // The live INI holds an error of its own, for gone.exe. If it turned up in the output, the
    // wrong file would have been checked.
    WriteIniText("[Process0]\r\nCommandLine=C:\\bin\\gone.exe\r\n");
    // The path given to "-t" is relative and starts from here, so next\quorvane.ini means
    // C:\stage\next\quorvane.ini. Paths inside the file start from C:\qv instead.
    fake::SetCurrentFolder("C:\\stage");
    fake::SetFile("C:\\stage\\worker.exe", ExecutableHead(2));
    const char* staged = "C:\\stage\\next\\quorvane.ini";
    // The relative out.txt of slot 0 and C:\qv\OUT.txt of slot 1 are one file only if the first is
    // taken from C:\qv. The expected warning about a shared output file is therefore the proof
    // that the file's paths do not start at the folder of the run.
    WriteIniText("[Settings]\r\nDependOnService=Gone\r\n[Process0]\r\nCommandLine=worker.exe\r\n"
                 "OutputFile=out.txt\r\n[Process1]\r\nCommandLine=staged.exe\r\nOutputFile=C:\\qv\\OUT.txt\r\n",
                 staged);
    EXPECT_EQ(RunProgram({"-t", "next\\quorvane.ini"}), 1);
    EXPECT_EQ(OutputLines(),
              (Lines{"error [Process1] CommandLine: program staged.exe not found in the executable's folder, the "
                     "service's working folder, the system folders or the system PATH",
                     "warning [Process1] OutputFile: C:\\qv\\OUT.txt is also the output file of [Process0]: only "
                     "the program launched first has its output kept",
                     "warning [Settings] DependOnService: service Gone is not installed; the service cannot start "
                     "until it is",
                     std::string(staged) + ": 1 error, 2 warnings"}));
    EXPECT_FALSE(fake::FileExists(TestLogPath));

    // Standard output keeps growing over the runs of one test. The size noted here lets the second
    // comparison see the second run alone.
    size_t from = fake::StandardOutput().size();
    // A named file that is not there fails the check, where the live INI's
    // absence is only a warning: a gate must not pass a staged file never written.
    EXPECT_EQ(RunProgram({"-t", "C:\\stage\\none.ini"}), 1);
    EXPECT_EQ(CrLfLines(fake::StandardOutput().substr(from), "standard output"),
              (Lines{"error C:\\stage\\none.ini: not found: there is no file to check",
                     "C:\\stage\\none.ini: 1 error, 0 warnings"}));
}

// A staged file is checked against the host's files as they will be once it
// is live: the live INI beside the executable, which it is to replace, is one
// of them, and so is the staged file itself.
struct StagedHostCase {
    const char* title;
    // Appended straight after the first slot's CommandLine, so a bare key belongs to [Process0],
    // and text for another section has to begin with its header, as the metrics case does.
    std::string lines;  // of the staged file, after [Process0]'s CommandLine
    // Errors only: the test counts each entry as one and expects 0 warnings.
    Lines findings;
};

void PrintTo(const StagedHostCase& c, std::ostream* out) { *out << c.title; }

class StagedHostFileTest : public CheckTest, public ::testing::WithParamInterface<StagedHostCase> {};

TEST_P(StagedHostFileTest, IsReportedAsTheHostsOwnFile) {
    const StagedHostCase& c = GetParam();
    // The live INI has to exist for the match to be by "the same file". Were it absent, there
    // would be no file to compare with, and the finding would name another rule.
    WriteIniText("[Process0]\r\nCommandLine=C:\\bin\\p0.exe\r\n");
    const char* staged = "C:\\stage\\next\\quorvane.ini";
    WriteIniText("[Process0]\r\nCommandLine=C:\\bin\\p0.exe\r\n" + c.lines, staged);
    int errors = static_cast<int>(c.findings.size());
    EXPECT_EQ(RunProgram({"-t", staged}), errors > 0 ? 1 : 0);
    Lines expected = c.findings;
    expected.push_back(std::string(staged) + ": " + std::to_string(errors) + (errors == 1 ? " error" : " errors") +
                       ", 0 warnings");
    EXPECT_EQ(OutputLines(), expected);
}

const std::string NotKept = ": the program would run with its output not kept";

const StagedHostCase StagedHostCases[] = {
    {"an output naming the live INI", "OutputFile=quorvane.ini\r\n",
     {"error [Process0] OutputFile: C:\\qv\\quorvane.ini is the host's own file C:\\qv\\quorvane.ini (the same file)" + NotKept}},
    {"the live INI spelt otherwise", "OutputFile=C:/QV/./Quorvane.INI.\r\n",
     {"error [Process0] OutputFile: C:/QV/./Quorvane.INI. is the host's own file C:\\qv\\quorvane.ini (the same file)" +
          NotKept}},
    {"an output naming the staged file", "OutputFile=..\\stage\\next\\QUORVANE.ini\r\n",
     {"error [Process0] OutputFile: C:\\qv\\..\\stage\\next\\QUORVANE.ini is the host's own file "
      "C:\\stage\\next\\quorvane.ini (the same file)" + NotKept}},
    {"a metrics file naming the live INI", "[Settings]\r\nMetricsFile=quorvane.ini\r\n",
     {"error [Settings] MetricsFile: C:\\qv\\quorvane.ini is the host's own file C:\\qv\\quorvane.ini (the same file): "
      "the service would write no metrics file"}},
    {"an output beside them", "OutputFile=quorvane.out\r\n", {}},
};

// The title becomes the test's name, and gtest needs the names in one suite to differ, so no two
// cases may share a title.
INSTANTIATE_TEST_SUITE_P(Cases, StagedHostFileTest, ::testing::ValuesIn(StagedHostCases), TitleName<StagedHostCase>);

// "-t PATH" as a roll-out's gate: what is not an INI the service reads fails
// it, and so does a path that is no file on a disk, refused before a read
// that could wait for ever (COM1). The live INI's same faults are warnings:
// the service reads it all the same.
struct GateCase {
    const char* title;
    const char* path;     // given to -t; null: the live INI, without a path
    // A std::string because some contents hold zero bytes, which a plain C string would end at.
    std::string content;  // written at the path, unless it is a device
    Lines findings;       // the summary follows them
    int status;
};

void PrintTo(const GateCase& c, std::ostream* out) { *out << c.title; }

class GateTest : public CheckTest, public ::testing::WithParamInterface<GateCase> {};

// Runs "-t" with or without a path and compares the findings and the status. The same bytes are
// tried as a named file and as the live INI, and the expected difference is only in the severity
// of two lines, from error to warning, and so in the status.
TEST_P(GateTest, RefusesWhatIsNoIniOfTheService) {
    const GateCase& c = GetParam();
    const char* at = c.path == nullptr ? TestIniPath : c.path;
    // Writes the content for the live INI and for paths with a drive letter. NUL, com1 and CON
    // have another second character and are left unwritten. C:\stage\nul.ini does have the colon,
    // so it is written, and is still expected to be taken for the device because of its name.
    if (c.path == nullptr || c.path[1] == ':') WriteIniText(c.content, at);
    std::vector<std::string> arguments{"-t"};
    if (c.path != nullptr) arguments.push_back(c.path);
    EXPECT_EQ(RunProgram(arguments), c.status);
    Lines output = OutputLines();
    // Stops the test here, since the next line steps back from the end of the list and must not do
    // so on an empty one.
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(Lines(output.begin(), output.end() - 1), c.findings);
    // File content quoted in a finding must be printed escaped, as \x02 or \x1b, never as the raw
    // control byte. Bytes from 0x80 up are let through, and the cast is what keeps them from being
    // negative where char is signed, which would fail the comparison with 0x20.
    for (char byte : fake::StandardOutput())
        EXPECT_TRUE(static_cast<unsigned char>(byte) >= 0x20 || byte == '\r' || byte == '\n') << static_cast<int>(byte);
}

const char* const Staged = "C:\\stage\\quorvane.ini";
const std::string Random = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\x01\xff\x7f", 20) + "\r\n[\x02]x=\x03\r\n";
// Carries no severity, as the same words are an error for a named file and a warning for the live
// INI.
const std::string NoIni = "has no section the service reads: it is not an INI, and every setting would be at its default";
const std::string Before = "[]: the lines before the first section are never read";

// Zero bytes are a fault in one case and not in another: the UTF-16 text has a mark in front that
// explains them. Its length is 26, from 2 bytes for the mark, 20 for the ten characters of the
// section header and 4 for the line end. Paths that reach a device are shown in the form \\.\NUL,
// with folder and extension dropped: C:\stage\nul.ini becomes \\.\nul. CON differs from the other
// devices, as it is expected to fail at the read, with error code 6.
const GateCase GateCases[] = {
    {"bytes of another kind of file", Staged, Random,
     {"error C:\\stage\\quorvane.ini: holds the byte 0x00 (line 3), which no text file holds: it is not an INI",
      "warning " + Before, "warning [\\x02]: section never read (line 5)" + ReadSections,
      "error C:\\stage\\quorvane.ini: " + NoIni},
     1},
    {"the same as the live INI", nullptr, Random,
     {"warning C:\\qv\\quorvane.ini: holds the byte 0x00 (line 3), which no text file holds: it is not an INI",
      "warning " + Before, "warning [\\x02]: section never read (line 5)" + ReadSections,
      "warning C:\\qv\\quorvane.ini: " + NoIni},
     0},
    {"an empty file", Staged, "", {"error C:\\stage\\quorvane.ini: " + NoIni}, 1},
    {"a text of other sections", Staged, "[Services]\r\nName=x\r\n",
     {"warning [Services]: section never read (line 1)" + ReadSections, "error C:\\stage\\quorvane.ini: " + NoIni},
     1},
    // An escape in a value: the file is no text, and its findings show it escaped.
    {"an escape in a value", Staged, "[Process0]\r\nCommandLine=C:\\bin\\p0.exe\r\nPauseStart=\x1b[2J5\r\n",
     {"error C:\\stage\\quorvane.ini: holds the byte 0x1b (line 3), which no text file holds: it is not an INI",
      "warning [Process0] PauseStart: \"\\x1b[2J5\" reads as 0: no digits"},
     1},
    // White space and Control-Z are a text's own; so is a UTF-16 file, read as text.
    {"tabs, form feeds and an end-of-file mark", Staged, "[Settings]\r\n\tServiceName=Alpha\f\r\n\x1a", {}, 0},
    {"UTF-16 with its mark", Staged, std::string("\xff\xfe[\0S\0e\0t\0t\0i\0n\0g\0s\0]\0\r\0\n\0", 26), {}, 0},
    {"NUL", "NUL", "", {"error \\\\.\\NUL: is no file on a disk but a device or a pipe: there is no INI to check"}, 1},
    {"a serial port", "com1", "", {"error \\\\.\\com1: is no file on a disk but a device or a pipe: there is no INI to check"}, 1},
    {"NUL in a folder, with an extension", "C:\\stage\\nul.ini", "",
     {"error \\\\.\\nul: is no file on a disk but a device or a pipe: there is no INI to check"}, 1},
    {"the console", "CON", "", {"error \\\\.\\CON: cannot be read, error code = 6"}, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, GateTest, ::testing::ValuesIn(GateCases), TitleName<GateCase>);

// "-t" judges an output or metrics file by the rule the service opens it by,
// and says which rule it went by: the same file where it exists, the same
// final path where only its folder does, the same name where neither does;
// a console, a port and a drive-relative path are errors too. It makes no
// file and opens none for writing.
struct SpeltCase {
    const char* title;
    std::string lines;  // after [Process0]'s CommandLine
    // Adds links for one case. It runs after the log and C:\out exist, so that a link has
    // something to point to, and may be null.
    std::function<void()> disk;
    Lines findings;
};

void PrintTo(const SpeltCase& c, std::ostream* out) { *out << c.title; }

class SpeltHostFileTest : public CheckTest, public ::testing::WithParamInterface<SpeltCase> {};

TEST_P(SpeltHostFileTest, IsReportedByTheRuleItMatched) {
    const SpeltCase& c = GetParam();
    WriteIniText("[Process0]\r\nCommandLine=C:\\bin\\p0.exe\r\n" + c.lines);
    // The log has to exist before the hard-link and short-name cases link to it, since "the same
    // file" can be found only between files that are there.
    fake::SetFile("C:\\qv\\quorvane.log", "");
    fake::AddFolder("C:\\out");
    // An empty std::function throws when it is called, and several cases pass nullptr.
    if (c.disk) c.disk();
    // Taken after the case's links are made, so that only what the run adds can make a difference.
    Lines files = fake::Files();
    // Forgets the calls made while the disk was prepared, so the list checked below holds those of
    // the run alone.
    fake::ClearCalls();
    int errors = static_cast<int>(c.findings.size());
    EXPECT_EQ(RunProgram({"-t"}), errors > 0 ? 1 : 0);
    Lines expected = c.findings;
    expected.push_back(std::string("C:\\qv\\quorvane.ini: ") + std::to_string(errors) +
                       (errors == 1 ? " error" : " errors") + ", 0 warnings");
    EXPECT_EQ(OutputLines(), expected);
    // Whether two paths meet must not be found out by opening the output for writing, as that
    // could create a file or touch the host's own.
    EXPECT_EQ(fake::Calls({"OpenAppendFile", "OpenInheritedFileAtEnd", "WriteNewFile"}), Lines{});
    // The log takes the run's startup entries; nothing else is made.
    EXPECT_EQ(fake::Files(), files);
}

// The rule named in a finding depends on what exists. The log is there, so a hard link or a short
// name gives "the same file". The status file is not, but its folder is, so the final path
// decides. C:\exporter is absent altogether, which leaves the name, with letter case and the dot
// folder ignored. A metrics file is judged by its own path and by the one with ".new" added, and
// the finding quotes the path that matched. The last two cases expect nothing: the null device, a
// pipe and a link to an ordinary file are accepted.
const SpeltCase SpeltCases[] = {
    {"the log through a hard link", "OutputFile=C:\\out\\log.txt\r\n",
     [] { fake::LinkName("C:\\out\\log.txt", "C:\\qv\\quorvane.log", fake::LinkKind::Hard); },
     {"error [Process0] OutputFile: C:\\out\\log.txt is the host's own file C:\\qv\\quorvane.log (the same file)" +
      NotKept}},
    {"the log by its short name", "OutputFile=C:\\qv\\QUORVA~1.LOG\r\n",
     [] { fake::LinkName("C:\\qv\\QUORVA~1.LOG", "C:\\qv\\quorvane.log", fake::LinkKind::ShortName); },
     {"error [Process0] OutputFile: C:\\qv\\QUORVA~1.LOG is the host's own file C:\\qv\\quorvane.log (the same file)" +
      NotKept}},
    {"the status file, not there, by its Z: path",
     "OutputFile=Z:\\home\\op\\.wine\\drive_c\\qv\\quorvane.status\r\n",
     [] { fake::LinkName("Z:\\home\\op\\.wine\\drive_c", "C:\\", fake::LinkKind::ShortName); },
     {"error [Process0] OutputFile: Z:\\home\\op\\.wine\\drive_c\\qv\\quorvane.status is the host's own file "
      "C:\\qv\\quorvane.status (the same final path)" + NotKept}},
    {"the metrics file, in a folder not there", "OutputFile=C:\\exporter\\.\\Q.PROM\r\n[Settings]\r\nMetricsFile=C:\\exporter\\q.prom\r\n",
     nullptr,
     {"error [Process0] OutputFile: C:\\exporter\\.\\Q.PROM is the host's own file C:\\exporter\\q.prom (the same "
      "name)" + NotKept}},
    {"a metrics file linked to the ini, and its temporary file",
     "[Settings]\r\nMetricsFile=C:\\out\\q.prom\r\n",
     [] {
         // The name ends in .prom and so passes the check on the extension; what the link leads to
         // is what gets it refused.
         fake::LinkName("C:\\out\\q.prom", "C:\\qv\\quorvane.ini", fake::LinkKind::Symbolic);
     },
     {"error [Settings] MetricsFile: C:\\out\\q.prom is the host's own file C:\\qv\\quorvane.ini (the same file): the "
      "service would write no metrics file"}},
    {"a metrics file whose temporary file is the log", "[Settings]\r\nMetricsFile=C:\\out\\q.prom\r\n",
     [] { fake::LinkName("C:\\out\\q.prom.new", "C:\\qv\\quorvane.log", fake::LinkKind::Hard); },
     {"error [Settings] MetricsFile: C:\\out\\q.prom.new is the host's own file C:\\qv\\quorvane.log (the same "
      "file): the service would write no metrics file"}},
    {"a console, a port, a drive-relative path",
     "OutputFile=CONOUT$\r\n[Process1]\r\nCommandLine=C:\\bin\\p1.exe\r\nOutputFile=\\\\.\\COM2\r\n"
     "[Process2]\r\nCommandLine=C:\\bin\\p1.exe\r\nOutputFile=C:out.txt\r\n"
     "[Settings]\r\nMetricsFile=D:q.prom\r\n",
     nullptr,
     {"error [Process0] OutputFile: C:\\qv\\CONOUT$ is a console or a port" + NotKept,
      "error [Process1] OutputFile: \\\\.\\COM2 is a console or a port" + NotKept,
      "error [Process2] OutputFile: C:out.txt is relative to whatever folder its drive was last in" + NotKept,
      "error [Settings] MetricsFile: D:q.prom is relative to whatever folder its drive was last in: the service would "
      "write no metrics file"}},
    {"the null device and a pipe", "OutputFile=NUL\r\n[Process1]\r\nCommandLine=C:\\bin\\p1.exe\r\n"
     "OutputFile=\\\\.\\pipe\\shipper\r\n", nullptr, {}},
    {"a file of its own through a link", "OutputFile=C:\\out\\l.txt\r\n",
     [] { fake::LinkName("C:\\out\\l.txt", "C:\\out\\real.txt", fake::LinkKind::Symbolic); }, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SpeltHostFileTest, ::testing::ValuesIn(SpeltCases), TitleName<SpeltCase>);

// Both runs fail over the path itself, and the message goes to standard error. The first also
// expects standard output to stay empty, without even a summary.
TEST_F(CheckTest, APathThatCannotBeResolvedIsSaidOnStandardError) {
    fake::Fail("GetFullPathNameA", 123);  // ERROR_INVALID_NAME
    EXPECT_EQ(RunProgram({"-t", "bad\\"}), 1);
    EXPECT_EQ(fake::StandardOutput(), "");
    EXPECT_NE(fake::StandardError().find("cannot resolve the path bad\\: "), std::string::npos)
        << fake::StandardError();
    // 490 characters are within the limit of 499 by themselves. The path is relative, so the
    // folder put in front of it is what takes it past.
    EXPECT_EQ(RunProgram({"-t", std::string(490, 'a')}), 1);
    EXPECT_NE(fake::StandardError().find("is longer than 499 characters"), std::string::npos);
}

// What the service would refuse with 13 is an error before it goes live;
// the clear text is wiped and never shown, and every blob is given back.
TEST_F(CheckTest, EveryProtectedValueIsDecodedShapedAndUnprotected) {
    // The last byte is changed by one bit. The blob keeps the shape of a protected value and gets
    // as far as the unprotecting, which fails with 13.
    std::vector<unsigned char> changed = fake::ProtectForTest("secret-1");
    changed.back() ^= 1;
    // With another first byte the blob no longer looks like one that quorvane -p makes, so it is
    // refused by its shape, with no error code in the finding.
    std::vector<unsigned char> headless = fake::ProtectForTest("secret-2");
    headless[0] = 2;
    struct Case {
        std::string value;
        std::string finding;  // empty: none
    };
    // After one good value the cases go through the steps in turn: nothing after the prefix, two
    // texts that do not decode, two that decode but are not shaped like a blob, and two of the
    // right shape that cannot be unprotected. The last holds a zero byte inside its clear text,
    // and the length 9 keeps what follows it; without the length the text would be "sec", an
    // ordinary password. A zero there is refused with 13 as well.
    const Case cases[] = {
        {Protected("secret-3"), ""},
        {"protected:", "nothing follows \"protected:\"; put the whole line that quorvane -p prints"},
        {"protected:QUJD$", "what follows \"protected:\" is not base64; put the whole line that quorvane -p prints"},
        {"protected:QUJ=", "what follows \"protected:\" is not base64; put the whole line that quorvane -p prints"},
        {ValueOf(headless), "the protected value is not one that quorvane -p makes"},
        {"protected:QUJD", "the protected value is not one that quorvane -p makes"},
        {ValueOf(changed), "cannot be unprotected on this machine, error code = 13; protect it again with "
                           "quorvane -p on the machine that runs the service"},
        {Protected(std::string("sec\0ret-4", 9)), "cannot be unprotected on this machine, error code = 13; protect "
                                                 "it again with quorvane -p on the machine that runs the service"},
    };
    for (const Case& c : cases) {
        // Passwords and environment values are expected to go through the same rules, so each
        // value is tried in both places and only the section and key in the finding differ.
        for (bool environment : {false, true}) {
            SCOPED_TRACE(c.value + (environment ? " in [Environment]" : " as a Password"));
            size_t from = fake::StandardOutput().size();
            // DB_PASSWORD stands alone in [Environment], with no slot at all, and is still
            // checked. The Password comes with a CommandLine and a UserName, a whole account that
            // draws no finding of its own, so the value under test is the only thing to report.
            WriteIniText(environment ? "[Environment]\r\nDB_PASSWORD=" + c.value + "\r\n"
                                     : "[Process0]\r\nCommandLine=C:\\bin\\p0.exe\r\nUserName=svc\r\nPassword=" +
                                           c.value + "\r\n");
            EXPECT_EQ(RunProgram({"-t"}), c.finding.empty() ? 0 : 1);
            Lines expected;
            if (!c.finding.empty())
                expected.push_back(std::string("error ") +
                                   (environment ? "[Environment] DB_PASSWORD" : "[Process0] Password") + ": " +
                                   c.finding);
            expected.push_back(Summary(c.finding.empty() ? 0 : 1, 0));
            EXPECT_EQ(CrLfLines(fake::StandardOutput().substr(from), "standard output"), expected);
            EXPECT_EQ(fake::StandardOutput().find("secret"), std::string::npos);
            // The count is checked after each run, for refused values too, so a blob that is not
            // freed is tied to the value that caused it.
            EXPECT_EQ(fake::OpenHandleCount(), 0) << "a blob not given back";
        }
    }
}

}  // namespace
