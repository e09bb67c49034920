// The folder's locks, made once per run before the first launch.
#include "supervisor/launch/memory_limit_messages.h"
#include "supervisor/output/output_capture.h"
#include "supervisor/slots/process_table.h"
#include "supervisor/publishing/status_publisher.h"
#include "supervisor/stop/stop_requests.h"
#include "supervisor/supervisor.h"

void CreateSlotLocks() {
    GiveEachProgramItsConsole(false);
    CreateProcessTableLocks();
    CreateStatusWriteLock();
    CreateOutputLock();
    CreateConsoleAttachLock();
    CreateMemoryLimitLock();
}
