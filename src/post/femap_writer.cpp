// The FEMAP neutral writer set.
#include "post/femap_writer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fem/element_types.h"
#include "fem/reference_tables.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/post_settings.h"
#include "post/post_writers.h"
#include "post/kept_rows.h"
#include "post/parallel_rows.h"
#include "post/step_value_rows.h"
#include "post/text_fields.h"

namespace {

using FEMAP_ROWS = _STEP_VALUE_ROWS;
// Both buffers gather one record's values row by row through femap_node_values and
// femap_element_values. femap_write_step then writes them out column by column and empties them,
// so they carry state between calls.
FEMAP_ROWS femap_element_rows, femap_node_rows;

// FEMAP element type by topology; topologies above 19 give 0.
int32_t element_type_of(int32_t topology) {
  // The index is the topology: 3 gives 18 and 8 gives 25. The range test below comes before the
  // lookup, so a negative topology also gives 0 and never reads outside the table.
  static const int32_t types[20] = {1, 0, 17, 18, 17, 18, 25, 25, 25, 27, 26, 26, 26, 0, 25, 0, 0, 0, 0, 26};
  return topology >= 0 && topology < 20 ? types[topology] : 0;
}

const char* kBlockMark = "   -1\n";

// The node and element rows of the mesh are kept until their block ends
// (kept_rows.h); every slot that writes into the file writes them first.
char* node_row(char* p, int64_t, int32_t node, int32_t, const double* x, int32_t) {
  // "%d,0,0,1,46,0,0,0,0,0,0,%13.5e,%13.5e,%13.5e,\n"
  p = put_int(p, node, 0);
  p = put_text(p, ",0,0,1,46,0,0,0,0,0,0,");
  for (int32_t k = 0; k < 3; ++k) {
    p = put_e(p, x[k], 13, 5);
    *p++ = ',';
  }
  *p++ = '\n';
  return p;
}

const char kElementTail[] = "0.,0.,0.,\n0.,0.,0.,\n0.,0.,0.,\n0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,\n";

// v: the FEMAP element type, the topology, then the node of each of the
// twenty slots (0 for an empty one), ten to a line.
char* element_row(char* p, int64_t, int32_t element, int32_t, const int32_t* v, int32_t property) {
  // "%d,124,%d,%d,%d,1,0,0,\n"
  p = put_int(p, element, 0);
  p = put_text(p, ",124,");
  p = put_int(p, property, 0);
  *p++ = ',';
  p = put_int(p, v[0], 0);
  *p++ = ',';
  p = put_int(p, v[1], 0);
  p = put_text(p, ",1,0,0,\n");
  for (int32_t j = 0; j < FEMAP_NODE_SLOTS; ++j) {
    p = put_int(p, v[2 + j], 0);
    *p++ = ',';
    // The break comes after slots 9 and 19, so with twenty slots the last node line is already
    // closed when the tail is added.
    if (j % 10 == 9) *p++ = '\n';
  }
  return put_text(p, kElementTail);
}

_KEPT_ROWS femap_nodes{"FEMAP", node_row, 128, 16};
_KEPT_ROWS femap_elements{"FEMAP", element_row, 192, 13};
// Nodes and elements share one set, so a single flush or drop covers both kinds, whichever block
// is open.
const _KEPT_ROW_SET femap_mesh_rows{{&femap_nodes, &femap_elements}};

void flush_mesh_rows() { flush_kept_set(femap_mesh_rows); }

void drop_mesh_rows() { drop_kept_set(femap_mesh_rows); }

void femap_header(FILE* s, int32_t) {
  flush_mesh_rows();
  std::fputs(kBlockMark, s);
  std::fputs("   100\n<NULL>\n4.41,\n", s);
  std::fputs(kBlockMark, s);
}

void end_block(FILE* s) {
  // The flush has to come before the mark: rows written after it would stand outside the block
  // they belong to.
  flush_mesh_rows();
  std::fputs(kBlockMark, s);
}
void begin_nodes(FILE* s) {
  flush_mesh_rows();
  std::fputs("   -1\n   403\n", s);
}
void begin_elements(FILE* s) {
  flush_mesh_rows();
  std::fputs("   -1\n   404\n", s);
}

void femap_node(FILE* s, int32_t node, MY_POINT p) {
  const double x[3] = {p.x, p.y, p.z};
  // The property argument is 0 because a node has none; node_row ignores it.
  keep_set_row(femap_mesh_rows, &femap_nodes, s, node, 3, x, 0);
}

// order holds 1-based positions into the element's nodes, 0 for an empty slot.
int32_t record_numbers(int32_t topology, const int32_t* order, int32_t count, const int32_t* nodes, int32_t* row) {
  row[0] = element_type_of(topology);
  row[1] = topology;
  int32_t written = 0;
  for (int32_t j = 0; j < FEMAP_NODE_SLOTS; ++j) {
    row[2 + j] = 0;
    // written counts the filled slots, not the positions passed. With order {1,2,3,0,4}, count 4
    // and nodes {11,12,13,14} the slots become 11,12,13,0,14 and the rest stay 0. The count is
    // tested before order[j], so order is not read past its last needed entry. A null order leaves
    // every slot 0.
    if (order != nullptr && written < count && order[j] != 0) {
      row[2 + j] = nodes[order[j] - 1];
      ++written;
    }
  }
  // The length is the same for every topology, as empty slots are stored too. femap_solid_array
  // passes this same width for its rows.
  return 2 + FEMAP_NODE_SLOTS;
}

void element_record(FILE* s, int32_t element, int32_t topology, const int32_t* order, int32_t count,
                    const int32_t* nodes, int32_t property) {
  int32_t row[2 + FEMAP_NODE_SLOTS];
  const int32_t n = record_numbers(topology, order, count, nodes, row);
  keep_set_row(femap_mesh_rows, &femap_elements, s, element, n, row, property);
}

// Single solids and solid arrays both get their numbers here, so the two paths give the same
// record for the same element.
int32_t solid_numbers(const _V_ELEMENT_TYPE* type, const int32_t* nodes, int32_t* row) {
  return record_numbers(type->femap_type, type->femap_node_order, type->file_node_count, nodes, row);
}

void femap_solid(FILE* s, int32_t element, const _V_ELEMENT_TYPE* type, const int32_t* nodes, int32_t property,
                 double) {
  int32_t row[2 + FEMAP_NODE_SLOTS];
  const int32_t n = solid_numbers(type, nodes, row);
  keep_set_row(femap_mesh_rows, &femap_elements, s, element, n, row, property);
}

// The nodes and solids of arrays, formatted on the job's threads straight
// from the records.
void femap_node_array(const _POST_WRITERS&, FILE* s, const _NODE* nodes, const int32_t* at,
                      int32_t count) {
  write_node_array_rows(femap_mesh_rows, femap_nodes, s, nodes, at, count);
}

void femap_solid_array(const _POST_WRITERS&, FILE* s, const _V_ELEMENT* elements,
                       const int32_t* at, int32_t count, const int32_t* properties) {
  write_solid_array_rows(femap_mesh_rows, femap_elements, solid_numbers, 2 + FEMAP_NODE_SLOTS, s, elements, at,
                         count, properties);
}

void femap_surface(FILE* s, int32_t element, const _S_ELEMENT_TYPE* type, const int32_t* nodes,
                   int32_t property) {
  // The 6-node triangles without a FEMAP topology of their own (0, which is
  // the line's) are 6-node triangles, topology 3.
  const int32_t topology = type->femap_type == 0 && type->node_count == 6 ? 3 : type->femap_type;
  // Topology 3 makes the record's element type 18. Left at 0, such a triangle would get type 1,
  // the one femap_line writes.
  element_record(s, element, topology, type->femap_node_order, type->node_count, nodes, property);
}

// A line has the type 1 and topology 0 and its two nodes in the first slots.
void femap_line(FILE* s, int32_t element, const int32_t* nodes, int32_t property) {
  // The slots not listed are zero-initialized, and the count of 2 passed below stops the reading
  // after the second node.
  static const int32_t order[FEMAP_NODE_SLOTS] = {1, 2};
  element_record(s, element, 0, order, 2, nodes, property);
}

void femap_begin_step(_BLOCKED_FILE* file, int32_t step, int32_t, double time) {
  // The flush stands before the null test, so kept mesh rows are written even when this step has
  // no result file.
  flush_mesh_rows();
  if (file == nullptr || file->stream == nullptr) return;
  FILE* s = file->stream;
  std::fputs("   -1\n   450\n", s);
  std::fprintf(s, "%d,\n", step);
  // The time stands in the title and again as a number of its own below; 0.5 is printed as "
  // 5.00000e-01".
  std::fprintf(s, "STEP:%d Time:%12.5e\n", step, time);
  std::fprintf(s, "0,3,\n%12.5e,\n1,\n<NULL>\n", time);
  std::fputs(kBlockMark, s);
}

// The stream is ignored: values arrive node by node, but block 451 wants one whole component after
// another, so nothing can be written until femap_write_step has all rows.
void femap_node_values(FILE*, int32_t node, int32_t count, const double* values) {
  append_step_row(&femap_node_rows, node, values, count);
}

void femap_element_values(FILE*, int32_t element, int32_t count, const double* values, int32_t) {
  append_step_row(&femap_element_rows, element, values, count);
}

void femap_node_vector(FILE*, int32_t node, MY_POINT p) {
  const double v[3] = {p.x, p.y, p.z};
  // The vector shares the node buffer with plain node values. At a node width of 3,
  // femap_write_step adds the magnitude to it.
  femap_node_values(nullptr, node, 3, v);
}

void femap_finish(_BLOCKED_FILE* file) {
  // Kept rows still need the open stream, so they go out before the file is closed.
  flush_mesh_rows();
  close_written_file(file);
}

void femap_alloc(int32_t element_rows, int32_t element_width, int32_t node_rows, int32_t node_width) {
  reset_step_rows(&femap_element_rows, element_rows, element_width);
  reset_step_rows(&femap_node_rows, node_rows, node_width);
}

// "%d, %13.5e,\n" (WIDE "%d, %16.8e,\n") per row, value(r) of row r.
template <class VALUE>
void value_lines(FILE* s, const FEMAP_ROWS& rows, const VALUE& value) {
  // Wide output changes only the digits, not the layout: 1.5 is "  1.50000e+00" normally and "
  // 1.50000000e+00" when wide.
  const int width = post_wide != 0 ? 16 : 13, precision = post_wide != 0 ? 8 : 5;
  write_rows_in_order(s, static_cast<int64_t>(rows.ids.size()), 64,
                      [&rows, &value, width, precision](int64_t r, char* p) {
                        p = put_int(p, rows.ids[static_cast<size_t>(r)], 0);
                        p = put_text(p, ", ");
                        p = put_e(p, value(static_cast<size_t>(r)), width, precision);
                        return put_text(p, ",\n");
                      });
}

void femap_write_step(_BLOCKED_FILE* file, int32_t step, const char* record, int32_t code, int32_t vector_kind,
                      double) {
  flush_mesh_rows();
  if (file == nullptr || file->stream == nullptr) return;
  FILE* s = file->stream;
  const char* name = record != nullptr ? record : "";
  std::fputs("   -1\n   451\n", s);
  const FEMAP_ROWS& e = femap_element_rows;
  const size_t ew = static_cast<size_t>(e.width);
  if (!e.ids.empty())
    for (int32_t i = 1; i <= e.width; ++i) {
      // The offset keeps element vectors apart from the node vectors of the same record: with code
      // 100 the second element column is 60102 and the second node column 102. Codes of records in
      // one step must lie further apart than their number of columns, or numbers repeat.
      const int32_t n = 60000 + code + i;
      std::fprintf(s, "%d, %d,1,\n%s-elem-%d\n0.,-1.,0.,\n%d,0,0,0,0,0,0,0,0,0,\n", step, n, name, i, n);
      std::fputs("0,0,0,0,0,0,0,0,0,0,\n0,0,3,8,\n0,1,1,\n", s);
      const size_t column = static_cast<size_t>(i - 1);
      // Values are stored row after row, so a column is read with a stride of the width: at width
      // 3, row 2 and column 1 is values[7].
      value_lines(s, e, [&e, ew, column](size_t r) { return e.values[r * ew + column]; });
      // The -1 line ends this vector's list of values; the block itself stays open for the next
      // vector.
      std::fputs("-1,0.,\n", s);
    }
  const FEMAP_ROWS& nd = femap_node_rows;
  const size_t nw = static_cast<size_t>(nd.width);
  if (!nd.ids.empty()) {
    // Three components get their magnitude as a fourth vector.
    const int32_t columns = nd.width == 3 ? 4 : nd.width;
    for (int32_t i = 1; i <= columns; ++i) {
      const int32_t n = code + i;
      // For i = 4 with vector_kind 1 or 2, the lines that follow name the three component vectors,
      // 101, 102 and 103 for code 100. In the other cases the vector names only itself.
      std::fprintf(s, "%d, %d,1,\n%s-node-%d\n0.,-1.,0.,\n", step, n, name, i);
      if (i == 4 && (vector_kind == 1 || vector_kind == 2))
        std::fprintf(s, "%d,%d,%d,0,0,0,0,0,0,0,\n0,0,0,0,0,0,0,0,0,0,\n0,0,3,7,\n%s", code + 1, code + 2, code + 3,
                     vector_kind == 2 ? "0,1,1,\n" : "1,1,1,\n");
      else
        std::fprintf(s, "%d,0,0,0,0,0,0,0,0,0,\n0,0,0,0,0,0,0,0,0,0,\n0,0,3,7,\n0,1,1,\n", n);
      value_lines(s, nd, [&nd, nw, i](size_t r) {
        const double* v = &nd.values[r * nw];
        // i exceeds the width only when the width is 3, so v[0] to v[2] exist. The row (3, 4, 12)
        // gives 13.
        return i <= nd.width ? v[i - 1] : std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);
      });
      std::fputs("-1,0.,\n", s);
    }
  }
  std::fputs(kBlockMark, s);
  // Without these clears the next record would write this record's rows again under its own name.
  clear_step_rows(&femap_element_rows);
  clear_step_rows(&femap_node_rows);
}

