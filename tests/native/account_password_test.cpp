// A slot's password on its way to the logon: a protected value unprotected
// right before it, every clear copy wiped, and a value that cannot be
// unprotected logged without itself and the slot left empty. Wine's logon
// takes any password and its data protection cannot be made to fail at will,
// so this is tested here, against the double.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "config/base64.h"
#include "log/log_mutex.h"
#include "supervisor/supervisor.h"
#include "test_support.h"

namespace {

constexpr const char* Worker = "C:\\bin\\worker.exe";
constexpr const char* Clear = "Wint3r-is-coming";

std::string ValueOf(const std::vector<unsigned char>& blob) {
    std::string text(Base64Length(blob.size()) + 1, '\0');
    EncodeBase64(blob.data(), blob.size(), text.data());
    text.pop_back();
    return "protected:" + text;
}

std::string ProtectedValue(const std::string& clear) { return ValueOf(fake::ProtectForTest(clear)); }

class AccountPasswordTest : public CoreTest {
protected:
    void TearDown() override {
        CoreTest::TearDown();
        EXPECT_EQ(fake::OpenHandleCount(), 0) << "blobs or tokens left";
        EXPECT_EQ(fake::FileContent(TestLogPath).find(Clear), std::string::npos);
        for (const std::string& line : fake::Calls()) EXPECT_EQ(line.find(Clear), std::string::npos) << line;
    }

    // A launch that ends with the program running: its process handles are
    // the slot's, closed here so that the handle check above holds.
    void EmptySlot(int slot) { StopProcess(slot); }
};

TEST_F(AccountPasswordTest, AProtectedPasswordReachesTheLogonClearAndIsWipedRightAfter) {
    std::string value = ProtectedValue(Clear);
    ConfigureSlot(5, Worker, {{"UserName", "bob"}, {"Password", value}});
    ASSERT_EQ(StartProcess(5), 1);
    ASSERT_EQ(fake::Logons().size(), 1u);
    EXPECT_EQ(fake::Logons()[0].password, Clear);
    size_t blob = fake::ProtectForTest(Clear).size();
    EXPECT_EQ(CallsFrom("CryptUnprotectData"),
              (Lines{"CryptUnprotectData size=" + std::to_string(blob) + " flags=0x1",
                     // The platform's clear copy, then the caller's after the logon.
                     "WipeMemory size=" + std::to_string(std::strlen(Clear)), "LocalFree blob 1",
                     "LogonUserA user=bob domain=. password=given type=5 provider=0", "WipeMemory size=500",
                     "CreateProcessAsUserA token bob cmd=C:\\bin\\worker.exe dir=(null) desktop= show=0 flags=0x1 "
                     "inherit=0 priority=0x20",
                     "CloseHandle token bob", "GetProcessTimes pid=1004", "CreateEventA manual=1 initial=0",
                     "GetPrivateProfileStringA [Process5] PauseStart size=500", "WaitForSingleObject event ms=100"}));
    EXPECT_EQ(LogMessages(), Lines{});
    EmptySlot(5);
}

TEST_F(AccountPasswordTest, APlainPasswordIsWipedRightAfterTheLogonOnEveryOutcome) {
    ConfigureSlot(1, Worker, {{"UserName", "bob"}, {"Password", Clear}});
    fake::Fail("LogonUserA", os::ERROR_LOGON_FAILURE);
    EXPECT_EQ(StartProcess(1), 0);
    // The wipe comes before the log entry, and the error is the logon's.
    const std::string mutex = "mutex " + LogMutexName(TestLogPath);
    EXPECT_EQ(CallsFrom("LogonUserA"),
              (Lines{"LogonUserA user=bob domain=. password=given type=5 provider=0 => error 1326",
                     "WipeMemory size=500", "CreateMutexExA " + LogMutexName(TestLogPath) + " flags=0x0 access=0x100000",
                     "WaitForSingleObject " + mutex + " ms=100", "AppendToFile C:\\qv\\quorvane.log",
                     "ReleaseMutex " + mutex, "CloseHandle " + mutex}));
    EXPECT_EQ(LogMessages(), Lines{"Failed to logon as user 'bob', error code = 1326"});
    EXPECT_EQ(fake::CallCount("CryptUnprotectData"), 0);

    fake::ClearCalls();
    ASSERT_EQ(StartProcess(1), 1);
    EXPECT_EQ(fake::Logons().back().password, Clear);
    Lines calls = CallsFrom("LogonUserA");
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1], "WipeMemory size=500");
    EmptySlot(1);
}

