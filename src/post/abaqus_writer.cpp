// The ABAQUS writer set.
#include "post/abaqus_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "io/files.h"
#include "io/post_settings.h"
#include "mesh/mesh_records.h"
#include "post/cell_node_orders.h"
#include "post/foreign_element_nodes.h"
#include "post/kept_rows.h"
#include "post/parallel_rows.h"
#include "post/post_writers.h"
#include "post/text_fields.h"

namespace {

struct ABAQUS_STATE {
  long card = 0;          // sequence number of the last card of the record
  char time_card[80] = "";  // "$TIME STEP = ..." of the latest begin_step
  // The "*ELEMENT" line in force (its name, from element_name; null before
  // the first): elements of the same name and property follow it without a
  // line of their own.
  const char* element_name = nullptr;
  int32_t element_set = 0;
};
ABAQUS_STATE abaqus_state;

// Writes the kept rows (every slot that writes calls it first).
void flush_rows();

const char* element_name(int32_t code) {
  switch (code) {
    case 102: return "B31";
    case 203: return "S3R";
    case 204: return "S4";
    case 206: return "STRI65";
    case 208: return "S8R";
    case 304: return "C3D4";
    case 305: return "C3D5";
    case 306: return "C3D6";
    case 308: return "C3D8";
    case 310: return "C3D10";
    case 315: return "C3D15";
    case 320: return "C3D20";
    default: return "NULL";
  }
}

const char* block_kind_text(int32_t kind) {
  switch (kind) {
    case 1: case 2: return "$CURRENT";
    case 3: case 4: return "$MAGNETIC";
    case 5: return "$MAGNETIZATION";
    case 6: case 7: return "$LORENTZ FORCE";
    case 8: case 9: return "$NODAL FORCE";
    case 10: return "$DISPLACEMENT";
    case 11: case 12: return "$SURFACE CURRENT";
    case 13: return "$HEAT";
    case 14: return "$SURFACE HEAT";
    case 15: case 16: return "";
    case 17: case 18: return "$ELECTRIC";
    case 19: return "$IRON_LOSS";
    default: return "$";
  }
}

// Solids: the native code of a cell of this many corner-first nodes.
int32_t volume_code(int32_t nodes) {
  switch (nodes) {
    case 4: return 304;
    case 5: return 305;
    case 6: return 306;
    case 8: return 308;
    case 10: return 310;
    case 13: return 313;
    case 15: return 315;
    default: return nodes >= 20 ? 320 : 0;
  }
}

void abaqus_header(FILE* s, int32_t) {
  flush_rows();
  std::fputs("**\n", s);
  // Every file starts its element lines with a "*ELEMENT" line of its own.
  abaqus_state.element_name = nullptr;
}


void abaqus_begin_nodes(FILE* s) {
  flush_rows();
  std::fputs("*NODE, NSET=GLOBAL\n", s);
}

// "%8d,%13.5e,%13.5e,%13.5e\n" (WIDE 16.8e).
char* node_row(char* p, int64_t, int32_t node, int32_t, const double* x, int32_t) {
  const int width = post_wide != 0 ? 16 : 13, precision = post_wide != 0 ? 8 : 5;
  p = put_int(p, node, 8);
  for (int32_t k = 0; k < 3; ++k) {
    *p++ = ',';
    p = put_e(p, x[k], width, precision);
  }
  *p++ = '\n';
  return p;
}

// An element row, v the element code, 1 when the row opens an element set
// (its name or set differs from the row before), then the nodes.
char* element_row(char* p, int64_t, int32_t element, int32_t n, const int32_t* v, int32_t property) {
  const int32_t count = n - 2;
  if (v[1] != 0) {
    p = put_text(p, "*ELEMENT, TYPE=");  // "*ELEMENT, TYPE=%s, ELSET=P%d\n"
    const char* name = element_name(v[0]);
    const size_t length = std::strlen(name);
    std::memcpy(p, name, length);
    p = put_text(p + length, ", ELSET=P");
    p = put_int(p, property, 0);
    *p++ = '\n';
  }
  p = put_int(p, element, 8);  // "%8d,", then "%8d" per node
  *p++ = ',';
  for (int32_t k = 0; k < count; ++k) {
    p = put_int(p, v[2 + k], 8);
    if (k == 15 && count > 16)
      *p++ = '\n';
    else if (k + 1 < count)
      *p++ = ',';
  }
  *p++ = '\n';
  return p;
}

// The two cards of a value row, numbered on from the card before the block
// (the cards of the kept rows are counted as they are kept).
long abaqus_card_base = 0;
char* value_row(char* p, int64_t row, int32_t id, int32_t count, const double* values, int32_t) {
  double v[6] = {0, 0, 0, 0, 0, 0};
  for (int32_t k = 0; k < std::min(count, 6); ++k) v[k] = values[k];
  const long card = abaqus_card_base + 2 * row;
  p = put_int(p, id, 12);  // "%12d%12s%16.5e%16.5e%16.5e%8ld\n"
  p = put_text(p, "           G");
  for (int32_t k = 0; k < 3; ++k) p = put_e(p, v[k], 16, 5);
  p = put_long(p, card + 1, 8);
  p = put_text(p, "\n-CONT-                  ");  // "-CONT-%18s%16.5e%16.5e%16.5e%8ld\n"
  for (int32_t k = 3; k < 6; ++k) p = put_e(p, v[k], 16, 5);
  p = put_long(p, card + 2, 8);
  *p++ = '\n';
  return p;
}

// Rows kept until their block ends: one kind at a time, so keeping a row
// of one kind writes those of the others first.
_KEPT_ROWS abaqus_node_rows{"ABAQUS", node_row, 16, 32};
_KEPT_ROWS abaqus_element_rows{"ABAQUS", element_row, 64, 16};
_KEPT_ROWS abaqus_value_rows{"ABAQUS", value_row, 200, 0};
const _KEPT_ROW_SET abaqus_rows{{&abaqus_node_rows, &abaqus_element_rows, &abaqus_value_rows}};

void flush_rows() { flush_kept_set(abaqus_rows); }

void drop_rows() { drop_kept_set(abaqus_rows); }

void end_rows(FILE*) { flush_rows(); }

void abaqus_node(FILE* s, int32_t node, MY_POINT p) {
  const double x[3] = {p.x, p.y, p.z};
  keep_set_row(abaqus_rows, &abaqus_node_rows, s, node, 3, x, 0);
}

void abaqus_begin_elements(FILE*) {
  flush_rows();
  abaqus_state.element_name = nullptr;
}

// The element's line (nodes 1-16; a second line for nodes 17 and on),
// after an "*ELEMENT" line when the name or the property changes.
void element_lines(FILE* s, int32_t element, int32_t code, const int32_t* nodes, int32_t count, int32_t property) {
  // Names are the literals of element_name, one per name.
  const char* name = element_name(code);
  int32_t row[2 + FOREIGN_MAX_NODES];
  row[0] = code;
  row[1] = 0;
  if (name != abaqus_state.element_name || property != abaqus_state.element_set) {
    row[1] = 1;
    abaqus_state.element_name = name;
    abaqus_state.element_set = property;
  }
  const int32_t n = std::min(std::max(count, 0), FOREIGN_MAX_NODES);
  std::copy(nodes, nodes + n, row + 2);
  keep_set_row(abaqus_rows, &abaqus_element_rows, s, element, 2 + n, row, property);
}

int32_t cell_count(const _CELL_ORDER* order, int32_t fixed) {
  int32_t count = order != nullptr ? order->count : 0;
  if (fixed > 0) count = std::min(count, fixed);
  return std::min(count, FOREIGN_MAX_NODES);
}

int32_t cell_nodes(const _CELL_ORDER* order, int32_t fixed, const int32_t* nodes, int32_t* out) {
  const int32_t count = cell_count(order, fixed);
  for (int32_t k = 0; k < count; ++k) out[k] = nodes[order->order[k]];
  return count;
}

// A solid's element code and its nodes in ABAQUS order; the count.
int32_t solid_nodes(const _V_ELEMENT_TYPE* type, const int32_t* nodes, int32_t* list,
                    int32_t* code) {
  const int32_t count = cell_nodes(volume_cell_order(type, CELL_ABAQUS), 20, nodes, list);
  *code = volume_code(count);
  return count;
}

// Names are the literals of element_name: one per type, the same pointer.
const char* solid_name(const _V_ELEMENT_TYPE* type) {
  return element_name(volume_code(cell_count(volume_cell_order(type, CELL_ABAQUS), 20)));
}

void abaqus_solid(FILE* s, int32_t element, const _V_ELEMENT_TYPE* type, const int32_t* nodes, int32_t property,
                  double) {
  int32_t list[FOREIGN_MAX_NODES], code = 0;
  const int32_t count = solid_nodes(type, nodes, list, &code);
  element_lines(s, element, code, list, count, property);
}

void abaqus_surface(FILE* s, int32_t element, const _S_ELEMENT_TYPE* type, const int32_t* nodes,
                    int32_t property) {
  int32_t list[FOREIGN_MAX_NODES];
  const int32_t count =
      cell_nodes(surface_cell_order(type, CELL_ABAQUS), native_code_nodes(type->native_code), nodes, list);
  // Some 6-node triangle types carry no native code of their own.
  const int32_t code = count == 3 ? 203 : count == 4 ? 204 : count == 6 ? 206 : count == 8 ? 208 : 0;
  element_lines(s, element, code, list, count, property);
}

void abaqus_line(FILE* s, int32_t element, const int32_t* nodes, int32_t property) {
  element_lines(s, element, 102, nodes, 2, property);
}

// The nodes of an array, formatted on the job's threads straight from the
// records.
void abaqus_node_array(const _POST_WRITERS&, FILE* s, const _NODE* nodes, const int32_t* at,
                       int32_t count) {
  write_node_array_rows(abaqus_rows, abaqus_node_rows, s, nodes, at, count);
}

// The elements of an array as element_lines would write them one by one:
// a row opens an "*ELEMENT" line where its name or property differs from
// the row before, which each thread reads from the records itself.
void abaqus_solid_array(const _POST_WRITERS&, FILE* s, const _V_ELEMENT* elements, const int32_t* at,
                        int32_t count, const int32_t* properties) {
  if (count <= 0) return;
  const auto element = [elements, at](int64_t r) -> const _V_ELEMENT& {
    return elements[at != nullptr ? at[r] : r];
  };
  const char* before_name = abaqus_state.element_name;
  const int32_t before_set = abaqus_state.element_set;
  // The line in force moves on also without a stream, as with element_lines.
  abaqus_state.element_name = solid_name(element(count - 1).type);
  abaqus_state.element_set = properties[count - 1];
  if (s == nullptr) return;
  flush_rows();
  const size_t row_bytes = abaqus_element_rows.base_bytes +
                           static_cast<size_t>(2 + FOREIGN_MAX_NODES) * abaqus_element_rows.value_bytes;
  write_rows_in_order(s, count, row_bytes, [&](int64_t r, char* p) {
    const _V_ELEMENT& e = element(r);
    int32_t numbers[MAX_ELEMENT_NODES], row[2 + FOREIGN_MAX_NODES];
    element_node_numbers(e, numbers);
    const int32_t n = solid_nodes(e.type, numbers, row + 2, &row[0]);
    const char* name_before = r > 0 ? solid_name(element(r - 1).type) : before_name;
    const int32_t set_before = r > 0 ? properties[r - 1] : before_set;
    row[1] = element_name(row[0]) != name_before || properties[r] != set_before ? 1 : 0;
    return element_row(p, r, e.number, 2 + n, row, properties[r]);
  });
}

void abaqus_begin_step(_BLOCKED_FILE*, int32_t, int32_t, double time) {
  std::snprintf(abaqus_state.time_card, sizeof abaqus_state.time_card, "$TIME STEP = %13.5e%46s", time, " ");
}

// One card: 72 columns of text, then the next sequence number.
void card(FILE* s, const char* text) {
  flush_rows();
  std::fprintf(s, "%-72.72s%8ld\n", text, ++abaqus_state.card);
}

// The heading in the subtitle card: at most 60 characters, so the card
// keeps its sequence number in columns 73-80.
void subtitle_card(FILE* s, const char* heading) {
  char text[80];
  std::snprintf(text, sizeof text, "$SUBTITLE = %.60s", heading != nullptr ? heading : "");
  card(s, text);
}

void common_cards(FILE* s, int32_t kind, const char* heading) {
  card(s, "$TITLE = MAGNETIC ANALYSIS BY VELQUORANT");
  subtitle_card(s, heading);
  card(s, "$LABEL");
  card(s, block_kind_text(kind));
  card(s, "$REAL OUTPUT");
  card(s, "$SUBCASE ID = 1");
}

void abaqus_element_header(FILE* s, int32_t, int32_t kind, double, const char* heading, int32_t) {
  common_cards(s, kind, heading);
  card(s, "$ELEMENT TYPE = 0");
  card(s, abaqus_state.time_card);
}

void abaqus_node_header(FILE* s, int32_t, int32_t kind, double, const char* heading, int32_t) {
  common_cards(s, kind, heading);
  card(s, abaqus_state.time_card);
}

void abaqus_displacement_header(FILE* s, int32_t, int32_t, double, const char* heading, int32_t) {
  char text[80];
  std::snprintf(text, sizeof text, "$TITLE %.64s", heading != nullptr ? heading : "");
  card(s, text);
  card(s, "$SUBTITLE");
  card(s, "$LABEL");
  card(s, "$REAL OUTPUT");
  card(s, "$SUBCASE ID = 1");
  card(s, "$DISPLACEMENT");
}

// Two cards per entity: the id, "G" and values 1-3; "-CONT-" and values
// 4-6. A value beyond count prints as 0.
void value_cards(FILE* s, int32_t id, int32_t count, const double* values) {
  if (abaqus_value_rows.stream == nullptr) {
    flush_rows();
    abaqus_card_base = abaqus_state.card;
  }
  if (s == nullptr) return;
  keep_row(&abaqus_value_rows, s, id, count, values, 0);
  abaqus_state.card += 2;
}

void abaqus_values(FILE* s, int32_t id, int32_t count, const double* values) { value_cards(s, id, count, values); }

void abaqus_values_with_property(FILE* s, int32_t id, int32_t count, const double* values, int32_t) {
  value_cards(s, id, count, values);
}

void abaqus_node_vector(FILE* s, int32_t node, MY_POINT p) {
  const double v[3] = {p.x, p.y, p.z};
  value_cards(s, node, 3, v);
}

void abaqus_finish(_BLOCKED_FILE* file) {
  flush_rows();
  close_written_file(file);
}

void abaqus_alloc(int32_t, int32_t, int32_t, int32_t) {
  flush_rows();
  abaqus_state.card = 0;
}

void abaqus_write_step(_BLOCKED_FILE*, int32_t, const char*, int32_t, int32_t, double) { flush_rows(); }

}  // namespace

