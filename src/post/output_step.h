// The output-step selection of block "9_Output_Step": which steps of a
// static or transient run write results, the time-derivative scheme of
// stored steps, and the output counts of static, transient and AC runs.
//
// Written once while the control input is read (job thread), read-only
// afterwards; free_output_steps restores the start state.
#pragma once

#include <cstdint>

// One output step set: INITIAL_STEP, INITIAL_STEP + STEP_INTERVAL, ... up to
// and including LAST_STEP (INITIAL_STEP itself is selected even when
// LAST_STEP lies below it).
struct _OUTPUT_STEP_SET {
  int32_t initial_step;   // INITIAL_STEP
  int32_t last_step;      // LAST_STEP
  int32_t step_interval;  // STEP_INTERVAL, at least 1
};

struct _OUTPUT_STEP_SETS {
  _OUTPUT_STEP_SET* sets;       // set_count sets in input order, or null
  int32_t set_count;            // 0 until the block is read
  int32_t restart_file_option;  // RESTART_FILE_OPTION, 0 or 1
  int32_t all_step_output;      // ALL_STEP_OUTPUT, 0 or more
};

extern _OUTPUT_STEP_SETS output_step_sets;
// TIME_DIFF: scheme of the time derivative from stored steps, 1, 2 or 3
// once read (any other input value reads as 3).
extern int32_t time_diff;
// Outputs of the run: the output steps among 0 .. total_steps (the sum of
// NO_STEPS over the step groups) in static and transient runs; set from the
// output phases in AC runs.
extern int32_t output_count;

// Reads block "9_Output_Step" (JSON or cards), echoes it into the converted
// document, fills the records above and returns 0. Refused: a missing block
// or OUTPUT_STEP_SET, a set without three values, a STEP_INTERVAL below 1
// in any set, RESTART_FILE_OPTION other than 0 and 1, ALL_STEP_OUTPUT below
// 0 (json_fatal_error / json_block_error / card_error); on the first card
// also INITIAL_STEP below 1 or beyond the run's steps, LAST_STEP below
// INITIAL_STEP and CONT below 0.
int32_t read_output_step();

// 1 when some set selects step, else 0. Every set is asked, in any order.
int32_t is_output_step(int32_t step);

// The last step that the last set selects; needs at least one set.
int32_t last_output_step();

// STEP_INTERVAL of the first set, 0 when there is none: the samples per
// period of the FFT output.
int32_t first_output_step_interval();

// Points start, start + step, ... up to end (with a relative tolerance of
// 1e-6 at end, absolute 1e-20 when end is 0); step must be positive.
int32_t count_time_points(double start, double end, double step);

// A new zero-filled array of count sets (an earlier one is freed first).
void create_output_step_sets(int32_t count);

// Restores the start state of every record above.
void free_output_steps();
