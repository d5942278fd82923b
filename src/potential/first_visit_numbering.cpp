// Unknown numbers by first visits (see first_visit_numbering.h). Each
// visit is a slot, element times a fixed stride plus its place in the
// element, so slots order as the serial walk visits; an edge or node takes
// the lowest slot that visits it, and its number counts the first slots
// before that one, in fixed chunks of elements whatever the team.
#include "potential/first_visit_numbering.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "basic/blocked_array.h"
#include "basic/failure.h"
#include "basic/unset_allocator.h"
#include "fem/element_types.h"
#include "io/thread_settings.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "potential/unknown_numbering.h"

namespace {

constexpr int32_t NOT_VISITED = INT32_MAX;
// Chunks of elements of the first-slot count: fixed, so that the counts
// are the same for any team.
constexpr int32_t CHUNKS = 256;

int32_t team() { return parallel_threads > 1 ? parallel_threads : 1; }

// first <- min(first, slot), with other threads at the same record.
void lower_to(int32_t* first, int32_t slot) {
  int32_t seen = __atomic_load_n(first, __ATOMIC_RELAXED);
  while (slot < seen &&
         !__atomic_compare_exchange_n(first, &seen, slot, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
  }
}

int32_t chunk_begin(int32_t c) {
  return static_cast<int32_t>(static_cast<int64_t>(no_v_elements) * c / CHUNKS);
}

struct WALK {
  bool edges_numbered;
  const int32_t* marks;
  int32_t node_offset;  // place of node k in its element: node_offset + k
  int32_t stride;

  bool numbers_edges_of(const _V_ELEMENT& element) const {
    return edges_numbered && element.edges != nullptr;
  }
  // body(edge index or -1, node index or -1, slot) for every visit of e
  // that gives or finds a number.
  template <class BODY>
  void visits(int32_t e, BODY body) const {
    const _V_ELEMENT& element = v_elements[e];
    const int32_t base = e * stride;
    if (numbers_edges_of(element))
      for (int32_t k = 0; k < element.type->edge_count; ++k) {
        const _EDGE* edge = element.edges[k];
        if (edge_has_unknown(edge)) body(static_cast<int32_t>(edge - edges), -1, base + k);
      }
    if (marks != nullptr)
      for (int32_t k = 0; k < element.type->node_count; ++k) {
        const int32_t i = static_cast<int32_t>(element.nodes[k] - nodes);
        if (marks[i] != 0) body(-1, i, base + node_offset + k);
      }
  }
};

// Whether the tables allow numbering by first visits; the largest edge and
// node counts of an element go to the walk's stride.
bool tables_allow(WALK* walk) {
  int32_t refused = 0, edge_most = 0, node_most = 0;
#pragma omp parallel num_threads(team()) reduction(| : refused) reduction(max : edge_most, node_most)
  {
#pragma omp for schedule(static) nowait
    for (int32_t e = 0; e < no_v_elements; ++e) {
      const _V_ELEMENT& element = v_elements[e];
      edge_most = std::max(edge_most, element.type->edge_count);
      node_most = std::max(node_most, element.type->node_count);
      if (may_eliminate_edge_functions(&element)) refused = 1;
      if (!walk->numbers_edges_of(element)) continue;
      for (int32_t k = 0; k < element.type->edge_count; ++k) {
        const ptrdiff_t at = element.edges[k] - edges;
        if (at < 0 || at >= no_edges) refused = 1;
      }
    }
#pragma omp for schedule(static) nowait
    for (int32_t i = 0; i < no_edges; ++i)
      if (edges[i].unknowns != nullptr || edges[i].related != nullptr) refused = 1;
#pragma omp for schedule(static) nowait
    for (int32_t i = 0; i < no_nodes; ++i)
      if (nodes[i].unknowns != nullptr || nodes[i].related != nullptr) refused = 1;
  }
  walk->node_offset = edge_most;
  walk->stride = edge_most + node_most;
  // Slots are 32-bit, as the element and unknown numbers are.
  return refused == 0 && static_cast<int64_t>(no_v_elements) * walk->stride < NOT_VISITED;
}

}  // namespace

bool number_by_first_visits(int32_t* last, bool edges_numbered, const int32_t* marks) {
  WALK walk{edges_numbered, marks, 0, 0};
  if (no_v_elements <= 0 || !tables_allow(&walk)) return false;

  // The first slot of every edge and node.
  UNSET_VECTOR<int32_t> first_edge(static_cast<size_t>(std::max(no_edges, 0)));
  UNSET_VECTOR<int32_t> first_node(static_cast<size_t>(std::max(no_nodes, 0)));
#pragma omp parallel num_threads(team())
  {
#pragma omp for schedule(static) nowait
    for (int32_t i = 0; i < no_edges; ++i) first_edge[static_cast<size_t>(i)] = NOT_VISITED;
#pragma omp for schedule(static)
    for (int32_t i = 0; i < no_nodes; ++i) first_node[static_cast<size_t>(i)] = NOT_VISITED;
#pragma omp for schedule(static)
    for (int32_t e = 0; e < no_v_elements; ++e)
      walk.visits(e, [&](int32_t edge, int32_t node, int32_t slot) {
        lower_to(edge >= 0 ? &first_edge[static_cast<size_t>(edge)]
                           : &first_node[static_cast<size_t>(node)],
                 slot);
      });
  }
  auto first_of = [&](int32_t edge, int32_t node) {
    return edge >= 0 ? first_edge[static_cast<size_t>(edge)] : first_node[static_cast<size_t>(node)];
  };

  // Numbers in first-slot order: the first slots of each chunk, added up
  // in chunk order, then handed out along each chunk.
  std::vector<int64_t> before(CHUNKS + 1, 0);
#pragma omp parallel for schedule(static) num_threads(team())
  for (int32_t c = 0; c < CHUNKS; ++c) {
    int64_t count = 0;
    for (int32_t e = chunk_begin(c); e < chunk_begin(c + 1); ++e)
      walk.visits(e, [&](int32_t edge, int32_t node, int32_t slot) {
        count += first_of(edge, node) == slot ? 1 : 0;
      });
    before[static_cast<size_t>(c) + 1] = count;
  }
  for (int32_t c = 0; c < CHUNKS; ++c) before[c + 1] += before[c];
  const int64_t total = before[CHUNKS];
  QVX_CHECK(static_cast<int64_t>(*last) + total < INT32_MAX);
  if (total == 0) return true;
  // Number u's list is list u - start - 1 of one piece, linked at the
  // first slot of its edge or node.
  const int32_t start = *last;
  std::vector<_UNKNOWN_LIST*> lists;
  std::vector<_UNKNOWN_LINK*> links;
  new_single_link_lists(static_cast<int32_t>(total), &lists, &links);
  auto link_up = [&](int32_t unknown, int32_t code) {
    const int32_t k = unknown - start - 1;
    _UNKNOWN_LIST* list = &lists[static_cast<size_t>(k / BLOCKED_ARRAY_BLOCK_ELEMENTS)]
                               [k % BLOCKED_ARRAY_BLOCK_ELEMENTS];
    _UNKNOWN_LINK* link = &links[static_cast<size_t>(k / BLOCKED_ARRAY_BLOCK_ELEMENTS)]
                                [k % BLOCKED_ARRAY_BLOCK_ELEMENTS];
    *link = {1.0, unknown, code};
    list->count = 1;
    list->links = link;
    return list;
  };
#pragma omp parallel for schedule(static) num_threads(team())
  for (int32_t c = 0; c < CHUNKS; ++c) {
    int32_t next = start + static_cast<int32_t>(before[static_cast<size_t>(c)]);
    for (int32_t e = chunk_begin(c); e < chunk_begin(c + 1); ++e)
      walk.visits(e, [&](int32_t edge, int32_t node, int32_t slot) {
        if (first_of(edge, node) != slot) return;
        if (edge >= 0)
          edges[edge].unknowns = link_up(++next, A_EDGE);
        else
          nodes[node].unknowns = link_up(++next, PHI_NODE);
      });
  }
  *last = start + static_cast<int32_t>(total);
  return true;
}
