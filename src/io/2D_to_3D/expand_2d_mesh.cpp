// The expansion of a two-dimensional mesh into layers of volume elements:
// translation along z (GEOMETRY 1), rotation about z (2, 3) or the layers
// of the expansion description (4).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "basic/coordinate_system.h"
#include "basic/failure.h"
#include "controller/run_settings.h"
#include "fem/point.h"
#include "io/2D_to_3D/expansion_input.h"
#include "io/2D_to_3D/mesh_2d.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/geometry_input.h"
#include "io/mesh_input_settings.h"
#include "io/native_writers.h"
#include "mesh/interface_services.h"
#include "mesh/mesh_records.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// The node step of the last expansion: node n of node layer k is n + k S.
int32_t node_step = 0;

// The written mesh file's record, freed on every path; a normal end closes
// it first through close_written_file, which refuses a file cut short.
struct WRITTEN_MESH {
  _BLOCKED_FILE* record;
  explicit WRITTEN_MESH(const std::string& name) : record(new_file(name.c_str(), 0)) {
    open_file(record, "w");
  }
  ~WRITTEN_MESH() { delete_file(record); }
  WRITTEN_MESH(const WRITTEN_MESH&) = delete;
  WRITTEN_MESH& operator=(const WRITTEN_MESH&) = delete;
  FILE* stream() const { return record->stream; }
  void finish() { close_written_file(record); }
};

// How one expansion turns 2-D nodes into layers.
struct EXPANSION {
  int32_t kind;        // GEOMETRY
  bool rotational;     // kinds 2, 3 and 4 with EX_DIRECT 1
  int32_t node_layers;
  int32_t element_layers;
  bool closed;         // the last element layer joins the last node layer to layer 0
  double unit_factor;  // metres to the mesh unit
  double twist_pitch;  // 4: PITCH of the main mesh, ROTOR_PITCH of a rotor
  _COORDINATE_SYSTEM frame;  // 4: the description's system, Cartesian, origin in the mesh unit
  const _EXPANSION_2D_TO_3D* description;
};

std::string with_mesh_extension(const char* name) {
  return std::string(name) + (input_mesh_format == MESH_FORMAT_NATIVE_CSV ? ".csv" : "");
}

double mesh_unit_factor() { return mesh_unit == 1 ? 1000.0 : mesh_unit == 2 ? 1000000.0 : 1.0; }

EXPANSION expansion_of(int32_t mesh_index) {
  EXPANSION x{};
  x.kind = geometry_kind;
  x.unit_factor = mesh_unit_factor();
  x.description = expansion_2d_to_3d;
  x.node_layers = 2;
  x.element_layers = 1;
  if (x.kind == 3) {
    const double turns = 2.0 * pi / delta_theta + 0.1;
    if (!(turns < INT32_MAX))
      fail_runtime_error("GEOMETRY 3: DELTA_Z_THETA " + std::to_string(delta_theta * 180.0 / pi) +
                         " degrees makes more sectors of the circle than can be numbered.\n");
    if (no_layers < 0)
      fail_runtime_error("GEOMETRY 3: NO_LAYERS " + std::to_string(no_layers) +
                         " is negative; give 0 for the closed circle.\n");
    const int32_t sectors = static_cast<int32_t>(turns);
    if (no_layers != 0 && no_layers != sectors) {
      x.node_layers = no_layers + 1;
      x.element_layers = no_layers;
    } else {
      x.node_layers = x.element_layers = sectors;
      x.closed = true;
    }
  } else if (x.kind == 4) {
    QVX_CHECK(x.description != nullptr);
    x.node_layers = x.description->NO_LAYERS + 1;
    x.element_layers = x.description->NO_LAYERS;
    x.twist_pitch = mesh_index == 0 ? x.description->PITCH : x.description->ROTOR_PITCH;
    x.frame = *x.description->COORDINATE;
    if (x.frame.type != COORDINATE_GLOBAL) x.frame.type = COORDINATE_CARTESIAN;
    for (double& o : x.frame.origin) o *= x.unit_factor;
  }
  x.rotational = x.kind == 2 || x.kind == 3 || (x.kind == 4 && x.description->EX_DIRECT != 0);
  return x;
}

