#include "supervisor/launch/program_choice.h"

#include <string>

#include "config/program_search.h"
#include "config/slot_rules.h"
#include "log/log.h"
#include "paths/paths.h"
#include "platform/platform.h"

namespace {

PathKind KindAt(const std::string& path) {
    uint32_t attributes = os::GetFileAttributesA(path.c_str());
    if (attributes == os::INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    return (attributes & os::FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::File;
}

// Where a name without a drive is looked for, as the platform looks for the
// program of a process this one starts: the working folder first, then the
// folders after it. Without them only the executable's
// folder and absolute names are looked at, which a planted program in a
// folder of the command line's own is still found in.
void LearnSearchFolders(ProgramSearch* search) {
    std::string folders;
    if (!os::GetOwnSearchFolders(&folders)) {
        uint32_t error = os::GetLastError();
        WriteLogf("GetOwnSearchFolders failed, error code = %d", static_cast<int>(error));
        return;
    }
    search->folders = SplitSearchFolders(folders);
    if (!search->folders.empty()) search->currentFolder = search->folders.front();
}

}  // namespace

int ChooseProgram(int slot, const char* commandLine, bool* quoted) {
    *quoted = LaunchQuotes(commandLine);
    if (!HasUnquotedBlank(commandLine) || *quoted) return 1;
    ProgramSearch search;
    search.moduleFolder = FolderOf(ModulePath);
    std::string line = commandLine;
    line.erase(0, line.find_first_not_of(" \t"));
    bool absolute = HasDriveLetter(line) || line.rfind("\\\\", 0) == 0;
    if (!absolute) LearnSearchFolders(&search);
    ProgramResolution program = ResolveProgram(line, search, KindAt);
    if (!program.alsoFound.empty()) {
        WriteLogf("Program of process %d is ambiguous: %s and %s both exist; quote the path", slot,
                  program.path.c_str(), program.alsoFound.c_str());
        return 0;
    }
    if (!program.folderPast.empty()) {
        WriteLogf("Program of process %d is ambiguous: %s exists and so does the folder %s; quote the path", slot,
                  program.path.c_str(), program.folderPast.c_str());
        return 0;
    }
    return 1;
}
