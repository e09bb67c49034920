// The opens of a slot's output file, on the capture thread and at the launch
// alike: as the slot's account, and each judged before a byte is written.
#include "supervisor/output/capture_account.h"

#include "config/host_files.h"
#include "log/log.h"
#include "log/logged_close.h"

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

os::Handle OpenCaptureFile(OutputCapture* capture, bool inherited, char* last, const char** call,
                           Judgement* judged, const std::vector<HostFile>& hosts) {
    judged->verdict = Verdict::Allowed;
    if (!ActAsAccount(capture, call)) return nullptr;
    os::Handle file = nullptr;
    if (inherited) {
        *call = "OpenInheritedFileAtEnd";
        file = os::OpenInheritedFileAtEnd(capture->path);
    } else {
        *call = "OpenAppendFile";
        file = os::OpenAppendFile(capture->path, &capture->size, last);
    }
    ActAsService(capture);
    if (file == nullptr) return nullptr;
    // The host's files are looked at as the service, which may open them.
    *judged = JudgeOpenedFile(file, capture->path, hosts);
    if (judged->verdict == Verdict::Allowed) return file;
    CloseHandleLogged(file);
    return nullptr;
}

void LogRefusal(const OutputCapture* capture, const Judgement& judged) {
    if (judged.verdict == Verdict::HostFile)
        WriteLogf("Output of process %d not captured: '%s' is the host's own file '%s'", capture->slot, capture->path,
                  judged.host.c_str());
    else if (judged.verdict == Verdict::Device)
        WriteLogf("Output of process %d not captured: '%s' is a console or a port", capture->slot, capture->path);
    else
        WriteLogf("Output of process %d not captured, %s failed, error code = %d", capture->slot, judged.call,
                  static_cast<int>(judged.error));
}

void NoteJudged(OutputCapture* capture, const Judgement& judged) {
    LockCaptures();
    capture->judged = judged;
    UnlockCaptures();
}
