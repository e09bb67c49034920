#include "supervisor/publishing/file_replacement.h"

#include <cstdio>
#include <cstring>

#include "log/log.h"
#include "platform/platform.h"

bool ReplacementFits(const char* path) {
    size_t length = std::strlen(path);
    return length != 0 && length + 4 < os::MAX_PATH;
}

int PrepareReplacedFile(ReplacedFile* file, const char* what, const char* path) {
    file->what = what;
    file->failureLogged = false;
    file->failedBefore = false;
    file->temporaryPath[0] = '\0';
    std::snprintf(file->path, sizeof file->path, "%s", path);
    if (!ReplacementFits(path)) return 0;
    std::snprintf(file->temporaryPath, sizeof file->temporaryPath, "%s.new", path);
    return 1;
}

static bool IsFolder(const char* path) {
    uint32_t attributes = os::GetFileAttributesA(path);
    return attributes != os::INVALID_FILE_ATTRIBUTES && (attributes & os::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int ReplaceWhole(ReplacedFile* file, const std::string& text, int tries) {
    if (file->temporaryPath[0] == '\0') return 0;
    if (!os::WriteNewFile(file->temporaryPath, text.data(), text.size())) {
        uint32_t error = os::GetLastError();
        if (!file->failureLogged)
            WriteLogf("Failed to write the %s %s, error code = %d", file->what, file->temporaryPath,
                      static_cast<int>(error));
        file->failureLogged = true;
        if (!file->failedBefore) file->failingSince = os::GetTickCount64();
        file->failedBefore = true;
        return 0;
    }
    for (int attempt = 1;; ++attempt) {
        if (os::MoveFileExA(file->temporaryPath, file->path, os::MOVEFILE_REPLACE_EXISTING)) {
            file->failureLogged = false;
            file->failedBefore = false;
            return 1;
        }
        uint32_t error = os::GetLastError();
        // The move fails with 5 under Wine while any reader has the file open
        // (on Windows, 5 or 32 unless it shares delete): a reader passing by
        // is waited out, and a failed publication is tried again within a
        // second. Refused for longer than that, it is no passing reader but a
        // holder (a program writing the file, a folder in its place), and
        // the file goes stale: logged, once until a replacement succeeds.
        bool held = error == os::ERROR_ACCESS_DENIED || error == os::ERROR_SHARING_VIOLATION;
        if (!held || attempt == tries) {
            uint64_t now = os::GetTickCount64();
            if (!file->failedBefore) file->failingSince = now;
            bool lasting = !held || now - file->failingSince >= HeldReplacementMilliseconds || IsFolder(file->path);
            if (lasting && !file->failureLogged) {
                WriteLogf("Failed to replace the %s %s, error code = %d", file->what, file->path,
                          static_cast<int>(error));
                file->failureLogged = true;
            }
            file->failedBefore = true;
            return 0;
        }
        os::Sleep(ReplacePauseMilliseconds);
    }
}
