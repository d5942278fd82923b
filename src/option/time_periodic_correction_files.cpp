// File "time_correction_solutions": the corrections the solve added to its
// solution, so that post-processing can carry the stored steps over to the
// corrected field. Sealed like "solutions"; after the seal an int32 count n
// of unknowns, then per correction the int32 step after which it was added
// and its n float64 values, in increasing step order.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/time_axis.h"
#include "option/time_periodic_correction.h"

namespace {

// The reader of post-processing: the correction read ahead, if any.
struct CORRECTION_READER {
  bool open = false;
  int32_t unknowns = 0;
  bool pending = false;
  int32_t step = 0;
  std::vector<double> values;
};
CORRECTION_READER reader;

[[noreturn]] void damaged(const std::string& what) {
  fail_runtime_error("file time_correction_solutions " + what +
                     "; rerun the solve (SOLVE_EQUATION 1).\n");
}

void read_ahead() {
  reader.pending = false;
  const int64_t left = blocked_bytes_left(time_correction_file);
  if (left == 0) return;
  const int64_t record = 4 + 8 * static_cast<int64_t>(reader.unknowns);
  if (left < record) damaged("ends inside a correction");
  const int32_t before = reader.step;
  blocked_fread_exact(&reader.step, sizeof(int32_t), 1, time_correction_file);
  if (reader.step < 1 || reader.step <= before) damaged("holds its corrections out of order");
  if (reader.unknowns > 0)
    blocked_fread_exact(reader.values.data(), sizeof(double), static_cast<size_t>(reader.unknowns),
                        time_correction_file);
  reader.pending = true;
}

}  // namespace

bool tp_eec_corrects_run() {
  return tp_eec != nullptr && (tp_eec->option == 0 || tp_eec->option == 1);
}

void open_tp_eec_correction_file(int32_t n) {
  open_file_replacing(time_correction_file);
  blocked_fwrite(&n, sizeof(int32_t), 1, time_correction_file);
}

void write_tp_eec_correction(int32_t step, const double* c, int32_t n) {
  blocked_fwrite(&step, sizeof(int32_t), 1, time_correction_file);
  if (n > 0) blocked_fwrite(c, sizeof(double), static_cast<size_t>(n), time_correction_file);
}

void close_tp_eec_correction_file() {
  if (time_correction_file != nullptr && time_correction_file->stream != nullptr &&
      time_correction_file->state == FILE_WRITING)
    close_file_replacing(time_correction_file);
}

void open_tp_eec_corrections(int32_t n) {
  close_tp_eec_corrections();
  open_file(time_correction_file, "r");
  reader.open = true;
  int32_t stored = 0;
  if (blocked_bytes_left(time_correction_file) < 4) damaged("has no count of unknowns");
  blocked_fread_exact(&stored, sizeof(int32_t), 1, time_correction_file);
  if (stored != n)
    damaged("holds corrections of " + std::to_string(stored) + " unknowns, this model has " +
            std::to_string(n));
  reader.unknowns = n;
  reader.values.assign(static_cast<size_t>(n > 0 ? n : 1), 0.0);
  reader.step = 0;
  read_ahead();
}

void add_tp_eec_corrections(int32_t from_step, int32_t to_step, std::vector<double>* slots,
                            int32_t count) {
  if (!reader.open) return;
  while (reader.pending && reader.step < to_step) {
    if (reader.step >= from_step)
      for (int32_t i = 0; i < count; ++i)
        for (int32_t u = 0; u < reader.unknowns; ++u) slots[i][u] += reader.values[u];
    read_ahead();
  }
}

void close_tp_eec_corrections() {
  if (reader.open) close_file(time_correction_file);
  reader = CORRECTION_READER();
}
