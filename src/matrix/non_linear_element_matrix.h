// Element matrices and vectors of the curl-curl term for the nonlinear
// iteration of static and transient magnetic analyses: the Newton matrix
// (the differential reluctivity dH/dB between edge curls) with the vector
// of H against the edge curls, the reluctivity form, the form without
// symmetry, the residual vector, and the linear curl-curl matrix of
// elements rebuilt in every iteration.
//
// Every routine works on one element with the edge basis and the active
// rule of its type, reads the present potentials through `solution` (and
// the given values through `given_potentials`), evaluates the material law
// through the callbacks of the element's magnetic property and keeps every
// intermediate value in the call: the parallel assembly calls them from all
// threads at once. Outputs are caller buffers for 54 edges: packed lower
// triangles (1,485 values), full n x n row-major matrices (2,916), vectors
// of n values in edge order. Nothing here allocates or reports.
#pragma once

#include <cstdint>

#include "mesh/mesh_records.h"
#include "option/fix_point.h"

constexpr int32_t NON_LINEAR_EDGE_LIMIT = 54;
constexpr int32_t NON_LINEAR_PACKED_BUFFER = 1485;
constexpr int32_t NON_LINEAR_FULL_BUFFER = 2916;

// The field method of the nonlinear iteration: 0 and 2 Newton, 1 the
// reluctivity form, 3 the fixed-point form (from nonlinear_iteration; 0
// when the record does not exist).
int32_t non_linear_field_method();

// True when the element's law is nonlinear (its magnetic kind is not 0).
bool element_is_non_linear(const _V_ELEMENT* element);
// True for a linear element with the design-domain mark (rebuilt in every
// iteration).
bool element_in_design_domain(const _V_ELEMENT* element);

// a_i = s_i (sum of coefficient x solution over the A_EDGE links of edge i,
// plus the given value of each A_EDGE_GIVEN link, unweighted); returns n.
int32_t element_edge_values(const _V_ELEMENT* element, double* a);

// Newton matrix of methods 0, 2 and 3 into Ke (packed), size = n(n+1)/2;
// fe = int curl N_j . H only when vector_factor is not 0 (fe untouched
// otherwise). cursor: the fixed-point cursor of the calling thread (method
// 3; null takes the job cursor).
void non_linear_element_matrix(const _V_ELEMENT* element, double* Ke, double* fe, int32_t* size,
                               double vector_factor, _FIX_POINT_CURSOR* cursor);

// Method 1: Ke = int nu_x c_jx c_kx + nu_y ... , fe = int c_j . (H - nu B)
// (nu0 for every component with NON_LINEAR_METHOD -1).
void non_linear_reluctivity_element_matrix(const _V_ELEMENT* element, double* Ke, double* fe,
                                           int32_t* size, double vector_factor,
                                           _FIX_POINT_CURSOR* cursor);

// Methods 0, 2 and 3 without symmetry: Ke full n x n, size = n^2; Ke and fe
// are always cleared, fe filled only when vector_factor is not 0. Method 1
// takes the reluctivity matrix, mirrored into both triangles.
void non_linear_asymmetric_element_matrix(const _V_ELEMENT* element, double* Ke, double* fe,
                                          int32_t* size, double vector_factor,
                                          _FIX_POINT_CURSOR* cursor);

// fe = int curl N_j . H at the present potentials, every method (method 3
// at the stored state of the fixed-point store).
void non_linear_element_residual(const _V_ELEMENT* element, double* fe, _FIX_POINT_CURSOR* cursor);

// Linear curl-curl matrix of a kind-0 material, Ke(j, k) = int c_k . nu c_j;
// size = n(n+1)/2.
void curl_curl_element_matrix(const _V_ELEMENT* element, double* Ke, int32_t* size);
// That matrix times the present edge values.
void curl_curl_element_vector(const _V_ELEMENT* element, double* fe);

// Refuses, before any assembly, a material whose law lacks the callback the
// field method needs (methods 0 and 2: h_and_tensor; method 1:
// h_and_reluctivity; method 3: b_and_tensor, the isotropic B-H curve only).
// Message: "NON_LINEAR_METHOD=<m> cannot be used with the magnetic law of
// MAT_ID=<id> (MagneticProperty type <kind>).\n" to "stderr" and "check",
// then std::invalid_argument. Does nothing in linear runs.
void check_non_linear_method_laws();
