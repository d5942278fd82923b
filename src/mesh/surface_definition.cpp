// Surface definition of one meshed model: face classification, generated
// surface elements, periodic partners, outer faces and A0 lines.
#include "mesh/surface_definition.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "basic/unset_allocator.h"
#include "fem/element_faces.h"
#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "io/marc_servo_links.h"
#include "io/mesh_input_settings.h"
#include "io/post_settings.h"
#include "io/potential_gauge.h"
#include "io/shape_function_order.h"
#include "mesh/boundary_planes.h"
#include "mesh/boundary_surface_output.h"
#include "mesh/element_access.h"
#include "mesh/interface_services.h"
#include "boundary/sliding_links.h"
#include "mesh/mesh_pools.h"
#include "mesh/partner_lists.h"
#include "mesh/quad_tri_joints.h"
#include "mesh/unjoined_faces.h"
#include "property/mat_property.h"

int32_t face_code_base = 0;

namespace {

constexpr int32_t MESH_FORMAT_MARC = 8;
constexpr int32_t MAX_FACE_NODES = 9;
constexpr int32_t MAX_FACE_EDGES = 12;
// Below this many elements the passes run on one thread: a team costs more
// than it saves (and its waiting threads take cores from a loaded machine).
constexpr int32_t PARALLEL_FROM_ELEMENTS = 100000;

struct FACE {
  _NODE* corners[4];
  int32_t corner_count;
  _S_ELEMENT_TYPE* face_type;
  _V_ELEMENT* element;
  int32_t face;
  bool open;
};

// Corner set of a face, sorted, as a hash key.
struct CORNER_KEY {
  const _NODE* corners[4];
  int32_t count;
  bool operator==(const CORNER_KEY& other) const {
    return count == other.count && std::equal(corners, corners + count, other.corners);
  }
};
struct CORNER_KEY_HASH {
  size_t operator()(const CORNER_KEY& key) const {
    size_t h = static_cast<size_t>(key.count);
    for (int32_t i = 0; i < key.count; ++i)
      h = h * 1000003u ^ std::hash<const void*>()(key.corners[i]);
    return h;
  }
};

CORNER_KEY corner_key(_NODE* const* corners, int32_t count) {
  QVX_CHECK(count >= 1 && count <= 4);
  CORNER_KEY key{{nullptr, nullptr, nullptr, nullptr}, count};
  // Insertion sort: at most four corners.
  for (int32_t i = 0; i < count && i < 4; ++i) {
    const _NODE* c = corners[i];
    int32_t j = i;
    for (; j > 0 && std::less<const _NODE*>()(c, key.corners[j - 1]); --j)
      key.corners[j] = key.corners[j - 1];
    key.corners[j] = c;
  }
  return key;
}

void set_node_int(_NODE* node, int32_t code) {
  node->flags = (node->flags & ~NODE_INT_MASK) | (static_cast<uint32_t>(code) << NODE_INT_SHIFT);
}
void set_edge_int(_EDGE* edge, int32_t code) {
  edge->flags = (edge->flags & ~EDGE_INT_MASK) | (static_cast<uint32_t>(code) << EDGE_INT_SHIFT);
}

// A generated surface element from face k of e, prepended to s_elements.
_S_ELEMENT* add_generated_element(_V_ELEMENT* e, int32_t k, int32_t variant, int32_t code) {
  _S_ELEMENT* s = static_cast<_S_ELEMENT*>(blocked_array_alloc(mesh_pools.s_elements, 1));
  s->kind = S_KIND_PLAIN;
  s->material.code = code;
  make_s_element_from_face(s, e, k, variant, 1);
  s->number = ++no_s_elements;
  s->next = s_elements;
  s_elements = s;
  return s;
}

void mark_element_int(_S_ELEMENT* s, int32_t code) {
  for (int32_t i = 0; i < s->type->node_count; ++i) set_node_int(s->nodes[i], code);
  if (s->edges == nullptr) return;
  for (int32_t i = 0; i < s->type->edge_count; ++i) set_edge_int(s->edges[i], code);
}

// The faces of the boundary-surface output, in the order they were found;
// empty when no post format is selected.
std::vector<_BOUNDARY_FACE> boundary_faces;

void add_boundary_face(const FACE& f, int32_t code) {
  if (post_data_format == 0) return;
  _BOUNDARY_FACE b{{nullptr, nullptr, nullptr, nullptr}, f.corner_count, code};
  std::copy(f.corners, f.corners + f.corner_count, b.corners);
  boundary_faces.push_back(b);
}

// The face's corners and edges get a boundary code.
void mark_face(FACE* f, void (*node_mark)(_NODE*, int32_t), uint32_t edge_bit, int32_t code) {
  _NODE* face_nodes[MAX_FACE_NODES];
  v_element_face_nodes(f->element, f->face, 0, 1, face_nodes);
  for (int32_t i = 0; i < f->face_type->node_count; ++i) node_mark(face_nodes[i], code);
  _EDGE* face_edges[MAX_FACE_EDGES];
  const int32_t n = v_element_face_edges_unsigned(f->element, f->face, 1, face_edges);
  for (int32_t i = 0; i < n; ++i) face_edges[i]->flags |= edge_bit;
}

void set_bn0(_NODE* node, int32_t code) { node->Bn0 = code; }
void set_ht0(_NODE* node, int32_t code) { node->Ht0 = code; }
void set_bnd(_NODE* node, int32_t) { node->flags |= NODE_BND; }

// Input surface elements whose surface id is in the list, by corner set.
std::unordered_map<CORNER_KEY, std::vector<const _S_ELEMENT*>, CORNER_KEY_HASH> listed_surfaces(
    const int32_t* ids, int32_t id_count) {
  std::unordered_map<CORNER_KEY, std::vector<const _S_ELEMENT*>, CORNER_KEY_HASH> table;
  if (ids == nullptr || id_count <= 0) return table;
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT* s = &input_s_elements[i];
    if (std::find(ids, ids + id_count, s->material.code) == ids + id_count) continue;
    const int32_t c = s->type->corner_count;
    table[corner_key(s->nodes, c)].push_back(s);
  }
  return table;
}

