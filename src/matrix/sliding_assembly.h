// Re-assembly of the sliding extension values from the element matrices of
// the sliding elements (volume elements with the sliding flag): only the
// pairs of links in which at least one unknown is an interface unknown
// (above the parent's n rows) are added, through the same walk as the
// regular assembly (edge signs, factor 2 on a diagonal met by two links),
// each value times region_factor. With clear the view's values are zeroed
// first. Every member clears the view's factor_done and scaled.
//
// Each entry receives its contributions in element order, so the values are
// the same for any thread count. A pair the extension pattern lacks ends
// the job through the location error.
#pragma once

#include <cstdint>

#include "io/files.h"

struct _SPARSE_MATRIX;

// Which element matrices a re-assembly reads and how it weighs them.
enum SLIDING_BLOCK : int32_t {
  SLIDING_H = 0,          // "element_h_matrices", linear magnetic laws
  SLIDING_C = 1,          // "element_c_matrices", conductors
  SLIDING_E = 2,          // "element_e_matrices", dielectrics
  SLIDING_E_GAUGE = 3,    // "element_e_matrices", the gauge links
  SLIDING_H_COMPLEX = 4,  // "element_h_matrices", every sliding element
  SLIDING_C_COMPLEX = 5,  // "element_c_matrices", conductors, imaginary part
};

// T's curl-curl couplings: K x for elements of a linear magnetic law from
// "element_h_matrices"; applied_factor 1.
void assemble_sliding_elements(_SPARSE_MATRIX* matrix, double x, int32_t clear);

// The time-periodic correction (asymmetric): with a mask (one byte per
// unknown) lower and upper take L or L x by the marks of the row and column
// unknowns, without one L x on both.
void assemble_sliding_elements_periodic(_SPARSE_MATRIX* matrix, double x, const unsigned char* mask);

// The real part of a complex view from every sliding element's H matrix
// (always cleared first); applied_factor unchanged.
void assemble_sliding_h(_SPARSE_MATRIX* matrix);

// The eddy currents of the sliding conductors in an AC view: j w s K of
// their edge-edge terms added to the imaginary part, s the slip an element
// sees (1 in the stator); applied_factor unchanged.
void assemble_sliding_c_complex(_SPARSE_MATRIX* matrix, double w);

// Conductors of "element_c_matrices": edge-edge K b / dt; with node
// potentials in the input and not POTENTIAL 4, edge-node K b (PHI_OPTION)
// or K b / dt, node-node K b dt (PHI_OPTION) or K b / dt; applied_factor -1.
void assemble_sliding_c(_SPARSE_MATRIX* matrix, double dt, double b, int32_t clear);

// As assemble_sliding_c with each element matrix computed from the present
// conductivity (temperature-dependent conductivities refreshed first).
void assemble_sliding_non_linear(_SPARSE_MATRIX* matrix, double dt, double b, int32_t clear);

// Dielectrics of "element_e_matrices": edge-edge K b / dt in full-wave AC;
// edge-node (PHI) K b / dt in full-wave AC or analysis variant 5, not with
// POTENTIAL 4; node-node (PHI) K b; applied_factor -1.
void assemble_sliding_e(_SPARSE_MATRIX* matrix, double dt, double b, int32_t clear);

// The gauge terms of "element_e_matrices": edge-gauge -K b / dt (not with
// POTENTIAL 4), gauge-gauge -K b; applied_factor -1.
void assemble_sliding_e_2(_SPARSE_MATRIX* matrix, double dt, double b, int32_t clear);

// The members take the sliding elements' records from a store filled at
// their first use from each file; whoever rewrites the element-matrix files
// or ends the solve forgets them here.
void forget_sliding_element_records();

// The same members over an open element-matrix file whose head was read,
// for tests that hold their own files: block SLIDING_H takes b as its
// factor x (dt unused), SLIDING_H_COMPLEX neither; the view is not cleared
// here and applied_factor is not set.
void assemble_sliding_from(_BLOCKED_FILE* file, _SPARSE_MATRIX* matrix, int32_t block, double dt,
                           double b, int32_t threads);
