// What a job says when its programs reach their "MemoryLimit": Windows fails
// the allocation that would go past it and posts a message to the job's
// completion port, and the service logs the first of each launch. One port
// and one thread serve every slot, made at the first launch with a limit.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Once per run, before the first launch (CreateSlotLocks).
void CreateMemoryLimitLock();

// The slot's job, limited to limit bytes, posts its messages to the port;
// the port and its thread are made first if need be. A failure is logged:
// the limit holds all the same, unheard. The caller holds the slot's lock.
void HearJobMemoryLimit(int slot, os::Handle job, uint32_t limit);
