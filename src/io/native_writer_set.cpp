// The native writer set in the output-writer table (post formats native,
// native_csv and native_tovra).
#include "basic/failure.h"
#include "io/files.h"
#include "io/native_writers.h"
#include "post/post_writers.h"

namespace {

// Fills the output-writer table with the native text writers, so that code calling through
// post_writers needs no knowledge of the format in use. Where a slot's signature differs from its
// writer's, a small adapter drops the arguments the text has no field for or passes a point by
// address. The writers look up the format options at every call, so one set of slots serves all
// three native formats.
void node_slot(FILE* out, int32_t id, MY_POINT p) { write_native_node(out, id, &p); }

// The result-block heads carry the caller's step as their number.
void eval_slot(FILE* out, int32_t step, int32_t, double, const char*, int32_t) {
  write_native_eval_header(out, step);
}
void stre_slot(FILE* out, int32_t step, int32_t, double, const char*, int32_t) {
  write_native_stre_header(out, step);
}
void disp_slot(FILE* out, int32_t step, int32_t, double, const char*, int32_t) {
  write_native_disp_header(out, step);
}

// The last argument is dropped: a native value record holds the id and the values alone.
void values_with_property_slot(FILE* out, int32_t id, int32_t count, const double* values,
                               int32_t) {
  write_native_values(out, id, count, values);
}

void close_slot(_BLOCKED_FILE* record) { close_written_file(record); }

}  // namespace

void install_native_writers() {
  // Slots 0, 1, 18 and 19 keep the empty operations install_post_writers
  // put there.
  post_writers.end_block = write_native_section_end;
  post_writers.end_result_block = write_native_section_end;
  post_writers.begin_nodes = write_native_node_header;
  post_writers.write_node = node_slot;
  post_writers.begin_elements = write_native_element_header;
  post_writers.write_solid_element = write_native_solid_element;
  post_writers.write_surface_element = write_native_surface_element;
  post_writers.write_line_element = write_native_line_element;
  post_writers.begin_step = write_native_step_header;
  post_writers.begin_element_results = eval_slot;
  post_writers.begin_node_results = stre_slot;
  post_writers.begin_displacements = disp_slot;
  post_writers.write_values = write_native_values;
  post_writers.write_values_with_property = values_with_property_slot;
  // A vector has the shape of a node record, an id and three reals, so the node writer serves
  // both.
  post_writers.write_node_vector = node_slot;
  post_writers.finish_file = close_slot;
}
