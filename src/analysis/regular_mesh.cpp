// The node and edge tables of the regular-mesh regions: every node and edge
// of a layered conductor found by (layer, position in the base layer).
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis/regular_mesh_region.h"
#include "basic/allocation.h"
#include "basic/failure.h"
#include "fem/element_types.h"
#include "fem/point.h"
#include "io/files.h"
#include "io/initial_conditions.h"
#include "io/potential_gauge.h"
#include "mesh/meshed_model.h"
#include "mesh/partner_lists.h"
#include "property/mat_property.h"

namespace {

// Sorts the nodes and edges of each layered region into tables indexed by layer times row length
// plus column, where a column is a node or edge of the base layer. The base layer is found first,
// the other nodes are placed above it by distance or angle, and the edges are then classed as
// joining two layers or lying within one. Anything that does not fit the stack ends in an error
// naming the region. Marking the edges shared between regions and printing both read the finished
// tables, so they must come after the build.
constexpr double pi = 3.14159265358979323846;

// Where a node sits in its region's table.
struct _SLOT {
  int32_t row;  // -1: not in the table
  int32_t column;
};

// Does not return, so the callers go on as if the tested condition were false. The index g counts
// from 0 and the message from 1.
[[noreturn]] void refuse(int32_t g, const std::string& text) {
  fail_logic_error("Regular-mesh region " + std::to_string(g + 1) +
                   " of block \"14_2_Regular_Mesh_Condition_for_STEADY_CURRENT\": " + text +
                   " A region is a stack of REGULAR_NDIV identical layers of prisms or hexahedra "
                   "over one period of the first periodic condition: check its mesh, "
                   "REGULAR_NDIV and DISTANCE_JUDGE.\n");
}

bool listed(const _REGULAR_MESH_REGION& r, int32_t id) {
  for (int32_t k = 0; k < r.material_count; ++k)
    if (r.material_ids[k] == id) return true;
  return false;
}

// Brings an angle into the range above -pi up to and including pi, so that differences across the
// cut compare correctly: 1.5 pi becomes -0.5 pi, and -pi becomes pi.
double wrapped(double angle) {
  while (angle > pi) angle -= 2.0 * pi;
  while (angle <= -pi) angle += 2.0 * pi;
  return angle;
}

// A related node found by node_find_related is enough for either kind of region. The axis counts
// as base only in a rotation, and the angle test serves only a full turn.
bool is_base_node(const _REGULAR_MESH_REGION& r, const _NODE* node) {
  if (node_find_related(node, 0, 1) != nullptr) return true;
  if (r.rotation == 0) return false;
  if (node_on_axis(node) != 0) return true;
  // In a full turn the base is the set of nodes within half a pitch of initial_phase, which leaves
  // room for rounding without reaching the next layer.
  return r.full_turn != 0 &&
         std::fabs(wrapped(std::atan2(node->position.y, node->position.x) - initial_phase)) <
             r.pitch / 2.0;
}

// The layer of node above base, or 0 when it lies above no layer of base.
int32_t layer_above(const _REGULAR_MESH_REGION& r, const _NODE* node, const _NODE* base) {
  double along = 0.0;
  if (r.rotation != 0) {
    MY_POINT a, b;
    node_cylindrical(node, &a);
    node_cylindrical(base, &b);
    const double dr = a.x - b.x, dz = a.z - b.z;
    // The base node must have the same radius and height within distance_judge. Written as a
    // negated comparison, the test also turns away a distance that is not a number.
    if (!(dr * dr + dz * dz < distance_judge * distance_judge)) return 0;
    along = a.y - b.y;
    // Angles are counted forward from the base, so a node at -0.5 pi above a base at 0 lies 1.5 pi
    // along.
    if (along < 0.0) along += 2.0 * pi;
  } else {
    const double* d = r.direction;
    const double segment[6] = {base->position.x,        base->position.y,
                               base->position.z,        base->position.x + d[0],
                               base->position.y + d[1], base->position.z + d[2]};
    if (node_on_line(node, segment, 0) == 0) return 0;
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // The offset from the base node projected on the unit direction, negative for a node behind
    // the base, which then yields layer 0.
    along = (d[0] * (node->position.x - base->position.x) +
             d[1] * (node->position.y - base->position.y) +
             d[2] * (node->position.z - base->position.z)) /
            length;
  }
  // The 0.1 keeps rounding from dropping a node one layer when the value is cut to an integer:
  // 1.95 pitches give 2.05 and layer 2, where plain truncation gives 1. Layer k thus takes offsets
  // from k - 0.1 to just under k + 0.9 pitches.
  const double layer = along / r.pitch + 0.1;
  // The range is tested before the conversion, since casting a double that does not fit an int32_t
  // is undefined.
  return layer >= 1.0 && layer < 2147483647.0 ? static_cast<int32_t>(layer) : 0;
}

std::string node_name(const _NODE* node) { return "node " + std::to_string(node->number); }
std::string edge_name(const _EDGE* edge) {
  return "edge " + std::to_string(edge->number) + " (nodes " + std::to_string(edge->start->number) +
         " and " + std::to_string(edge->end->number) + ")";
}

// Rebuilds the tables of region g from the mesh. The steps depend on each other: base nodes define
// the columns, columns place the other nodes, and the node slots then decide where each edge goes.
// The tables hold pointers into the mesh arrays and do not own what they point to.
void build_region(int32_t g) {
  _REGULAR_MESH_REGION& r = regular_mesh_regions.records[g];
  std::free(r.nodes);
  std::free(r.parallel);
  std::free(r.transverse);
  r.nodes = nullptr, r.parallel = nullptr, r.transverse = nullptr;
  const int32_t L = r.layers;
  // 1. The nodes of the region's volume elements.
  std::vector<uint8_t> marked(static_cast<size_t>(no_nodes), 0);
  for (int32_t e = 0; e < no_v_elements; ++e) {
    const _V_ELEMENT& element = v_elements[e];
    const _MAT_PROPERTY* material = element.material.property;
    if (material == nullptr || !listed(r, material->mat_id)) continue;
    for (int32_t k = 0; k < element.type->node_count; ++k) {
      // The position in the global node array serves as key for the marks and slots, so an element
      // node outside that array is an error.
      const ptrdiff_t i = element.nodes[k] - nodes;
      QVX_CHECK(i >= 0 && i < no_nodes);
      marked[static_cast<size_t>(i)] = 1;
    }
  }
  // 2, 3. The base layer, in node order.
  std::vector<_SLOT> slot(static_cast<size_t>(no_nodes), _SLOT{-1, 0});
  std::vector<_NODE*> base;
  for (int32_t i = 0; i < no_nodes; ++i)
    if (marked[i] != 0 && is_base_node(r, &nodes[i])) {
      slot[i] = {0, static_cast<int32_t>(base.size())};
      base.push_back(&nodes[i]);
    }
  const int32_t n = static_cast<int32_t>(base.size());
  int32_t marked_count = 0;
  for (uint8_t m : marked) marked_count += m;
  // A region without marked nodes is let through; n is then 0 and the loops over its columns do
  // nothing.
  if (n == 0 && marked_count > 0)
    refuse(g, "none of its nodes lies on the first face of the periodic condition (the base "
              "layer).");
  // Each layer holds n nodes of the mesh, so the table is bounded by it.
  if (static_cast<int64_t>(L) * n > static_cast<int64_t>(marked_count) + n)
    refuse(g, "its " + std::to_string(marked_count) + " nodes cannot form " +
                  std::to_string(L) + " layers of " + std::to_string(n) + " base nodes.");
  r.nodes_per_layer = n;
  const size_t rows = static_cast<size_t>(L) + 1;
  // Rows 0 to L, one more than there are layers of elements. A null entry means that the place is
  // still free, which the duplicate and gap tests below rely on.
  r.nodes = QVX_CALLOC(_NODE*, rows * static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) {
    r.nodes[j] = base[j];
    // After a full turn the top of the last layer is the base again, so row L repeats row 0.
    if (r.full_turn != 0) r.nodes[static_cast<size_t>(L) * n + j] = base[j];
  }
  // 4. Every other node above its base node.
  for (int32_t i = 0; i < no_nodes; ++i) {
    if (marked[i] == 0 || slot[i].row == 0) continue;
    _NODE* node = &nodes[i];
    // The search ends at the first base node that the node lies above.
    for (int32_t j = 0; j < n && slot[i].row < 0; ++j) {
      const int32_t layer = layer_above(r, node, base[j]);
      if (layer == 0) continue;
      // In a full turn row L is already the base, so the highest layer a separate node may take is
      // L - 1.
      if (layer > L - r.full_turn)
        refuse(g, node_name(node) + " lies in layer " + std::to_string(layer) +
                      " above base " + node_name(base[j]) + ", beyond the stack's last layer.");
      // A reference into the table, so the assignment below fills the entry itself.
      _NODE*& place = r.nodes[static_cast<size_t>(layer) * n + j];
      if (place != nullptr)
        refuse(g, node_name(node) + " and " + node_name(place) + " both lie in layer " +
                      std::to_string(layer) + " above base " + node_name(base[j]) + ".");
      place = node;
      slot[i] = {layer, j};
    }
    if (slot[i].row < 0) refuse(g, node_name(node) + " lies above none of its base nodes.");
  }
  // Every column is full. A node on the axis of a rotation stands in every
  // layer of its column itself: it does not move, and its layers differ by
  // nothing.
  std::vector<uint8_t> axis(static_cast<size_t>(n), 0);
  for (int32_t j = 0; j < n; ++j) {
    axis[j] = r.rotation != 0 && node_on_axis(base[j]) != 0 ? 1 : 0;
    for (int32_t l = 1; l <= L; ++l) {
      _NODE*& place = r.nodes[static_cast<size_t>(l) * n + j];
      // Must come before the null test, because no separate nodes exist for the upper layers of an
      // axis column.
      if (axis[j] != 0) place = base[j];
      if (place == nullptr)
        refuse(g, "no node lies in layer " + std::to_string(l) + " above base " +
                      node_name(base[j]) + ".");
    }
  }
  // 5. The base edges, in edge-table order, by the columns they join.
  std::vector<_EDGE*> base_edges;
  std::map<std::pair<int32_t, int32_t>, int32_t> by_columns;
  const auto at = [&](const _NODE* node) -> const _SLOT& {
    return slot[static_cast<size_t>(node - nodes)];
  };
  for (int32_t k = 0; k < no_edges; ++k) {
    const _EDGE* edge = &edges[k];
    // Nodes outside the region have row -1 and are passed over here as well.
    if (at(edge->start).row != 0 || at(edge->end).row != 0) continue;
    const int32_t a = at(edge->start).column, b = at(edge->end).column;
    // The smaller column comes first in the key, so an edge is found whichever way it runs. The
    // value stored is the edge's column in the transverse table.
    by_columns[{std::min(a, b), std::max(a, b)}] = static_cast<int32_t>(base_edges.size());
    base_edges.push_back(&edges[k]);
  }
  const int32_t m = static_cast<int32_t>(base_edges.size());
  r.transverse_per_layer = m;
  // The edges between layers need L rows, one per gap, while the edges within layers need L + 1,
  // one per node layer.
  r.parallel = QVX_CALLOC(_REGULAR_EDGE_ENTRY, static_cast<size_t>(L) * static_cast<size_t>(n));
  r.transverse = QVX_CALLOC(_REGULAR_TRANSVERSE_ENTRY, rows * static_cast<size_t>(m));
  // An edge along the axis is its own image in every layer.
  for (int32_t i = 0; i < m; ++i) {
    const int32_t a = at(base_edges[i]->start).column, b = at(base_edges[i]->end).column;
    const int32_t last = axis[a] != 0 && axis[b] != 0 ? L : 0;
    for (int32_t l = 0; l <= last; ++l)
      r.transverse[static_cast<size_t>(l) * m + i] = {base_edges[i], 1, a, b};
  }
  // 6. Every edge between two nodes of the region.
  for (int32_t k = 0; k < no_edges; ++k) {
    _EDGE* edge = &edges[k];
    const size_t s = static_cast<size_t>(edge->start - nodes), e = static_cast<size_t>(edge->end - nodes);
    if (marked[s] == 0 || marked[e] == 0) continue;
    // Copies, because the closing of a full turn and the axis rule change the layers for this edge
    // alone.
    int32_t rs = slot[s].row, re = slot[e].row;
    if (slot[s].column == slot[e].column) {
      // A full turn closes layer L - 1 on layer 0.
      if (r.full_turn != 0 && rs == 0 && re != 1) rs = L;
      if (r.full_turn != 0 && re == 0 && rs != 1) re = L;
      // With L = 4 in a full turn, an edge from a base node to a layer 3 node has rows 0 and 3.
      // The start row becomes 4, so the edge is stored in row 3 with sign -1, as it runs
      // downwards.
      const int32_t lower = std::min(rs, re);
      if (std::abs(rs - re) != 1)
        refuse(g, edge_name(edge) + " joins layers " + std::to_string(rs) + " and " +
                      std::to_string(re) + " of one column.");
      // The sign is 1 when the edge runs from the lower layer to the upper one.
      r.parallel[static_cast<size_t>(lower) * n + slot[s].column] = {edge,
                                                                     int16_t(rs == lower ? 1 : -1)};
      continue;
    }
    if (rs == 0 && re == 0) continue;  // a base edge, already in row 0
    // A node on the axis belongs to every layer.
    if (axis[slot[s].column] != 0) rs = re;
    // The slot of an axis node always says row 0, so it takes the layer of the other end: an edge
    // from the axis to a node in layer 3 goes into row 3. Edges with both ends on the axis have
    // left the loop above.
    if (axis[slot[e].column] != 0) re = rs;
    if (rs != re)
      refuse(g, edge_name(edge) + " joins layers " + std::to_string(std::min(rs, re)) + " and " +
                    std::to_string(std::max(rs, re)) + " across the stack.");
    const int32_t a = slot[s].column, b = slot[e].column;
    const auto found = by_columns.find({std::min(a, b), std::max(a, b)});
    if (found == by_columns.end())
      refuse(g, edge_name(edge) + " in layer " + std::to_string(rs) +
                    " has no edge of the base layer below it.");
    const _EDGE* below = base_edges[found->second];
    // The sign compares the edge with its base edge. If the base edge runs from column 2 to 5 and
    // this one from 5 to 2, the sign is -1, and the entry still keeps the columns in the base
    // order 2, 5.
    const int16_t sign = at(below->start).column == a ? 1 : -1;
    r.transverse[static_cast<size_t>(rs) * m + found->second] = {
        edge, sign, at(below->start).column, at(below->end).column};
  }
  // Axis columns are exempt, as no edge joins a node to itself. Their entries keep a null edge,
  // which every reader of the parallel table must expect.
  for (int32_t l = 0; l < L; ++l)
    for (int32_t j = 0; j < n; ++j)
      if (axis[j] == 0 && r.parallel[static_cast<size_t>(l) * n + j].edge == nullptr)
        refuse(g, "no edge joins layers " + std::to_string(l) + " and " +
                      std::to_string(l + 1) + " above base " + node_name(base[j]) + ".");
  // Row L of a full turn is not required to be filled, since its edges are those of row 0.
  for (int32_t l = 1; l <= L - r.full_turn; ++l)
    for (int32_t i = 0; i < m; ++i)
      if (r.transverse[static_cast<size_t>(l) * m + i].edge == nullptr)
        refuse(g, "layer " + std::to_string(l) + " has no edge above base " +
                      edge_name(base_edges[i]) + ".");
}

}  // namespace

