// The VELMO writer set.
#include "post/velmo_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "fem/element_types.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/post_settings.h"
#include "io/shape_function_order.h"
#include "io/velmo_to_native.h"
#include "fem/output_node_order.h"
#include "post/kept_rows.h"
#include "post/parallel_rows.h"
#include "post/post_files.h"
#include "post/post_writers.h"
#include "post/step_value_rows.h"
#include "post/text_fields.h"

namespace {

// Values of one record, row after row.
using VELMO_ROWS = _STEP_VALUE_ROWS;

// The store functions append to these two buffers during a step; velmo_write_step writes them as
// blocks and clears them, so rows of one step never mix with those of the next.
VELMO_ROWS velmo_element_rows, velmo_node_rows;
// Nodes and elements written since the last velmo_begin_mesh_file.
int64_t velmo_nodes_written = 0, velmo_elements_written = 0;
// Where the header record of the open mesh file starts.
long velmo_header_offset = -1;

struct RECORD_LABELS {
  const char* record;
  const char* labels[5];
};
// The fourth label of a vector record names the magnitude, which write_blocks derives for buffers
// of width 3. The fifth is used only by buffers that really have five columns.
const RECORD_LABELS record_labels[] = {
    {"DISP", {"disp-x", "disp-y", "disp-z", "disp-sqr", nullptr}},
    {"BMAG", {"B-X", "B-Y", "B-Z", "B-SQR", "FLUX"}},
    {"CURR", {"J-X", "J-Y", "J-Z", "J-SQR", "Q"}},
    {"ELEC", {"E-X", "E-Y", "E-Z", "E-SQR", "V"}},
    {"SCUR", {"JS-X", "JS-Y", "JS-Z", "JS-SQR", nullptr}},
    {"LFOR", {"LFOR-X", "LFOR-Y", "LFOR-Z", "LFOR-SQR", nullptr}},
    {"NFOR", {"NFOR-X", "NFOR-Y", "NFOR-Z", "NFOR-SQR", nullptr}},
    {"HEAT", {"HEAT-DEN", "HEAT-VOL", nullptr, nullptr, nullptr}},
    {"SHET", {"SHET-DEN", "SHET-SUF", nullptr, nullptr, nullptr}},
    {"MAGNET", {"M-X", "M-Y", "M-Z", "M-SQR", nullptr}},
    {"IRON_LOSS", {"EL-DEN", "EL-VOL", "HL-DEN", "HL-VOL", nullptr}},
};

// Label c of a record; a record or a column without one in the table is
// named by the record's first four letters and the column number.
std::string component_label(const char* record, int32_t c) {
  // The test c < 5 stands before the table access because a buffer may be wider than the five
  // labels held here.
  for (const RECORD_LABELS& r : record_labels)
    if (std::strcmp(r.record, record) == 0 && c < 5 && r.labels[c] != nullptr) return r.labels[c];
  // The 16 characters just hold the longest name: four letters, a dash, ten digits and the closing
  // zero. Column index 4 of MAGNET, which has no label, becomes "MAGN-5".
  char label[16];
  std::snprintf(label, sizeof label, "%.4s-%d", record, c + 1);
  return label;
}

// The node and element rows of the mesh are kept until the mesh ends and
// then formatted on the job's threads (kept_rows.h); every operation that
// writes into the file writes them first (the header record's rewrite
// seeks back over them).
char* node_row(char* p, int64_t, int32_t node, int32_t, const double* x, int32_t) {
  // "%8d%13.5e%13.5e%13.5e\n", or with 24.15e fields when WIDE
  const int width = post_wide != 0 ? 24 : 13, precision = post_wide != 0 ? 15 : 5;
  p = put_int(p, node, 8);
  for (int32_t k = 0; k < 3; ++k) p = put_e(p, x[k], width, precision);
  *p++ = '\n';
  return p;
}

// v: the VELMO code, 1 for a volume (9 nodes per line; all on one line
// otherwise), then the nodes.
char* element_row(char* p, int64_t, int32_t element, int32_t n, const int32_t* v, int32_t property) {
  // The first two entries of v are the code and the volume flag, so a row of 22 numbers carries 20
  // nodes.
  const int32_t count = n - 2;
  const bool volume = v[1] != 0;
  p = put_int(p, element, 8);
  p = put_int(p, v[0], 8);
  p = put_int(p, property, 8);
  *p++ = '\n';
  for (int32_t k = 0; k < count; ++k) {
    p = put_int(p, v[2 + k], 8);
    // Volumes break after the 9th and the 18th node: 20 nodes give lines of 9, 9 and 2. Both
    // conditions share one test so that a list ending exactly on a break gets a single newline.
    if ((volume && (k == 8 || k == 17)) || k == count - 1) *p++ = '\n';
  }
  // An element without nodes still gets its second line, so each element takes at least two lines.
  if (count == 0) *p++ = '\n';
  return p;
}

_KEPT_ROWS velmo_nodes{"VELMO", node_row, 128, 26};
_KEPT_ROWS velmo_elements{"VELMO", element_row, 64, 10};
const _KEPT_ROW_SET velmo_mesh_rows{{&velmo_nodes, &velmo_elements}};

void flush_mesh_rows() { flush_kept_set(velmo_mesh_rows); }

void drop_mesh_rows() { drop_kept_set(velmo_mesh_rows); }

void velmo_write_title(FILE* out, int32_t file_kind) {
  // The flush comes before the test of file_kind, so kept rows are written out also for the files
  // that get no title.
  flush_mesh_rows();
  // The title line belongs to the post geometry file only.
  if (file_kind != 1) return;
  // The 15 characters of the text and the 65-column field make a line of 80 columns. The tag
  // follows the same switch as the coordinate fields of node_row: EX8D goes with 24.15e, EXPA with
  // 13.5e.
  std::fprintf(out, "ORBAL7-Q OUTPUT%65s\n", post_wide != 0 ? "EX8D" : "EXPA");
}

void end_mesh_rows(FILE*) { flush_mesh_rows(); }

void velmo_write_node(FILE* out, int32_t node, MY_POINT p) {
  const double x[3] = {p.x, p.y, p.z};
  keep_set_row(velmo_mesh_rows, &velmo_nodes, out, node, 3, x, 0);
  ++velmo_nodes_written;
}

void keep_element(FILE* out, int32_t element, int32_t code, bool volume, const int32_t* nodes, int32_t n,
                  int32_t property) {
  // The layout is the one element_row reads back: code, volume flag, then the nodes. There is room
  // for 27 nodes, so n must not exceed that.
  int32_t row[2 + 27];
  row[0] = code;
  row[1] = volume ? 1 : 0;
  std::copy(nodes, nodes + n, row + 2);
  keep_set_row(velmo_mesh_rows, &velmo_elements, out, element, 2 + n, row, property);
  ++velmo_elements_written;
}

// The nodes of an element of native code in the order VELMO lists them
// (the code of what is written: a pyramid kept as a prism is a prism).
static void in_velmo_order(int32_t code, const int32_t* native, int32_t n, int32_t* velmo) {
  const int32_t* order = velmo_native_order(code);
  // The table gives the target position of each native node, not its source: with order[k] = 16,
  // native node k lands in place 16 of the list. Without a table the order stays as it is.
  for (int32_t k = 0; k < n; ++k) velmo[order != nullptr ? order[k] : k] = native[k];
}

void velmo_write_solid_element(FILE* out, int32_t element, const _V_ELEMENT_TYPE* type,
                               const int32_t* nodes, int32_t mat_id, double) {
  // The count written is that of the nodes written: the pyramid stored as a
  // prism has six, the 27-node hexahedron the twenty of its order.
  const int32_t n = volume_output_count(type);
  int32_t native[27], written[27];
  volume_output_nodes(type, nodes, native);
  // The order is looked up by 300 plus the count written, so six nodes use the table of code 306
  // and are kept under code 3060 below.
  in_velmo_order(300 + n, native, n, written);
  keep_element(out, element, 3000 + 10 * n, true, written, n, mat_id);
}

// The numbers velmo_write_solid_element keeps for a solid.
int32_t solid_numbers(const _V_ELEMENT_TYPE* type, const int32_t* nodes, int32_t* row) {
  const int32_t n = volume_output_count(type);
  int32_t native[27];
  volume_output_nodes(type, nodes, native);
  in_velmo_order(300 + n, native, n, row + 2);
  row[0] = 3000 + 10 * n;
  row[1] = 1;
  return 2 + n;
}

void velmo_write_node_array(const _POST_WRITERS&, FILE* out, const _NODE* nodes, const int32_t* at,
                            int32_t count) {
  write_node_array_rows(velmo_mesh_rows, velmo_nodes, out, nodes, at, count);
  // The array path bypasses velmo_write_node, so it adds to the header's count itself; a negative
  // count adds nothing.
  velmo_nodes_written += std::max(count, 0);
}

void velmo_write_solid_array(const _POST_WRITERS&, FILE* out, const _V_ELEMENT* elements,
                             const int32_t* at, int32_t count, const int32_t* properties) {
  write_solid_array_rows(velmo_mesh_rows, velmo_elements, solid_numbers, 2 + 27, out, elements, at, count,
                         properties);
  velmo_elements_written += std::max(count, 0);
}

void velmo_write_surface_element(FILE* out, int32_t element, const _S_ELEMENT_TYPE* type,
                                 const int32_t* nodes, int32_t smat_id) {
  const int32_t n = surface_output_count(type);
  int32_t native[9], written[9];
  surface_output_nodes(type, nodes, native);
  // Surfaces take their order from codes 200 + n and are written as 2000 + 10 n, so eight nodes
  // give 2080. With the volume flag false, all the nodes stay on one line.
  in_velmo_order(200 + n, native, n, written);
  keep_element(out, element, 2000 + 10 * n, false, written, n, smat_id);
}

void velmo_write_line_element(FILE* out, int32_t element, const int32_t* nodes, int32_t property) {
  // Code 1020 follows the same pattern for two nodes, which need no reordering.
  keep_element(out, element, 1020, false, nodes, 2, property);
}

void velmo_store_node_values(FILE*, int32_t node, int32_t count, const double* values) {
  append_step_row(&velmo_node_rows, node, values, count);
}
void velmo_store_element_values(FILE*, int32_t element, int32_t count, const double* values,
                                int32_t) {
  append_step_row(&velmo_element_rows, element, values, count);
}
void velmo_store_node_vector(FILE*, int32_t node, MY_POINT v) {
  const double values[3] = {v.x, v.y, v.z};
  // Stored with three values, so in a buffer of width 3 the vector also gets its magnitude block
  // when the step is written.
  append_step_row(&velmo_node_rows, node, values, 3);
}

void velmo_finish_file(_BLOCKED_FILE* file) {
  // The kept rows have to reach the stream while it is still open.
  flush_mesh_rows();
  close_written_file(file);
}

void velmo_alloc_step_buffers(int32_t element_rows, int32_t element_width, int32_t node_rows,
                              int32_t node_width) {
  reset_step_rows(&velmo_element_rows, element_rows, element_width);
  reset_step_rows(&velmo_node_rows, node_rows, node_width);
}

// One component block per column, three (id, value) pairs to a line; a
// three-component buffer gets a fourth block of the magnitudes.
void write_blocks(FILE* out, const VELMO_ROWS& b, const char* record, int32_t code) {
  // An empty buffer writes nothing at all, not even label lines, so a step with node values only
  // has just the blocks of code 10.
  if (b.count == 0 || b.width == 0) return;
  const size_t w = static_cast<size_t>(b.width);
  const int32_t blocks = b.width == 3 ? 4 : b.width;
  for (int32_t c = 0; c < blocks; ++c) {
    std::fprintf(out, "%-8s  %8d%13.5e\n", component_label(record, c).c_str(), code, 0.0);
    // Each row's text depends only on its index r, including where the line breaks, so rows can be
    // formatted independently of one another.
    write_rows_in_order(out, b.count, 64, [&b, w, c](int64_t r, char* p) {
      const double* v = &b.values[static_cast<size_t>(r) * w];
      // Column index 3 of a three-column buffer does not exist in the values; it yields the
      // magnitude, so (3, 4, 0) gives 5.
      const double value = c < b.width ? v[c] : std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      p = put_int(p, b.ids[static_cast<size_t>(r)], 8);
      p = put_e(p, value, 13, 5);
      // Seven rows give lines of 3, 3 and 1 pairs; with six, the last row meets both conditions
      // and still ends with one newline.
      if (r % 3 == 2 || r == b.count - 1) *p++ = '\n';
      return p;
    });
    std::fputc('\n', out);
  }
}

void velmo_write_step(_BLOCKED_FILE* file, int32_t, const char* record, int32_t, int32_t, double) {
  flush_mesh_rows();
  // Without an open stream the values are not written, but the buffers are cleared below all the
  // same, so they cannot turn up in a later step.
  if (file != nullptr && file->stream != nullptr) {
    write_blocks(file->stream, velmo_element_rows, record, 11);
    write_blocks(file->stream, velmo_node_rows, record, 10);
  }
  clear_step_rows(&velmo_element_rows);
  clear_step_rows(&velmo_node_rows);
}

bool velmo_output() { return post_data_format == MESH_FORMAT_VELMO; }

}  // namespace

