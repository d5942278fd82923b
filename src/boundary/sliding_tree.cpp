// The tree gauge of sliding models (TREE_GAUGE 4): a spanning forest of the
// edges that leave the sliding faces inside the sliding volume elements.
#include <cstdint>
#include <numeric>
#include <vector>

#include "basic/failure.h"
#include "fem/element_types.h"
#include "fem/tree_gauge.h"
#include "io/analysis_type.h"
#include "mesh/interface_services.h"
#include "mesh/meshed_model.h"

namespace {

// Components of the nodes of the view; find with path halving.
struct _COMPONENTS {
  std::vector<int32_t> parent;
  explicit _COMPONENTS(int32_t n) : parent(static_cast<size_t>(n)) {
    std::iota(parent.begin(), parent.end(), 0);
  }
  int32_t find(int32_t i) {
    while (parent[static_cast<size_t>(i)] != i) {
      parent[static_cast<size_t>(i)] = parent[static_cast<size_t>(parent[static_cast<size_t>(i)])];
      i = parent[static_cast<size_t>(i)];
    }
    return i;
  }
};

}  // namespace

// Every edge taken joins two components and no edge closes a loop, so the
// taken edges form a forest; the edges are taken in element order and, per
// element, in its edge order.
void build_sliding_tree() {
  if (analysis_type.motion_sliding == 0)
    fail_invalid_argument(
        "TREE_GAUGE 4 builds the tree gauge on the sliding surfaces, and this job has none. "
        "Give another TREE_GAUGE.\n");
  _EDGE* e = edges;
  for (int32_t i = 0; i < no_edges && e != nullptr; ++i, e = e->next) e->flags &= ~EDGE_TREE;
  _COMPONENTS components(no_nodes);
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& element = v_elements[i];
    if ((element.flags & V_ELEMENT_SLIDE) == 0 || element.edges == nullptr) continue;
    for (int32_t k = 0; k < element.type->edge_count; ++k) {
      _EDGE* edge = element.edges[k];
      if (edge->slide != 0 || edge->start->sliding_face == 0 || coil_interface_edge(edge)) continue;
      const int32_t a = components.find(static_cast<int32_t>(edge->start - nodes));
      const int32_t b = components.find(static_cast<int32_t>(edge->end - nodes));
      if (a == b) continue;
      edge->flags |= EDGE_TREE;
      components.parent[static_cast<size_t>(b)] = a;
    }
  }
}
