// The HyperView ASCII writer set.
#include "post/hyperview_writer.h"

#include <cstdint>
#include <string>

#include "io/files.h"
#include "io/post_settings.h"
#include "post/kept_rows.h"
#include "post/nastran_writer.h"
#include "post/post_writers.h"
#include "post/text_fields.h"

namespace {

// The time line of the latest begin_step; empty before the first.
std::string hyperview_time_line;

// The returned text declares the columns of a block and has to agree with the values in its rows.
// Kind 13, which write_heat_record passes, names two scalars for its two values, density and
// power. Each non-empty line brings its own newline because block_header writes it unchanged.
const char* result_type_line(int32_t kind) {
  switch (kind) {
    case 1: return "$RESULT_TYPE = J-elem(v), J-elem-abs(s), Q-elem(s)\n";
    case 2: return "$RESULT_TYPE = J-node(v), J-node-abs(s), Q-node(s)\n";
    case 3: return "$RESULT_TYPE = B-elem(v), B-elem-abs(s)\n";
    case 4: return "$RESULT_TYPE = B-node(v), B-node-abs(s), FLUX(s)\n";
    case 5: return "$RESULT_TYPE = M-elem(v), M-elem-abs(s)\n";
    case 6: return "$RESULT_TYPE = JXB_F-elem(v), JXB_F-elem-abs(s)\n";
    case 7: return "$RESULT_TYPE = JXB_F-node(v), JXB_F-node-abs(s)\n";
    case 8: return "$RESULT_TYPE = NODAL_F-elem(v), NODAL_F-elem-abs(s)\n";
    case 9: return "$RESULT_TYPE = NODAL_F-node(v), NODAL_F-node-abs(s)\n";
    case 10: return "$RESULT_TYPE = DISP(v)(Anim Source)\n";
    case 11: return "$RESULT_TYPE = J-elem(v), J-elem-abs(s)\n";
    case 12: return "$RESULT_TYPE = J-node(v), J-node-abs(s)\n";
    case 13: case 14: return "$RESULT_TYPE = Q-elem(s), Q*V-elem-abs(s)\n";
    // An empty string leaves the type line out altogether, so the time line follows the column
    // line directly.
    case 15: case 16: return "";
    case 17: return "$RESULT_TYPE = E-elem(v), E-elem-abs(s)\n";
    case 18: return "$RESULT_TYPE = E-node(v), E-node-abs(s), PHI(s)\n";
    case 19: return "$RESULT_TYPE = Q_J-elem(s), Q_H-elem(s), Q_J-elem-dens(s), Q_H-elem-dens(s)\n";
    default: return "$RESULT_TYPE = \n";
  }
}


// Nothing reaches the file here. The formatted line is stored and repeated in the header of each
// block until the next step replaces it, so this has to run before the blocks of a step are begun.
void hyperview_begin_step(_BLOCKED_FILE*, int32_t, int32_t, double time) {
  char line[64];
  std::snprintf(line, sizeof line, post_wide != 0 ? "$TIME = %18.9e\n" : "$TIME = %12.3e\n", time);
  hyperview_time_line = line;
}

// "%8d ", then "%14.5e" (WIDE "%17.8e") per value.
char* value_row(char* p, int64_t, int32_t id, int32_t count, const double* values, int32_t) {
  // Both layouts leave room between columns: -1.23457e-05 takes 12 of the 14 characters, and
  // -1.23456789e-05 takes 15 of the 17.
  const int width = post_wide != 0 ? 17 : 14, precision = post_wide != 0 ? 8 : 5;
  p = put_int(p, id, 8);
  *p++ = ' ';
  for (int32_t k = 0; k < count; ++k) p = put_e(p, values[k], width, precision);
  *p++ = '\n';
  return p;
}

// The rows of the open block, written when it ends.
_KEPT_ROWS hyperview_rows{"HyperView", value_row, 16, 32};

// The mesh cards (the NASTRAN set's) and the value rows.
void flush_rows() {
  // Mesh cards go out before value rows, which keeps the mesh ahead of the results that refer to
  // it.
  nastran_flush_cards();
  flush_kept_rows(&hyperview_rows);
}

// The stream argument is not needed, because each row was given its stream when it was kept.
void end_rows(FILE*) { flush_rows(); }

void block_header(FILE* s, const char* binding, const char* type_line) {
  // Rows of the previous block may still be in memory. Writing the new header before them would
  // place them under the wrong binding and result type.
  flush_rows();
  std::fputs(binding, s);
  std::fputs("$COLUMN_INFO = ENTITY_ID\n", s);
  std::fputs(type_line, s);
  std::fputs(hyperview_time_line.c_str(), s);
}

// The heading and the column count are ignored; the kind alone selects the column declaration.
void hyperview_element_header(FILE* s, int32_t, int32_t kind, double, const char*, int32_t) {
  block_header(s, "$BINDING = ELEMENT\n", result_type_line(kind));
}

void hyperview_node_header(FILE* s, int32_t, int32_t kind, double, const char*, int32_t) {
  block_header(s, "$BINDING = NODE\n", result_type_line(kind));
}

// The kind is ignored here, and the type line is the one that result_type_line gives for kind 10.
void hyperview_displacement_header(FILE* s, int32_t, int32_t, double, const char*, int32_t) {
  block_header(s, "$BINDING = NODE\n", "$RESULT_TYPE = DISP(v)(Anim Source)\n");
}

void hyperview_values(FILE* s, int32_t id, int32_t count, const double* values) {
  keep_row(&hyperview_rows, s, id, count, values, 0);
}

// This form has no place for the last argument, so the row is the same as that of
// hyperview_values.
void hyperview_values_with_property(FILE* s, int32_t id, int32_t count, const double* values, int32_t) {
  keep_row(&hyperview_rows, s, id, count, values, 0);
}

void hyperview_node_vector(FILE* s, int32_t node, MY_POINT p) {
  const double v[3] = {p.x, p.y, p.z};
  keep_row(&hyperview_rows, s, node, 3, v, 0);
}

// The step data were already written in the block headers, so all that is left is to put out the
// rows still kept.
void hyperview_write_step(_BLOCKED_FILE*, int32_t, const char*, int32_t, int32_t, double) { flush_rows(); }

void hyperview_finish(_BLOCKED_FILE* file) {
  // The kept rows need the stream, so they are written before the file is closed.
  flush_rows();
  close_written_file(file);
}

}  // namespace

