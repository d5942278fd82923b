// The hysteresis element states of the stored steps (Jiles-Atherton or play
// model, one kind per job) as post-processing
// evaluates them: each stored step's field comes with the states the solve
// committed at it, read from "hysteresis_states", so that H, the energy of
// the histories, the magnetization, the forces and the integrated flux
// density of a hysteretic material are those of the history that led to the
// step (a replay of the stored steps alone would miss the steps between
// them and start from another state).
//
// Job thread only, between the element passes of a step.
#pragma once

#include <cstdint>

// With hysteresis materials: allocates the state store of their kind over the
// volume elements of the post mesh view and opens "hysteresis_states"
// (seal-checked). A missing file ends the job naming it and saying to rerun
// the solve. Without such materials nothing is done.
void open_hysteresis_post_states();

// Loads the states of stored step `step` (time `time`, the time "solutions"
// gives it) into the store. A step the file lacks, a layout of another
// model or a damaged record ends the job naming the file; a step stored at
// another time than in "solutions" ends it as the file of another run
// (a time that is not a number takes the step at whatever time it has).
// Without an open states file nothing is done.
void load_hysteresis_post_states(int32_t step, double time);

struct _STORED_STEPS;
// The states of the reported position of a ready window: those of its step,
// or, for the mean of two steps (TIME_DIFF 2), those of the earlier one, from
// which the evaluation walks on to the mean field in the direction the
// field went.
void load_hysteresis_states_of(const _STORED_STEPS& steps);

// The energy of the loaded histories per material (J, the integral of
// H . dB from the demagnetised state over the material's evaluation points,
// times the mesh's symmetry factor is the caller's), indexed by the
// material's position in the material table; entries of other materials are
// 0. per_material holds no_mat_ids values.
void hysteresis_energy_per_material(double* per_material);

// True while the states of the stored steps are open.
bool hysteresis_post_states_open();

// Closes the file and releases the store (also on the way out of a failed
// pass: see HysteresisPostStates).
void close_hysteresis_post_states();

struct HysteresisPostStates {
  HysteresisPostStates() { open_hysteresis_post_states(); }
  ~HysteresisPostStates() { close_hysteresis_post_states(); }
  HysteresisPostStates(const HysteresisPostStates&) = delete;
  HysteresisPostStates& operator=(const HysteresisPostStates&) = delete;
};
