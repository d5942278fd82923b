// The solution files "solutions" and "old_solutions": header, records, and
// the searches for a stored step.
#include "post/solutions_file.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/initial_conditions.h"
#include "io/json_input.h"
#include "io/potential_gauge.h"
#include "io/post_settings.h"
#include "post/solution_services.h"
#include "potential/potentials_file.h"
#include "property/material_input.h"
#include "source/field_sources.h"

namespace {

// The moving-coil flag of the run that wrote "old_solutions", kept between
// the calls of one search that continues with positioned set.
int32_t old_moving_coils = 0;

// The writers in this file ignore the result of blocked_fwrite, so a failed write shows up here:
// ferror still reports an error set by an earlier write even when the flush itself succeeds. Every
// writer must therefore end with this call.
void flush_or_fail(_BLOCKED_FILE* file) {
  if (file->stream == nullptr || std::fflush(file->stream) != 0 || std::ferror(file->stream) != 0)
    fail_runtime_error(std::string("write error in file ") + file->name);
}

void write_int(int32_t value, _BLOCKED_FILE* file) { blocked_fwrite(&value, sizeof value, 1, file); }

// Bytes actually read of a request of bytes (summed over the pieces).
size_t read_bytes(void* data, size_t bytes, _BLOCKED_FILE* file) {
  // Asks for at most BLOCKED_IO_PIECE_BYTES at a time and stops at the first short piece. The sum
  // returned lets callers tell a clean end (0) from an entry cut in the middle (less than asked).
  char* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < bytes) {
    const size_t piece = bytes - done < BLOCKED_IO_PIECE_BYTES ? bytes - done : BLOCKED_IO_PIECE_BYTES;
    const int64_t got = blocked_fread(p + done, 1, piece, file);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
    if (static_cast<size_t>(got) < piece) break;
  }
  return done;
}

// A step of -1 in the message means that the file ended before the step number was known.
[[noreturn]] void truncated(_BLOCKED_FILE* file, int32_t step) {
  fail_runtime_error(std::string("file ") + file->name + " is truncated in the record of step " +
                     std::to_string(step) + ".");
}

// Seeks bytes forward; false when the file does not hold them.
bool skip_bytes(int64_t bytes, _BLOCKED_FILE* file) {
  if (bytes == 0) return true;
  // A seek past the end of a file can succeed, so the bytes left are compared first; otherwise a
  // cut file would pass as skipped and the fault would only show at a later read.
  if (blocked_bytes_left(file) < bytes) return false;
  return blocked_fseek(file, bytes, SEEK_CUR) == 0;
}

// The step number in front of a record: 1 read, 0 clean end of the file,
// -1 a file that ends inside it.
int32_t read_step_number(int32_t* step, _BLOCKED_FILE* file) {
  const size_t got = read_bytes(step, sizeof *step, file);
  // One to three bytes are a number cut short and give -1; only an end exactly between two entries
  // gives 0.
  if (got == sizeof *step) return 1;
  return got == 0 ? 0 : -1;
}

bool read_time_and_values(double* time, int32_t n, double* values, _BLOCKED_FILE* file) {
  if (read_bytes(time, sizeof *time, file) != sizeof *time) return false;
  // With n = 0 or less only the time is read: the request for 0 bytes returns 0, which counts as
  // complete, and values is not touched.
  const size_t bytes = sizeof(double) * static_cast<size_t>(n > 0 ? n : 0);
  return read_bytes(values, bytes, file) == bytes;
}

void report_to_error_stream(const char* text) {
  FILE* out = error_stream != nullptr ? error_stream : stderr;
  std::fputs(text, out);
  std::fflush(out);
}

void report_found(const char* which, int32_t step, double time) {
  if (output_file == nullptr || output_file->stream == nullptr) return;
  FILE* out = output_file->stream;
  std::fprintf(out, "\n******** %s is read from file old_solutions ************\n", which);
  std::fprintf(out, "       time step no. = %d\n", step);
  std::fprintf(out, "       time          = %e\n\n", time);
  std::fflush(out);
}

int32_t coil_source_count() {
  int32_t count = 0;
  for (int32_t i = 0; i < field_sources.count; ++i)
    if (field_source_at(i)->kind == SOURCE_COIL) ++count;
  return count;
}

}  // namespace