// 1 when the cycle equals the element's corners in either sense.
bool corners_match_cycle(_NODE* const* element_nodes, _NODE* const* cycle, int32_t c) {
  int32_t b = 0;
  while (b < c && cycle[b] != element_nodes[0]) ++b;
  if (b == c) return false;
  bool forward = true, backward = true;
  for (int32_t j = 1; j < c; ++j) {
    forward = forward && element_nodes[j] == cycle[(b + j) % c];
    backward = backward && element_nodes[j] == cycle[(b - j + c) % c];
  }
  return forward || backward;
}

bool face_is_listed(
    const std::unordered_map<CORNER_KEY, std::vector<const _S_ELEMENT*>, CORNER_KEY_HASH>& table,
    FACE* f) {
  auto it = table.find(corner_key(f->corners, f->corner_count));
  if (it == table.end()) return false;
  for (const _S_ELEMENT* s : it->second) {
    if (s->type->corner_count == f->corner_count &&
        corners_match_cycle(s->nodes, f->corners, f->corner_count))
      return true;
  }
  return false;
}

// The nodes and edges of an interface face take the face's number N in the
// given member; the face goes to the post file's boundary faces. Returns
// the face's edge count, its edges in edges.
int32_t number_interface_face(const FACE& f, int32_t N, int32_t _NODE::*node_number,
                              int32_t _EDGE::*edge_number, _EDGE** edges) {
  _NODE* face_nodes[MAX_FACE_NODES];
  v_element_face_nodes(f.element, f.face, 0, 1, face_nodes);
  for (int32_t i = 0; i < f.face_type->node_count; ++i) face_nodes[i]->*node_number = N;
  const int32_t n = v_element_face_edges_unsigned(f.element, f.face, 1, edges);
  for (int32_t i = 0; i < n; ++i) edges[i]->*edge_number = N;
  add_boundary_face(f, face_code_base + 11);
  return n;
}

// Open faces whose corners all lie on a sliding face leave the open list:
// they join the model to the one that slides against it, so they are
// neither outer faces nor periodic ones. Their nodes and edges take the
// face's number and a copy goes to the sliding table's surface list. Only
// open faces are tested: a face shared by two elements of one model is
// inside it and cannot be the interface between two models.
void take_sliding_faces(const std::vector<FACE>& faces, const _MESHED_MODEL* model,
                        std::vector<int32_t>* open_list) {
  std::vector<int32_t> still_open;
  still_open.reserve(open_list->size());
  for (int32_t id : *open_list) {
    FACE f = faces[static_cast<size_t>(id)];
    const int32_t N = nodes_on_sliding_face(&sliding_faces, f.corners, f.corner_count);
    if (N == 0) {
      still_open.push_back(id);
      continue;
    }
    _EDGE* face_edges[MAX_FACE_EDGES];
    const int32_t n = number_interface_face(f, N, &_NODE::sliding_face, &_EDGE::slide, face_edges);
    add_sliding_surface_face(f.corners, f.corner_count, face_edges, n, f.element, f.face,
                             static_cast<int32_t>(model->mesh_index));
  }
  *open_list = std::move(still_open);
}

// Open faces whose corners all lie on a nonconformal face (QUAD_TRI 2)
// leave the open list the same way: the parts on both sides of the face are
// joined through its interface grid, not by shared faces. A nonconformal
// face that takes no model face would join nothing: the job ends naming it.
void take_nonconformal_faces(const std::vector<FACE>& faces, std::vector<int32_t>* open_list) {
  std::vector<int32_t> still_open;
  std::vector<int32_t> taken(static_cast<size_t>(nonconformal_faces.no_faces), 0);
  still_open.reserve(open_list->size());
  for (int32_t id : *open_list) {
    FACE f = faces[static_cast<size_t>(id)];
    const int32_t N = nodes_on_sliding_face(&nonconformal_faces, f.corners, f.corner_count);
    if (N == 0) {
      still_open.push_back(id);
      continue;
    }
    ++taken[static_cast<size_t>(N - 1)];
    _EDGE* face_edges[MAX_FACE_EDGES];
    number_interface_face(f, N, &_NODE::nonconformal_face, &_EDGE::nonconformal_face, face_edges);
  }
  for (size_t k = 0; k < taken.size(); ++k)
    if (taken[k] == 0)
      fail_invalid_argument(
          "Nonconformal face " + std::to_string(k + 1) +
          " of NONCONFORMAL_CONDITION (block \"14_Periodic_Boundary_Conditions\") covers no face "
          "of the mesh: every corner of a face between the parts must lie on one of its cross "
          "points (the LINE_INPUT lines and their divisions, or the SMAT_ID line elements, "
          "along the moving direction of its transform). Check the lines, the transform and "
          "DISTANCE_JUDGE.\n");
  *open_list = std::move(still_open);
}

// Open faces that an impedance surface element covers leave the open list:
// the conductor behind them is not meshed, so they are neither outer faces
// nor periodic ones. A face of an element in a potential region also gets
// a generated surface element (normal into the element) marking the region
// on its nodes and edges. An impedance element that covers no open face
// (inside the mesh, on a symmetry plane) would add a meaningless term: the
// job ends naming it.
// The faces of a MARC mesh whose corners are all tied or retained by servo
// links join two parts of the model: they are inner faces, neither held by
// the outer boundary nor natural.
void take_servo_joint_faces(const std::vector<FACE>& faces, std::vector<int32_t>* open_list) {
  if (servo_links.links.empty()) return;
  std::vector<int32_t> still_open;
  still_open.reserve(open_list->size());
  for (int32_t id : *open_list) {
    const FACE& f = faces[static_cast<size_t>(id)];
    bool joint = true;
    for (int32_t i = 0; i < f.corner_count && joint; ++i)
      joint = servo_links.marks[static_cast<size_t>(f.corners[i] - nodes)] != SERVO_NOT_LINKED;
    if (!joint) {
      still_open.push_back(id);
      continue;
    }
    const bool tied = servo_links.marks[static_cast<size_t>(f.corners[0] - nodes)] == SERVO_TIED;
    add_boundary_face(f, face_code_base + (tied ? 21 : 22));
  }
  *open_list = std::move(still_open);
}

