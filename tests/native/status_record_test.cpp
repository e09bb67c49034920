// The status file's record and the pure pieces of "-s": the record's round
// trip and what it refuses, the JSON and Prometheus texts, the table, the
// state decision and the exit statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "status/status_forms.h"
#include "status/status_record.h"
#include "test_support.h"

namespace {

// Builds the record that the round trip and the refusal cases start from. Its three slots cover a
// running program with its fields filled, a done slot that is almost all zeros, and a waiting slot
// with counters at the top of their range. The slot numbers 0, 2 and 126 ascend with gaps, so a
// slot's number cannot be mistaken for its index. The refusal cases search the encoded text for
// pieces of these values, such as "slot 2 d" or "340 134425762029604620 3 1", so a value changed
// here must be changed there too.
StatusRecord SampleRecord(const std::string& commandLine) {
    // Times count 100-nanosecond units, as UnixSeconds reads them. Slot 0's last exit lies just
    // before its launch, because it belongs to the program that ran there earlier. Its exit code
    // is above 2147483647 and would not survive a signed 32-bit field.
    StatusRecord record{4242, 134425762028666510ull, 134425762032683817ull,
                        {SlotEntry{0, RecordedState::Running, 340, 134425762029604620ull, 3, true, 3221225477u,
                                   134425762029000000ull, 0, 134425762029700000ull, commandLine},
                         SlotEntry{2, RecordedState::Done, 0, 0, 0, false, 0, 0, 0, 0, "C:\\qv\\missing.exe"},
                         SlotEntry{126, RecordedState::Waiting, 0, 1, 4294967295u, false, 0, 0,
                                   18446744073709551615ull, 0, ""}}};
    // One hour after the launch: the difference is 36000000000 units of 100 nanoseconds, which is
    // 3600 seconds.
    record.slots[0].nextPlannedTime = 134425798029604620ull;
    record.slots[0].plannedRestarts = 2;
    // The largest 32-bit value must survive the trip. The refusal cases raise the first such
    // number in the text by one to get a value out of range.
    record.slots[2].plannedRestarts = 4294967295u;
    record.slots[0].memoryRestarts = 7;
    record.slots[1].memoryRestarts = 4294967295u;
    // Only slot 0 gets a launch digest and its parts. The other two slots keep theirs empty, which
    // the text writes as "-", so both forms pass through the round trip.
    record.slots[0].launchDigest = std::string(64, 'e');
    record.slots[0].launchParts = "CommandLine:1a2b,[Environment]:ffff";
    record.settingsDigest = std::string(64, '0');
    record.settingsParts = "WatchExits:0c0c";
    return record;
}

// Compares field by field, so that a failure names the field that was lost. A field added to the
// record or to a slot has to be added here as well, or the round trip passes without looking at
// it.
void ExpectSameRecord(const StatusRecord& a, const StatusRecord& b) {
    EXPECT_EQ(a.servicePid, b.servicePid);
    EXPECT_EQ(a.serviceStart, b.serviceStart);
    EXPECT_EQ(a.writtenAt, b.writtenAt);
    EXPECT_EQ(a.settingsDigest, b.settingsDigest);
    EXPECT_EQ(a.settingsParts, b.settingsParts);
    // The loop below indexes both lists by the first one's size, so unequal sizes must stop here.
    // ASSERT leaves this helper alone, not the test that called it.
    ASSERT_EQ(a.slots.size(), b.slots.size());
    for (size_t i = 0; i < a.slots.size(); ++i) {
        const SlotEntry &x = a.slots[i], &y = b.slots[i];
        EXPECT_EQ(x.slot, y.slot);
        EXPECT_EQ(x.state, y.state);
        EXPECT_EQ(x.pid, y.pid);
        EXPECT_EQ(x.launchTime, y.launchTime);
        EXPECT_EQ(x.launchCount, y.launchCount);
        EXPECT_EQ(x.exited, y.exited);
        EXPECT_EQ(x.lastExitCode, y.lastExitCode);
        EXPECT_EQ(x.lastExitTime, y.lastExitTime);
        EXPECT_EQ(x.nextLaunchTime, y.nextLaunchTime);
        EXPECT_EQ(x.readyTime, y.readyTime);
        EXPECT_EQ(x.nextPlannedTime, y.nextPlannedTime);
        EXPECT_EQ(x.plannedRestarts, y.plannedRestarts);
        EXPECT_EQ(x.memoryRestarts, y.memoryRestarts);
        EXPECT_EQ(x.commandLine, y.commandLine);
        EXPECT_EQ(x.launchDigest, y.launchDigest);
        EXPECT_EQ(x.launchParts, y.launchParts);
    }
}

class RoundTrip : public ::testing::TestWithParam<std::string> {};

// The parameter becomes slot 0's command line, the one free text in the record that varies here.
// The encoded text is attached to the assertions because a failed decode gives no reason of its
// own.
TEST_P(RoundTrip, DecodesToWhatWasEncoded) {
    StatusRecord written = SampleRecord(GetParam());
    std::string text = EncodeStatus(written);
    StatusRecord read{};
    ASSERT_TRUE(DecodeStatus(text, &read)) << text;
    ExpectSameRecord(read, written);
    // One line per slot whatever the command line holds.
    size_t lines = 0;
    // Each search resumes two characters on, past the pair just found, so every line end counts
    // once.
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
    // The version line, the service line, three slot lines and the end line make six. A command
    // line that brought its own line end into the text would raise the number.
    EXPECT_EQ(lines, 6u) << text;
}

// The percent sign starts an escape in the file, so a literal "%41" has to come back as those
// three characters and not as "A". The other values try quotes, bytes past ASCII, control
// characters, blanks at both ends, which a trimming reader would lose, a long text, and an empty
// one, which leaves its slot line ending in a blank.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, RoundTrip,
    ::testing::Values(std::string("C:\\qv\\qv_ignore.exe"), std::string("\"C:\\Program Files\\a b\\x.exe\" \"q\"\"\" \\\\"),
                      std::string("caf\xe9 \x80\x81\x9f\xff na\xefve"), std::string("100% %41 %%"),
                      std::string("tab\there cr\rlf\nend\x01\x7f"), std::string(" leading and trailing "),
                      std::string(499, 'x'), std::string("")));

// The title names the test through TitleName, and GoogleTest wants distinct names within a suite.
// The anonymous namespace keeps this struct apart from the one of the same name in the state
// table's test.
struct Refused {
    const char* title;
    std::string text;
};

class DecodeRefuses : public ::testing::TestWithParam<Refused> {};

