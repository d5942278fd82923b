// What the linear solvers ask of the sliding interfaces, the analysis
// drivers and the network owner. Until an owner is built its part is a
// stand-in (controller/missing_subsystems.cpp).
#pragma once

#include <cstdint>

// Adds the unknowns and non-zeros of the sliding extension to n and nnz
// (non-zeros as the system equation counts them for the run's kind).
void sliding_extension_counts(int32_t* n, int32_t* nnz);

// True while the drivers ask every load to read the matrix files again.
bool matrix_reload_requested();

// True when the network's flag word forces a reload of the matrices.
bool network_flags_set();

// Renumbers the unknown numbers held by the field sources (coupling lists,
// surface entries, surface-potential lists) and by the voltage-driven power
// supplies after an ordering: u -> permutation[u - 1], except links of codes
// 1 and 12, and of code 3 when keep_code_3 is set.
void renumber_source_unknowns(const int32_t* permutation, int32_t keep_code_3);

// The number of the current time step of the time loop.
int32_t current_step_number();

// The correction vector of the time-periodic correction record, or null
// when no such record exists; and its per-unknown mask of moving-part
// unknowns, or null.
const double* tp_correction_vector();
const unsigned char* tp_unknown_mask();
