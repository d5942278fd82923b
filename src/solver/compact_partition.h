// Spatially compact partition of a symmetric pattern's rows into blocks of
// nearly equal size, for the thread blocks of the incomplete factor: few
// couplings between blocks where contiguous ranges of a front-by-front
// numbering would give thin slabs.
#pragma once

#include <cstdint>

// Writes block_of[i] in [0, parts) for the n rows of a lower-triangle
// pattern (1-based columns, counts of off-diagonal entries, diagonal last;
// only the off-diagonal columns are read). Recursive bisection of the graph
// of the pattern by breadth-first levels from a far row: each split cuts
// the breadth-first order at the share of the parts on either side, so
// block sizes differ by at most one per split level. Depends only on the
// pattern and parts (at least 1); the work of one level's splits runs on
// the calling thread's OpenMP team. Needs the symmetric adjacency for its
// run (4 bytes per stored off-diagonal entry twice), freed on return;
// allocation failures end the job.
void compact_row_partition(int32_t n, const int32_t* rowptr, const int32_t* counts,
                           const int32_t* cols, int32_t parts, int32_t* block_of);
