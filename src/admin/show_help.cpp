// "-h" and "-v", and what a run outside the manager prints: texts for a
// console, on standard output, never in the log.
#include <cstring>
#include <string>

#include "admin/admin.h"
#include "paths/paths.h"

#ifndef QUORVANE_VERSION
#error "QUORVANE_VERSION comes from the build: project() in CMakeLists.txt"
#endif

namespace {

void Print(const std::string& text) { os::WriteStandardOutput(text.data(), text.size()); }

// The executable's own file name, so that a renamed copy names itself.
std::string ProgramName() {
    // ModulePath is filled by DerivePaths before any action runs. The text after its last
    // backslash is taken, so C:\Tools\quorvane.exe gives quorvane.exe, and a path without a
    // backslash is used whole.
    const char* slash = std::strrchr(ModulePath, '\\');
    const char* name = slash ? slash + 1 : ModulePath;
    // The fixed name stands in when nothing follows the last backslash or ModulePath is still
    // empty, so the usage lines never lack a program name.
    return name[0] != '\0' ? name : "quorvane.exe";
}

}  // namespace

int ShowHelp() {
    std::string name = ProgramName();
    std::string ini = name.substr(0, name.size() > 4 ? name.size() - 4 : name.size()) + ".ini";
    Print("Quorvane " QUORVANE_VERSION ": keeps up to 127 programs running as one Windows service.\r\n"
          "\r\n"
          "Usage: " + name + " [option]\r\n"
          "  -i                  install the service named by \"ServiceName\" in " + ini + "\r\n"
          "  -c                  give that service the DisplayName, Description, StartType and DependOnService\r\n"
          "  -u                  remove that service (it is not stopped first)\r\n"
          "  -b                  restart that service: stop it, wait until it has stopped, start it\r\n"
          "  -b n                restart the program in slot n (0 to 126), or every program for 127\r\n"
          "  -a                  apply an edited " + ini + ": restart, start or stop each program it changed\r\n"
          "  -a plan             print what -a would do, and do nothing\r\n"
          "  -k NAME             ask the service NAME to stop\r\n"
          "  -r NAME [ARG...]    start the service NAME with the arguments given\r\n"
          "  -s [json|prom]      show the service and every slot: a table, JSON or Prometheus text\r\n"
          "  -t                  check " + ini + " and print what is wrong with it\r\n"
          "  -t PATH             check the INI at PATH as if it were " + ini + "\r\n"
          "  -f                  run the programs in this console as the service would, until Ctrl+C\r\n"
          "  -p                  read a password and print its protected \"Password\" line\r\n"
          "  -h, -?, /?, --help  show this text\r\n"
          "  -v, --version       show the product name and version\r\n"
          "  (no option)         run as the service: how the Service Control Manager starts it\r\n");
    return 1;
}

int ShowVersion() {
    Print("Quorvane " QUORVANE_VERSION "\r\n");
    return 1;
}

// CarryOut calls this once RunAsService has failed for want of a connection to the manager. It
// only prints: the exit status stays that of the failed run.
void ExplainServiceRun() {
    std::string name = ProgramName();
    Print(name + " is a Windows service: the Service Control Manager starts it, not a command prompt.\r\n"
          "Run \"" + name + " -h\" for the commands it takes at a command prompt.\r\n");
}
