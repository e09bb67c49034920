// The command line as any caller may pass it: the bytes split at NUL into
// up to 16 arguments after the program's name. Whatever they are, the
// decoding names one action, reads no argument that is not there, and points
// only into the argument vector it was given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "config/config.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> texts{"quorvane.exe"};
    std::string current;
    for (size_t i = 0; i < size && texts.size() < 17; ++i) {
        if (data[i] == '\0') {
            texts.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (size > 0 && texts.size() < 17) texts.push_back(current);

    // Each argument in a block of its own, so that a read past its end or
    // past the vector's is seen by the address sanitizer.
    std::vector<std::vector<char>> blocks;
    for (const std::string& text : texts) blocks.emplace_back(text.c_str(), text.c_str() + text.size() + 1);
    std::vector<const char*> argv;
    for (std::vector<char>& block : blocks) argv.push_back(block.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(texts.size());

    Command command = DecodeCommandLine(argc, argv.data());
    switch (command.action) {
    case Action::RunAsService:
        FUZZ_CHECK(command.name == nullptr && command.arguments == nullptr);
        break;
    case Action::BounceProcess:
        FUZZ_CHECK(argc == 3 && command.slot == ReadInteger(argv[2]));
        break;
    case Action::KillService:
        FUZZ_CHECK(argc == 3 && command.name == argv[2]);
        break;
    case Action::RunService:
        FUZZ_CHECK(argc >= 3 && command.name == argv[2]);
        FUZZ_CHECK(command.argumentCount == argc - 3);
        FUZZ_CHECK(command.argumentCount == 0 ? command.arguments == nullptr : command.arguments == argv.data() + 3);
        break;
    case Action::ShowStatus:
        // The form, in lower case when it is one of the two known words.
        FUZZ_CHECK(argc == 2 ? command.name == nullptr
                             : argc == 3 && command.name != nullptr &&
                                   (command.name == argv[2] || std::string(command.name) == "json" ||
                                    std::string(command.name) == "prom"));
        break;
    case Action::ApplyEdits:
        // The word, "plan" in lower case when it is that one.
        FUZZ_CHECK(argc == 2 ? command.name == nullptr
                             : argc == 3 && command.name != nullptr &&
                                   (command.name == argv[2] || std::string(command.name) == "plan"));
        break;
    case Action::SendCtrlC:
        FUZZ_CHECK(argc == 3 && command.name == argv[2]);
        break;
    case Action::CheckConfiguration:
        // The INI's path, when one is given.
        FUZZ_CHECK(argc == 2 ? command.name == nullptr : argc == 3 && command.name == argv[2]);
        break;
    default:
        FUZZ_CHECK(argc == 2 && command.name == nullptr);
        break;
    }
    (void)IsQuietAction(command.action);
    return 0;
}
