// The initial state of a transient or AC run from a step that an earlier
// run stored in "old_solutions", moved into this run's numbering through
// the unknown-link block at the head of that file; the start of this run's
// own "solutions"; and the difference formulas over stored steps.
#pragma once

#include <cstdint>
#include "time_function/time_function.h"

// The solution of step INITIAL_STEP - 1 of the earlier run (DATA_TYPE 0
// and 3), or the AC start's value one step before INITIAL_PHASE (DATA_TYPE
// 1), in this run's numbering (n values of set_initial_solution), kept for
// transient runs with an analysis variant; owned here, released by
// free_previous_step_solution.
extern double* previous_step_solution;
extern int32_t previous_step_solution_count;
void free_previous_step_solution();

// n is this run's no_unknowns_with_sliding; x has room for n values (2 n in
// AC runs) and receives the initial state; *time the time of the stored
// step when one is read. Returns the earlier run's no_unknowns, or 0 when
// nothing was read. Starts "solutions" (unknown-link block and header).
// An old file that does not fit this model ends the job with a logic error
// naming the edge, node or count; nothing is written to "solutions" then.
int32_t set_initial_solution(int32_t n, double* time, double* x);

// Time derivatives over stored steps t[0..2], v[0..2], for k < n:
// scheme 1, 2: out = (v1 - v0)/(t1 - t0); scheme 3: the mean of the
// backward and forward differences around step 1; other schemes leave out
// as it is. With keep, an unknown whose keep byte is 0 takes the value (v1,
// or (v1 + v2)/2 for scheme 3) instead of the derivative.
void solution_value_and_derivative(int32_t scheme, int32_t n, const double* t,
                                   double* const* v, double* out, const char* keep);

// The window of those differences for scheme 1, 2 or 3 over the same t, which a rate of a
// time function listed beside the derivatives takes.
_DIFFERENCE_WINDOW solution_difference_window(int32_t scheme, const double* t);

// dt = t[i] - t[i-1]; out[k] = (v[i][k] - v[i-1][k]) / dt; returns dt.
double solution_time_derivative(int32_t i, int32_t n, const double* t, double* const* v,
                                double* out);
