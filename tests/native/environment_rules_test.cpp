// The environment rule: what a program's block holds for the service's own
// variables, [Environment] and the slot's section, in that order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "supervisor/launch/environment_rules.h"

namespace {

using Texts = std::vector<std::string>;

// The three lists are named in the order BuildEnvironment takes them. The expected list is
// compared as a whole, so a row fixes the order of the variables and the spelling of their names
// as well as their values.
struct RuleCase {
    const char* title;
    Texts own, common, slot;
    Texts expected;  // "NAME=value", "*" before a protected one
};

// The parentheses around the choice matter: without them the whole concatenation would belong to
// the second branch, and a protected variable would be shown as "*" alone.
Texts Shown(const std::vector<EnvironmentVariable>& variables) {
    Texts shown;
    for (const EnvironmentVariable& v : variables) shown.push_back((v.isProtected ? "*" : "") + v.name + "=" + v.value);
    return shown;
}

// In the expansion row, Path starts as C:\w and the first [Environment] line makes it C:\w;C:\a. B
// copies that value. The slot's line then makes Path C:\s;C:\w;C:\a, but B keeps C:\w;C:\a, since
// a value is expanded once, when its line is read.
const RuleCase RuleCases[] = {
    {"the own environment alone, kept as it is and sorted", {"b=2", "=C:=C:\\", "A=1"}, {}, {}, {"=C:=C:\\", "A=1", "b=2"}},
    {"the slot's line wins over [Environment], which wins over the own",
     {"MODE=own", "KEEP=k"}, {"MODE=common", "ALL=a"}, {"MODE=slot"}, {"ALL=a", "KEEP=k", "MODE=slot"}},
    {"a later line of one section wins", {}, {"X=1", "X=2"}, {}, {"X=2"}},
    {"names match without regard to case; the last spelling stays",
     {"Path=C:\\w"}, {"PATH=C:\\a"}, {"path=C:\\b"}, {"path=C:\\b"}},
    {"an empty value removes the variable, whoever set it",
     {"TEMP=C:\\t", "TMP=C:\\t"}, {"TEMP=", "NEW=n"}, {"NEW="}, {"TMP=C:\\t"}},
    {"removed, then set again", {"A=1"}, {"a="}, {"A=2"}, {"A=2"}},
    {"a value is literal: blanks, quotes and '=' stay",
     {}, {"Q=\"a b\"", "E=x=y", "S= lead"}, {}, {"E=x=y", "Q=\"a b\"", "S= lead"}},
    {"expansion against what is built so far: own, then earlier lines",
     {"Path=C:\\w"}, {"Path=%PATH%;C:\\a", "B=%Path%"}, {"Path=C:\\s;%path%"},
     {"B=C:\\w;C:\\a", "Path=C:\\s;C:\\w;C:\\a"}},
    {"a reference to a later line is not yet defined", {}, {"A=%B%", "B=1"}, {}, {"A=%B%", "B=1"}},
    {"undefined names stay as written; the closing % may open the next",
     {"B=b"}, {"X=%NONE%", "Y=%NONE%B%", "Z=100%", "W=%%", "V=a%B%c%B"}, {},
     {"B=b", "V=abc%B", "W=%%", "X=%NONE%", "Y=%NONEb", "Z=100%"}},
    {"a protected value is kept as written, never expanded nor copied into another",
     {}, {"KEY=protected:QUJD%A%", "A=1"}, {"USE=%KEY%;%A%"}, {"A=1", "*KEY=protected:QUJD%A%", "USE=%KEY%;1"}},
    {"a protected value can be replaced by a plain one", {}, {"K=protected:QUJD"}, {"K=plain"}, {"K=plain"}},
    {"lines without '=' or without a name set nothing",
     {"A=1"}, {"noequals", "=x", "==y"}, {}, {"A=1"}},
    {"a section cannot reach a drive's folder entry", {"=C:=C:\\"}, {"=C:=D:\\"}, {}, {"=C:=C:\\"}},
    {"a name twice in the own environment counts once, the later winning", {"A=1", "a=2"}, {}, {}, {"a=2"}},
    {"letters past ASCII sort after it", {"\xc9T=1", "Z=2", "E=3"}, {}, {}, {"E=3", "Z=2", "\xc9T=1"}},
};

class EnvironmentRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(EnvironmentRule, BuildsTheBlockVariables) {
    const RuleCase& c = GetParam();
    EXPECT_EQ(Shown(BuildEnvironment(c.own, c.common, c.slot)), c.expected) << c.title;
}

// Tests are named by index because the titles hold blanks and punctuation, which googletest does
// not accept in a test name. The title appears in the failure message instead.
INSTANTIATE_TEST_SUITE_P(Cases, EnvironmentRule, ::testing::ValuesIn(RuleCases),
                         [](const ::testing::TestParamInfo<RuleCase>& info) { return std::to_string(info.index); });

// Each line doubles the one before: without a bound, 40 lines would ask for
// a value of 2^40 characters.
TEST(EnvironmentExpansion, StopsPastTheBlocksLimit) {
    Texts lines{"V0=xx"};
    // The first pass gives "V1=%V0%%V0%", four characters once expanded, and the next gives eight.
    // Each line refers only to the line before it, which is already built and so can be expanded.
    for (int i = 1; i < 40; ++i)
        lines.push_back("V" + std::to_string(i) + "=%V" + std::to_string(i - 1) + "%%V" + std::to_string(i - 1) + "%");
    std::vector<EnvironmentVariable> built = BuildEnvironment({}, lines, {});
    // Reaching the limit drops no variable: all 40 must still be there. This is an ASSERT because
    // the first element is read below.
    ASSERT_EQ(built.size(), 40u);
    for (const EnvironmentVariable& v : built) EXPECT_LE(v.value.size(), EnvironmentLimit + 1) << v.name;
    // V0 sorts before the other names, so it is the first element. Its short value must come
    // through whole.
    EXPECT_EQ(built[0].value, std::string(2, 'x'));  // V0
}

}  // namespace
