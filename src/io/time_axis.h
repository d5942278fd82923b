// The time axis of a run: the step groups of block "8_Calculation_Step"
// with its cyclic-source and time-periodic settings, and the frequency
// record of block "8_2_Calculation_Frequency" of AC runs.
//
// Written once while the control input is read (job thread), read-only for
// the rest of the job, released by free_time_axis.
#pragma once

#include <cstdint>

// One group of equal time steps.
struct _TIME_STEP_GROUP {
  int32_t no_steps;   // NO_STEPS, at least 1 (0 in the single group of AC runs)
  double delta_time;  // DELTA_TIME in seconds, greater than 0 (0 in AC runs)
};

extern _TIME_STEP_GROUP* step_groups;  // step_group_count groups in input order
extern int32_t step_group_count;       // at least 1 once read
extern double initial_time;            // INITIAL_TIME: time of step 0
extern int32_t total_steps;            // sum of NO_STEPS over the groups
extern int32_t cycle;                  // CYCLE: steps of one source cycle; 0 none
extern int32_t tp_step;                // |TP_STEP|: 0 no periodic start value
extern int32_t tp_step_sign;           // sign of TP_STEP (set when it is not 0)
extern int32_t tp_step_option;         // TP_STEP_OPTION, 0 read as 1

// Records the time-periodic correction builds for itself; defined there.
struct _TP_EEC_SYSTEM;
struct _TP_EEC_OPTION_SETTINGS;
struct _TP_EEC_SYSTEM_INFO;
struct _CG_ITERATION;

// Settings and run state of the time-periodic explicit error correction;
// zero-filled when made. This block sets period_steps, period_sign,
// weight_scheme, back_steps, option and max_corrections; read_tp_eec sets
// option_settings; the correction code sets up, uses and releases the rest.
struct _TP_EEC {
  int32_t period_steps;   // |N_CORRECT|: steps from one correction to the next
  int32_t period_sign;    // +1: repeats after the period; -1: with reversed sign
  int32_t weight_scheme;  // always 0
  int32_t back_steps;     // N_BACK
  double weights[6];
  _TP_EEC_SYSTEM* correction_system;
  double* start_term;
  double* correction_term;
  double* back_term;
  double* start_value_term;
  double* option_term;
  uint8_t* link_mask;
  uint8_t* unknown_mask;
  int32_t steps_in_period;
  int32_t option;  // TP_EEC_OPTION
  _TP_EEC_OPTION_SETTINGS* option_settings;
  double last_norm;
  int32_t converged;
  int32_t corrections_done;
  int32_t max_corrections;  // MAX_NO_CORRECTION; 0 no count limit
  // A restart: the corrections the stored run applied up to the step the
  // run starts from, which count against MAX_NO_CORRECTION.
  int32_t restored_corrections;
  _CG_ITERATION* solver_settings;
  _TP_EEC_SYSTEM_INFO* system_info;
  int32_t vector_length;  // unknowns of the run vectors (set by the correction)
  int32_t cycle_open;     // 1 while a correcting cycle has its start value
};

// Null unless N_CORRECT is not 0.
extern _TP_EEC* tp_eec;

// Reads block "8_Calculation_Step" (JSON or cards), checks, echoes and
// fills the settings above; returns 0 at once, reading nothing, in AC runs.
// Failures end the job (json_fatal_error / json_block_error / card_error).
int32_t read_calculation_step();

// Reads the further settings of the TP-EEC variants with TP_EEC_OPTION 3 or
// more (or -2 or less) into tp_eec->option_settings, from the JSON object
// "TP_EEC" or the next cards (option/time_periodic_correction_input.cpp).
int32_t read_tp_eec();

// The AC frequency record; the rest of the system reads angular_frequency.
struct _FREQUENCY {
  double frequency;               // FREQUENCY in Hz, greater than 0
  double angular_frequency;       // 2 pi FREQUENCY in rad/s
  double current_frequency;       // equal to FREQUENCY
  double max_frequency;           // MAX_FREQUENCY: 0 or at least FREQUENCY
  int32_t no_calculation_points;  // NO_CALCULATION_POINTS, at least 0
};

// Null until block 8_2 is read.
extern _FREQUENCY* frequency;

// Reads block "8_2_Calculation_Frequency" (JSON or two cards): the
// frequency record, the output phase range (post_initial_phase,
// post_last_phase, post_phase_interval of io/post_settings.h) and the AC
// time table of one empty step group. Failures end the job.
int32_t read_calculation_frequency();

// A new table of count zero-filled groups in step_groups (an earlier one is
// freed first); step_group_count = count.
void create_step_groups(int32_t count);

// Restores the start state of everything above (frees the groups, the
// TP-EEC record with its work vectors and the frequency record).
void free_time_axis();
