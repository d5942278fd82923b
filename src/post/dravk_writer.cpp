// The DRAVK writer set.
#include "post/dravk_writer.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "fem/element_types.h"
#include "io/files.h"
#include "io/post_settings.h"
#include "io/release_number.h"
#include "fem/output_node_order.h"
#include "post/kept_rows.h"
#include "post/parallel_rows.h"
#include "post/post_writers.h"
#include "post/text_fields.h"

namespace {

// Writes post files in the DRAVK text format through the functions that install_dravk_writer puts
// into the post_writers table. Mesh rows are kept in dravk_mesh_rows and reach the file at a
// flush, so functions that print to the file flush first. Result rows take another way:
// dravk_alloc_step_buffers sets the row widths, the store functions fill one buffer for elements
// and one for nodes, and dravk_write_step prints the blocks that the record's name and the widths
// allow, then empties both. That order must be kept for each step.
struct DRAVK_ROWS {
  std::vector<int32_t> ids, codes;
  std::vector<double> values;
  int32_t width = 0;
  int32_t count = 0;
};

// Filled by plain appends without a lock, so rows must be stored from one thread at a time. They
// hold one record at a time.
DRAVK_ROWS dravk_element_rows, dravk_node_rows;

// Codes 1 to 20 index low directly, which is why its entry 0 is a placeholder; codes from 101
// index high from 0, so 104 gives high[3], "QSurface -E-". Inserting a title in the middle would
// shift all codes after it. Other codes give an empty title.
const char* block_title(int32_t code) {
  static const char* const low[] = {"",
                                    "J -E-",
                                    "J -N-",
                                    "B -E-",
                                    "B -N-",
                                    "M -E-",
                                    "JxB -E-",
                                    "JxB -N-",
                                    "ForceNodal -E-",
                                    "ForceNodal -N-",
                                    "Dispacement -N-",
                                    "JSurface -E-",
                                    "JSurface -N-",
                                    "Joule Heat -E-",
                                    "Joule HeatSurface-E-",
                                    "RegPotential -N-",
                                    "RegField -E-",
                                    "E -E-",
                                    "E -N-",
                                    "Joule Heat t -E-",
                                    "Joule Heat t -N-"};
  static const char* const high[] = {"Phi -N-",
                                     "Q -E-",
                                     "Q -N-",
                                     "QSurface -E-",
                                     "Qvol -E-",
                                     "QSurfacevol-E-",
                                     "QSurfacevol-E-",
                                     "Joule Heat tvol -E-",
                                     "Hysteresis  -E-",
                                     "Hysteresisvol -E-",
                                     "Joule Heat tvol -N-",
                                     "Hysteresis  -N-",
                                     "Hysteresisvol -N-"};
  if (code >= 1 && code <= 20) return low[code];
  if (code >= 101 && code <= 113) return high[code - 101];
  return "";
}

// The value is printed at the start of a block's title, and dravk_write_step derives from it which
// buffer to read and whether to take one column or three.
enum DRAVK_DATA : int32_t {
  NODE_SCALARS = 92,
  NODE_VECTORS = 93,
  ELEMENT_SCALARS = 94,
  ELEMENT_VECTORS = 95
};

// The result blocks of each record: data type, column, title code.
struct DRAVK_BLOCK {
  const char* record;
  // column is the first column of the stored row that the block reads, counted from 0: a scalar
  // block with column 4 prints the fifth value, a vector block with column 0 the first three.
  int32_t data_type, column, title_code;
};
// A record may have several entries, and its blocks come out in the order of this table. Names are
// compared exactly.
const DRAVK_BLOCK record_blocks[] = {
    {"CURR", ELEMENT_VECTORS, 0, 1},        {"CURR", ELEMENT_SCALARS, 4, 102},
    {"CURR", NODE_VECTORS, 0, 2},           {"CURR", NODE_SCALARS, 4, 103},
    {"BMAG", ELEMENT_VECTORS, 0, 3},        {"BMAG", NODE_VECTORS, 0, 4},
    {"BMAG", NODE_SCALARS, 4, 101},         {"MAGNET", ELEMENT_VECTORS, 0, 5},
    {"LFOR", ELEMENT_VECTORS, 0, 6},        {"LFOR", NODE_VECTORS, 0, 7},
    {"NFOR", ELEMENT_VECTORS, 0, 8},        {"NFOR", NODE_VECTORS, 0, 9},
    {"DISP", NODE_VECTORS, 0, 10},          {"SCUR", ELEMENT_VECTORS, 0, 11},
    {"SCUR", ELEMENT_SCALARS, 3, 104},      {"SCUR", NODE_VECTORS, 0, 12},
    {"HEAT", ELEMENT_SCALARS, 0, 13},       {"HEAT", ELEMENT_SCALARS, 1, 105},
    {"SHET", ELEMENT_SCALARS, 0, 14},       {"SHET", ELEMENT_SCALARS, 1, 106},
    {"ELEC", ELEMENT_VECTORS, 0, 17},       {"ELEC", NODE_VECTORS, 0, 18},
    {"ELEC", NODE_SCALARS, 4, 107},         {"IRON_LOSS", ELEMENT_SCALARS, 0, 19},
    {"IRON_LOSS", ELEMENT_SCALARS, 1, 108}, {"IRON_LOSS", ELEMENT_SCALARS, 2, 109},
    {"IRON_LOSS", ELEMENT_SCALARS, 3, 110}, {"IRON_LOSS", NODE_SCALARS, 0, 20},
    {"IRON_LOSS", NODE_SCALARS, 1, 111},    {"IRON_LOSS", NODE_SCALARS, 2, 112},
    {"IRON_LOSS", NODE_SCALARS, 3, 113},
};

// The node and element rows of the mesh are kept until their block ends
// and then formatted on the job's threads (kept_rows.h); every operation
// that writes into the file writes them first.
char* node_row(char* p, int64_t, int32_t node, int32_t, const double* x, int32_t) {
  // "  %8d       0       0  000000       %13.5e%13.5e%13.5e\n"
  p = put_text(p, "  ");
  p = put_int(p, node, 8);
  p = put_text(p, "       0       0  000000       ");
  // In 13 characters, -1.23456e+00 leaves one blank, which keeps neighbouring numbers apart; a
  // negative number with a three-digit exponent fills the field.
  for (int32_t k = 0; k < 3; ++k) p = put_e(p, x[k], 13, 5);
  *p++ = '\n';
  return p;
}

// "  %8d%6d%8d%8d", then "%8d" per node: six nodes on the first line (80
// columns), up to nine on each continuation line, which starts with eight
// blanks. v: the code, then the nodes.
char* element_row(char* p, int64_t, int32_t element, int32_t n, const int32_t* v, int32_t property) {
  // n also counts the code in v[0].
  const int32_t count = n - 1;
  p = put_text(p, "  ");
  p = put_int(p, element, 8);
  p = put_int(p, v[0], 6);
  p = put_int(p, property, 8);
  p = put_int(p, property, 8);
  for (int32_t k = 0; k < count; ++k) {
    p = put_int(p, v[1 + k], 8);
    // The last node is tested first, so a six-node element ends its line at k = 5 without opening
    // an empty continuation. Ten nodes give lines of six and four.
    if (k == count - 1)
      *p++ = '\n';
    else if (k == 5 || k == 14)
      p = put_text(p, "\n        ");
  }
  // Without nodes the loop never runs, so the line is ended here.
  if (count == 0) *p++ = '\n';
  return p;
}

_KEPT_ROWS dravk_nodes{"DRAVK", node_row, 128, 16};
_KEPT_ROWS dravk_elements{"DRAVK", element_row, 64, 20};
// Grouping both kinds lets one call flush or drop nodes and elements together.
const _KEPT_ROW_SET dravk_mesh_rows{{&dravk_nodes, &dravk_elements}};

void flush_mesh_rows() { flush_kept_set(dravk_mesh_rows); }

void drop_mesh_rows() { drop_kept_set(dravk_mesh_rows); }

void dravk_write_header(FILE* out, int32_t) {
  flush_mesh_rows();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's own struct, where localtime would use storage shared between
  // threads.
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
  std::fprintf(out, " 1\nVERSION %5.1f DATE %4d/%02d/%02d TIME %2d:%02d:%02d\n",
               input_release_number, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
               local.tm_hour, local.tm_min, local.tm_sec);
  std::fputs(" 2\n ***** Velquorant Results *****\n 3\n \n", out);
}

// The geometry's end has no mark of its own in this format; only the kept rows have to go out.
void end_mesh_rows(FILE*) { flush_mesh_rows(); }
void dravk_end_block(FILE* out) {
  // The kept rows belong before the end mark; printed later, they would fall outside their block.
  flush_mesh_rows();
  std::fputs("-1\n", out);
}
void dravk_begin_nodes(FILE* out) {
  flush_mesh_rows();
  std::fputs("12\n", out);
}
void dravk_begin_elements(FILE* out) {
  flush_mesh_rows();
  std::fputs("13\n", out);
}

void dravk_write_node(FILE* out, int32_t node, MY_POINT p) {
  const double x[3] = {p.x, p.y, p.z};
  keep_set_row(dravk_mesh_rows, &dravk_nodes, out, node, 3, x, 0);
}

// Puts the code ahead of the node numbers, the layout element_row expects, and passes 1 + count
// because the code is counted too. The row has room for 27 nodes at most.
void write_element(FILE* out, int32_t element, int32_t code, int32_t property,
                   const int32_t* written, int32_t count) {
  int32_t row[1 + 27];
  row[0] = code;
  std::copy(written, written + count, row + 1);
  keep_set_row(dravk_mesh_rows, &dravk_elements, out, element, 1 + count, row, property);
}

// The written code is 300 plus the number of output nodes, so eight nodes give 308. Both order and
// count come from the output tables, not from the element's own node list. The last argument is
// ignored.
void dravk_write_solid_element(FILE* out, int32_t element, const _V_ELEMENT_TYPE* type,
                               const int32_t* nodes, int32_t mat_id, double) {
  int32_t written[27];
  volume_output_nodes(type, nodes, written);
  const int32_t n = volume_output_count(type);
  write_element(out, element, 300 + n, mat_id, written, n);
}

// The numbers dravk_write_solid_element keeps for a solid.
int32_t solid_numbers(const _V_ELEMENT_TYPE* type, const int32_t* nodes, int32_t* row) {
  // Must build the same row as dravk_write_solid_element, code included, so that single elements
  // and whole arrays give the same lines.
  const int32_t n = volume_output_count(type);
  volume_output_nodes(type, nodes, row + 1);
  row[0] = 300 + n;
  return 1 + n;
}

void dravk_write_node_array(const _POST_WRITERS&, FILE* out, const _NODE* nodes, const int32_t* at,
                            int32_t count) {
  write_node_array_rows(dravk_mesh_rows, dravk_nodes, out, nodes, at, count);
}

void dravk_write_solid_array(const _POST_WRITERS&, FILE* out, const _V_ELEMENT* elements,
                             const int32_t* at, int32_t count, const int32_t* properties) {
  write_solid_array_rows(dravk_mesh_rows, dravk_elements, solid_numbers, 1 + 27, out, elements, at, count,
                         properties);
}

// Surface codes are 200 plus the output node count: four nodes give 204. The local array limits a
// surface element to nine.
void dravk_write_surface_element(FILE* out, int32_t element, const _S_ELEMENT_TYPE* type,
                                 const int32_t* nodes, int32_t smat_id) {
  int32_t written[9];
  surface_output_nodes(type, nodes, written);
  const int32_t n = surface_output_count(type);
  write_element(out, element, 200 + n, smat_id, written, n);
}

// Lines have a fixed code and two nodes, written in the order given, without the reordering used
// for solids and surfaces.
void dravk_write_line_element(FILE* out, int32_t element, const int32_t* nodes, int32_t property) {
  write_element(out, element, 102, property, nodes, 2);
}

// The buffers grow past the announced row count rather than overrun it, and
// a short row is padded with zeros rather than read past its end.
void append_row(DRAVK_ROWS& b, int32_t id, int32_t code, const double* values, int32_t count) {
  b.ids.push_back(id);
  b.codes.push_back(code);
  // Each row gets exactly width values, which row_values relies on to find row r. With width 5, a
  // count of 3 stores three values and two zeros, and a count of 7 stores the first five.
  const int32_t n = std::min(std::max(count, 0), b.width);
  b.values.insert(b.values.end(), values, values + n);
  b.values.insert(b.values.end(), static_cast<size_t>(b.width - n), 0.0);
  ++b.count;
}

// The code 0 only keeps the lists equally long; the node blocks do not print it.
void dravk_store_node_values(FILE*, int32_t node, int32_t count, const double* values) {
  append_row(dravk_node_rows, node, 0, values, count);
}
void dravk_store_element_values(FILE*, int32_t element, int32_t count, const double* values,
                                int32_t code) {
  append_row(dravk_element_rows, element, code, values, count);
}
// Stores three values, so a node width below 3 would cut the vector.
void dravk_store_node_vector(FILE*, int32_t node, MY_POINT v) {
  const double values[3] = {v.x, v.y, v.z};
  append_row(dravk_node_rows, node, 0, values, 3);
}

void dravk_finish_file(_BLOCKED_FILE* file) {
  // Done before the null test, so kept rows are flushed even when there is no file to finish.
  flush_mesh_rows();
  if (file == nullptr || file->stream == nullptr) return;
  // The closing mark of the file, which must follow the last mesh or result row.
  std::fputs("99\n", file->stream);
  close_written_file(file);
}

// The memory of the step before is kept (a job writes record after record
// of the same size; memory taken afresh is faulted in on the caller's
// thread, row by row); only free_dravk_writer releases it.
void clear_rows(DRAVK_ROWS& b) {
  b.ids.clear();
  b.codes.clear();
  b.values.clear();
  b.width = 0;
  b.count = 0;
}

// Negative sizes count as 0. The row count only reserves memory, while the width is binding: it
// decides how many values append_row stores.
void reset_rows(DRAVK_ROWS& b, int32_t rows, int32_t width) {
  clear_rows(b);
  b.width = width > 0 ? width : 0;
  const size_t n = rows > 0 ? static_cast<size_t>(rows) : 0;
  b.ids.reserve(n);
  b.codes.reserve(n);
  b.values.reserve(n * static_cast<size_t>(b.width));
}

// Needed before the first row of each step, because clear_rows leaves the width at 0. Rows stored
// at width 0 keep their ids but no values, and dravk_write_step then skips every block.
void dravk_alloc_step_buffers(int32_t element_rows, int32_t element_width, int32_t node_rows,
                              int32_t node_width) {
  reset_rows(dravk_element_rows, element_rows, element_width);
  reset_rows(dravk_node_rows, node_rows, node_width);
}

// Rows lie one after another: with width 5, row 2 starts at index 10. Needs r below count and a
// width above 0, which the callers' column tests ensure.
const double* row_values(const DRAVK_ROWS& b, int32_t r) {
  return &b.values[static_cast<size_t>(r) * static_cast<size_t>(b.width)];
}

// The blocks of the record whose columns the buffers hold: elements with
// ELEM_OUT, nodes with NODE_OUT. A record without blocks in this format
// would be lost: it ends the job naming it.
void dravk_write_step(_BLOCKED_FILE* file, int32_t, const char* record, int32_t, int32_t,
                      double time) {
  flush_mesh_rows();
  // Looked up before the file is tested, so an unknown record is reported even when no file is
  // open.
  bool known = false;
  for (const DRAVK_BLOCK& b : record_blocks) known = known || std::strcmp(b.record, record) == 0;
  if (!known) {
    // Emptied here because the failure below means the clearing at the end is not reached.
    dravk_element_rows = DRAVK_ROWS{};
    dravk_node_rows = DRAVK_ROWS{};
    fail_logic_error(std::string("The ") + record +
                     " record has no result block in post format DRAVK: choose another "
                     "POST_DATA_FILE in \"10_2_Output_Files\".\n");
  }
  if (file != nullptr && file->stream != nullptr) {
    FILE* out = file->stream;
    for (const DRAVK_BLOCK& b : record_blocks) {
      if (std::strcmp(b.record, record) != 0) continue;
      const bool element = b.data_type == ELEMENT_SCALARS || b.data_type == ELEMENT_VECTORS;
      const bool vector = b.data_type == ELEMENT_VECTORS || b.data_type == NODE_VECTORS;
      const DRAVK_ROWS& rows = element ? dravk_element_rows : dravk_node_rows;
      if ((element ? elem_out : node_out) == 0) continue;
      // The width decides which blocks a record gets. A CURR buffer of width 3 passes for the
      // vectors at column 0 but not for the scalars at column 4, which need width 5. Tested before
      // the title, so no block is left with a title and no rows.
      if (rows.width < b.column + (vector ? 3 : 1)) continue;
      dravk_result_title(out, b.title_code, time, b.data_type);
      if (element)
        (vector ? dravk_write_elem_vectors : dravk_write_elem_scalars)(out, b.column);
      else
        (vector ? dravk_write_vectors : dravk_write_scalars)(out, b.column);
      dravk_end_block(out);
    }
  }
  // Done with or without a file, so the next record cannot pick up these rows. The memory stays
  // reserved.
  clear_rows(dravk_element_rows);
  clear_rows(dravk_node_rows);
}

}  // namespace

