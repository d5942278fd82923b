// The two-dimensional vector material law (magnetic-property kind 4): in the
// plane of the material's first two axes the sheet follows a vector B-H
// curve (property/bh_curve_2d.h), along the third axis (the sheet normal)
// an isotropic B-H curve or a constant permeability.
//
// Vectors are three doubles {x, y, z} in global components; tensors nine
// doubles row by row, T[i][j] = dH_i/dB_j. point is the global position of
// the evaluation point, read only for a cylindrical coordinate system (may
// be null otherwise).
//
// Threads: every evaluation reads the payload, the curves, the coordinate
// system and matrix_asymmetric, all fixed while it runs, and writes only
// the caller's outputs: the threads of a parallel assembly call them at the
// same time on one material. Nothing is allocated.
#pragma once

#include <cstdint>

#include "basic/coordinate_system.h"
#include "property/bh_curve.h"
#include "property/bh_curve_2d.h"
#include "property/magnetic_property.h"

// The kind-4 payload (property/magnetic_property.h), filled by the material
// reader and completed when the curve ids are resolved: the coordinate
// system (axis 1 rolling, 2 transverse, 3 the sheet normal), the in-plane
// curve, the normal-axis curve (null: none) and the normal permeability
// mu_z (H/m) used without it.
typedef _VECTOR_BH _ANISO2D_PARAMETERS;

// Results of bh_curve_2d_interpolate, in this order.
enum BH_2D_RESULT : int32_t {
  BH_2D_HR = 0,     // H parallel to B
  BH_2D_HT = 1,     // H perpendicular to B
  BH_2D_HR_B = 2,   // dHr/d|B|
  BH_2D_HR_TH = 3,  // dHr/dtheta
  BH_2D_HT_B = 4,   // dHt/d|B|
  BH_2D_HT_TH = 5,  // dHt/dtheta
  BH_2D_RESULTS = 6
};

// Bilinear interpolation of the curve at |B| = b >= 0 and the folded
// direction theta in [0, pi/2]; beyond the last B the last interval extends
// linearly. A b on a tabulated value takes the interval above it, so the
// result never depends on earlier calls.
void bh_curve_2d_interpolate(const _BH_CURVE_2D* curve, double b, double theta,
                             double result[BH_2D_RESULTS]);

// H and the differential reluctivity tensor dH/dB. In the plane: the chain
// rule of (Hr, Ht)(|B|, theta); below 0.05 T the in-plane off-diagonal terms
// are 0 and the diagonal terms their absolute values; at B_xy = 0 the
// in-plane block is diag(nu_rolling_zero, nu_transverse_zero); with a
// symmetric system matrix the in-plane off-diagonal terms are replaced by
// their mean. The local tensor is turned to global axes as R^T T R.
void aniso2d_h_and_tensor_at(const _ANISO2D_PARAMETERS* p, const double b[3], const double* point,
                             double h[3], double tensor[9]);

// H and three reluctivities: the diagonal, in global axes, of the tensor
// R^T diag(nu_x, nu_y, nu_z) R (always positive for positive local
// values). nu_x = H_x/B_x and nu_y = H_y/B_y; an in-plane axis whose B
// component is 0 takes the chord |H_xy|/|B_xy| of the in-plane magnitudes;
// at B_xy = 0 the zero-field reluctivities. nu_z is the differential
// reluctivity of the normal axis (1/mu_z without a curve).
void aniso2d_h_and_reluctivity_at(const _ANISO2D_PARAMETERS* p, const double b[3],
                                  const double* point, double h[3], double nu[3]);

// H, and a co-energy density that is always 0 (the law keeps none).
void aniso2d_h_and_coenergy_at(const _ANISO2D_PARAMETERS* p, const double b[3], const double* point,
                               double h[3], double* coenergy);

// The kind-4 callbacks of the material law (MAGNETIC_LAW): the payload of
// the element's material, the global point of (u, v, w) for a cylindrical
// system, then the evaluations above. No b_and_tensor: the slot is empty.
void aniso2d_h_and_tensor(const double B[3], const _V_ELEMENT* element, double u, double v,
                          double w, double H[3], double* tensor);
void aniso2d_h_and_reluctivity(const double B[3], const _V_ELEMENT* element, double u, double v,
                               double w, double H[3], double* nu);
void aniso2d_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double u, double v,
                            double w, double H[3], double* coenergy);
