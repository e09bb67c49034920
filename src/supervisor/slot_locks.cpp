// The folder's locks, made once per run before the first launch.
#include "supervisor/output_capture.h"
#include "supervisor/process_table.h"
#include "supervisor/status_publisher.h"
#include "supervisor/stop_requests.h"
#include "supervisor/supervisor.h"

void CreateSlotLocks() {
    GiveEachProgramItsConsole(false);
    CreateProcessTableLocks();
    CreateStatusWriteLock();
    CreateOutputLock();
    CreateConsoleAttachLock();
}
