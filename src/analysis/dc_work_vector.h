// The DC work vector of the POTENTIAL 4 formulation: one value per mesh
// edge (by its position in the edge table) holding dA_s/dt, the time
// derivative of the source vector potential that drives the eddy currents,
// built from the time-function derivatives of the sources (or, in AC runs,
// of their phasors) or from two stored vectors. Post-processing builds and
// reads it; its final release frees it.
#pragma once

#include <cstdint>

// The work vector, null until built.
extern double* dc_work_vector;

// Sets every field source's amplitude derivative (0 for a circuit-driven
// source or one without time function, else the time function's derivative
// at t), then dc_work_vector[e] = the sum over the COIL sources of the
// derivative times the source's value on edge e, for e < n.
void dc_source_derivative_vector(double t, int32_t n);

// The same at the phase phi of an AC run at angular frequency omega: each
// source's amplitude derivative is the rate of its phasor, -omega AMPLITUDE
// sin(phi + PHASE) of its time function (0 for a circuit-driven source or
// one without time function).
void dc_source_phasor_rate_vector(double omega, double phi, int32_t n);

// Moving coils: dc_work_vector[e] = (sum over the COIL sources of their
// value times their value on edge e at t1, less the same at t0) / (t1 - t0)
// for e < n (by the edges' places in the edge table), each coil where its
// motion puts it at either time: the rate of a backward step from t0 to t1,
// the motion's part included. Leaves the motions at t1.
void dc_moving_coil_rate_vector(double t0, double t1, int32_t n);

// dc_work_vector[i] = values[i] for i < n: a rate stored with a step.
void dc_rate_from_values(const double* values, int32_t n);

// dc_work_vector[i] = (pair[1][i] - pair[0][i]) / dt for i < n.
void dc_time_derivative(double* const pair[2], double dt, int32_t n);

// Releases the work vector (start state).
void free_dc_work_vector();