// Looks at the returned verdict alone. What a refused text leaves in the record is not promised
// here, so a caller should not read it after a false.
TEST_P(DecodeRefuses, AnythingItDidNotWrite) {
    StatusRecord record{};
    EXPECT_FALSE(DecodeStatus(GetParam().text, &record));
}

// A text that decodes as it stands, so each refusal below comes from the one change made to it.
// Slot 0 holds "a.exe", which the escape cases replace.
std::string Good() { return EncodeStatus(SampleRecord("a.exe")); }

// Changes the first occurrence and leaves later ones. If the piece is not in the text, find gives
// npos and replace throws std::out_of_range, so a case that no longer fits the format breaks
// loudly while the parameters are built and does not pass on an unchanged text.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

// Each text is one step away from a good one. "slot 126" turned into "slot 1" follows slot 2 and
// breaks the ascending order; 4294967296 is one more than 32 bits hold; "end 2" disagrees with
// three slot lines; removing one of the eight zeros after "slot 2 d" shifts the fields behind it.
// The reader is strict to the single blank, so a file cut short or written in another version is
// refused as a whole and not half understood.
INSTANTIATE_TEST_SUITE_P(
    Texts, DecodeRefuses,
    ::testing::Values(
        Refused{"empty", ""}, Refused{"cut before the end line", Good().substr(0, Good().find("end "))},
        Refused{"cut within a line", Good().substr(0, Good().size() - 1)},
        Refused{"another version", Replaced(Good(), "quorvane-status 4", "quorvane-status 3")},
        Refused{"a log", "12/24/2026, 09:00:00\r\n    C:\\qv\\quorvane.exe\r\n"},
        Refused{"a count that does not match", Replaced(Good(), "end 3", "end 2")},
        Refused{"an unknown state", Replaced(Good(), "slot 2 d", "slot 2 q")},
        Refused{"a bad escape", Replaced(Good(), "a.exe", "a%4.exe")},
        Refused{"a lower-case escape", Replaced(Good(), "a.exe", "a%4a.exe")},
        Refused{"a raw control character", Replaced(Good(), "a.exe", "a\x01.exe")},
        Refused{"slots out of order", Replaced(Good(), "slot 126", "slot 1")},
        Refused{"a negative slot", Replaced(Good(), "slot 0", "slot -1")},
        Refused{"a number with a sign", Replaced(Good(), "service 4242", "service +4242")},
        Refused{"a number past its range", Replaced(Good(), "4294967295", "4294967296")},
        Refused{"a field missing", Replaced(Good(), "slot 2 d 0 0 0 0 0 0 0 0 ", "slot 2 d 0 0 0 0 0 0 0 ")},
        Refused{"no blank before the command line", Replaced(Good(), " - - \r\nend", " - -\r\nend")},
        Refused{"a slot without its digests", Replaced(Good(), " - - C:", " C:")},
        Refused{"the service without its digests", Replaced(Good(), " WatchExits:0c0c", "")},
        Refused{"a digest that no launch made", Replaced(Good(), "CommandLine:1a2b", "CommandLine%1a2b")},
        Refused{"two blanks between fields", Replaced(Good(), "slot 2 d", "slot 2  d")},
        Refused{"something after the service", Replaced(Good(), "134425762032683817", "134425762032683817 x")},
        Refused{"an exited flag of 2", Replaced(Good(), "340 134425762029604620 3 1", "340 134425762029604620 3 2")}),
    TitleName<Refused>);

// Both fields are std::string and not char pointers because some inputs contain a zero byte, which
// would end a C string early.
struct Escaped {
    std::string in;
    std::string json;
};

class JsonEscaping : public ::testing::TestWithParam<Escaped> {};

TEST_P(JsonEscaping, GivesAsciiOnlyWithTheWindows1252Characters) {
    EXPECT_EQ(JsonString(GetParam().in), GetParam().json);
}

