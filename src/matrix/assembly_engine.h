// Parallel assembly of element-matrix files into system value arrays.
//
// The job thread reads the records of a file in batches; a team scatters
// each batch: thread t walks a contiguous chunk of records and files every
// contribution (value position, target array, member code, value) under the
// range of positions it falls in; then thread r adds the contributions of
// range r from all threads, in thread order. Every entry therefore receives
// its contributions in record order, so the result is the same for any
// thread count, without a lock or atomic per entry.
#pragma once

#include <cstdint>
#include <vector>

#include "io/files.h"
#include "matrix/sparse_vector.h"

enum ASSEMBLY_TARGET : int8_t { TARGET_VALUES = 0, TARGET_UPPER = 1, TARGET_BOTH = 2, TARGET_NONE = 3 };

struct _ASSEMBLY_CONTRIBUTION {
  int32_t position;
  int8_t target;   // ASSEMBLY_TARGET
  int8_t member;   // member code to record, 0: none
  double value;
};

struct _GIVEN_CONTRIBUTION {
  int32_t given;    // 0-based given potential
  int32_t unknown;  // 0-based system unknown
  double value;
};

// What one thread's scatter writes to; filled by sink_add / sink_add_given.
struct _ASSEMBLY_SINK {
  std::vector<_ASSEMBLY_CONTRIBUTION>* ranges;  // one per position range
  int32_t range_count;
  double range_scale;  // range_count / nnz: a multiplication, not a division, per entry
  std::vector<_GIVEN_CONTRIBUTION>* given;
};

inline void sink_add(_ASSEMBLY_SINK* sink, int32_t position, int8_t target, int8_t member, double value) {
  int32_t r = static_cast<int32_t>(position * sink->range_scale);
  if (r >= sink->range_count) r = sink->range_count - 1;
  sink->ranges[r].push_back({position, target, member, value});
}

inline void sink_add_given(_ASSEMBLY_SINK* sink, int32_t given, int32_t unknown, double value) {
  sink->given->push_back({given, unknown, value});
}

// Scatters one record (element number, count, values) into the sink.
typedef void (*RECORD_SCATTER)(int32_t number, int32_t count, const double* values, _ASSEMBLY_SINK* sink,
                               const void* context);

struct _ASSEMBLY_TARGETS {
  int32_t nnz;
  double* values;
  double* upper;     // or null
  int32_t* members;  // or null
};

// Reads section 1 of an open element-matrix file (head already checked)
// with records numbered 1..last of at most capacity values, and adds them
// through scatter. Given-potential contributions, when any, are returned in
// record order in given (may be null when the scatter never gives any).
void assemble_element_section(_BLOCKED_FILE* file, int32_t last, int32_t capacity, RECORD_SCATTER scatter,
                              const void* context, _ASSEMBLY_TARGETS* targets, int32_t threads,
                              std::vector<_GIVEN_CONTRIBUTION>* given);

// Zeroes the target arrays, each thread its own contiguous part. Besides
// clearing, this is the first touch of freshly allocated arrays: faulting
// their pages in while the owners add at scattered positions costs several
// times the whole assembly on a many-core machine.
void zero_assembly_targets(_ASSEMBLY_TARGETS* targets, int32_t threads);

// The given columns as sparse vectors (one per given potential, summed
// entries, ascending unknowns); memory follows the contributions, not the
// number of unknowns times the number of given potentials.
std::vector<_SPARSE_VECTOR*> given_columns(int32_t given_count, std::vector<_GIVEN_CONTRIBUTION>* contributions);
