// The numbered copies that a rotation keeps beside a file, NAME.1 the newest:
// the log's and every program output's.
#pragma once

// The lowest n from 1 to keep for which NAME.n is missing, or 0 when every
// one is there. A copy that cannot be looked at counts as there: a move onto
// it would replace it.
int FirstMissingCopy(const char* name, int keep);
