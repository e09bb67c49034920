// "-p": the password read from standard input, the line printed, what is
// refused and why, the console's echo, and that the run writes no log.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "config/base64.h"
#include "supervisor/supervisor.h"
#include "test_support.h"

namespace {

// Runs the program with "-p" on scripted standard input and compares both outputs, the exit code
// and the platform calls it made. Input, console and failures are scripted before RunProgram, and
// the fake's records are read afterwards. The accepted and refused tables share Check, which looks
// for traces left behind, and one further test feeds the printed line back into a slot to prove
// that a logon gets the password.
constexpr uint32_t NoEcho = fake::ConsoleModeAtStart & ~os::ENABLE_ECHO_INPUT;

std::string LineFor(const std::string& clear) {
    std::vector<unsigned char> blob = fake::ProtectForTest(clear);
    // One character more than the text, for the terminator that EncodeBase64 writes; it is dropped
    // again below.
    std::string text(Base64Length(blob.size()) + 1, '\0');
    EncodeBase64(blob.data(), blob.size(), text.data());
    text.pop_back();
    return "Password=protected:" + text + "\r\n";
}

class ProtectPasswordTest : public CoreTest {
protected:
    // Whatever the outcome: no log at all, no blob left, every byte of the
    // line wiped, the console as it was, and the input in no call.
    void Check(const std::string& secret, bool read = true) {
        EXPECT_EQ(fake::Files(), Lines{});
        EXPECT_EQ(fake::OpenHandleCount(), 0);
        EXPECT_EQ(fake::ConsoleMode(), fake::ConsoleModeAtStart);
        // One wipe of the whole 504 bytes, however short or long the input was. When nothing was
        // read, no wipe is expected.
        EXPECT_EQ(fake::Calls({"WipeMemory"}), read ? Lines{"WipeMemory size=504"} : Lines{});
        // Input may arrive in several pieces, so the number of reads is left open and only whether
        // there were any is checked.
        EXPECT_EQ(fake::CallCount("ReadStandardInput") > 0, read);
        // An empty text is found in every string, so the search below would fail on the first
        // call.
        if (secret.empty()) return;
        for (const std::string& line : fake::Calls()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
};

struct Accepted {
    const char* title;
    std::string input;
    std::string password;  // what is protected
    bool console;
};

// The title names a case in test listings, rather than its bytes.
void PrintTo(const Accepted& c, std::ostream* out) { *out << c.title; }

class AcceptedInput : public ProtectPasswordTest, public ::testing::WithParamInterface<Accepted> {};

TEST_P(AcceptedInput, PrintsTheLineOfItsProtectedForm) {
    const Accepted& c = GetParam();
    fake::SetStandardInput(c.input, c.console);
    EXPECT_EQ(RunProgram({"-p"}), 0);
    EXPECT_EQ(fake::StandardOutput(), LineFor(c.password));
    // The prompt goes to standard error, which leaves standard output with nothing but the line to
    // be copied. The line end after it stands in for the Enter key, which is not echoed either.
    EXPECT_EQ(fake::StandardError(), c.console ? "Password: \r\n" : "");
    EXPECT_EQ(fake::Calls({"CryptProtectData"}),
              Lines{"CryptProtectData size=" + std::to_string(c.password.size()) + " flags=0x5"});
    Check(c.password);
}

// Only the line end is taken off, so blanks at both ends count as part of the password. A value of
// 499 characters leaves room for a blob of at most 366 bytes, which take 488 characters behind the
// 10 of the prefix. The double's blob for 321 characters still fits, and for 322, refused further
// down, it does not.
INSTANTIATE_TEST_SUITE_P(
    Inputs, AcceptedInput,
    ::testing::Values(Accepted{"CrLf", "S3cret pw\r\n", "S3cret pw", false},
                      Accepted{"Lf", "S3cret pw\n", "S3cret pw", false},
                      Accepted{"NoLineEnd", "S3cret pw", "S3cret pw", false},
                      Accepted{"OnlyTheFirstLine", "first\r\nsecond\r\n", "first", false},
                      Accepted{"BlanksKept", "  a b  \r\n", "  a b  ", false},
                      // Read in many pieces; the largest that the double's blob lets fit.
                      Accepted{"Longest", std::string(321, 'x') + "\r\n", std::string(321, 'x'), false},
                      Accepted{"Typed", "S3cret pw\r\n", "S3cret pw", true}),
    [](const ::testing::TestParamInfo<Accepted>& info) { return std::string(info.param.title); });

TEST_F(ProtectPasswordTest, OnAConsoleTheEchoIsOffWhileThePasswordIsTyped) {
    fake::SetStandardInput("typed\r\n", true);
    EXPECT_EQ(RunProgram({"-p"}), 0);
    Lines calls = fake::Calls({"GetStdHandle", "GetConsoleMode", "SetConsoleMode", "ReadStandardInput",
                               "WriteStandardError", "CryptProtectData"});
    // The text takes 22 characters, up to 8 hexadecimal digits and a terminator, 31 in all, so 32
    // are enough.
    char off[32], on[32];
    std::snprintf(off, sizeof off, "SetConsoleMode mode=0x%x", NoEcho);
    std::snprintf(on, sizeof on, "SetConsoleMode mode=0x%x", fake::ConsoleModeAtStart);
    // The prompt comes before the echo goes off, and the echo is back right after the read, before
    // the password is protected. A failure in the later steps therefore cannot leave the console
    // silent.
    EXPECT_EQ(calls, (Lines{"GetStdHandle -10", "GetConsoleMode", "WriteStandardError length=10", off,
                            "ReadStandardInput size=503", on, "WriteStandardError length=2",
                            "CryptProtectData size=5 flags=0x5"}));
    Check("typed");
}

TEST_F(ProtectPasswordTest, ThePrintedLineGivesTheLogonThePassword) {
    fake::SetStandardInput("Wint3r-is-coming\r\n");
    ASSERT_EQ(RunProgram({"-p"}), 0);
    std::string line = fake::StandardOutput();
    ASSERT_EQ(line.rfind("Password=", 0), 0u);
    // Takes off the 9 characters of "Password=" in front and the two of the line end behind, 11
    // together.
    std::string value = line.substr(9, line.size() - 11);
    ConfigureSlot(3, "C:\\bin\\worker.exe", {{"UserName", "bob"}, {"Password", value}});
    ASSERT_EQ(StartProcess(3), 1);
    ASSERT_EQ(fake::Logons().size(), 1u);
    // The slot held the protected text, so the clear password here shows that starting the slot
    // undid the protection.
    EXPECT_EQ(fake::Logons()[0].password, "Wint3r-is-coming");
    StopProcess(3);
}

struct Refused {
    const char* title;
    std::string input;
    bool console;
    const char* failing;  // a call scripted to fail, or nullptr
    // Used only when failing names a call.
    uint32_t error;
    std::string message;
    bool read = true;  // standard input read at all
};

// The title names a case in test listings, rather than its bytes.
void PrintTo(const Refused& c, std::ostream* out) { *out << c.title; }

class RefusedInput : public ProtectPasswordTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedInput, PrintsWhyOnStandardErrorAndExitsWithOne) {
    const Refused& c = GetParam();
    fake::SetStandardInput(c.input, c.console);
    if (c.failing) fake::Fail(c.failing, c.error);
    EXPECT_EQ(RunProgram({"-p"}), 1);
    // A refusal prints nothing here, so output sent to a file holds no partial line.
    EXPECT_EQ(fake::StandardOutput(), "");
    EXPECT_EQ(fake::StandardError(), (c.console ? "Password: \r\n" : "") + c.message + "\r\n");
    std::string secret = c.input.substr(0, c.input.find_first_of("\r\n"));
    // A secret of one or two characters could turn up in a recorded call by chance, so it is
    // passed as empty, which skips the search.
    Check(secret.size() > 2 ? secret : "", c.read);
}

// The null case gives its length of 9, because a plain literal would end at the null and the case
// would test "sec" instead. The 5000 characters are far more than one read of 503 takes, yet get
// the same message as 500.
INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusedInput,
    ::testing::Values(
        Refused{"NoInput", "", false, nullptr, 0, "No password given"},
        Refused{"EmptyLine", "\r\nsecond\r\n", false, nullptr, 0, "No password given"},
        Refused{"EmptyTyped", "\r\n", true, nullptr, 0, "No password given"},
        Refused{"Over499", std::string(500, 'x') + "\r\n", false, nullptr, 0,
                "The password is longer than 499 characters"},
        Refused{"FarOver499WithoutLineEnd", std::string(5000, 'x'), false, nullptr, 0,
                "The password is longer than 499 characters"},
        Refused{"HoldsANull", std::string("sec\0ret\r\n", 9), false, nullptr, 0,
                "The password holds a null character"},
        Refused{"ProtectedTooLong", std::string(322, 'x'), false, nullptr, 0,
                "The protected password would be longer than 499 characters: use a shorter password"},
        Refused{"ReadFails", "S3cret pw\r\n", false, "ReadStandardInput", os::ERROR_INVALID_HANDLE,
                "Cannot read the password from standard input, error code = 6"},
        Refused{"ReadFailsOnTheConsole", "S3cret pw\r\n", true, "ReadStandardInput", os::ERROR_BROKEN_PIPE,
                "Cannot read the password from standard input, error code = 109"},
        // Typed with the echo on, the password would be seen: nothing is read.
        Refused{"EchoStaysOn", "S3cret pw\r\n", true, "SetConsoleMode", os::ERROR_ACCESS_DENIED,
                "Cannot turn off the echo of the console, error code = 5", false},
        Refused{"ProtectFails", "S3cret pw\r\n", false, "CryptProtectData", os::ERROR_ACCESS_DENIED,
                "CryptProtectData failed, error code = 5"}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.title); });

}  // namespace
