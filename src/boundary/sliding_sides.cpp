// The side records of a meshed model on each sliding face: every mesh edge
// and node of the face with its cross indices and moving coordinates.
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "boundary/sliding_edges.h"
#include "io/analysis_type.h"
#include "io/potential_gauge.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"

namespace {

// Works in two passes over a model: setup_sliding_mesh_model first counts the edges and nodes that
// qualify on each face, allocates arrays of exactly that size, then fills them. Cross points are
// found through a cell lookup built per face, while the make_ functions build one entry with a
// plain scan. Both routes end in the same fill functions, which settle the angle cut and the
// closing point of a closed chain. The cross polyline must be in place beforehand, since the
// indices stored refer to face->cross_points.
constexpr double pi = 3.14159265358979323846;

bool rotation(const _SLIDING_FACE* face) {
  return face->transform != nullptr && (face->transform->kind == 2 || face->transform->kind == 3);
}

// On such a face s is measured from the first cross point, and a cross point matches only within
// one period from its own s.
bool open_sector(const _SLIDING_FACE* face) {
  return face->nonconformal != 0 && face->transform != nullptr && face->transform->symmetry == -1;
}

// A rotation gives the atan2 angle, between -pi and pi; kind 1 gives the coordinate on
// period_axis; a face without a transform gives 0. On an open sector whose first cross point has s
// = 0.2, an entity at 0.5 gets 0.3.
double moving_coordinate(const _SLIDING_FACE* face, const MY_POINT& p) {
  double s = 0.0;
  if (rotation(face)) {
    s = std::atan2(p.y, p.x);
  } else if (face->transform != nullptr && face->transform->kind == 1) {
    const double c[3] = {p.x, p.y, p.z};
    s = c[face->period_axis];
  }
  if (open_sector(face) && face->cross_points != nullptr) s -= face->cross_points[0].s;
  return s;
}

// The face a mesh entity lies on (1-based, 0 none), or -1 for a number the
// table does not hold.
int32_t face_of(const _SLIDING_FACES* table, int32_t number) {
  if (number == 0) return 0;
  return number >= 1 && number <= table->no_faces ? number : -1;
}

// Edges and nodes carry separate numbers for the two kinds of interface, so the table decides
// which field is read; reading the other would look up a face of the wrong table.
int32_t edge_face(const _SLIDING_FACES* table, const _EDGE* e) {
  return face_of(table, table->nonconformal_table ? e->nonconformal_face : e->slide);
}
int32_t node_face(const _SLIDING_FACES* table, const _NODE* n) {
  return face_of(table, table->nonconformal_table ? n->nonconformal_face : n->sliding_face);
}

[[noreturn]] void unknown_face(int32_t number) {
  fail_logic_error("A mesh entity names sliding face " + std::to_string(number) +
                   ", which the input does not give.\n");
}

// Compares squared distances, so no root is needed, and a point exactly distance_judge away does
// not match. With sector set, s must also lie in the closed range from p.s to p.s + period.
bool cross_point_hit(const _SLIDING_FACE* face, int32_t i, const _FACE_POINT& q, bool sector) {
  const _FACE_POINT& p = face->cross_points[i];
  if (sector && !(p.s <= q.s && q.s <= p.s + face->period)) return false;
  const double du = q.u - p.u, dv = q.v - p.v;
  return du * du + dv * dv < distance_judge * distance_judge;
}

// The cross points of a face in cells of distance_judge in (u, v), so that
// finding the cross point of an entity looks at its own and the eight
// neighbouring cells instead of the whole polyline: the side records of a
// model are built in time linear in its edges.
struct _CROSS_POINT_LOOKUP {
  const _SLIDING_FACE* face = nullptr;
  std::unordered_map<int64_t, std::vector<int32_t>> cells;
  static int64_t key(int64_t a, int64_t b) { return a * 2654435761LL + b; }
  static int64_t cell(double x) {
    // Rounds down instead of toward zero, so that cell 0 is as wide as the others: with
    // distance_judge 0.001, x = -0.0004 falls in cell -1 and x = 0.0004 in cell 0.
    const double c = std::floor(x / distance_judge);
    return c > 1e15    ? INT64_C(1000000000000000)
           : c < -1e15 ? -INT64_C(1000000000000000)
                       : static_cast<int64_t>(c);
  }
  void build(const _SLIDING_FACE* f) {
    face = f;
    cells.clear();
    // Without cross points the cells stay empty and find returns -1 for every point.
    if (f->cross_points == nullptr) return;
    // The bound is inclusive: a polyline of n edges has n + 1 cross points.
    for (int32_t i = 0; i <= f->no_sliding_edges; ++i)
      cells[key(cell(f->cross_points[i].u), cell(f->cross_points[i].v))].push_back(i);
  }
  // As cross_point_index: the lowest index that matches.
  int32_t find(const MY_POINT& point) const {
    const _FACE_POINT q = face_coordinates(face, point);
    const bool sector = open_sector(face);
    // Points closer than distance_judge differ by at most one cell in u and in v, so these nine
    // cells hold every possible match.
    const int64_t cu = cell(q.u), cv = cell(q.v);
    int32_t best = -1;
    for (int64_t a = cu - 1; a <= cu + 1; ++a)
      for (int64_t b = cv - 1; b <= cv + 1; ++b) {
        // Different cells may share a key; that only adds candidates, because cross_point_hit
        // still tests the real distance.
        const auto it = cells.find(key(a, b));
        if (it == cells.end()) continue;
        for (int32_t i : it->second)
          if ((best < 0 || i < best) && cross_point_hit(face, i, q, sector)) best = i;
      }
    return best;
  }
};

void fill_edge_entry(_EDGE* edge, _SLIDING_EDGE_ENTRY* entry, const _SLIDING_FACE* face,
                     int32_t start_index, int32_t end_index);

}  // namespace

