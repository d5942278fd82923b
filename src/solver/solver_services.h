// What the linear solvers ask of the sliding interfaces, the analysis
// drivers and the network owner. Until an owner is built its part is a
// stand-in (controller/missing_subsystems.cpp).
#pragma once

#include <cstdint>

struct _FIELD_SOURCE;

// Adds the unknowns and non-zeros of the sliding extension to n and nnz
// (non-zeros as the system equation counts them for the run's kind).
void sliding_extension_counts(int32_t* n, int32_t* nnz);

// True while the drivers ask every load to read the matrix files again.
bool matrix_reload_requested();

// True when the network's flag word forces a reload of the matrices.
bool network_flags_set();

// After an ordering, u -> permutation[u - 1] in the unknown lists held by
// the kind data of a surface-potential source (EPOTSUF, TEMPSUF) that
// carries unknowns, and in the coupling lists of the voltage-driven power
// supplies; links of codes 1 and 12 (and 3 when keep_code_3 is set) keep
// their numbers.
void renumber_potential_source_unknowns(_FIELD_SOURCE* source, const int32_t* permutation,
                                        int32_t keep_code_3);
void renumber_power_supply_unknowns(const int32_t* permutation, int32_t keep_code_3);

// The number of the current time step of the time loop.
int32_t current_step_number();

// The correction vector of the time-periodic correction record, or null
// when no such record exists; and its per-unknown mask of moving-part
// unknowns, or null.
const double* tp_correction_vector();
const unsigned char* tp_unknown_mask();