// A counted list of zeros: the count line, then lines of ten.
void zeros(FILE* s, int32_t count, const char* zero) {
  std::fprintf(s, "%d,\n", count);
  for (int32_t k = 0; k < count; ++k) {
    std::fprintf(s, "%s,", zero);
    // The second test closes a short last line: 25 zeros give lines of 10, 10 and 5. At a count of
    // 10 both tests hold at k = 9, yet only one line break is written.
    if (k % 10 == 9 || k + 1 == count) std::fputc('\n', s);
  }
}

}  // namespace

void femap_write_properties(FILE* s, const FEMAP_PROPERTY_MAP& properties) {
  if (post_data_format != MESH_FORMAT_FEMAP) return;
  flush_mesh_rows();
  std::fputs("   -1\n   601\n", s);
  std::fprintf(s, "%d,%d,%d,%d,%d,%d,%d,\n", 1, -601, 55, 0, 0, 1, 0);
  std::fputs("<NULL>\n", s);
  zeros(s, 10, "0");
  zeros(s, 25, "0");
  zeros(s, 200, "0.");
  zeros(s, 50, "0");
  zeros(s, 70, "0");
  std::fputs(kBlockMark, s);
  std::fputs("   -1\n   402\n", s);
  // The map is sorted by number, so one pass per kind gives the order by kind, then number: {1:
  // line, 2: volume, 3: volume} comes out as 2, 3, 1. A kind outside 1 to 3 matches no pass and
  // gets no record.
  for (const int32_t kind : {3, 2, 1})
    for (const auto& [number, k] : properties) {
      if (k != kind) continue;
      // These are the values element_type_of gives for topologies such as 8, 2 and 0, so
      // properties and elements use the same type numbers.
      const int32_t type = kind == 3 ? 25 : kind == 2 ? 17 : 1;
      std::fprintf(s, "%d,%d,%d,%d,%d,%d,\n", number, 24, 1, type, 1, 0);
      std::fprintf(s, "%s\n", kind == 3 ? "Solid" : kind == 2 ? "Plate" : "Rod");
      std::fputs("0,0,0,0,\n8,\n0,0,0,0,0,0,0,0,\n5,\n0.,0.,0.,0.,0.,\n", s);
    }
  std::fputs(kBlockMark, s);
}