// Inputs with a zero byte pass their length along: "nul\0end" is seven bytes, and without the 7
// the string would stop after "nul".
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonEscaping,
    ::testing::Values(Escaped{"", "\"\""}, Escaped{"plain text", "\"plain text\""}, Escaped{"a\"b", "\"a\\\"b\""},
                      Escaped{"C:\\qv\\x.exe", "\"C:\\\\qv\\\\x.exe\""},
                      Escaped{"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
                      Escaped{std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
                      Escaped{std::string("nul\0end", 7), "\"nul\\u0000end\""},
                      // The euro sign, the five undefined bytes' C1 controls, the last of 0x9F.
                      Escaped{"\x80\x81\x8d\x8f\x90\x9d\x9f", "\"\\u20ac\\u0081\\u008d\\u008f\\u0090\\u009d\\u0178\""},
                      Escaped{"\x85\x91\x92\x93\x94\x96\x97\x99", "\"\\u2026\\u2018\\u2019\\u201c\\u201d\\u2013\\u2014\\u2122\""},
                      Escaped{"\xa0\xe9\xff", "\"\\u00a0\\u00e9\\u00ff\""}));

// Outside 0x80 to 0x9F a byte's value is its Unicode value, which the two loops check in full. The
// band between is sampled here and in the JSON cases above. The loops count in an int because an
// unsigned char could not reach the bound 0x100 and would wrap round for ever.
TEST(Windows1252, MapsEveryByteAsWindowsDoes) {
    for (int byte = 0; byte < 0x80; ++byte) EXPECT_EQ(Windows1252ToUnicode(static_cast<unsigned char>(byte)), byte);
    for (int byte = 0xA0; byte < 0x100; ++byte) EXPECT_EQ(Windows1252ToUnicode(static_cast<unsigned char>(byte)), byte);
    EXPECT_EQ(Windows1252ToUnicode(0x8A), 0x0160u);
    EXPECT_EQ(Windows1252ToUnicode(0x9E), 0x017Eu);
    // One byte may grow to several: 0x80 becomes U+20AC and takes three bytes, 0xE9 becomes U+00E9
    // and takes two, and the ASCII "x" stays one.
    EXPECT_EQ(Utf8FromWindows1252("\x80\xe9x"), "\xe2\x82\xac\xc3\xa9x");
}

// A healthy slot as the formatters receive it, from which tests change what they need. The process
// id follows the slot, so slot 0 has 340 and slot 17 has 357. The uptime of 3723000 ms is 1 hour,
// 2 minutes and 3 seconds, and the program was ready after 1500 ms. The last exit code and the
// next launch are unset, which the JSON shows as null.
SlotView RunningView(int slot) {
    return SlotView{slot, SlotShown::Running, 340u + static_cast<uint32_t>(slot), "2026-12-24T09:03:07+01:00",
                    1798102602ull, 3723000ull, 2, std::nullopt, std::nullopt, "C:\\qv\\worker.exe --serve",
                    1500ull};
}

// Compares the whole text, so the order of the metrics, of the slots within each and the wording
// of the help lines are fixed too. The format wants the samples of one metric together under its
// HELP and TYPE lines, which is why the slots are walked anew for each metric.
TEST(Prometheus, EverySeriesHasItsHelpTypeAndServiceLabel) {
    SlotView running = RunningView(0);
    running.program = "worker.exe";
    // What the program uses, beside a slot whose figures could not be read
    // (ended, empty): those show no sample rather than a made-up 0.
    running.figures = SlotFigures{211333120ull, 2250ull, false};
    // A counter, so slots that had no such restart still show 0, unlike the figures that are left
    // out when they could not be read.
    running.memoryRestarts = 3;
    // An ended program keeps its process id, start time and exit code, so slot 4 still has start
    // and exit code samples. Without an uptime, a ready time or figures it has none of those.
    SlotView ended{4, SlotShown::Ended, 777u, "2026-12-24T09:03:08+01:00", 1798102603ull, std::nullopt, 0, 7u,
                   std::nullopt, "x.exe", std::nullopt, "x.exe"};
    // With its optional values unset, this slot shows up only in the metrics that apply to any
    // slot. The quote and the backslash in its program name must be escaped in the label, and the
    // token in its command line must not appear at all.
    SlotView empty{5, SlotShown::Empty, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt,
                   std::nullopt, "\"C:\\caf\xe9 \"q\\missing.exe\" --token=s3cret", std::nullopt, "missing \"q\\.exe"};
    ServiceView service{"Qv \"one\" \\ caf\xe9\n", 4, 308, true};
    // The service's name as a label value: the quote, the backslash and the line feed are escaped,
    // and the Windows-1252 byte 0xE9 is written as UTF-8. An unescaped line feed would break the
    // sample into two lines.
    const std::string q = "service=\"Qv \\\"one\\\" \\\\ caf\xc3\xa9\\n\"";
    std::string expected =
        "# HELP quorvane_service_up Whether the service runs (1) or not (0).\n"
        "# TYPE quorvane_service_up gauge\n"
        "quorvane_service_up{" + q + "} 1\n"
        "# HELP quorvane_build_info The version of Quorvane that tells the status, as a label; always 1.\n"
        "# TYPE quorvane_build_info gauge\n"
        "quorvane_build_info{" + q + ",version=\"0.2.0\"} 1\n"
        "# HELP quorvane_status_time_seconds When the service last published its status, in seconds since 1970 (UTC).\n"
        "# TYPE quorvane_status_time_seconds gauge\n"
        "quorvane_status_time_seconds{" + q + "} 1798102700\n"
        "# HELP quorvane_slot_info The file name of the slot's program, as a label; always 1.\n"
        "# TYPE quorvane_slot_info gauge\n"
        "quorvane_slot_info{" + q + ",slot=\"0\",program=\"worker.exe\"} 1\n"
        "quorvane_slot_info{" + q + ",slot=\"4\",program=\"x.exe\"} 1\n"
        "quorvane_slot_info{" + q + ",slot=\"5\",program=\"missing \\\"q\\\\.exe\"} 1\n"
        "# HELP quorvane_slot_state The slot's state: 1 for the state it is in, 0 for the others.\n"
        "# TYPE quorvane_slot_state gauge\n";
    // Three slots with eight states each give 24 samples, of which one per slot is 1. The states
    // appear here in the order the formatter writes them, so a new state needs its place in this
    // list.
    for (const char* slot : {"0", "4", "5"})
        for (const char* state : {"running", "ended", "waiting", "empty", "orphaned", "starting", "done", "unhealthy"}) {
            // The std::string on one side makes these comparisons of text. Two char pointers would
            // be compared by address.
            bool current = (slot == std::string("0") && state == std::string("running")) ||
                           (slot == std::string("4") && state == std::string("ended")) ||
                           (slot == std::string("5") && state == std::string("empty"));
            expected += "quorvane_slot_state{" + q + ",slot=\"" + slot + "\",state=\"" + state + "\"} " +
                        (current ? "1" : "0") + "\n";
        }
    expected +=
        "# HELP quorvane_slot_up Whether the slot's program runs under the service (1) or not (0).\n"
        "# TYPE quorvane_slot_up gauge\n"
        "quorvane_slot_up{" + q + ",slot=\"0\"} 1\n"
        "quorvane_slot_up{" + q + ",slot=\"4\"} 0\n"
        "quorvane_slot_up{" + q + ",slot=\"5\"} 0\n"
        "# HELP quorvane_slot_healthy Whether the slot counts as healthy (1: running, starting or done) or keeps -s from exiting 0 (0).\n"
        "# TYPE quorvane_slot_healthy gauge\n"
        "quorvane_slot_healthy{" + q + ",slot=\"0\"} 1\n"
        "quorvane_slot_healthy{" + q + ",slot=\"4\"} 0\n"
        "quorvane_slot_healthy{" + q + ",slot=\"5\"} 0\n"
        "# HELP quorvane_slot_restarts_total Launches into the slot after its first since the service started.\n"
        "# TYPE quorvane_slot_restarts_total counter\n"
        "quorvane_slot_restarts_total{" + q + ",slot=\"0\"} 2\n"
        "quorvane_slot_restarts_total{" + q + ",slot=\"4\"} 0\n"
        "quorvane_slot_restarts_total{" + q + ",slot=\"5\"} 0\n"
        "# HELP quorvane_slot_last_exit_code Exit code of the last program of the slot that ended.\n"
        "# TYPE quorvane_slot_last_exit_code gauge\n"
        "quorvane_slot_last_exit_code{" + q + ",slot=\"4\"} 7\n"
        "# HELP quorvane_slot_start_time_seconds Launch time of the slot's program, in seconds since 1970 (UTC).\n"
        "# TYPE quorvane_slot_start_time_seconds gauge\n"
        "quorvane_slot_start_time_seconds{" + q + ",slot=\"0\"} 1798102602\n"
        "quorvane_slot_start_time_seconds{" + q + ",slot=\"4\"} 1798102603\n"
        "# HELP quorvane_slot_ready_seconds Seconds from the launch of the slot's program until it was ready.\n"
        "# TYPE quorvane_slot_ready_seconds gauge\n"
        "quorvane_slot_ready_seconds{" + q + ",slot=\"0\"} 1.5\n"
        "# HELP quorvane_slot_memory_restarts_total Restarts of the slot's program above its memory mark (RestartAboveMemory) since the service started.\n"
        "# TYPE quorvane_slot_memory_restarts_total counter\n"
        "quorvane_slot_memory_restarts_total{" + q + ",slot=\"0\"} 3\n"
        "quorvane_slot_memory_restarts_total{" + q + ",slot=\"4\"} 0\n"
        "quorvane_slot_memory_restarts_total{" + q + ",slot=\"5\"} 0\n"
        "# HELP quorvane_slot_memory_bytes Commit charge of the slot's program, summed over the processes of its job, in bytes.\n"
        "# TYPE quorvane_slot_memory_bytes gauge\n"
        "quorvane_slot_memory_bytes{" + q + ",slot=\"0\"} 211333120\n"
        "# HELP quorvane_slot_cpu_seconds_total CPU seconds used by the slot's program (and by its job's processes) since its launch.\n"
        "# TYPE quorvane_slot_cpu_seconds_total counter\n"
        "quorvane_slot_cpu_seconds_total{" + q + ",slot=\"0\"} 2.25\n";
    std::string text = FormatPrometheus(service, {running, ended, empty}, "0.2.0", 1798102700ull);
    EXPECT_EQ(text, expected);
    // The arguments of a command line never reach a label.
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    // A service that is down says so even without any slot, and without a
    // published status there is no time of it.
    std::string down = FormatPrometheus(ServiceView{"Q", 1, 0, false, false}, {}, "0.2.0", std::nullopt);
    // The part before the time's heading is compared in full: the service's own metrics come out
    // without a slot to walk.
    EXPECT_EQ(down.substr(0, down.find("# HELP quorvane_status_time_seconds")),
              "# HELP quorvane_service_up Whether the service runs (1) or not (0).\n"
              "# TYPE quorvane_service_up gauge\n"
              "quorvane_service_up{service=\"Q\"} 0\n"
              "# HELP quorvane_build_info The version of Quorvane that tells the status, as a label; always 1.\n"
              "# TYPE quorvane_build_info gauge\n"
              "quorvane_build_info{service=\"Q\",version=\"0.2.0\"} 1\n");
    // The brace limits the search to samples. The HELP and TYPE lines carry the bare name and may
    // stay without a value below them.
    EXPECT_EQ(down.find("quorvane_status_time_seconds{"), std::string::npos);
}

// When whole is true, the entire command line is one path, blanks included. Otherwise the program
// ends at the closing quote or, unquoted, at the first blank or tab.
struct ProgramCase {
    const char* commandLine;
    bool whole;
    const char* program;
};

// The name ends up in a metric's label, so an argument such as a password must not slip in.
// "C:\Program Files\App\app.exe -x" is cut at its first blank to "C:\Program", whose last part is
// "Program". Leading blanks are skipped, a forward slash separates folders as a backslash does, a
// quote left open runs to the end of the text, and an empty command line gives an empty name.
TEST(ProgramFileName, IsTheFileNameOfWhatTheLaunchRunsWithoutArguments) {
    const ProgramCase cases[] = {
        {"C:\\qv\\qv_ignore.exe C:\\qv\\t0.txt", false, "qv_ignore.exe"},
        {"\"C:\\Program Files\\App\\app.exe\" --password hunter2", false, "app.exe"},
        {"C:\\Program Files\\App\\app.exe", true, "app.exe"},
        // Unquoted and not a whole path: the platform runs the first token.
        {"C:\\Program Files\\App\\app.exe -x", false, "Program"},
        {"cmd /c C:\\jobs\\run.cmd", false, "cmd"},
        {"  C:/tools/agent.exe\t-v", false, "agent.exe"},
        {"\"C:\\unterminated\\quote.exe", false, "quote.exe"},
        {"", false, ""},
    };
    for (const ProgramCase& c : cases) EXPECT_EQ(ProgramFileName(c.commandLine, c.whole), c.program) << c.commandLine;
}

// Joins the recorded slots with what a look at each one decided; the second list must have one
// entry per slot in the same order. The written time 132000000000000000 less 116444736000000000,
// divided by 10000000, gives the 1555526400 seconds expected below.
TEST(MetricsText, ShowsEachSlotInTheStateItsLookDecided) {
    StatusRecord record{900, 1, 132000000000000000ull, {}};
    // Three launches make two restarts, because the first launch is not a restart.
    record.slots.push_back(SlotEntry{0, RecordedState::Running, 41, 131999999990000000ull, 3, false, 0, 0, 0, 0,
                                     "C:\\bin\\agent.exe --key=secret"});
    // Its recorded exit code 5 is shown as long as the look brings no code of its own. In the
    // second text the look brings 0, and that replaces the 5.
    record.slots.push_back(SlotEntry{2, RecordedState::Empty, 0, 0, 1, true, 5, 1, 0, 0, "C:\\bin\\gone.exe"});
    // Answers that no command line is a whole path, so the program's name is taken from the first
    // token whatever files the test machine has.
    auto neverWhole = [](const char*) { return false; };
    std::string up = MetricsText("Quorvane", true, record, {{SlotShown::Running, {}}, {SlotShown::Empty, {}}}, "0.2.0",
                                 neverWhole);
    ExpectContains(up, {"quorvane_service_up{service=\"Quorvane\"} 1\n",
                         "quorvane_status_time_seconds{service=\"Quorvane\"} 1555526400\n",
                         "quorvane_slot_info{service=\"Quorvane\",slot=\"0\",program=\"agent.exe\"} 1\n",
                         "quorvane_slot_state{service=\"Quorvane\",slot=\"0\",state=\"running\"} 1\n",
                         "quorvane_slot_state{service=\"Quorvane\",slot=\"2\",state=\"empty\"} 1\n",
                         "quorvane_slot_restarts_total{service=\"Quorvane\",slot=\"0\"} 2\n",
                         "quorvane_slot_last_exit_code{service=\"Quorvane\",slot=\"2\"} 5\n"});
    EXPECT_EQ(up.find("secret"), std::string::npos);
    // At the end of the service: down, a program still there left behind;
    // the exit code of one that ended unnoticed is shown.
    std::string down = MetricsText("Quorvane", false, record, {{SlotShown::Orphaned, {}}, {SlotShown::Done, 0u}}, "0.2.0",
                                   neverWhole);
    EXPECT_NE(down.find("quorvane_service_up{service=\"Quorvane\"} 0\n"), std::string::npos);
    ExpectContains(down, {"quorvane_slot_state{service=\"Quorvane\",slot=\"0\",state=\"orphaned\"} 1\n",
                          "quorvane_slot_state{service=\"Quorvane\",slot=\"2\",state=\"done\"} 1\n",
                          "quorvane_slot_last_exit_code{service=\"Quorvane\",slot=\"2\"} 0\n"});
}

class ConsoleEscaping : public ::testing::TestWithParam<Escaped> {};

// Each control character becomes \x and two lower-case hex digits, tabs and line ends included.
// Backslashes are not doubled, so that paths stay readable; the text is for reading and cannot be
// turned back into the original with certainty.
TEST_P(ConsoleEscaping, ShowsEveryControlCharacterAsItsHexCode) {
    EXPECT_EQ(VisibleText(GetParam().in), GetParam().json);
}

// The second field is the console's text here.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConsoleEscaping,
    ::testing::Values(Escaped{"", ""}, Escaped{"C:\\qv\\x.exe \"a b\"", "C:\\qv\\x.exe \"a b\""},
                      Escaped{"\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
                      Escaped{std::string("\0\t\n\r\x1f\x7f", 6), "\\x00\\x09\\x0a\\x0d\\x1f\\x7f"},
                      // Past ASCII is the code page's to show: the bytes stay.
                      Escaped{"caf\xe9 \x80\x9b", "caf\xe9 \x80\x9b"}));

// Rows are checked against the positions of the headings and not against fixed columns, so a
// column may change its width without breaking the test as long as heading and rows move together.
TEST(Table, AlignsItsColumnsAndCutsLongCommandLinesAtTheWidth) {
    // Slot numbers of one, two and three digits show that the number is right-aligned in the four
    // characters under "SLOT".
    std::vector<SlotView> slots{RunningView(0), RunningView(17), RunningView(126)};
    slots[1].commandLine = std::string(300, 'c');
    slots[2].state = SlotShown::Orphaned;
    // 211333120 bytes divided by 1048576 are 201.54, shown as "201.5M". Slot 126's 5368709120
    // bytes are exactly 5 times 1024 cubed, and its true flag marks the figure as capped, hence
    // "5.0G+".
    slots[0].figures.memoryBytes = 211333120ull;
    slots[2].figures = SlotFigures{5368709120ull, std::nullopt, true};
    constexpr size_t TableWidth = 110;
    std::string table = FormatTable(ServiceView{"Quorvane", 4, 308, true}, &slots, TableWidth);
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = table.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(table.substr(at, end - at));
    // The service line, the headings and three slots. The checks below index these lines directly,
    // so a wrong number has to end the test here.
    ASSERT_EQ(lines.size(), 5u) << table;
    EXPECT_EQ(lines[0], "Service Quorvane: RUNNING, process 308");
    EXPECT_EQ(lines[1].substr(0, 5), "SLOT ");
    EXPECT_EQ(lines[2].substr(0, 12), "   0 running");
    EXPECT_EQ(lines[3].substr(0, 12), "  17 running");
    EXPECT_EQ(lines[4].substr(0, 13), " 126 orphaned");
    size_t command = lines[1].find("COMMAND");
    // Starts at 1 to leave out the service line, which has no columns. The heading line is held to
    // the width too, but must not contain a time.
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), TableWidth) << lines[i];
        EXPECT_EQ(lines[i].find("2026-12-24T09:03:07+01:00"), i == 1 ? std::string::npos : lines[1].find("STARTED"));
    }
    EXPECT_EQ(lines[2].substr(command), "C:\\qv\\worker.exe --serve");
    EXPECT_EQ(lines[3].size(), TableWidth);
    // The three dots count towards the width: the command gets what is left of the 110 characters
    // after its column begins, less three, so the cut line ends exactly at the width.
    EXPECT_EQ(lines[3].substr(command), std::string(TableWidth - command - 3, 'c') + "...");
    // 3723000 ms is 1h 2m 3s. From an hour up the seconds are dropped and the minutes take two
    // digits.
    EXPECT_NE(lines[2].find(" 1h02m "), std::string::npos) << lines[2];
    // The memory column, right-aligned under its heading; "-" where it could
    // not be read, a "+" where a figure was capped at what 32 bits hold.
    size_t memoryEnd = lines[1].find("MEMORY") + 6;
    EXPECT_EQ(lines[2].substr(memoryEnd - 6, 6), "201.5M") << lines[2];
    // Slot 17 was given no figures, and its "-" stands at the right end of the six characters
    // under "MEMORY".
    EXPECT_EQ(lines[3].substr(memoryEnd - 6, 6), "     -") << lines[3];
    EXPECT_EQ(lines[4].substr(memoryEnd - 6, 6), " 5.0G+") << lines[4];
    // Without a width (not a console) nothing is cut.
    std::string whole = FormatTable(ServiceView{"Quorvane", 4, 308, true}, &slots, 0);
    EXPECT_NE(whole.find(std::string(300, 'c') + "\r\n"), std::string::npos) << whole;
    EXPECT_EQ(whole.find("..."), std::string::npos);

    // A null slot list leaves just the service's line. In the states RUNNING and PAUSED a service
    // that is not up can only have lost its process, so the line says so without being told.
    EXPECT_EQ(FormatTable(ServiceView{"Quorvane", 4, 308, false}, nullptr, 100),
              "Service Quorvane: RUNNING, but its process 308 is gone\r\n");
    EXPECT_EQ(FormatTable(ServiceView{"Quorvane", 7, 308, false}, nullptr, 100),
              "Service Quorvane: PAUSED, but its process 308 is gone\r\n");
    // A pending service does not count as up even while its process lives, so a false there proves
    // nothing about the process. It takes processGone to say that it is gone, as the loop below
    // sets it.
    EXPECT_EQ(FormatTable(ServiceView{"Quorvane", 3, 308, false}, nullptr, 100), "Service Quorvane: STOP_PENDING, process 308\r\n");
    // In every state a process that a look found gone is said to be gone.
    for (uint32_t state : {2u, 3u, 4u, 5u, 6u, 7u}) {
        ServiceView gone{"Quorvane", state, 308, false};
        gone.processGone = true;
        EXPECT_EQ(FormatTable(gone, nullptr, 100),
                  std::string("Service Quorvane: ") + ServiceStateName(state) + ", but its process 308 is gone\r\n");
    }
    // A stopped service has process id 0, and the line then leaves the process out altogether.
    EXPECT_EQ(FormatTable(ServiceView{"Quorvane", 1, 0, false}, nullptr, 100), "Service Quorvane: STOPPED\r\n");
}

