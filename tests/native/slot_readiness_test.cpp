// What "ReadyWhen" and "DoneExitCodes" read as, and which ends are done.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/slot_readiness.h"
#include "test_support.h"

namespace {

// Each row gives the whole rule expected, fields the form does not use included: port is 0 unless
// the kind is Port, and text is empty unless it is File or Output. A refused value leaves nothing
// half read, so "port:65536" must give port 0 and not the number cut to fit.
struct ReadyCase {
    const char* title;
    const char* value;
    ReadyKind kind;
    uint32_t port;
    const char* text;
};

class ReadyWhenReading : public ::testing::TestWithParam<ReadyCase> {};

TEST_P(ReadyWhenReading, GivesTheFormAndItsArgument) {
    const ReadyCase& c = GetParam();
    ReadyRule rule = ParseReadyWhen(c.value);
    EXPECT_EQ(rule.kind, c.kind);
    EXPECT_EQ(rule.port, c.port);
    EXPECT_EQ(rule.text, c.text);
}

// The form's name matches in either case ("PORT:", "File:", "Exited"), while its argument is kept
// as written, blanks included. A port is digits only, from 1 to 65535: a sign or a blank before
// the digits refuses it, and so does the twenty-digit row, which would overflow even 64 bits.
// "exited" takes no argument, so a colon after it refuses the value.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadyWhenReading,
    ::testing::Values(ReadyCase{"empty", "", ReadyKind::None, 0, ""},
                      ReadyCase{"a port", "port:5432", ReadyKind::Port, 5432, ""},
                      ReadyCase{"the lowest port", "port:1", ReadyKind::Port, 1, ""},
                      ReadyCase{"the highest port", "PORT:65535", ReadyKind::Port, 65535, ""},
                      ReadyCase{"port zero", "port:0", ReadyKind::Invalid, 0, ""},
                      ReadyCase{"a port past the range", "port:65536", ReadyKind::Invalid, 0, ""},
                      ReadyCase{"a port of many digits", "port:99999999999999999999", ReadyKind::Invalid, 0, ""},
                      ReadyCase{"a port with a sign", "port:+80", ReadyKind::Invalid, 0, ""},
                      ReadyCase{"a port with a blank", "port: 80", ReadyKind::Invalid, 0, ""},
                      ReadyCase{"no port", "port:", ReadyKind::Invalid, 0, ""},
                      ReadyCase{"a file, as written", "File:run\\Ready Now.flag", ReadyKind::File, 0,
                                "run\\Ready Now.flag"},
                      ReadyCase{"no file", "file:", ReadyKind::Invalid, 0, ""},
                      ReadyCase{"exited", "Exited", ReadyKind::Exited, 0, ""},
                      ReadyCase{"exited and more", "exited:0", ReadyKind::Invalid, 0, ""},
                      ReadyCase{"output keeps its case and blanks", "output: Listening ON ", ReadyKind::Output, 0,
                                " Listening ON "},
                      ReadyCase{"no output text", "output:", ReadyKind::Invalid, 0, ""},
                      ReadyCase{"an unknown form", "socket:80", ReadyKind::Invalid, 0, ""},
                      ReadyCase{"a form without its colon", "file", ReadyKind::Invalid, 0, ""}),
    TitleName<ReadyCase>);

// A value that is not whole still yields codes: those that could be read are kept, in their order,
// and bad names the first entry that could not.
struct CodesCase {
    const char* title;
    const char* value;
    bool whole;
    std::vector<uint32_t> codes;
    // Compared only when whole is false. In the other rows the caller's string must be left
    // untouched, so the empty text there is just a filler.
    const char* bad;
};

class DoneCodesReading : public ::testing::TestWithParam<CodesCase> {};

TEST_P(DoneCodesReading, KeepsTheNumbersAndNamesTheFirstEntryThatIsNone) {
    const CodesCase& c = GetParam();
    DoneCodes codes{};
    // The marker tells "not written" from "written as empty": "1,,3" must set the string to "",
    // which a string that started empty could not show.
    std::string bad = "(unset)";
    EXPECT_EQ(ParseDoneExitCodes(c.value, &codes, &bad), c.whole);
    EXPECT_EQ(std::vector<uint32_t>(codes.codes, codes.codes + codes.count), c.codes);
    EXPECT_EQ(bad, c.whole ? "(unset)" : c.bad);
}

