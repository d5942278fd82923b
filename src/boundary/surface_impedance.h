// Surface impedance: a good conductor that is not meshed, replaced by the
// relation E_t = Z H_t on its boundary faces (surface kind 2). Everything
// works with the admittance factor F = j omega / Z, a complex number
// (F[0] = F_re, F[1] = F_im): with E = -j omega A on the face, the
// tangential field is H_t = -F A_t, and the cycle-average loss density is
// omega F_im |A_t|^2 / 2.
//
// Linear materials: F_re = F_im = sqrt(sigma omega / (2 mu)), the classical
// Z = (1 + j) / (sigma delta). Nonlinear materials (IMP_TYPE 1 to 4) take Z
// from a model of the saturated skin at the working point of the face's B-H
// curve; the working point follows the amplitude of the face's vector
// potential through a per-frequency table kept with the curve.
#pragma once

#include <cstdint>

struct _S_ELEMENT;
struct _NONLINEAR_IMPEDANCE;

// The admittance factor of a linear material: sqrt(sigma omega / (2 mu))
// in both parts.
void linear_impedance_factor(double sigma, double mu, double omega, double F[2]);

// The model impedance Z (Z[0] real, Z[1] imaginary) of a nonlinear material
// at the curve point (B, H), with
//   delta_lin = sqrt(2 / (omega sigma mu)), Z_lin = 1 / (sigma delta_lin),
//   delta_nl = sqrt(2 H / (omega sigma AGARWAL B)), r = 1 / (K H / HK + 1):
//   1: Z_re = 16/(3 pi) / (sigma delta_nl),  Z_im = Z_re / 2;
//   2: Z_re = 1.786 / (sigma delta_nl),      Z_im = 4/(3 pi) Z_re;
//   3, 4: (1 - r) times the model of 1 or 2 plus r Z_lin (1 + j).
// Any other IMP_TYPE (the reader refuses them) gives 0. HK = 0 counts as
// r = 0 unless K is 0 too (then r = 1): K / HK is the blend's slope.
void nonlinear_impedance_model(double omega, const _NONLINEAR_IMPEDANCE* p, double B, double H,
                               double Z[2]);

// The major semi-axis of the ellipse that the real vector re cos(wt) -
// im sin(wt) traces: the peak amplitude of a complex vector.
double complex_vector_peak(const double re[3], const double im[3]);

// F of a nonlinear material at the peak amplitude a_peak of the face's
// vector potential: the curve point of the table's interval (below the
// first interval the first point after the origin; beyond the last the last
// interval extended), its model Z, F = j omega / Z (0 when Z = 0). The table
// must have been built for this omega (update_nonlinear_impedances).
void nonlinear_impedance_factor(double omega, const _NONLINEAR_IMPEDANCE* p, double a_peak,
                                double F[2]);

// Fills the curve's impedance table for omega: a_0 = 0, a_i = |Z(B_i, H_i)|
// H_i / omega, the amplitude of the surface vector potential at which the
// face works at curve point i. Serial set-up code.
void build_nonlinear_impedance_table(double omega, _NONLINEAR_IMPEDANCE* p);

// The real and imaginary vector potential at the reference point (u, v) of
// an impedance face, from the complex solution x ((re, im) pairs; null: the
// stored AC solution). Serial code only (the surface-evaluation scratch).
void surface_field_vectors(double omega, const double* x, const _S_ELEMENT* s, double u, double v,
                           double re[3], double im[3]);

// F of an impedance face: the linear factor, or the nonlinear one at the
// face's reference centre for solution x (null: the stored solution).
// Returns false (F zero) when the face's material is of neither impedance
// type. Serial code only.
bool surface_admittance_factor(double omega, const double* x, const _S_ELEMENT* s, double F[2]);

// The surface current density K = Re(-F A_t) at phase 0 at the point (u, v)
// of an impedance face (A/m), from solution x (null: the stored solution);
// with node potentials A_t includes the surface gradient of the potential.
// Serial code only.
void surface_impedance_field(double omega, const double* x, const _S_ELEMENT* s, double u, double v,
                             double K[3]);