// What the INI names reaches a console: no byte of it acts on the terminal,
// and the width is that of the text shown.
TEST(Table, ShowsControlCharactersEscapedAndCutsWhatIsShown) {
    // The command lines and the service's name are replaced with text full of terminal control
    // sequences, such as those that clear the screen or set the window's title.
    std::vector<SlotView> slots{RunningView(0), RunningView(1)};
    slots[0].commandLine = "C:\\qv\\x.exe \x1b[2J\x1b]0;pwned\x07";
    // 40 bytes that become 160 characters once each is shown as \x1b. Measured by its raw bytes
    // the text could pass as short enough, but what is shown has to be cut.
    slots[1].commandLine = std::string(40, '\x1b');
    std::string table = FormatTable(ServiceView{"Q\x1b[8m", 4, 308, true}, &slots, 130);
    // The line ends of the table itself are the only control characters allowed. Without the cast
    // a byte past 0x7F could be negative where char is signed, and would wrongly count as below
    // 0x20.
    for (char c : table) EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n') || c == 0x7f) << table;
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = table.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(table.substr(at, end - at));
    ASSERT_EQ(lines.size(), 4u) << table;
    EXPECT_EQ(lines[0], "Service Q\\x1b[8m: RUNNING, process 308");
    size_t command = lines[1].find("COMMAND");
    EXPECT_EQ(lines[2].substr(command), "C:\\qv\\x.exe \\x1b[2J\\x1b]0;pwned\\x07");
    EXPECT_EQ(lines[3].size(), 130u);
    // Eight characters are two escapes of four, so the row begins with whole escapes.
    EXPECT_EQ(lines[3].substr(command, 8), "\\x1b\\x1b");
}

