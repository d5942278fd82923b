// The stiffness of the deforming elements at their present shape, added into
// a system matrix that was reloaded without it.
//
// The element-matrix phase leaves the curl-curl matrix of every element of a
// deforming material (motion kind 2) out of the stored matrices; after each
// reload of the system matrix and after deform_nodes, the caller adds it
// back here, weighted like every stiffness term of T = THETA H + C / dt.
#pragma once

#include <cstdint>

struct _SPARSE_MATRIX;
struct _V_ELEMENT;

// Refuses a deforming element that the present node positions turn inside
// out (a Jacobian determinant not positive at one of its integration
// points): std::invalid_argument naming the element and its material.
void refuse_inverted_deforming_elements(int32_t element_count, const _V_ELEMENT* elements);

// For every deforming element of the current volume-element table:
//   T(u_a, u_b) += K_ij s_i s_j c_a c_b f THETA region_factor
// over the A_EDGE links a of edge i and b of edge j (f = 2 for two
// different links of one unknown met once by the lower-triangle walk), into
// the first triangle and, for an asymmetric matrix, the second. Clears the
// matrix's scaled and factor marks so that the next solve prepares it
// again. Refuses inverted elements first. An unknown pair outside the
// profile: the location error of locate_matrix_entry (std::runtime_error).
// Serial; one work array for the call.
void assemble_deformed_element_matrices(_SPARSE_MATRIX* matrix);