void write_solution_record(int32_t step, double time, int32_t n, const double* values,
                           _BLOCKED_FILE* file) {
  // Step and time are written one by one rather than as a struct, so no padding gets into the
  // file: a record takes 12 + 8 n bytes, 36 for n = 3. The readers rely on this size when they
  // skip.
  blocked_fwrite(&step, sizeof step, 1, file);
  blocked_fwrite(&time, sizeof time, 1, file);
  if (n > 0) blocked_fwrite(values, sizeof(double), static_cast<size_t>(n), file);
  flush_or_fail(file);
}

void append_solution_values(const double* values, int32_t n) {
  if (n <= 0) return;
  blocked_fwrite(values, sizeof(double), static_cast<size_t>(n), solutions_file);
  flush_or_fail(solutions_file);
}

void write_solution_header() {
  const int32_t moving = analysis_type.motion_coil != 0 ? 1 : 0;
  // These four int32 are read back as one array by read_solution_header, so their order and width
  // must match there, with the digest following directly.
  write_int(SOLUTIONS_MAGIC, solutions_file);
  write_int(SOLUTIONS_VERSION, solutions_file);
  write_int(moving, solutions_file);
  write_int(moving == 1 ? 1 : coil_source_count(), solutions_file);
  write_input_digest(input_digest_of(input_json), solutions_file);
  flush_or_fail(solutions_file);
}

_SOLUTION_HEADER read_solution_header(_BLOCKED_FILE* file) {
  int32_t words[4] = {0, 0, 0, 0};
  // The length is tested first, so a file shorter than the four words is refused before any of
  // them is interpreted.
  if (read_bytes(words, sizeof words, file) != sizeof words || words[0] != SOLUTIONS_MAGIC ||
      (words[1] != SOLUTIONS_VERSION && words[1] != SOLUTIONS_VERSION_WITHOUT_INPUT) ||
      (words[2] != 0 && words[2] != 1))
    fail_runtime_error(std::string("file ") + file->name +
                       " is not a solution file of this version.");
  _SOLUTION_HEADER header{words[2], words[3], {}};
  // A version 1 file has no digest after the four words, so reading one would consume the start of
  // the first step. The digest stays empty instead, which check_solved_input recognises by its
  // count.
  if (words[1] == SOLUTIONS_VERSION) header.input = read_input_digest(file);
  return header;
}

void check_solution_unknowns(_BLOCKED_FILE* file) {
  int32_t first = 0;
  const int32_t with_sliding = skip_potential_block(file, &first);
  // A record does not store its n, so the readers trust the model's count. With another count
  // every read after the first record would start at the wrong byte, hence both counts must agree
  // before any step is read.
  if (first != no_unknowns || with_sliding != no_unknowns_with_sliding)
    fail_logic_error(std::string("file ") + file->name + " holds a solution of " +
                     std::to_string(with_sliding) + " unknowns, the model has " +
                     std::to_string(no_unknowns_with_sliding) +
                     "; rerun the solve (SOLVE_EQUATION 1).\n");
}

int32_t read_solution_record(int32_t* step, double* time, int32_t n, double* values,
                             _BLOCKED_FILE* file) {
  const int32_t state = read_step_number(step, file);
  if (state == 0) return 0;
  if (state < 0) truncated(file, -1);
  if (!read_time_and_values(time, n, values, file)) truncated(file, *step);
  // Infinities are refused as well as NaN, in the time and in the values; the loop ends at the
  // first bad one.
  bool finite = std::isfinite(*time);
  for (int32_t k = 0; finite && k < n; ++k) finite = std::isfinite(values[k]);
  if (!finite)
    fail_runtime_error(std::string("file ") + file->name +
                       " holds a value that is not a number in the record of step " +
                       std::to_string(*step) + ".");
  return 1;
}

int32_t read_stored_step(int32_t* step, double* time, int32_t n, double* values) {
  if (read_solution_record(step, time, n, values, solutions_file) == 0) return 0;
  // The links lie between this record and the next entry, so they must be consumed here, or the
  // next call would take link data for a step number.
  if (analysis_type.motion_sliding != 0) read_sliding_links(solutions_file);
  return 1;
}

