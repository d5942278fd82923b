// The I-DEAS universal-file writer set.
#include "post/ideas_writer.h"

#include <algorithm>
#include <string>

#include "basic/clock.h"
#include "basic/failure.h"
#include "fem/element_types.h"
#include "io/files.h"
#include "fem/output_node_order.h"
#include "post/kept_rows.h"
#include "post/post_writers.h"
#include "post/text_fields.h"

namespace {

// Writes the mesh and results as datasets, each opened and closed by this line. The begin
// functions write the opening one, and the caller ends the dataset through an end slot, which
// writes the closing one. Node, element and value rows are held in three stores that share one
// flush, so a function that prints directly has to flush first or its text would overtake them.
// Most functions are reached through post_writers; the units and nodal-vector ones at the end are
// called directly.
const char delimiter[] = "    -1\n";

// "%10d         0         0        15\n%25.12e%25.12e%25.12e\n"
char* node_row(char* p, int64_t, int32_t node, int32_t, const double* x, int32_t) {
  p = put_int(p, node, 10);
  p = put_text(p, "         0         0        15\n");
  for (int32_t k = 0; k < 3; ++k) p = put_e(p, x[k], 25, 12);
  *p++ = '\n';
  return p;
}

// v: the descriptor, 1 for a line (its beam line follows the head), then
// the nodes, eight to a line.
char* element_row(char* p, int64_t, int32_t element, int32_t n, const int32_t* v, int32_t property) {
  // The first two entries of v are not nodes. A ten-node element arrives with n = 12, and its ten
  // nodes are printed as a line of eight and a line of two.
  const int32_t count = n - 2;
  // The property number fills two fields of the head, and the node count closes it so that a
  // reader knows how many numbers follow.
  for (const int32_t x : {element, v[0], property, property, 15, count}) p = put_int(p, x, 10);
  *p++ = '\n';
  if (v[1] != 0) p = put_text(p, "         0         1         1\n");
  for (int32_t k = 0; k < count; ++k) {
    p = put_int(p, v[2 + k], 10);
    // The line breaks after the 8th, 16th and last node. For 20 nodes that gives lines of 8, 8 and
    // 4; for exactly 8 the conditions coincide and only one break is written.
    if (k == 7 || k == 15 || k == count - 1) *p++ = '\n';
  }
  return p;
}

// A value record: six values to a row, short rows padded with zeros; a
// longer row keeps all its values on the one line.
char* value_row(char* p, int64_t, int32_t id, int32_t count, const double* values, int32_t) {
  p = put_int(p, id, 10);
  // The count is a constant 6 to agree with the characteristics line that begin_data writes.
  p = put_int(p, 6, 10);
  *p++ = '\n';
  int32_t k = 0;
  for (; k < count; ++k) p = put_e(p, values[k], 13, 5);
  // k carries on from the loop above, so two values are followed by four zeros, and six or more by
  // none.
  for (; k < 6; ++k) p = put_e(p, 0.0, 13, 5);
  *p++ = '\n';
  return p;
}

// The rows of a block are kept until it ends (kept_rows.h); every slot
// and function that writes into the file writes them first.
_KEPT_ROWS ideas_nodes{"I-DEAS", node_row, 128, 26};
_KEPT_ROWS ideas_elements{"I-DEAS", element_row, 128, 12};
_KEPT_ROWS ideas_values{"I-DEAS", value_row, 128, 26};
// Grouping the three stores lets one call write or drop them together, whichever kind of row is
// pending.
const _KEPT_ROW_SET ideas_rows{{&ideas_nodes, &ideas_elements, &ideas_values}};

void flush_rows() { flush_kept_set(ideas_rows); }

// Serves both end slots. The rows belong inside the dataset, so they go out before its closing
// line.
void ideas_write_delimiter(FILE* out) {
  flush_rows();
  std::fputs(delimiter, out);
}

void ideas_write_header(FILE* out, int32_t) {
  flush_rows();
  char date[32];
  date_string(date);
  // This dataset is complete in one call, with opening and closing lines both written here, so no
  // end slot is needed after it.
  std::fprintf(out, "%s   151\n<NULL>\n<NULL>\n\n<NULL>\n<NULL>\nVelquorant\n%s%s", delimiter, date,
               delimiter);
}

void ideas_begin_nodes(FILE* out) {
  flush_rows();
  // The dataset stays open for the node rows; the caller has to use the end_block slot before
  // beginning the next one.
  std::fprintf(out, "%s  2411\n", delimiter);
}
void ideas_begin_elements(FILE* out) {
  flush_rows();
  std::fprintf(out, "%s  2412\n", delimiter);
}

void ideas_write_node(FILE* out, int32_t node, MY_POINT p) {
  const double x[3] = {p.x, p.y, p.z};
  keep_set_row(ideas_rows, &ideas_nodes, out, node, 3, x, 0);
}

// A reader of the file cannot place an element of descriptor 0: the job
// ends rather than write one.
void refuse_untyped(int32_t element, const char* type_name) {
  fail_runtime_error("Element " + std::to_string(element) + " of type " + type_name +
                     " has no I-DEAS universal-file element type.\nChoose another post "
                     "format (POST_DATA_FILE of block \"10_2_Output_Files\") for this mesh.\n");
}

void write_element(FILE* out, int32_t element, int32_t descriptor, int32_t property,
                   const int32_t* written, int32_t count, bool line) {
  // Two leading entries plus at most 27 nodes. The copy below does not check count, so callers
  // have to stay within 27.
  int32_t row[2 + 27];
  row[0] = descriptor;
  row[1] = line ? 1 : 0;
  std::copy(written, written + count, row + 2);
  // The length includes the two leading entries, which element_row takes off again.
  keep_set_row(ideas_rows, &ideas_elements, out, element, 2 + count, row, property);
}

void ideas_write_solid_element(FILE* out, int32_t element, const _V_ELEMENT_TYPE* type,
                               const int32_t* nodes, int32_t mat_id, double) {
  // The test comes before the nodes are converted or a row is kept, so nothing of a refused
  // element is written.
  if (type->ideas_type == 0) refuse_untyped(element, type->name);
  int32_t written[27];
  // The nodes are put into output order and counted by the type's output count, so the row need
  // not follow the mesh's own node list.
  volume_output_nodes(type, nodes, written);
  write_element(out, element, type->ideas_type, mat_id, written, volume_output_count(type), false);
}

void ideas_write_surface_element(FILE* out, int32_t element, const _S_ELEMENT_TYPE* type,
                                 const int32_t* nodes, int32_t smat_id) {
  if (type->ideas_type == 0) refuse_untyped(element, type->name);
  int32_t written[9];
  surface_output_nodes(type, nodes, written);
  write_element(out, element, type->ideas_type, smat_id, written, surface_output_count(type), false);
}

void ideas_write_line_element(FILE* out, int32_t element, const int32_t* nodes, int32_t property) {
  // A line has no element type to consult: its descriptor is fixed at 11, its two nodes keep the
  // order given, and true asks element_row for the extra beam line.
  write_element(out, element, 11, property, nodes, 2, true);
}

// The head of a dataset 55 or 56: five identification lines, the data
// characteristics (6 values per row) and the time.
void begin_data(FILE* out, const char* dataset, const char* label, int32_t step,
                int32_t result_kind, double time, const char* heading) {
  flush_rows();
  // The heading, the label and three blank lines make up the five identification lines; dropping
  // one would shift the lines that follow.
  std::fprintf(out, "%s%s\n%s\n%s\n\n\n\n", delimiter, dataset, heading, label);
  // Six values are announced whatever the record holds, and value_row pads to match. The heat
  // record's two columns therefore appear as density, power and four zeros.
  std::fprintf(out, "         1         4         3         8         2  %8d\n", 6);
  std::fprintf(out, "         2         1  %8d  %8d\n%13.5e\n", result_kind, step, time);
}

// The column count passed by the caller is ignored, since the layout is always six values wide.
void ideas_begin_element_data(FILE* out, int32_t step, int32_t kind, double time,
                              const char* heading, int32_t) {
  begin_data(out, "    56", "Element Data ", step, kind, time, heading);
}

void ideas_begin_node_data(FILE* out, int32_t step, int32_t kind, double time, const char* heading,
                           int32_t) {
  begin_data(out, "    55", "Node Data", step, kind, time, heading);
}

void ideas_write_values(FILE* out, int32_t id, int32_t count, const double* values) {
  keep_set_row(ideas_rows, &ideas_values, out, id, count, values, 0);
}

// The last argument has no field in this layout, so the row is the same as for plain values.
void ideas_write_element_values(FILE* out, int32_t id, int32_t count, const double* values,
                                int32_t) {
  ideas_write_values(out, id, count, values);
}

// A vector becomes an ordinary value row, its three components followed by three zeros.
void ideas_write_vector(FILE* out, int32_t node, MY_POINT v) {
  const double values[3] = {v.x, v.y, v.z};
  ideas_write_values(out, node, 3, values);
}

void ideas_finish_file(_BLOCKED_FILE* file) {
  // Rows still kept need the open stream, so they are written before closing.
  flush_rows();
  close_written_file(file);
}

}  // namespace

