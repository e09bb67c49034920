/*
 * Puts the core and its double into a known state for each test, and turns what the double
 * recorded into short lines that tests can compare. Settings go into the double's INI before the
 * core is called; afterwards the call record is read back and filtered, or reduced to stop and
 * launch marks. Those marks work only for command lines shaped like Program's, since the slot is
 * recovered from the path. Log text goes through the CR LF splitter first and is then checked in
 * pairs of lines. The helpers share the double's global state, so a test needs SetUp before any of
 * them touches it.
 */
#include "test_support.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <cstring>

#include "app/program_entry.h"
#include "log/log.h"
#include "paths/paths.h"
#include "supervisor/supervisor.h"

void CoreTest::SetUp() {
    // The first call finds 0 and skips this; a second finds 1 and checks the previous row before
    // Reset can erase its evidence. The qualified call below runs only this class's checks, not a
    // derived override.
    if (setUps_++ > 0) {
        SCOPED_TRACE("the end of the table row before");
        CoreTest::TearDown();
    }
    // A capture thread of the run before would go on with a reset double.
    EndOutputCapture();
    EndMemoryLimitMessages();
    fake::Reset();
    fake::SetModulePath(TestModulePath);
    // Installed after Reset, which would otherwise clear it. The cast turns a result of -1 into
    // 0xFFFFFFFF.
    fake::RunOwnExecutable([](const Lines& arguments) -> std::optional<uint32_t> {
        return static_cast<uint32_t>(RunProgram(arguments));
    });
    // A failed assertion returns from SetUp here, before the locks are made.
    ASSERT_TRUE(DerivePaths(TestModulePath));
    std::snprintf(ConfiguredServiceName, TextRoom, "%s", "Quorvane");
    CreateLogLock();
    CreateSlotLocks();
    ReopenLaunches();
    KeepStatusPublisherOff(false);
}

// The threads end before the faults are read, so that what they did last is counted too. The
// checks are EXPECTs, so one failure does not hide the next.
void CoreTest::TearDown() {
    EndOutputCapture();
    EndMemoryLimitMessages();
    EXPECT_EQ(fake::Faults(), Lines{});
    EXPECT_EQ(TakeUnplannedTransitions(), Lines{});
    // A program left suspended would hold its slot without ever running.
    for (const fake::Process& process : fake::Processes())
        EXPECT_FALSE(process.suspended && process.state != fake::ProcessState::Ended)
            << process.commandLine << " left suspended";
}

void SetSetting(const std::string& section, const std::string& key, const std::string& value) {
    fake::SetIni(IniPath, section, key, value);
}

void ConfigureSlot(int slot, const std::string& commandLine, const Keys& keys) {
    std::string section = "Process" + std::to_string(slot);
    SetSetting(section, "CommandLine", commandLine);
    for (const auto& [key, value] : keys) SetSetting(section, key, value);
}

std::string Program(int slot) { return "C:\\bin\\p" + std::to_string(slot) + ".exe"; }

void ConfigureProgram(int slot, const Keys& keys) {
    ConfigureSlot(slot, Program(slot), keys);
    // Written last, so it wins over a UserInterface among the keys.
    SetSetting("Process" + std::to_string(slot), "UserInterface", "Y");
}

// For "C:\bin\p126.exe --new" the "\p" is at 6, so the number starts at 8 and runs to the dot at
// 11, giving "126". No earlier folder may start with p.
static std::string SlotOf(const std::string& commandLine) {
    size_t at = commandLine.find("\\p") + 2;
    return commandLine.substr(at, commandLine.find('.', at) - at);
}

Lines StopsAndStarts(const Lines& calls) {
    Lines order;
    for (const std::string& line : calls) {
        if (line.rfind("TerminateProcess ", 0) == 0) {
            // The line of a termination holds only the pid, so the slot comes from the command
            // line of that process's record.
            uint32_t pid = static_cast<uint32_t>(std::stoul(line.substr(line.find("pid=") + 4)));
            order.push_back("T" + SlotOf(fake::ProcessById(pid)->commandLine));
        } else if (line.rfind("CreateProcessA ", 0) == 0) {
            order.push_back("C" + SlotOf(line.substr(line.find("cmd=") + 4)));
        }
    }
    return order;
}

