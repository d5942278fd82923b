// The site mesh readers NORVALIKA (a triangle mesh extruded into one layer
// of prisms) and VRN (nodes and solid elements): numbers separated by white
// space, read into the lists of the native reader and built as it builds
// them.
#include <string>

#include "basic/failure.h"
#include "controller/run_settings.h"
#include "io/files.h"
#include "io/foreign_mesh_text.h"
#include "io/format_codes.h"
#include "io/native_geom_reader.h"
#include "io/native_geom_scan.h"
#include "mesh/interface_services.h"
#include "mesh/mesh_pools.h"
#include "mesh/meshed_model.h"

namespace {

// The numbers of the file one after the other, across lines.
struct NUMBERS {
  _FOREIGN_LINES in;
  const char* p = "";
};

// The next number's text; a refusal naming what was wanted at the end of
// the file.
void next_text(NUMBERS* n, const char* what, const char** begin, const char** end) {
  for (;;) {
    while (*n->p == ' ' || *n->p == '\t') ++n->p;
    if (*n->p != '\0') break;
    const char* line = next_foreign_line(&n->in);
    if (line == nullptr) foreign_card_error(n->in, std::string("the file ends before ") + what);
    n->p = line;
  }
  *begin = n->p;
  while (*n->p != '\0' && *n->p != ' ' && *n->p != '\t') ++n->p;
  *end = n->p;
}

int32_t next_int(NUMBERS* n, const char* what) {
  const char *b, *e;
  next_text(n, what, &b, &e);
  int32_t v = 0;
  if (!parse_foreign_int(b, e, &v))
    foreign_card_error(n->in,
                       std::string(what) + " is not an integer: '" + std::string(b, e) + "'");
  return v;
}

double next_real(NUMBERS* n, const char* what) {
  const char *b, *e;
  next_text(n, what, &b, &e);
  double v = 0;
  if (!parse_foreign_real(b, e, &v))
    foreign_card_error(n->in, std::string(what) + " is not a number: '" + std::string(b, e) + "'");
  return v;
}

int32_t next_count(NUMBERS* n, const char* what) {
  const int32_t v = next_int(n, what);
  if (v < 0) foreign_card_error(n->in, std::string(what) + " " + std::to_string(v) + " is below 0");
  return v;
}

void add_element(NUMBERS* n, _NATIVE_MESH_LISTS* lists, int32_t number, int32_t code,
                 int32_t mat_id) {
  _NATIVE_ELEMENT_ENTRY e;
  e.number = number;
  e.code = code;
  e.mat_id = mat_id;
  e.first_node = static_cast<int32_t>(lists->element_node_numbers.size());
  e.line = static_cast<int32_t>(std::min<int64_t>(n->in.line_number, INT32_MAX));
  lists->elements.push_back(e);
}

void read_norvalika(NUMBERS* n, _NATIVE_MESH_LISTS* lists) {
  int32_t nodes = next_int(n, "the node count");
  int32_t elements = next_int(n, "the element count");
  if (nodes == -1) {
    nodes = next_int(n, "the node count");
    elements = next_int(n, "the element count");
  }
  if (nodes < 0 || elements < 0) foreign_card_error(n->in, "a count is below 0");
  // Millimetres in the plane; the layer is 1 m thick.
  for (int32_t i = 1; i <= nodes; ++i) {
    const double x = next_real(n, "x") / 1000.0, y = next_real(n, "y") / 1000.0;
    lists->nodes.push_back({i, x, y, 0.0});
  }
  for (int32_t i = 1; i <= nodes; ++i) {
    const _NATIVE_NODE_ENTRY base = lists->nodes[static_cast<size_t>(i - 1)];
    lists->nodes.push_back({nodes + i, base.x, base.y, 1.0});
  }
  for (int32_t j = 1; j <= elements; ++j) {
    int32_t corner[3];
    for (int32_t& c : corner) {
      c = next_int(n, "a triangle node");
      if (c < 1 || c > nodes)
        foreign_card_error(n->in, "triangle node " + std::to_string(c) + " is not one of the " +
                                      std::to_string(nodes) + " nodes");
    }
    add_element(n, lists, j, 306, 1);
    for (int32_t c : corner) lists->element_node_numbers.push_back(c);
    for (int32_t c : corner) lists->element_node_numbers.push_back(c + nodes);
  }
  for (int32_t material = 2; material <= 3; ++material) {
    next_int(n, "the material list");
    const int32_t count = next_count(n, "the count of a material list");
    for (int32_t k = 0; k < count; ++k) {
      const int32_t position = next_int(n, "an element position");
      if (position < 1 || position > elements)
        foreign_card_error(n->in, "element position " + std::to_string(position) +
                                      " is not one of the " + std::to_string(elements) +
                                      " elements");
      lists->elements[static_cast<size_t>(position - 1)].mat_id = material;
    }
  }
}

void read_vrn(NUMBERS* n, _NATIVE_MESH_LISTS* lists) {
  const int32_t nodes = next_count(n, "the node count");
  for (int32_t i = 0; i < nodes; ++i) {
    const int32_t number = next_int(n, "a node number");
    next_int(n, "the node's second integer");
    const double x = next_real(n, "x"), y = next_real(n, "y");
    lists->nodes.push_back({number, x, y, next_real(n, "z")});
  }
  const int32_t elements = next_count(n, "the element count");
  next_int(n, "the element header's second integer");
  next_int(n, "the element header's third integer");
  for (int32_t i = 0; i < elements; ++i) {
    const int32_t number = next_int(n, "an element number");
    const int32_t count = next_int(n, "an element's node count");
    const int32_t mat_id = next_int(n, "an element's material");
    next_int(n, "an element's fourth integer");
    if (count != 4 && count != 6 && count != 8 && count != 20)
      foreign_card_error(n->in, "element " + std::to_string(number) + " has " +
                                    std::to_string(count) +
                                    " nodes: the solid elements have 4, 6, 8 or 20");
    add_element(n, lists, number, 300 + count, mat_id);
    for (int32_t k = 0; k < count; ++k)
      lists->element_node_numbers.push_back(next_int(n, "an element node"));
  }
}

}  // namespace

void read_site_geom_data(_MESHED_MODEL* model, int32_t format) {
  _BLOCKED_FILE* file = new_mesh_file(0, format);
  const std::string name = file->name;
  delete_file(file);
  const std::string path = std::string(work_directory) + name;
  const char* converter =
      format == MESH_FORMAT_NORVALIKA ? "read_NORVALIKA_geom_data" : "read_VRN_geom_data";
  _NATIVE_MESH_LISTS lists;
  lists.comma_form = 0;
  {
    NUMBERS n;
    if (!open_foreign_lines(&n.in, converter, path.c_str()))
      fail_logic_error("file " + path + " cannot be opened.");
    if (format == MESH_FORMAT_NORVALIKA)
      read_norvalika(&n, &lists);
    else
      read_vrn(&n, &lists);
  }
  build_native_geom_model(model, lists, name.c_str(), 0, mesh_pools.node_lists);
}
