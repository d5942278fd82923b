// The flux density in the sliding gap: at every output step of a
// sliding-mesh run with GAP_B, B at the centre of each gap element (the
// stator's elements at the sliding face, which do not move), and the
// document "motorGapB.json" that lists them along the gap for every step.
//
// Job thread only.
#pragma once

#include <json/json.h>

#include <cstdint>

// Names and sizes the document for the gap elements of the stator mesh;
// the steps of an earlier pass are forgotten.
void init_gap_flux_density_samples();
// The output step and time, and B (curl A of the present solution) at the
// centre of every gap element. Does nothing before the set-up.
void collect_gap_flux_density(int32_t step, double time);
// The gap elements of the set-up (0 before it).
int32_t gap_flux_density_point_count();
// B (curl A of the present solution) at the centre of every gap element,
// three values each into B[3 x count].
void gap_flux_density_values(double* B);
// The output step and time with B given at the gap elements (three values
// each, in the order of gap_flux_density_values): the force FFT lists the
// harmonics of the steps' gap samples this way. Does nothing before the
// set-up.
void collect_gap_flux_density_values(int32_t step, double time, const double* B);
// The output step and time with the complex amplitudes of B at the gap
// elements (re, im of x, y and z, six values each): listed are the
// amplitudes of the document's components (radial and tangential for a
// turning motion), their vector's length as "absB". Does nothing before the
// set-up.
void collect_gap_flux_density_amplitudes(int32_t step, double time, const double* A);
// The "gapB" value of the collected steps, points ordered by the direction
// kind of a motion (1 x, 2 y, 3 z, 4 the angle about z with r, theta, z and
// the radial and tangential components); null before the set-up.
Json::Value build_gap_b_data(int32_t direction_kind);
// Writes "motorGapB.json" in the job folder when the set-up has run, points
// ordered by the first motion of block "19_Motion"; a file that cannot be
// written ends the job (write_json_document).
void write_gap_b_json();
// Forgets the document, so the next job starts without one.
void free_gap_b_json();
