// A launch's environment step: the sections are read at each launch, and a
// block is built only when one of them sets something, so that a slot
// without them inherits the service's environment exactly as before.
#pragma once

#include <vector>

#include "config/launch_digest.h"
#include "paths/paths.h"
#include "supervisor/launch/environment_rules.h"

struct SlotEnvironment {
    bool given;  // [Environment] or the slot's section has a line: a block of its own
    std::vector<EnvironmentVariable> variables;
};

// From [Environment] and the slot's section, as the launch read them for its
// digest, and, when either has a line, the service's own environment, builds
// the variables. Returns 0, logged, when a section is too long or the own
// environment cannot be had.
int ReadSlotEnvironment(int slot, const SectionLines& common, const SectionLines& lines, SlotEnvironment* environment);

// Writes the block that the launch passes, protected values unprotected into
// it: to be called right before the process is created and wiped (every byte
// of block) right after. Returns 0, logged and with nothing of it left
// unwiped, when a value cannot be unprotected or the block would pass
// EnvironmentLimit.
int WriteEnvironmentBlock(int slot, const SlotEnvironment& environment, std::vector<char>* block);
