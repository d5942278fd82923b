// Sliding edge detection: the cross polyline of each face, its end
// periodicity, and the division points of the moving direction.
#include "boundary/sliding_edges.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/files.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "mesh/partner_lists.h"
#include "mesh/surface_definition.h"

namespace {

// Does not return, and the callers count on it: they go on to index arrays and use pointers that
// the failed check has ruled out.
[[noreturn]] void detection_failure(const std::string& text) { fail_logic_error(text + "\n"); }

// Period along the moving direction and the division width.
void set_period_and_pitch(_SLIDING_FACE* face, int32_t n) {
  // Must run before face_coordinates is used on the face, because for kind 1 that function reads
  // the period_axis set here. Without a transform, or with a zero translation, the period keeps
  // its earlier value.
  const _PERIODIC_CONDITION* t = face->transform;
  if (t != nullptr) {
    if (t->kind == 2 || t->kind == 3) {
      face->period = t->angle;
    } else if (t->kind == 1) {
      // The first nonzero component gives both the axis and the signed period; later components
      // are ignored. A shift of (0, 0.02, 0) gives axis 1 and period 0.02, and with 10 divisions a
      // pitch of 0.002.
      const double d[3] = {t->dx, t->dy, t->dz};
      for (int32_t a = 0; a < 3; ++a)
        if (d[a] != 0.0) {
          face->period = d[a];
          face->period_axis = a;
          break;
        }
    }
  }
  face->pitch = n != 0 ? face->period / n : 0.0;
}

// The transform works on a node, so the point is wrapped in a zeroed temporary one. point_equal
// decides what counts as the same place.
bool image_coincides(const _PERIODIC_CONDITION* c, const MY_POINT& from, const MY_POINT& to) {
  _NODE node = {};
  node.position = from;
  MY_POINT image = from;
  transform_periodic_point(c, &node, &image);
  return point_equal(&image, &to) != 0;
}

// Both directions are tried because the chain may run either with or against the condition. The
// result is 1 for a periodic image, -1 when the condition's symmetry flag is nonzero, and 0 for no
// match.
int32_t periodicity_under(const _PERIODIC_CONDITION* c, const MY_POINT& f, const MY_POINT& l) {
  int32_t r = image_coincides(c, f, l) || image_coincides(c, l, f) ? 1 : 0;
  if (c->symmetry != 0) r = -r;
  return r;
}

// Whether the last cross point is the (anti)periodic image of the first.
void set_end_periodicity(_SLIDING_FACE* face, const MY_POINT& first, const MY_POINT& last) {
  const _MESH_SETTINGS& m = mesh_settings;
  face->end_periodicity = 0;
  if (m.periodic_condition_count >= 2)
    face->end_periodicity = periodicity_under(&m.periodic_conditions[1], first, last);
  // For a nonconformal face the first condition replaces the result of the second one, even when
  // it finds no match and gives 0.
  if (face->nonconformal != 0 && m.periodic_condition_count >= 1)
    face->end_periodicity = periodicity_under(&m.periodic_conditions[0], first, last);
}

// The edges of one chain, in chain order. The successor of an edge is the
// first edge in array order that starts at its end node. Fails with
// not_connected for two or more starts, for a gap, and for edges the chain
// from its start does not reach (a second chain or loop beside it).
std::vector<int32_t> chain_order(const _EDGE* e, int32_t n, const std::string& not_connected,
                                 const char* circulating, int32_t* closed) {
  // emplace does not replace an existing key, which is what keeps the lowest index for a shared
  // start node. Nodes are compared by address, so edges that meet must point to the same node
  // object.
  std::unordered_map<const _NODE*, int32_t> first_start;
  first_start.reserve(static_cast<size_t>(n) * 2);
  for (int32_t i = 0; i < n; ++i) first_start.emplace(e[i].start, i);
  std::vector<int32_t> successor(static_cast<size_t>(n), -1);
  std::vector<char> has_predecessor(static_cast<size_t>(n), 0);
  // Example: edges 0 = B-C, 1 = A-B, 2 = C-D give the successors 2, 0 and -1. Only edge 1 has no
  // predecessor, so it is the start and the order becomes 1, 0, 2.
  for (int32_t i = 0; i < n; ++i) {
    const auto it = first_start.find(e[i].end);
    if (it == first_start.end()) continue;
    successor[static_cast<size_t>(i)] = it->second;
    has_predecessor[static_cast<size_t>(it->second)] = 1;
  }
  int32_t heads = 0, start = 0;
  for (int32_t i = 0; i < n; ++i)
    if (!has_predecessor[static_cast<size_t>(i)] && heads++ == 0) start = i;
  if (heads >= 2) detection_failure(not_connected);
  *closed = heads == 0 ? 1 : 0;
  // Without a head every edge follows another one, so any edge could begin the loop; edge 0 is
  // taken.
  if (heads == 0) {
    write_failure_message(circulating);
    start = 0;
  }
  std::vector<int32_t> order;
  order.reserve(static_cast<size_t>(n));
  std::vector<char> visited(static_cast<size_t>(n), 0);
  // The size test stops the walk before the successor of the last edge, which is -1 on an open
  // chain, is used. A negative k earlier than that is a gap; a visited edge means the walk closed
  // on itself with edges left over.
  for (int32_t k = start; static_cast<int32_t>(order.size()) < n; k = successor[k]) {
    if (k < 0 || visited[static_cast<size_t>(k)]) detection_failure(not_connected);
    visited[static_cast<size_t>(k)] = 1;
    order.push_back(k);
  }
  return order;
}

// Turns the edge copies into n + 1 cross points. no_sliding_edges is kept as the number of
// intervals, but the edges are released, so a second call without fresh edges fails in the first
// check.
void connect_face(_SLIDING_FACE* face) {
  const int32_t n = face->no_sliding_edges;
  if (n <= 0 || face->sliding_edges == nullptr)
    detection_failure("Sliding edges do not detect by MAT_ID=" +
                      std::to_string(face->slide_mat_id));
  set_period_and_pitch(face, face->slide_ndiv);
  const std::vector<int32_t> order = chain_order(
      face->sliding_edges, n, "Sliding edges do not connect.",
      "** Warning ** Sliding edges are circulating. Job continues. \n", &face->closed_chain);
  std::free(face->cross_points);
  face->cross_points = QVX_CALLOC(_FACE_POINT, static_cast<size_t>(n) + 1);
  const _EDGE* e = face->sliding_edges;
  face->cross_points[0] = face_coordinates(face, e[order[0]].start->position);
  for (int32_t i = 1; i <= n; ++i)
    face->cross_points[i] =
        face_coordinates(face, e[order[static_cast<size_t>(i - 1)]].end->position);
  // Periodicity is tested on the real positions of the chain ends, not on (u, v, s), and has to
  // come before the edges are freed.
  set_end_periodicity(face, e[order[0]].start->position, e[order.back()].end->position);
  free_and_null(&face->sliding_edges);
}

// Division points first from s >= 0 on; leading points with negative s are
// taken as their distance back from the last point; later negative points
// are dropped.
void reorder_division_points(_FACE_POINT* p, int32_t count) {
  // Example: s = -0.1, 0, 0.1 becomes 0, 0.1, 0.2, the last one being 0.1 - (-0.1). The buffer
  // starts as zero points, so a place left by a dropped point holds zeros.
  std::vector<_FACE_POINT> work(static_cast<size_t>(count), _FACE_POINT{0.0, 0.0, 0.0});
  size_t w = 0;
  for (int32_t i = 0; i < count; ++i)
    if (p[i].s >= 0.0) work[w++] = p[i];
  const _FACE_POINT last = p[count - 1];
  for (int32_t i = 0; i < count && p[i].s < 0.0 && w < work.size(); ++i)
    work[w++] = {last.u - p[i].u, last.v - p[i].v, last.s - p[i].s};
  for (int32_t i = 0; i < count; ++i) p[i] = work[static_cast<size_t>(i)];
}

// The division count comes from the mesh here: slide_ndiv is overwritten with the number of edges
// before the pitch is computed from it.
void connect_moving_face(_SLIDING_FACE* face) {
  const int32_t n = face->no_moving_direction_edges;
  face->slide_ndiv = n;
  if (n <= 0 || face->moving_direction_edges == nullptr)
    detection_failure("Sliding edges of moving direction do not detect by MAT_ID=" +
                      std::to_string(face->moving_direction_mat_id));
  set_period_and_pitch(face, n);
  // A closed chain is only warned about for the moving direction; the flag is not kept on the
  // face.
  int32_t closed = 0;
  const std::vector<int32_t> order = chain_order(
      face->moving_direction_edges, n, "Sliding edges of moving direction do not connect.",
      "** Warning ** Sliding edges of moving direction are circulating. Job continues. \n",
      &closed);
  std::free(face->division_points);
  face->division_points = QVX_CALLOC(_FACE_POINT, static_cast<size_t>(n) + 1);
  const _EDGE* e = face->moving_direction_edges;
  face->division_points[0] = face_coordinates(face, e[order[0]].start->position);
  for (int32_t i = 1; i <= n; ++i)
    face->division_points[i] =
        face_coordinates(face, e[order[static_cast<size_t>(i - 1)]].end->position);
  // For rotation s comes from atan2 and can be negative, so the n + 1 points are rearranged once
  // they are all in place.
  reorder_division_points(face->division_points, n + 1);
  free_and_null(&face->moving_direction_edges);
}

}  // namespace

