// The solution files: "solutions" (every stored step of the run, read back
// by post-processing), the time-periodic start files and the single complex
// record of an AC run. The file starts with the unknown-link section of the
// potentials file and a two-value header; then one entry per stored step:
// the source values block (runs with moving coils only), the record
// {int32 step, float64 time, n float64 values}, and the sliding link records
// (runs with sliding surfaces). n is not stored: writer and reader agree on
// it (no_total_unknowns, doubled in AC runs).
#pragma once

#include <cstdint>

struct _BLOCKED_FILE;

// Appends one record and flushes, so a run that stops keeps every step
// written before.
void write_solution_record(int32_t step, double time, int32_t n, const double* values,
                           _BLOCKED_FILE* file);

// Reads one record; 1 when the step, the time and the n values all came
// (with n = 0 only step and time), 0 at the end of the file or on a short
// file.
int32_t read_solution_record(int32_t* step, double* time, int32_t n, double* values,
                             _BLOCKED_FILE* file);

// Appends the header of "solutions": the moving-coil flag (MOTION 1 or 4),
// then 1 when it is set, else the number of COIL sources.
void write_solution_header();

// The initial state of a run into x (n values, 2n in AC runs; zero without
// INITIAL_STEP) and the start of "solutions" (opened with "w": the
// unknown-link section and the header). Returns the unknown count of the
// run that wrote "old_solutions", or 0 when nothing was read. *time is left
// alone unless a stored step is read.
int32_t set_initial_solution(int32_t n, double* time, double* x);

// The stored step INITIAL_STEP of "old_solutions" matched to the present
// unknowns into x; the unknown count of the run that wrote it.
int32_t read_initial_state(int32_t n, double* time, double* x);
