// Decoding of the command line into the one action of a run.
#pragma once

enum class Action {
    RunAsService,    // no arguments, or nothing below matched
    RemoveService,   // -u
    InstallService,  // -i
    RestartService,  // -b
    BounceProcess,   // -b n
    ApplyEdits,      // -a [word]: "plan", or another word that ApplyEdits refuses
    KillService,     // -k name
    RunService,      // -r name [arguments...]
    ProtectPassword, // -p
    CheckConfiguration,  // -t [path]
    ShowStatus,      // -s [form]
    ShowHelp,        // -h, -?, /?, --help
    ShowVersion,     // -v, --version
    ChangeService,   // -c
    RunInConsole,    // -f
    SendCtrlC,       // --send-ctrl-c pid: the console run's child, see RunCtrlCSender
    SetUpFromPackage,  // --from-package KEY=VALUE...: the MSI package's step, see SetUpFromPackage
    StopForPackage,    // --package-stop name: the MSI package's step, see StopForPackage
};

struct Command {
    Action action;
    int slot;                // BounceProcess
    const char* name;        // KillService, RunService; ShowStatus: the form, or null;
                             // ApplyEdits: the word after -a in lower case, or null;
                             // BounceProcess: the slot as given when it is no number, or null;
                             // CheckConfiguration: the INI's path, or null;
                             // SendCtrlC: the process id as given; StopForPackage: the service
    int argumentCount;       // RunService: the start arguments; SetUpFromPackage: its settings
    const char* const* arguments;
};

// argv[0] is the program's name. Options match without regard to ASCII case;
// only the count of arguments and the first of them decide.
Command DecodeCommandLine(int argc, const char* const* argv);

// The read-only commands, which write nothing to the log, not even the
// startup entries of every other run: they print on standard output.
bool IsQuietAction(Action action);
