// An executable path too long for Windows' file calls.
#pragma once

// Windows' ANSI file calls take paths of fewer than 260 characters (MAX_PATH
// with its terminating null): beyond that the INI cannot be read and the log
// may not be written.
constexpr int PlatformPathLimit = 260;

// Whether IniPath or LogPath (each as long as ModulePath) is too long.
bool PathTooLong();
// What every command does then, in place of what it was asked: the error is
// logged after the three path entries, or printed on standard error when the
// log cannot be written either or the command is a quiet one; the service
// reports itself stopped with ERROR_FILENAME_EXCED_RANGE rather than run on
// defaults. Returns the exit status, 1.
int RefuseLongPath(bool quiet, bool asService);
