// Element scatter kernels: a packed element matrix into the symmetric
// system values through the unknown links of its edges and nodes, coupling
// blocks into a rectangular source matrix, and the element quadratic forms.
#pragma once

#include <cstdint>

#include "mesh/mesh_records.h"
#include "potential/unknown_list.h"

// Adds K into values (lower pattern, entries found with locate_matrix_entry).
// Links pass when their code is the named one (edge_code for edge dofs,
// node_code for node dofs) or PHI_NODE_GIVEN. Returns values.
double* scatter_element_matrix(const double* K, double* values, const int32_t* row_start,
                               const int32_t* columns, const _UNKNOWN_LIST* const* edge_lists,
                               const _UNKNOWN_LIST* const* node_lists, const uint32_t* edge_bits, int32_t ne,
                               int32_t nn, int32_t edge_code, int32_t node_code);

// Adds z K into complex values (pairs); only the named codes pass.
void scatter_element_matrix_complex(const double* K, double z_re, double z_im, double* values,
                                    const int32_t* row_start, const int32_t* columns,
                                    const _UNKNOWN_LIST* const* edge_lists,
                                    const _UNKNOWN_LIST* const* node_lists, const uint32_t* edge_bits,
                                    int32_t ne, int32_t nn, int32_t edge_code, int32_t node_code);

// values[(u, w)] += x c_u c_w for every row link u of row_code and column
// link w of column_code (rectangular pattern, no exchange).
void scatter_source_matrix(double x, double* values, const int32_t* row_start, const int32_t* columns,
                           const _UNKNOWN_LIST* rows, const _UNKNOWN_LIST* cols, int32_t row_code,
                           int32_t column_code);

// Sets every addressed entry (row unknown, column unknown - offset) to x; an
// entry already holding another non-zero value is reported to "check".
void set_source_matrix_entries(double x, double* values, const int32_t* row_start, const int32_t* columns,
                               const _UNKNOWN_LIST* rows, const _UNKNOWN_LIST* cols, int32_t row_code,
                               int32_t column_code, int32_t column_offset);

// v^T K v with v = signed edge values then node values; rows with a zero
// value are not read.
double quadratic_form(const double* K, const double* edge_values, const double* node_values,
                      const uint32_t* edge_bits, int32_t ne, int32_t nn);
// Re(v^H K v) for complex values (pairs).
double complex_quadratic_form(const double* K, const double* edge_values, const double* node_values,
                              const uint32_t* edge_bits, int32_t ne, int32_t nn);

// Packed grad N_i . grad N_j integrated with the type's rule; returns the
// entry count and the volume through volume.
int32_t gradient_element_matrix(const _V_ELEMENT* element, double* K, double* volume);
