// The files the host itself reads, writes or runs. A program's output written
// into one of them would rewrite the settings the service launches from,
// tear the log, or replace the executable: the launch and "-t" refuse it.
//
// A file is known by what it is, never by how a setting spells it: Windows
// names one file in more ways than any folding of names knows (short names,
// links, "\\?\" and "\\.\", another drive's view of the same disk, its own
// data stream). An opened output is compared with each host file that exists
// by the volume and index of the file, and with one that does not exist yet by
// where the platform resolved the output to.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

struct HostFile {
    std::string path;
    // It exists, and index is its index on its volume: a file of another
    // index is another file, one of the same index is told by its volume
    // too, read then (the volume's serial costs a look at the volume).
    bool identified;
    uint64_t index;
    // Where it is or would be, folded: its folder's final path and its name;
    // its folded path when not even the folder can be opened.
    std::string finalPath;
};

// The host's files as the INI has them now: the executable, the INI (and the
// live INI beside the executable when "-t PATH" checks a staged one), the log,
// the status file and its temporary file, the log's rotated copies that
// "LogKeep" keeps (when "LogMaxBytes" rotates it), and the "MetricsFile" with
// its temporary file; each opened without being created to learn what it is.
// A new file of the host's is added here, and both the launch and "-t" refuse
// it at once.
std::vector<HostFile> HostFiles();
// The same without the "MetricsFile": what the "MetricsFile" may not be.
std::vector<HostFile> HostFilesButMetrics();
// Their paths alone, as the INI names them, without a look at the disk.
std::vector<std::string> HostFilePaths();
std::vector<std::string> HostFilePathsButMetrics();

// path as Windows resolves it to one file: relative to folder, '/' read as
// '\', repeated separators, "." and ".." folded, the dots and blanks that
// Windows drops at the end of a name dropped, ASCII letters in lower case.
std::string FoldedPath(const std::string& folder, const std::string& path);
// A final path as GetFinalPathNameByHandleA gives it, folded, its "\\?\"
// taken off ("\\?\UNC\" read as "\\").
std::string FoldedFinalPath(const std::string& finalPath);

// The one of hostFiles that path (relative to folder) names by its folded
// name; "" when none.
std::string HostFileNamed(const std::string& folder, const std::string& path,
                          const std::vector<std::string>& hostFiles);

// "C:name": a drive and no separator after its colon, which names a file in
// whatever folder that drive was last in.
bool IsDriveRelative(const std::string& path);
// What a path names before anything is opened: the null device (any folder's
// "NUL", "NUL.txt", "\\.\NUL"), a named pipe ("\\.\pipe\..."), another
// device (a console: "CON", "CONOUT$", "CONIN$"; a port: "COM1" to "COM9",
// "LPT1" to "LPT9", "PRN", "AUX"), or a file.
enum class PathNames { File, Null, Pipe, Device };
PathNames WhatPathNames(const std::string& path);

// What an opened output or metrics file is, judged on its handle.
enum class Verdict {
    Allowed,   // a file of no host's, the null device, a pipe
    HostFile,  // *host names which one
    Device,    // a console or a port, which a write can hold up
    Failed,    // *call failed with *error: not known, so not used
};
struct Judgement {
    Verdict verdict;
    std::string host;
    const char* call;
    uint32_t error;
    // Of an allowed file of a disk, for telling two outputs apart: its
    // identity (when identified) and its folded final path ("" for the null
    // device or a pipe).
    bool identified;
    os::FileIdentity identity;
    std::string finalPath;
};
// path is what the handle was opened by (which device a character device is
// is told by its name, the handle cannot tell NUL from a console).
Judgement JudgeOpenedFile(os::Handle file, const std::string& path, const std::vector<HostFile>& hosts);
// Whether two judged files are the same file of a disk.
bool SameFile(const Judgement& a, const Judgement& b);

// "-t": the same judgement of a path named by a setting, with nothing opened
// for writing and nothing created: by the file's identity where it exists,
// by its folder's final path and its name where only the folder does, by its
// folded name where neither does.
enum class JudgedBy { Identity, FinalPath, Name };
struct NamedJudgement {
    Judgement file;  // its verdict never Failed: what cannot be opened is judged by name
    JudgedBy by;
};
NamedJudgement JudgeNamedPath(const std::string& path, const std::vector<HostFile>& hosts);
