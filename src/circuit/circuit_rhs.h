// The circuit in time: the right-hand-side terms of the supplies in
// transient steps, their AC excitation, and the supply and series currents,
// flux linkages and voltages after a solve. The static circuit solve is in
// circuit_static.h.
//
// Notation: b_k is the excitation of supply k (the load vector of series k
// with the diagonal connection, else sum over series j of C[j][k] times the
// load vector of series j); r_k the unknown of a voltage-driven supply; L,
// R the supply inductance and resistance; V_k(t), I_k(t) its time function.
// Vectors are indexed by unknown - 1; complex vectors hold real and
// imaginary parts side by side. Every operation returns at once without a
// circuit. Job thread only.
#pragma once

#include <cstdint>

#include "matrix/matrix_profile.h"
#include "time_function/time_function.h"

// y += value x b_k; y += (re + j im) x b_k.
void add_circuit_coil_row(int32_t k, double value, double* y);
void add_circuit_coil_row_complex(int32_t k, double re, double im, double* y);

// Phi_k = b_k . x (a SUFCUR series contributes 0 with PHI_OPTION).
double supply_flux_linkage(int32_t k, const double* x);

// Transient steps: the supply terms at the step's end t (voltages with the
// value before a jump at t) ...
void add_circuit_supply_rhs(double* rhs, double t, double dt);
// ... and the terms of the previous solution x_prev at t0 = t - dt.
void circuit_rhs_from_solution(int32_t n, double* rhs, const double* x_prev, double t0, double dt);

// The matrix of the solution terms of circuit_rhs_from_solution (the supply
// values left out), added into a non-symmetric matrix of the lower pattern
// profile: lower holds entry (i, j) for j <= i, upper entry (j, i) at the
// same position. The R side of the time-periodic correction matrix.
void add_circuit_time_periodic_terms(double* lower, double* upper, const _MATRIX_PROFILE* profile,
                                     double dt);

// True when the rows of the voltage-driven supplies in the time-periodic
// correction matrix are a multiple of their columns: every series couples
// through its flux linkage (no surface-current series under PHI_OPTION,
// whose row takes the rate of its current).
bool circuit_rows_link_every_series();

// per_unknown[r - 1] = value for the branch-current unknown r of every
// voltage-driven supply.
void set_circuit_row_values(double* per_unknown, double value);

// AC load vector: the supplies at angular frequency w; s is the rotor
// frequency factor of supplies feeding rotor series, sufcur_driven 1 when
// a circuit-driven surface current exists.
void add_circuit_supplies_complex(double w, double s, int32_t sufcur_driven, double* rhs);

// After a solve (x the solution; null in an AC phase pass keeps voltage-
// driven currents): supply currents, then every series' current in its
// source state, added to the source's amplitude.
void update_circuit_currents(double t, const double* x);

// Output of a step after update_circuit_currents: current derivatives,
// flux linkages and voltages of every series and supply. The rates of the time functions
// (current supplies, coils of their own time function) are taken over window as x_dot was,
// or as their derivative at t for a null window.
void circuit_transient_step(double t, const double* x, const double* x_dot,
                            const _DIFFERENCE_WINDOW* window);

// Circuit-fed moving coils: after a step's solve (after update_circuit_currents), each
// series' flux linkage L(t) I + b(t) . x with the inductances and vectors where the coils
// stand, and its voltage R I + (flux - flux of the step before) / dt; first = 1 at the
// start of the run (the start state, no voltage). circuit_transient_step lists these for
// the step of time t and ends the job when the run did not record it.
void record_moving_circuit_step(double t, double dt, const double* x, int32_t first);
void free_moving_circuit_steps();