// For translation the axes are taken cyclically: along z (a = 2) u is y, v is x and s is z. For
// rotation s is an angle in radians from -pi to pi. The period axis must already be set.
_FACE_POINT face_coordinates(const _SLIDING_FACE* face, const MY_POINT& p) {
  const _PERIODIC_CONDITION* t = face->transform;
  if (t == nullptr) return {0.0, 0.0, 0.0};
  if (t->kind == 2 || t->kind == 3)
    return {std::sqrt(p.x * p.x + p.y * p.y), p.z, std::atan2(p.y, p.x)};
  if (t->kind == 1) {
    const double c[3] = {p.x, p.y, p.z};
    const int32_t a = face->period_axis;
    return {c[(a + 2) % 3], c[(a + 1) % 3], c[a]};
  }
  return {0.0, 0.0, 0.0};
}

void get_sliding_edge_from_line(_MESHED_MODEL* models, int32_t model_count, _SLIDING_FACES* table) {
  if (table->no_faces == 0 || table->faces[0].line_ndiv != nullptr) return;
  const char* const none = "Sliding edges do not detect by LINE_INPUT.";
  for (int32_t f = 0; f < table->no_faces; ++f) {
    _SLIDING_FACE* face = &table->faces[f];
    // The index is checked before the model is touched, since mesh_no comes from the input and may
    // name a model that does not exist.
    if (face->mesh_no < 0 || face->mesh_no >= model_count) detection_failure(none);
    const _MESHED_MODEL& model = models[face->mesh_no];
    if (model.no_edges == 0 || model.edges == nullptr) detection_failure(none);
    std::vector<_EDGE> found;
    // The line loop is inside the edge loop, so an edge that lies on two lines is stored once for
    // each.
    for (_EDGE* edge = model.edges; edge != nullptr; edge = edge->next)
      for (int32_t l = 0; l < face->no_lines; ++l) {
        const _SLIDE_LINE& line = face->lines[l];
        const double segment[6] = {line.start.x, line.start.y, line.start.z,
                                   line.end.x,   line.end.y,   line.end.z};
        const int32_t d = edge_direction_on_line(edge, segment, 1);
        if (d != 1 && d != -1) continue;
        // Only the copy is turned round; the model's edge stays as it is. All copies must run from
        // the line's start to its end, because chain_order links an end node to a start node and
        // would see a wrongly turned edge as a break.
        _EDGE copy = *edge;
        if (d == -1) {
          copy.start = edge->end;
          copy.end = edge->start;
        }
        found.push_back(copy);
      }
    if (found.empty()) detection_failure(none);
    free_and_null(&face->sliding_edges);
    face->no_sliding_edges = static_cast<int32_t>(found.size());
    face->sliding_edges = QVX_CALLOC(_EDGE, found.size());
    for (size_t i = 0; i < found.size(); ++i) face->sliding_edges[i] = found[i];
  }
}

