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

// The kind-4 payload, filled by the material reader and completed when the
// curve ids of the materials are resolved.
struct _ANISO2D_PARAMETERS {
  const _COORDINATE_SYSTEM* coordinate;  // axis 1 rolling, 2 transverse, 3 normal
  int32_t curve_2d_id;                   // BH_2D_ID of the in-plane curve, as read
  _BH_CURVE_2D* curve_2d;                // the in-plane curve
  int32_t curve_z_id;                    // BH_CURVE_ID of the normal axis, 0: none
  _BH_CURVE* curve_z;                    // the normal-axis curve, or null
  double mu_z;                           // permeability of the normal axis without a curve, H/m
};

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
void aniso2d_h_and_tensor_at(const _ANISO2D_PARAMETERS* p, const double b[3],
                             const double* point, double h[3], double tensor[9]);

// H and three reluctivities: the diagonal, in global axes, of the tensor
// R^T diag(nu_x, nu_y, nu_z) R (always positive for positive local
// values). nu_x = H_x/B_x and nu_y = H_y/B_y; an in-plane axis whose B
// component is 0 takes the chord |H_xy|/|B_xy| of the in-plane magnitudes;
// at B_xy = 0 the zero-field reluctivities. nu_z is the differential
// reluctivity of the normal axis (1/mu_z without a curve).
void aniso2d_h_and_reluctivity_at(const _ANISO2D_PARAMETERS* p, const double b[3],
                                  const double* point, double h[3], double nu[3]);

// H, and a co-energy density that is always 0 (the law keeps none).
void aniso2d_h_and_coenergy_at(const _ANISO2D_PARAMETERS* p, const double b[3],
                               const double* point, double h[3], double* coenergy);
