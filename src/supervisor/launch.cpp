// The one way a program enters a slot: everything is read from the slot's
// section at the moment of the launch.
#include <cstring>

#include "config/config.h"
#include "log/log.h"
#include "log/logged_close.h"
#include "supervisor/account_password.h"
#include "supervisor/exit_watch.h"
#include "supervisor/output_capture.h"
#include "supervisor/program_process.h"
#include "supervisor/slot_job.h"
#include "supervisor/slot_table.h"

int StartProcess(int slot) {
    uint32_t pause = 0;
    LockSlot(slot);
    int launched = LaunchSlot(slot, &pause);
    if (!launched) GuardLaunchFailure(slot);
    UnlockSlot(slot);
    if (launched) PauseAfterLaunch(slot, pause);
    return launched;
}

int LaunchSlot(int slot, uint32_t* pause) {
    // A restart control may overlap the first launch of the slots: a second
    // launch would overwrite the handles of a program then left unsupervised.
    if (Slot(slot).process.hProcess != nullptr || LaunchesClosed()) return 0;

    char section[TextRoom];
    FormatSlotSection(slot, section);
    char commandLine[TextRoom];
    GetConfigText(section, "CommandLine", commandLine);
    NoteLaunchAttempt(slot, commandLine);
    if (!IsConfiguredCommandLine(commandLine)) return 0;

    char workingDir[TextRoom], userName[TextRoom], password[TextRoom], domain[TextRoom];
    GetConfigText(section, "WorkingDir", workingDir);
    GetConfigText(section, "UserName", userName);
    GetConfigText(section, "Password", password);
    GetConfigText(section, "Domain", domain);
    bool account = userName[0] != '\0' && password[0] != '\0';
    // A password that no logon uses is not kept either.
    if (!account) os::WipeMemory(password, sizeof password);
    bool visible = GetConfigFlag(section, "UserInterface");
    // Suspended until it is in its job, so that nothing it starts is left outside.
    bool killTree = GetConfigFlag(section, "KillTree");
    uint32_t creationFlags = killTree ? os::CREATE_SUSPENDED : 0;

    os::StartupInfo startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = os::STARTF_USESHOWWINDOW;
    char emptyDesktop[1] = "";
    char desktopName[260] = "";
    if (account) {
        startup.lpDesktop = emptyDesktop;
        startup.wShowWindow = os::SW_HIDE;
    } else if (visible) {
        startup.lpDesktop = nullptr;
        startup.wShowWindow = os::SW_SHOW;
    } else {
        // Without the name, the program gets an empty one, which Windows
        // takes for the default desktop of the service's window station.
        os::Handle desktop = os::GetThreadDesktop(os::GetCurrentThreadId());
        if (desktop == nullptr) {
            uint32_t error = os::GetLastError();
            WriteLogf("GetThreadDesktop failed, error code = %d", static_cast<int>(error));
        } else {
            uint32_t needed = 0;
            if (!os::GetUserObjectInformationA(desktop, os::UOI_NAME, desktopName, sizeof desktopName, &needed)) {
                uint32_t error = os::GetLastError();
                desktopName[0] = '\0';
                WriteLogf("GetUserObjectInformation failed, error code = %d", static_cast<int>(error));
            }
        }
        desktopName[sizeof desktopName - 1] = '\0';
        startup.lpDesktop = desktopName;
        startup.wShowWindow = os::SW_HIDE;
    }

    const char* directory = workingDir[0] != '\0' ? workingDir : nullptr;
    // The program inherits its own pipe's write end and nothing else, even
    // while other slots' launches run at the same time.
    OutputCapture* output = PrepareOutput(slot, section, &startup);
    os::Handle inherited[1] = {output != nullptr ? OutputWriteEnd(output) : nullptr};
    os::Handle token = nullptr;
    if (account) {
        if (!RevealPassword(slot, password)) {
            OutputLaunched(output, false);
            return 0;
        }
        int loggedOn = os::LogonUserA(userName, domain[0] != '\0' ? domain : ".", password,
                                      os::LOGON32_LOGON_SERVICE, os::LOGON32_PROVIDER_DEFAULT, &token);
        uint32_t logonError = os::GetLastError();
        os::WipeMemory(password, sizeof password);
        if (!loggedOn) {
            OutputLaunched(output, false);
            WriteLogf("Failed to logon as user '%s', error code = %d", userName, static_cast<int>(logonError));
            return 0;
        }
    }
    ProcessSlot launched{};
    int ok = CreateProgramProcess(token, commandLine, directory, &startup, inherited, output != nullptr ? 1 : 0,
                                  &launched, creationFlags);
    uint32_t error = os::GetLastError();
    OutputLaunched(output, ok != 0);
    if (!ok) {
        if (account)
            WriteLogf("Failed to start program '%s' as user '%s', error code = %d", commandLine, userName,
                      static_cast<int>(error));
        else
            WriteLogf("Failed to start program '%s', error code = %d", commandLine, static_cast<int>(error));
    }
    // The token serves this launch only; a relaunch must not leak it.
    if (token != nullptr) CloseHandleLogged(token);
    if (!ok) return 0;
    os::Handle job = nullptr;
    if (killTree && !RunInJob(slot, commandLine, &launched, &job)) {
        // Ended before it ran: what it may have written is kept all the same.
        if (output != nullptr) EndOutput(output);
        return 0;
    }
    FillSlot(slot, launched);
    FillSlotJob(slot, job);
    if (output != nullptr) KeepSlotOutput(slot, output);
    LogLaunch(slot, launched.dwProcessId);

    int32_t pauseStart = GetConfigInteger(section, "PauseStart");
    *pause = pauseStart > 0 ? static_cast<uint32_t>(pauseStart) : 0;
    return 1;
}
