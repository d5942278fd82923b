// The GiD writer set.
#include "post/gid_writer.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/job_file_names.h"
#include "io/post_settings.h"
#include "io/thread_settings.h"
#include "mesh/mesh_records.h"
#include "fem/output_node_order.h"
#include "post/parallel_rows.h"
#include "post/post_writers.h"
#include "post/step_value_rows.h"
#include "post/text_fields.h"

namespace {

struct GID_GROUP {
  const char* name;
  int32_t code;  // native element code of the group's elements
  const char* elem_type;
  int32_t nodes_per_element;
  std::vector<int32_t> ids, properties;
  std::vector<int32_t> nodes;  // nodes_per_element per element, in GiD order
};

// The fourteen groups, written in this order.
std::vector<GID_GROUP> new_groups() {
  return {{"GiD_0D_Point", 101, "Point", 1, {}, {}, {}},
          {"GiD_1D_Linear", 102, "Linear", 2, {}, {}, {}},
          {"GiD_2D_Triangle", 203, "Triangle", 3, {}, {}, {}},
          {"GiD_2D_Quadrilateral", 204, "Quadrilateral", 4, {}, {}, {}},
          {"GiD_2D_Triangle_6", 206, "Triangle", 6, {}, {}, {}},
          {"GiD_2D_Quadrilateral_8", 208, "Quadrilateral", 8, {}, {}, {}},
          {"GiD_3D_Tetra", 304, "Tetrahedra", 4, {}, {}, {}},
          {"GiD_3D_Pyramid", 305, "Pyramid", 5, {}, {}, {}},
          {"GiD_3D_Prism", 306, "Prism", 6, {}, {}, {}},
          {"GiD_3D_Hexa", 308, "Hexahedra", 8, {}, {}, {}},
          {"GiD_3D_Tetra10", 310, "Tetrahedra", 10, {}, {}, {}},
          {"GiD_3D_Pyramid13", 313, "Pyramid", 13, {}, {}, {}},
          {"GiD_3D_Prism15", 315, "Prism", 15, {}, {}, {}},
          {"GiD_3D_Hexa20", 320, "Hexahedra", 20, {}, {}, {}}};
}

// Room for one "%d" or "%.16g" field and the character after it.
constexpr size_t GID_FIELD_BYTES = 32;

// Row buffer of one result record.
using GID_ROWS = _STEP_VALUE_ROWS;

// The nodes in the order sent; a node sent twice keeps the last position.
std::vector<int32_t> gid_node_order;
std::vector<MY_POINT> gid_node_sent;
std::vector<GID_GROUP> gid_groups = new_groups();
std::string gid_gauss_text;
GID_ROWS gid_node_rows, gid_element_rows;
bool gid_results_header_written = false;

// The groups keep their memory for the next mesh (free_gid_writer
// releases it): taken afresh, it is faulted in on the caller's thread.
void gid_clear_mesh(FILE*, int32_t) {
  gid_node_order.clear();
  gid_node_sent.clear();
  for (GID_GROUP& g : gid_groups) {
    g.ids.clear();
    g.properties.clear();
    g.nodes.clear();
  }
}

void gid_add_node(FILE*, int32_t node, MY_POINT p) {
  gid_node_order.push_back(node);
  gid_node_sent.push_back(p);
}

// The group of the element before: a mesh sends its elements of one shape
// together.
size_t gid_last_group = 0;

void add_element(int32_t element, int32_t code, const int32_t* written, int32_t property) {
  if (gid_last_group >= gid_groups.size() || gid_groups[gid_last_group].code != code)
    for (gid_last_group = 0; gid_last_group < gid_groups.size(); ++gid_last_group)
      if (gid_groups[gid_last_group].code == code) break;
  if (gid_last_group < gid_groups.size()) {
    GID_GROUP& g = gid_groups[gid_last_group];
    g.ids.push_back(element);
    g.properties.push_back(property);
    g.nodes.insert(g.nodes.end(), written, written + g.nodes_per_element);
    return;
  }
  fail_runtime_error("Element " + std::to_string(element) + " of native code " +
                     std::to_string(code) + " has no GiD element group.\n");
}

// The group follows from the nodes written (300 or 200 plus their count),
// as in the native files: the 6-node triangles whose descriptor carries no
// code are Triangle 6 elements, not points.
void gid_add_solid_element(FILE*, int32_t element, const _V_ELEMENT_TYPE* type,
                           const int32_t* nodes, int32_t mat_id, double) {
  int32_t written[27];
  volume_output_nodes(type, nodes, written);
  add_element(element, 300 + volume_output_count(type), written, mat_id);
}

void gid_add_surface_element(FILE*, int32_t element, const _S_ELEMENT_TYPE* type,
                             const int32_t* nodes, int32_t smat_id) {
  int32_t written[9];
  surface_output_nodes(type, nodes, written);
  add_element(element, 200 + surface_output_count(type), written, smat_id);
}

void gid_add_line_element(FILE*, int32_t element, const int32_t* nodes, int32_t property) {
  add_element(element, 102, nodes, property);
}

// Arrays are collected on the job's threads, each row into its own slots:
// the caller's thread only sizes the collections.

void gid_add_node_array(const _POST_WRITERS&, FILE*, const _NODE* nodes, const int32_t* at,
                        int32_t count) {
  if (count <= 0) return;
  const size_t base = gid_node_order.size();
  gid_node_order.resize(base + static_cast<size_t>(count));
  gid_node_sent.resize(base + static_cast<size_t>(count));
  int32_t* numbers = gid_node_order.data() + base;
  MY_POINT* positions = gid_node_sent.data() + base;
#pragma omp parallel for schedule(static) num_threads(array_fill_threads(count))
  for (int32_t i = 0; i < count; ++i) {
    const _NODE& n = nodes[at != nullptr ? at[i] : i];
    numbers[i] = n.number;
    positions[i] = n.position;
  }
}

// Elements of one type fill their group on the threads; an array of
// several goes row by row (each group keeps the order of its elements).
void gid_add_solid_array(const _POST_WRITERS& writers, FILE* s, const _V_ELEMENT* elements,
                         const int32_t* at, int32_t count, const int32_t* properties) {
  const _V_ELEMENT_TYPE* type = array_volume_type(elements, at, count);
  size_t group = 0;
  const int32_t code = type != nullptr ? 300 + volume_output_count(type) : 0;
  while (group < gid_groups.size() && gid_groups[group].code != code) ++group;
  if (group == gid_groups.size()) {  // several types, or none (the rows name an element without a group)
    write_solid_element_rows(writers, s, elements, at, count, properties);
    return;
  }
  gid_last_group = group;
  GID_GROUP& g = gid_groups[group];
  const size_t per = static_cast<size_t>(g.nodes_per_element), base = g.ids.size();
  g.ids.resize(base + static_cast<size_t>(count));
  g.properties.resize(base + static_cast<size_t>(count));
  g.nodes.resize((base + static_cast<size_t>(count)) * per);
  int32_t* ids = g.ids.data() + base;
  int32_t* props = g.properties.data() + base;
  int32_t* nodes = g.nodes.data() + base * per;
#pragma omp parallel for schedule(static) num_threads(array_fill_threads(count))
  for (int32_t i = 0; i < count; ++i) {
    const _V_ELEMENT& e = elements[at != nullptr ? at[i] : i];
    int32_t own[MAX_ELEMENT_NODES], written[27];
    element_node_numbers(e, own);
    volume_output_nodes(type, own, written);
    ids[i] = e.number;
    props[i] = properties[i];
    std::copy(written, written + per, nodes + static_cast<size_t>(i) * per);
  }
}

void no_mark(FILE*) {}

void gid_add_node_values(FILE*, int32_t node, int32_t count, const double* values) {
  append_step_row(&gid_node_rows, node, values, count);
}
void gid_add_element_values(FILE*, int32_t element, int32_t count, const double* values, int32_t) {
  append_step_row(&gid_element_rows, element, values, count);
}
void gid_add_node_vector(FILE*, int32_t node, MY_POINT v) {
  const double values[3] = {v.x, v.y, v.z};
  append_step_row(&gid_node_rows, node, values, 3);
}

void gid_finish_file(_BLOCKED_FILE* file) { close_written_file(file); }

void gid_alloc_step_buffers(int32_t element_rows, int32_t element_width, int32_t node_rows,
                            int32_t node_width) {
  reset_step_rows(&gid_element_rows, element_rows, element_width);
  reset_step_rows(&gid_node_rows, node_rows, node_width);
}

// One buffer as a vector result (vector records of 3 or more columns) and
// as one scalar result per column past the vector.
void write_results(FILE* out, const GID_ROWS& b, const char* record, int32_t vector_kind,
                   double time, const char* where, const char* location) {
  if (b.count == 0) return;
  const size_t w = static_cast<size_t>(b.width);
  if (vector_kind != 0 && b.width >= 3) {
    std::fprintf(out, "Result \"%s-%s-vector\" \"Velquorant\" %.16g Vector %s\nValues\n", record,
                 where, time, location);
    write_rows_in_order(out, b.count, 4 * GID_FIELD_BYTES, [&b, w](int64_t r, char* p) {
      const double* v = &b.values[static_cast<size_t>(r) * w];
      p = put_int(p, b.ids[static_cast<size_t>(r)], 0);  // "%d %.16g %.16g %.16g\n"
      for (int32_t k = 0; k < 3; ++k) {
        *p++ = ' ';
        p = put_g(p, v[k], 0, 16);
      }
      *p++ = '\n';
      return p;
    });
    std::fputs("End Values\n", out);
  }
  const int32_t first = vector_kind != 0 && b.width >= 4 ? 4 : 1;
  for (int32_t c = first; c <= b.width; ++c) {
    char name[128];
    std::snprintf(name, sizeof name, "%s-%s-scalar-%d", record, where, c);
    std::fprintf(out, "Result \"%s\" \"Velquorant\" %.16g Scalar %s\nValues\n", name, time,
                 location);
    const size_t column = static_cast<size_t>(c - 1);
    write_rows_in_order(out, b.count, 2 * GID_FIELD_BYTES, [&b, w, column](int64_t r, char* p) {
      p = put_int(p, b.ids[static_cast<size_t>(r)], 0);  // "%d %.16g\n"
      *p++ = ' ';
      p = put_g(p, b.values[static_cast<size_t>(r) * w + column], 0, 16);
      *p++ = '\n';
      return p;
    });
    std::fputs("End Values\n", out);
  }
}

void gid_write_step(_BLOCKED_FILE* file, int32_t, const char* record, int32_t, int32_t vector_kind,
                    double time) {
  if (file != nullptr && file->stream != nullptr) {
    FILE* out = file->stream;
    if (!gid_results_header_written) {
      std::fprintf(out, "GiD Post Results File 1.0\n\n%s\n", gid_gauss_text.c_str());
      gid_results_header_written = true;
    }
    write_results(out, gid_node_rows, record, vector_kind, time, "nodal", "OnNodes");
    write_results(out, gid_element_rows, record, vector_kind, time, "elemental",
                  "OnGaussPoints \"ElemGP\"");
  }
  clear_step_rows(&gid_node_rows);
  clear_step_rows(&gid_element_rows);
}

bool holds(int32_t group) { return !gid_groups[static_cast<size_t>(group)].ids.empty(); }

// One Gauss point inside each element of every shape present; the
// definition names the shape's linear group also for quadratic elements.
void rebuild_gauss_text() {
  static const struct {
    int32_t linear, quadratic;
    const char *elem_type, *group;
  } shapes[] = {
      {2, 4, "Triangle", "GiD_2D_Triangle"}, {3, 5, "Quadrilateral", "GiD_2D_Quadrilateral"},
      {6, 10, "Tetrahedra", "GiD_3D_Tetra"}, {7, 11, "Pyramid", "GiD_3D_Pyramid"},
      {8, 12, "Prism", "GiD_3D_Prism"},      {9, 13, "Hexahedra", "GiD_3D_Hexa"}};
  gid_gauss_text.clear();
  for (const auto& s : shapes) {
    if (!holds(s.linear) && !holds(s.quadratic)) continue;
    gid_gauss_text += std::string("GaussPoints \"ElemGP\" ElemType ") + s.elem_type + " \"" +
                      s.group +
                      "\"\n  Number Of Gauss Points: 1\n  Natural Coordinates: Internal\nEnd "
                      "GaussPoints\n";
  }
}

// Where a node id was last sent (an index into gid_node_order, -1 if never):
// a table over the id range, or sorted pairs when the ids are too sparse for
// one (bounded by the nodes sent, not by the ids).
struct NODE_INDEX {
  int32_t low = 0;
  std::vector<int32_t> dense;
  std::vector<std::pair<int32_t, int32_t>> sorted;  // (id, index), rising
  int32_t find(int32_t id) const {
    if (!dense.empty()) {
      const int64_t k = static_cast<int64_t>(id) - low;
      return k >= 0 && k < static_cast<int64_t>(dense.size()) ? dense[static_cast<size_t>(k)] : -1;
    }
    auto it = std::upper_bound(sorted.begin(), sorted.end(), std::make_pair(id, INT32_MAX));
    return it != sorted.begin() && (it - 1)->first == id ? (it - 1)->second : -1;
  }
};

// Marks in used (by index into gid_node_order) the nodes of the group's
// elements, on the job's threads. Returns the position in g.nodes of the
// first node, in the group's order, that was never sent; -1 when all were.
// Every mark is the same 1, stored as a relaxed atomic so that threads
// marking one node at once do not race.
int64_t mark_group_nodes(const GID_GROUP& g, const NODE_INDEX& index, std::atomic<uint8_t>* used) {
  const int64_t entries = static_cast<int64_t>(g.nodes.size());
  int64_t missing = entries;
#pragma omp parallel for schedule(static) reduction(min : missing) \
    num_threads(parallel_threads > 0 ? parallel_threads : 1) if (entries > 65536)
  for (int64_t k = 0; k < entries; ++k) {
    const int32_t at = index.find(g.nodes[static_cast<size_t>(k)]);
    if (at < 0)
      missing = std::min(missing, k);
    else
      used[at].store(1, std::memory_order_relaxed);
  }
  return missing < entries ? missing : -1;
}

NODE_INDEX index_sent_nodes() {
  NODE_INDEX index;
  if (gid_node_order.empty()) return index;
  const auto [lo, hi] = std::minmax_element(gid_node_order.begin(), gid_node_order.end());
  const int64_t span = static_cast<int64_t>(*hi) - *lo + 1;
  const size_t n = gid_node_order.size();
  if (span <= 4 * static_cast<int64_t>(n) + 1024) {
    index.low = *lo;
    index.dense.assign(static_cast<size_t>(span), -1);
    for (size_t i = 0; i < n; ++i)
      index.dense[static_cast<size_t>(static_cast<int64_t>(gid_node_order[i]) - index.low)] = static_cast<int32_t>(i);
  } else {
    index.sorted.reserve(n);
    for (size_t i = 0; i < n; ++i) index.sorted.emplace_back(gid_node_order[i], static_cast<int32_t>(i));
    std::sort(index.sorted.begin(), index.sorted.end());
  }
  return index;
}

}  // namespace

