// What a slot's settings mean, as the launch applies them and "-t" checks
// them: one rule each, so that the check cannot drift from the launch.
#pragma once

#include <cstdint>

constexpr int SlotCount = 127;  // restart codes 128 to 254 select a slot, 255 all of them

// A slot is configured when its "CommandLine" has at least this many characters.
constexpr unsigned ShortestCommandLine = 5;
bool IsConfiguredCommandLine(const char* commandLine);

// Whether the launch quotes a command line before passing it on: exactly when
// it holds a space, holds no quote, and is as a whole the path of an existing
// file (wholeAttributes: what GetFileAttributesA answers for the whole
// command line). The profile lookup strips the quotes around a value that is
// all one quoted path, and unquoted, the platform would try the path's
// shorter prefixes first: "C:\qv\dir.exe" for "C:\qv\dir with space\p.exe".
bool QuotesWholeCommandLine(const char* commandLine, uint32_t wholeAttributes);
// The rule over what GetFileAttributesA answers, which is asked only for a
// command line that holds a blank and no quote.
bool LaunchQuotes(const char* commandLine);

// "OutputDirect" holds only where the pipe adds nothing: no rotation
// ("OutputMaxBytes" 0 or less) and no stamps ("OutputTimestamps").
bool OutputIsDirect(bool direct, int32_t maxBytes, bool stamped);
