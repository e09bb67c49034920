/*
 * Works out, from sizes and names alone, how a chunk is split around a rotation and which moves
 * rotate the file; the file calls are left to the caller.
 */
#include "supervisor/output/output_rotation.h"

#include "log/log_rotation.h"

uint64_t OutputLimit(int32_t configured) { return configured > 0 ? static_cast<uint64_t>(configured) : 0; }

int OutputKeep(int32_t configured) {
    if (configured < 0) return 0;
    return configured > MostOutputKeep ? MostOutputKeep : configured;
}

OutputStep NextOutputStep(uint64_t fileSize, uint64_t limit, const char* data, size_t length) {
    if (limit == 0 || fileSize + length <= limit) return OutputStep{length, false};
    // Room is below length here, so the scan stays inside the chunk: limit 10, size 4 and 9 bytes
    // whose only line end is the third give room 6 and write 3.
    size_t room = fileSize >= limit ? 0 : static_cast<size_t>(limit - fileSize);
    for (size_t end = room; end > 0; --end)
        if (data[end - 1] == '\n') return OutputStep{end, true};
    // The line would not fit: it begins the fresh file, and only a line
    // longer than a whole file is cut.
    if (fileSize > 0) return OutputStep{0, true};
    // With the file empty, room is the whole limit, above 0, so a caller looping over the rest
    // advances.
    return OutputStep{room, true};
}

std::string RotatedName(const std::string& name, int n) { return name + "." + std::to_string(n); }

std::vector<RotationMove> RotationMoves(const std::string& name, int keep, int firstMissing) {
    if (keep <= 0) return {RotationMove{name, ""}};
    std::vector<RotationMove> moves;
    if (firstMissing == 0) moves.push_back(RotationMove{RotatedName(name, keep), ""});
    // Counts down, so that no copy replaces one still waiting to move.
    for (int n = RotationTop(keep, firstMissing) - 1; n >= 1; --n)
        moves.push_back(RotationMove{RotatedName(name, n), RotatedName(name, n + 1)});
    moves.push_back(RotationMove{name, RotatedName(name, 1)});
    return moves;
}