// The place of a 2-D node in node layer k.
MY_POINT layer_point(const EXPANSION& x, const MY_POINT& p, int32_t k) {
  auto turned = [](double px, double py, double pz, double phi) {
    return MY_POINT{px * std::cos(phi) - py * std::sin(phi), py * std::cos(phi) + px * std::sin(phi),
                    pz};
  };
  if (x.kind == 1) {
    const double d = k * delta_z * x.unit_factor;
    const double phi = pitch != 0.0 ? 2.0 * pi * d / pitch : 0.0;
    return turned(p.x, p.y, p.z + d, phi);
  }
  if (x.kind == 2 || x.kind == 3) {
    const double theta = x.kind == 2 ? (k - 0.5) * delta_theta : k * delta_theta;
    return {p.x * std::cos(theta), p.x * std::sin(theta), p.z};
  }
  const _EXPANSION_2D_TO_3D& e = *x.description;
  const double zk = e.Z_COORDINATE[static_cast<size_t>(k)];
  MY_POINT local;
  if (e.EX_DIRECT != 0) {
    const double theta = zk * pi / 180.0;
    local = {p.x * std::cos(theta), p.x * std::sin(theta), p.z};
  } else {
    const double d = zk * x.unit_factor;
    const bool twisted = e.TWIST[static_cast<size_t>(k)] == 1 && x.twist_pitch != 0.0;
    local = turned(p.x, p.y, p.z + d, twisted ? 2.0 * pi * d / x.twist_pitch : 0.0);
  }
  const double in[3] = {local.x, local.y, local.z};
  double out[3];
  point_to_global(&x.frame, in, out);
  return {out[0], out[1], out[2]};
}

bool on_axis(const EXPANSION& x, const _NODE& n) {
  return x.rotational && std::fabs(n.position.x) < distance_judge;
}

// Node n of layer k is numbered n + k S and new elements count up from the
// largest 2-D element number; numbers past the 32-bit range would wrap into
// ones already taken, so such a mesh is refused before anything is written.
void check_numbers_fit(const EXPANSION& x, const _MESH_2D& mesh, int64_t step, bool elements) {
  constexpr int64_t top = INT32_MAX;
  // Layers are numbered by adding multiples of the step to the base numbers,
  // which keeps layers apart only while every base number is positive.
  if (elements && !mesh.nodes.empty() && mesh.nodes.front().number < 1)
    fail_runtime_error("The 2-D mesh numbers a node " + std::to_string(mesh.nodes.front().number) +
                       "; its layers would take the numbers of other nodes. Renumber the 2-D "
                       "mesh's nodes from 1.\n");
  const int64_t last_node = mesh.largest_node + (x.node_layers - 1) * step;
  if (step > top || last_node > top)
    fail_runtime_error("The expanded mesh of the 2-D mesh would number its nodes up to " +
                       std::to_string(last_node) + ", past " + std::to_string(top) +
                       ". Renumber the 2-D mesh's nodes from 1.\n");
  if (!elements) return;
  // A rotation may split a quadrilateral in two; every element then gives
  // at most one element per layer and one per surface of the description.
  int64_t splits = 0;
  if (x.rotational)
    for (const _ELEMENT_2D& e : mesh.elements) splits += e.code == 204 ? 1 : 0;
  const int64_t surfaces = x.kind == 4 ? x.description->NO_SURFS : 0;
  const int64_t last_element =
      std::max<int64_t>(mesh.largest_element, 0) + splits +
      (static_cast<int64_t>(mesh.elements.size()) + splits) * (x.element_layers + surfaces);
  if (last_element > top)
    fail_runtime_error("The expanded mesh of the 2-D mesh would number its elements up to " +
                       std::to_string(last_element) + ", past " + std::to_string(top) +
                       ". Renumber the 2-D mesh's elements from 1.\n");
}

void write_nodes(FILE* out, const EXPANSION& x, const _MESH_2D& mesh) {
  write_native_node_header_wide(out);
  for (int32_t k = 0; k < x.node_layers; ++k)
    for (const _NODE& n : mesh.nodes) {
      if (k > 0 && on_axis(x, n)) continue;
      const MY_POINT p = layer_point(x, n.position, k);
      write_native_node_wide(out, n.number + k * node_step, &p);
    }
  write_native_section_end(out);
}

[[noreturn]] void not_allowable(const _ELEMENT_2D& e, const char* more) {
  fail_logic_error("Element No." + std::to_string(e.number) + ", type" + std::to_string(e.code) +
                   " is not allowable." + more + "\n");
}

const MY_POINT& at(const _MESH_2D& mesh, const _ELEMENT_2D& e, size_t i) {
  return mesh.nodes[static_cast<size_t>(e.nodes[i])].position;
}

// Triangles and quadrilaterals turn counterclockwise in the plane the
// expansion leaves them in (x-y for translations, x-z for rotations).
void orient(const EXPANSION& x, const _MESH_2D& mesh, _ELEMENT_2D* e) {
  if (e->code != 203 && e->code != 204) return;
  const size_t last = e->nodes.size() - 1;
  const MY_POINT &p0 = at(mesh, *e, 0), &p1 = at(mesh, *e, 1), &pl = at(mesh, *e, last);
  const double turn = x.rotational
                          ? (p1.z - p0.z) * (pl.x - p0.x) - (p1.x - p0.x) * (pl.z - p0.z)
                          : (p1.x - p0.x) * (pl.y - p0.y) - (p1.y - p0.y) * (pl.x - p0.x);
  if (turn < 0.0) std::swap(e->nodes[1], e->nodes[last]);
}

