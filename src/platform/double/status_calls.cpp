// The double's clock as wall time, local time at a fixed offset from UTC, the
// core's own process, and opening processes by id.
#include "platform/double/double_state.h"

using namespace fake::detail;

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t days, int* year, unsigned* month, unsigned* day) {
    // Counting from 0000-03-01 puts the leap day at the end of each shifted year. Day 0 becomes
    // 719468: era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306, shifted 10, which gives 1
    // January, and 369 + 1600 + 1 = 1970.
    days += 719468;
    // Division truncates toward zero, so negative days are lowered first to round down: -1 gives
    // era -1, not 0. This keeps dayOfEra within 0 to 146096.
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes the leap days out before dividing by 365. On the era's last day, 146096, this is
    // (146096 - 100 + 4 - 1) / 365 = 399, where a plain division would give 400.
    unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months counted from March, 0 to 11; any five in a row from March or August hold 153 days.
    // January and February come out as 10 and 11 and belong to the next calendar year.
    unsigned shifted = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    *month = shifted < 10 ? shifted + 3 : shifted - 9;
    *year = static_cast<int>(yearOfEra + era * 400) + (*month <= 2);
}

bool Openable(State& s, uint32_t pid) {
    fake::Process* process = ProcessWithPid(s, pid);
    if (process == nullptr) return false;
    // A process that is still terminating can be opened too.
    if (process->state != fake::ProcessState::Ended) return true;
    // An ended program's object lives on while the service holds a handle.
    for (const auto& [handle, info] : s.handles)
        if (info.open && info.kind == HandleKind::Process && info.pid == pid) return true;
    return false;
}

}  // namespace

namespace os {

uint64_t GetSystemTimeAsFileTime() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Succeeded();
    return FileTimeOf(s.clock);
}

int LocalTimeOf(uint64_t fileTime, SystemTime* local, int* utcOffsetMinutes) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Succeeded();
    constexpr uint64_t FileTimeOf1970 = 116444736000000000ull;
    // Rejecting earlier times keeps the unsigned subtraction below from wrapping; both outputs are
    // left untouched.
    if (fileTime < FileTimeOf1970) {
        FailWith(s, ERROR_INVALID_PARAMETER);
        return 0;
    }
    // File times count units of 100 ns, so 10000 make a millisecond. One hour past 1970 with an
    // offset of 120 gives 3600000 + 7200000 = 10800000, which is 03:00 on day 0, weekday 4, a
    // Thursday.
    int64_t milliseconds = static_cast<int64_t>((fileTime - FileTimeOf1970) / 10000) +
                           static_cast<int64_t>(s.utcOffsetMinutes) * 60000;
    int64_t days = milliseconds / 86400000, ofDay = milliseconds % 86400000;
    int year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(days, &year, &month, &day);
    *local = SystemTime{static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                        static_cast<uint16_t>((days + 4) % 7), static_cast<uint16_t>(day),
                        static_cast<uint16_t>(ofDay / 3600000), static_cast<uint16_t>(ofDay / 60000 % 60),
                        static_cast<uint16_t>(ofDay / 1000 % 60), static_cast<uint16_t>(ofDay % 1000)};
    *utcOffsetMinutes = s.utcOffsetMinutes;
    return 1;
}

int GetOwnProcess(uint32_t* processId, uint64_t* creationTime) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "GetOwnProcess");
    if (ScriptedToFail(s, "GetOwnProcess")) return 0;
    *processId = s.ownProcess.pid;
    *creationTime = FileTimeOf(s.ownProcess.createdAt);
    return 1;
}

int GetRunningProcesses(std::vector<RunningProcess>* processes) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "GetRunningProcesses");
    if (ScriptedToFail(s, "GetRunningProcesses")) return 0;
    // Cleared after the scripted failure, so a failed call leaves the caller's list as it was.
    processes->clear();
    if (s.ownProcess.state != fake::ProcessState::Ended)
        processes->push_back(RunningProcess{s.ownProcess.pid, FileTimeOf(s.ownProcess.createdAt)});
    for (const fake::Process& process : s.processes)
        if (process.state != fake::ProcessState::Ended) {
            // Figures are optional for each process: without an entry it is listed with zero
            // usage, zero CPU time and no cap.
            auto figures = s.figures.find(process.pid);
            bool known = figures != s.figures.end();
            processes->push_back(RunningProcess{process.pid, FileTimeOf(process.createdAt), process.parentPid,
                                                known ? figures->second.pagefileUsage : 0,
                                                known ? figures->second.cpuTime : 0, known && figures->second.capped});
        }
    return 1;
}

// The access mask and inherit flag are recorded for tests to see but do not affect the outcome.
Handle OpenProcess(uint32_t desiredAccess, int inheritHandle, uint32_t processId) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, "OpenProcess pid=%u access=0x%x inherit=%d", processId, desiredAccess, inheritHandle);
    if (ScriptedToFail(s, "OpenProcess")) return nullptr;
    if (!Openable(s, processId)) {
        FailWith(s, ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return OpenHandle(s, HandleKind::Process, "process " + std::to_string(processId) + " opened", processId);
}

}  // namespace os

namespace fake {

void SetOwnProcessId(uint32_t pid) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.ownProcess.pid = pid;
}

// Minutes are added to UTC, so places east of Greenwich are positive: 120 means UTC+2.
void SetUtcOffset(int minutes) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.utcOffsetMinutes = minutes;
}

}  // namespace fake
