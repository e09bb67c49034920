// The clear form of a protected variable is only ever in the block: it is
// unprotected straight into it, and the block has its full room from the
// start, so that no growth leaves a copy behind in freed memory.
#include "supervisor/launch/slot_environment.h"

#include <cstdio>
#include <cstring>

#include "paths/paths.h"
#include "config/config.h"
#include "config/unprotect_value.h"
#include "log/log.h"
#include "platform/platform.h"

static int TooLong(int slot) {
    WriteLogf("Environment of process %d is longer than %d characters", slot, static_cast<int>(EnvironmentLimit));
    return 0;
}

int ReadSlotEnvironment(int slot, const SectionLines& common, const SectionLines& lines, SlotEnvironment* environment) {
    environment->given = false;
    environment->variables.clear();
    std::vector<std::string> own;
    if (!common.fits || !lines.fits) return TooLong(slot);
    if (common.lines.empty() && lines.lines.empty()) return 1;
    if (!os::GetOwnEnvironment(&own)) {
        uint32_t error = os::GetLastError();
        WriteLogf("GetEnvironmentStrings failed, error code = %d", static_cast<int>(error));
        return 0;
    }
    environment->given = true;
    environment->variables = BuildEnvironment(own, common.lines, lines.lines);
    return 1;
}

int WriteEnvironmentBlock(int slot, const SlotEnvironment& environment, std::vector<char>* block) {
    block->assign(EnvironmentLimit, '\0');
    char* text = block->data();
    size_t used = 0;
    for (const EnvironmentVariable& variable : environment.variables) {
        // Name, '=', value and its null, and the block's last null after them.
        size_t room = EnvironmentLimit - used;
        size_t nameLength = variable.name.size();
        if (nameLength + 3 > room) {
            os::WipeMemory(text, used);
            return TooLong(slot);
        }
        std::memcpy(text + used, variable.name.data(), nameLength);
        text[used + nameLength] = '=';
        size_t at = used + nameLength + 1;
        size_t valueLength = 0;
        if (variable.isProtected) {
            char clear[TextRoom];
            uint32_t error = 0;
            int revealed = UnprotectValue(variable.value.c_str(), clear, &error);
            valueLength = revealed ? std::strlen(clear) : 0;
            bool fits = valueLength + 2 <= EnvironmentLimit - at;
            if (revealed && fits) std::memcpy(text + at, clear, valueLength);
            if (revealed) os::WipeMemory(clear, sizeof clear);
            if (!revealed || !fits) {
                os::WipeMemory(text, at + (fits ? valueLength : 0));
                if (!fits) return TooLong(slot);
                WriteLogf("Environment variable %s of process %d cannot be unprotected, error code = %d",
                          variable.name.c_str(), slot, static_cast<int>(error));
                return 0;
            }
        } else {
            valueLength = variable.value.size();
            if (valueLength + 2 > EnvironmentLimit - at) {
                os::WipeMemory(text, used);
                return TooLong(slot);
            }
            std::memcpy(text + at, variable.value.data(), valueLength);
        }
        text[at + valueLength] = '\0';
        used = at + valueLength + 1;
    }
    // An empty block still needs its two nulls.
    if (used == 0) used = 1;
    block->resize(used + 1);
    return 1;
}