// Replaces only the entries named here; others, such as begin_step and end_result_block, keep what
// they held. Rows left from earlier use are dropped first so that they do not get into a new file.
void install_dravk_writer() {
  drop_mesh_rows();
  post_writers.write_header = dravk_write_header;
  post_writers.end_geometry = end_mesh_rows;
  post_writers.end_block = dravk_end_block;
  post_writers.begin_nodes = dravk_begin_nodes;
  post_writers.write_node = dravk_write_node;
  post_writers.write_node_array = dravk_write_node_array;
  post_writers.begin_elements = dravk_begin_elements;
  post_writers.write_solid_element = dravk_write_solid_element;
  post_writers.write_solid_element_array = dravk_write_solid_array;
  post_writers.write_surface_element = dravk_write_surface_element;
  post_writers.write_line_element = dravk_write_line_element;
  post_writers.write_values = dravk_store_node_values;
  post_writers.write_values_with_property = dravk_store_element_values;
  post_writers.write_node_vector = dravk_store_node_vector;
  post_writers.finish_file = dravk_finish_file;
  post_writers.write_step = dravk_write_step;
  post_writers.alloc_step_buffers = dravk_alloc_step_buffers;
}

// Three lines open a block: type, code and title, then a fixed line, then the time. Data type 95
// with code 3 starts it with "95       3 B -E-". The caller adds the rows and the end mark.
void dravk_result_title(FILE* out, int32_t title_code, double time, int32_t data_type) {
  flush_mesh_rows();
  std::fprintf(out, "%2d%8d %s\n         1     4\n  %13.5e\n", data_type, title_code,
               block_title(title_code), time);
}

