/*
 * Judges a slot's settings from the values passed in; only LaunchQuotes asks the file system,
 * handing the answer to QuotesWholeCommandLine, so a caller that already has the attributes gets
 * the same verdict.
 */
#include "config/slot_rules.h"

#include <cstring>

#include "platform/platform.h"

bool IsConfiguredCommandLine(const char* commandLine) { return std::strlen(commandLine) >= ShortestCommandLine; }

// A tab counts as a blank too, and a single quote character anywhere makes this false.
static bool HasUnquotedBlank(const char* commandLine) {
    return std::strpbrk(commandLine, " \t") != nullptr && std::strchr(commandLine, '"') == nullptr;
}

bool QuotesWholeCommandLine(const char* commandLine, uint32_t wholeAttributes) {
    return HasUnquotedBlank(commandLine) && wholeAttributes != os::INVALID_FILE_ATTRIBUTES &&
           (wholeAttributes & os::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool LaunchQuotes(const char* commandLine) {
    return HasUnquotedBlank(commandLine) &&
           QuotesWholeCommandLine(commandLine, os::GetFileAttributesA(commandLine));
}

bool OutputIsDirect(bool direct, int32_t maxBytes, bool stamped) { return direct && maxBytes <= 0 && !stamped; }