void take_impedance_faces(const std::vector<FACE>& faces, std::vector<int32_t>* open_list) {
  std::unordered_map<CORNER_KEY, std::vector<const _S_ELEMENT*>, CORNER_KEY_HASH> table;
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT* s = &input_s_elements[i];
    if (s->kind != S_KIND_IMPEDANCE) continue;
    // Only the AC system has the impedance terms: elsewhere the faces would
    // silently lose their conductor.
    if (analysis_type.analysis_ac == 0)
      fail_invalid_argument("SURFACE_IMPEDANCE of surface material SMAT_ID " +
                            std::to_string(s->material.property->smat_id) +
                            " acts in AC analyses only: mesh the conductor, or run \"AC\" in "
                            "block \"2_Analysis_Type\".\n");
    table[corner_key(s->nodes, s->type->corner_count)].push_back(s);
  }
  std::unordered_map<const _S_ELEMENT*, bool> covered;
  std::vector<int32_t> still_open;
  still_open.reserve(open_list->size());
  for (int32_t id : *open_list) {
    FACE f = faces[static_cast<size_t>(id)];
    const _S_ELEMENT* match = nullptr;
    const auto it = table.find(corner_key(f.corners, f.corner_count));
    if (it != table.end())
      for (const _S_ELEMENT* s : it->second)
        if (match == nullptr && s->type->corner_count == f.corner_count &&
            corners_match_cycle(s->nodes, f.corners, f.corner_count))
          match = s;
    if (match == nullptr) {
      still_open.push_back(id);
      continue;
    }
    covered[match] = true;
    add_boundary_face(f, face_code_base + 4);
    const int32_t rgn = v_element_rgn(f.element);
    if (rgn != 0) mark_element_int(add_generated_element(f.element, f.face, 0, rgn), rgn);
  }
  *open_list = std::move(still_open);
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT* s = &input_s_elements[i];
    if (s->kind == S_KIND_IMPEDANCE && covered.count(s) == 0)
      fail_logic_error("SURFACE_IMPEDANCE of surface material SMAT_ID " +
                       std::to_string(s->material.property->smat_id) + ": surface element " +
                       std::to_string(s->number) +
                       " is not an outer face of the mesh. An impedance face stands for a "
                       "conductor that is not meshed: give it only faces on the outside of "
                       "the mesh, off symmetry planes.\n");
  }
}

bool cyclic_reverse_match(const FACE* g, const FACE* f) {
  const int32_t n = f->corner_count;
  if (g->corner_count != n) return false;
  for (int32_t k = 0; k < n; ++k) {
    if (g->corners[k] != f->corners[0]) continue;
    bool all = true;
    for (int32_t i = 1; i < n && all; ++i) all = g->corners[((k - i) % n + n) % n] == f->corners[i];
    if (all) return true;
  }
  return false;
}

// A face by its element and face index, until it turns out to be open.
struct FACE_REF {
  _V_ELEMENT* element;
  int32_t face;
};

FACE make_face(_V_ELEMENT* e, int32_t j) {
  FACE f{};
  f.element = e;
  f.face = j;
  f.face_type = v_element_face_corners(e, j, 0, 1, f.corners);
  f.corner_count = f.face_type->corner_count;
  return f;
}

// A face's corner cycle as node indices, then its visit number. The cycle
// is written from its lowest corner and turned so that its second corner is
// below its last: two faces with distinct corners meet back to back exactly
// when their cycles are equal and one of them was turned. A face whose
// corners repeat keeps them sorted and is matched by its nodes.
struct FACE_KEY {
  int32_t corners[4];
  int16_t count;
  int16_t turn;  // 1 turned, 0 not, -1 repeated corners
  int32_t id;
  bool same_corners(const FACE_KEY& o) const {
    return count == o.count && std::equal(corners, corners + 4, o.corners);
  }
  bool operator<(const FACE_KEY& o) const {
    if (count != o.count) return count < o.count;
    for (int32_t i = 0; i < 4; ++i)
      if (corners[i] != o.corners[i]) return corners[i] < o.corners[i];
    return id < o.id;
  }
};

FACE_KEY face_key(const FACE& f, int32_t id) {
  QVX_CHECK(f.corner_count >= 1 && f.corner_count <= 4);
  const int32_t n = f.corner_count;
  FACE_KEY key{{-1, -1, -1, -1}, static_cast<int16_t>(n), 0, id};
  int32_t c[4];
  int32_t low = 0;
  for (int32_t i = 0; i < n; ++i) {
    c[i] = view_node_index(f.corners[i]);
    if (c[i] < c[low]) low = i;
  }
  bool distinct = n >= 3;
  for (int32_t i = 0; i < n && distinct; ++i)
    for (int32_t j = i + 1; j < n && distinct; ++j) distinct = c[i] != c[j];
  if (!distinct) {
    key.turn = -1;
    for (int32_t i = 0; i < n; ++i) {
      int32_t k = i;
      for (; k > 0 && c[i] < key.corners[k - 1]; --k) key.corners[k] = key.corners[k - 1];
      key.corners[k] = c[i];
    }
    return key;
  }
  const bool turned = c[(low + 1) % n] > c[(low + n - 1) % n];
  key.turn = turned ? 1 : 0;
  for (int32_t i = 0; i < n; ++i) key.corners[i] = c[(low + (turned ? n - i : i)) % n];
  return key;
}

// Sorts the keys with the job's threads: sorted runs, then merged pairwise.
void sort_face_keys(UNSET_VECTOR<FACE_KEY>* keys) {
  const size_t n = keys->size();
  const int32_t threads = omp_get_max_threads();
  if (threads < 2 || n < 4 * static_cast<size_t>(PARALLEL_FROM_ELEMENTS)) {
    std::sort(keys->begin(), keys->end());
    return;
  }
  std::vector<size_t> bounds;
  for (int32_t t = 0; t <= threads; ++t) bounds.push_back(t == threads ? n : n / threads * t);
#pragma omp parallel for schedule(static, 1)
  for (int32_t t = 0; t < threads; ++t)
    std::sort(keys->begin() + bounds[t], keys->begin() + bounds[t + 1]);
  // Every pass writes every key of its target.
  UNSET_VECTOR<FACE_KEY> other(n);
  UNSET_VECTOR<FACE_KEY>* from = keys;
  UNSET_VECTOR<FACE_KEY>* to = &other;
  for (size_t width = 1; width < bounds.size() - 1; width *= 2) {
    const int32_t runs = static_cast<int32_t>(bounds.size() - 1);
#pragma omp parallel for schedule(static, 1)
    for (int32_t r = 0; r < runs; r += static_cast<int32_t>(2 * width)) {
      const size_t lo = bounds[r];
      const size_t mid = bounds[std::min<size_t>(r + width, runs)];
      const size_t hi = bounds[std::min<size_t>(r + 2 * width, runs)];
      std::merge(from->begin() + lo, from->begin() + mid, from->begin() + mid, from->begin() + hi,
                 to->begin() + lo);
    }
    std::swap(from, to);
  }
  if (from != keys) keys->swap(other);
}

