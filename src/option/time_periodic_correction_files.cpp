// File "time_correction_solutions": the corrections the solve added to its
// solution, so that post-processing can carry the stored steps over to the
// corrected field. Sealed like "solutions"; after the seal an int32 count n
// of unknowns, then per correction the int32 step after which it was added
// and its n float64 values, in increasing step order.
#include <climits>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/time_axis.h"
#include "option/time_periodic_correction.h"

namespace {

// A reader of corrections: the correction read ahead, if any.
struct CORRECTION_READER {
  _BLOCKED_FILE* file = nullptr;
  const char* advice = "";
  bool open = false;
  int32_t unknowns = 0;
  bool pending = false;
  int32_t step = 0;
  std::vector<double> values;
};
// Post-processing's reader of this run's file.
CORRECTION_READER reader;

[[noreturn]] void damaged(const CORRECTION_READER& r, const std::string& what) {
  fail_runtime_error(std::string("file ") + r.file->name + " " + what + "; " + r.advice + ".\n");
}

void read_ahead(CORRECTION_READER& r) {
  r.pending = false;
  const int64_t left = blocked_bytes_left(r.file);
  if (left == 0) return;
  const int64_t record = 4 + 8 * static_cast<int64_t>(r.unknowns);
  if (left < record) damaged(r, "ends inside a correction");
  const int32_t before = r.step;
  blocked_fread_exact(&r.step, sizeof(int32_t), 1, r.file);
  if (r.step < 1 || r.step <= before) damaged(r, "holds its corrections out of order");
  if (r.unknowns > 0)
    blocked_fread_exact(r.values.data(), sizeof(double), static_cast<size_t>(r.unknowns), r.file);
  r.pending = true;
}

// Opens r.file and checks its count against the model's n unknowns; the
// first correction is read ahead.
void open_reader(CORRECTION_READER& r, int32_t n) {
  open_file(r.file, "r");
  r.open = true;
  int32_t stored = 0;
  if (blocked_bytes_left(r.file) < 4) damaged(r, "has no count of unknowns");
  blocked_fread_exact(&stored, sizeof(int32_t), 1, r.file);
  if (stored != n)
    damaged(r, "holds corrections of " + std::to_string(stored) + " unknowns, this model has " +
                   std::to_string(n));
  r.unknowns = n;
  r.values.assign(static_cast<size_t>(n > 0 ? n : 1), 0.0);
  r.step = 0;
  read_ahead(r);
}

}  // namespace

bool tp_eec_corrects_run() {
  return tp_eec != nullptr && (tp_eec->option == 0 || tp_eec->option == 1 || tp_eec->option >= 3 ||
                             tp_eec->option <= -2);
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
  reader.file = time_correction_file;
  reader.advice = "rerun the solve (SOLVE_EQUATION 1)";
  open_reader(reader, n);
}

void add_tp_eec_corrections(int32_t from_step, int32_t to_step, std::vector<double>* slots,
                            int32_t count) {
  if (!reader.open) return;
  while (reader.pending && reader.step < to_step) {
    if (reader.step >= from_step)
      for (int32_t i = 0; i < count; ++i)
        for (int32_t u = 0; u < reader.unknowns; ++u) slots[i][u] += reader.values[u];
    read_ahead(reader);
  }
}

void close_tp_eec_corrections() {
  if (reader.open) close_file(reader.file);
  reader = CORRECTION_READER();
}

void add_old_tp_eec_correction(int32_t step, double* x, int32_t n) {
  if (old_time_correction_file == nullptr)
    old_time_correction_file = new_file("old_time_correction_solutions", 1);
  if (FILE* probe = fopen_in_workdir(old_time_correction_file->name, "rb"))
    std::fclose(probe);
  else
    fail_logic_error(
        "file old_solutions was stored by a run with the time-periodic correction: copy that "
        "run's time_correction_solutions to old_time_correction_solutions, so that the start "
        "state takes the correction added after step " +
        std::to_string(step) + ".\n");
  CORRECTION_READER old;
  old.file = old_time_correction_file;
  old.advice = "copy the time_correction_solutions of the run that stored old_solutions";
  // The record is closed on every path, the job's failures included.
  struct CLOSE {
    CORRECTION_READER& r;
    ~CLOSE() {
      if (r.open) close_file(r.file);
    }
  } closing{old};
  open_reader(old, n);
  int32_t applied = 0;
  while (old.pending && old.step < step) {
    ++applied;
    read_ahead(old);
  }
  if (old.pending && old.step == step) {
    ++applied;
    for (int32_t u = 0; u < n; ++u) x[u] += old.values[u];
  }
  if (tp_eec != nullptr) tp_eec->restored_corrections = applied;
}
