// The impersonation of a slot's account for the opens of its output file, on
// the capture thread and at the launch alike.
#include "supervisor/output/capture_account.h"

#include "log/log.h"

// Back to the service's own account. Should that fail, the thread would do
// the service's work with the account's rights: tried again.
static void Revert() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (os::RevertToSelf()) return;
        uint32_t error = os::GetLastError();
        WriteLogf("RevertToSelf failed, error code = %d", static_cast<int>(error));
    }
}

int ActAsAccount(const OutputCapture* capture, const char** call) {
    if (capture->token == nullptr || os::ImpersonateLoggedOnUser(capture->token)) return 1;
    *call = "ImpersonateLoggedOnUser";
    return 0;
}

void ActAsService(const OutputCapture* capture) {
    if (capture->token == nullptr) return;
    uint32_t error = os::GetLastError();
    Revert();
    os::SetLastError(error);
}

os::Handle OpenCaptureFile(OutputCapture* capture, char* last, const char** call) {
    if (!ActAsAccount(capture, call)) return nullptr;
    *call = "OpenAppendFile";
    os::Handle file = os::OpenAppendFile(capture->path, &capture->size, last);
    ActAsService(capture);
    return file;
}