MY_POINT transformed(const _PERIODIC_CONDITION* condition, const _NODE* node) {
  MY_POINT p = node->position;
  transform_periodic_point(condition, node, &p);
  return p;
}

int32_t faces_match(const _PERIODIC_CONDITION* condition, const FACE* f, const FACE* g) {
  if (f->face_type != g->face_type) return 0;
  const int32_t n = f->corner_count;
  const MY_POINT first = transformed(condition, f->corners[0]);
  int32_t k = 0;
  while (k < n && !point_equal(&first, &g->corners[k]->position)) ++k;
  if (k == n) return 0;
  for (int32_t i = 1; i < n; ++i) {
    const int32_t m = condition->kind == 3 ? (k + i) % n : ((k - i) % n + n) % n;
    const MY_POINT image = transformed(condition, f->corners[i]);
    if (!point_equal(&image, &g->corners[m]->position)) return 0;
  }
  return 1;
}

// Spatial hash of points in cells of a few tolerances.
struct CELL_KEY {
  int64_t i, j, k;
  bool operator==(const CELL_KEY& o) const { return i == o.i && j == o.j && k == o.k; }
};
struct CELL_KEY_HASH {
  size_t operator()(const CELL_KEY& c) const {
    return static_cast<size_t>(c.i * 73856093LL ^ c.j * 19349663LL ^ c.k * 83492791LL);
  }
};
typedef std::unordered_map<CELL_KEY, std::vector<int32_t>, CELL_KEY_HASH> CELL_TABLE;

CELL_KEY cell_of(const MY_POINT& p, double h) {
  return {static_cast<int64_t>(std::floor(p.x / h)), static_cast<int64_t>(std::floor(p.y / h)),
          static_cast<int64_t>(std::floor(p.z / h))};
}

void near_entries(const CELL_TABLE& table, const MY_POINT& p, double h, std::vector<int32_t>* out) {
  const CELL_KEY c = cell_of(p, h);
  for (int64_t di = -1; di <= 1; ++di)
    for (int64_t dj = -1; dj <= 1; ++dj)
      for (int64_t dk = -1; dk <= 1; ++dk) {
        auto it = table.find({c.i + di, c.j + dj, c.k + dk});
        if (it != table.end()) out->insert(out->end(), it->second.begin(), it->second.end());
      }
}

MY_POINT centre_of(const MY_POINT* points, int32_t n) {
  MY_POINT c{0, 0, 0};
  for (int32_t i = 0; i < n; ++i) {
    c.x += points[i].x;
    c.y += points[i].y;
    c.z += points[i].z;
  }
  return {c.x / n, c.y / n, c.z / n};
}

// Partner nodes and edges of the periodic pair (source v, image u).
void pair_periodic_faces(const _PERIODIC_CONDITION* condition, const FACE* v, const FACE* u) {
  const double dj = distance_judge;
  const int32_t u_variant = condition->kind == 3 ? 0 : 1;
  _NODE* v_nodes[MAX_FACE_NODES];
  _NODE* u_nodes[MAX_FACE_NODES];
  v_element_face_nodes(v->element, v->face, 0, 1, v_nodes);
  v_element_face_nodes(u->element, u->face, 0, u_variant, u_nodes);
  const _S_ELEMENT_TYPE* type = v->face_type;
  const MY_POINT first = transformed(condition, v_nodes[0]);
  int32_t I = 0;
  while (I < type->corner_count && !point_equal(&first, &u_nodes[I]->position)) ++I;
  QVX_CHECK(I < type->corner_count);
  for (int32_t j = 0; j < type->node_count; ++j) {
    _NODE* n = v_nodes[j];
    if (condition->kind == 3 && node_on_axis(n) && n->position.z < dj) continue;
    if (node_find_related(n, condition->index, 2) != nullptr) continue;
    _NODE* p = u_nodes[rotation_node_order(type, I, j) - 1];
    if (p == n) continue;
    // The image side takes the exact image, so rounding differences
    // between the two sides disappear.
    p->position = transformed(condition, n);
    node_add_related(n, p, condition, 1, 0);
    node_add_related(p, n, condition, 0, 0);
  }
  _EDGE* v_edges[MAX_FACE_EDGES];
  _EDGE* u_edges[MAX_FACE_EDGES];
  const int32_t ne = v_element_face_edges_unsigned(v->element, v->face, 1, v_edges);
  const int32_t nu = v_element_face_edges_unsigned(u->element, u->face, u_variant, u_edges);
  if (ne == 0 || nu == 0) return;
  for (int32_t j = 0; j < ne; ++j) {
    _EDGE* e = v_edges[j];
    if (condition->kind == 3 && node_on_axis(e->start) && node_on_axis(e->end) &&
        (e->start->position.z < -dj || e->end->position.z < -dj))
      continue;
    if (get_cyclic_edge(e, condition, nullptr) != nullptr) continue;
    _EDGE* partner = u_edges[rotation_edge_order(type, I, j) - 1];
    if (partner != e) edge_add_related(e, partner, condition);
  }
}

