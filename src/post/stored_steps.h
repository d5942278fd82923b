// The stored steps of "solutions" read forward one at a time, each with its
// time derivative by the backward difference to the stored step before it:
// the state the per-step driver and the averaging over a period evaluate.
//
// Job thread only. While a reader is open, the run's solution and
// second_solution point into its vectors; close_stored_steps (also called
// by the destructor, so every way out of a pass runs it) puts them back.
#pragma once

#include <cstdint>
#include <vector>

struct _STORED_STEPS {
  std::vector<double> present, previous, rate;
  int32_t unknowns = 0;  // no_unknowns_with_sliding
  int32_t step = 0;      // of the step read last
  double time = 0.0;
  double dt = 0.0;  // time - time of the step before; 0 for the first
  bool have_step = false;
  bool open = false;
  ~_STORED_STEPS();
};

// Opens "solutions" for reading, skips its unknown-link block (whose counts
// must be the model's, check_solution_unknowns) and checks its header;
// points solution and second_solution at the reader's vectors.
void open_stored_steps(_STORED_STEPS* steps);

// Reads the next stored step: solution = its vector, second_solution =
// (x - x_before) / dt (0 for the first step read). Returns 0 at the end of
// the file. A file without any step, or whose step numbers do not rise,
// ends the job (std::runtime_error naming "solutions").
int32_t next_stored_step(_STORED_STEPS* steps);

// Closes "solutions" and clears solution and second_solution.
void close_stored_steps(_STORED_STEPS* steps);