void free_regular_mesh_tables() {
  for (int32_t g = 0; g < regular_mesh_regions.count; ++g) {
    _REGULAR_MESH_REGION& r = regular_mesh_regions.records[g];
    std::free(r.nodes);
    std::free(r.parallel);
    std::free(r.transverse);
    // Nulling the pointers allows a second call or a later rebuild, which frees them again. The
    // counts in the record stay as they were.
    r.nodes = nullptr, r.parallel = nullptr, r.transverse = nullptr;
  }
}

void build_regular_mesh() {
  for (int32_t g = 0; g < regular_mesh_regions.count; ++g) {
    build_region(g);
    // Each region is printed as soon as it is built, so regions finished before a failing one are
    // already in the check file.
    if (check_file != nullptr && check_file->stream != nullptr)
      print_regular_mesh(check_file->stream, regular_mesh_regions.records[g]);
  }
}

// Sets EDGE_LAYERED on the edges between layers that stand above base nodes shared by two or more
// regions. Nodes are compared by address, which works because all regions point into the same node
// array. Nothing is marked when fixed_coordinate is set.
void connect_regular_mesh_regions() {
  if (fixed_coordinate != 0) return;
  const int32_t count = regular_mesh_regions.count;
  std::vector<std::vector<uint8_t>> shared(static_cast<size_t>(count));
  for (int32_t g = 0; g < count; ++g)
    shared[g].assign(static_cast<size_t>(regular_mesh_regions.records[g].nodes_per_layer), 0);
  // Each pair of regions is compared once and the mark set on both sides. All pairs are done
  // before the flags are set.
  for (int32_t g = 0; g < count; ++g)
    for (int32_t h = g + 1; h < count; ++h) {
      const _REGULAR_MESH_REGION& a = regular_mesh_regions.records[g];
      const _REGULAR_MESH_REGION& b = regular_mesh_regions.records[h];
      for (int32_t i = 0; i < a.nodes_per_layer; ++i)
        for (int32_t j = 0; j < b.nodes_per_layer; ++j)
          if (a.nodes[i] == b.nodes[j]) shared[g][i] = shared[h][j] = 1;
    }
  for (int32_t g = 0; g < count; ++g) {
    const _REGULAR_MESH_REGION& r = regular_mesh_regions.records[g];
    for (int32_t l = 0; l < r.layers; ++l)
      for (int32_t j = 0; j < r.nodes_per_layer; ++j) {
        _EDGE* edge = r.parallel[static_cast<size_t>(l) * r.nodes_per_layer + j].edge;
        // An axis column has no edge to flag. The bit is added to the existing flags, so reaching
        // the same edge from both regions does no harm.
        if (shared[g][j] != 0 && edge != nullptr) edge->flags |= EDGE_LAYERED;
      }
  }
}

