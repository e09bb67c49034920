// How a slot's program becomes a process (program_process.cpp): the last step
// of a launch, after its settings were read and its account logged on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// Creates the process of commandLine, under token's account or, with a null
// token, the service's own, at normal priority and with creationFlags
// (CREATE_SUSPENDED, say) besides. The command line goes on as
// it is, or in quotes when quoteWhole (LaunchQuotes of config/slot_rules.h
// decides it, once per launch). The process inherits no handle but the
// inheritedCount handles given (which must be inheritable). An environment
// block, when given, is wiped (its environmentSize bytes) as soon as the
// platform has returned, since it may hold unprotected values; null: the
// service's own environment. Returns the platform's result, the last error
// being that of the failed call.
int CreateProgramProcess(os::Handle token, const char* commandLine, bool quoteWhole, const char* directory,
                         os::StartupInfo* startup, const os::Handle* inherited,
                         uint32_t inheritedCount, os::ProcessInformation* launched,
                         uint32_t creationFlags = 0, char* environment = nullptr,
                         size_t environmentSize = 0);