int32_t read_stored_step_extra(int32_t n, double* buffer) {
  // Done before the early return below, so it takes effect even when there are no source values to
  // read.
  if (post_average == -2) post_average = -1;
  // POTENTIAL 4 stores no source values beside its steps.
  if (n == 0 || analysis_type.motion_coil == 0 || potential_option_c != 0) return 1;
  if (buffer == nullptr) return skip_bytes(8 * static_cast<int64_t>(n), solutions_file) ? 1 : 0;
  const size_t bytes = sizeof(double) * static_cast<size_t>(n);
  const size_t got = read_bytes(buffer, bytes, solutions_file);
  // Nothing read is the normal end of the stored steps; a part of the values is a damaged file and
  // ends the job.
  if (got == 0) return 0;
  if (got != bytes) truncated(solutions_file, -1);
  return 1;
}

void read_initial_solution(int32_t wanted, int32_t* step, double* time, int32_t n, double* values,
                           int32_t extra, int32_t positioned) {
  _BLOCKED_FILE* file = old_solutions_file;
  int32_t last = -1;
  if (positioned == 0) {
    old_moving_coils = read_solution_header(file).moving_coils;
  } else {
    // A continued search only moves forward: if the step already reached is not below wanted, the
    // loop does not run and the call ends in the error below.
    last = *step;
  }
  bool found = false;
  const bool sliding = analysis_type.motion_sliding != 0;
  while (last < wanted) {
    // The source values stand in front of the step number, so they are passed over before each
    // entry, the wanted one included.
    if (old_moving_coils == 1 && !skip_bytes(8 * static_cast<int64_t>(extra), file)) break;
    int32_t read_step = 0;
    if (read_step_number(&read_step, file) != 1) {
      write_failure_message("FREAD error!\n");
      break;
    }
    last = read_step;
    if (read_step == wanted) {
      if (!read_time_and_values(time, n, values, file)) break;
      if (sliding) skip_sliding_links(file);
      found = true;
    } else {
      if (play_model_used != 0) {
        if (!read_time_and_values(time, n, values, file)) break;
      } else if (!skip_bytes(8 + 8 * static_cast<int64_t>(n), file)) {
        write_failure_message("FSEEK error!\n");
        break;
      }
      if (sliding) skip_sliding_links(file);
    }
  }
  if (found && last == wanted) {
    *step = wanted;
    report_found("initial_solution", wanted, *time);
    return;
  }
  fail_logic_error("\n******** initial_solution cannot be read from file old_solutions " +
                   std::to_string(last) + ", " + std::to_string(wanted) + " ************\n");
}

void read_previous_solution(int32_t wanted, int32_t* step, double* time, int32_t n,
                            double* values, int32_t extra, int32_t has_extra,
                            _BLOCKED_FILE* file) {
  if (wanted < 0) return;
  int32_t last = -1;
  bool found = false;
  // The time is held here until the step is found, so that the caller's *time is unchanged when it
  // is not.
  double found_time = 0.0;
  for (;;) {
    if (has_extra != 0 && !skip_bytes(8 * static_cast<int64_t>(extra), file)) break;
    int32_t read_step = 0;
    if (read_step_number(&read_step, file) != 1) {
      const int32_t nl = analysis_type.analysis_non_linear;
      // For these settings the end of the file is an accepted outcome, and the search returns
      // without a message.
      if (data_type == 3 || nl == 3 || nl == -3) return;
      report_to_error_stream("FREAD error!\n");
      break;
    }
    last = read_step;
    if (read_step == wanted) {
      if (!read_time_and_values(&found_time, n, values, file)) break;
      found = true;
    } else if (!skip_bytes(8 + 8 * static_cast<int64_t>(n), file)) {
      report_to_error_stream("FSEEK error!\n");
      break;
    }
    // Also done for the wanted step, before the loop ends, so that a following search starts at
    // the next entry.
    if (analysis_type.motion_sliding != 0) skip_sliding_links(file);
    // Stops at the first step at or beyond wanted: if steps 4 and 6 are stored and 5 is wanted,
    // the search ends at 6 with nothing found.
    if (last >= wanted) break;
  }
  if (found && last == wanted) {
    *step = wanted;
    *time = found_time;
    report_found("previous_solution", wanted, found_time);
  }
}
