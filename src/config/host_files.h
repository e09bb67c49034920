// The files the host itself reads, writes or runs. A program's output written
// into one of them would rewrite the settings the service launches from,
// tear the log, or replace the executable: the launch and "-t" refuse it.
#pragma once

#include <string>
#include <vector>

// The host's files as the INI has them now: the executable, the INI (and the
// live INI beside the executable when "-t PATH" checks a staged one), the log,
// the status file and its temporary file, the log's rotated copies that
// "LogKeep" keeps (when "LogMaxBytes" rotates it), and the "MetricsFile" with
// its temporary file. A new file of the host's is added here, and both the
// launch and "-t" refuse it at once.
std::vector<std::string> HostFiles();
// The same without the "MetricsFile": what the "MetricsFile" may not be.
std::vector<std::string> HostFilesButMetrics();

// path as Windows resolves it to one file: relative to folder, '/' read as
// '\', repeated separators, "." and ".." folded, the dots and blanks that
// Windows drops at the end of a name dropped, ASCII letters in lower case.
std::string FoldedPath(const std::string& folder, const std::string& path);

// The one of hostFiles that path (relative to folder) names; "" when none.
std::string HostFileNamed(const std::string& folder, const std::string& path,
                          const std::vector<std::string>& hostFiles);
