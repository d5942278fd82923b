// The unknowns of the voltage-driven power supplies (their branch
// currents) and the circuit terms of the system matrices.
//
// Model, for a voltage-driven supply k with branch current x_k, excitation
// b_k (the C-weighted load vectors of the series it feeds) and the field a:
//   sum_l L_kl dx_l/dt + sum_l R_kl x_l + d(b_k . a)/dt = V_k(t)
//   H a + C da/dt - sum_k b_k x_k = other sources.
// Transient rows are the circuit equation times -THETA dt, AC rows the
// circuit equation divided by -j omega, so the stored lower triangle stands
// for a symmetric matrix. Supply unknowns carry link code 7 (CIRCUIT_CURRENT)
// and are numbered after every other unknown. Job thread only.
#pragma once

#include <cstdint>

#include "matrix/matrix_profile.h"

// The unknowns added by number_circuit_current_unknowns in the matrix phase.
extern int32_t circuit_unknown_count;

// Static runs: n unchanged. Otherwise every voltage-driven supply gets the
// next unknown (a list {1.0, n + 1, 7}), and every series its coupling list
// (the supply lists times C[j][k]). Returns the new count.
int32_t number_circuit_current_unknowns(int32_t n);

// Series inductance = coil inductance + external, series resistance =
// external + the source resistance on the diagonal; the supply matrices are
// the series ones (diagonal connection) or C^T (series) C.
void assemble_circuit_impedance();

// A circuit feeds moving coils: their load vectors and inductances change
// with every step, so the step matrix file holds no circuit terms and
// add_circuit_coupling_to_matrix adds those of the step's positions after
// each load.
bool circuit_follows_moving_coils();

// The code-7 unknowns of every supply, as one dense block.
void add_circuit_matrix_profile_clique(_INT_LIST* list);

// Transient step matrix T (lower values of profile): for each voltage-
// driven supply i with unknown r: -THETA b_i into row r, and
// -(w1 L + w2 dt R) in the supply block.
void add_circuit_coupling_to_matrix(double* values, const _MATRIX_PROFILE* profile, double dt);

// AC matrix (complex values side by side): -b_i into row r and
// -(L - j R / f) in the supply block, f = omega (omega x rotor_factor for a
// rotor supply).
void add_circuit_terms_to_ac_matrix(double* values, const _MATRIX_PROFILE* profile, double omega,
                                    double rotor_factor);
