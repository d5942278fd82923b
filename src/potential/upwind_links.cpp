// Up-wind and down-wind links between consecutive layers.
#include "potential/upwind_links.h"

#include "analysis/regular_mesh_region.h"
#include "io/potential_gauge.h"
#include "mesh/mesh_settings.h"
#include "potential/unknown_list.h"

namespace {

// One contribution c_own x weight x (first link of code on the neighbour).
struct _NEIGHBOUR_TERM {
  // Borrowed list that add_terms searches; list_of makes it null where the table position holds no
  // edge or node.
  const _UNKNOWN_LIST* neighbour;
  double factor;  // everything but the neighbour's own coefficient
};

// Adds the terms as links of code unless the list has one already; a
// neighbour without its link adds nothing.
void add_terms(_UNKNOWN_LIST** list, int32_t code, int32_t neighbour_code,
               const _NEIGHBOUR_TERM* terms, int32_t n, bool neighbour_coefficient) {
  // The test stands before the loop, so several terms of one call can share a code, but a later
  // call with that code changes nothing. All terms of a link must therefore come in a single call,
  // and an edge shared by two regions keeps the links it got first.
  if (find_unknown_link(*list, code) != nullptr) return;
  for (int32_t t = 0; t < n; ++t) {
    const _UNKNOWN_LINK* link = find_unknown_link(terms[t].neighbour, neighbour_code);
    if (link == nullptr) continue;
    // Edges carry the neighbour's coefficient into the new link: a coefficient of -1 with a factor
    // of -1 gives 1. Nodes use the factor alone.
    const double c = neighbour_coefficient ? link->coefficient : 1.0;
    *list = merge_unknown_link(*list, link->unknown, terms[t].factor * c, code, nullptr);
  }
}

// The list of an edge or node of the tables; the columns of nodes on the
// axis of a rotation have no parallel edges and no nodes above the base.
const _UNKNOWN_LIST* list_of(const _EDGE* edge) { return edge != nullptr ? edge->unknowns : nullptr; }
const _UNKNOWN_LIST* list_of(const _NODE* node) { return node != nullptr ? node->unknowns : nullptr; }

// Rows run from 0 to L - 1 and both ends wrap with the factor wp: for L = 4, row 0 takes row 3 as
// its up-wind neighbour and row 3 takes row 0 as its down-wind one.
void parallel_pass(const _REGULAR_MESH_REGION& r, double wp) {
  const int32_t L = r.layers, n = r.nodes_per_layer;
  for (int32_t k = 0; k < L; ++k) {
    for (int32_t i = 0; i < n; ++i) {
      const _REGULAR_EDGE_ENTRY& e = r.parallel[k * n + i];
      if (e.edge == nullptr) continue;
      // With a fixed coordinate both links lead back to the edge's own A_EDGE unknown. No other
      // entry and no period is involved, so neither the signs nor wp enter the factor.
      if (fixed_coordinate != 0) {
        const _NEIGHBOUR_TERM own[1] = {{e.edge->unknowns, 1.0}};
        add_terms(&e.edge->unknowns, UPWIND, A_EDGE, own, 1, true);
        add_terms(&e.edge->unknowns, DOWNWIND, A_EDGE, own, 1, true);
        continue;
      }
      const int32_t up = k > 0 ? k - 1 : L - 1;
      const double w_up = k > 0 ? 1.0 : wp;
      const int32_t down = k < L - 1 ? k + 1 : 0;
      const double w_down = k < L - 1 ? 1.0 : wp;
      const _REGULAR_EDGE_ENTRY& u = r.parallel[up * n + i];
      const _REGULAR_EDGE_ENTRY& d = r.parallel[down * n + i];
      // The product of the two signs turns the neighbour's value into this edge's direction.
      // Across the period, u.sign = -1, e.sign = 1 and wp = -1 give a factor of 1.
      const _NEIGHBOUR_TERM up_term[1] = {{list_of(u.edge), u.sign * w_up * e.sign}};
      const _NEIGHBOUR_TERM down_term[1] = {{list_of(d.edge), d.sign * w_down * e.sign}};
      add_terms(&e.edge->unknowns, UPWIND, A_EDGE, up_term, 1, true);
      add_terms(&e.edge->unknowns, DOWNWIND, A_EDGE, down_term, 1, true);
    }
  }
}

void transverse_pass(const _REGULAR_MESH_REGION& r, double wp) {
  const int32_t L = r.layers, n = r.nodes_per_layer, m = r.transverse_per_layer;
  const bool full = r.full_turn != 0;
  // Without a full turn the table holds an extra layer L, the image of layer 0 one period further;
  // a full turn has no such copy and ends at L - 1.
  const int32_t last_layer = L - (full ? 1 : 0);
  for (int32_t k = 0; k <= last_layer; ++k) {
    for (int32_t j = 0; j < m; ++j) {
      const _REGULAR_TRANSVERSE_ENTRY& t = r.transverse[k * m + j];
      if (t.edge == nullptr) continue;
      // Up-wind: layer k - 1, or L - 1 across the period.
      const int32_t up = k > 0 ? k - 1 : L - 1;
      const double w_up = k > 0 ? 1.0 : wp;
      const _REGULAR_TRANSVERSE_ENTRY& tu = r.transverse[up * m + j];
      _NEIGHBOUR_TERM up_terms[3] = {{list_of(tu.edge), tu.sign * w_up * t.sign}};
      int32_t up_count = 1;
      // With a fixed coordinate the edge is followed around the face between the layers: back
      // along the parallel edge at the first node, across on the up-wind layer, then forward along
      // the one at the second node. Hence the minus for pa and the plus for pb.
      if (fixed_coordinate != 0) {
        const _REGULAR_EDGE_ENTRY& pa = r.parallel[up * n + t.first];
        const _REGULAR_EDGE_ENTRY& pb = r.parallel[up * n + t.second];
        up_terms[up_count++] = {list_of(pa.edge), -pa.sign * t.sign * w_up};
        up_terms[up_count++] = {list_of(pb.edge), pb.sign * t.sign * w_up};
      }
      add_terms(&t.edge->unknowns, UPWIND, A_EDGE, up_terms, up_count, true);
      // Down-wind: layer k + 1; the extra layer closes on layer 1, a full
      // turn on layer 0.
      int32_t down = k + 1;
      double w_down = 1.0;
      // For L = 4, layer 4 matches layer 0 up to wp, so its successor is layer 1; choosing layer 0
      // would link the edge to its own image.
      if (!full && k == L) {
        down = 1;
        w_down = wp;
      } else if (full && k == L - 1) {
        down = 0;
      }
      const _REGULAR_TRANSVERSE_ENTRY& td = r.transverse[down * m + j];
      _NEIGHBOUR_TERM down_terms[3] = {{list_of(td.edge), td.sign * w_down * t.sign}};
      int32_t down_count = 1;
      if (fixed_coordinate != 0) {
        // The parallel table has no row L. The extra layer uses row 0, which leads from layer 0 to
        // layer 1 and so fits down = 1.
        const int32_t layer = k < L ? k : 0;
        const _REGULAR_EDGE_ENTRY& pa = r.parallel[layer * n + t.first];
        const _REGULAR_EDGE_ENTRY& pb = r.parallel[layer * n + t.second];
        // The path now leaves along the first node's edge and returns along the second's, so both
        // signs are the reverse of the up-wind case.
        down_terms[down_count++] = {list_of(pa.edge), pa.sign * t.sign * w_down};
        down_terms[down_count++] = {list_of(pb.edge), -pb.sign * t.sign * w_down};
      }
      add_terms(&t.edge->unknowns, DOWNWIND, A_EDGE, down_terms, down_count, true);
    }
  }
}

void node_pass(const _REGULAR_MESH_REGION& r, double wp) {
  // Either setting suppresses the node links only; the edge passes do not depend on this test.
  if (potential_without_phi == 1 || phi_option != 0) return;
  const int32_t L = r.layers, n = r.nodes_per_layer;
  const bool full = r.full_turn != 0;
  const int32_t last_layer = L - (full ? 1 : 0);
  for (int32_t l = 0; l <= last_layer; ++l) {
    for (int32_t i = 0; i < n; ++i) {
      _NODE* node = r.nodes[l * n + i];
      if (node == nullptr) continue;
      const int32_t up = l > 0 ? l - 1 : L - 1;
      const _NEIGHBOUR_TERM up_term[1] = {{list_of(r.nodes[up * n + i]), l > 0 ? 1.0 : wp}};
      // Passing false takes just the unknown from the neighbour's PHI_NODE link, so the new link
      // weighs 1 or wp whatever coefficient is stored there.
      add_terms(&node->unknowns, UPWIND, PHI_NODE, up_term, 1, false);
      int32_t down = l + 1;
      double w_down = 1.0;
      if (!full && l == L) {
        down = 1;
        w_down = wp;
      } else if (full && l == L - 1) {
        down = 0;
      }
      const _NEIGHBOUR_TERM down_term[1] = {{list_of(r.nodes[down * n + i]), w_down}};
      add_terms(&node->unknowns, DOWNWIND, PHI_NODE, down_term, 1, false);
    }
  }
}

}  // namespace

void define_upwind_links() {
  // Only the first periodic condition is consulted, and its sign serves all regions. With no
  // condition, or another symmetry value, values cross the period unchanged.
  const double wp = mesh_settings.periodic_condition_count > 0 &&
                            mesh_settings.periodic_conditions[0].symmetry == 1
                        ? -1.0
                        : 1.0;
  for (int32_t g = 0; g < regular_mesh_regions.count; ++g) {
    const _REGULAR_MESH_REGION& region = regular_mesh_regions.records[g];
    // The passes read A_EDGE and PHI_NODE links but add UPWIND and DOWNWIND ones, so a link made
    // by one pass does not become a source for the next.
    parallel_pass(region, wp);
    transverse_pass(region, wp);
    node_pass(region, wp);
  }
}