// Scans from index 0 and returns the first match, or -1 when none is near enough. The lowest index
// matters on a closed chain, where the fill functions look for 0 to recognise the closing point.
int32_t cross_point_index(const MY_POINT& point, const _SLIDING_FACE* face) {
  const _FACE_POINT q = face_coordinates(face, point);
  const bool sector = open_sector(face);
  for (int32_t i = 0; i <= face->no_sliding_edges; ++i)
    if (cross_point_hit(face, i, q, sector)) return i;
  return -1;
}

void make_sliding_edge_entry(_EDGE* edge, _SLIDING_EDGE_ENTRY* entry, const _SLIDING_FACE* face) {
  fill_edge_entry(edge, entry, face, cross_point_index(edge->start->position, face),
                  cross_point_index(edge->end->position, face));
}

namespace {

void fill_edge_entry(_EDGE* edge, _SLIDING_EDGE_ENTRY* entry, const _SLIDING_FACE* face,
                     int32_t start_index, int32_t end_index) {
  const int32_t n = face->no_sliding_edges;
  entry->edge = edge;
  entry->start_index = start_index;
  entry->end_index = end_index;
  entry->start_s = moving_coordinate(face, edge->start->position);
  entry->end_s = moving_coordinate(face, edge->end->position);
  // An edge across the angle cut at pi: both ends on the same sheet.
  if (rotation(face) && std::fabs(entry->end_s - entry->start_s) >= 0.5 * face->transform->angle) {
    // With an angle of 1.57, ends at 3.10 and -3.10 differ by 6.20, so the negative one becomes
    // about 3.18 and the edge spans 0.08 again.
    if (entry->end_s < 0.0) entry->end_s += 2.0 * pi;
    if (entry->start_s < 0.0) entry->start_s += 2.0 * pi;
  }
  // On a closed chain the closing point answers to both 0 and n, and the search returns 0. With n
  // = 8 the edge between points 7 and 0 becomes 7 to 8, while the edge from 0 to 1 keeps its
  // indices because its other end is below 2.
  if (face->closed_chain != 0) {
    if (entry->start_index == 0 && entry->end_index >= 2) entry->start_index = n;
    if (entry->end_index == 0 && entry->start_index >= 2) entry->end_index = n;
  }
  // An end that matched no cross point still holds -1 here, as the closed-chain step changes only
  // 0, and it ends the job.
  if (entry->start_index < 0 || entry->end_index < 0)
    fail_logic_error("Something is wrong in definition of sliding face.\n");
}

}  // namespace