// A quadrilateral with one corner on the axis becomes two triangles along
// its shorter diagonal; the new one goes to the end of the list.
void split_at_axis(const EXPANSION& x, _MESH_2D* mesh, size_t index, int32_t* counter) {
  _ELEMENT_2D& e = mesh->elements[index];
  if (!x.rotational || e.code != 204) return;
  auto axis = [&](int32_t i) {
    return on_axis(x, mesh->nodes[static_cast<size_t>(e.nodes[static_cast<size_t>((i + 4) % 4)])]);
  };
  int32_t k = -1;
  for (int32_t i = 0; i < 4 && k < 0; ++i)
    if (axis(i)) k = i;
  if (k < 0 || axis(k + 1) || axis(k - 1)) return;
  auto node = [&](int32_t i) { return e.nodes[static_cast<size_t>((i + 4) % 4)]; };
  auto diagonal = [&](int32_t i, int32_t j) {
    const _NODE& a = mesh->nodes[static_cast<size_t>(node(i))];
    return node_distance(&a, &mesh->nodes[static_cast<size_t>(node(j))].position);
  };
  std::vector<int32_t> kept, added;
  if (diagonal(k, k + 2) <= diagonal(k + 1, k - 1)) {
    kept = {node(k), node(k + 1), node(k + 2)};
    added = {node(k), node(k + 2), node(k - 1)};
  } else {
    kept = {node(k), node(k + 1), node(k - 1)};
    added = {node(k + 1), node(k + 2), node(k - 1)};
  }
  const int32_t material = e.material;
  e.code = 203;
  e.nodes = kept;
  mesh->elements.push_back({++*counter, 203, material, added});
}

void write_element(FILE* out, int32_t number, int32_t code, const std::vector<int32_t>& ids,
                   int32_t material) {
  write_native_element_wide(out, number, code, ids.data(), material);
}

// The collapsed element of a 2-D element that touches the axis; false when
// it does not (the element is then expanded as any other).
bool expand_axis_element(FILE* out, const EXPANSION& x, const _MESH_2D& mesh,
                         const _ELEMENT_2D& e, int32_t a, int32_t b, int32_t material,
                         int32_t* counter) {
  if (e.code != 102 && e.code != 203 && e.code != 204) return false;
  const int32_t n = static_cast<int32_t>(e.nodes.size());
  auto idx = [&](int32_t i) { return static_cast<size_t>(((i % n) + n) % n); };
  auto P = [&](int32_t i) { return mesh.nodes[static_cast<size_t>(e.nodes[idx(i)])].number; };
  auto axis = [&](int32_t i) { return on_axis(x, mesh.nodes[static_cast<size_t>(e.nodes[idx(i)])]); };
  int32_t on = 0;
  for (int32_t i = 0; i < n; ++i) on += axis(i) ? 1 : 0;
  if (on == 0) return false;
  if (e.code == 102) {
    if (axis(0))
      write_element(out, ++*counter, 203, {P(0), a + P(1), b + P(1)}, material);
    else
      write_element(out, ++*counter, 203, {P(1), b + P(0), a + P(0)}, material);
    return true;
  }
  // The first node h whose edge h, h + 1 lies on the axis, if any.
  int32_t h = -1;
  for (int32_t i = 0; i < n && h < 0; ++i)
    if (axis(i) && axis(i + 1)) h = i;
  if (e.code == 203) {
    if (h >= 0) {
      write_element(out, ++*counter, 304, {P(h), a + P(h - 1), b + P(h - 1), P(h + 1)}, material);
    } else {
      int32_t g = 0;
      while (!axis(g)) ++g;
      write_element(out, ++*counter, 306,
                    {P(g), a + P(g + 1), a + P(g + 2), P(g), b + P(g + 1), b + P(g + 2)}, material);
    }
    return true;
  }
  if (h >= 0) {
    write_element(out, ++*counter, 306,
                  {P(h), a + P(h - 1), b + P(h - 1), P(h + 1), a + P(h + 2), b + P(h + 2)}, material);
    return true;
  }
  if (on >= 2) not_allowable(e, "");
  not_allowable(e, " The element contacting to the axis in one point.");
}

