// The ABAQUS writer set.
#include "post/abaqus_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fem/element_types.h"
#include "io/files.h"
#include "io/post_settings.h"
#include "post/cell_node_orders.h"
#include "post/foreign_element_nodes.h"
#include "post/post_writers.h"

namespace {

struct ABAQUS_STATE {
  long card = 0;          // sequence number of the last card of the record
  char time_card[80] = "";  // "$TIME STEP = ..." of the latest begin_step
  // The "*ELEMENT" line in force: elements of the same name and property
  // follow it without a line of their own.
  char element_name[8] = "";
  int32_t element_set = 0;
};
ABAQUS_STATE abaqus_state;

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
  std::fputs("**\n", s);
  // Every file starts its element lines with a "*ELEMENT" line of its own.
  abaqus_state.element_name[0] = '\0';
}


void abaqus_begin_nodes(FILE* s) { std::fputs("*NODE, NSET=GLOBAL\n", s); }

void abaqus_node(FILE* s, int32_t node, MY_POINT p) {
  std::fprintf(s, post_wide != 0 ? "%8d,%16.8e,%16.8e,%16.8e\n" : "%8d,%13.5e,%13.5e,%13.5e\n", node, p.x, p.y,
               p.z);
}

void abaqus_begin_elements(FILE*) { abaqus_state.element_name[0] = '\0'; }

// The element's line (nodes 1-16; a second line for nodes 17 and on),
// after an "*ELEMENT" line when the name or the property changes.
void element_lines(FILE* s, int32_t element, int32_t code, const int32_t* nodes, int32_t count, int32_t property) {
  const char* name = element_name(code);
  if (std::strcmp(name, abaqus_state.element_name) != 0 || property != abaqus_state.element_set) {
    std::fprintf(s, "*ELEMENT, TYPE=%s, ELSET=P%d\n", name, property);
    std::snprintf(abaqus_state.element_name, sizeof abaqus_state.element_name, "%s", name);
    abaqus_state.element_set = property;
  }
  std::fprintf(s, "%8d,", element);
  for (int32_t k = 0; k < count; ++k) {
    std::fprintf(s, "%8d", nodes[k]);
    if (k == 15 && count > 16)
      std::fputc('\n', s);
    else if (k + 1 < count)
      std::fputc(',', s);
  }
  std::fputc('\n', s);
}

// Corner-first cells in the ABAQUS node order (bottom edges, top edges,
// then the edges between).
int32_t cell_nodes(const _CELL_ORDER* order, int32_t fixed, const int32_t* nodes, int32_t* out) {
  int32_t count = order != nullptr ? order->count : 0;
  if (fixed > 0) count = std::min(count, fixed);
  count = std::min(count, FOREIGN_MAX_NODES);
  for (int32_t k = 0; k < count; ++k) out[k] = nodes[order->order[k]];
  return count;
}

void abaqus_solid(FILE* s, int32_t element, const _V_ELEMENT_TYPE* type, const int32_t* nodes, int32_t property,
                  double) {
  int32_t list[FOREIGN_MAX_NODES];
  const int32_t count = cell_nodes(volume_cell_order(type, CELL_ABAQUS), 20, nodes, list);
  element_lines(s, element, volume_code(count), list, count, property);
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
  if (std::strcmp(abaqus_state.element_name, "B31") != 0 || property != abaqus_state.element_set) {
    std::fprintf(s, "*ELEMENT, TYPE=%s, ELSET=P%d\n", "B31", property);
    std::snprintf(abaqus_state.element_name, sizeof abaqus_state.element_name, "%s", "B31");
    abaqus_state.element_set = property;
  }
  std::fprintf(s, "%8d,%8d,%8d\n", element, nodes[0], nodes[1]);
}

void abaqus_begin_step(_BLOCKED_FILE*, int32_t, int32_t, double time) {
  std::snprintf(abaqus_state.time_card, sizeof abaqus_state.time_card, "$TIME STEP = %13.5e%46s", time, " ");
}

// One card: 72 columns of text, then the next sequence number.
void card(FILE* s, const char* text) { std::fprintf(s, "%-72.72s%8ld\n", text, ++abaqus_state.card); }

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
  double v[6] = {0, 0, 0, 0, 0, 0};
  for (int32_t k = 0; k < std::min(count, 6); ++k) v[k] = values[k];
  std::fprintf(s, "%12d%12s%16.5e%16.5e%16.5e%8ld\n", id, "G", v[0], v[1], v[2], ++abaqus_state.card);
  std::fprintf(s, "-CONT-                  %16.5e%16.5e%16.5e%8ld\n", v[3], v[4], v[5], ++abaqus_state.card);
}

void abaqus_values(FILE* s, int32_t id, int32_t count, const double* values) { value_cards(s, id, count, values); }

void abaqus_values_with_property(FILE* s, int32_t id, int32_t count, const double* values, int32_t) {
  value_cards(s, id, count, values);
}

void abaqus_node_vector(FILE* s, int32_t node, MY_POINT p) {
  const double v[3] = {p.x, p.y, p.z};
  value_cards(s, node, 3, v);
}

void abaqus_finish(_BLOCKED_FILE* file) { close_written_file(file); }

void abaqus_alloc(int32_t, int32_t, int32_t, int32_t) { abaqus_state.card = 0; }

}  // namespace

void install_abaqus_writers() {
  // The other slots keep the empty operations that install_post_writers
  // put there.
  build_cell_orders();
  post_writers.write_header = abaqus_header;
  post_writers.begin_nodes = abaqus_begin_nodes;
  post_writers.write_node = abaqus_node;
  post_writers.begin_elements = abaqus_begin_elements;
  post_writers.write_solid_element = abaqus_solid;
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

void free_abaqus_writer() { abaqus_state = ABAQUS_STATE{}; }