// Prints one column of the node buffer. The buffer is only read, so several columns can be printed
// from the same stored rows, as IRON_LOSS does.
void dravk_write_scalars(FILE* out, int32_t column) {
  flush_mesh_rows();
  const DRAVK_ROWS& b = dravk_node_rows;
  if (column < 0 || column >= b.width) return;
  // The lambda reads the buffer and writes only through the p it is given, so no row depends on
  // another. The buffer must not change until the call returns.
  write_rows_in_order(out, b.count, 64, [&b, column](int64_t r, char* p) {
    p = put_text(p, "  ");  // "  %8d     %13.5e\n"
    p = put_int(p, b.ids[static_cast<size_t>(r)], 8);
    p = put_text(p, "     ");
    p = put_e(p, row_values(b, static_cast<int32_t>(r))[column], 13, 5);
    *p++ = '\n';
    return p;
  });
}

void dravk_write_vectors(FILE* out, int32_t column) {
  flush_mesh_rows();
  const DRAVK_ROWS& b = dravk_node_rows;
  // Three columns are needed from column on: column 0 asks for width 3, column 1 for width 4.
  // Otherwise nothing is printed.
  if (column < 0 || column + 3 > b.width) return;
  write_rows_in_order(out, b.count, 128, [&b, column](int64_t r, char* p) {
    const double* v = row_values(b, static_cast<int32_t>(r)) + column;
    p = put_text(p, "  ");  // "  %8d     %13.5e%13.5e%13.5e\n"
    p = put_int(p, b.ids[static_cast<size_t>(r)], 8);
    p = put_text(p, "     ");
    for (int32_t k = 0; k < 3; ++k) p = put_e(p, v[k], 13, 5);
    *p++ = '\n';
    return p;
  });
}

