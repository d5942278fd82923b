// The per-element maxima of the demagnetization indicators of magnets
// (MAGNETIZATION 2) over each averaging interval of stored steps, and their
// MAGNET record at the end of an interval.
#pragma once

#include <cstdint>

struct _BLOCKED_FILE;

// The three maxima per volume element: the shortfall q1 and the permeance
// coefficient q2 start at 1e-30, the fraction of remanence lost q3 at 0.
// allocate replaces any earlier arrays; free restores the start state.
void allocate_magnetization_extremes();
void free_magnetization_extremes();
bool magnetization_extremes_allocated();

// Raises the maxima with element_magnetization_quantity of every output
// element of a material bound to a MAGNET source, at the present solution
// (a NaN never replaces a stored value). Job thread only.
void update_magnetization_extremes();

// The maxima record of step at time through the writer table: rows {q1,
// q2, q3} of the elements update raises, in table order (none with
// ELEM_OUT 0), then the format's step record; then the maxima are reset.
void write_magnetization_extremes(_BLOCKED_FILE* file, int32_t step, double time);

// The maxima of volume element index i (q1, q2, q3), for tests.
void magnetization_extremes_of(int32_t i, double q[3]);