void install_ideas_writer() {
  // Rows left from earlier use are discarded without being written.
  drop_kept_set(ideas_rows);
  // Slots 1, 10, 18 and 19 keep the empty operations install_post_writers
  // put there.
  post_writers.write_header = ideas_write_header;
  post_writers.end_block = ideas_write_delimiter;
  post_writers.end_result_block = ideas_write_delimiter;
  post_writers.begin_nodes = ideas_begin_nodes;
  post_writers.write_node = ideas_write_node;
  post_writers.begin_elements = ideas_begin_elements;
  post_writers.write_solid_element = ideas_write_solid_element;
  post_writers.write_surface_element = ideas_write_surface_element;
  post_writers.write_line_element = ideas_write_line_element;
  post_writers.begin_element_results = ideas_begin_element_data;
  post_writers.begin_node_results = ideas_begin_node_data;
  // Displacements are ordinary node data here and share the function of the node results.
  post_writers.begin_displacements = ideas_begin_node_data;
  post_writers.write_values = ideas_write_values;
  post_writers.write_values_with_property = ideas_write_element_values;
  post_writers.write_node_vector = ideas_write_vector;
  post_writers.finish_file = ideas_finish_file;
}

void ideas_write_units_cs(FILE* out) {
  flush_rows();
  std::fprintf(out, "%s   164\n         1SI                           1\n", delimiter);
  std::fputs(
      "  1.00000000000000000e+00  1.00000000000000000e+00  1.00000000000000000e+00\n"
      "  0.00000000000000000e+00\n",
      out);
  // The first delimiter closes the units dataset and the second opens the coordinate system.
  std::fprintf(out, "%s%s  2420\n         1\nPart1\n         0         0         8\nCS1\n",
               delimiter, delimiter);
  // The first three rows are the identity axes and the fourth is the zero origin.
  std::fputs(
      "   1.0000000000000000e+00   0.0000000000000000e+00   0.0000000000000000e+00\n"
      "   0.0000000000000000e+00   1.0000000000000000e+00   0.0000000000000000e+00\n"
      "   0.0000000000000000e+00   0.0000000000000000e+00   1.0000000000000000e+00\n"
      "   0.0000000000000000e+00   0.0000000000000000e+00   0.0000000000000000e+00\n",
      out);
  // This closes the coordinate system, so the caller owes no end slot after this function.
  std::fputs(delimiter, out);
}

