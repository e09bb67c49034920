#include "config/program_search.h"

#include "paths/paths.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A name that is searched for: no drive, no root, not explicitly relative.
bool IsSearched(const std::string& name) {
    if (HasDriveLetter(name) || (!name.empty() && IsPathSeparator(name[0]))) return false;
    // "sub\run" is searched for as well: a separator further in does not stop the search, only a
    // drive, a root or one of these leading dot forms does.
    return !(name.rfind(".\\", 0) == 0 || name.rfind("./", 0) == 0 || name.rfind("..\\", 0) == 0 ||
             name.rfind("../", 0) == 0);
}

bool HasExtension(const std::string& name) {
    // The dot must lie in the last part and have something after it: "v1.2\tool" has no extension,
    // and neither has "tool.".
    size_t dot = name.find_last_of('.');
    size_t separator = name.find_last_of("\\/");
    return dot != std::string::npos && (separator == std::string::npos || dot > separator) &&
           dot + 1 < name.size();
}

struct Search {
    const ProgramSearch& search;
    const PathKindQuery& kindOf;
    std::string folderSeen;  // the first folder met where a program was looked for

    // The first candidate that is a file; "" when there is none.
    std::string Find(const std::string& name) {
        std::vector<std::string> names;
        if (!HasExtension(name)) names.push_back(name + ".exe");
        names.push_back(name);
        std::vector<std::string> places = PlacesOf(name);
        // As SearchPath does: every place for the name with ".exe", then
        // every place for the name as given.
        for (const std::string& candidate : names) {
            for (const std::string& place : places) {
                std::string path = AbsolutePath(place, candidate);
                PathKind kind = kindOf(path);
                if (kind == PathKind::File) return path;
                if (kind == PathKind::Folder && folderSeen.empty()) folderSeen = path;
            }
        }
        return "";
    }

    // The first place where name is a folder; "" when there is none.
    std::string FindFolder(const std::string& name) {
        for (const std::string& place : PlacesOf(name)) {
            std::string path = AbsolutePath(place, name);
            if (kindOf(path) == PathKind::Folder) return path;
        }
        return "";
    }

    std::vector<std::string> PlacesOf(const std::string& name) {
        if (!IsSearched(name)) return {search.currentFolder};
        std::vector<std::string> places{search.moduleFolder};
        places.insert(places.end(), search.folders.begin(), search.folders.end());
        return places;
    }
};

// The folder parts of longer: its text up to each separator past its first
// found characters, such as "C:\Program Files" and "C:\Program Files\y" of
// "C:\Program Files\y\app.exe" past "C:\Program". A part that ends in a
// blank or a dot is left out: the platform drops those from a name's end,
// so it names a shorter path, already looked at.
std::vector<std::string> FolderParts(const std::string& longer, size_t found) {
    std::vector<std::string> parts;
    for (size_t at = found + 1; at < longer.size(); ++at) {
        if (!IsPathSeparator(longer[at])) continue;
        char last = longer[at - 1];
        if (IsBlank(last) || last == '.' || IsPathSeparator(last)) continue;
        parts.push_back(longer.substr(0, at));
    }
    return parts;
}

}  // namespace

ProgramResolution ResolveProgram(std::string_view commandLine, const ProgramSearch& search,
                                 const PathKindQuery& kindOf) {
    Search finder{search, kindOf, ""};
    ProgramResolution result{ProgramResolution::NotFound, "", false, false, "", "", ""};
    std::string_view line = commandLine;
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);

    std::vector<std::string> names;
    if (!line.empty() && line.front() == '"') {
        size_t close = line.find('"', 1);
        names.emplace_back(
            line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    } else {
        // Each run of words up to a blank, the shortest first.
        for (size_t at = 0;;) {
            while (at < line.size() && !IsBlank(line[at])) ++at;
            names.emplace_back(line.substr(0, at));
            if (at >= line.size()) break;
            while (at < line.size() && IsBlank(line[at])) ++at;
            if (at >= line.size()) break;
        }
    }
    for (size_t i = 0; i < names.size(); ++i) {
        std::string found = finder.Find(names[i]);
        if (found.empty()) continue;
        result.outcome = ProgramResolution::Found;
        result.path = found;
        result.searched = IsSearched(names[i]);
        if (i > 0) {
            result.pastFirstBlank = true;
            result.firstWord = HasExtension(names[0]) ? names[0] : names[0] + ".exe";
        }
        for (size_t j = i + 1; j < names.size() && result.alsoFound.empty(); ++j)
            result.alsoFound = finder.Find(names[j]);
        // The longest run holds the folder parts of every other.
        if (result.alsoFound.empty())
            for (const std::string& part : FolderParts(names.back(), names[i].size()))
                if (result.folderPast.empty()) result.folderPast = finder.FindFolder(part);
        return result;
    }
    result.searched = IsSearched(names[0]);
    if (!finder.folderSeen.empty()) {
        result.outcome = ProgramResolution::Folder;
        result.path = finder.folderSeen;
    } else {
        result.path = result.searched ? names[0] : AbsolutePath(search.currentFolder, names[0]);
    }
    return result;
}

std::vector<std::string> SplitSearchFolders(const std::string& list) {
    std::vector<std::string> folders;
    size_t at = 0;
    // The "<=" lets the piece after the last ';' through; at then becomes size + 1 and ends the
    // loop.
    while (at <= list.size()) {
        size_t end = list.find(';', at);
        if (end == std::string::npos) end = list.size();
        std::string folder = list.substr(at, end - at);
        if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
            folder = folder.substr(1, folder.size() - 2);
        if (!folder.empty()) folders.push_back(folder);
        at = end + 1;
    }
    return folders;
}