TEST_F(AccountPasswordTest, APasswordWithoutAUserNameIsWipedAndUsedNowhere) {
    ConfigureSlot(2, Worker, {{"Password", Clear}, {"UserInterface", "Y"}});
    ASSERT_EQ(StartProcess(2), 1);
    EXPECT_EQ(CallsFrom("GetPrivateProfileSectionA [Process2 Environment]"),
              (Lines{"GetPrivateProfileSectionA [Process2 Environment] size=32768",
                     // The reader's copy of the value from the slot's section, the
                     // launch's, then its own, which no logon uses.
                     "WipeMemory size=" + std::to_string(std::strlen(Clear)), "WipeMemory size=500",
                     "WipeMemory size=500",
                     // The slot's section as the digest, the bounds and the looks read it,
                     // wiped line by line once they have: its Password line among them.
                     "WipeMemory size=29", "WipeMemory size=25", "WipeMemory size=15",
                     "GetPrivateProfileStringA [Process2] OutputFile size=500",
                     "CreateProcessA cmd=C:\\bin\\worker.exe dir=(null) desktop=(null) show=5 flags=0x1 inherit=0 "
                     "priority=0x20",
                     "GetProcessTimes pid=1004", "CreateEventA manual=1 initial=0",
                     "GetPrivateProfileStringA [Process2] PauseStart size=500", "WaitForSingleObject event ms=100"}));
    EXPECT_EQ(fake::Logons().size(), 0u);
    EmptySlot(2);
}

struct Unusable {
    const char* title;
    std::string value;
    const char* failing;  // a CryptUnprotectData scripted to fail, or nullptr
    uint32_t error;
    int unprotects;       // calls of CryptUnprotectData
};

// The title names a case in test listings, rather than its bytes.
void PrintTo(const Unusable& c, std::ostream* out) { *out << c.title; }

// Still base64, in a group of whole bytes: only the unprotect can tell.
std::string Corrupted(std::string value) {
    char& c = value[value.size() / 2];
    c = c == 'A' ? 'B' : 'A';
    return value;
}

// The double's blob made without the machine flag: "-p" never makes one.
std::string OfTheUser(const std::string& clear) {
    os::DataBlob in{static_cast<uint32_t>(clear.size()), reinterpret_cast<unsigned char*>(const_cast<char*>(clear.data()))};
    os::DataBlob out{};
    EXPECT_TRUE(os::CryptProtectData(&in, os::CRYPTPROTECT_UI_FORBIDDEN, &out));
    std::string value = ValueOf(std::vector<unsigned char>(out.pbData, out.pbData + out.cbData));
    os::LocalFree(out.pbData);
    fake::ClearCalls();
    return value;
}

class UnusablePassword : public AccountPasswordTest, public ::testing::WithParamInterface<Unusable> {};

TEST_P(UnusablePassword, IsLoggedWithoutItselfAndTheSlotIsNotLaunched) {
    const Unusable& c = GetParam();
    std::string value = c.value == "user" ? OfTheUser(Clear) : c.value;
    ConfigureSlot(9, Worker, {{"UserName", "bob"}, {"Password", value}});
    if (c.failing) fake::Fail(c.failing, c.error);
    EXPECT_EQ(StartProcess(9), 0);
    EXPECT_EQ(LogMessages(), Lines{"Password of process 9 cannot be unprotected, error code = " +
                                   std::to_string(static_cast<int>(c.error))});
    EXPECT_EQ(fake::CallCount("CryptUnprotectData"), c.unprotects);
    EXPECT_EQ(fake::CallCount("LogonUserA"), 0);
    EXPECT_EQ(fake::LaunchCount(), 0);
    EXPECT_EQ(SlotProcess(9).hProcess, nullptr);
    std::string log = fake::FileContent(TestLogPath);
    if (value.size() > std::strlen("protected:")) {
        EXPECT_EQ(log.find(value.substr(std::strlen("protected:"))), std::string::npos) << "the value was logged";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, UnusablePassword,
    ::testing::Values(
        Unusable{"NotBase64", "protected:" + std::string(40, '*'), nullptr, os::ERROR_INVALID_DATA, 0},
        Unusable{"Empty", "protected:", nullptr, os::ERROR_INVALID_DATA, 0},
        Unusable{"CutShort", ProtectedValue(Clear).substr(0, 30) + "=", nullptr, os::ERROR_INVALID_DATA, 0},
        Unusable{"Corrupted", Corrupted(ProtectedValue(Clear)), nullptr, os::ERROR_INVALID_DATA, 1},
        Unusable{"ProtectedForTheUserOnly", "user", nullptr, os::ERROR_INVALID_DATA, 1},
        Unusable{"KeyOfAnotherMachine", ProtectedValue(Clear), "CryptUnprotectData", 0x8009000Bu, 1},
        // LogonUserA would see only "ab": refused rather than cut.
        Unusable{"HoldsANull", ProtectedValue(std::string("ab\0cd", 5)), nullptr, os::ERROR_INVALID_DATA, 1}),
    [](const ::testing::TestParamInfo<Unusable>& info) { return std::string(info.param.title); });

}  // namespace