void install_velmo_writer() {
  // Rows still kept from an earlier mesh are discarded here rather than flushed into the next
  // file.
  drop_mesh_rows();
  post_writers.write_header = velmo_write_title;
  post_writers.end_geometry = end_mesh_rows;
  post_writers.write_node = velmo_write_node;
  post_writers.write_node_array = velmo_write_node_array;
  post_writers.write_solid_element = velmo_write_solid_element;
  post_writers.write_solid_element_array = velmo_write_solid_array;
  post_writers.write_surface_element = velmo_write_surface_element;
  post_writers.write_line_element = velmo_write_line_element;
  post_writers.write_values = velmo_store_node_values;
  post_writers.write_values_with_property = velmo_store_element_values;
  post_writers.write_node_vector = velmo_store_node_vector;
  post_writers.finish_file = velmo_finish_file;
  post_writers.write_step = velmo_write_step;
  post_writers.alloc_step_buffers = velmo_alloc_step_buffers;
}

void write_velmo_header_record(FILE* out, int32_t a, int32_t b) {
  flush_mesh_rows();
  // Seven fields of eight columns give the record a fixed length as long as no number needs more
  // than eight digits. velmo_end_mesh_file relies on this when it writes the record again in
  // place.
  std::fprintf(out, "%8d%8d%8d%8d%8d%8d%8d\n", a, b, node_order == 2 ? 27 : 8, 999, 0, 2, 1);
}

