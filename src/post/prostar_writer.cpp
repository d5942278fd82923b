// The pro-STAR result writer.
#include "post/prostar_writer.h"

#include <cstdio>

#include "io/files.h"
#include "post/kept_rows.h"
#include "post/post_writers.h"
#include "post/text_fields.h"

namespace {

// An element record is open between its START line and its END line; the
// node part of a record has no START and gets no END of its own.
bool prostar_record_open = false;

// "%9d ", then "%16.9G " per value.
char* element_row(char* p, int64_t, int32_t element, int32_t count, const double* values, int32_t) {
  p = put_int(p, element, 9);
  *p++ = ' ';
  for (int32_t k = 0; k < count; ++k) {
    p = put_g(p, values[k], 16, 9, true);
    *p++ = ' ';
  }
  *p++ = '\n';
  return p;
}

// The rows of the open record, written before its END.
_KEPT_ROWS prostar_rows{"pro-STAR", element_row, 16, 48};

void prostar_begin_element_results(FILE* out, int32_t, int32_t, double time, const char* heading,
                                   int32_t columns) {
  flush_kept_rows(&prostar_rows);
  std::fprintf(out, "START %16.9G %4d %s\n", time, columns, heading);
  prostar_record_open = true;
}

void prostar_write_element_values(FILE* out, int32_t element, int32_t count, const double* values,
                                  int32_t) {
  keep_row(&prostar_rows, out, element, count, values, 0);
}

void prostar_end_result_block(FILE* out) {
  flush_kept_rows(&prostar_rows);
  if (!prostar_record_open) return;
  std::fputs("END\n", out);
  prostar_record_open = false;
}

void prostar_write_step(_BLOCKED_FILE*, int32_t, const char*, int32_t, int32_t, double) {
  flush_kept_rows(&prostar_rows);
}

void prostar_finish_file(_BLOCKED_FILE* file) {
  flush_kept_rows(&prostar_rows);
  close_written_file(file);
}

}  // namespace

void install_prostar_writer() {
  prostar_record_open = false;
  drop_kept_rows(&prostar_rows);
  post_writers.write_step = prostar_write_step;
  post_writers.end_result_block = prostar_end_result_block;
  post_writers.begin_element_results = prostar_begin_element_results;
  post_writers.write_values_with_property = prostar_write_element_values;
  post_writers.finish_file = prostar_finish_file;
}

void free_prostar_writer() {
  prostar_record_open = false;
  drop_kept_rows(&prostar_rows);
}