void pair_periodic(const _PERIODIC_CONDITION* condition, std::vector<FACE>& faces,
                   std::vector<int32_t>& open_list) {
  // open_list runs newest first; position = rank in it.
  const double h = 4.0 * distance_judge;
  CELL_TABLE by_centre, by_image;
  std::vector<int32_t> rank(faces.size(), -1);
  MY_POINT points[4];
  for (size_t r = 0; r < open_list.size(); ++r) {
    const FACE& f = faces[open_list[r]];
    rank[open_list[r]] = static_cast<int32_t>(r);
    for (int32_t i = 0; i < f.corner_count; ++i) points[i] = f.corners[i]->position;
    by_centre[cell_of(centre_of(points, f.corner_count), h)].push_back(open_list[r]);
    for (int32_t i = 0; i < f.corner_count; ++i) points[i] = transformed(condition, f.corners[i]);
    by_image[cell_of(centre_of(points, f.corner_count), h)].push_back(open_list[r]);
  }
  std::vector<int32_t> candidates;
  for (size_t r = 0; r < open_list.size(); ++r) {
    FACE& f = faces[open_list[r]];
    if (!f.open) continue;
    candidates.clear();
    for (int32_t i = 0; i < f.corner_count; ++i) points[i] = transformed(condition, f.corners[i]);
    near_entries(by_centre, centre_of(points, f.corner_count), h, &candidates);
    for (int32_t i = 0; i < f.corner_count; ++i) points[i] = f.corners[i]->position;
    near_entries(by_image, centre_of(points, f.corner_count), h, &candidates);
    std::sort(candidates.begin(), candidates.end(),
              [&rank](int32_t a, int32_t b) { return rank[a] < rank[b]; });
    for (int32_t id : candidates) {
      FACE& g = faces[id];
      if (rank[id] <= static_cast<int32_t>(r) || !g.open) continue;
      const FACE *v, *u;
      if (faces_match(condition, &f, &g)) {
        v = &f;
        u = &g;
      } else if (faces_match(condition, &g, &f)) {
        v = &g;
        u = &f;
      } else {
        continue;
      }
      add_boundary_face(*v, face_code_base + 21);
      add_boundary_face(*u, face_code_base + 22);
      pair_periodic_faces(condition, v, u);
      f.open = false;
      g.open = false;
      break;
    }
  }
  open_list.erase(std::remove_if(open_list.begin(), open_list.end(),
                                 [&faces](int32_t id) { return !faces[id].open; }),
                  open_list.end());
}

// Matches the faces of keys[from, to), whole groups of equal corners:
// within a group, in visit order, each face closes the newest open face
// that runs the other way.
template <class FACE_OF>
void match_groups(const UNSET_VECTOR<FACE_KEY>& keys, size_t from, size_t to, FACE_OF face_of,
                  UNSET_VECTOR<int32_t>* matched_with) {
  std::vector<int32_t> group_open;  // positions in keys
  for (size_t a = from; a < to;) {
    size_t b = a + 1;
    while (b < to && keys[b].same_corners(keys[a])) ++b;
    group_open.clear();
    for (size_t k = a; k < b; ++k) {
      int32_t found = -1;
      if (keys[k].turn >= 0) {
        // Distinct corners: back to back when turned the other way.
        for (size_t o = group_open.size(); o-- > 0;) {
          if (keys[group_open[o]].turn != keys[k].turn) {
            found = static_cast<int32_t>(o);
            break;
          }
        }
      } else {
        const FACE_REF fr = face_of(keys[k].id);
        const FACE f = make_face(fr.element, fr.face);
        for (size_t o = group_open.size(); o-- > 0;) {
          const FACE_REF gr = face_of(keys[group_open[o]].id);
          const FACE g = make_face(gr.element, gr.face);
          if (cyclic_reverse_match(&g, &f)) {
            found = static_cast<int32_t>(o);
            break;
          }
        }
      }
      if (found < 0) {
        group_open.push_back(static_cast<int32_t>(k));
      } else {
        (*matched_with)[keys[k].id] = keys[group_open[found]].id;
        group_open.erase(group_open.begin() + found);
      }
    }
    a = b;
  }
}

}  // namespace

int32_t point_equal(const MY_POINT* p, const MY_POINT* q) {
  const double dx = p->x - q->x, dy = p->y - q->y, dz = p->z - q->z;
  const double dj = distance_judge;
  return dx * dx + dy * dy + dz * dz < dj * dj;
}

void transform_periodic_point(const _PERIODIC_CONDITION* condition, const _NODE* node,
                              MY_POINT* point) {
  const double x = node->position.x, y = node->position.y, z = node->position.z;
  const double c = condition->cos_angle, s = condition->sin_angle;
  switch (condition->kind) {
    case 1:
    case 5:
      *point = {x + condition->dx, y + condition->dy, z + condition->dz};
      break;
    case 2:
      if (std::fabs(condition->angle / M_PI - 1.0) < 1e-6) {
        const double as = condition->separation_angle;
        if (std::sin(as) * x - std::cos(as) * y > 0)
          *point = {x * c - y * s, x * s + y * c, z};
        else
          *point = {x, y, z};
      } else {
        *point = {x * c - y * s, x * s + y * c, z};
      }
      break;
    case 3:
      *point = {x * c - y * s, x * s + y * c, -z};
      break;
    case 4:
      *point = {x * c - y * s, x * s + y * c, z + condition->dz};
      break;
    default:
      break;
  }
}

// Two scalar-potential regions that share a face would share its node
// potentials, so the tangential field would jump by the coil field of one
// of them, and the face has no edges for the coupling the generated surface
// element carries (the assembly would end with a runtime error).
static void refuse_touching_scalar_regions(const _V_ELEMENT* a, const _V_ELEMENT* b) {
  const int32_t ra = v_element_rgn(a), rb = v_element_rgn(b);
  if (potential_option_b == 0 || ra == 0 || rb == 0 || ra == rb) return;
  fail_invalid_argument("Volume elements " + std::to_string(a->number) + " (MAT_ID " +
                        std::to_string(a->material.property->mat_id) + ", POTENTIAL region code " +
                        std::to_string(ra) + ") and " + std::to_string(b->number) + " (MAT_ID " +
                        std::to_string(b->material.property->mat_id) + ", region code " +
                        std::to_string(rb) +
                        ") share a face: two scalar-potential regions of different codes must not "
                        "touch under POTENTIAL " +
                        std::to_string(potential_without_phi != 0 ? 1 : 3) +
                        " of block \"3_Potential_Gauge_Conditions\". Put a layer of POTENTIAL 0 "
                        "material between them, or give both materials the same POTENTIAL.\n");
}

