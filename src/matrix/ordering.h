// Renumbering of the unknowns for a cheaper and better incomplete
// factorisation: a level-set ordering numbered in reverse, or SuiteSparse
// AMD; applied once at set-up (the unknown lists are renumbered) or around
// every solve of a sliding run (pattern, values, scale factors and vectors
// are permuted before and mapped back after).
//
// permutation[k] is the new 1-based number of the unknown whose old 0-based
// index is k. A full pattern holds per row its lower columns ascending, the
// diagonal, then its upper columns ascending (1-based).
#pragma once

#include <cstdint>

#include "matrix/matrix_profile.h"
#include "matrix/sparse_matrix.h"

// Level-set ordering of the graph of a full pattern. connections receives
// the number of connected parts. Nodes without a neighbour, and nodes left
// without a level because every one of them has 10,000 or more neighbours,
// are numbered after the levelled nodes ("no_independent variables = %d"),
// before the numbering is reversed. work holds 3 n integers. Large graphs
// are swept on parallel_threads threads; the ordering is the same for any
// thread count.
void connectivity_ordering(int32_t n, const int32_t* full_row_start, const int32_t* full_columns,
                           int32_t* permutation, int32_t* connections, int32_t* work);
// The same with the degree from which a node never starts a part given
// (connectivity_ordering uses 10,000).
void connectivity_ordering_limited(int32_t n, const int32_t* full_row_start,
                                   const int32_t* full_columns, int32_t* permutation,
                                   int32_t* connections, int32_t* work, int32_t hub_degree);

// SuiteSparse AMD on the full pattern (columns shifted to 0-based for the
// call and back). connections: 1 on success; -1 on failure, with the
// identity permutation and "AMD failed!" in "check".
void amd_ordering(int32_t n, int32_t entries, const int32_t* full_row_start, int32_t* full_columns,
                  int32_t* permutation, int32_t* connections);

// Ordering of a kind-2 profile by the option (1 level-set, else AMD), with
// the disconnected warning; then the unknown numbers of every edge and node
// list and of the source and circuit lists are renumbered (except links of
// codes 1 and 12, and 3 in electric analyses). work holds 3 n integers.
void order_matrix_profile(_MATRIX_PROFILE* profile, int32_t option, int32_t* permutation,
                          int32_t* work);

// The same renumbering in the lists of the field-source table: the
// coupling lists of the current-carrying sources, the surface entries of
// SUFCUR sources, the lists of surface-potential sources, and the power
// supplies.
void renumber_source_unknowns(const int32_t* permutation, int32_t keep_code_3);

// destination[permutation[k] - 1] = source[k]; width 2 for complex values.
void permute_vector(int32_t n, const int32_t* permutation, const double* source,
                    double* destination, int32_t width);

// The lower pattern (diagonal last) turned in place into the full pattern:
// columns must have room for 2 nnz - n entries; full_row_start receives the
// n + 1 new row starts. counts holds n integers of work.
void build_full_pattern(int32_t n, int32_t* columns, const int32_t* row_start,
                        int32_t* full_row_start, int32_t* counts);

// The lower pattern of the permuted matrix into new_columns / new_row_start.
// counts holds n + 1 integers of work.
void build_permuted_profile(int32_t n, const int32_t* permutation, const int32_t* columns,
                            const int32_t* row_start, int32_t* new_columns, int32_t* new_row_start,
                            int32_t* counts);

// The lower pattern (diagonal last) of the permuted matrix of a full
// pattern: row p of lower takes, for the unknown k with permutation[k] == p,
// the new numbers of k's full row that are at most p, ascending. lower is a
// profile of full->n rows without columns (kind PROFILE_LOWER); its counts,
// starts and columns are set. full is spent: it is left holding the kept
// columns of its rows in the new numbers, and is only to be freed. Rows are
// filled on threads threads; the result does not depend on the count.
void permuted_lower_profile(_MATRIX_PROFILE* full, const int32_t* permutation, int32_t threads,
                            _MATRIX_PROFILE* lower);

// The solve-time pair: nothing happens when the matrix's ordering is 0.
// reorder_system brings pattern, values, scale factors, b and x into the
// new order; restore_system_order brings pattern, values, scale factors and
// x back (b stays permuted). Both move the values through the factor
// arrays, so reorder_system clears factor_done. work holds n values (2 n
// when complex).
void reorder_system(int32_t n, _SPARSE_MATRIX* matrix, double* b, double* x, double* work);
void restore_system_order(int32_t n, _SPARSE_MATRIX* matrix, double* x, double* work);
