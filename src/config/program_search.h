// Where Windows finds the program of a command line, worked out the way
// CreateProcess does it without an application name, over a query of what
// lies at a path, so that the search itself is free of the platform.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class PathKind { Missing, File, Folder };
using PathKindQuery = std::function<PathKind(const std::string& path)>;

struct ProgramSearch {
    std::string moduleFolder;          // the folder of the executable that starts the program
    std::string currentFolder;         // the starter's working folder: relative paths start there
    std::vector<std::string> folders;  // searched after the module folder, in order
};

struct ProgramResolution {
    enum Outcome { Found, NotFound, Folder } outcome;
    // Found: the program; Folder: the folder that stood where the program was
    // looked for; NotFound: the name as it was looked for.
    std::string path;
    bool searched;          // a name without a folder, looked for in the search folders
    bool pastFirstBlank;    // unquoted, and found only with words after its first blank
    std::string firstWord;  // then: the program tried first, up to the first blank
    // Unquoted: the next longer run of words that also names a file. Both
    // existing makes the command line ambiguous: the shorter one runs, which
    // anyone who may create a file where it is looked for can plant.
    std::string alsoFound;
    // Unquoted, and no longer run names a file: the first folder that a
    // longer run goes into past the program found (its text up to a
    // separator past the blank), such as "C:\Program Files" for
    // "C:\Program Files\y\app.exe" when C:\Program.exe runs. The program
    // meant lies in it and is missing (a typo, not yet installed): the
    // shorter one runs in its place, which anyone who may create it plants.
    std::string folderPast;
};

// The program's name is the quoted first part of the command line, or else
// the shortest run of words up to a blank that names a file (each candidate
// with ".exe" added first when its last part has no extension). A name with
// a drive or a root, or starting with ".\" or "..\", is taken as it stands,
// relative to the current folder; any other is looked for in the module
// folder and then in the folders. A folder where a name is looked for is no
// program, and the search goes on past it.
ProgramResolution ResolveProgram(std::string_view commandLine, const ProgramSearch& search,
                                 const PathKindQuery& kindOf);

// The folders of a list separated by ';' (as GetServiceSearchFolders gives
// it), each without the quotes around it, the empty ones left out.
std::vector<std::string> SplitSearchFolders(const std::string& list);