// Compares the whole text, which fixes the order of the keys, the line ends and one line per slot.
// A value that does not apply stays as a key with null, so a reader finds the same keys in every
// slot. The service is paused and still up, yet not healthy, because slot 3 waits for its
// relaunch.
TEST(Json, IsOneObjectWithNullForWhatDoesNotApply) {
    // Nothing runs in this slot, so the process id, start and uptime are null, while the restarts,
    // the last exit code and the 2500 ms to the next launch remain. The quotes in its command line
    // test the escaping within the object.
    SlotView waiting{3, SlotShown::Waiting, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 5, 1u, 2500ull,
                     "a \"b\"", std::nullopt};
    SlotView running = RunningView(0);
    running.nextPlanned = "2026-12-25T03:30:00+01:00";
    running.plannedRestarts = 1;
    running.memoryRestarts = 2;
    // The CPU time is given in milliseconds and shown in seconds: 1500 becomes 1.5. The true flag
    // comes out as memoryCapped.
    running.figures = SlotFigures{5368709120ull, 1500ull, true};
    running.launchDigest = std::string(64, 'a');
    std::vector<SlotView> slots{running, waiting};
    EXPECT_EQ(FormatJson(ServiceView{"Quorvane", 7, 308, true}, &slots),
              "{\"service\": {\"name\": \"Quorvane\", \"state\": \"PAUSED\", \"pid\": 308, \"up\": true, \"healthy\": false},\r\n"
              " \"slots\": [\r\n"
              "  {\"slot\": 0, \"state\": \"running\", \"healthy\": true, \"why\": null, \"pid\": 340, \"started\": \"2026-12-24T09:03:07+01:00\", "
              "\"uptimeMs\": 3723000, \"restarts\": 2, \"lastExitCode\": null, \"nextLaunchInMs\": null, \"readyMs\": 1500, "
              "\"nextPlannedRestart\": \"2026-12-25T03:30:00+01:00\", \"plannedRestarts\": 1, \"memoryRestarts\": 2, "
              "\"memoryBytes\": 5368709120, \"memoryCapped\": true, \"cpuSeconds\": 1.5, "
              "\"launchDigest\": \"" + std::string(64, 'a') + "\", \"commandLine\": \"C:\\\\qv\\\\worker.exe --serve\"},\r\n"
              "  {\"slot\": 3, \"state\": \"waiting\", \"healthy\": false, \"why\": \"its program has ended and its relaunch is pending\", \"pid\": null, \"started\": null, \"uptimeMs\": null, "
              "\"restarts\": 5, \"lastExitCode\": 1, \"nextLaunchInMs\": 2500, \"readyMs\": null, \"nextPlannedRestart\": null, \"plannedRestarts\": 0, "
              "\"memoryRestarts\": 0, \"memoryBytes\": null, \"memoryCapped\": false, \"cpuSeconds\": null, \"launchDigest\": null, \"commandLine\": \"a \\\"b\\\"\"}\r\n"
              " ]}\r\n");
    // Without a list the slots are null, which tells "not known" from a service that has no slots.
    // The process id 0 becomes null as well.
    EXPECT_EQ(FormatJson(ServiceView{"Quorvane", 1, 0, false}, nullptr),
              "{\"service\": {\"name\": \"Quorvane\", \"state\": \"STOPPED\", \"pid\": null, \"up\": false, \"healthy\": false},\r\n"
              " \"slots\": null}\r\n");
}

