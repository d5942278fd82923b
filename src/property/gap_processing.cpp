// The cut of a meshed model along its gap surfaces: labels, side groups,
// side matching of the gap faces and the node copies of each side.
#include "property/gap_processing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "fem/element_faces.h"
#include "fem/element_types.h"
#include "fem/s_element_geometry.h"
#include "mesh/boundary_planes.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "mesh/partner_lists.h"
#include "property/mat_property.h"

namespace {

// Node and edge labels.
constexpr int32_t UNLABELLED = 0;
constexpr int32_t INSIDE = -1;  // inside a gap surface: copied per side
constexpr int32_t RIM = -2;     // on the rim of a gap surface: shared
constexpr uint32_t NODE_RIM = 1u << 7;

// Face bits of a gap region.
constexpr uint32_t SIDE_A_SAME = 1u << 0;
constexpr uint32_t SIDE_B_SAME = 1u << 1;
constexpr uint32_t SIDE_A_FACE_SHIFT = 2, SIDE_B_FACE_SHIFT = 5;
constexpr uint32_t SIDE_A_START_SHIFT = 8, SIDE_B_START_SHIFT = 10;

struct _GAP_CUT {
  _MESHED_MODEL* model;
  const _PERIODIC_CONDITION* periodic;  // the first periodic condition, or null
  std::vector<int32_t> node_label, edge_label, element_label;
  std::vector<int32_t> edge_use;
  std::vector<int32_t> list;  // elements of the groups, in the order pushed
  // The gap faces by their corner nodes (sorted), so that an element finds
  // the faces it matches without a pass over every region.
  std::vector<std::pair<std::array<const _NODE*, 4>, int32_t>> faces_by_corners;
};

// The corners of a face in address order, unused slots null.
std::array<const _NODE*, 4> corner_key(_NODE* const* corners, int32_t count) {
  std::array<const _NODE*, 4> key = {nullptr, nullptr, nullptr, nullptr};
  const size_t n = static_cast<size_t>(std::clamp(count, 0, 4));
  for (size_t k = 0; k < n; ++k) {
    size_t at = k;
    for (; at > 0 && std::less<const _NODE*>()(corners[k], key[at - 1]); --at)
      key[at] = key[at - 1];
    key[at] = corners[k];
  }
  return key;
}

void index_gap_faces(_GAP_CUT& cut) {
  cut.faces_by_corners.clear();
  for (int32_t r = 0; r < cut.model->no_s_regions; ++r) {
    const _S_ELEMENT* face = cut.model->s_regions[r].surface;
    cut.faces_by_corners.push_back({corner_key(face->nodes, face->type->corner_count), r});
  }
  std::sort(cut.faces_by_corners.begin(), cut.faces_by_corners.end());
}

// A gap face must be a side of a volume element: one that is not (it
// crosses an element, or spans the sides of several) has no sides to cut,
// and its reluctance would act on edges that no element joins, leaving the
// system singular.
void refuse_dangling_gap_faces(const _GAP_CUT& cut) {
  const _MESHED_MODEL* model = cut.model;
  std::vector<unsigned char> on_gap(static_cast<size_t>(model->no_nodes), 0);
  for (int32_t r = 0; r < model->no_s_regions; ++r) {
    const _S_ELEMENT* face = model->s_regions[r].surface;
    for (int32_t k = 0; k < face->type->corner_count; ++k)
      on_gap[static_cast<size_t>(face->nodes[k] - model->nodes)] = 1;
  }
  std::vector<unsigned char> found(static_cast<size_t>(model->no_s_regions), 0);
  _NODE* corners[4];
  for (int32_t i = 0; i < model->no_v_elements; ++i) {
    const _V_ELEMENT* e = &model->v_elements[i];
    for (int32_t f = 0; f < e->type->face_count; ++f) {
      const _S_ELEMENT_TYPE* type = v_element_face_corners(e, f, 0, 0, corners);
      bool all = true;
      for (int32_t k = 0; k < type->corner_count && all; ++k)
        all = on_gap[static_cast<size_t>(corners[k] - model->nodes)] != 0;
      if (!all) continue;
      const std::array<const _NODE*, 4> key = corner_key(corners, type->corner_count);
      for (auto at = std::lower_bound(cut.faces_by_corners.begin(), cut.faces_by_corners.end(),
                                      std::make_pair(key, int32_t{-1}));
           at != cut.faces_by_corners.end() && at->first == key; ++at)
        found[static_cast<size_t>(at->second)] = 1;
    }
  }
  for (int32_t r = 0; r < model->no_s_regions; ++r) {
    if (found[static_cast<size_t>(r)] != 0) continue;
    const _S_ELEMENT* face = model->s_regions[r].surface;
    fail_logic_error("GAP_ELEMENT of surface material SMAT_ID " +
                     std::to_string(face->material.property->smat_id) + ": surface element " +
                     std::to_string(face->number) +
                     " is the side of no volume element (it crosses an element or spans the "
                     "sides of several). Give the gap as faces of the mesh's elements.\n");
  }
}

int32_t node_at(const _GAP_CUT& cut, const _NODE* node) {
  const ptrdiff_t i = node - cut.model->nodes;
  QVX_CHECK(i >= 0 && i < cut.model->no_nodes);
  return static_cast<int32_t>(i);
}

int32_t edge_at(const _GAP_CUT& cut, const _EDGE* edge) {
  QVX_CHECK(edge->number >= 1 && edge->number <= cut.model->no_edges);
  return edge->number - 1;
}

_EDGE* cyclic_partner(const _GAP_CUT& cut, const _EDGE* edge) {
  return cut.periodic != nullptr ? get_cyclic_edge(edge, cut.periodic, nullptr) : nullptr;
}

_NODE* periodic_partner(const _GAP_CUT& cut, const _NODE* node) {
  return cut.periodic != nullptr ? node_find_related(node, 0, 1) : nullptr;
}

// Whether node j of the face type lies on side k, the side from corner k to
// corner k + 1 (reference coordinates; the corners themselves included).
bool on_face_side(const _S_ELEMENT_TYPE* type, int32_t j, int32_t k) {
  const double(*x)[2] = type->node_coords;
  const int32_t a = k, b = (k + 1) % type->corner_count;
  const double ab[2] = {x[b][0] - x[a][0], x[b][1] - x[a][1]};
  const double aj[2] = {x[j][0] - x[a][0], x[j][1] - x[a][1]};
  const double along = ab[0] * aj[0] + ab[1] * aj[1], length2 = ab[0] * ab[0] + ab[1] * ab[1];
  return std::fabs(ab[0] * aj[1] - ab[1] * aj[0]) < 1e-9 && along > -1e-9 && along < length2 + 1e-9;
}

// The side of the face that edge i runs along, or -1 for an edge across the
// face's inside (between mid-side nodes of a second-order face): such an
// edge lies inside the gap surface whatever its neighbours.
int32_t edge_side(const _S_ELEMENT_TYPE* type, int32_t i) {
  const int32_t a = type->edge_nodes[i][0] - 1, b = type->edge_nodes[i][1] - 1;
  for (int32_t k = 0; k < type->corner_count; ++k)
    if (on_face_side(type, a, k) && on_face_side(type, b, k)) return k;
  return -1;
}

void count_edge(_GAP_CUT& cut, const _EDGE* edge) {
  ++cut.edge_use[static_cast<size_t>(edge_at(cut, edge))];
  if (const _EDGE* partner = cyclic_partner(cut, edge))
    ++cut.edge_use[static_cast<size_t>(edge_at(cut, partner))];
}

// The use count of an edge, or of its partner when it has one.
int32_t edge_count_of(const _GAP_CUT& cut, const _EDGE* edge) {
  const _EDGE* partner = cyclic_partner(cut, edge);
  return cut.edge_use[static_cast<size_t>(edge_at(cut, partner != nullptr ? partner : edge))];
}

bool on_plane_off_face(const _PLANE_LIST* planes, const _EDGE* edge, const _S_ELEMENT* face) {
  const _PLANE* plane = edge_find_plane(planes, edge);
  return plane != nullptr && face_on_plane(face, plane) == 0;
}

// Steps 1 and 2: every gap face edge counts once per face that holds it; a
// rim edge that continues the surface across a symmetry plane or along an
// impedance face counts once more, so that it is treated as inside.
void count_edge_use(_GAP_CUT& cut) {
  _MESHED_MODEL* model = cut.model;
  cut.edge_use.assign(static_cast<size_t>(model->no_edges), 0);
  for (int32_t r = 0; r < model->no_s_regions; ++r) {
    const _S_ELEMENT* face = model->s_regions[r].surface;
    if (face->edges == nullptr) continue;
    for (int32_t i = 0; i < face->type->edge_count; ++i)
      if (edge_side(face->type, i) >= 0) count_edge(cut, face->edges[i]);
  }
  for (int32_t r = 0; r < model->no_s_regions; ++r) {
    const _S_ELEMENT* face = model->s_regions[r].surface;
    if (face->edges == nullptr) continue;
    for (int32_t i = 0; i < face->type->edge_count; ++i) {
      if (edge_side(face->type, i) < 0) continue;
      const _EDGE* edge = face->edges[i];
      if (cut.edge_use[static_cast<size_t>(edge_at(cut, edge))] != 1) continue;
      if (on_plane_off_face(mesh_settings.bn0_planes, edge, face) ||
          on_plane_off_face(mesh_settings.ht0_planes, edge, face) ||
          edge_in_s_elements(edge, model->input_s_elements, model->no_input_s_elements,
                             S_KIND_IMPEDANCE) != 0)
        count_edge(cut, edge);
    }
  }
}

// The nodes of a second-order face that no side edge ends at: a mid-side
// node takes the label of its side (on the rim when an edge along the side
// is), a node off the sides (a centre) and the edges across the face lie
// inside the surface.
void label_face_inside(_GAP_CUT& cut, const _S_ELEMENT* face) {
  if (face->edges == nullptr) return;
  const _S_ELEMENT_TYPE* type = face->type;
  for (int32_t j = type->corner_count; j < type->node_count; ++j) {
    int32_t label = INSIDE;
    for (int32_t k = 0; k < type->corner_count; ++k) {
      if (!on_face_side(type, j, k)) continue;
      for (int32_t i = 0; i < type->edge_count; ++i)
        if (edge_side(type, i) == k &&
            cut.edge_label[static_cast<size_t>(edge_at(cut, face->edges[i]))] == RIM)
          label = RIM;
    }
    _NODE* node = face->nodes[j];
    int32_t& own = cut.node_label[static_cast<size_t>(node_at(cut, node))];
    if (own == RIM) continue;
    own = label;
    if (label == RIM) node->flags |= NODE_RIM;
  }
  for (int32_t i = 0; i < type->edge_count; ++i)
    if (edge_side(type, i) < 0)
      cut.edge_label[static_cast<size_t>(edge_at(cut, face->edges[i]))] = INSIDE;
}

// Step 3: nodes and edges inside the surfaces (-1), then on their rims (-2).
void label_surface(_GAP_CUT& cut) {
  _MESHED_MODEL* model = cut.model;
  cut.node_label.assign(static_cast<size_t>(model->no_nodes), UNLABELLED);
  cut.edge_label.assign(static_cast<size_t>(model->no_edges), UNLABELLED);
  for (int32_t i = 0; i < model->no_nodes; ++i) model->nodes[i].flags &= ~NODE_RIM;
  for (int32_t pass = 0; pass < 2; ++pass) {
    for (int32_t r = 0; r < model->no_s_regions; ++r) {
      const _S_ELEMENT* face = model->s_regions[r].surface;
      if (face->edges == nullptr) continue;
      for (int32_t i = 0; i < face->type->edge_count; ++i) {
        if (edge_side(face->type, i) < 0) continue;
        _EDGE* edge = face->edges[i];
        const int32_t use = edge_count_of(cut, edge);
        if (pass == 0 ? use <= 1 : use != 1) continue;
        const int32_t label = pass == 0 ? INSIDE : RIM;
        cut.edge_label[static_cast<size_t>(edge_at(cut, edge))] = label;
        for (_NODE* node : {edge->start, edge->end}) {
          cut.node_label[static_cast<size_t>(node_at(cut, node))] = label;
          if (label == RIM) node->flags |= NODE_RIM;
        }
      }
    }
  }
  for (int32_t r = 0; r < model->no_s_regions; ++r)
    label_face_inside(cut, model->s_regions[r].surface);
}

// The periodic partner of a node under the first condition, the node being
// its source or its image.
_NODE* any_partner(const _GAP_CUT& cut, const _NODE* node) {
  return cut.periodic != nullptr ? node_find_related(node, 0, 2) : nullptr;
}

// A gap face in the periodic boundary: every corner has a partner.
bool face_in_boundary(const _GAP_CUT& cut, const _S_ELEMENT* face) {
  if (cut.periodic == nullptr) return false;
  for (int32_t k = 0; k < face->type->corner_count; ++k)
    if (any_partner(cut, face->nodes[k]) == nullptr) return false;
  return true;
}

// The layer's pull on the far side of a face in the boundary is carried
// over by the turn of the condition; a mirror in z (CYCLIC 3) would also
// turn the field's sense between the sides, which the forces do not follow.
void refuse_mirrored_boundary_faces(const _GAP_CUT& cut) {
  if (cut.periodic == nullptr || cut.periodic->kind != 3) return;
  const _MESHED_MODEL* model = cut.model;
  for (int32_t r = 0; r < model->no_s_regions; ++r) {
    const _S_ELEMENT* face = model->s_regions[r].surface;
    if (!face_in_boundary(cut, face)) continue;
    fail_logic_error("GAP_ELEMENT of surface material SMAT_ID " +
                     std::to_string(face->material.property->smat_id) + ": surface element " +
                     std::to_string(face->number) +
                     " lies in the periodic boundary of PERIODIC_CONDITION 1 of "
                     "\"14_Periodic_Boundary_Conditions\", whose CYCLIC 3 mirrors z: gap faces "
                     "in a mirrored periodic boundary are not available in this build. Move the "
                     "cut off the gap, or model both sides of it.\n");
  }
}

// Step 4: the normal-B-zero code of the nodes inside a surface. Such a node
// keeps Bn = 0 only where it lies on a normal-B-zero plane that the gap
// face does not lie in.
void reset_bn0_inside(_GAP_CUT& cut) {
  _MESHED_MODEL* model = cut.model;
  for (int32_t i = 0; i < model->no_nodes; ++i)
    if (cut.node_label[static_cast<size_t>(i)] == INSIDE) model->nodes[i].Bn0 = 0;
  const _PLANE_LIST* planes = mesh_settings.bn0_planes;
  if (planes == nullptr) return;
  for (int32_t p = 0; p < planes->count; ++p) {
    const _PLANE* plane = &planes->planes[p];
    std::vector<unsigned char> in_plane_face(static_cast<size_t>(model->no_nodes), 0);
    for (int32_t r = 0; r < model->no_s_regions; ++r) {
      const _S_ELEMENT* face = model->s_regions[r].surface;
      if (face_on_plane(face, plane) == 0) continue;
      for (int32_t k = 0; k < face->type->node_count; ++k)
        in_plane_face[static_cast<size_t>(node_at(cut, face->nodes[k]))] = 1;
    }
    for (int32_t i = 0; i < model->no_nodes; ++i) {
      if (cut.node_label[static_cast<size_t>(i)] != INSIDE || in_plane_face[static_cast<size_t>(i)])
        continue;
      if (node_on_plane(&model->nodes[i], plane) != 0) model->nodes[i].Bn0 = 1;
    }
  }
}

// Gives the node (and its periodic partner) the label when it is unlabelled.
void take_node(_GAP_CUT& cut, _NODE* node, int32_t label) {
  int32_t& own = cut.node_label[static_cast<size_t>(node_at(cut, node))];
  if (own != UNLABELLED) return;
  own = label;
  if (_NODE* partner = periodic_partner(cut, node)) {
    int32_t& other = cut.node_label[static_cast<size_t>(node_at(cut, partner))];
    if (other == UNLABELLED) other = label;
  }
}

void take_edge(_GAP_CUT& cut, _EDGE* edge, int32_t label) {
  int32_t& own = cut.edge_label[static_cast<size_t>(edge_at(cut, edge))];
  if (own != UNLABELLED) return;
  own = label;
  if (_EDGE* partner = cyclic_partner(cut, edge)) {
    int32_t& other = cut.edge_label[static_cast<size_t>(edge_at(cut, partner))];
    if (other == UNLABELLED) other = label;
  }
}

// Every element of group from joins group to, with the positive labels of
// its nodes and edges (and their partners).
void merge_gap_groups(_GAP_CUT& cut, int32_t from, int32_t to) {
  _MESHED_MODEL* model = cut.model;
  for (int32_t i : cut.list) {
    if (cut.element_label[static_cast<size_t>(i)] != from) continue;
    cut.element_label[static_cast<size_t>(i)] = to;
    const _V_ELEMENT& e = model->v_elements[i];
    for (int32_t k = 0; k < e.type->node_count; ++k) {
      for (_NODE* node : {e.nodes[k], periodic_partner(cut, e.nodes[k])}) {
        if (node == nullptr) continue;
        int32_t& label = cut.node_label[static_cast<size_t>(node_at(cut, node))];
        if (label > 0) label = to;
      }
    }
    if (e.edges == nullptr) continue;
    for (int32_t k = 0; k < e.type->edge_count; ++k) {
      for (_EDGE* edge : {e.edges[k], cyclic_partner(cut, e.edges[k])}) {
        if (edge == nullptr) continue;
        int32_t& label = cut.edge_label[static_cast<size_t>(edge_at(cut, edge))];
        if (label > 0) label = to;
      }
    }
  }
}

// Records face f of e, matched in the given variant from start, as side B
// (variant 1: its face runs as the gap face) or side A (reversed).
void record_side(_S_REGION& region, _V_ELEMENT* e, int32_t f, int32_t variant, int32_t start) {
  const uint32_t face = static_cast<uint32_t>(f), offset = static_cast<uint32_t>(start);
  if (variant == 1) {
    region.element_b = e;
    region.faces &= ~((7u << SIDE_B_FACE_SHIFT) | (3u << SIDE_B_START_SHIFT));
    region.faces |= SIDE_B_SAME | face << SIDE_B_FACE_SHIFT | offset << SIDE_B_START_SHIFT;
  } else {
    region.element_a = e;
    region.faces &= ~((7u << SIDE_A_FACE_SHIFT) | (3u << SIDE_A_START_SHIFT) | SIDE_A_SAME);
    region.faces |= face << SIDE_A_FACE_SHIFT | offset << SIDE_A_START_SHIFT;
  }
}

// Records the element as side B (its face runs as the gap face) or side A
// (reversed) of every gap region whose face is one of its faces.
void match_sides(_GAP_CUT& cut, _V_ELEMENT* e) {
  _MESHED_MODEL* model = cut.model;
  _NODE* corners[4];
  for (int32_t f = 0; f < e->type->face_count; ++f) {
    const _S_ELEMENT_TYPE* type = e->type->face_types[f];
    bool on_surface = true;
    v_element_face_corners(e, f, 0, 0, corners);
    for (int32_t k = 0; k < type->corner_count && on_surface; ++k)
      on_surface = cut.node_label[static_cast<size_t>(node_at(cut, corners[k]))] < 0;
    if (!on_surface) continue;
    // The writer of "mesh_data" rebuilds a side's face nodes from its
    // variant and start, so each side is matched in the variant it keeps.
    const std::array<const _NODE*, 4> key = corner_key(corners, type->corner_count);
    auto first = std::lower_bound(cut.faces_by_corners.begin(), cut.faces_by_corners.end(),
                                  std::make_pair(key, int32_t{-1}));
    for (int32_t variant = 1; variant >= 0; --variant) {
      v_element_face_corners(e, f, 0, variant, corners);
      for (auto at = first; at != cut.faces_by_corners.end() && at->first == key; ++at) {
        _S_REGION& region = model->s_regions[at->second];
        int32_t start = 0;
        if (s_element_match_nodes(region.surface, corners, type, &start) == 1)
          record_side(region, e, f, variant, start);
      }
    }
  }
}

// A gap face in the periodic boundary has one side in the model; the other
// is the element beyond the partner face, whose face nodes are the face
// nodes' partners. Its side data name that element's face, so that the
// layer's two sides are both found (forces, the cut of the links below).
void match_far_sides(_GAP_CUT& cut) {
  _MESHED_MODEL* model = cut.model;
  struct _FAR_FACE {
    std::array<const _NODE*, 4> key;
    int32_t region;
    std::array<_NODE*, 4> partners;
  };
  std::vector<_FAR_FACE> far;
  for (int32_t r = 0; r < model->no_s_regions; ++r) {
    const _S_REGION& region = model->s_regions[r];
    const _S_ELEMENT* face = region.surface;
    if ((region.element_a == nullptr) == (region.element_b == nullptr)) continue;
    if (!face_in_boundary(cut, face)) continue;
    _FAR_FACE entry{{}, r, {nullptr, nullptr, nullptr, nullptr}};
    for (int32_t k = 0; k < face->type->corner_count; ++k)
      entry.partners[static_cast<size_t>(k)] = any_partner(cut, face->nodes[k]);
    entry.key = corner_key(entry.partners.data(), face->type->corner_count);
    far.push_back(entry);
  }
  if (far.empty()) return;
  std::sort(far.begin(), far.end(), [](const _FAR_FACE& a, const _FAR_FACE& b) {
    return a.key < b.key || (a.key == b.key && a.region < b.region);
  });
  _NODE* corners[4];
  for (int32_t i = 0; i < model->no_v_elements; ++i) {
    _V_ELEMENT* e = &model->v_elements[i];
    for (int32_t f = 0; f < e->type->face_count; ++f) {
      const _S_ELEMENT_TYPE* type = v_element_face_corners(e, f, 0, 0, corners);
      const std::array<const _NODE*, 4> key = corner_key(corners, type->corner_count);
      auto first = std::lower_bound(far.begin(), far.end(), key,
                                    [](const _FAR_FACE& a, const std::array<const _NODE*, 4>& k) {
                                      return a.key < k;
                                    });
      for (auto at = first; at != far.end() && at->key == key; ++at) {
        _S_REGION& region = model->s_regions[at->region];
        _S_ELEMENT image = *region.surface;
        _NODE* partner_nodes[4] = {at->partners[0], at->partners[1], at->partners[2],
                                   at->partners[3]};
        image.nodes = partner_nodes;
        for (int32_t variant = 1; variant >= 0; --variant) {
          _V_ELEMENT* const taken = variant == 1 ? region.element_b : region.element_a;
          if (taken != nullptr) continue;
          v_element_face_corners(e, f, 0, variant, corners);
          int32_t start = 0;
          if (s_element_match_nodes(&image, corners, type, &start) == 1)
            record_side(region, e, f, variant, start);
        }
      }
    }
  }
}

// Step 5: the elements touching a surface fall into groups, one per side;
// elements of one side meet through unlabelled nodes and edges.
int32_t group_elements(_GAP_CUT& cut) {
  _MESHED_MODEL* model = cut.model;
  cut.element_label.assign(static_cast<size_t>(model->no_v_elements), 0);
  cut.list.clear();
  int32_t next_group = 1;
  for (int32_t i = 0; i < model->no_v_elements; ++i) {
    _V_ELEMENT* e = &model->v_elements[i];
    const int32_t nn = e->type->node_count, ne = e->edges != nullptr ? e->type->edge_count : 0;
    bool touches = false;
    int32_t L = next_group;
    for (int32_t k = 0; k < nn; ++k) {
      const int32_t label = cut.node_label[static_cast<size_t>(node_at(cut, e->nodes[k]))];
      touches = touches || label == INSIDE;
      if (label > 0) L = std::min(L, label);
    }
    if (!touches) continue;
    for (int32_t k = 0; k < ne; ++k) {
      const int32_t label = cut.edge_label[static_cast<size_t>(edge_at(cut, e->edges[k]))];
      if (label > 0) L = std::min(L, label);
    }
    cut.element_label[static_cast<size_t>(i)] = L;
    cut.list.push_back(i);
    for (int32_t k = 0; k < nn; ++k) {
      const int32_t label = cut.node_label[static_cast<size_t>(node_at(cut, e->nodes[k]))];
      if (label == UNLABELLED)
        take_node(cut, e->nodes[k], L);
      else if (label > L)
        merge_gap_groups(cut, label, L);
    }
    for (int32_t k = 0; k < ne; ++k) {
      const int32_t label = cut.edge_label[static_cast<size_t>(edge_at(cut, e->edges[k]))];
      if (label == UNLABELLED)
        take_edge(cut, e->edges[k], L);
      else if (label > L)
        merge_gap_groups(cut, label, L);
    }
    if (L == next_group) ++next_group;
    match_sides(cut, e);
  }
  return next_group;
}

// The group of a surface element: 0 when it has no node
// inside a surface, else the label of its first node in a group (a negative
// label, which matches no group, when none is).
int32_t surface_group(const _GAP_CUT& cut, const _S_ELEMENT& s) {
  bool inside = false;
  for (int32_t k = 0; k < s.type->node_count; ++k)
    inside = inside || cut.node_label[static_cast<size_t>(node_at(cut, s.nodes[k]))] == INSIDE;
  if (!inside) return 0;
  for (int32_t k = 0; k < s.type->node_count; ++k) {
    const int32_t label = cut.node_label[static_cast<size_t>(node_at(cut, s.nodes[k]))];
    if (label > 0) return label;
  }
  return cut.node_label[static_cast<size_t>(node_at(cut, s.nodes[s.type->node_count - 1]))];
}

// Every surface element but the gap faces follows the side it lies on: an
// impedance or thin-conductor face carries its side's currents, and a face
// of a surface id (an electrode, a coil's potential face) its side's
// conditions. The gap faces keep the nodes of both sides' originals.
bool repointed_surface_kind(int32_t kind) { return kind != S_KIND_GAP; }

// The inside nodes that group g copies, in the order met: those of its
// elements, then the inside partners of these (and theirs), so that the
// periodic relation holds between the copies of one side.
std::vector<int32_t> group_copies(const _GAP_CUT& cut, const std::vector<int32_t>& elements,
                                  int32_t g, std::vector<int32_t>& stamp) {
  const _MESHED_MODEL* model = cut.model;
  std::vector<int32_t> copied;
  auto take = [&](const _NODE* node) {
    const size_t n = static_cast<size_t>(node_at(cut, node));
    if (cut.node_label[n] != INSIDE || stamp[n] == g) return;
    stamp[n] = g;
    copied.push_back(static_cast<int32_t>(n));
  };
  for (int32_t i : elements) {
    const _V_ELEMENT& e = model->v_elements[i];
    for (int32_t k = 0; k < e.type->node_count; ++k) take(e.nodes[k]);
  }
  if (cut.periodic == nullptr) return copied;
  for (size_t at = 0; at < copied.size(); ++at) {
    const _RELATED_LIST* related = model->nodes[copied[at]].related;
    for (uint32_t k = 0; related != nullptr && k < related->count; ++k)
      take(static_cast<const _NODE*>(related->entries[k].partner));
  }
  return copied;
}

// A copy made as the original's record shares its partner list, whose
// partners are the originals, which no element uses after the cut: each
// copy gets its own list, naming the same side's copy of an inside partner.
void link_copies_of_group(_GAP_CUT& cut, const std::vector<int32_t>& copied,
                          const std::vector<int32_t>& copy_of) {
  _MESHED_MODEL* model = cut.model;
  for (int32_t n : copied) {
    _NODE& twin = model->extra_nodes[copy_of[static_cast<size_t>(n)]];
    const _RELATED_LIST* related = model->nodes[n].related;
    twin.related = nullptr;
    for (uint32_t k = 0; related != nullptr && k < related->count; ++k) {
      const _RELATED_ENTRY& entry = related->entries[k];
      _NODE* partner = static_cast<_NODE*>(entry.partner);
      const size_t p = static_cast<size_t>(node_at(cut, partner));
      if (cut.node_label[p] == INSIDE) partner = &model->extra_nodes[copy_of[p]];
      const uint32_t index = entry.code & RELATED_CONDITION_MASK;
      QVX_CHECK(static_cast<int32_t>(index) < mesh_settings.periodic_condition_count);
      node_add_related(&twin, partner, &mesh_settings.periodic_conditions[index],
                       (entry.code & RELATED_SIGN_BIT) != 0 ? 1 : 0, 1);
    }
  }
}

// Steps 6 to 8: one copy of every inside node per group that uses it; the
// group's elements and surfaces are re-pointed to it.
void copy_inside_nodes(_GAP_CUT& cut, int32_t groups) {
  _MESHED_MODEL* model = cut.model;
  std::vector<std::vector<int32_t>> members(static_cast<size_t>(groups));
  for (int32_t i : cut.list)
    members[static_cast<size_t>(cut.element_label[static_cast<size_t>(i)])].push_back(i);
  std::vector<std::vector<_S_ELEMENT*>> surfaces(static_cast<size_t>(groups));
  auto sort_surface = [&](_S_ELEMENT* s) {
    if (!repointed_surface_kind(s->kind)) return;
    const int32_t g = surface_group(cut, *s);
    if (g > 0 && g < groups) surfaces[static_cast<size_t>(g)].push_back(s);
  };
  for (int32_t i = 0; i < model->no_input_s_elements; ++i)
    sort_surface(&model->input_s_elements[i]);
  for (_S_ELEMENT* s = model->s_elements; s != nullptr; s = s->next) sort_surface(s);
  // The elements were pushed at the front of the list: its order is the
  // reverse of the table order.
  for (auto& m : members) std::reverse(m.begin(), m.end());

  // Group g's copy of node n, valid while stamp[n] == -g (g while the
  // copies are gathered).
  std::vector<int32_t> stamp(static_cast<size_t>(model->no_nodes), 0), copy(stamp.size(), -1);
  std::vector<std::vector<int32_t>> copied(static_cast<size_t>(groups));
  int32_t count = 0;
  for (int32_t g = 1; g < groups; ++g) {
    copied[static_cast<size_t>(g)] = group_copies(cut, members[static_cast<size_t>(g)], g, stamp);
    count += static_cast<int32_t>(copied[static_cast<size_t>(g)].size());
  }
  free_and_null(&model->extra_nodes);
  free_and_null(&model->extra_node_refs);
  model->no_extra_nodes = count;
  if (count == 0) return;
  model->extra_nodes = QVX_CALLOC(_NODE, static_cast<size_t>(count));
  model->extra_node_refs = QVX_CALLOC(_NODE*, static_cast<size_t>(count));
  std::vector<unsigned char> conducting(static_cast<size_t>(count), 0);
  const _MESH_MATERIAL_QUERIES& materials = mesh_settings.materials;
  int32_t made = 0;
  for (int32_t g = 1; g < groups; ++g) {
    for (int32_t n : copied[static_cast<size_t>(g)]) {
      _NODE* node = &model->nodes[n];
      stamp[static_cast<size_t>(n)] = -g;
      copy[static_cast<size_t>(n)] = made;
      _NODE& twin = model->extra_nodes[made];
      twin = *node;
      twin.number = ++model->max_node_number;
      twin.material_flags &= ~NODE_CND;
      model->extra_node_refs[made] = node;
      ++made;
    }
    link_copies_of_group(cut, copied[static_cast<size_t>(g)], copy);
    for (int32_t i : members[static_cast<size_t>(g)]) {
      _V_ELEMENT& e = model->v_elements[i];
      const bool cnd = materials.has_conductivity(e.material) != 0;
      for (int32_t k = 0; k < e.type->node_count; ++k) {
        const size_t n = static_cast<size_t>(node_at(cut, e.nodes[k]));
        if (cut.node_label[n] != INSIDE) continue;
        e.nodes[k] = &model->extra_nodes[copy[n]];
        if (cnd) conducting[static_cast<size_t>(copy[n])] = 1;
      }
    }
    for (_S_ELEMENT* s : surfaces[static_cast<size_t>(g)]) {
      const bool cnd = s->kind == S_KIND_IMPEDANCE || s->kind == S_KIND_THIN_CONDUCTOR;
      for (int32_t k = 0; k < s->type->node_count; ++k) {
        const size_t n = static_cast<size_t>(node_at(cut, s->nodes[k]));
        if (cut.node_label[n] != INSIDE || stamp[n] != -g) continue;
        s->nodes[k] = &model->extra_nodes[copy[n]];
        if (cnd) conducting[static_cast<size_t>(copy[n])] = 1;
      }
    }
  }
  QVX_CHECK(made == count);
  for (int32_t k = 0; k < count; ++k)
    if (conducting[static_cast<size_t>(k)]) model->extra_nodes[k].material_flags |= NODE_CND;
}

// Step 9: a face in the periodic boundary separates its side from the far
// side beyond the partner face, which the partner links would join again:
// at each inside node of the face, the nodes of both sides lose their
// links.
void cut_links_across_boundary_faces(_GAP_CUT& cut) {
  _MESHED_MODEL* model = cut.model;
  _NODE* side_nodes[MAX_S_ELEMENT_NODES];
  for (int32_t r = 0; r < model->no_s_regions; ++r) {
    const _S_REGION& region = model->s_regions[r];
    const _S_ELEMENT* face = region.surface;
    if (!face_in_boundary(cut, face)) continue;
    const uint32_t f = region.faces;
    const struct {
      _V_ELEMENT* element;
      uint32_t face, start, variant;
    } sides[2] = {{region.element_a, (f >> SIDE_A_FACE_SHIFT) & 7u, (f >> SIDE_A_START_SHIFT) & 3u,
                   f & SIDE_A_SAME ? 1u : 0u},
                  {region.element_b, (f >> SIDE_B_FACE_SHIFT) & 7u, (f >> SIDE_B_START_SHIFT) & 3u,
                   f & SIDE_B_SAME ? 1u : 0u}};
    for (const auto& side : sides) {
      if (side.element == nullptr) continue;
      QVX_CHECK(face->type->node_count <= MAX_S_ELEMENT_NODES);
      v_element_face_nodes(side.element, static_cast<int32_t>(side.face),
                           static_cast<int32_t>(side.start), static_cast<int32_t>(side.variant),
                           side_nodes);
      for (int32_t k = 0; k < face->type->node_count; ++k)
        if (cut.node_label[static_cast<size_t>(node_at(cut, face->nodes[k]))] == INSIDE &&
            any_partner(cut, face->nodes[k]) != nullptr)
          side_nodes[k]->related = nullptr;
    }
  }
}

}  // namespace

void gap_processing(_MESHED_MODEL* model) {
  if (model->no_s_regions == 0) return;
  _GAP_CUT cut;
  cut.model = model;
  cut.periodic =
      mesh_settings.periodic_condition_count > 0 ? &mesh_settings.periodic_conditions[0] : nullptr;
  for (int32_t r = 0; r < model->no_s_regions; ++r) {
    _S_REGION& region = model->s_regions[r];
    region.element_a = region.element_b = nullptr;
    region.faces &= ~0xfffu;
  }
  index_gap_faces(cut);
  refuse_dangling_gap_faces(cut);
  count_edge_use(cut);
  label_surface(cut);
  refuse_mirrored_boundary_faces(cut);
  reset_bn0_inside(cut);
  const int32_t groups = group_elements(cut);
  match_far_sides(cut);
  copy_inside_nodes(cut, groups);
  cut_links_across_boundary_faces(cut);
}