void hyperview_header(FILE* stream) {
  // Anything still kept is written first, so that it cannot land after these header lines.
  flush_rows();
  std::fputs("ALTAIR ASCII FILE\n", stream);
  std::fputs("$TITLE   = $TITLE = ELECTROMAGNETIC ANALYSIS BY VELQUORANT\n", stream);
  std::fputs("$SUBCASE = 1\tSubcase 1\n", stream);
}

void install_hyperview_writer() {
  // The other slots keep the empty operations that install_post_writers
  // put there.
  drop_kept_rows(&hyperview_rows);
  // Rows and cards left from earlier use are discarded, not written, so a newly installed set
  // starts empty.
  nastran_drop_cards();
  post_writers.begin_nodes = nastran_begin_bulk;
  post_writers.write_node = nastran_write_grid;
  post_writers.write_solid_element = nastran_write_solid;
  post_writers.write_surface_element = nastran_write_surface;
  post_writers.write_line_element = nastran_write_bar;
  nastran_take_array_slots();
  post_writers.begin_step = hyperview_begin_step;
  post_writers.begin_element_results = hyperview_element_header;
  post_writers.begin_node_results = hyperview_node_header;
  post_writers.begin_displacements = hyperview_displacement_header;
  post_writers.write_values = hyperview_values;
  post_writers.write_values_with_property = hyperview_values_with_property;
  post_writers.write_node_vector = hyperview_node_vector;
  post_writers.finish_file = hyperview_finish;
  // Mesh blocks and result blocks end alike: the form has no closing line, only rows to write.
  post_writers.end_block = end_rows;
  post_writers.end_result_block = end_rows;
  post_writers.write_step = hyperview_write_step;
}

void free_hyperview_writer() {
  // Swapping with a temporary also gives back the string's memory, which clear() need not do.
  std::string().swap(hyperview_time_line);
  // Unwritten rows are lost here, so files have to be finished before this call.
  drop_kept_rows(&hyperview_rows);
  nastran_drop_cards();
}
