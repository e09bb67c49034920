// A capture's file, as the capture thread writes it: opened on the first
// chunk (or at the launch, as the account), the run set apart from the one
// before, rotated by size, a failure logged once per capture.
#include "supervisor/output/capture_file.h"

#include "log/log.h"
#include "log/logged_close.h"
#include "log/numbered_copies.h"
#include "supervisor/output/capture_account.h"
#include "supervisor/output/output_lines.h"
#include "supervisor/output/output_rotation.h"

static void Report(OutputCapture* capture, const char* call, uint32_t error) {
    if (capture->reported) return;
    capture->reported = true;
    WriteLogf("Output of process %d not written to '%s', %s failed, error code = %d", capture->slot,
              capture->path, call, static_cast<int>(error));
}

void CloseFile(OutputCapture* capture) {
    if (capture->file == nullptr) return;
    CloseHandleLogged(capture->file);
    capture->file = nullptr;
}

// Closed first: a file that is open cannot be renamed under Wine. A reader
// that holds the file or a copy (32 without delete sharing, 5 for the copy a
// move would replace) refuses it until it lets go: logged once until a
// rotation succeeds, and tried again at the next chunk, which finds the
// numbers this try freed and moves no copy further.
static bool Rotate(OutputCapture* capture) {
    CloseFile(capture);
    int firstMissing = FirstMissingCopy(capture->path, capture->keep);
    for (const RotationMove& move : RotationMoves(capture->path, capture->keep, firstMissing)) {
        bool deleting = move.to.empty();
        int done = deleting ? os::DeleteFileA(move.from.c_str())
                            : os::MoveFileExA(move.from.c_str(), move.to.c_str(), os::MOVEFILE_REPLACE_EXISTING);
        if (done) continue;
        uint32_t error = os::GetLastError();
        if (error == os::ERROR_FILE_NOT_FOUND) continue;
        if (!capture->refusalNoted)
            WriteLogf("Failed to rotate the output of process %d, %s failed for '%s', error code = %d", capture->slot,
                      deleting ? "DeleteFileA" : "MoveFileExA", move.from.c_str(), static_cast<int>(error));
        capture->refusalNoted = true;
        return false;
    }
    capture->refusalNoted = false;
    return true;
}

static bool WriteToFile(OutputCapture* capture, const char* data, size_t length) {
    uint32_t written = 0;
    if (os::WriteFile(capture->file, data, static_cast<uint32_t>(length), &written)) {
        capture->size += length;
        return true;
    }
    uint32_t error = os::GetLastError();
    CloseFile(capture);
    Report(capture, "WriteFile", error);
    return false;
}

// The first opening of a launch's file sets its run apart from the run
// before, which may have ended inside a line: CR LF, the one thing written
// that the program did not write. When those two bytes would take the file
// past its limit, a rotation does it instead.
static bool OpenFile(OutputCapture* capture) {
    char last = '\n';
    if (capture->file != nullptr) {
        last = capture->openedLast;  // opened at the launch, as the account
    } else {
        const char* call = nullptr;
        Judgement judged{};
        capture->file = OpenCaptureFile(capture, false, capture->begun ? nullptr : &last, &call, &judged, HostFiles());
        if (capture->file == nullptr && judged.verdict != Verdict::Allowed) {
            // Another file took its place since the launch: nothing more of
            // this run goes anywhere.
            if (!capture->reported) LogRefusal(capture, judged);
            capture->reported = true;
            capture->dropping = true;
            return false;
        }
        if (capture->file == nullptr) {
            Report(capture, call, os::GetLastError());
            return false;
        }
        NoteJudged(capture, judged);
    }
    if (capture->begun) return true;
    capture->begun = true;
    if (capture->size == 0 || last == '\n') return true;
    if (capture->limit != 0 && capture->size + 2 > capture->limit) {
        if (Rotate(capture)) return OpenFile(capture);
        // Refused: the runs are set apart in the file past its limit.
        if (!OpenFile(capture)) return false;
    }
    return WriteToFile(capture, "\r\n", 2);
}

// What cannot be written is dropped: the pipe must be read on whatever the
// file does. A failed write leaves the file closed, so the next chunk opens
// it anew and learns its size as it is. A refused rotation loses nothing: the
// rest of the chunk goes to the file past its limit, as the log's entries do,
// and the next chunk tries the rotation again.
void WriteOutput(OutputCapture* capture, const char* data, size_t length) {
    bool rotated = false;
    bool refused = false;
    while (length > 0) {
        if ((capture->file == nullptr || !capture->begun) && !OpenFile(capture)) return;
        // A fresh file that someone else filled at once is taken as empty, so
        // that the line goes somewhere rather than round the rotation again.
        OutputStep step = refused ? OutputStep{length, false}
                                  : NextOutputStep(rotated ? 0 : capture->size, capture->limit, data, length);
        if (step.write > 0) {
            if (!WriteToFile(capture, data, step.write)) return;
            data += step.write;
            length -= step.write;
        }
        rotated = step.rotate && step.write == 0;
        if (step.rotate && !Rotate(capture)) refused = true;
    }
}
