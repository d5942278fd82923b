// The pattern of the sliding extension: the rows of the m interface
// unknowns n + 1 .. n + m that the sliding volume elements couple, each row
// its lower columns in ascending order with the diagonal last. The regular
// pattern is untouched: couplings of two regular unknowns are not here.
#pragma once

#include <cstdint>
#include <vector>

struct _SLIDING_FACES;

struct _SLIDING_EXTENSION_ROWS {
  int32_t n = 0;                   // regular unknowns
  int32_t m = 0;                   // extension rows
  std::vector<int32_t> row_start;  // m + 1, 0-based
  std::vector<int32_t> columns;    // 1-based, diagonal last in each row
};

// Collects the rows over the sliding elements of the current mesh view
// (volume elements with the sliding flag): the A_EDGE links of their edges,
// and, when conductors carry nodal potentials and the element's material
// has a conductivity or a permittivity, the PHI_NODE links of its nodes
// (GAUGE_NODE too with a permittivity). For every collected unknown u > n
// and every collected v < u, column v goes into row u - n. threads > 1
// collects element chunks side by side; the rows are the same for any
// thread count.
_SLIDING_EXTENSION_ROWS sliding_extension_rows(int32_t n, int32_t m, int32_t threads);

// Entries of the extension (off-diagonal plus diagonal) for the current
// lists of the edges and nodes.
int32_t count_sliding_extension(int32_t n, int32_t m, int32_t threads);

// n and nnz of the system equation with the sliding extension: n plus the
// added unknowns, nnz plus the counted entries (AC runs) or plus 1.5 times
// them, so that the extension of a later position fits in the room.
void sliding_extension_counts(const _SLIDING_FACES* table, int32_t* n, int32_t* nnz);
