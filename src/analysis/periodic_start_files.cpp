// The two work files of the periodic start value and the vector the solver
// reads the previous period's solution from.
#include "analysis/periodic_start_files.h"

#include <string>
#include <utility>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/files.h"
#include "io/solver_settings.h"
#include "io/time_axis.h"
#include "post/solutions_file.h"

namespace {

// Keeps the solutions of one period in a file while the solutions of the period before are read
// back from another. A run opens the records, then for each step swaps if due, reads the old
// solution, solves, and appends the new one. The swap exchanges the two roles at period ends, and
// reads then follow the order of the writes. Without an open vector the swap, read and write calls
// do nothing.
struct _PERIODIC_START_FILES {
  _BLOCKED_FILE* writing = nullptr;
  _BLOCKED_FILE* reading = nullptr;
  // The reading file holds a period written in this run: a file left by
  // another run is never read.
  bool reading_written = false;
  bool writing_written = false;
  double* vector = nullptr;
  int32_t n = 0;
};

_PERIODIC_START_FILES files;

}  // namespace

void open_periodic_start_files(int32_t n) {
  close_periodic_start_files();
  if (tp_step == 0) return;
  files.writing = new_file("tp_initial_solution1", 1);
  files.reading = new_file("tp_initial_solution2", 1);
  files.n = n;
  files.vector = double_calloc(static_cast<size_t>(n > 0 ? n : 1), __FILE__, __LINE__);
  // The solver settings only borrow this vector, which stays owned here.
  if (cg_iteration != nullptr) cg_iteration->periodic_start_vector = files.vector;
}

void swap_periodic_start_files(int32_t done) {
  // The vector exists only when tp_step was not 0 at opening, so testing it first also keeps the
  // remainder from dividing by zero.
  if (files.vector == nullptr || done % tp_step != 0) return;
  std::swap(files.writing, files.reading);
  std::swap(files.writing_written, files.reading_written);
  // Every record was flushed and checked when written.
  close_file(files.writing);
  close_file(files.reading);
  open_file(files.writing, "w");
  // Set on opening, so the next swap carries it into reading_written and that file may then be
  // read.
  files.writing_written = true;
  if (files.reading_written) open_file(files.reading, "r");
}

void read_periodic_start_value(int32_t step) {
  // With tp_step 20 and tp_step_option 2 the first read is at step 41 and wants step 21, the first
  // record of the file swapped in after step 40. The product is taken in 64 bits so it cannot
  // overflow.
  if (files.vector == nullptr || step <= static_cast<int64_t>(tp_step) * tp_step_option ||
      step <= tp_step)
    return;
  const int32_t wanted = step - tp_step;
  int32_t stored = -1;
  double time = 0.0;
  if (files.reading->stream == nullptr ||
      read_solution_record(&stored, &time, files.n, files.vector, files.reading) == 0 ||
      stored != wanted)
    fail_runtime_error("file " + std::string(files.reading->name) +
                       " does not hold the solution of step " + std::to_string(wanted) +
                       " for the periodic start value (TP_STEP).\n");
}

void write_periodic_start_value(int32_t step, double t, const double* x) {
  if (files.vector == nullptr) return;
  write_solution_record(step, t, files.n, x, files.writing);
}

void close_periodic_start_files() {
  // Clears the solver's pointer before the vector is freed, but only if it still points here.
  if (cg_iteration != nullptr && cg_iteration->periodic_start_vector == files.vector)
    cg_iteration->periodic_start_vector = nullptr;
  files.writing = delete_file(files.writing);
  files.reading = delete_file(files.reading);
  free_and_null(&files.vector);
  files = _PERIODIC_START_FILES();
}
