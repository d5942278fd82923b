// The pro-STAR result writer.
#include "post/prostar_writer.h"

#include <cstdio>

#include "io/files.h"
#include "post/post_writers.h"
#include "post/text_fields.h"

namespace {

// An element record is open between its START line and its END line; the
// node part of a record has no START and gets no END of its own.
bool prostar_record_open = false;

void prostar_begin_element_results(FILE* out, int32_t, int32_t, double time, const char* heading,
                                   int32_t columns) {
  std::fprintf(out, "START %16.9G %4d %s\n", time, columns, heading);
  prostar_record_open = true;
}

void prostar_write_element_values(FILE* out, int32_t element, int32_t count, const double* values,
                                  int32_t) {
  // "%9d ", then "%16.9G " per value
  TEXT_LINE line;
  line.integer(out, element, 9);
  line.put_char(out, ' ');
  for (int32_t k = 0; k < count; ++k) {
    line.g(out, values[k], 16, 9, true);
    line.put_char(out, ' ');
  }
  line.put_char(out, '\n');
  line.flush(out);
}

void prostar_end_result_block(FILE* out) {
  if (!prostar_record_open) return;
  std::fputs("END\n", out);
  prostar_record_open = false;
}

void prostar_finish_file(_BLOCKED_FILE* file) { close_written_file(file); }

}  // namespace

void install_prostar_writer() {
  prostar_record_open = false;
  post_writers.end_result_block = prostar_end_result_block;
  post_writers.begin_element_results = prostar_begin_element_results;
  post_writers.write_values_with_property = prostar_write_element_values;
  post_writers.finish_file = prostar_finish_file;
}

void free_prostar_writer() { prostar_record_open = false; }