void velmo_begin_mesh_file(_BLOCKED_FILE* file) {
  if (!velmo_output() || file == nullptr || file->stream == nullptr) return;
  velmo_nodes_written = velmo_elements_written = 0;
  velmo_header_offset = std::ftell(file->stream);
  // The counts are not known yet; zeros hold the place until velmo_end_mesh_file returns to the
  // remembered offset.
  write_velmo_header_record(file->stream, 0, 0);
}

void velmo_end_mesh_file(_BLOCKED_FILE* file) {
  // The offset is negative when no mesh file has been begun or its header is already completed, so
  // a repeated call does nothing.
  if (!velmo_output() || file == nullptr || file->stream == nullptr || velmo_header_offset < 0)
    return;
  // 99999999 is the largest number an eight-column field holds. A ninth digit would lengthen the
  // record and overwrite the start of the text after it. The limit also makes the casts to int32_t
  // below exact.
  if (velmo_nodes_written > 99999999 || velmo_elements_written > 99999999)
    fail_runtime_error(std::string("The VELMO file ") + file->name +
                       " holds more than 99999999 nodes or elements, which its header record "
                       "cannot count.\n");
  // Must precede the ftell: rows still kept would otherwise be missing from the end position, and
  // the flush inside write_velmo_header_record would write them over the header.
  flush_mesh_rows();
  FILE* out = file->stream;
  const long end = std::ftell(out);
  if (end < 0 || std::fseek(out, velmo_header_offset, SEEK_SET) != 0)
    fail_runtime_error(std::string("The header record of ") + file->name + " cannot be written.\n");
  write_velmo_header_record(out, static_cast<int32_t>(velmo_nodes_written),
                            static_cast<int32_t>(velmo_elements_written));
  // Back to the end, so that whatever is written next follows the mesh instead of overwriting its
  // first rows.
  std::fseek(out, end, SEEK_SET);
  velmo_header_offset = -1;
}