void expand_element(FILE* out, const EXPANSION& x, const _MESH_2D& mesh, const _ELEMENT_2D& e,
                    int32_t layer, int32_t a, int32_t b, int32_t* counter) {
  int32_t material = e.material;
  if (x.kind == 4) {
    const std::vector<int32_t>& base = x.description->BASE_MAT_IDS;
    size_t j = 0;
    while (j < base.size() && base[j] != e.material) ++j;
    if (j == base.size()) return;
    material = x.description->MAT_IDS[static_cast<size_t>(layer)][j];
  }
  if (material == 0) return;
  if (x.rotational && expand_axis_element(out, x, mesh, e, a, b, material, counter)) return;
  std::vector<int32_t> P;
  for (int32_t k : e.nodes) P.push_back(mesh.nodes[static_cast<size_t>(k)].number);
  switch (e.code) {
    case 101: write_element(out, ++*counter, 102, {a + P[0], b + P[0]}, material); break;
    case 102: write_element(out, ++*counter, 204, {a + P[0], a + P[1], b + P[1], b + P[0]}, material); break;
    case 203:
      write_element(out, ++*counter, 306, {a + P[0], a + P[1], a + P[2], b + P[0], b + P[1], b + P[2]},
                    material);
      break;
    case 204:
      write_element(out, ++*counter, 308,
                    {a + P[0], a + P[1], a + P[2], a + P[3], b + P[0], b + P[1], b + P[2], b + P[3]},
                    material);
      break;
    default: not_allowable(e, "");
  }
}

void write_surfaces(FILE* out, const EXPANSION& x, const _MESH_2D& mesh, int32_t* counter) {
  const _EXPANSION_2D_TO_3D& d = *x.description;
  for (int32_t s = 0; s < d.NO_SURFS; ++s) {
    const int32_t h = d.LAYER_POSITION[static_cast<size_t>(s)];
    const int32_t t = (std::abs(h) - 1) * node_step;
    const bool reversed = h <= 0;
    for (const _ELEMENT_2D& e : mesh.elements) {
      if (e.number == 0 || e.material != d.BASE_MAT_ID[static_cast<size_t>(s)]) continue;
      if (e.code != 102 && e.code != 203 && e.code != 204) continue;
      std::vector<int32_t> ids;
      for (int32_t k : e.nodes) {
        const _NODE& n = mesh.nodes[static_cast<size_t>(k)];
        const bool fixed = d.EX_DIRECT != 0 && e.code != 102 && on_axis(x, n);
        ids.push_back(n.number + (fixed ? 0 : t));
      }
      if (reversed && e.code != 102) std::reverse(ids.begin(), ids.end());
      write_element(out, ++*counter, e.code, ids, d.SMAT_ID[static_cast<size_t>(s)]);
    }
  }
}

void read_2d(const char* name_2d, _MESH_2D* mesh, bool with_extension) {
  const std::string name = with_extension ? with_mesh_extension(name_2d) : std::string(name_2d);
  translate_2D_to_3D(std::string(work_directory) + name, name.c_str(), mesh);
}

}  // namespace

void expand_2d_mesh(const char* name_2d, const char* name_3d, int32_t mesh_index) {
  _MESH_2D mesh;
  read_2d(name_2d, &mesh, true);
  const EXPANSION x = expansion_of(mesh_index);
  const int64_t step = (static_cast<int64_t>(mesh.largest_node) / 1000) * 1000 + 1000;
  check_numbers_fit(x, mesh, step, true);
  node_step = static_cast<int32_t>(step);
  const std::string name = with_mesh_extension(name_3d);
  WRITTEN_MESH file(name);
  FILE* out = file.stream();
  write_nodes(out, x, mesh);
  write_native_element_header_wide(out);
  int32_t counter = mesh.largest_element;
  for (size_t i = 0; i < mesh.elements.size(); ++i) {
    orient(x, mesh, &mesh.elements[i]);
    split_at_axis(x, &mesh, i, &counter);
    const _ELEMENT_2D& e = mesh.elements[i];
    std::vector<int32_t> ids;
    for (int32_t k : e.nodes) ids.push_back(mesh.nodes[static_cast<size_t>(k)].number);
    write_element(out, e.number, e.code, ids, e.material);
  }
  for (int32_t l = 0; l < x.element_layers; ++l) {
    const int32_t upper = x.closed && l == x.element_layers - 1 ? 0 : (l + 1) * node_step;
    for (const _ELEMENT_2D& e : mesh.elements)
      expand_element(out, x, mesh, e, l, l * node_step, upper, &counter);
  }
  if (x.kind == 4) write_surfaces(out, x, mesh, &counter);
  write_native_section_end(out);
  file.finish();
}

void expand_2d_mesh_copy(const char* name_2d, const char* name_3d) {
  _MESH_2D mesh;
  read_2d(name_2d, &mesh, false);
  const EXPANSION x = expansion_of(0);
  check_numbers_fit(x, mesh, node_step, false);
  WRITTEN_MESH file(name_3d);
  write_nodes(file.stream(), x, mesh);
  write_native_element_header_wide(file.stream());
  file.finish();
}
