// The work file of the Jiles-Atherton element states: the store of every
// stored step, so that a run continued from a stored step goes on with the
// histories the stored run had there.
//
// Layout (after the seal of the work-file layer, in the order written):
// int32 magic "QVJA", int32 version 1, int32 volume elements, int32
// MAT_POINTS, int64 records, int32 records per volume element (one per
// element, 0 for elements without a state); then per stored step int32
// step, double time and the records (8 doubles each, _JA_STATE order).
#pragma once

#include <cstdint>

struct _BLOCKED_FILE;

constexpr int32_t JA_STATE_FILE_MAGIC = 0x414a5651;  // "QVJA"
constexpr int32_t JA_STATE_FILE_VERSION = 1;

// Starts file (opened for replacing) with the layout of the store and the
// records of step 0 at time. Write failures end the job.
void open_jiles_atherton_state_file(_BLOCKED_FILE* file, double time);
// Appends the records of step at time.
void write_jiles_atherton_states(_BLOCKED_FILE* file, int32_t step, double time);

// Reads file (open for reading at its first byte after the seal) into the
// store, which must be allocated: the layout must be that of the store
// (else "file <name> holds the hysteresis states of another model: ..."),
// and the step must be there (else "Step <step> of file <name> cannot be
// read."). A short, damaged or non-finite record is refused as well; every
// refusal is a std::runtime_error through the failure protocol and leaves
// the store as it was. time receives the step's time.
void read_jiles_atherton_states(_BLOCKED_FILE* file, int32_t step, double* time);

// As read_jiles_atherton_states for a store over another view of the same
// mesh (post-processing reads the whole mesh, the solve may have run on the
// part that its steps evaluate): the records must be the same, element by
// element in table order (every element that has states in one has them,
// with as many points, in the other), whatever the elements without states.
void read_jiles_atherton_states_by_records(_BLOCKED_FILE* file, int32_t step, double* time);
