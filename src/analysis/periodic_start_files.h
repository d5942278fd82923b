// The periodic start value of time-periodic runs (TP_STEP): every step's
// solution is kept in one of two work files, which change roles every
// |TP_STEP| steps, so that each step of a period can read the solution of
// the same step one period before as a candidate start value of its solve.
// Job thread only.
#pragma once

#include <cstdint>

// Creates the two file records and the start vector (n values, zero) and
// hands the vector to the solver settings. Nothing when TP_STEP is 0.
void open_periodic_start_files(int32_t n);

// Before the step after step done: at every multiple of |TP_STEP| the file
// just written becomes the one read, and the other is emptied for writing.
void swap_periodic_start_files(int32_t done);

// Before step step is solved: once the step lies beyond TP_STEP x
// TP_STEP_OPTION and beyond the first period, the solution of step
// step - |TP_STEP| into the start vector. A record that is missing, of
// another step or not whole ends the job naming the file.
void read_periodic_start_value(int32_t step);

// After step step is solved: its solution x at time t is appended.
void write_periodic_start_value(int32_t step, double t, const double* x);

// Releases both records and the vector; safe when nothing was opened.
void close_periodic_start_files();
