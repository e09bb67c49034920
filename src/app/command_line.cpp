#include "app/command_line.h"

#include <cstddef>

#include "config/config.h"

static bool IsOption(const char* argument, char letter) {
    // Setting bit 0x20 turns an upper-case ASCII letter into its lower-case form: S, 0x53, becomes
    // s, 0x73. The tests run left to right and stop at the first mismatch, so an empty argument or
    // a lone dash is never read past its null.
    return argument[0] == '-' && (argument[1] | 0x20) == letter && argument[2] == '\0';
}

// Whole words, without regard to ASCII case; word is in lower case.
static bool IsWord(const char* argument, const char* word) {
    // The terminating null is compared like any other character, so a shorter or longer argument
    // fails at the first difference and the loop cannot run past either text.
    for (std::size_t i = 0;; ++i) {
        char c = argument[i] >= 'A' && argument[i] <= 'Z' ? static_cast<char>(argument[i] + 32) : argument[i];
        if (c != word[i]) return false;
        if (c == '\0') return true;
    }
}

Command DecodeCommandLine(int argc, const char* const* argv) {
    Command command{Action::RunAsService, 0, nullptr, 0, nullptr};
    int count = argc - 1;
    if (count < 1) return command;
    const char* first = argv[1];
    if (IsWord(first, "--from-package")) {
        command.action = Action::SetUpFromPackage;
        command.argumentCount = count - 1;
        command.arguments = argv + 2;
    } else if (count == 1) {
        if (IsOption(first, 'u'))
            command.action = Action::RemoveService;
        else if (IsOption(first, 'i'))
            command.action = Action::InstallService;
        else if (IsOption(first, 'c'))
            command.action = Action::ChangeService;
        else if (IsOption(first, 'f'))
            command.action = Action::RunInConsole;
        else if (IsOption(first, 'b'))
            command.action = Action::RestartService;
        else if (IsOption(first, 'a'))
            command.action = Action::ApplyEdits;
        else if (IsOption(first, 'p'))
            command.action = Action::ProtectPassword;
        else if (IsOption(first, 't'))
            command.action = Action::CheckConfiguration;
        else if (IsOption(first, 's'))
            command.action = Action::ShowStatus;
        else if (IsOption(first, 'h') || IsWord(first, "-?") || IsWord(first, "/?") || IsWord(first, "--help"))
            command.action = Action::ShowHelp;
        else if (IsOption(first, 'v') || IsWord(first, "--version"))
            command.action = Action::ShowVersion;
    } else if (count == 2 && IsOption(first, 's')) {
        // The form in any case; any other word is left for ShowStatus to refuse.
        command.action = Action::ShowStatus;
        command.name = IsWord(argv[2], "json") ? "json" : IsWord(argv[2], "prom") ? "prom" : argv[2];
    } else if (count == 2 && IsOption(first, 'a')) {
        command.action = Action::ApplyEdits;
        command.name = IsWord(argv[2], "plan") ? "plan" : argv[2];
    } else if (count == 2 && IsOption(first, 't')) {
        command.action = Action::CheckConfiguration;
        command.name = argv[2];
    } else if (count == 2 && IsOption(first, 'b')) {
        command.action = Action::BounceProcess;
        command.slot = ReadInteger(argv[2]);
        // A typo must not restart slot 0 or 1: text that is no number is kept to be refused.
        if (!IsWholeNumber(argv[2])) command.name = argv[2];
    } else if (count == 2 && IsWord(first, "--package-stop")) {
        command.action = Action::StopForPackage;
        command.name = argv[2];
    } else if (count == 2 && IsWord(first, "--send-ctrl-c")) {
        command.action = Action::SendCtrlC;
        command.name = argv[2];
    } else if (count == 2 && IsOption(first, 'k')) {
        command.action = Action::KillService;
        command.name = argv[2];
    } else if (IsOption(first, 'r')) {
        command.action = Action::RunService;
        command.name = argv[2];
        command.argumentCount = count - 2;
        command.arguments = count > 2 ? argv + 3 : nullptr;
    }
    return command;
}

bool IsQuietAction(Action action) {
    return action == Action::ProtectPassword || action == Action::CheckConfiguration ||
           action == Action::ShowStatus || action == Action::ShowHelp || action == Action::ShowVersion;
}
