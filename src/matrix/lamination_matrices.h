// Element matrices that other parts recompute with changing material data:
// the conductivity matrix of a volume element for a given tensor, and the
// stiffness and mass matrices of the two-node element of the
// one-dimensional lamination model across a sheet.
//
// Lamination unknowns: (node 1, component 1), (node 1, component 2),
// (node 2, component 1), (node 2, component 2); the flux density across the
// sheet is B_y = (u3 - u1)/d and B_x = (u4 - u2)/d, so component 1 carries
// H_y and component 2 carries H_x. Matrices are packed lower, 10 entries.
#pragma once

#include <cstdint>

#include "mesh/mesh_records.h"

struct _PROPERTY_TENSOR;
struct _BH_CURVE;

// Ke (packed, cleared to clear entries first) = int W_r . P W_c, with the
// node rows of POTENTIAL 2 to 4; P taken at the element centre.
void conductivity_element_matrix(const _V_ELEMENT* element, const _PROPERTY_TENSOR* P, double* Ke, int32_t clear);

// K += (1/d) [T_yy on component 1, T_xx on component 2] x the two-node
// Laplace matrix, the tangent of f; with vector_flag non-zero f is cleared
// and set to (-H_y, -H_x, H_y, H_x). one_d_type non-zero takes the
// differential reluctivity per component, else the curve's tensor.
void lamination_stiffness_for_curve(const _BH_CURVE* curve, int32_t one_d_type, const double B[3], double d,
                                    double* K, double* f, int32_t clear, double vector_flag);
// The same with the curve of the element's law (kind 1, or the iron of kind 2).
void lamination_stiffness_matrix(const _V_ELEMENT* element, const double B[3], const void* unused, double d,
                                 double* K, double* f, int32_t clear, double vector_flag);

// M (cleared to clear entries) += (sigma d / 3) times the consistent mass of
// a linear two-node element per component; sigma the isotropic conductivity
// of the element's material (nothing without conductivity).
void lamination_mass_matrix(const _V_ELEMENT* element, const void* unused, double d, double* M, int32_t clear);