namespace {

void fill_node_entry(_NODE* node, _SLIDING_NODE_ENTRY* entry, const _SLIDING_FACE* face,
                     int32_t index) {
  entry->node = node;
  entry->index = index;
  entry->s = moving_coordinate(face, node->position);
  // A node has no other end to tell the two ends of a closed chain apart, so index 0 is stored as
  // n in every case.
  if (face->closed_chain != 0 && entry->index == 0) entry->index = face->no_sliding_edges;
}

}  // namespace

void make_sliding_node_entry(_NODE* node, _SLIDING_NODE_ENTRY* entry, const _SLIDING_FACE* face) {
  fill_node_entry(node, entry, face, cross_point_index(node->position, face));
}

void setup_sliding_mesh_model(_MESHED_MODEL* model, _SLIDING_FACES* table) {
  const int32_t nf = table->no_faces;
  if (nf == 0) return;
  const bool far = mesh_settings.far_boundary_condition != 0;
  std::vector<int32_t> edge_count(static_cast<size_t>(nf), 0),
      node_count(static_cast<size_t>(nf), 0);
  // The counting and filling loops share this test and the one for nodes. Both loops must apply
  // the same condition, or the entries would overrun the arrays sized from the counts.
  auto edge_counts = [&](const _EDGE* e) {
    return (e->flags & EDGE_BN0) == 0 && (far || (e->flags & EDGE_BND) == 0);
  };
  auto node_counts = [&](const _NODE* n) {
    return n->Bn0 == 0 && (far || (n->flags & NODE_BND) == 0);
  };
  for (const _EDGE* e = model->edges; e != nullptr; e = e->next) {
    const int32_t f = edge_face(table, e);
    if (f < 0) unknown_face(table->nonconformal_table ? e->nonconformal_face : e->slide);
    if (f > 0 && edge_counts(e)) ++edge_count[static_cast<size_t>(f - 1)];
  }
  bool with_nodes = false;
  if (potential_without_phi_input == 0) {
    // Stops at the first node that calls for node entries. One is enough: the next loop then
    // counts all nodes of the faces that pass node_counts, whether or not they have NODE_CND.
    for (int32_t i = 0; i < model->no_nodes && !with_nodes; ++i) {
      const _NODE* n = &model->nodes[i];
      const int32_t f = node_face(table, n);
      with_nodes = f > 0 &&
                   ((n->material_flags & NODE_CND) != 0 || analysis_type.analysis_variant != 0) &&
                   node_counts(n);
    }
    for (int32_t i = 0; with_nodes && i < model->no_nodes; ++i) {
      const _NODE* n = &model->nodes[i];
      const int32_t f = node_face(table, n);
      if (f < 0) unknown_face(table->nonconformal_table ? n->nonconformal_face : n->sliding_face);
      if (f > 0 && node_counts(n)) ++node_count[static_cast<size_t>(f - 1)];
    }
  }
  std::vector<_SLIDING_SIDE*> side_of(static_cast<size_t>(nf), nullptr);
  std::vector<_CROSS_POINT_LOOKUP> lookup(static_cast<size_t>(nf));
  for (int32_t f = 0; f < nf; ++f) {
    _SLIDING_FACE* face = &table->faces[f];
    const size_t k = static_cast<size_t>(f);
    // A sliding face may have no counted edge in this model; its side_of entry stays null and the
    // later loops pass over it. For a nonconformal face this ends the job.
    if (edge_count[k] == 0) {
      if (table->nonconformal_table) fail_logic_error("Sliding edges do not detect.\n");
      continue;
    }
    // Slot 1 belongs to the model whose mesh_index is the face's mesh_no, slot 0 to the other
    // model; nonconformal faces use slot 0 alone. A slot already taken ends the job, so a model
    // cannot be set up twice on the same face records.
    const int32_t slot =
        table->nonconformal_table || face->mesh_no != static_cast<int32_t>(model->mesh_index) ? 0
                                                                                              : 1;
    if (face->sides[slot] != nullptr)
      fail_logic_error("Sliding face " + std::to_string(f + 1) +
                       " has edges in more than one meshed model on the same side; a face lies "
                       "between the model of its line elements and one other model.\n");
    _SLIDING_SIDE* side = QVX_CALLOC(_SLIDING_SIDE, 1);
    face->sides[slot] = side;
    side->model = model;
    side->edges = QVX_CALLOC(_SLIDING_EDGE_ENTRY, static_cast<size_t>(edge_count[k]));
    if (node_count[k] > 0)
      side->nodes = QVX_CALLOC(_SLIDING_NODE_ENTRY, static_cast<size_t>(node_count[k]));
    face->has_node_entries = node_count[k] > 0 ? 1 : 0;
    side_of[k] = side;
    lookup[k].build(face);
    // Both end rows start active and are only switched off afterwards, by the axis test here or by
    // fixed edges in the edge loop below, so this reset has to come first.
    face->first_row_active = face->last_row_active = 1;
    face->first_on_axis = face->last_on_axis = 0;
    if (rotation(face) && face->cross_points != nullptr) {
      if (face->cross_points[0].u < distance_judge) {
        face->first_row_active = 0;
        face->first_on_axis = 1;
      }
      if (face->cross_points[face->no_sliding_edges].u < distance_judge) {
        face->last_row_active = 0;
        face->last_on_axis = 1;
      }
    }
  }
  for (_EDGE* e = model->edges; e != nullptr; e = e->next) {
    const int32_t f = edge_face(table, e);
    if (f <= 0 || side_of[static_cast<size_t>(f - 1)] == nullptr) continue;
    _SLIDING_FACE* face = &table->faces[f - 1];
    _SLIDING_SIDE* side = side_of[static_cast<size_t>(f - 1)];
    const _CROSS_POINT_LOOKUP& points = lookup[static_cast<size_t>(f - 1)];
    const int32_t start = points.find(e->start->position), end = points.find(e->end->position);
    if (edge_counts(e)) {
      // no_edges serves as the write position and ends equal to the count used for the allocation.
      fill_edge_entry(e, &side->edges[side->no_edges++], face, start, end);
      continue;
    }
    // A fixed edge along the moving direction at an end of the cross
    // polyline carries no interface unknowns on that row.
    _SLIDING_EDGE_ENTRY scratch;
    // The entry is thrown away and only its indices are used, but a fixed edge that misses the
    // cross polyline still ends the job here.
    fill_edge_entry(e, &scratch, face, start, end);
    if (table->nonconformal_table && face->transform != nullptr && face->transform->symmetry == -1)
      continue;
    if (scratch.start_index == 0 && scratch.end_index == 0) face->first_row_active = 0;
    const int32_t n = face->no_sliding_edges;
    if (scratch.start_index == n && scratch.end_index == n) face->last_row_active = 0;
  }
  for (int32_t i = 0; with_nodes && i < model->no_nodes; ++i) {
    _NODE* node = &model->nodes[i];
    const int32_t f = node_face(table, node);
    if (f <= 0 || side_of[static_cast<size_t>(f - 1)] == nullptr || !node_counts(node)) continue;
    _SLIDING_SIDE* side = side_of[static_cast<size_t>(f - 1)];
    if (side->nodes == nullptr) continue;
    fill_node_entry(node, &side->nodes[side->no_nodes++], &table->faces[f - 1],
                    lookup[static_cast<size_t>(f - 1)].find(node->position));
  }
}