void ideas_begin_result(FILE* out, int32_t step, int32_t, double time, const char* title) {
  flush_rows();
  std::fprintf(out, "%s  2414\n     11502\n%s\n         1\n", delimiter, title);
  // The time and step appear here as readable text and again below as numeric fields, so a change
  // to one has to be made to both.
  std::fprintf(out, "time          = %15.7e\nstep number   =%d\nNONE\nNONE\nNONE\n", time, step);
  std::fputs("         1         4         2         9         2         3\n", out);
  // The step number sits in the seventh of eight integer fields; the others are zero.
  std::fprintf(out, "         0         0         0         0         0         0  %8d         0\n",
               step);
  std::fputs("         0         0         0         0         0         0         0         0\n",
             out);
  // The time is the first of twelve real fields spread over two lines, and the rest are zero.
  std::fprintf(out, "%13.5e          0.0          0.0          0.0          0.0          0.0\n",
               time);
  std::fputs("          0.0          0.0          0.0          0.0          0.0          0.0\n",
             out);
}

void ideas_write_node_vector(FILE* out, int32_t node, int32_t, const double* values) {
  // This record is printed at once instead of being kept, so any pending rows are flushed first to
  // hold the file in call order.
  flush_rows();
  std::fprintf(out, "%10d\n%13.5e%13.5e%13.5e\n", node, values[0], values[1], values[2]);
}
