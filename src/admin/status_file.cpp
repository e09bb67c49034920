#include "admin/status_file.h"

#include <cstring>
#include <string>

#include "paths/paths.h"
#include "platform/platform.h"

namespace {

// A read that fails while the service replaces the file is tried again.
constexpr int ReadTries = 3;
constexpr uint32_t ReadPauseMilliseconds = 20;

}  // namespace

bool ReadStatusFile(StatusRecord* record, std::string* why) {
    auto Why = [why](const std::string& line) {
        if (why != nullptr) *why = line;
        return false;
    };
    size_t length = std::strlen(StatusPath);
    if (length == 0 || length >= os::MAX_PATH)
        return Why("The status file's path is too long for Windows (at most 259 characters): no status is kept");
    std::string text;
    for (int attempt = 1;; ++attempt) {
        if (os::ReadWholeFile(StatusPath, &text)) break;
        uint32_t error = os::GetLastError();
        if (error == os::ERROR_FILE_NOT_FOUND || error == os::ERROR_PATH_NOT_FOUND)
            return Why(std::string("No status file ") + StatusPath + ": the service has not run since it was installed");
        if (attempt == ReadTries)
            return Why(std::string("Cannot read the status file ") + StatusPath + ", error code = " + std::to_string(error));
        os::Sleep(ReadPauseMilliseconds);
    }
    if (!DecodeStatus(text, record))
        return Why(std::string("The status file ") + StatusPath + " is not one that this Quorvane wrote");
    return true;
}

void SayWhyNoStatus(const std::string& why) {
    std::string text = why + "\r\n";
    os::WriteStandardError(text.data(), text.size());
}
