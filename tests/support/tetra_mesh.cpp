// In-memory tetrahedral grids (Freudenthal cut of a cube grid).
#include "support/tetra_mesh.h"

#include <algorithm>

#include "basic/blocked_array.h"
#include "fem/element_types.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"

namespace {

// The seven steps from a grid node to the higher nodes it shares an edge
// with: every edge of the cut joins a node to one of these.
const int32_t STEP[7][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};

// Index in STEP of a node offset, or -1 if no edge of the cut has it. The corners of a tetrahedron
// lie on a path that climbs one axis at a time, so an offset taken from the lower to the higher
// node is found.
int32_t step_of(int32_t dx, int32_t dy, int32_t dz) {
  for (int32_t s = 0; s < 7; ++s)
    if (STEP[s][0] == dx && STEP[s][1] == dy && STEP[s][2] == dz) return s;
  return -1;
}

}  // namespace

// Works in two passes: the cells are cut first and their edges collected as they are met, then the
// edge records are made and the elements' references turned into pointers. Nodes, elements and
// reference arrays get their full size before any address in them is taken, since a later resize
// would leave the pointers dangling.
void build_tetra_mesh(TetraMesh* mesh, int32_t nx, int32_t ny, int32_t nz, double h) {
  _V_ELEMENT_TYPE* type = v_element_types[TETRA_N4E6];
  const int64_t px = nx + 1, py = ny + 1, pz = nz + 1;
  auto node_index = [&](int64_t i, int64_t j, int64_t k) { return (k * py + j) * px + i; };
  mesh->nodes.assign(static_cast<size_t>(px * py * pz), _NODE{});
  for (int64_t k = 0; k < pz; ++k)
    for (int64_t j = 0; j < py; ++j)
      for (int64_t i = 0; i < px; ++i) {
        _NODE& n = mesh->nodes[node_index(i, j, k)];
        n.number = static_cast<int32_t>(node_index(i, j, k) + 1);
        n.position = {static_cast<double>(i) * h, static_cast<double>(j) * h, static_cast<double>(k) * h};
      }
  const int64_t cells = static_cast<int64_t>(nx) * ny * nz;
  mesh->elements.assign(static_cast<size_t>(6 * cells), _V_ELEMENT{});
  // Six tetrahedra a cell, with 4 nodes and 6 edges each, make 24 and 36 references.
  mesh->node_refs.assign(static_cast<size_t>(24 * cells), nullptr);
  mesh->edge_refs.assign(static_cast<size_t>(36 * cells), nullptr);
  // Edge slots: node index * 7 + step; compacted after use.
  std::vector<int32_t> slot(static_cast<size_t>(7 * px * py * pz), -1);
  // The reverse of slot: the key of each edge in the order first met, which becomes the edge's
  // number less one.
  std::vector<int64_t> slot_of_edge;
  const int32_t perm[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  int64_t e = 0;
  for (int64_t k = 0; k < nz; ++k)
    for (int64_t j = 0; j < ny; ++j)
      for (int64_t i = 0; i < nx; ++i)
        for (int32_t p = 0; p < 6; ++p, ++e) {
          // Each permutation is the order of axes in which a path climbs from the cell's low
          // corner to the opposite one. For p = 3, {1, 2, 0}, the corners are (i, j, k), (i, j +
          // 1, k), (i, j + 1, k + 1) and (i + 1, j + 1, k + 1).
          int64_t corner[4][3] = {{i, j, k}, {i, j, k}, {i, j, k}, {i + 1, j + 1, k + 1}};
          corner[1][perm[p][0]] += 1;
          corner[2][perm[p][0]] += 1;
          corner[2][perm[p][1]] += 1;
          // Odd permutations give a left-handed order: swap two corners.
          if (p == 1 || p == 2 || p == 5) std::swap(corner[1], corner[2]);
          _V_ELEMENT& el = mesh->elements[e];
          el.number = static_cast<int32_t>(e + 1);
          el.type = type;
          el.nodes = &mesh->node_refs[4 * e];
          el.edges = &mesh->edge_refs[6 * e];
          for (int32_t c = 0; c < 4; ++c)
            el.nodes[c] = &mesh->nodes[node_index(corner[c][0], corner[c][1], corner[c][2])];
          for (int32_t l = 0; l < 6; ++l) {
            const int32_t a = type->edge_nodes[l][0] - 1, b = type->edge_nodes[l][1] - 1;
            int32_t lo = a, hi = b;
            // Ordering the ends by node number gives the tetrahedra that share an edge the same
            // key, whatever their local direction.
            if (el.nodes[b]->number < el.nodes[a]->number) std::swap(lo, hi);
            const int32_t s = step_of(static_cast<int32_t>(corner[hi][0] - corner[lo][0]),
                                      static_cast<int32_t>(corner[hi][1] - corner[lo][1]),
                                      static_cast<int32_t>(corner[hi][2] - corner[lo][2]));
            const int64_t key = node_index(corner[lo][0], corner[lo][1], corner[lo][2]) * 7 + s;
            if (slot[key] < 0) {
              slot[key] = static_cast<int32_t>(slot_of_edge.size());
              slot_of_edge.push_back(key);
            }
            // The local edge runs a -> b; the global edge lo -> hi.
            el.edges[l] = reinterpret_cast<_EDGE*>(static_cast<intptr_t>(slot[key]));
            bit_set(el.edge_directions, l, lo == a ? 1 : 0);
          }
        }
  // The number of edges is known only now. Until the loop over edge_refs below, the elements' edge
  // pointers hold plain indices into this array and must not be followed.
  mesh->edges.assign(slot_of_edge.size(), _EDGE{});
  for (size_t k = 0; k < slot_of_edge.size(); ++k) {
    _EDGE& edge = mesh->edges[k];
    edge.number = static_cast<int32_t>(k + 1);
    // Undoes the key. On a grid of one cell, key 23 is node index 23 / 7 = 3 with step 23 % 7 = 2;
    // index 3 is (1, 1, 0), and step (0, 0, 1) leads to the end node (1, 1, 1).
    const int64_t from = slot_of_edge[k] / 7;
    const int32_t s = static_cast<int32_t>(slot_of_edge[k] % 7);
    const int64_t i = from % px, j = (from / px) % py, kk = from / (px * py);
    edge.start = &mesh->nodes[from];
    edge.end = &mesh->nodes[node_index(i + STEP[s][0], j + STEP[s][1], kk + STEP[s][2])];
    edge.unknowns = new_unknown_list(1);
    edge.unknowns->links[0] = {1.0, static_cast<int32_t>(k + 1), A_EDGE};
  }
  for (_EDGE*& ref : mesh->edge_refs) ref = &mesh->edges[static_cast<size_t>(reinterpret_cast<intptr_t>(ref))];
  // The global view points into the vectors of mesh, so mesh has to outlive its use and the
  // vectors must not be resized meanwhile.
  no_nodes = static_cast<int32_t>(mesh->nodes.size());
  nodes = mesh->nodes.data();
  no_edges = static_cast<int32_t>(mesh->edges.size());
  edges = mesh->edges.data();
  no_v_elements = static_cast<int32_t>(mesh->elements.size());
  v_elements = mesh->elements.data();
}

void clear_tetra_mesh_view() { reset_mesh_view(); }
