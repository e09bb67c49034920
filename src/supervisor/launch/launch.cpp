// The one way a program enters a slot, step by step: everything is read from
// the slot's section at the moment of the launch. This file sequences the
// features a launch uses (the environment, the capture, the logon, the
// process, its bounds, the job, the exit watch's wait); none of them calls
// back into it.
#include <atomic>
#include <cstring>
#include <vector>

#include "config/config.h"
#include "config/launch_digest.h"
#include "log/log.h"
#include "log/logged_close.h"
#include "supervisor/console/console_attach.h"
#include "supervisor/launch/account_password.h"
#include "supervisor/launch/end_waits.h"
#include "supervisor/launch/launch.h"
#include "supervisor/output/output_capture.h"
#include "supervisor/slots/process_table.h"
#include "supervisor/launch/program_choice.h"
#include "supervisor/launch/program_process.h"
#include "supervisor/readiness/ready_wait.h"
#include "supervisor/launch/slot_bounds.h"
#include "supervisor/launch/slot_environment.h"
#include "supervisor/launch/slot_job.h"
#include "supervisor/launch/slot_looks.h"
#include "supervisor/supervisor.h"

namespace {

// What a launch reads from the slot's section.
struct LaunchSettings {
    char section[TextRoom];
    char commandLine[TextRoom];
    char workingDir[TextRoom], userName[TextRoom], password[TextRoom], domain[TextRoom];
    bool account;   // a user name and a password: the program runs under that account
    bool visible;   // "UserInterface"
    bool killTree;  // "KillTree"
    bool quoted;    // the whole command line is passed on in quotes
    LaunchSections read;  // the sections its digest was made of
};

// The start-up record and the desktop name it may point at.
struct Startup {
    os::StartupInfo info;
    char emptyDesktop[1];
    char desktopName[260];
};

// The digest of what the launch reads, read before the rest of it: an edit
// made meanwhile can then only make "-a" restart the slot, never leave it
// unrestarted. One made since the command line was read leaves the launch
// without a digest, which "-a" takes for a change too. The environment's
// sections are the launch's own.
void NoteDigestOfLaunch(int slot, const char* commandLine, LaunchSections* sections) {
    ReadSharedSections(sections);
    ReadSlotSections(slot, sections);
    std::string read;
    bool same = SectionValue(sections->slot.lines, "CommandLine", &read) && read.substr(0, TextRoom - 1) == commandLine;
    LaunchDigest digest = DigestSlotLaunch(*sections);
    if (same) NoteLaunchDigest(slot, digest.digest.c_str(), digest.parts.c_str());
}

// What a password no logon uses is not kept: the slot's section and
// "Settings" as the digest read them, once the launch has taken what it
// reads from them.
void WipeSlotLines(LaunchSections* sections) {
    WipeSection(&sections->slot);
    WipeSection(&sections->settings);
}

// Reads the command line, which the record notes; false when the slot is
// not configured. Then the launch's digest, and the rest of the settings.
bool ReadLaunchSettings(int slot, LaunchSettings* s) {
    FormatSlotSection(slot, s->section);
    GetConfigText(s->section, "CommandLine", s->commandLine);
    NoteLaunchAttempt(slot, s->commandLine);
    if (!IsConfiguredCommandLine(s->commandLine)) return false;
    NoteDigestOfLaunch(slot, s->commandLine, &s->read);
    // The rest from the slot's section as the digest read it a moment ago,
    // each as its own lookup would give it.
    static constexpr ConfigKey Keys[] = {"WorkingDir", "UserName", "Password", "Domain", "UserInterface", "KillTree"};
    char values[6][TextRoom];
    ConfigTextsFrom(s->section, s->read.slot.fits ? &s->read.slot.lines : nullptr, Keys, 6, values);
    std::memcpy(s->workingDir, values[0], TextRoom);
    std::memcpy(s->userName, values[1], TextRoom);
    std::memcpy(s->password, values[2], TextRoom);
    os::WipeMemory(values[2], TextRoom);
    std::memcpy(s->domain, values[3], TextRoom);
    s->account = s->userName[0] != '\0' && s->password[0] != '\0';
    // A password that no logon uses is not kept either.
    if (!s->account) os::WipeMemory(s->password, sizeof s->password);
    s->visible = ReadYesFlag(values[4]);
    s->killTree = ReadYesFlag(values[5]);
    return true;
}

// The name of the desktop of the launching thread; "" when it cannot be read
// (logged).
void ReadOwnDesktop(char (&name)[260]) {
    os::Handle desktop = os::GetThreadDesktop(os::GetCurrentThreadId());
    if (desktop == nullptr) {
        uint32_t error = os::GetLastError();
        WriteLogf("GetThreadDesktop failed, error code = %d", static_cast<int>(error));
    } else {
        uint32_t needed = 0;
        if (!os::GetUserObjectInformationA(desktop, os::UOI_NAME, name, sizeof name, &needed)) {
            uint32_t error = os::GetLastError();
            name[0] = '\0';
            WriteLogf("GetUserObjectInformation failed, error code = %d", static_cast<int>(error));
        }
    }
    name[sizeof name - 1] = '\0';
}

// The window and desktop of the program: an account's gets an empty desktop
// name, a visible one none (the service's own, shown), any other the name of
// the service's desktop, hidden.
void ChooseDesktop(const LaunchSettings& s, Startup* startup) {
    startup->info.cb = sizeof startup->info;
    startup->info.dwFlags = os::STARTF_USESHOWWINDOW;
    if (s.account) {
        startup->info.lpDesktop = startup->emptyDesktop;
        startup->info.wShowWindow = os::SW_HIDE;
    } else if (s.visible) {
        startup->info.lpDesktop = nullptr;
        startup->info.wShowWindow = os::SW_SHOW;
    } else {
        // Without the name, the program gets an empty one, which Windows
        // takes for the default desktop of the service's window station.
        ReadOwnDesktop(startup->desktopName);
        startup->info.lpDesktop = startup->desktopName;
        startup->info.wShowWindow = os::SW_HIDE;
    }
}

// Logs on the slot's account, wiping the clear password after. On a failure
// (logged) the capture prepared for the launch is let go of first.
int LogOnAccount(int slot, LaunchSettings* s, OutputCapture* output, os::Handle* token) {
    if (!RevealPassword(slot, s->password)) {
        OutputLaunched(output, false);
        return 0;
    }
    int loggedOn = os::LogonUserA(s->userName, s->domain[0] != '\0' ? s->domain : ".", s->password,
                                  os::LOGON32_LOGON_SERVICE, os::LOGON32_PROVIDER_DEFAULT, token);
    uint32_t logonError = os::GetLastError();
    os::WipeMemory(s->password, sizeof s->password);
    if (!loggedOn) {
        OutputLaunched(output, false);
        WriteLogf("Failed to logon as user '%s', error code = %d", s->userName, static_cast<int>(logonError));
        return 0;
    }
    return 1;
}

// Creates the program's process, suspended for "KillTree" so that nothing it
// starts is left outside its job, and for its bounds, so that it runs
// within them from its first instruction. The program inherits its own pipe's write
// end and nothing else, even while other slots' launches run at the same
// time. The token serves this launch only (and the capture's file, which
// then holds it): closed here, so that a relaunch cannot leak it. The
// environment's block, when the slot has one, is made here, its protected
// values unprotected right before the process is created, which wipes the
// block as soon as it returns.
int CreateSlotProcess(int slot, const LaunchSettings& s, const SlotEnvironment& environment, os::Handle token,
                      Startup* startup, OutputCapture* output, bool suspended, ProcessSlot* launched) {
    std::vector<char> block;
    if (environment.given && !WriteEnvironmentBlock(slot, environment, &block)) {
        OutputLaunched(output, false);
        // An account's capture held its token, closed as it was let go of.
        if (token != nullptr && output == nullptr) CloseHandleLogged(token);
        return 0;
    }
    const char* directory = s.workingDir[0] != '\0' ? s.workingDir : nullptr;
    os::Handle inherited[1] = {output != nullptr ? OutputWriteEnd(output) : nullptr};
    uint32_t creationFlags = suspended ? os::CREATE_SUSPENDED : 0;
    // Created while a stop is attached to another program's console, the
    // program would join that console and share its Ctrl+C.
    LockConsoleAttach();
    int ok = CreateProgramProcess(token, s.commandLine, s.quoted, directory, &startup->info, inherited,
                                  output != nullptr ? 1 : 0, launched, creationFlags,
                                  environment.given ? block.data() : nullptr, block.size());
    uint32_t error = os::GetLastError();
    UnlockConsoleAttach();
    OutputLaunched(output, ok != 0);
    if (!ok) {
        if (s.account)
            WriteLogf("Failed to start program '%s' as user '%s', error code = %d", s.commandLine, s.userName,
                      static_cast<int>(error));
        else
            WriteLogf("Failed to start program '%s', error code = %d", s.commandLine, static_cast<int>(error));
    }
    // An account's capture holds its token for the file's opens.
    if (token != nullptr && output == nullptr) CloseHandleLogged(token);
    return ok;
}

// The launched program into the slot's record, with its wait, job and capture.
void FillLaunchedSlot(int slot, const ProcessSlot& launched, os::Handle job, bool killTree, OutputCapture* output) {
    FillSlot(slot, launched, WatchSlotExit(slot, launched.hProcess));
    FillSlotJob(slot, job, killTree);
    if (output != nullptr) KeepSlotOutput(slot, output);
    LogLaunch(slot, launched.dwProcessId);
}

// The suspended program into its job and within its bounds, then resumed;
// 0 when it could not be resumed (ended, logged).
int RunWithinBounds(int slot, const LaunchSettings& s, const LaunchBounds& bounds, ProcessSlot* launched,
                    os::Handle* job) {
    if (s.killTree || bounds.memoryLimit != 0) PutInJob(slot, s.killTree, bounds.memoryLimit, launched, job);
    ApplyProcessBounds(slot, bounds, launched->hProcess);
    return ResumeLaunched(s.commandLine, launched, job);
}

uint32_t PauseStartOf(const char* section) {
    int32_t pauseStart = GetConfigInteger(section, "PauseStart");
    return pauseStart > 0 ? static_cast<uint32_t>(pauseStart) : 0;
}

}  // namespace

