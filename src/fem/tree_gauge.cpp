// The tree gauge over the edges of the current mesh view.
#include "fem/tree_gauge.h"

#include <cstddef>
#include <numeric>
#include <string>
#include <unordered_set>
#include <vector>

#include "basic/failure.h"
#include "fem/element_types.h"
#include "io/potential_gauge.h"
#include "io/shape_function_order.h"
#include "mesh/element_access.h"
#include "mesh/interface_services.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_numbering.h"

namespace {

// Disjoint sets of node indices with path halving and union by size.
struct NODE_SETS {
  std::vector<int32_t> parent;
  std::vector<int32_t> size;

  explicit NODE_SETS(int32_t n) : parent(static_cast<size_t>(n)), size(static_cast<size_t>(n), 1) {
    std::iota(parent.begin(), parent.end(), 0);
  }
  int32_t find(int32_t i) {
    while (parent[i] != i) {
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  }
  // Joins the sets of a and b; false when they were one set already.
  bool unite(int32_t a, int32_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return false;
    if (size[a] < size[b]) std::swap(a, b);
    parent[b] = a;
    size[a] += size[b];
    return true;
  }
};

bool has_partner_edges(const _EDGE* edge) {
  return edge->related != nullptr && (edge->related->count & 3u) != 0;
}

// The first face line of the second-order tetrahedral sets, or -1. A face
// line (from one mid-edge node to another) carries a genuine curl function,
// never part of a gradient: in the 24-edge set the gradients of the ten
// nodal functions are sums over the half edges alone, in the 18-edge set
// those of the four corner functions sums over the corner edges alone. A
// face line in the tree would fix a curl unknown; the face elimination
// removes one face line per face afterwards, so such a tree edge would even
// leave a gradient free.
int32_t first_face_line(const _V_ELEMENT_TYPE* type) {
  if (type->index == TETRA_N10E24) return 12;
  if (type->index == TETRA_N10E18) return 6;
  return -1;
}

// Edges that may not enter the tree: the face lines of the view's elements.
std::unordered_set<const _EDGE*> face_lines_of_elements() {
  std::unordered_set<const _EDGE*> lines;
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& element = v_elements[i];
    const int32_t first = element.edges == nullptr ? -1 : first_face_line(element.type);
    if (first < 0) continue;
    for (int32_t k = first; k < element.type->edge_count; ++k) lines.insert(element.edges[k]);
  }
  return lines;
}

// The elimination of BIRO_STYLE keeps one half-edge function per element
// edge, chosen by node numbers: what remains holds no gradient basis that a
// tree of edges could take away, so the gauge is refused rather than left to
// fix genuine unknowns.
void refuse_tree_with_numbered_elimination() {
  if (biro_style == 0) return;
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const int32_t type = v_elements[i].type->index;
    if (type != TETRA_N10E24 && type != HEXA_N20E36) continue;
    fail_invalid_argument("TREE_GAUGE " + std::to_string(tree_gauge) +
                          " cannot be used with BIRO_STYLE and the edge set " +
                          v_elements[i].type->name +
                          ": that elimination leaves no gradient basis for a tree. Use "
                          "TREE_GAUGE -1 or no BIRO_STYLE.\n");
  }
}

// Makes the edge a tree edge when it joins two sets.
void try_tree_edge(NODE_SETS* sets, _EDGE* edge) {
  // The diagonal of a quadrilateral/triangle joint has no value of its own.
  if ((edge->flags & EDGE_NONCONFORMAL_INSIDE) != 0) return;
  if (sets->unite(view_node_index(edge->start), view_node_index(edge->end)))
    edge->flags |= EDGE_TREE;
}

// Where conductor edges keep their unknowns whatever the tree, the gauge
// freedom left is one constant per conductor: each conductor is one node for
// the tree. A conductor left in pieces (an axis option passes its off-axis
// edges over, a surface tree takes only surface edges) would let a tree path
// through the air join two nodes of one conductor and fix the line integral
// of A along it, which the conductor's own unknowns determine.
void join_conductors_whole(NODE_SETS* sets) {
  if (!conductor_tree_edges_keep_unknowns()) return;
  for (_EDGE* edge = edges; edge != nullptr; edge = edge->next) {
    if (edge->flags & EDGE_CND) sets->unite(view_node_index(edge->start), view_node_index(edge->end));
  }
}

}  // namespace

