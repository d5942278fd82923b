// Assembly of products of unknown lists into lower-triangle profile
// matrices: a coupling between the potentials two lists stand for, or
// between a list and a source's load vector. Link codes are not looked at:
// the caller passes lists of system unknowns only.
#pragma once

#include <cstdint>

#include "matrix/matrix_profile.h"
#include "matrix/sparse_vector.h"
#include "potential/unknown_list.h"

// values[(u_i, u_j)] += f x c_i c_j for every entry i of a and j of b (only
// j <= i when a and b are one list); f = 2 when two different entries name
// one unknown (both mirror terms land on one diagonal entry), else 1.
// Nothing for x 0 or a null list. A pair outside the pattern ends the job
// with the location error of locate_matrix_entry (runtime error).
void assemble_link_pair(double* values, const int32_t* row_start, const int32_t* columns,
                        const _UNKNOWN_LIST* a, const _UNKNOWN_LIST* b, double x);
// The same on interleaved complex values with the factor re + j im; nothing
// when both are 0.
void assemble_link_pair_complex(double* values, const _MATRIX_PROFILE* profile,
                                const _UNKNOWN_LIST* a, const _UNKNOWN_LIST* b, double re,
                                double im);

// values[(u_i, k + 1)] += x c_i v_k for every entry i of the list and every
// entry k of the vector.
void assemble_link_vector(double* values, const int32_t* row_start, const int32_t* columns,
                          const _UNKNOWN_LIST* list, const _SPARSE_VECTOR* vector, double x);
// The complex twin with the factor re + j im; entries of coefficient 0 add
// nothing.
void assemble_link_vector_complex(double* values, const _MATRIX_PROFILE* profile,
                                  const _UNKNOWN_LIST* list, const _SPARSE_VECTOR* vector,
                                  double re, double im);