int StartProcess(int slot) {
    uint32_t pause = 0;
    LockSlot(slot);
    int launched = StartProcessLocked(slot, &pause);
    if (!launched) GuardLaunchFailure(slot);
    UnlockSlot(slot);
    if (launched) PauseAfterLaunch(slot, pause);
    return launched;
}

// The slot's "ReadyWhen" and "ReadyTimeout", a negative timeout read as 0.
static ReadyRule ReadinessOf(int slot, uint32_t* timeout) {
    char section[TextRoom], readyWhen[TextRoom];
    FormatSlotSection(slot, section);
    GetConfigText(section, "ReadyWhen", readyWhen);
    ReadyRule rule = ParseReadyWhen(readyWhen);
    if (rule.kind == ReadyKind::None || rule.kind == ReadyKind::Invalid) return rule;
    int32_t milliseconds = GetConfigInteger(section, "ReadyTimeout");
    *timeout = milliseconds > 0 ? static_cast<uint32_t>(milliseconds) : 0;
    return rule;
}

void StartProcessWhenReady(int slot) {
    uint32_t pause = 0, timeout = 0;
    LockSlot(slot);
    int launched = StartProcessLocked(slot, &pause);
    if (!launched) GuardLaunchFailure(slot);
    ReadyRule rule = launched ? ReadinessOf(slot, &timeout) : ReadyRule{ReadyKind::None, 0, {}};
    UnlockSlot(slot);
    if (!launched) return;
    if (rule.kind == ReadyKind::None || rule.kind == ReadyKind::Invalid)
        PauseAfterLaunch(slot, pause);
    else
        WaitUntilReady(slot, rule, timeout);
}