// The edge holds the whole potential A while the coil's region beside it
// takes the reduced one, A - A_coil, and the winding's flux linkage takes
// b . (A - A_coil) over these edges. A tree edge would hold A at zero and
// leave the region -A_coil there, a term that neither the load vector nor
// the flux linkage has a row for: the winding's inductance then depended on
// the tree (a loop over an insulating ring, 11.7 % too much with TREE_GAUGE
// 0, where the ring's edges enter the tree first). The scalar-potential
// regions (POTENTIAL 1, 3) give the coil no such edges, POTENTIAL 4 no edge
// unknowns at all.
bool coil_interface_edge(const _EDGE* edge) {
  return (edge->flags & EDGE_INT_MASK) != 0 && potential_option_b == 0 && potential_option_c == 0;
}

double tree_axis_weight(double dx, double dy, double dz, int32_t axis) {
  const double d[3] = {dx, dy, dz};
  return d[axis] * d[axis] / (dx * dx + dy * dy + dz * dz);
}

void identify_tree() {
  for (_EDGE* edge = edges; edge != nullptr; edge = edge->next) edge->flags &= ~EDGE_TREE;
  const int32_t option = tree_gauge;
  if (option == -1) return;
  if (option == 4) {
    build_sliding_tree();
    return;
  }
  refuse_tree_with_numbered_elimination();
  const std::unordered_set<const _EDGE*> face_lines = face_lines_of_elements();
  NODE_SETS sets(no_nodes);
  // Periodic images are one node for the gauge: a tree path between them
  // would fix the flux through the periodic cross-section.
  for (int32_t i = 0; i < no_nodes; ++i) {
    const _RELATED_LIST* related = nodes[i].related;
    if (related == nullptr) continue;
    for (uint32_t k = 0; k < related->count; ++k)
      sets.unite(i, view_node_index(static_cast<const _NODE*>(related->entries[k].partner)));
  }
  // Fixed edges join their ends without becoming tree edges.
  for (_EDGE* edge = edges; edge != nullptr; edge = edge->next) {
    if (edge->flags & EDGE_BN0)
      sets.unite(view_node_index(edge->start), view_node_index(edge->end));
  }
  if (mesh_settings.far_boundary_condition != 1) {
    for (_EDGE* edge = edges; edge != nullptr; edge = edge->next) {
      if (edge->flags & EDGE_BND)
        sets.unite(view_node_index(edge->start), view_node_index(edge->end));
    }
  }
  // With the electric scalar potential in the dielectric too, a node whose
  // potential is held has no gauge freedom left, and all of them share the
  // same zero: a tree path between two such nodes would fix the line
  // integral of E along it. They are one node for the tree.
  const std::vector<char> held = nodes_holding_their_potential();
  int32_t ground = -1;
  for (int32_t i = 0; i < static_cast<int32_t>(held.size()); ++i) {
    if (held[static_cast<size_t>(i)] == 0) continue;
    if (ground < 0)
      ground = i;
    else
      sets.unite(ground, i);
  }
  if (option == -2) {
    join_conductors_whole(&sets);
    // Generated surface elements in table order: the chain runs from the
    // newest, so collect it and walk it backwards.
    std::vector<_S_ELEMENT*> table;
    for (_S_ELEMENT* s = s_elements; s != nullptr; s = s->next) table.push_back(s);
    for (auto it = table.rbegin(); it != table.rend(); ++it) {
      _S_ELEMENT* s = *it;
      if (s->edges == nullptr) continue;
      for (int32_t k = 0; k < s_element_edge_count(s); ++k) {
        if (!has_partner_edges(s->edges[k]) && face_lines.count(s->edges[k]) == 0)
          try_tree_edge(&sets, s->edges[k]);
      }
    }
    return;
  }
  const int32_t axis = option >= 1 && option <= 3 ? option - 1 : -1;
  for (int32_t pass = 0; pass < 2; ++pass) {
    const uint32_t want_cnd = pass == 0 ? EDGE_CND : 0u;
    for (_EDGE* edge = edges; edge != nullptr; edge = edge->next) {
      if ((edge->flags & EDGE_CND) != want_cnd || has_partner_edges(edge) ||
          face_lines.count(edge) != 0 || coil_interface_edge(edge))
        continue;
      if (axis >= 0) {
        const MY_POINT& a = edge->start->position;
        const MY_POINT& b = edge->end->position;
        if (tree_axis_weight(b.x - a.x, b.y - a.y, b.z - a.z, axis) < TREE_AXIS_WEIGHT_MIN)
          continue;
      }
      try_tree_edge(&sets, edge);
    }
    // After the conductor pass, so that TREE_GAUGE 0 marks the same edges.
    if (pass == 0) join_conductors_whole(&sets);
  }
}