// ManyCodes(3) gives "0,1,2". Each entry is its own index, so the entry named as bad tells where
// reading stopped: the thirty-third is "32".
std::string ManyCodes(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(i);
    return text;
}

std::vector<uint32_t> CountingTo(int count) {
    std::vector<uint32_t> codes;
    for (int i = 0; i < count; ++i) codes.push_back(static_cast<uint32_t>(i));
    return codes;
}

// The rows hold only a pointer to their text, so these strings must live as long as the tests do.
// A temporary passed by c_str() would leave the row with a dangling pointer.
const std::string ThirtyTwo = ManyCodes(32), ThirtyThree = ManyCodes(33);

// Negative entries are stored as the same 32 bits, so -1 reads as 4294967295 and the accepted
// range runs from -2147483648 to 4294967295. A bad entry is skipped rather than ending the
// reading: "1,two,3" keeps 1 and 3. The list holds 32 codes; with 33, the first 32 stay and the
// next is reported as bad.
INSTANTIATE_TEST_SUITE_P(
    Values, DoneCodesReading,
    ::testing::Values(CodesCase{"empty", "", true, {}, ""},
                      CodesCase{"one", "3", true, {3}, ""},
                      CodesCase{"several with blanks", " 0, 3 ,\t42", true, {0, 3, 42}, ""},
                      CodesCase{"the largest", "4294967295", true, {4294967295u}, ""},
                      CodesCase{"negative, as the same 32 bits", "-1,-2147483648", true, {4294967295u, 2147483648u}, ""},
                      CodesCase{"past 32 bits", "4294967296,3", false, {3}, "4294967296"},
                      CodesCase{"past the negative range", "-2147483649", false, {}, "-2147483649"},
                      CodesCase{"a word among numbers", "1,two,3", false, {1, 3}, "two"},
                      CodesCase{"an empty entry", "1,,3", false, {1, 3}, ""},
                      CodesCase{"a closing comma", "1,", false, {1}, ""},
                      CodesCase{"hexadecimal", "0x10", false, {}, "0x10"},
                      CodesCase{"thirty-two", ThirtyTwo.c_str(), true, CountingTo(32), ""},
                      CodesCase{"thirty-three", ThirtyThree.c_str(), false, CountingTo(32), "32"}),
    TitleName<CodesCase>);

struct DoneCase {
    const char* title;
    bool restart;
    uint32_t exitCode;
    const char* codes;
    bool done;
};

class DoneDecision : public ::testing::TestWithParam<DoneCase> {};

TEST_P(DoneDecision, FollowsTheTable) {
    const DoneCase& c = GetParam();
    DoneCodes codes{};
    // The result is not needed, as the texts in these rows are all well formed. With an empty text
    // the count stays 0, which is the case of no codes at all.
    ParseDoneExitCodes(c.codes, &codes);
    EXPECT_EQ(IsDoneExit(c.restart, c.exitCode, codes), c.done);
}

// A listed code is done with or without restart. With no codes listed, the restart setting decides
// for 0: done without it, not done with it, because a program that is to be restarted has not
// finished by merely leaving with 0. Listing "0" makes that end count. The last row needs "-1" and
// 4294967295 to meet as the same 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoneDecision,
    ::testing::Values(DoneCase{"restart, 0, no codes", true, 0, "", false},
                      DoneCase{"restart, a listed code", true, 3, "3,4", true},
                      DoneCase{"restart, an unlisted code", true, 5, "3,4", false},
                      DoneCase{"no restart, 0", false, 0, "", true},
                      DoneCase{"no restart, a failure", false, 1, "", false},
                      DoneCase{"no restart, a listed code", false, 4, "3,4", true},
                      DoneCase{"restart, 0 listed", true, 0, "0", true},
                      DoneCase{"a crash code listed negative", true, 4294967295u, "-1", true}),
    TitleName<DoneCase>);

}  // namespace