// Open quadrilaterals met by two triangles that split them leave the open
// list with their triangles: they are inside the mesh. Where the two sides
// lie in different potential regions, the joint gets the generated surface
// elements a conformal face between them gets.
static std::vector<_QUAD_TRI_FACE> open_faces(const std::vector<FACE>& faces,
                                              const std::vector<int32_t>& open_list) {
  std::vector<_QUAD_TRI_FACE> list;
  list.reserve(open_list.size());
  for (int32_t id : open_list) {
    const FACE& f = faces[static_cast<size_t>(id)];
    _QUAD_TRI_FACE q{{f.corners[0], f.corners[1], f.corners[2], f.corners[3]}, f.corner_count,
                     f.element, f.face};
    list.push_back(q);
  }
  return list;
}

static void take_quad_tri_joints(const std::vector<FACE>& faces, std::vector<int32_t>* open_list) {
  const std::vector<_QUAD_TRI_FACE> list = open_faces(faces, *open_list);
  const std::vector<_QUAD_TRI_PAIR> pairs = pair_quad_tri_faces(list);
  std::vector<char> taken(list.size(), 0);
  for (const _QUAD_TRI_PAIR& p : pairs) {
    const _QUAD_TRI_FACE& q = list[static_cast<size_t>(p.quad)];
    const _QUAD_TRI_FACE& t1 = list[static_cast<size_t>(p.first)];
    const _QUAD_TRI_FACE& t2 = list[static_cast<size_t>(p.second)];
    const int32_t g = v_element_rgn(q.element);
    const int32_t h1 = v_element_rgn(t1.element), h2 = v_element_rgn(t2.element);
    if (g != h1 && g != h2) {
      refuse_touching_scalar_regions(q.element, t1.element);
      refuse_touching_scalar_regions(q.element, t2.element);
      if (g != 0) {
        mark_element_int(add_generated_element(t1.element, t1.face, 1, g), g);
        mark_element_int(add_generated_element(t2.element, t2.face, 1, g), g);
      } else {
        mark_element_int(add_generated_element(q.element, q.face, 1, h1), h1);
      }
    } else if (g != h1 || g != h2 || h1 != h2) {
      // One triangle in the quadrilateral's region and one not: half of the
      // face would be a region boundary without its surface element.
      fail_invalid_argument(
          "A quadrilateral/triangle joint (QUAD_TRI) lies between potential regions on one "
          "half of its face only (element " +
          std::to_string(q.element->number) +
          "). Mesh both triangles behind a quadrilateral in one region.\n");
    }
    taken[static_cast<size_t>(p.quad)] = taken[static_cast<size_t>(p.first)] =
        taken[static_cast<size_t>(p.second)] = 1;
  }
  std::vector<int32_t> still_open;
  still_open.reserve(open_list->size());
  for (size_t i = 0; i < open_list->size(); ++i)
    if (!taken[i]) still_open.push_back((*open_list)[i]);
  *open_list = std::move(still_open);
}

static std::string face_text(const _QUAD_TRI_FACE& f) {
  std::string text = "the face with nodes";
  for (int32_t i = 0; i < f.corner_count && i < 4; ++i)
    text += " " + std::to_string(f.corners[i]->number);
  return text + " of volume element " + std::to_string(f.element->number);
}

// Faces left open that lie on each other would each become outer boundary:
// the parts of the mesh on either side would be solved as separate boxes
// with walls between them.
static void refuse_unjoined_faces(const std::vector<FACE>& faces,
                                  const std::vector<int32_t>& open_list) {
  const std::vector<_QUAD_TRI_FACE> list = open_faces(faces, open_list);
  const _UNJOINED_FACES found = find_unjoined_faces(list);
  if (found.first < 0) return;
  const _QUAD_TRI_FACE& a = list[static_cast<size_t>(found.first)];
  const _QUAD_TRI_FACE& b = list[static_cast<size_t>(found.second)];
  std::string text = "The mesh's parts meet without matching faces: " + face_text(a) +
                     " lies on " + face_text(b) +
                     ": they are not one face of both parts, so the job would put a wall between "
                     "the parts there. ";
  if (input_mesh_format == MESH_FORMAT_MARC)
    text += "Tie the nodes of one face to those of the other by \"servo link\" blocks of the MARC "
            "file, or mesh the parts with matching faces and shared nodes.\n";
  else if (quad_tri == 0 && a.corner_count != b.corner_count)
    text += "Where a quadrilateral face meets the two triangles that split it, set QUAD_TRI 1 in "
            "block \"4_Shape_Function_Order_Added_Features\"; otherwise mesh the parts with "
            "matching faces, or join them at a nonconformal face (QUAD_TRI 2 with a "
            "NONCONFORMAL_CONDITION in block \"14_Periodic_Boundary_Conditions\").\n";
  else
    text += "Mesh the parts with matching faces and shared nodes (QUAD_TRI 1 joins only a "
            "quadrilateral to the two triangles that split it), or join them at a nonconformal "
            "face: QUAD_TRI 2 with a NONCONFORMAL_CONDITION in block "
            "\"14_Periodic_Boundary_Conditions\" whose cross points every corner of the faces "
            "between the parts lies on.\n";
  fail_invalid_argument(text);
}

