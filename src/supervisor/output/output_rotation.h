// What to do with a chunk of a program's output, given the size of the file
// it goes to: how much of it the file takes before the file is rotated, and
// which renames rotate it. Pure, so that the capture only carries it out.
//
// Rotation is numbered copies: NAME.1 the newest, NAME.N the oldest, the one
// beyond "OutputKeep" dropped, and a fresh NAME begun.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The most copies kept: a rotation renames each of them.
constexpr int MostOutputKeep = 999;

// "OutputMaxBytes" as a limit, 0 for none (0 or less as configured);
// "OutputKeep" as a count of copies from 0 to MostOutputKeep.
uint64_t OutputLimit(int32_t configured);
int OutputKeep(int32_t configured);

struct OutputStep {
    size_t write;  // bytes of the chunk's start for the current file
    bool rotate;   // then rotate, and go on with the rest of the chunk
};

// The whole chunk when the file stays within limit with it (or limit is 0);
// otherwise the part up to the last line end that still fits and a rotation
// after it. When no line end fits, nothing and a rotation, so that the line
// begins the fresh file; only in an empty file, where the line is longer
// than the whole limit, the part that fills the file up to the limit.
OutputStep NextOutputStep(uint64_t fileSize, uint64_t limit, const char* data, size_t length);

// One step of a rotation: rename from to to, replacing it; to empty: delete
// from. A from that is missing is nothing to do.
struct RotationMove {
    std::string from;
    std::string to;
};

// "NAME.n".
std::string RotatedName(const std::string& name, int n);
// With keep 0 the file is deleted. Otherwise the copies move one number up,
// oldest first, up to the first free number (firstMissing, the lowest n from
// 1 to keep whose copy is missing, or 0 when every one is there, and then the
// copy numbered keep goes first), and the file becomes NAME.1. The log's rule
// (RotationTop): a rotation refused at its last move, by a reader holding the
// file, and tried again at every chunk leaves NAME.1 free, so the retries
// move no copy further and drop none.
std::vector<RotationMove> RotationMoves(const std::string& name, int keep, int firstMissing);
