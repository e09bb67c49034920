// The service name falls back to "Quorvane" when the INI cannot give one: a
// command that then fails on a service of that name says why the name was
// the default, since "the service does not exist" alone hides the real cause.
#include <string>

#include "admin/admin.h"
#include "log/console_failure.h"
#include "log/log.h"
#include "paths/paths.h"

void SayDefaultServiceName(const char* serviceName, bool quiet) {
    // A name given on the command line ("-k NAME") is not the configured one.
    if (serviceName != ConfiguredServiceName) return;
    std::string text;
    if (os::ReadWholeFile(IniPath, &text)) {
        os::WipeMemory(text.data(), text.size());  // it may hold passwords
        return;
    }
    uint32_t error = os::GetLastError();
    if (error == os::ERROR_FILE_NOT_FOUND || error == os::ERROR_PATH_NOT_FOUND) {
        if (!quiet) WriteLogf("No INI at %s: the service name %s is the default", IniPath, ConfiguredServiceName);
        SayProblem(std::string("no INI at ") + IniPath + ": the service name " + ConfiguredServiceName +
                   " is the default");
        return;
    }
    if (!quiet)
        WriteLogf("Cannot read the INI at %s, error code = %d: the service name %s is the default", IniPath,
                  static_cast<int>(error), ConfiguredServiceName);
    SayProblem(std::string("cannot read the INI at ") + IniPath + " (" + ErrorText(error) + ", " +
               std::to_string(error) + "): the service name " + ConfiguredServiceName + " is the default");
}