void femap_write_node_file(FILE* stream, const int32_t* numbers, const double* positions,
                           int32_t count) {
  // The operations are called directly, not through post_writers, so this works whichever writer
  // set is installed.
  femap_header(stream, 0);
  begin_nodes(stream);
  for (int32_t k = 0; k < count; ++k)
    femap_node(stream, numbers[k], {positions[3 * k], positions[3 * k + 1], positions[3 * k + 2]});
  // This also flushes the nodes kept by the loop, so none wait for the stream once the function
  // returns. A count of 0 leaves an empty 403 block.
  end_block(stream);
}

void install_femap_writer() {
  drop_mesh_rows();
  // The other slots keep the empty operations that install_post_writers
  // put there.
  post_writers.write_header = femap_header;
  // One operation closes both the node and the element block, since the end mark is the same.
  post_writers.end_block = end_block;
  post_writers.begin_nodes = begin_nodes;
  post_writers.write_node = femap_node;
  post_writers.write_node_array = femap_node_array;
  post_writers.begin_elements = begin_elements;
  post_writers.write_solid_element = femap_solid;
  post_writers.write_solid_element_array = femap_solid_array;
  post_writers.write_surface_element = femap_surface;
  post_writers.write_line_element = femap_line;
  post_writers.begin_step = femap_begin_step;
  post_writers.write_values = femap_node_values;
  post_writers.write_values_with_property = femap_element_values;
  post_writers.write_node_vector = femap_node_vector;
  post_writers.finish_file = femap_finish;
  post_writers.write_step = femap_write_step;
  post_writers.alloc_step_buffers = femap_alloc;
}

void free_femap_writer() {
  // Kept mesh rows are dropped, not flushed, so no stream is needed here; rows still wanted must
  // be flushed earlier, as femap_finish does.
  drop_mesh_rows();
  free_step_rows(&femap_element_rows);
  free_step_rows(&femap_node_rows);
}
