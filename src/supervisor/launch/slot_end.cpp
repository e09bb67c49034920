// The steps of a slot's end: each feature lets go of what it holds for the
// slot's program, and the keeper empties the record.
#include "supervisor/launch/slot_end.h"

#include "log/logged_close.h"
#include "supervisor/launch/end_waits.h"
#include "supervisor/output/output_capture.h"
#include "supervisor/slots/process_table.h"
#include "supervisor/launch/slot_job.h"

void EmptySlot(int slot) {
    const SlotRecord& record = Slot(slot);
    // No wait may outlive the handle it waits on: one that could not be
    // unregistered keeps it, open, to the end of the process.
    bool unwatched = record.exitWait == nullptr || UnwatchSlotExit(record.exitWait);
    if (record.job != nullptr) CloseSlotJob(slot, record.job, record.jobEndsTree);
    if (record.output != nullptr) EndOutput(record.output);
    CloseHandleLogged(record.process.hThread);
    if (unwatched) CloseHandleLogged(record.process.hProcess);
    ClearSlot(slot);
}