// "a\r\nb\r\n" gives "a" and "b", and empty text gives no lines. An unended tail is reported and
// left out.
Lines CrLfLines(const std::string& text, const char* what) {
    Lines lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << what << " ends without CR LF: " << text.substr(at);
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

Lines LogMessages() { return EntryMessages(fake::FileContent(LogPath)); }

Lines EntryMessages(const std::string& content) {
    Lines lines = CrLfLines(content, "log");
    Lines messages;
    // Steps by entry, a time line and then its message. An odd last line is skipped here and
    // reported by the parity check below.
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        const std::string& stamp = lines[i];
        EXPECT_TRUE(stamp.size() == 20 && stamp[2] == '/' && stamp[5] == '/' && stamp.substr(10, 2) == ", ")
            << "not a time line: " << stamp;
        EXPECT_EQ(lines[i + 1].substr(0, 4), "    ") << "not a message line: " << lines[i + 1];
        messages.push_back(lines[i + 1].substr(4));
    }
    EXPECT_EQ(lines.size() % 2, 0u) << "log has an incomplete entry";
    return messages;
}

// Waits and closes are shared with processes, threads and events, so they count as the log's only
// when the object named is a mutex.
static bool OfTheLog(const std::string& line) {
    std::string name = line.substr(0, line.find(' '));
    if (name == "CreateMutexExA" || name == "ReleaseMutex" || name == "AppendToFile") return true;
    return (name == "WaitForSingleObject" || name == "CloseHandle") &&
           line.compare(name.size() + 1, 6, "mutex ") == 0;
}

// Filters by exclusion: a call not named here stays in, and changes the line counts and indexes
// that tests rely on.
Lines Actions() {
    Lines actions;
    for (const std::string& line : fake::Calls()) {
        std::string name = line.substr(0, line.find(' '));
        if (name != "GetPrivateProfileStringA" && name != "GetPrivateProfileSectionA" && name != "GetModuleFileNameA" &&
            name != "WriteStandardOutput" && name != "WriteStandardError" && name != "FormatMessageA" &&
            name != "CreateEventA" && name != "SetEvent" && name != "ResetEvent" && name != "CreateThread" &&
            name != "GetProcessTimes" && name != "WipeMemory" && name != "GetFileAttributesA" && !OfTheLog(line) &&
            // The status publisher's, on a thread of its own.
            name != "GetOwnProcess" && name != "WriteNewFile" && name != "MoveFileExA")
            actions.push_back(line);
    }
    return actions;
}

Lines CallsFrom(const std::string& prefix) {
    Lines calls = fake::Calls();
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].rfind(prefix, 0) == 0) return Lines(calls.begin() + static_cast<long>(i), calls.end());
    return {};
}

int RunProgram(const std::vector<std::string>& arguments) {
    // The pointers borrow from arguments, which outlives the call. The closing null is not
    // counted: two arguments give a count of 3 and four entries.
    std::vector<const char*> argv{"quorvane.exe"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    return ProgramMain(static_cast<int>(arguments.size() + 1), argv.data());
}

bool WaitUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void ExpectContains(const std::string& text, const Lines& pieces) {
    for (const std::string& piece : pieces) EXPECT_NE(text.find(piece), std::string::npos) << piece << " in\n" << text;
}

std::string ExecutableHead(uint16_t subsystem, uint32_t headerAt, uint16_t magic, uint16_t optionalSize) {
    // The 24 bytes are the 4 of the signature and the 20 of the file header; the defaults give 128
    // + 24 + 224 = 376 bytes.
    std::string head(headerAt + 24 + optionalSize, '\0');
    // Writes the low byte first: 0x14C in two bytes becomes 4C 01.
    auto put = [&head](size_t at, uint32_t value, int width) {
        for (int i = 0; i < width; ++i) head[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
    };
    head[0] = 'M', head[1] = 'Z';
    put(0x3C, headerAt, 4);
    // The explicit length keeps the two zero bytes, at which the literal would otherwise end.
    head.replace(headerAt, 4, std::string("PE\0\0", 4));
    put(headerAt + 4, 0x14C, 2);  // i386
    put(headerAt + 20, optionalSize, 2);
    put(headerAt + 24, magic, 2);
    // The field takes bytes 68 and 69 of the optional header; in a shorter one the write would run
    // past the string.
    if (optionalSize >= 70) put(headerAt + 24 + 68, subsystem, 2);
    return head;
}

os::ProcessInformation LaunchPlainly(const std::string& commandLine, uint32_t creationFlags) {
    // CreateProcessA takes a writable command line, hence the copy.
    std::string line = commandLine;
    os::StartupInfo startup{};
    startup.cb = sizeof startup;
    os::ProcessInformation launched{};
    EXPECT_EQ(os::CreateProcessA(nullptr, line.data(), 0, creationFlags, nullptr, nullptr, &startup, &launched), 1);
    return launched;
}