void write_velmo_value_record(FILE* out, int32_t step, double time) {
  flush_mesh_rows();
  // The literal 2 with its seven blanks fills an eight-column field like the zero before it.
  std::fprintf(out, "%8d%13.5e%8d       2%13.5e\n", step, time, 0, 0.0);
}

void write_velmo_separator(FILE* out) {
  flush_mesh_rows();
  std::fputs("!\n", out);
}

void begin_velmo_step(int32_t step, double time) {
  _BLOCKED_FILE* file = single_post_result_file();
  // Does nothing for other formats or without an open result file; end_velmo_step applies the same
  // test, so a value record and its separator are skipped together.
  if (!velmo_output() || file == nullptr || file->stream == nullptr) return;
  write_velmo_value_record(file->stream, step, time);
}

void end_velmo_step() {
  _BLOCKED_FILE* file = single_post_result_file();
  if (!velmo_output() || file == nullptr || file->stream == nullptr) return;
  write_velmo_separator(file->stream);
}

void free_velmo_writer() {
  drop_mesh_rows();
  free_step_rows(&velmo_element_rows);
  free_step_rows(&velmo_node_rows);
  velmo_nodes_written = velmo_elements_written = 0;
  // With the offset negative again, velmo_end_mesh_file has no effect until another mesh file is
  // begun.
  velmo_header_offset = -1;
}
