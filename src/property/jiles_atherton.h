// The Jiles-Atherton hysteresis law of magnetic-property kind 6: a B-driven
// two-axis vector model in the plane of the material's first two axes, with
// separate parameters per axis and a linear third axis.
//
// This unit holds the model kernel only: one explicit step of the
// magnetisation for a flux-density increment, and the sub-stepped walk of one
// evaluation point from its stored state to a new in-plane B, both in the
// material's local frame. Nothing is allocated; the functions write only the
// caller's records, so threads may call them at once on one parameter set.
//
// Units: B in T, H and M in A/m. M is never stored: M = B / mu0 - H.
#pragma once

#include "basic/coordinate_system.h"

// The kind-6 payload. Note C before K in the record (the input order is
// MS, K, C, A, ALPHA).
struct _JA_PARAMETERS {
  const _COORDINATE_SYSTEM* coordinate;  // borrowed; null: the global system
  double ms_x;                           // saturation magnetisation of X (A/m)
  double c_x;                            // reversibility coefficient of X
  double k_x;                            // pinning coefficient of X (A/m)
  double a_x;                            // anhysteretic shape parameter of X (A/m)
  double alpha_x;                        // inter-domain coupling of X
  double ms_y;
  double c_y;
  double k_y;
  double a_y;
  double alpha_y;
  double mu_z;    // permeability of the third axis, mu0 MU_Z (H/m)
  double db_cal;  // largest in-plane B increment of one step (T)
};

// The working record of one step: the in-plane state before the step
// (replaced by the state after it) and the increment of the step.
struct _JA_STEP {
  double b_x, b_y;
  double h_x, h_y;
  double db_x, db_y;
};

// Result codes of the kernel.
enum JA_STEP_RESULT : int {
  JA_STEP_OK = 0,
  // The B-driven form has no solution at this state: the coupling times the
  // susceptibility has reached 1, so H would fall (or stand) while B rises
  // (dB . dH/dB dB <= 0, or det(I + X D) <= 0), or a value is not finite.
  JA_STEP_NO_ROOT = 1
};

// One explicit step: advances s by its increment (b += db, h from the new
// magnetisation M + dM) and writes dmdb = dM/dB as {T11, T12, T21, T22},
// evaluated at the state before the step for the direction of the
// increment. The irreversible term carries no (1 - c) factor and uses the
// total magnetisation in Man - M. Returns JA_STEP_NO_ROOT, with s and dmdb
// written all the same, when the in-plane reluctivity tensor 1/mu0 I - T is
// not positive along the increment (or, for a zero increment, on its
// diagonal).
int jiles_atherton_step(const _JA_PARAMETERS* p, _JA_STEP* s, double dmdb[4]);

// Walks one evaluation point from the state s (b, h on input; db ignored)
// to the in-plane flux density b_new in n = integer part of
// 1 + |dB| / db_cal equal sub-steps (none when dB = 0), then runs one more
// step with the same increment on a copy to obtain the tensor dmdb of the
// state reached (with dB = 0 the reversible tensor). On return s holds the
// new state and its last increment; *steps (may be null) the sub-step count.
// Returns the first failing step's code (the walk stops there) or
// JA_STEP_OK.
int jiles_atherton_advance(const _JA_PARAMETERS* p, const double b_new[2], _JA_STEP* s,
                           double dmdb[4], int* steps);

// The in-plane block of the differential reluctivity dH/dB = 1/mu0 I - T,
// row by row; with symmetric set both off-diagonal entries are their mean.
void jiles_atherton_in_plane_reluctivity(const double dmdb[4], bool symmetric, double nu[4]);

// Ends the job through the failure protocol (std::runtime_error) for a
// point whose B-driven law has no root: names the material and the flux
// density reached and says which parameters to change.
[[noreturn]] void fail_jiles_atherton_no_root(int mat_id, const _JA_STEP* s);
