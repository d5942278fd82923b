// What the material laws use of the curve tables: the look-ups by id and
// the evaluations of one B-H curve. The curve subsystem owns the records;
// a material only points at them once its curve ids are resolved.
//
// Vectors are three doubles in global components, tensors nine doubles row
// by row. Every evaluation is re-entrant and allocates nothing.
#pragma once

#include <cstdint>

struct _BH_CURVE;
struct _BH_CURVE_2D;

// The curve with that id; none ends the job (std::invalid_argument).
_BH_CURVE* find_bh_curve(int32_t id);
_BH_CURVE_2D* find_bh_curve_2d(int32_t id);

// Scalar forms, odd in b: h = H(|b|) sign(b) with dh = dH/dB clamped to
// (0, 1/mu0], the chord reluctivity nu = H/B, or the co-energy w.
void bh_curve_scalar_h(const _BH_CURVE* curve, double b, double* h, double* dh);
void bh_curve_scalar_reluctivity(const _BH_CURVE* curve, double b, double* h, double* nu);
void bh_curve_scalar_h_and_coenergy(const _BH_CURVE* curve, double b, double* h, double* w);

// Vector forms: H = H(|B|) B/|B| with the differential tensor dH/dB, the
// chord reluctivity in each component, or the co-energy density; and the
// inverse B(H) with the tensor dH/dB at that B.
void bh_curve_h_and_tensor(const _BH_CURVE* curve, const double B[3], double H[3],
                           double T[9]);
void bh_curve_h_and_reluctivity(const _BH_CURVE* curve, const double B[3], double H[3],
                                double nu[3]);
void bh_curve_h_and_coenergy(const _BH_CURVE* curve, const double B[3], double H[3], double* w);
bool bh_curve_b_and_reluctivity_tensor(const _BH_CURVE* curve, const double H[3], double B[3],
                                       double T[9]);

// nu(B^2) = H/B at B = sqrt(B2) with dnu = d nu / d(B2); and H with the
// co-energy density at B = sqrt(B2).
void bh_curve_reluctivity_of_b2(double B2, const _BH_CURVE* curve, double* nu, double* dnu);
void bh_curve_h_and_coenergy_of_b2(double B2, const _BH_CURVE* curve, double* h, double* w);

// Releases the curve tables of the job (B-H, vector and conductivity
// curves); called by free_material_tables.
void free_curve_tables();