void install_abaqus_writers() {
  // The other slots keep the empty operations that install_post_writers
  // put there.
  build_cell_orders();
  drop_rows();
  post_writers.end_block = end_rows;
  post_writers.end_result_block = end_rows;
  post_writers.write_step = abaqus_write_step;
  post_writers.write_header = abaqus_header;
  post_writers.begin_nodes = abaqus_begin_nodes;
  post_writers.write_node = abaqus_node;
  post_writers.write_node_array = abaqus_node_array;
  post_writers.begin_elements = abaqus_begin_elements;
  post_writers.write_solid_element = abaqus_solid;
  post_writers.write_solid_element_array = abaqus_solid_array;
  post_writers.write_surface_element = abaqus_surface;
  post_writers.write_line_element = abaqus_line;
  post_writers.begin_step = abaqus_begin_step;
  post_writers.begin_element_results = abaqus_element_header;
  post_writers.begin_node_results = abaqus_node_header;
  post_writers.begin_displacements = abaqus_displacement_header;
  post_writers.write_values = abaqus_values;
  post_writers.write_values_with_property = abaqus_values_with_property;
  post_writers.write_node_vector = abaqus_node_vector;
  post_writers.finish_file = abaqus_finish;
  post_writers.alloc_step_buffers = abaqus_alloc;
}

void free_abaqus_writer() {
  drop_rows();
  abaqus_state = ABAQUS_STATE{};
}