void StartAllProcesses() {
    // Which slots the INI configures, from one read of it rather than a
    // lookup per slot; each launch then reads its own settings anew.
    ConfigSnapshot snapshot;
    uint32_t error;
    ReadConfigSnapshot(&snapshot, &error);
    bool configured[SlotCount];
    for (int slot = 0; slot < SlotCount; ++slot) {
        char section[TextRoom], commandLine[TextRoom];
        FormatSlotSection(slot, section);
        SnapshotText(snapshot, section, "CommandLine", commandLine);
        configured[slot] = IsConfiguredCommandLine(commandLine);
        os::WipeMemory(commandLine, sizeof commandLine);
    }
    ForgetConfigSnapshot(&snapshot);
    for (int slot = 0; slot < SlotCount && !LaunchesClosed(); ++slot)
        if (configured[slot]) StartProcessWhenReady(slot);
}

namespace {

std::atomic<int> LaunchesUnderWay{0};

int LaunchLocked(int slot, uint32_t* pause) {
    // A restart control may overlap the first launch of the slots: a second
    // launch would overwrite the handles of a program then left unsupervised.
    if (Slot(slot).process.hProcess != nullptr || LaunchesClosed()) return 0;
    LaunchSettings settings;
    if (!ReadLaunchSettings(slot, &settings)) return 0;
    SlotEnvironment environment;
    if (!ChooseProgram(slot, settings.commandLine, &settings.quoted) || !ReadSlotEnvironment(slot, settings.read.environment, settings.read.slotEnvironment, &environment)) {
        os::WipeMemory(settings.password, sizeof settings.password);
        WipeSlotLines(&settings.read);
        return 0;
    }
    // The bounds and the looks from the sections the digest read: no
    // lookups of their own.
    LaunchBounds bounds = ReadLaunchBounds(slot, settings.read);
    SlotLooks looks;
    ReadSlotLooks(slot, settings.read, &looks);
    WipeSlotLines(&settings.read);
    bool suspended = settings.killTree || BoundsAnything(bounds);
    Startup startup{};
    ChooseDesktop(settings, &startup);
    OutputCapture* output = PrepareOutput(slot, settings.section, settings.account, &startup.info);
    if (looks.alive.kind == ReadyKind::Output) CountOutputSigns(slot, output, looks.alive.text);
    os::Handle token = nullptr;
    if (settings.account && !LogOnAccount(slot, &settings, output, &token)) return 0;
    if (settings.account && output != nullptr && !OpenOutputAs(output, token, settings.userName, &startup.info))
        output = nullptr;
    ProcessSlot launched{};
    if (!CreateSlotProcess(slot, settings, environment, token, &startup, output, suspended, &launched)) return 0;
    os::Handle job = nullptr;
    if (suspended && !RunWithinBounds(slot, settings, bounds, &launched, &job)) {
        // Ended before it ran: what it may have written is kept all the same.
        if (output != nullptr) EndOutput(output);
        return 0;
    }
    FillLaunchedSlot(slot, launched, job, settings.killTree, output);
    ApplySlotLooks(slot, looks);
    *pause = PauseStartOf(settings.section);
    return 1;
}

}  // namespace

