// The work file of the magnet states: the demagnetization of every state
// of every stored step, so that post-processing and a run continued from a
// stored step see the magnets as the solve left them.
//
// Layout (after the seal of the work-file layer, in the order written):
// int32 magic "QVDM", int32 version 1, int32 magnet elements (those that
// own states), int32 MAT_POINTS, int64 states, per magnet element (in
// ascending element number) int32 element number and int32 states; then
// per stored step int32 step, double time and the states (3 doubles each:
// b_along, knee, remanence_loss, in state order).
#pragma once

#include <cstdint>

struct _BLOCKED_FILE;

constexpr int32_t DEMAGNETIZATION_FILE_MAGIC = 0x4d445651;  // "QVDM"
constexpr int32_t DEMAGNETIZATION_FILE_VERSION = 1;

// Starts file (opened for replacing) with the layout of the store and the
// states of step 0 at time. Write failures end the job.
void open_demagnetization_file(_BLOCKED_FILE* file, double time);
// Appends the states of step at time.
void write_magnet_states(_BLOCKED_FILE* file, int32_t step, double time);

// Reads the layout of file (open for reading at its first byte after the
// seal): it must be that of the store, which must be allocated (else "file
// <name> holds the magnet states of another model: ...").
void read_demagnetization_layout(_BLOCKED_FILE* file);
// Reads forward to the record of step and takes its states into the store;
// time receives the step's time. A step not found before the end ("Step
// <step> of file <name> cannot be read."), a short record and a state that
// no magnet can be in (not finite, a negative remanence loss, a level
// beyond 10 T), are refused (std::runtime_error) and leave the store as it was.
void read_magnet_states(_BLOCKED_FILE* file, int32_t step, double* time);

// Post-processing: the states of stored step step, from
// "demagnetization_solution" (opened, with the store, at the first call);
// nothing without TYPE 1 magnets. finish_stored_magnet_states closes the
// file and releases the store.
void load_stored_magnet_states(int32_t step);
void finish_stored_magnet_states();
