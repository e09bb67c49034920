// The administration commands, run from a console against the local Service
// Control Manager. Every outcome goes to the log, and every failure is also
// said on standard error (console_failure.h); handles are opened per
// operation and closed before it returns, the service's before the manager's.
#pragma once

#include "config/config.h"

#include <cstdint>

#include "platform/platform.h"

// Each returns 1 when it did what it was asked, 0 when it did not; the exit
// status of the run is made of it.
int InstallService(const char* imagePath, const char* serviceName);
// Sets the failure actions of an opened service: restart it when its process
// dies ("RecoverService"). Logs a failure.
int SetServiceRecovery(os::Handle service, const char* serviceName);
int RemoveService(const char* serviceName);
// "-c": sets the installed service's display name, description, start type
// and dependencies from [Settings], logging one entry for each.
int ChangeService(const char* serviceName);
int KillService(const char* serviceName);
// "--from-package KEY=VALUE ...", run by the MSI package after it put its
// files in place: makes the INI from the example beside the executable when
// there is none, the keys of [Settings] given set in it, or refuses an INI
// that says otherwise than a key given (empty values are not given); then
// installs the service the INI names as "-i" does, or changes it as "-c"
// does when it is there, and starts it when the INI was there already and
// its start type is not Manual.
int SetUpFromPackage(int count, const char* const* arguments);
// "--package-stop NAME", run by the MSI package before it removes its files:
// stops the service and waits until it has stopped (the platform's stop of
// the package may not wait). 1 when it is stopped or not there.
int StopForPackage(const char* serviceName);
int RunService(const char* serviceName, uint32_t argc, const char* const* argv);
int BounceProcess(const char* serviceName, int slot);
// "-b" with a slot that is no number ("abc", "", "1e3"): logged and said,
// sending nothing; 0.
int RefuseSlotText(const char* text);

// "-p": reads a password from standard input and prints the "Password" line
// that holds it protected for this machine. Writes nothing to the log.
int ProtectPassword();
// "-t" and "-t PATH": checks the INI (the live one, or the file at iniPath
// as if it were live) and prints its findings and a summary on standard
// output, writing nothing to the log; 1 when it found no error.
int CheckConfiguration(const char* iniPath);
// The same check of the live INI before "-a" applies it: 1 when it found no
// error; otherwise its errors and the summary are printed, and 0.
int CheckBeforeApplying();

// "-s", "-s json", "-s prom" (formName null, "json" or "prom"):
// prints the service and its slots on standard output, why nothing can be
// told on standard error, and writes nothing to the log. Returns the exit
// status itself: 0 all running, 2 some slot not, 3 the service not running,
// 1 nothing can be told.
int ShowStatus(const char* serviceName, const char* formName);
// The same from the read of the INI that gave serviceName, which it wipes:
// the whole command reads the INI once.
int ShowStatus(const char* serviceName, const char* formName, ConfigSnapshot* settings);
// "-h" and "-v": print on standard output; 1.
int ShowHelp();
int ShowVersion();
// The two lines for a run without a known option outside the manager.
void ExplainServiceRun();

// After the manager found no service of the configured name (or, for "-i",
// one already): when the INI is missing or cannot be read, so that the name
// was the default, says so on standard error and, unless quiet, in the log.
// Nothing for a name that is not ConfiguredServiceName itself.
void SayDefaultServiceName(const char* serviceName, bool quiet);

// "-a" (word null) and "-a plan": restarts the slots whose settings in the
// INI on disk changed since their launch, starts the new ones and stops the
// removed ones, each through its restart control; "plan" only prints what it
// would do. 1 when everything was applied (or the plan printed).
int ApplyEdits(const char* serviceName, const char* word);

// "-b" alone: stop the service, wait until it has stopped, start it again.
int RestartService(const char* serviceName);

// How long "-b" waits for the service to stop, and how it polls.
constexpr uint32_t StopWaitMilliseconds = 300000;
constexpr uint32_t StopPollMilliseconds = 100;
// How long it goes on starting while the old process is still leaving.
constexpr uint32_t StartRetryMilliseconds = 5000;

// Starts an opened service, going on for up to retryMilliseconds while the
// start fails because the service is still running; logs and says the final
// failure.
int StartOpenedService(os::Handle service, const char* serviceName, uint32_t argc, const char* const* argv,
                       uint32_t retryMilliseconds);
// 1 once the opened service (SERVICE_QUERY_STATUS) is seen stopped, 0 when
// StopWaitMilliseconds run out.
int WaitForStopped(os::Handle service);
// Logs and says that the service did not stop in time; with the stop
// request's failure (asked 0) when it failed.
void SayNotStopped(const char* serviceName, int asked, uint32_t stopError);
// Sends the stop request to an opened service, logging a failure, whose
// error it leaves in *error for the caller to say.
int StopOpenedService(os::Handle service, uint32_t* error);

// Opens the manager with SC_MANAGER_ALL_ACCESS and the service with
// SERVICE_ALL_ACCESS, logging and saying the failure; 1 with both handles, 0
// with none.
int OpenManagerAndService(const char* serviceName, os::Handle* manager, os::Handle* service);
void CloseManagerAndService(os::Handle manager, os::Handle service);