// The third number of a SystemTime is the day of the week, so the first date is the 24th with a 4
// before it. The time is already local; the offset in minutes is written behind it and does not
// move it, so -330 gives "-05:30" and 0 gives "+00:00". Milliseconds and started seconds are cut
// and not rounded: 999 ms leave the second at 7, and 59999 ms are "59s".
TEST(Times, LocalTimeAndDurationsAsTheFormsShowThem) {
    EXPECT_EQ(IsoLocalTime(os::SystemTime{2026, 12, 4, 24, 9, 3, 7, 999}, 60), "2026-12-24T09:03:07+01:00");
    EXPECT_EQ(IsoLocalTime(os::SystemTime{2026, 1, 1, 2, 0, 0, 0, 0}, -330), "2026-01-02T00:00:00-05:30");
    EXPECT_EQ(IsoLocalTime(os::SystemTime{2026, 7, 1, 2, 23, 59, 59, 0}, 0), "2026-07-02T23:59:59+00:00");
    EXPECT_EQ(ShortDuration(0), "0s");
    EXPECT_EQ(ShortDuration(59999), "59s");
    EXPECT_EQ(ShortDuration(60000), "1m00s");
    EXPECT_EQ(ShortDuration(3723000), "1h02m");
    // 90000000 ms are 25 hours, shown as one day and one hour.
    EXPECT_EQ(ShortDuration(90000000), "1d01h");
    // 116444736000000000 is the start of 1970 counted in 100-nanosecond units from 1601. One unit
    // short of the sixteenth second still gives 15.
    EXPECT_EQ(UnixSeconds(116444736000000000ull), 0u);
    EXPECT_EQ(UnixSeconds(116444736000000000ull + 15 * 10000000ull + 9999999), 15u);
    // A time before 1970 gives 0. A plain unsigned subtraction would wrap round to a huge number.
    EXPECT_EQ(UnixSeconds(5), 0u);
}

