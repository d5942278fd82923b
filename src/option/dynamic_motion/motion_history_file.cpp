// The "motion" work file.
#include "option/dynamic_motion/motion_history_file.h"

#include <cmath>
#include <string>

#include "basic/failure.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "option/dynamic_motion/dynamic_motion.h"

namespace {

// Does not return, so a check in read_motion_history that calls it needs no else branch: the code
// after it runs only on input that passed.
[[noreturn]] void refuse(const _BLOCKED_FILE* file, const std::string& why) {
  fail_runtime_error(std::string("file ") + file->name + " " + why +
                     " Run the solve phase again to write it.\n");
}

}  // namespace

// The motion count goes in here because the rows carry none; the reader needs it to know how long
// a row is.
void write_motion_history_head(_BLOCKED_FILE* file, int32_t motions) {
  const int32_t head[3] = {MOTION_HISTORY_MAGIC, MOTION_HISTORY_VERSION, motions};
  blocked_fwrite(head, sizeof(int32_t), 3, file);
}

// Step and time are written separately, so no struct padding gets into the file: a row takes 12 +
// 24 * motions bytes, 60 for two motions.
void write_motion_history_row(_BLOCKED_FILE* file, int32_t step, double time) {
  blocked_fwrite(&step, sizeof step, 1, file);
  blocked_fwrite(&time, sizeof time, 1, file);
  // States carry no motion ID, so their place in dynamic_motions is all that ties them to a motion
  // on reading.
  for (const _DYNAMIC_MOTION* m : dynamic_motions) {
    const double state[3] = {m->position, m->velocity, m->force};
    blocked_fwrite(state, sizeof(double), 3, file);
  }
}

std::vector<_MOTION_HISTORY_ROW> read_motion_history(_BLOCKED_FILE* file, int32_t motions) {
  int32_t head[3];
  // The result is compared in bytes, 12 for a whole head, not in items.
  if (blocked_fread(head, sizeof(int32_t), 3, file) != static_cast<int64_t>(sizeof head))
    refuse(file, "is cut short: it holds no motion history.");
  if (head[0] != MOTION_HISTORY_MAGIC || head[1] != MOTION_HISTORY_VERSION)
    refuse(file, "is no motion history of this build.");
  if (head[2] != motions)
    refuse(file, "holds the history of " + std::to_string(head[2]) +
                     " dynamic motions, this run has " + std::to_string(motions) + ".");
  // Each row is read whole before it is kept, so a count in the file never sizes anything.
  const int64_t row_bytes =
      static_cast<int64_t>(sizeof(int32_t) + sizeof(double)) + 24 * static_cast<int64_t>(motions);
  std::vector<_MOTION_HISTORY_ROW> rows;
  while (blocked_bytes_left(file) > 0) {
    // With two motions, 59 bytes left are refused before any of the row is read.
    if (blocked_bytes_left(file) < row_bytes)
      refuse(file, "is cut short in the row after step " +
                       (rows.empty() ? std::string("none") : std::to_string(rows.back().step)) +
                       ".");
    _MOTION_HISTORY_ROW row{0, 0.0, std::vector<double>(3 * static_cast<size_t>(motions))};
    blocked_fread_exact(&row.step, sizeof row.step, 1, file);
    blocked_fread_exact(&row.time, sizeof row.time, 1, file);
    if (motions > 0) blocked_fread_exact(row.states.data(), sizeof(double), row.states.size(), file);
    // Gaps are allowed, repeats are not: steps 0, 2, 5 pass, 0, 2, 2 fail. A step therefore names
    // at most one row.
    if (row.step < 0 || (!rows.empty() && row.step <= rows.back().step))
      refuse(file, "holds step " + std::to_string(row.step) + " out of order.");
    bool finite = std::isfinite(row.time);
    for (double v : row.states) finite = finite && std::isfinite(v);
    if (!finite)
      refuse(file, "holds a value that is not a number at step " + std::to_string(row.step) + ".");
    rows.push_back(std::move(row));
  }
  // Empty when the file ends after its head, which is not refused here.
  return rows;
}
