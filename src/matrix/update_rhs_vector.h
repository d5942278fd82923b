// The right-hand side b of a time step T x(n) = b: the R matrix of the step
// times the previous solution, the nonlinear and potential terms, and the
// sources weighted (1 - THETA) at the previous time and THETA at the new
// one.
#pragma once

#include <cstdint>

struct _SYSTEM_EQUATION;

// b = the step's right-hand side for the new time t and step dt (previous
// step dt_prev) from the previous solution x; without_sources stops before
// the source terms (the homogeneous step of the time-periodic correction).
// Nothing outside transient analyses. A run without an R matrix
// (POTENTIAL 4) forms its right-hand side elsewhere: calling this for it is
// an internal error.
void update_rhs_vector(int32_t n, const double* x, double* b, double t, double dt, double dt_prev,
                       _SYSTEM_EQUATION* system, int32_t without_sources);

// b += R2 x - w_old + w_new, w_old the masked R2 product of the previous
// step kept in system->extra, w_new that of x, written to system->extra_next.
// Calls within one step (the same x) give the same b.
void add_potential_rhs_terms(int32_t n, const double* x, double* b, _SYSTEM_EQUATION* system,
                             double dt);

// The step is accepted: its w_new becomes the w_old of the next step.
// Nothing when the run keeps no such terms.
void accept_potential_rhs_terms(_SYSTEM_EQUATION* system);

// The w that a run continued from a stored step starts with: the masked R2
// product of y, the solution of the step before the stored one, as the
// step after y left it in the stored run. Reads R and R2 for dt from
// "system_r_matrix", which the step has formed.
void start_potential_rhs_terms(const double* y, _SYSTEM_EQUATION* system, double dt);

// b += weight f(t) load vector for the COIL, SUFCUR, MPOTSUF and MAGNET
// sources that are not circuit driven (a MAGNET vector rebuilt first when
// marked); nothing when weight is 0.
void add_source_vectors_to_rhs(double* b, double t, double weight);

// The cyclic variant (CYCLE steps): within the first cycle the source sum
// is formed (and appended to "cyclic_source" when store is set); later
// steps replay it. b += weight s. Store set takes the sum at step k's own
// time, store 0 that at its start (step k - 1's sum); a step built again
// takes the sums of its first build. Coils driven by the field force are
// not in the sum.
void add_cyclic_source_rhs(int32_t n, double* b, int32_t k, double t, double weight, int32_t store);

// b += weight f(t) load vector for the coils that add_cyclic_source_rhs
// leaves out: those driven by the field force.
void add_driven_coil_vectors_to_rhs(double* b, double t, double weight);

// Releases the cyclic buffers (start state): before and after every time loop.
void free_cyclic_source_buffer();
