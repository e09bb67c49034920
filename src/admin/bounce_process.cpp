#include "admin/admin.h"
#include "log/console_failure.h"
#include "config/config.h"
#include "config/slot_rules.h"
#include "log/log.h"
#include "config/restart_controls.h"

// Whether the INI gives the slot a program: the request is sent all the
// same, since the INI may have changed since the service read it, but
// whoever asked should know that it restarts nothing.
static void WarnOfAnEmptySlot(int slot) {
    if (slot == EverySlot) return;
    char section[TextRoom];
    FormatSlotSection(slot, section);
    char commandLine[TextRoom];
    GetConfigText(section, "CommandLine", commandLine);
    if (!IsConfiguredCommandLine(commandLine))
        SayProblem("warning: slot " + std::to_string(slot) + " has no program in the INI (no \"CommandLine\" of "
                   "more than 4 characters in [" + section + "]); the restart is sent all the same");
}

int RefuseSlotText(const char* text) {
    WriteLogf("Invalid argument to BounceProcess: \"%s\"", text);
    SayProblem(std::string("no slot \"") + text + "\": give 0 to 126, or 127 for every slot");
    return 0;
}

// The slot is checked after the opening, so a bad slot for a missing service
// reports the failure to open.
int BounceProcess(const char* serviceName, int slot) {
    os::Handle manager, service;
    if (!OpenManagerAndService(serviceName, &manager, &service)) return 0;
    int sent = 0;
    uint32_t control = RestartControlOf(slot);
    if (control == 0) {
        WriteLogf("Invalid argument to BounceProcess: %d", slot);
        SayProblem("no slot " + std::to_string(slot) + ": give 0 to 126, or 127 for every slot");
    } else {
        WarnOfAnEmptySlot(slot);
        os::ServiceStatus status{};
        sent = os::ControlService(service, control, &status) != 0;
        if (!sent) {
            uint32_t error = os::GetLastError();
            WriteLogf("ControlService failed, error code = %d", static_cast<int>(error));
            std::string which = slot == EverySlot ? "every slot" : "slot " + std::to_string(slot);
            SayFailure("cannot send the restart of " + which + " to service " + serviceName, error);
        }
    }
    CloseManagerAndService(manager, service);
    return sent;
}