// Writes one line per layer, with 0 for an empty place. Edge numbers carry the sign of their
// direction, so -12 is edge 12 running against its reference.
void print_regular_mesh(FILE* stream, const _REGULAR_MESH_REGION& r) {
  const int32_t L = r.layers, n = r.nodes_per_layer, m = r.transverse_per_layer;
  std::fprintf(stream,
               "\n\n*********** Regular mesh **********************************************\n");
  std::fprintf(stream, "     number of layers     = %d\n", L);
  std::fprintf(stream, "     number of base_nodes = %d\n", n);
  std::fprintf(stream, "     number of base_edges = %d\n", m);
  std::fprintf(stream, "------------ nodes ----------------------\n");
  // Goes up to row L, so a full turn shows its base nodes again in the last line.
  for (int32_t l = 0; l <= L && r.nodes != nullptr; ++l) {
    for (int32_t j = 0; j < n; ++j) {
      const _NODE* node = r.nodes[static_cast<size_t>(l) * n + j];
      std::fprintf(stream, "%d  ", node != nullptr ? node->number : 0);
    }
    std::fprintf(stream, "\n");
  }
  std::fprintf(stream, "\n------------ transverse edges  ----------------------\n");
  // Leaves out row L of a full turn, which may hold empty entries.
  for (int32_t l = 0; l <= L - r.full_turn && r.transverse != nullptr; ++l) {
    for (int32_t i = 0; i < m; ++i) {
      const _REGULAR_TRANSVERSE_ENTRY& t = r.transverse[static_cast<size_t>(l) * m + i];
      std::fprintf(stream, "%d  ", t.edge != nullptr ? t.sign * t.edge->number : 0);
    }
    std::fprintf(stream, "\n");
  }
  std::fprintf(stream, "\n------------ parallel edges  ----------------------\n");
  for (int32_t l = 0; l < L && r.parallel != nullptr; ++l) {
    for (int32_t j = 0; j < n; ++j) {
      const _REGULAR_EDGE_ENTRY& p = r.parallel[static_cast<size_t>(l) * n + j];
      std::fprintf(stream, "%d  ", p.edge != nullptr ? p.sign * p.edge->number : 0);
    }
    std::fprintf(stream, "\n");
  }
}