void connect_sliding_edges(_SLIDING_FACES* table) {
  if (table->no_faces == 0) return;
  // The first face decides for the whole table; divide_sliding_lines then requires a line_ndiv for
  // every face.
  if (table->faces[0].line_ndiv != nullptr) {
    divide_sliding_lines(table);
    return;
  }
  for (int32_t f = 0; f < table->no_faces; ++f) connect_face(&table->faces[f]);
}

void divide_sliding_lines(_SLIDING_FACES* table) {
  const char* const none = "Sliding edges do not detect by LINE_INPUT.";
  for (int32_t f = 0; f < table->no_faces; ++f) {
    _SLIDING_FACE* face = &table->faces[f];
    if (face->no_lines <= 0 || face->line_ndiv == nullptr) {
      face->no_sliding_edges = 0;
      detection_failure(none);
    }
    // Summed in 64 bits so that large counts cannot wrap. The limit stays below INT32_MAX because
    // one more point than intervals is stored and counted in 32 bits. Counts of 0 or less add
    // nothing.
    int64_t sum = 0;
    for (int32_t l = 0; l < face->no_lines; ++l)
      if (face->line_ndiv[l] > 0) sum += face->line_ndiv[l];
    if (sum == 0 || sum >= INT32_MAX) detection_failure(none);
    face->no_sliding_edges = static_cast<int32_t>(sum);
    set_period_and_pitch(face, face->slide_ndiv);
    std::free(face->cross_points);
    face->cross_points = QVX_CALLOC(_FACE_POINT, static_cast<size_t>(sum) + 1);
    int32_t k = 0;
    // Only the first line contributes its start; every later line adds just its points j = 1 to d.
    // Counts of 2 and 3 thus give 5 intervals and 6 points. A line's start is taken to be the end
    // of the line before it.
    face->cross_points[k++] = face_coordinates(face, face->lines[0].start);
    for (int32_t l = 0; l < face->no_lines; ++l) {
      const _SLIDE_LINE& line = face->lines[l];
      const int32_t d = face->line_ndiv[l];
      for (int32_t j = 1; j <= d; ++j) {
        // The cast prevents an integer division: j = 1 of d = 4 gives 0.25, and j = d gives 1, the
        // line's end.
        const double t = static_cast<double>(j) / d;
        const MY_POINT p = {line.start.x + t * (line.end.x - line.start.x),
                            line.start.y + t * (line.end.y - line.start.y),
                            line.start.z + t * (line.end.z - line.start.z)};
        face->cross_points[k++] = face_coordinates(face, p);
      }
    }
    // The listing prints s before v, unlike the order of the fields in a point.
    std::string listing = "no_input_edges=" + std::to_string(k) + "\n";
    char row[128];
    for (int32_t i = 0; i < k; ++i) {
      const _FACE_POINT& p = face->cross_points[i];
      std::snprintf(row, sizeof row, "   line_input=%e, %e, %e\n", p.u, p.s, p.v);
      listing += row;
    }
    write_check_message(listing);
    set_end_periodicity(face, face->lines[0].start, face->lines[face->no_lines - 1].end);
  }
}

