// The source term of the system at an instant or an angular frequency from
// the unit load vectors of the field sources, the load vectors of moving
// coils with their record in "coil_inductances", and the history of coil
// vectors from which post-processing takes the voltages induced in moving
// coils.
//
// The work data (edge work array, source-edge matrix, source values) is
// owned here from prepare_load_vectors to free_load_vectors. Job thread
// only.
#pragma once

#include <cstdint>

#include "io/files.h"

// The vector of source values of moving-coil runs (no_source_values values;
// null otherwise), appended to the solution file with each stored step.
extern double* source_values;

// "coil_inductances": the coil load vectors of each step (null: not open).
extern _BLOCKED_FILE* coil_inductances_file;

// rhs (n) = sum over the sources that are not circuit driven of amplitude(t)
// x load vector; in static runs also the currents of the power supplies or
// of the FEM elements of a network.
void load_vector_at_time(double t, int32_t n, double* rhs);

// rhs (n complex pairs) = the AC source term at angular frequency w,
// including the CIRCUIT supplies and circuit-driven surface currents; under
// POTENTIAL 4 a COIL's vector takes -w^2 times its phasor. A source
// without time function that no CIRCUIT or NETWORK drives: "No set
// Field_sources in CIRCUIT or NETWORK, id=<series id>" to "stderr" and
// "check", then std::logic_error.
void circuit_load_vector_complex(double w, int32_t n, double* rhs);

// Recomputes the load vector of every COIL source at the present coil
// position (times region_factor) and appends them to "coil_inductances"
// when it is open.
void calculate_load_vector(int32_t n);

// Appends source_values to the solution file.
void append_source_values_to_solution();

// values (n) = the sum over the COIL sources of their present amplitude
// times their edge values (the line integrals of the source potential at
// the position of the last calculate_load_vector).
void add_coil_source_vectors(double* values, int32_t n);

// Moving-coil runs: source_values of the present coil positions and
// amplitudes, appended to the solution file (before the step's record,
// where post-processing reads them); nothing otherwise.
void append_moving_coil_source_values();

// History slot k (0..3) of every COIL source: the next vector read from
// "coil_inductances" (the old one freed), or its values cleared.
void read_coil_vectors(int32_t k);
void clear_coil_vectors(int32_t k);
// Rotates the history slots by one: m = 1 exchanges 0 and 1; m > 1 moves
// 1..m-1 down and slot 0 to m-1. Transient runs with CALC_IND only.
void shift_coil_vector_history(int32_t m);
// Each COIL source's load vector from its history (scheme 2: the mean of
// slots k-1 and k, merged by unknown, into slot k; 3: slot k, and slot 3
// becomes slot k-1; other: slot 0).
void select_coil_vectors(int32_t scheme, int32_t k);
// Induced voltage of every moving COIL source from the history slots, the
// times t[0..2], the solutions x[0..2] and their derivatives dx[1..2]
// (dx[0] unused).
void coil_induced_voltages(int32_t scheme, const double* t, const double* const* x,
                           const double* const* dx);

// Reads the run's source vectors back and creates the work data.
void prepare_load_vectors(int32_t n);
// Releases the work data (start state).
void free_load_vectors();

// The mean of two vectors merged by unknown: 0.5 (a + b), an unknown in
// only one counting 0 in the other. A new vector.
struct _SPARSE_VECTOR;
_SPARSE_VECTOR* sparse_vector_mean(const _SPARSE_VECTOR* a, const _SPARSE_VECTOR* b);