void install_gid_writer() {
  post_writers.write_header = gid_clear_mesh;
  post_writers.end_geometry = no_mark;
  post_writers.write_node = gid_add_node;
  post_writers.write_node_array = gid_add_node_array;
  post_writers.write_solid_element = gid_add_solid_element;
  post_writers.write_solid_element_array = gid_add_solid_array;
  post_writers.write_surface_element = gid_add_surface_element;
  post_writers.write_line_element = gid_add_line_element;
  post_writers.write_values = gid_add_node_values;
  post_writers.write_values_with_property = gid_add_element_values;
  post_writers.write_node_vector = gid_add_node_vector;
  post_writers.finish_file = gid_finish_file;
  post_writers.write_step = gid_write_step;
  post_writers.alloc_step_buffers = gid_alloc_step_buffers;
}

void gid_write_mesh(_BLOCKED_FILE* file) {
  if (post_data_format != MESH_FORMAT_GID || file == nullptr || file->stream == nullptr) return;
  FILE* out = file->stream;
  const NODE_INDEX index = index_sent_nodes();
  // Where each sending of a node finds its position: its last sending.
  std::vector<int32_t> last(gid_node_order.size());
  for (size_t i = 0; i < last.size(); ++i) last[i] = index.find(gid_node_order[i]);
  const size_t sent = gid_node_order.size();
  std::unique_ptr<std::atomic<uint8_t>[]> used(new std::atomic<uint8_t>[sent]);
  std::vector<int32_t> coordinate_rows;
  for (const GID_GROUP& g : gid_groups) {
    if (g.ids.empty()) continue;
    const size_t per = static_cast<size_t>(g.nodes_per_element);
    for (size_t i = 0; i < sent; ++i) used[i].store(0, std::memory_order_relaxed);
    const int64_t missing = mark_group_nodes(g, index, used.get());
    if (missing >= 0) {
      const size_t k = static_cast<size_t>(missing);
      fail_runtime_error("Element " + std::to_string(g.ids[k / per]) + " refers to node " +
                         std::to_string(g.nodes[k]) + ", which the GiD mesh file does not hold.\n");
    }
    coordinate_rows.clear();
    for (size_t i = 0; i < last.size(); ++i)
      if (used[static_cast<size_t>(last[i])].load(std::memory_order_relaxed) != 0)
        coordinate_rows.push_back(static_cast<int32_t>(i));
    std::fprintf(out, "MESH \"%s\" dimension 3 ElemType %s Nnode %d\nCoordinates\n", g.name,
                 g.elem_type, g.nodes_per_element);
    write_rows_in_order(out, static_cast<int64_t>(coordinate_rows.size()), 4 * GID_FIELD_BYTES,
                        [&coordinate_rows, &last](int64_t r, char* p) {
                          const size_t i = static_cast<size_t>(coordinate_rows[static_cast<size_t>(r)]);
                          const MY_POINT& x = gid_node_sent[static_cast<size_t>(last[i])];
                          p = put_int(p, gid_node_order[i], 0);  // "%d %.16g %.16g %.16g\n"
                          for (const double c : {x.x, x.y, x.z}) {
                            *p++ = ' ';
                            p = put_g(p, c, 0, 16);
                          }
                          *p++ = '\n';
                          return p;
                        });
    std::fputs("End Coordinates\nElements\n", out);
    // "%d", " %d" per node, " %d\n"
    write_rows_in_order(out, static_cast<int64_t>(g.ids.size()), (per + 2) * GID_FIELD_BYTES,
                        [&g, per](int64_t r, char* p) {
                          const size_t e = static_cast<size_t>(r);
                          p = put_int(p, g.ids[e], 0);
                          for (size_t k = 0; k < per; ++k) {
                            *p++ = ' ';
                            p = put_int(p, g.nodes[e * per + k], 0);
                          }
                          *p++ = ' ';
                          p = put_int(p, g.properties[e], 0);
                          *p++ = '\n';
                          return p;
                        });
    std::fputs("End Elements\n", out);
  }
  if (file->name != nullptr && std::strcmp(file->name, GID_MESH_NAME) == 0) rebuild_gauss_text();
}

void free_gid_writer() {
  std::vector<int32_t>().swap(gid_node_order);
  std::vector<MY_POINT>().swap(gid_node_sent);
  gid_groups = new_groups();
  gid_last_group = 0;
  std::string().swap(gid_gauss_text);
  free_step_rows(&gid_node_rows);
  free_step_rows(&gid_element_rows);
  gid_results_header_written = false;
}