void connect_moving_direction_edges(_SLIDING_FACES* table) {
  for (int32_t f = 0; f < table->no_faces; ++f)
    if (table->faces[f].moving_direction_mat_id != 0) connect_moving_face(&table->faces[f]);
}

// ---- the line elements of the native mesh ----

void reset_sliding_face_counts(_SLIDING_FACES* table) {
  // Only the counts are cleared. The edge arrays stay, and count_sliding_face_entities uses them
  // to notice a face that already has elements from another model.
  for (int32_t f = 0; f < table->no_faces; ++f)
    table->faces[f].no_sliding_edges = table->faces[f].no_moving_direction_edges = 0;
}

int32_t count_sliding_face_entities(_SLIDING_FACES* table, int32_t material_id,
                                    int32_t mesh_index) {
  for (int32_t f = 0; f < table->no_faces; ++f) {
    _SLIDING_FACE& face = table->faces[f];
    // The sliding material is tested first, so an element whose material matches both ids of a
    // face is counted as a sliding edge. The second pass must keep the same order of tests.
    if (face.slide_mat_id == material_id) {
      ++face.no_sliding_edges;
    } else if (face.moving_direction_mat_id != 0 && face.moving_direction_mat_id == material_id) {
      ++face.no_moving_direction_edges;
    } else {
      continue;
    }
    // The arrays of an earlier model would be replaced by this model's.
    if (face.mesh_no != mesh_index &&
        (face.sliding_edges != nullptr || face.moving_direction_edges != nullptr))
      detection_failure("The line elements of sliding face " + std::to_string(f + 1) +
                        " (MAT_ID=" + std::to_string(material_id) +
                        ") lie in two meshed models; give each face's line elements in one "
                        "mesh.");
    // Set only after the check above has compared the old value. It also marks the face for the
    // two later steps, which pass over faces of other meshes.
    face.mesh_no = mesh_index;
    return 1;
  }
  return 0;
}