// One row of the decision: what the status file recorded, what a look at the program and at the
// service found, and the state to show. A pid of 0 means that the slot was emptied, and a
// nextLaunch of 0 that no relaunch is due.
struct Decision {
    const char* title;
    uint32_t pid;
    RecordedState recorded;
    uint64_t nextLaunch;
    Liveness program;
    bool writerAlive;
    SlotShown shown;
    bool doneExit = false;  // the known exit code is one after which the slot is done
};

class StateDecision : public ::testing::TestWithParam<Decision> {};

// The findings about the processes are passed in as values, so the decision is tested without
// starting any process. The entry's launch time and count are fillers that are the same in all
// cases.
TEST_P(StateDecision, FollowsTheTable) {
    const Decision& d = GetParam();
    SlotEntry entry{1, d.recorded, d.pid, 100, 1, false, 0, 0, d.nextLaunch, 0, "x.exe"};
    EXPECT_EQ(DecideSlotState(entry, d.program, d.writerAlive, d.doneExit), d.shown);
}

// A program that is alive, or cannot be opened, is shown as recorded while the service lives, with
// a stopping one shown as running, and as orphaned once the service is gone. An end already
// recorded outweighs a look that still finds the program. For an ended program a pending relaunch
// comes first, then a done code, then plain ended. A relaunch counts only while the service is
// there to carry it out: a slot recorded as waiting is shown as empty after the service is gone.
INSTANTIATE_TEST_SUITE_P(
    Cases, StateDecision,
    ::testing::Values(
        Decision{"alive, same creation time", 340, RecordedState::Running, 0, Liveness::Alive, true, SlotShown::Running},
        Decision{"being stopped, still there", 340, RecordedState::Stopping, 0, Liveness::Alive, true, SlotShown::Running},
        Decision{"cannot be opened: the record stands", 340, RecordedState::Running, 0, Liveness::Unknown, true,
                 SlotShown::Running},
        Decision{"ended unnoticed", 340, RecordedState::Running, 0, Liveness::Ended, true, SlotShown::Ended},
        Decision{"a reused id", 340, RecordedState::Running, 0, Liveness::Gone, true, SlotShown::Ended},
        Decision{"seen to end", 340, RecordedState::Ended, 0, Liveness::Alive, true, SlotShown::Ended},
        Decision{"ended, relaunch pending", 340, RecordedState::Ended, 9, Liveness::Ended, true, SlotShown::Waiting},
        Decision{"emptied, relaunch pending", 0, RecordedState::Waiting, 9, Liveness::Gone, true, SlotShown::Waiting},
        Decision{"empty", 0, RecordedState::Empty, 0, Liveness::Gone, true, SlotShown::Empty},
        Decision{"service gone, program alive", 340, RecordedState::Running, 0, Liveness::Alive, false,
                 SlotShown::Orphaned},
        Decision{"service gone, program cannot be opened", 340, RecordedState::Running, 0, Liveness::Unknown, false,
                 SlotShown::Orphaned},
        Decision{"service gone, program gone", 340, RecordedState::Running, 0, Liveness::Gone, false, SlotShown::Ended},
        Decision{"service gone, id reused", 340, RecordedState::Running, 0, Liveness::Gone, false, SlotShown::Ended},
        Decision{"service gone, relaunch never comes", 0, RecordedState::Waiting, 9, Liveness::Gone, false,
                 SlotShown::Empty},
        Decision{"service gone, empty", 0, RecordedState::Empty, 0, Liveness::Gone, false, SlotShown::Empty},
        Decision{"waited for, not ready yet", 340, RecordedState::Starting, 0, Liveness::Alive, true,
                 SlotShown::Starting},
        Decision{"waited for, ended unnoticed", 340, RecordedState::Starting, 0, Liveness::Ended, true,
                 SlotShown::Ended},
        Decision{"emptied, done", 0, RecordedState::Done, 0, Liveness::Gone, true, SlotShown::Done},
        Decision{"found not alive, its restart under way", 340, RecordedState::Unhealthy, 0, Liveness::Alive, true,
                 SlotShown::Unhealthy},
        Decision{"found not alive, then gone unnoticed", 340, RecordedState::Unhealthy, 0, Liveness::Gone, true,
                 SlotShown::Ended},
        Decision{"found not alive, the service gone", 340, RecordedState::Unhealthy, 0, Liveness::Alive, false,
                 SlotShown::Orphaned},
        Decision{"service gone, done", 0, RecordedState::Done, 0, Liveness::Gone, false, SlotShown::Done},
        Decision{"ended unnoticed with a done code", 340, RecordedState::Running, 0, Liveness::Ended, true,
                 SlotShown::Done, true},
        Decision{"seen to end with a done code", 340, RecordedState::Ended, 0, Liveness::Gone, true, SlotShown::Done,
                 true},
        Decision{"service gone, ended with a done code", 340, RecordedState::Running, 0, Liveness::Ended, false,
                 SlotShown::Done, true},
        Decision{"a done code does not end a live program", 340, RecordedState::Running, 0, Liveness::Alive, true,
                 SlotShown::Running, true},
        Decision{"a relaunch pending outweighs a done code", 340, RecordedState::Ended, 9, Liveness::Ended, true,
                 SlotShown::Waiting, true}),
    TitleName<Decision>);

// slotsKnown false stands for a missing status file. That differs from a known list without slots,
// which is healthy.
struct ExitCase {
    const char* title;
    uint32_t managerState;
    bool processAlive;
    bool slotsKnown;
    std::vector<SlotShown> slots;
    int status;
};

class ExitStatus : public ::testing::TestWithParam<ExitCase> {};

