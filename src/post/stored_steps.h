// The stored steps of "solutions" read forward one at a time through a
// window of the last two or three of them, from which the state that the
// per-step driver and the averaging over a period evaluate is built: the
// field of the reported step and its time derivative by the TIME_DIFF
// scheme.
//
// Job thread only. While a reader is open, the run's solution and
// second_solution point into its vectors; close_stored_steps (also called
// by the destructor, so every way out of a pass runs it) puts them back.
#pragma once

#include <cstdint>
#include <vector>
#include "post/sliding_mean_links.h"
#include "time_function/time_function.h"

// How the reported state is taken from the window (slot 0 the oldest).
enum {
  // The step read last, its derivative the backward difference to the
  // stored step before it whatever its number (0 for the first step, and
  // for every step of a static run): the state of static runs and of
  // POTENTIAL 4, whose steps carry no rate.
  STORED_LATEST = 0,
  // TIME_DIFF 1: the later of two consecutive steps, backward difference.
  STORED_BACKWARD = 1,
  // TIME_DIFF 2: the mean of two consecutive steps at their mid time, the
  // difference of the two as its rate; step number of the later, dt 0.
  STORED_MEAN = 2,
  // TIME_DIFF 3: the middle of three consecutive steps, the mean of the
  // backward and the forward difference as its rate; dt to the next step.
  // The last stored step follows with its backward difference.
  STORED_CENTRAL = 3,
};

struct _STORED_STEPS {
  std::vector<double> slots[3];  // the kept stored vectors, oldest first
  int32_t slot_step[3] = {0, 0, 0};
  double slot_time[3] = {0.0, 0.0, 0.0};
  int32_t scheme = STORED_LATEST;
  int32_t kept = 2;                   // slots the scheme keeps
  int32_t filled = 0;                 // slots read so far, at most kept
  std::vector<double> present, rate;  // the reported state
  // The difference the rate was taken with; count 0 where the rate is not a
  // difference of the window (STORED_LATEST).
  _DIFFERENCE_WINDOW window;
  // 0 for the unknowns whose "rate" is their present value (the node
  // potentials of PHI_OPTION); empty when there are none.
  std::vector<uint8_t> present_valued;
  int32_t unknowns = 0;               // no_unknowns_with_sliding
  // The reported position once ready: its step number, time and step length.
  int32_t step = 0;
  double time = 0.0;
  double dt = 0.0;
  bool ready = false;  // the window holds what the scheme needs
  // STORED_CENTRAL at the end of the file: the last step, reported with
  // its backward difference.
  bool trailing = false;
  bool open = false;
  // TIME_DIFF 2 of a sliding-mesh run: the face lists of the two steps.
  _SLIDING_MEAN_LINKS mean_links;
  ~_STORED_STEPS();
};

// The scheme of the run's per-step post: STORED_LATEST for static runs and
// POTENTIAL 4, else TIME_DIFF.
int32_t run_stored_step_scheme();

// Opens "solutions" for reading, skips its unknown-link block (whose counts
// must be the model's, check_solution_unknowns) and checks its header;
// points solution and second_solution at the reader's state vectors.
void open_stored_steps(_STORED_STEPS* steps, int32_t scheme);

// Reads the next stored step into the window and sets step, time, dt and
// ready for the reported position (ready stays false until the window is
// full; STORED_LATEST is ready from the first step). Returns 0 at the end of
// the file; STORED_CENTRAL first reports the last stored step once more
// (trailing), as the middle of a window it never becomes. A file without any step, or whose step
// numbers do not rise, ends the job (std::runtime_error naming "solutions").
int32_t next_stored_step(_STORED_STEPS* steps);

// Builds the reported state of a ready window: solution (present) and
// second_solution (rate). A difference over stored steps that are not
// consecutive would span several steps and give a rate, and so losses, of
// the wrong size: such a window ends the job (std::logic_error naming the
// missing step), except under STORED_LATEST.
void build_stored_state(_STORED_STEPS* steps);

// The window the reported rate was taken with, or null where it is not a
// difference (time functions then take their derivative).
const _DIFFERENCE_WINDOW* stored_rate_window(const _STORED_STEPS& steps);

// Closes "solutions" and clears solution and second_solution.
void close_stored_steps(_STORED_STEPS* steps);
