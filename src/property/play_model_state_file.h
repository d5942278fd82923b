// The play-model element states in the work file "hysteresis_states": the
// store of every stored step, so that a run continued from a stored step
// goes on with the histories the stored run had there.
//
// Layout (after the seal of the work-file layer, in the order written):
// int32 magic "QVPM", int32 version 1, int32 volume elements, int32
// MAT_POINTS, int64 records, int64 play-state values, then per volume
// element int32 records and int32 play-state values of one record; then
// per stored step int32 step, double time, the records (8 doubles each,
// _PLAY_STATE order) and the play-state values of all records.
#pragma once

#include <cstdint>

struct _BLOCKED_FILE;

constexpr int32_t PLAY_STATE_FILE_MAGIC = 0x4d505651;  // "QVPM"
constexpr int32_t PLAY_STATE_FILE_VERSION = 1;

// Starts file (opened for replacing) with the layout of the store and the
// records of step 0 at time. Write failures end the job.
void open_play_model_state_file(_BLOCKED_FILE* file, double time);
// Appends the records of step at time.
void write_play_model_states(_BLOCKED_FILE* file, int32_t step, double time);

// Reads step of file (open for reading after its seal) into the allocated
// store. Refused (std::runtime_error through the failure protocol, naming
// the file, the store left as it was): another magic or version, a layout
// other than the store's (element count, MAT_POINTS, record and value
// counts, records or values of an element), a short file, a value that is
// not a number, a step that is not there. time receives the step's time.
void read_play_model_states(_BLOCKED_FILE* file, int32_t step, double* time);

// As read_play_model_states for a store over another view of the same mesh
// (post-processing reads the whole mesh, the solve may have run on the part
// that its steps evaluate): the records must be the same, element by
// element in table order (every element that has states in one has them,
// with as many points and play-state values, in the other), whatever the
// elements without states.
void read_play_model_states_by_records(_BLOCKED_FILE* file, int32_t step, double* time);

// The solve's start of the store: allocated over the solve's elements and,
// for a run that starts from a stored step, loaded from
// "old_hysteresis_states" (a missing file ends the job saying to copy it);
// then "hysteresis_states" opened with step 0 at time.
void start_play_model_states(double time);
