// The network's share of the transient field system: its couplings in the
// matrix profile, its terms of the step matrix T, the resistances of its
// switches and variable resistors at each step, and its right-hand-side
// terms.
//
// Each loop row is the loop's voltage equation times -THETA dt (resistive
// and source terms weighted THETA_NETWORK at the new time), each capacitor
// row C dv/dt = -i times THETA, so the stored lower triangle stands for a
// symmetric matrix. Notation: l(e) the coupling list of element e (its
// loop currents), q(e) the voltage unknown of a capacitor, s the load
// vector of a FEM element's series. Every operation returns at once without
// a network. Job thread only.
#pragma once

#include <cstdint>

#include "matrix/matrix_profile.h"

struct _SPARSE_MATRIX;

// The number of network cliques (one per element, one per mutual
// inductance), and clique k: the loop (and capacitor) unknowns it couples.
int64_t network_profile_clique_count();
void add_network_profile_clique(int64_t k, _INT_LIST* list);

// T of step length dt (lower values of profile).
void add_network_terms_to_r_t_matrix(double* values, const _MATRIX_PROFILE* profile, double dt);

// Beside moving coils (COIL_MOTION with COIL windings in the network) T leaves out the
// terms of the coils' vectors and inductances; add_network_motion_terms adds them to each
// reloaded step matrix, where the coils stand at the step's time.
bool network_follows_moving_coils();
void add_network_motion_terms(double* values, const _MATRIX_PROFILE* profile, double dt);

// The switches and variable resistors at t: pair(l, l, -THETA THETA_NETWORK
// dt R(t)) into the reloaded matrix (both triangles when it is asymmetric).
void add_network_variable_resistances(_SPARSE_MATRIX* matrix, double t, double dt);

// Newton terms of the nonlinear elements at the iterate x (time t, step
// dt): with V(I) and V'(I) of each law, pair(l, l, THETA THETA_NETWORK dt
// V') into the matrix and -THETA THETA_NETWORK dt V c_i into the residual
// rhs of the increment. True when the step's iteration needs them.
bool network_newton_terms();
void add_nonlinear_network_jacobian(_SPARSE_MATRIX* matrix, double* rhs, const double* x, double t,
                                    double dt);

// The right-hand side of a step from t0 = t - dt to t: the terms of the
// previous solution x_prev, then the sources at t.
void network_rhs_from_solution(int32_t n, double* rhs, const double* x_prev, double t0, double dt);
void network_rhs_update(int32_t n, double* rhs, double t, double dt);

// The matrix of the solution terms of network_rhs_from_solution (the source
// values and currents left out), added into a non-symmetric matrix of the
// lower pattern profile: lower holds entry (i, j) for j <= i, upper entry
// (j, i) at the same position. The R side of the time-periodic correction
// matrix; a network with switches, variable resistors or nonlinear elements
// has no fixed R side (the caller refuses it).
void add_network_time_periodic_terms(double* lower, double* upper, const _MATRIX_PROFILE* profile,
                                     double dt);
// per_unknown[u - 1] = value for every loop-current and capacitor-voltage
// unknown u of the network.
void set_network_row_values(double* per_unknown, double value);
// True when every FEM element's loop row carries the flux linkage of its
// series (no surface current with PHI_OPTION), so that the loop rows of a
// matrix built from T and R differ from its field columns by one factor.
bool network_rows_link_every_series();

// True when the step matrix must be reloaded every step (switches and
// variable resistors).
bool network_flags_set();

// AC (angular frequency w): the complex loop equations Z I = V times j / w
// into the complex matrix (values side by side), and the source terms of
// the complex right-hand side (unknown u at position u - 1). The parts of
// the network that feed a rotor series run at w times rotor_factor (the
// rotor's slip; source/network/network_rotor_parts.h).
void add_network_terms_to_ac_matrix(double* values, const _MATRIX_PROFILE* profile, double w,
                                    double rotor_factor);
void network_ac_sources(int32_t n, double* rhs, double w, double rotor_factor);
