// The triangulated surface of a cube as far-boundary faces.
#include "support/cube_surface.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>

#include "basic/blocked_array.h"
#include "fem/element_types.h"
#include "matrix/matrix_profile.h"
#include "mesh/meshed_model.h"

namespace {

// Callback for fill_profile_from_cliques: a clique is the index of a face, and context must be the
// CubeSurface that holds it. A face brings in three edges and three nodes, so 6 * terms links.
void collect_face_unknowns(int64_t clique, _INT_LIST* list, const void* context) {
  const _S_ELEMENT& s =
      static_cast<const CubeSurface*>(context)->faces[static_cast<size_t>(clique)];
  for (int32_t e = 0; e < 3; ++e) int_list_add_unknowns(s.edges[e]->unknowns, A_EDGE, list);
  for (int32_t v = 0; v < 3; ++v) int_list_add_unknowns(s.nodes[v]->unknowns, A_EDGE, list);
}

}  // namespace

// Expects an empty surface, since node and edge indices are taken from the current sizes. The
// finished records point into the surface's own vectors: growing one of these later would leave
// pointers dangling, and a copy of the surface would still point into the original.
void build_cube_surface(CubeSurface* m, int32_t n, double h, int32_t terms) {
  const int64_t p = n + 1;
  // Maps a grid point to its place in the node table. The two differ because inner points are
  // skipped: n = 2 has 27 grid points but 26 nodes.
  std::unordered_map<int64_t, int32_t> node_of;
  auto on_surface = [n](int64_t i, int64_t j, int64_t k) {
    return i == 0 || j == 0 || k == 0 || i == n || j == n || k == n;
  };
  for (int64_t k = 0; k <= n; ++k)
    for (int64_t j = 0; j <= n; ++j)
      for (int64_t i = 0; i <= n; ++i) {
        if (!on_surface(i, j, k)) continue;
        // Must come before the push_back, while the size is still the index of the new node.
        node_of[(k * p + j) * p + i] = static_cast<int32_t>(m->nodes.size());
        _NODE node{};
        node.number = static_cast<int32_t>(m->nodes.size()) + 1;
        node.position = {static_cast<double>(i) * h, static_cast<double>(j) * h,
                         static_cast<double>(k) * h};
        m->nodes.push_back(node);
      }
  // Two triangles per cell of each side; the low sides reversed so that
  // every face runs counter-clockwise seen from outside.
  std::vector<int32_t> corners;
  for (int32_t side = 0; side < 6; ++side) {
    const int32_t axis = side / 2;
    const bool high = side % 2 == 1;
    for (int64_t a = 0; a < n; ++a)
      for (int64_t b = 0; b < n; ++b) {
        // a and b run along the next two axes in cyclic order, so this order is counter-clockwise
        // seen from the high end of the axis.
        const int64_t ab[4][2] = {{a, b}, {a + 1, b}, {a + 1, b + 1}, {a, b + 1}};
        int32_t id[4];
        for (int32_t c = 0; c < 4; ++c) {
          int64_t q[3];
          q[axis] = high ? n : 0;
          q[(axis + 1) % 3] = ab[c][0];
          q[(axis + 2) % 3] = ab[c][1];
          id[c] = node_of.at((q[2] * p + q[1]) * p + q[0]);
        }
        if (!high) std::swap(id[1], id[3]);
        // Both triangles share the diagonal from id[0] to id[2], which the swap above leaves in
        // place. The six sides give 12 n^2 triangles.
        const int32_t tri[6] = {id[0], id[1], id[2], id[0], id[2], id[3]};
        corners.insert(corners.end(), tri, tri + 6);
      }
  }
  const size_t face_count = corners.size() / 3;
  const _S_ELEMENT_TYPE* type = s_element_types[TRIANGLE_N3E3];
  // Keyed by the sorted node pair, so the two triangles that meet at an edge find the same record.
  // For n = 1 that makes 18 edges for 12 faces.
  std::map<std::pair<int32_t, int32_t>, int32_t> edge_of;
  std::vector<int32_t> edge_index(corners.size());
  std::vector<char> forward(corners.size());
  for (size_t f = 0; f < face_count; ++f)
    for (int32_t e = 0; e < 3; ++e) {
      // The type's edge_nodes count from 1, the corners array from 0.
      const int32_t a = corners[3 * f + type->edge_nodes[e][0] - 1];
      const int32_t b = corners[3 * f + type->edge_nodes[e][1] - 1];
      const auto key = std::make_pair(std::min(a, b), std::max(a, b));
      auto found = edge_of.find(key);
      if (found == edge_of.end()) {
        found = edge_of.emplace(key, static_cast<int32_t>(m->edges.size())).first;
        _EDGE edge{};
        edge.number = static_cast<int32_t>(m->edges.size()) + 1;
        // Node indices for now; pointers once the node table is final.
        edge.start = reinterpret_cast<_NODE*>(static_cast<intptr_t>(key.first));
        edge.end = reinterpret_cast<_NODE*>(static_cast<intptr_t>(key.second));
        m->edges.push_back(edge);
      }
      edge_index[3 * f + e] = found->second;
      // An edge runs from its lower node index to its higher one; this keeps whether the face
      // passes it that way. The two faces at an edge pass it in opposite ways.
      forward[3 * f + e] = a < b ? 1 : 0;
    }
  const size_t entities = m->edges.size() + m->nodes.size();
  m->lists.assign(entities, _UNKNOWN_LIST{});
  m->links.resize(entities * static_cast<size_t>(terms));
  // Unknowns are numbered without gaps: with terms = 3 the first edge has 1 to 3, the second 4 to
  // 6, and the nodes follow after the last edge.
  for (size_t k = 0; k < m->links.size(); ++k)
    m->links[k] = {1.0, static_cast<int32_t>(k) + 1, A_EDGE};
  for (size_t k = 0; k < entities; ++k) {
    m->lists[k].count = static_cast<uint32_t>(terms);
    m->lists[k].links = m->links.data() + k * static_cast<size_t>(terms);
  }
  for (size_t k = 0; k < m->edges.size(); ++k) {
    _EDGE& edge = m->edges[k];
    edge.unknowns = &m->lists[k];
    // Turns the stored index into a pointer. This may run only once per edge, and only now that
    // the node table no longer grows.
    edge.start = &m->nodes[static_cast<size_t>(reinterpret_cast<intptr_t>(edge.start))];
    edge.end = &m->nodes[static_cast<size_t>(reinterpret_cast<intptr_t>(edge.end))];
  }
  for (size_t k = 0; k < m->nodes.size(); ++k)
    m->nodes[k].unknowns = &m->lists[m->edges.size() + k];
  m->unknowns = static_cast<int32_t>(m->links.size());
  // All three tables get their full size before the loop, because the faces keep pointers into
  // them and to the next face.
  m->faces.assign(face_count, _S_ELEMENT{});
  m->node_refs.resize(corners.size());
  m->edge_refs.resize(corners.size());
  for (size_t f = 0; f < face_count; ++f) {
    _S_ELEMENT& s = m->faces[f];
    s.number = static_cast<int32_t>(f) + 1;
    s.type = s_element_types[TRIANGLE_N3E3];
    s.nodes = &m->node_refs[3 * f];
    s.edges = &m->edge_refs[3 * f];
    for (int32_t c = 0; c < 3; ++c) {
      s.nodes[c] = &m->nodes[static_cast<size_t>(corners[3 * f + c])];
      s.edges[c] = &m->edges[static_cast<size_t>(edge_index[3 * f + c])];
      bit_set(&s.edge_directions, c, forward[3 * f + c]);
    }
    s.next = f + 1 < face_count ? &m->faces[f + 1] : nullptr;
  }
  // The globals only borrow the faces, so the surface must outlive their use; call
  // clear_cube_surface_view() before it goes away.
  global_s_elements = m->faces.data();
  no_global_s_elements = static_cast<int32_t>(face_count);
}

// Resets the globals only; the surface keeps its data.
void clear_cube_surface_view() {
  global_s_elements = nullptr;
  no_global_s_elements = 0;
}

// Works from the surface passed in, not from the globals, so the faces need not be installed for
// it.
_MATRIX_PROFILE* cube_surface_profile(const CubeSurface& surface) {
  _MATRIX_PROFILE* profile = create_matrix_profile(surface.unknowns);
  profile->kind = PROFILE_LOWER;
  fill_profile_from_cliques(profile, static_cast<int64_t>(surface.faces.size()),
                            collect_face_unknowns, &surface, 4);
  return profile;
}
