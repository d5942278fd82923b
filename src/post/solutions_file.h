// The solution files "solutions" and "old_solutions": every stored step of a
// run as a binary record behind the unknown-link block, written by the
// analysis drivers and read back by the post-processing and by a later run
// that starts from a stored step.
//
// Layout (int32 / float64, little-endian, no padding):
//   1. the unknown-link block of "potentials" (write_potentials_file);
//   2. the header: magic, version, the moving-coil flag, and then 1 when
//      the flag is 1, else the number of COIL sources; from version 2 on
//      followed by the record of the input the steps were solved from
//      (io/input_digest.h);
//   3. per stored step: the source values (no_source_values float64, only
//      with moving coils), the _SOLUTION_RECORD {int32 step, float64 time,
//      n float64}, and the step's sliding link records (sliding meshes).
// n is not stored: it is no_unknowns_with_sliding, 2 n (real and imaginary
// part of each unknown in turn) for the record of an AC run. The scalar-
// potential analyses write a digest of their model (uint64) and their
// source count (int32) after the header, and the amplitude of every source
// after the n values of a record (analysis/scalar_system.h).
//
// A run writes it as "solutions.part" behind the seal of its work files
// (io/work_file_seal.h) and renames it when the solve has ended: a run that
// stops keeps every step written before it in the part file, and a later
// post-processing never takes them for the whole run. Every write is checked
// and flushed at once, so a full disk ends the job. A file that ends inside
// an entry is refused when it is read.
#pragma once

#include <cstdint>

#include "io/input_digest.h"

struct _BLOCKED_FILE;

constexpr int32_t SOLUTIONS_MAGIC = 0x53585651;  // "QVXS"
// Version 1 has no record of its input; files of both versions are read,
// version 2 is written.
constexpr int32_t SOLUTIONS_VERSION = 2;
constexpr int32_t SOLUTIONS_VERSION_WITHOUT_INPUT = 1;

struct _SOLUTION_RECORD {
  int32_t step;   // 0 = the initial state
  double time;    // seconds (0.0 for AC)
  double* values; // n values, owned by the caller
};

// The header as stored after the unknown-link block.
struct _SOLUTION_HEADER {
  int32_t moving_coils;  // 1 when the run has moving coils (MOTION 1 or 4)
  int32_t coil_count;    // 1 with moving coils, else the number of COIL sources
  _INPUT_DIGEST input;   // count 0 in a file of version 1
};

// Writes step, time and the n values, then flushes the record. A failed
// write or flush ends the job: "write error in file <name>"
// (std::runtime_error).
void write_solution_record(int32_t step, double time, int32_t n, const double* values,
                           _BLOCKED_FILE* file);

// Appends n float64 to "solutions" (nothing for n = 0) and flushes; the
// source values of a step, written before the step's record.
void append_solution_values(const double* values, int32_t n);

// Appends the header to "solutions" (after the unknown-link block), with
// the record of the control input of this job (input_json).
void write_solution_header();

// Reads and checks the header at the current position, with the record of
// the input from version 2 on. A file that is not a solution file or has
// another version: "file <name> is not a solution file of this version."; a
// damaged record of the input: read_input_digest's error (both
// std::runtime_error).
_SOLUTION_HEADER read_solution_header(_BLOCKED_FILE* file);

// Skips the unknown-link block of an open solution file from its start and
// holds its counts to the model's (no_unknowns, no_unknowns_with_sliding
// as "potentials" gave them): another count is the logic error "file
// <name> holds a solution of <k> unknowns, the model has <n>; rerun the
// solve (SOLVE_EQUATION 1)." The file then stands at the solution header.
void check_solution_unknowns(_BLOCKED_FILE* file);

// Reads one record (for n = 0 only step and time). Returns 1 when it was
// read whole, 0 at the end of the file. A file that ends inside the record:
// "file <name> is truncated in the record of step <s>."; a time or value
// that is not finite: "file <name> holds a value that is not a number in
// the record of step <s>." (both std::runtime_error).
int32_t read_solution_record(int32_t* step, double* time, int32_t n, double* values,
                             _BLOCKED_FILE* file);

// The next record of "solutions" (values only for n != 0), then, with
// sliding meshes, the step's sliding link records. 0 at the end of the file.
int32_t read_stored_step(int32_t* step, double* time, int32_t n, double* values);

// The source values in front of the next entry of "solutions": with moving
// coils and n != 0 read into buffer, or skipped when buffer is null; 0 when
// the file ends there. Otherwise nothing. Also turns an AVERAGE of -2 into
// -1 (the heat averaging marks its pass over the stored steps so).
int32_t read_stored_step_extra(int32_t n, double* buffer);

// Finds step wanted in "old_solutions" (open for reading): when positioned
// is 0 the file stands right after the unknown-link block and the header is
// read here; when 1 an earlier call stopped at *step. Steps before wanted
// are skipped (their values read into the buffer when the play model needs
// the history). Found: *step = wanted, time and values set, a note in
// "output". Not found: "FREAD error!" when the file ended, then the logic
// error "******** initial_solution cannot be read from file old_solutions
// <last>, <wanted> ************".
void read_initial_solution(int32_t wanted, int32_t* step, double* time, int32_t n, double* values,
                           int32_t extra, int32_t positioned);

// Finds step wanted from the current position of an open solution file
// without ending the job: a missing step leaves *step, time and values as
// they were (at most one "FREAD error!" or "FSEEK error!" on "stderr").
// wanted < 0 reads nothing.
void read_previous_solution(int32_t wanted, int32_t* step, double* time, int32_t n,
                            double* values, int32_t extra, int32_t has_extra,
                            _BLOCKED_FILE* file);