// As for nodes, but from the element buffer, with the code stored beside each element printed in
// six characters after its number.
void dravk_write_elem_scalars(FILE* out, int32_t column) {
  flush_mesh_rows();
  const DRAVK_ROWS& b = dravk_element_rows;
  if (column < 0 || column >= b.width) return;
  write_rows_in_order(out, b.count, 96, [&b, column](int64_t r, char* p) {
    p = put_text(p, "  ");  // "  %8d%6d            %13.5e\n"
    p = put_int(p, b.ids[static_cast<size_t>(r)], 8);
    p = put_int(p, b.codes[static_cast<size_t>(r)], 6);
    p = put_text(p, "            ");
    p = put_e(p, row_values(b, static_cast<int32_t>(r))[column], 13, 5);
    *p++ = '\n';
    return p;
  });
}

void dravk_write_elem_vectors(FILE* out, int32_t column) {
  flush_mesh_rows();
  const DRAVK_ROWS& b = dravk_element_rows;
  if (column < 0 || column + 3 > b.width) return;
  write_rows_in_order(out, b.count, 160, [&b, column](int64_t r, char* p) {
    // Points at the first of three neighbouring values; the width test above keeps v[2] inside the
    // row.
    const double* v = row_values(b, static_cast<int32_t>(r)) + column;
    p = put_text(p, "  ");  // "  %8d%6d            %13.5e%13.5e%13.5e\n"
    p = put_int(p, b.ids[static_cast<size_t>(r)], 8);
    p = put_int(p, b.codes[static_cast<size_t>(r)], 6);
    p = put_text(p, "            ");
    for (int32_t k = 0; k < 3; ++k) p = put_e(p, v[k], 13, 5);
    *p++ = '\n';
    return p;
  });
}

// Assigning fresh buffers gives their memory back, which clear_rows does not. Rows not flushed by
// now are dropped, so files must be finished first.
void free_dravk_writer() {
  drop_mesh_rows();
  dravk_element_rows = DRAVK_ROWS{};
  dravk_node_rows = DRAVK_ROWS{};
}