void define_surface(_MESHED_MODEL* model, _FACE_CODE_SET* property_set) {
  boundary_faces.clear();
  no_s_elements = 0;
  s_elements = nullptr;
  for (int32_t i = 0; i < no_nodes; ++i) {
    _NODE& node = nodes[i];
    node.Bn0 = node.Ht0 = node.sliding_face = node.nonconformal_face = 0;
    node.flags &= ~(NODE_BND | NODE_INT_MASK | NODE_SURFACE_CURRENT);
  }
  for (_EDGE* edge = edges; edge != nullptr; edge = edge->next) {
    edge->flags &= ~(EDGE_BN0 | EDGE_HT0 | EDGE_BND | EDGE_INT_MASK);
    edge->slide = edge->nonconformal_face = 0;
  }
  const bool variant_active = analysis_type.analysis_variant != 0;
  if (variant_active) allocate_flagged_region_records();

  const auto bn0_exempt =
      listed_surfaces(mesh_settings.ht0_ids_of_bn0_block, mesh_settings.ht0_ids_count);
  const auto ht0_exempt =
      listed_surfaces(mesh_settings.bn0_ids_of_ht0_block, mesh_settings.bn0_ids_count);
  // Faces that reach the matching step, in visit order (element order, then
  // face order), with their corner sets sorted as keys. Sorting the keys
  // puts the faces that share corners next to each other, so matching costs
  // n log n however large the mesh; within a group the faces are matched in
  // visit order, each with the newest open face that runs the other way.
  const _MESH_MATERIAL_QUERIES& materials = mesh_settings.materials;
  // visited[id]: element index times 8 plus face index of face id.
  QVX_CHECK(no_v_elements < INT32_MAX / 8);
  // Sized by one thread and filled by the team without planes; grown face
  // by face with them.
  UNSET_VECTOR<int32_t> visited;
  UNSET_VECTOR<FACE_KEY> keys;
  if (mesh_settings.ht0_planes == nullptr && mesh_settings.bn0_planes == nullptr) {
    // Without boundary planes every face reaches the matching step and the
    // keys are a data-parallel pass over the elements.
    std::vector<int32_t> first(static_cast<size_t>(no_v_elements) + 1, 0);
    for (int32_t i = 0; i < no_v_elements; ++i)
      first[i + 1] = first[i] + v_elements[i].type->face_count;
    visited.resize(static_cast<size_t>(first.back()));
    keys.resize(static_cast<size_t>(first.back()));
    std::exception_ptr failure = nullptr;
#pragma omp parallel for schedule(static) if (no_v_elements >= PARALLEL_FROM_ELEMENTS)
    for (int32_t i = 0; i < no_v_elements; ++i) {
      try {
        _V_ELEMENT* e = &v_elements[i];
        for (int32_t j = 0; j < e->type->face_count; ++j) {
          const int32_t id = first[i] + j;
          keys[id] = face_key(make_face(e, j), id);
          visited[id] = 8 * i + j;
        }
      } catch (...) {
#pragma omp critical(surface_keys_failure)
        if (failure == nullptr) failure = std::current_exception();
      }
    }
    if (failure != nullptr) std::rethrow_exception(failure);
  } else {
    for (int32_t i = 0; i < no_v_elements; ++i) {
      _V_ELEMENT* e = &v_elements[i];
      for (int32_t j = 0; j < e->type->face_count; ++j) {
        FACE f = make_face(e, j);
        const int32_t K = face_plane_code(f.corners, f.corner_count, mesh_settings.ht0_planes);
        if (K != 0) {
          if (face_is_listed(ht0_exempt, &f)) {
            mark_face(&f, set_bn0, EDGE_BN0, 1);
            add_boundary_face(f, face_code_base + 2);
          } else {
            mark_face(&f, set_ht0, EDGE_HT0, K);
            add_boundary_face(f, face_code_base + 1);
          }
          continue;
        }
        const int32_t M = face_plane_code(f.corners, f.corner_count, mesh_settings.bn0_planes);
        if (M != 0) {
          if (face_is_listed(bn0_exempt, &f)) {
            mark_face(&f, set_ht0, EDGE_HT0, 1);
            add_boundary_face(f, face_code_base + 1);
          } else {
            mark_face(&f, set_bn0, EDGE_BN0, M);
            add_boundary_face(f, face_code_base + 2);
          }
          continue;
        }
        keys.push_back(face_key(f, static_cast<int32_t>(visited.size())));
        visited.push_back(8 * i + j);
      }
    }
  }
  auto face_of = [&visited](int32_t id) {
    return FACE_REF{&v_elements[visited[id] >> 3], visited[id] & 7};
  };
  // The keys are distinct (the visit number ends each), so the order is the
  // same whatever the thread count.
  sort_face_keys(&keys);
  // matched_with[id]: the earlier open face that face id closes, or -1.
  // Groups of equal corners are independent: the threads take runs of
  // whole groups.
  const bool threaded = no_v_elements >= PARALLEL_FROM_ELEMENTS;
  const int32_t face_total = static_cast<int32_t>(visited.size());
  UNSET_VECTOR<int32_t> matched_with(visited.size());
#pragma omp parallel for schedule(static) if (threaded)
  for (int32_t id = 0; id < face_total; ++id) matched_with[id] = -1;
  std::exception_ptr failure = nullptr;
#pragma omp parallel if (threaded)
  {
    try {
      const size_t n = keys.size();
      const size_t threads = static_cast<size_t>(omp_get_num_threads());
      const size_t t = static_cast<size_t>(omp_get_thread_num());
      // A run starts at the first group that begins at or after its share.
      auto group_start = [&keys, n](size_t k) {
        while (k > 0 && k < n && keys[k].same_corners(keys[k - 1])) ++k;
        return std::min(k, n);
      };
      const size_t from = group_start(n / threads * t);
      const size_t to = t + 1 == threads ? n : group_start(n / threads * (t + 1));
      match_groups(keys, from, to, face_of, &matched_with);
    } catch (...) {
#pragma omp critical(surface_match_failure)
      if (failure == nullptr) failure = std::current_exception();
    }
  }
  if (failure != nullptr) std::rethrow_exception(failure);
  keys = UNSET_VECTOR<FACE_KEY>();
  // open[id] is cleared for both faces of a pair; acts[id] marks the pairs
  // that make a surface element (a region or, with a variant, a conductor
  // boundary between them), which are then made in face order.
  std::vector<char> open(visited.size(), 1);
  std::vector<char> acts(visited.size(), 0);
#pragma omp parallel for schedule(static) if (threaded)
  for (int32_t id = 0; id < face_total; ++id) {
    if (matched_with[id] < 0) continue;
    const FACE_REF fr = face_of(id);
    const FACE_REF g = face_of(matched_with[id]);
    bool makes = v_element_rgn(fr.element) != v_element_rgn(g.element);
    if (variant_active)
      makes = makes || (materials.conducting(fr.element->material) != 0) !=
                           (materials.conducting(g.element->material) != 0);
    acts[id] = makes ? 1 : 0;
    open[id] = 0;
    open[matched_with[id]] = 0;
  }
  for (size_t id = 0; id < visited.size(); ++id) {
    if (!acts[id]) continue;
    const FACE_REF fr = face_of(static_cast<int32_t>(id));
    _V_ELEMENT* e = fr.element;
    const int32_t j = fr.face;
    const FACE_REF g = face_of(matched_with[id]);
    const int32_t U = v_element_rgn(e), S = v_element_rgn(g.element);
    if (U != S) {
      refuse_touching_scalar_regions(e, g.element);
      _S_ELEMENT* s = U != 0 ? add_generated_element(g.element, g.face, 1, U)
                             : add_generated_element(e, j, 1, S);
      mark_element_int(s, s->material.code);
    }
    if (variant_active) {
      const bool ce = materials.conducting(e->material) != 0;
      const bool cg = materials.conducting(g.element->material) != 0;
      if (ce != cg) {
        _S_ELEMENT* s = ce ? add_generated_element(g.element, g.face, 1, 1001)
                           : add_generated_element(e, j, 1, 1001);
        add_boundary_face(ce ? make_face(g.element, g.face) : make_face(e, j), 1001);
        for (int32_t n = 0; n < s->type->node_count; ++n)
          s->nodes[n]->surface_flags |= NODE_CONDUCTOR_SURFACE;
      }
    }
  }
  matched_with = UNSET_VECTOR<int32_t>();
  acts = std::vector<char>();
  // The open faces; the open list runs from the newest face to the oldest.
  std::vector<FACE> faces;
  std::vector<int32_t> open_list;
  for (size_t id = visited.size(); id-- > 0;) {
    if (!open[id]) continue;
    const FACE_REF fr = face_of(static_cast<int32_t>(id));
    FACE f = make_face(fr.element, fr.face);
    f.open = true;
    open_list.push_back(static_cast<int32_t>(faces.size()));
    faces.push_back(f);
  }
  visited = UNSET_VECTOR<int32_t>();
  if (analysis_type.motion_sliding) take_sliding_faces(faces, model, &open_list);
  if (quad_tri == 2) take_nonconformal_faces(faces, &open_list);
  if (no_impedance_elements > 0) take_impedance_faces(faces, &open_list);

  for (int32_t i = 0; i < no_nodes; ++i) nodes[i].related = nullptr;
  if (input_mesh_format == MESH_FORMAT_MARC) {
    // The links, not the geometry, join the faces of a MARC mesh: a
    // further condition would pair nothing.
    if (mesh_settings.periodic_condition_count > 1)
      fail_invalid_argument("A MARC mesh takes one PERIODIC_CONDITION in \"14_Periodic_Boundary_"
                            "Conditions\" (the sign of its servo links), not " +
                            std::to_string(mesh_settings.periodic_condition_count) +
                            ": its servo links pair the nodes.\n");
    marc_read_servo_links(
        mesh_settings.periodic_condition_count > 0 ? &mesh_settings.periodic_conditions[0] : nullptr,
        no_nodes, nodes);
    take_servo_joint_faces(faces, &open_list);
  } else {
    for (int32_t c = 0; c < mesh_settings.periodic_condition_count; ++c) {
      const _PERIODIC_CONDITION* condition = &mesh_settings.periodic_conditions[c];
      if (condition->mesh_no != 0 &&
          condition->mesh_no != static_cast<int32_t>(model->mesh_index) + 1)
        continue;
      if (condition->index < 0 || condition->index >= MAX_PERIODIC_CONDITIONS)
        fail_logic_error("Periodic condition index " + std::to_string(condition->index) +
                         " is out of range 0-3.\n");
      pair_periodic(condition, faces, open_list);
    }
  }
  if (quad_tri != 0) take_quad_tri_joints(faces, &open_list);
  refuse_unjoined_faces(faces, open_list);

  const int32_t far_mode = mesh_settings.far_boundary_condition;
  for (int32_t id : open_list) {
    FACE& f = faces[id];
    add_boundary_face(f, face_code_base + (far_mode == 2 ? 5 : 3));
    if (far_mode == 2) {
      _S_ELEMENT* s = static_cast<_S_ELEMENT*>(blocked_array_alloc(mesh_pools.s_elements, 1));
      s->kind = S_KIND_PLAIN;
      make_s_element_from_face(s, f.element, f.face, 1, 1);
      s->number = ++no_global_s_elements;
      s->next = global_s_elements;
      global_s_elements = s;
    } else if (far_mode == 3 && v_element_rgn(f.element) == 0) {
      mark_element_int(add_generated_element(f.element, f.face, 1, 0), 1);
    }
    mark_face(&f, set_bnd, EDGE_BND, 0);
  }

  for (int32_t l = 0; l < mesh_settings.a0_line_count; ++l) {
    const double* line = &mesh_settings.a0_lines[6 * l];
    for (_EDGE* edge = edges; edge != nullptr; edge = edge->next) {
      if (!node_on_line(edge->start, line, 0)) continue;
      edge->start->Bn0 = 1;
      if (node_on_line(edge->end, line, 0)) {
        edge->end->Bn0 = 1;
        edge->flags |= EDGE_BN0;
      }
    }
  }
  if (post_data_format != 0) output_boundary_faces(boundary_faces, property_set);
  boundary_faces = std::vector<_BOUNDARY_FACE>();
  face_code_base += 100;
}

void set_s_region(_MESHED_MODEL* model) {
  int32_t gaps = 0;
  model->no_impedance_elements = model->no_thin_conductors = model->no_shell_coils = 0;
  for (int32_t i = 0; i < model->no_input_s_elements; ++i) {
    switch (model->input_s_elements[i].kind) {
      case S_KIND_IMPEDANCE:
        ++model->no_impedance_elements;
        break;
      case S_KIND_THIN_CONDUCTOR:
        ++model->no_thin_conductors;
        break;
      case S_KIND_SHELL_COIL:
        ++model->no_shell_coils;
        break;
      case S_KIND_GAP:
        ++gaps;
        break;
      default:
        break;
    }
  }
  free_and_null(&model->s_regions);
  model->no_s_regions = gaps;
  if (gaps == 0) return;
  model->s_regions = QVX_CALLOC(_S_REGION, static_cast<size_t>(gaps));
  int32_t r = 0;
  for (int32_t i = 0; i < model->no_input_s_elements; ++i) {
    if (model->input_s_elements[i].kind == S_KIND_GAP)
      model->s_regions[r++].surface = &model->input_s_elements[i];
  }
}