void alloc_sliding_face_lists(_SLIDING_FACES* table, int32_t mesh_index) {
  for (int32_t f = 0; f < table->no_faces; ++f) {
    _SLIDING_FACE& face = table->faces[f];
    if (face.mesh_no != mesh_index) continue;
    free_and_null(&face.sliding_edges);
    free_and_null(&face.moving_direction_edges);
    face.sliding_edges = QVX_CALLOC(_EDGE, static_cast<size_t>(face.no_sliding_edges));
    face.moving_direction_edges =
        QVX_CALLOC(_EDGE, static_cast<size_t>(face.no_moving_direction_edges));
    // The counts have served as array sizes and now restart as fill positions: 12 counted elements
    // give an array of 12 and a count of 0, which the second pass brings back to 12. That pass
    // must therefore deliver the same elements as the first.
    face.no_sliding_edges = face.no_moving_direction_edges = 0;
  }
}

// The node pointers are stored as given, so the nodes must stay in place until the faces are
// connected. An element whose material belongs to no face of this mesh is passed over without a
// message.
void add_sliding_face_entity(_SLIDING_FACES* table, int32_t material_id, int32_t element_id,
                             _NODE* node1, _NODE* node2, int32_t mesh_index) {
  for (int32_t f = 0; f < table->no_faces; ++f) {
    _SLIDING_FACE& face = table->faces[f];
    if (face.mesh_no != mesh_index) continue;
    _EDGE* slot = nullptr;
    if (face.slide_mat_id == material_id && face.sliding_edges != nullptr)
      slot = &face.sliding_edges[face.no_sliding_edges++];
    else if (face.moving_direction_mat_id != 0 && face.moving_direction_mat_id == material_id &&
             face.moving_direction_edges != nullptr)
      slot = &face.moving_direction_edges[face.no_moving_direction_edges++];
    if (slot == nullptr) continue;
    *slot = _EDGE{};
    // The slot has just been cleared, so id, start and end are the only fields of a stored element
    // that carry data from the mesh.
    slot->number = element_id;
    slot->start = node1;
    slot->end = node2;
    return;
  }
}
