// The work file "motion": the state of every dynamic motion at every step of a transient run,
// which post-processing takes the positions of the stored steps from, and which a restart reads
// back as "old_motion" (the "motion" of the stored run, copied) to go on from one of its steps.
//
// Layout (after the seal of the work-file layer): int32 magic "QVMO", int32 version 1, int32
// number of dynamic motions; then per step int32 step, double time and per motion, in the
// order of the list of dynamic motions, double position, velocity and force.
#pragma once

#include <cstdint>
#include <vector>

struct _BLOCKED_FILE;

constexpr int32_t MOTION_HISTORY_MAGIC = 0x4f4d5651;  // "QVMO"
constexpr int32_t MOTION_HISTORY_VERSION = 1;

struct _MOTION_HISTORY_ROW {
  int32_t step;
  double time;
  std::vector<double> states;  // position, velocity, force per motion
};

// Starts file (opened for replacing) for motions dynamic motions.
void write_motion_history_head(_BLOCKED_FILE* file, int32_t motions);
// Appends the present state of every dynamic motion as step at time.
void write_motion_history_row(_BLOCKED_FILE* file, int32_t step, double time);

// Every row of file (open for reading after its seal). Refused (std::runtime_error through
// the failure protocol, naming the file): another magic or version, another number of motions
// than motions, a row cut short, steps that do not rise, a time or state that is not a number.
std::vector<_MOTION_HISTORY_ROW> read_motion_history(_BLOCKED_FILE* file, int32_t motions);
