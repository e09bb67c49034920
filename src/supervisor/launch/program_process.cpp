// The creation of a program's process. Two things here are about whom the
// launch may be turned against: the command line is never left for the
// platform to split where it could pick another program than the one meant,
// and a program, under whatever account, gets no handle of the service's
// unless it was chosen for it.
#include "supervisor/launch/program_process.h"

#include <cstdio>
#include <cstring>

#include "config/slot_rules.h"
#include "paths/paths.h"
#include "supervisor/console/own_consoles.h"

int CreateProgramProcess(os::Handle token, const char* commandLine, bool quoteWhole, const char* directory,
                         os::StartupInfo* startup, const os::Handle* inherited,
                         uint32_t inheritedCount, os::ProcessInformation* launched,
                         uint32_t creationFlags, char* environment, size_t environmentSize) {
    char line[TextRoom + 2];
    std::snprintf(line, sizeof line, quoteWhole ? "\"%s\"" : "%s", commandLine);

    uint32_t flags = os::NORMAL_PRIORITY_CLASS | creationFlags | (ProgramsHaveOwnConsoles() ? os::CREATE_NEW_CONSOLE : 0);
    os::StartupInfoEx extended{};
    os::StartupInfo* passed = startup;
    os::Handle list = nullptr;
    if (inheritedCount > 0) {
        list = os::CreateHandleListAttribute(inherited, inheritedCount);
        if (list == nullptr) {
            uint32_t error = os::GetLastError();
            if (environment != nullptr) os::WipeMemory(environment, environmentSize);
            os::SetLastError(error);
            return 0;
        }
        extended.startupInfo = *startup;
        extended.startupInfo.cb = sizeof extended;
        extended.lpAttributeList = list;
        passed = &extended.startupInfo;
        flags |= os::EXTENDED_STARTUPINFO_PRESENT;
    }
    // Inheritance is asked for only with a list that bounds it.
    int inherit = list != nullptr ? 1 : 0;
    int ok = token != nullptr ? os::CreateProcessAsUserA(token, nullptr, line, inherit, flags, environment,
                                                         directory, passed, launched)
                              : os::CreateProcessA(nullptr, line, inherit, flags, environment, directory,
                                                   passed, launched);
    uint32_t error = os::GetLastError();
    if (environment != nullptr) os::WipeMemory(environment, environmentSize);
    if (list != nullptr) os::DeleteProcThreadAttributeList(list);
    os::SetLastError(error);
    return ok;
}