int StartProcessLocked(int slot, uint32_t* pause) {
    // Counted before the look at whether launches are closed, so that a stop
    // that closed them and then sees none under way knows none will come.
    LaunchesUnderWay.fetch_add(1);
    int launched = LaunchLocked(slot, pause);
    LaunchesUnderWay.fetch_sub(1);
    return launched;
}

bool AnyLaunchUnderWay() { return LaunchesUnderWay.load() != 0; }

GuardSettings SlotGuardSettings(const char* section) {
    return GuardSettingsOf(GetConfigInteger(section, "RestartThrottle"), GetConfigInteger(section, "RestartDelay"),
                           GetConfigInteger(section, "RestartDelayMax"));
}

bool EndsDone(const char* section, bool restart, uint32_t exitCode) {
    char value[TextRoom];
    GetConfigText(section, "DoneExitCodes", value);
    DoneCodes codes{};
    ParseDoneExitCodes(value, &codes);
    return IsDoneExit(restart, exitCode, codes);
}

void GuardLaunchFailure(int slot) {
    if (!TakeLaunchFailure(slot) || !WatchingExits() || LaunchesClosed()) return;
    char section[TextRoom];
    FormatSlotSection(slot, section);
    GuardDecision decision = DecideAfterFailedLaunch(GetConfigFlag(section, "Restart"), Slot(slot).failedStarts,
                                                     SlotGuardSettings(section), os::GetTickCount64());
    NoteRelaunch(slot, decision.failedStarts, decision.at);
    if (decision.action != Relaunch::Leave) WakeWatch();
}
