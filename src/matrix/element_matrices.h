// Element matrices of the volume element types: curl-curl (H, HI),
// conductivity (C), permittivity (E, EI), the nodal mass Q and the nodal
// matrix of magnetic scalar potential elements; and the coupling matrix of
// generated surface elements.
//
// Square matrices are packed lower triangles by rows, entry (i, j), j <= i,
// at i(i+1)/2 + j; local order edges 0..E-1, then nodes 0..N-1; stored
// without the edge-orientation signs.
#pragma once

#include <cstdint>

#include "mesh/mesh_records.h"

inline int64_t packed_size(int64_t n) { return n * (n + 1) / 2; }
inline int64_t packed_index(int64_t i, int64_t j) { return i * (i + 1) / 2 + j; }

// Largest buffers: 54 edges and 27 nodes.
constexpr int32_t ELEMENT_H_BUFFER = 1485;
constexpr int32_t ELEMENT_C_BUFFER = 3321;
constexpr int32_t ELEMENT_Q_BUFFER = 378;

// What one element's matrices are computed from: tensors constant over the
// element (row-major 3x3, global components); a null tensor skips its
// matrix. with_nodes adds the node rows (gradients of the nodal functions)
// to C and E.
struct _ELEMENT_TENSORS {
  const double* nu;        // reluctivity, for H
  const double* nu_imag;   // imaginary reluctivity, for HI (null: no HI)
  const double* sigma;     // conductivity, for C
  const double* eps;       // permittivity, for E
  const double* eps_imag;  // for EI
  bool with_nodes;
  bool q_matrix;           // the nodal mass N_k N_m, for Q
};

// Integrates with the type's active Gauss rule into the given buffers (each
// zeroed here to its size). Re-entrant: all intermediate values are local.
// Returns the volume, the sum of det J w over the points.
double integrate_element_matrices(const _V_ELEMENT* element, const _ELEMENT_TENSORS& tensors,
                                  double* H, double* HI, double* C, double* E, double* EI, double* Q);

// The routine installed in the volume types: decides from the analysis flags
// and the material what is produced, integrates it and stores the volume;
// 1 when the volume is positive, else 0 without a report. Re-entrant, so
// that the element-matrix step runs it on the job's threads and reports the
// bad elements itself, in element order.
int32_t compute_v_element_matrices(_V_ELEMENT* element, double* H, double* C, double* E, double* Q,
                                   double* HI, double* EI, int32_t* nH, int32_t* nC, int32_t* nE,
                                   int32_t* nQ, int32_t* nHI, int32_t* nEI);

// compute_v_element_matrices followed by check_element_volume (a zero,
// negative or undefined volume: message and 0).
int32_t v_element_matrices(_V_ELEMENT* element, double* H, double* C, double* E, double* Q,
                           double* HI, double* EI, int32_t* nH, int32_t* nC, int32_t* nE, int32_t* nQ,
                           int32_t* nHI, int32_t* nEI);

// Nodal matrix of a magnetic scalar potential element, -(grad N_k . grad
// N_m) / mu0 integrated with the type's rule (all types, the ten-node
// tetrahedron included); stores the volume, 1 when it is positive (no
// report; the installed routine, re-entrant).
int32_t compute_v_element_node_matrix(_V_ELEMENT* element, double* M, int32_t* n);

// compute_v_element_node_matrix followed by check_element_volume.
int32_t v_element_node_matrix(_V_ELEMENT* element, double* M, int32_t* n);

// Coupling of a generated surface element: M(i, j) = int (W_i x grad N_j).n
// / mu0 over the reference face, edges x nodes row-major.
int32_t two_d_element_matrix(const _S_ELEMENT* element, double* M, int32_t* n);

// Puts compute_v_element_matrices and compute_v_element_node_matrix into the
// volume types.
void install_element_matrix_routines();

// Volume check shared by the element routines: 1 when volume > 0; else the
// report of the element (zero, negative, not a number) and 0.
int32_t check_element_volume(const _V_ELEMENT* element, double volume, bool with_centre);
