// The real-time circuit table "output_real_time": one line per time step of a
// static or transient run with the step, its time and the currents, voltages
// and fluxes of the network's listed elements and of the circuit's power
// supplies and field sources (one value for a source of its own time
// function), written and flushed while the run goes on so that another
// program can watch it. The three header lines name every value column.
//
// The line of a step is written once the window of kept steps around it is
// full, so that a time derivative over the kept steps is available: with
// TIME_DIFF 3 the line of step s follows the solve of step s + 1. The values
// come from the same source and circuit updates the stored-step post pass
// uses, so a line repeats the listing's circuit values of its step.
// Job thread only.
#pragma once

#include <cstdint>
#include "time_function/time_function.h"

struct _BLOCKED_FILE;

// Kept steps at most: the window of TIME_DIFF 3.
constexpr int32_t REAL_TIME_MAX_STEPS = 3;

struct _REAL_TIME_OUTPUT {
  // The unknown vectors of the kept steps (no_total_unknowns values each),
  // oldest first, with their times and step numbers; owned.
  double* step_vectors[REAL_TIME_MAX_STEPS];
  double step_times[REAL_TIME_MAX_STEPS];
  int32_t step_numbers[REAL_TIME_MAX_STEPS];
  // Time derivative of the unknowns at the written step; null in static
  // runs and with POTENTIAL 4, where no circuit value uses it. Owned.
  double* derivative;
  // The difference that derivative was taken with.
  _DIFFERENCE_WINDOW rate_window;
  // Window length n: 1, 2 or 3 (the step of a line is the newest kept step
  // for n 1 and 2, the middle one for n 3).
  int32_t window;
  // Vectors kept: n, but 2 for n 1 with a derivative, which the backward
  // difference takes from the step before.
  int32_t kept;
  int32_t unknowns;
  _BLOCKED_FILE* file;  // "output_real_time", text; owned
};

// Fills the object for a run of unknowns values per step (TIME_DIFF, the
// analysis and POTENTIAL 4 decide the window), keeps initial_solution as
// the state of step 0 at initial_time, creates "output_real_time" and
// writes its three header lines. A file that cannot be created ends the job
// (open_file: std::logic_error).
void open_real_time_output(_REAL_TIME_OUTPUT* object, int32_t unknowns, double initial_time,
                           const double* initial_solution);

// Once per solved step (step number, time at its end): keeps the solution
// and, once the window is full, writes and flushes the line of the window's
// step, its time derivative taken over the kept steps at their own times. The source amplitudes and
// circuit currents are left as they are for the newest step. A failed write ends the job: "write
// error in file output_real_time" (std::runtime_error).
void write_real_time_step(_REAL_TIME_OUTPUT* object, int32_t step, double time,
                          const double* solution);

// After the solve added correction (unknowns values) to the newest step:
// the kept steps move with it, so that the next line's time derivative is
// that of the corrected field, not the jump.
void shift_real_time_steps(_REAL_TIME_OUTPUT* object, const double* correction);

// At the end of the stepping: the line of the newest step when the window
// still holds it unwritten (TIME_DIFF 3), with the backward difference to
// the step before, so that the table ends with the run's last step.
void finish_real_time_output(_REAL_TIME_OUTPUT* object);

// Closes the file and releases the vectors; the object is left zeroed, so a
// second call does nothing. Safe on an object never opened.
void free_real_time_output(_REAL_TIME_OUTPUT* object);
