// The supervisor's locks, made once per run before the first launch: one
// sequence above the rooms that own them, so that no room below calls
// another's creation.
#include "supervisor/console/console_attach.h"
#include "supervisor/launch/memory_limit_messages.h"
#include "supervisor/output/output_capture.h"
#include "supervisor/publishing/status_publisher.h"
#include "supervisor/slots/process_table.h"
#include "supervisor/supervisor.h"

void CreateSlotLocks() {
    GiveEachProgramItsConsole(false);
    CreateProcessTableLocks();
    CreateStatusWriteLock();
    CreateOutputLock();
    CreateConsoleAttachLock();
    CreateMemoryLimitLock();
}