// The status is 3 if the service is not up, 1 if it is up but its slots are unknown, 2 if a slot
// is not healthy, and otherwise 0. The order matters: a stopped service without a status file
// gives 3, not 1.
TEST_P(ExitStatus, IsAnInitScriptsStatus) {
    const ExitCase& c = GetParam();
    // Up takes both a manager state of running or paused and a live process: state 4 with its
    // process gone is not up, and neither is state 2 with a live one.
    bool up = ServiceIsUp(c.managerState, c.processAlive);
    EXPECT_EQ(StatusExitCode(up, c.slotsKnown, c.slots), c.status);
    // "-s json"'s healthy is true exactly when "-s" exits 0.
    std::vector<SlotView> views;
    // The views are those of a running program with just the state replaced, so the health has to
    // come from the state and not from a process id or an uptime.
    for (size_t i = 0; i < c.slots.size(); ++i) {
        views.push_back(RunningView(static_cast<int>(i)));
        views.back().state = c.slots[i];
    }
    ServiceView service{"Quorvane", c.managerState, 308, up};
    // The same status reached through the views, with a null list for unknown slots. Both ways in
    // must agree for each case.
    EXPECT_EQ(StatusExitCodeOf(service, c.slotsKnown ? &views : nullptr), c.status);
    std::string json = FormatJson(service, c.slotsKnown ? &views : nullptr);
    // The first line holds the service's object alone. Searching the whole text could find the
    // "healthy" of a slot instead. The closing brace in the search works because healthy is the
    // object's last key.
    std::string head = json.substr(0, json.find("\r\n"));
    EXPECT_NE(head.find(c.status == 0 ? "\"healthy\": true}" : "\"healthy\": false}"), std::string::npos) << head;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitStatus,
    ::testing::Values(
        ExitCase{"running, all running", 4, true, true, {SlotShown::Running, SlotShown::Running}, 0},
        ExitCase{"running, no slot", 4, true, true, {}, 0},
        ExitCase{"paused, all running", 7, true, true, {SlotShown::Running}, 0},
        ExitCase{"running, one ended", 4, true, true, {SlotShown::Running, SlotShown::Ended}, 2},
        ExitCase{"running, one waiting", 4, true, true, {SlotShown::Waiting}, 2},
        ExitCase{"running, one starting, one done", 4, true, true, {SlotShown::Starting, SlotShown::Done}, 0},
        ExitCase{"running, one done, one ended", 4, true, true, {SlotShown::Done, SlotShown::Ended}, 2},
        ExitCase{"running, one empty", 4, true, true, {SlotShown::Empty, SlotShown::Running}, 2},
        ExitCase{"running, no status file", 4, true, false, {}, 1},
        ExitCase{"running, its process gone", 4, false, true, {SlotShown::Orphaned}, 3},
        ExitCase{"stopped", 1, false, true, {SlotShown::Empty}, 3},
        ExitCase{"stopped, no status file", 1, false, false, {}, 3},
        ExitCase{"start pending", 2, true, true, {SlotShown::Running}, 3},
        ExitCase{"stop pending", 3, true, true, {SlotShown::Running}, 3},
        ExitCase{"continue pending", 5, true, true, {SlotShown::Running}, 3},
        ExitCase{"pause pending", 6, true, true, {SlotShown::Running}, 3}),
    TitleName<ExitCase>);

struct HealthCase {
    SlotShown state;
    const char* why;  // null: healthy
};

// Each state judged once, and every form says the same of it: the slot's
// healthy and why in the JSON, its quorvane_slot_healthy, and whether "-s"
// exits 0 with it.
TEST(Health, EveryStateIsJudgedOnceForTheExitStatusTheJsonAndTheMetrics) {
    // These sentences are output: the JSON prints them word for word under "why", so changing one
    // changes what readers of the status see.
    const HealthCase cases[] = {
        {SlotShown::Running, nullptr},
        {SlotShown::Starting, nullptr},
        // A setup step that has finished is down and healthy.
        {SlotShown::Done, nullptr},
        {SlotShown::Ended, "its program has ended and has not been launched again"},
        {SlotShown::Waiting, "its program has ended and its relaunch is pending"},
        {SlotShown::Empty, "no program runs in it and none is due to be launched"},
        {SlotShown::Orphaned, "the service is not running; the program it last launched still runs unsupervised"},
    };
    for (const HealthCase& c : cases) {
        SCOPED_TRACE(SlotShownName(c.state));
        if (c.why == nullptr)
            EXPECT_EQ(WhyNotHealthy(c.state), nullptr);
        else
            EXPECT_STREQ(WhyNotHealthy(c.state), c.why);
        // Slot 0 stays running and healthy, so the overall result depends on slot 3 alone. One
        // unhealthy slot is enough to turn the status from 0 to 2.
        std::vector<SlotView> slots{RunningView(0), RunningView(3)};
        slots[1].state = c.state;
        ServiceView service{"Quorvane", 4, 308, true};
        EXPECT_EQ(StatusExitCodeOf(service, &slots), c.why == nullptr ? 0 : 2);
        std::string json = FormatJson(service, &slots);
        // Begins at slot 3's object, so that the healthy slot 0 before it cannot satisfy the
        // search.
        std::string slot3 = json.substr(json.find("{\"slot\": 3"));
        // The text runs on to the "pid" key, which pins down where the reason ends; a longer
        // sentence with the same beginning would not match.
        std::string expected = std::string("\"state\": \"") + SlotShownName(c.state) + "\", \"healthy\": " +
                               (c.why == nullptr ? "true, \"why\": null" : std::string("false, \"why\": \"") + c.why + "\"") +
                               ", \"pid\"";
        EXPECT_NE(slot3.find(expected), std::string::npos) << slot3;
        // An unhealthy slot makes the service unhealthy but leaves it up.
        EXPECT_NE(json.find(c.why == nullptr ? "\"up\": true, \"healthy\": true}" : "\"up\": true, \"healthy\": false}"),
                  std::string::npos);
        std::string prom = FormatPrometheus(service, slots, "0.3.0", 1798102700ull);
        ExpectContains(prom, {"quorvane_slot_healthy{service=\"Quorvane\",slot=\"0\"} 1\n",
                              std::string("quorvane_slot_healthy{service=\"Quorvane\",slot=\"3\"} ") +
                                  (c.why == nullptr ? "1" : "0") + "\n"});
    }
}

// The rest below a second is padded to three digits before its trailing zeros go: 25 ms is ".025",
// not ".25", and 1500 ms is "1.5". A whole number of seconds loses the point as well. The largest
// 64-bit value has to keep all its digits, which a double could not hold.
TEST(SecondsText, GivesMillisecondsAsSecondsWithoutTrailingZeros) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"}, {1, "0.001"}, {25, "0.025"}, {100, "0.1"}, {1500, "1.5"}, {12000, "12"}, {61234, "61.234"},
        {18446744073709551615ull, "18446744073709551.615"}};
    for (auto [milliseconds, text] : cases) EXPECT_EQ(SecondsText(milliseconds), text) << milliseconds;
}

// The index in the list is the service manager's number for the state. 0 and 8 lie just outside
// its range of 1 to 7 and must give a name too, so that an unexpected number can still be printed.
TEST(ServiceStateName, NamesEveryStateAsTheManagerDoes) {
    const char* names[] = {"UNKNOWN", "STOPPED", "START_PENDING", "STOP_PENDING", "RUNNING",
                           "CONTINUE_PENDING", "PAUSE_PENDING", "PAUSED", "UNKNOWN"};
    for (uint32_t state = 0; state < 9; ++state) EXPECT_STREQ(ServiceStateName(state), names[state]) << state;
}

}  // namespace
