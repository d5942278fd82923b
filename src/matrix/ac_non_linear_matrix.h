// The nonlinear terms of an AC analysis on the fundamental harmonic: per
// element and integration point the field is sampled at the output phases
// of one period, the law gives H and dH/dB at each phase, and the
// fundamental of H and the mean of dH/dB over the period enter the complex
// system. Serial; the routines share a workspace prepared once per run.
#pragma once

#include <cstdint>

#include "matrix/sparse_matrix.h"
#include "mesh/mesh_records.h"

// The phase samples theta_s = INITIAL_PHASE + s PHASE_INTERVAL (degrees,
// from block "8_2_Calculation_Frequency"), s < samples, and the workspace of
// the element routines; released by release_ac_harmonics.
void prepare_ac_harmonics(int32_t samples);
void release_ac_harmonics();

// Element Jacobian Ke (packed lower triangle, size n(n+1)/2, real: the mean
// of dH/dB over the period between the edge curls) and vector fe (n complex
// pairs: the fundamental of H against the edge curls), at the complex
// potentials in `solution` for angular frequency w.
void non_linear_ac_element_matrix(double w, const _V_ELEMENT* element, double* Ke, double* fe,
                                  int32_t* size);

// values (real parts) += the element Jacobians; rhs -= the element vectors
// (real and imaginary parts), over the elements with a nonlinear law.
void assemble_non_linear_ac_matrix(double w, _SPARSE_MATRIX* matrix, double* rhs);
// residual -= the element vectors at the present iterate; work is not read.
void non_linear_ac_residual(double w, double* work, double* residual);
