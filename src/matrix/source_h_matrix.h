// The stiffness coupling between the field unknowns and the source edges of
// COIL sources, from the element stiffness file.
#pragma once

#include <cstdint>

// A new array of nnz values (caller frees) on the given rectangular pattern
// (row_pointers: n + 1 0-based offsets, row r for unknown r + 1; columns:
// 1-based source-edge numbers): for every source-adjacent volume element of
// "element_h_matrices" and every pair of its edges (i, j), H(i, j) times
// the two edge signs times the coefficients of an A_EDGE link of one edge
// and an A_EDGE_SOURCE link of the other goes to (A_EDGE unknown, source
// edge), both ways round. A pair outside the pattern is the runtime error
// "Location error in source matrix ...".
double* assemble_source_h_matrix(int32_t n, const int32_t* row_pointers, const int32_t* columns,
                                 int32_t nnz);

// 1 when the element borders another region (interface bits set).
bool source_adjacent_element(const struct _V_ELEMENT* element);
