// The value rows of one output step that a text writer set keeps until the
// record is written: an id and width values per row, in the order the
// record writers send them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

struct _STEP_VALUE_ROWS {
  std::vector<int32_t> ids;
  std::vector<double> values;  // width per row
  int32_t width = 0;
  int32_t count = 0;           // rows kept
};

// Empties the rows for a record of rows rows (reserved; more are still
// taken) of width values. The memory of the step before is kept: a job
// writes record after record of the same size, and memory taken afresh
// would be faulted in again, row by row, on the caller's thread.
inline void reset_step_rows(_STEP_VALUE_ROWS* b, int32_t rows, int32_t width) {
  b->ids.clear();
  b->values.clear();
  b->count = 0;
  b->width = std::max(width, 0);
  b->ids.reserve(static_cast<size_t>(std::max(rows, 0)));
  b->values.reserve(static_cast<size_t>(std::max(rows, 0)) * static_cast<size_t>(b->width));
}

// Keeps no rows and no width (rows sent before the next reset_step_rows
// keep no values), and keeps the memory for the next record.
inline void clear_step_rows(_STEP_VALUE_ROWS* b) {
  b->ids.clear();
  b->values.clear();
  b->count = 0;
  b->width = 0;
}

// Keeps no rows and releases the memory (the end of the job).
inline void free_step_rows(_STEP_VALUE_ROWS* b) { *b = _STEP_VALUE_ROWS{}; }

// Appends one row: a row shorter than the width is padded with zeros and a
// longer one cut to it, so nothing is read past the values given.
inline void append_step_row(_STEP_VALUE_ROWS* b, int32_t id, const double* values, int32_t count) {
  b->ids.push_back(id);
  const int32_t n = std::min(std::max(count, 0), b->width);
  b->values.insert(b->values.end(), values, values + n);
  b->values.insert(b->values.end(), static_cast<size_t>(b->width - n), 0.0);
  ++b->count;
}
