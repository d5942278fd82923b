// Conductivity terms that change during time stepping (temperature
// dependent and deforming conductors), exchanged in the system matrices at
// every step, and the discrete gradient matrix of the reduced AC system.
#pragma once

#include <cstdint>

#include "matrix/sparse_matrix.h"

struct _SYSTEM_EQUATION;

// S -= T, T = 0, then the conductivity matrices of the changing elements
// (scaled by the block factors of dt, PHI_OPTION and region_factor) are
// added to S, T and M. Nothing in electric analyses or when S is null.
void update_c_matrix(_SPARSE_MATRIX* M, _SPARSE_MATRIX* S, _SPARSE_MATRIX* T, double dt);

// The step's share of the conductors whose conductivity follows a curve:
// T = sum_e K_e(sigma(T_e) - sigma_ref) x region_factor, K_e the element
// conductivity matrix with the block factors of dt and PHI_OPTION that
// update_c_matrix takes, sigma_ref the value the stored C holds for them. Added to R and T of the theta step it gives the conductivity matrix
// of the step's temperatures. Serial: one element after another.
void form_temperature_conductivity_matrix(_SPARSE_MATRIX* T, double dt);

// R.values += T.values entry by entry when T is given.
void add_stored_c_values(_SPARSE_MATRIX* R, const _SPARSE_MATRIX* T);

// Builds the node-to-edge incidence of the reduced system (rows: the
// unknowns before the node unknowns; columns: node unknowns), lists it to
// "check", stores it in the main matrix and returns it. count is ignored.
_GRADIENT_MATRIX* gradient_matrix(int32_t count, _SYSTEM_EQUATION* system);
// Values of that pattern: -1 at (edge, start node), +1 at (edge, end node).
double* gradient_matrix_values(const _MATRIX_PROFILE* profile, int32_t row_count);
