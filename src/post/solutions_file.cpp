// Writing and reading the records of the solution files, and the start of
// "solutions" with the initial state of a run.
#include "post/solutions_file.h"

#include <cstdio>
#include <cstring>

#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/initial_conditions.h"
#include "potential/potentials_file.h"
#include "source/field_sources.h"

void write_solution_record(int32_t step, double time, int32_t n, const double* values,
                           _BLOCKED_FILE* file) {
  blocked_fwrite(&step, sizeof step, 1, file);
  blocked_fwrite(&time, sizeof time, 1, file);
  if (n > 0) blocked_fwrite(values, sizeof(double), static_cast<size_t>(n), file);
  if (file->stream != nullptr) std::fflush(file->stream);
}

// True when all size x count bytes came: blocked_fread reports the bytes of
// its last piece, which is whole only when nothing was missing.
static bool read_whole(void* data, size_t size, size_t count, _BLOCKED_FILE* file) {
  const size_t bytes = size * count;
  const size_t tail = bytes % BLOCKED_IO_PIECE_BYTES;
  const int64_t last = static_cast<int64_t>(tail == 0 ? BLOCKED_IO_PIECE_BYTES : tail);
  return blocked_fread(data, size, count, file) == last;
}

int32_t read_solution_record(int32_t* step, double* time, int32_t n, double* values,
                             _BLOCKED_FILE* file) {
  if (!read_whole(step, sizeof *step, 1, file)) return 0;
  if (!read_whole(time, sizeof *time, 1, file)) return 0;
  if (n <= 0) return 1;
  return read_whole(values, sizeof(double), static_cast<size_t>(n), file) ? 1 : 0;
}

void write_solution_header() {
  const int32_t moving_coils = analysis_type.motion_coil != 0 ? 1 : 0;
  int32_t second = 1;
  if (!moving_coils) {
    second = 0;
    for (int32_t i = 0; i < field_sources.count; ++i)
      if (field_sources.sources[i]->kind == SOURCE_COIL) ++second;
  }
  const int32_t header[2] = {moving_coils, second};
  blocked_fwrite(header, sizeof(int32_t), 2, solutions_file);
  if (solutions_file->stream != nullptr) std::fflush(solutions_file->stream);
}

int32_t set_initial_solution(int32_t n, double* time, double* x) {
  const int32_t f = analysis_type.analysis_ac != 0 ? 2 : 1;
  std::memset(x, 0, sizeof(double) * static_cast<size_t>(n) * static_cast<size_t>(f));
  int32_t stored_unknowns = 0;
  if (initial_step != -1) stored_unknowns = read_initial_state(n, time, x);
  open_file(solutions_file, "w");
  write_potentials_file(solutions_file);
  write_solution_header();
  return stored_unknowns;
}
