// Edge creation with the job's threads. Every element edge ("slot", in the
// serial walk order) is owned by the thread that owns its lower end node;
// each thread walks all slots in order but looks only at its own, so each
// edge sees its slots in walk order, as the serial walk does, and the first
// slot of an edge is found without any shared state. Edges are created in
// the order of their first slots, a prefix count over the slots.
#include "mesh/edge_numbering.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

#include "basic/blocked_array.h"
#include "basic/unset_allocator.h"
#include "basic/failure.h"
#include "fem/element_types.h"
#include "io/potential_gauge.h"
#include "mesh/element_access.h"
#include "mesh/mesh_pools.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"

namespace {

// What the serial walk would gather on an edge.
constexpr uint8_t STARTS_AT_LOW = 1;  // oriented from its lower-indexed end
constexpr uint8_t CND = 2;
constexpr uint8_t IN_VOLUME = 4;  // some volume element gave it a direction
constexpr uint8_t FORWARD = 8;    // the direction the last one gave

// An edge in the row of its lower end: the other end, its first slot, the
// gathered bits.
struct ROW_ENTRY {
  int32_t other;
  int32_t first_slot;
  uint8_t bits;
};

// The walked elements: volume elements, then input surface elements.
struct WALK {
  int32_t volumes;
  int32_t count;
  _NODE* const* nodes(int32_t w) const {
    return w < volumes ? v_elements[w].nodes : input_s_elements[w - volumes].nodes;
  }
  const int32_t (*pairs(int32_t w) const)[2] {
    return w < volumes ? v_elements[w].type->edge_nodes
                       : input_s_elements[w - volumes].type->edge_nodes;
  }
};

int32_t node_index(const _NODE* node) { return static_cast<int32_t>(node - nodes); }

// Runs body(t, thread count) on every thread of a team; an exception of any
// thread is rethrown after the region.
template <class BODY>
void on_every_thread(BODY body) {
  std::exception_ptr failure = nullptr;
#pragma omp parallel
  {
    try {
      body(omp_get_thread_num(), omp_get_num_threads());
    } catch (...) {
#pragma omp critical(edge_numbering_failure)
      if (failure == nullptr) failure = std::current_exception();
    }
  }
  if (failure != nullptr) std::rethrow_exception(failure);
}

}  // namespace

void define_edges_in_parallel() {
  QVX_CHECK(mesh_pools.edges != nullptr && mesh_pools.edge_lists != nullptr);
  no_edges = 0;
  edges = nullptr;
  const WALK walk{no_v_elements, no_v_elements + no_input_s_elements};
  // Slot offsets, with the cnd and volume bits of each walked element: the
  // counts and bits of each element by the team, then one prefix sum.
  UNSET_VECTOR<int32_t> first(static_cast<size_t>(walk.count) + 1);
  UNSET_VECTOR<uint8_t> element_bits(static_cast<size_t>(walk.count));
  int32_t too_many_edges = 0;
#pragma omp parallel for schedule(static) reduction(| : too_many_edges)
  for (int32_t w = 0; w < walk.count; ++w) {
    int32_t count = 0;
    uint8_t bits = 0;
    if (w < walk.volumes) {
      const _V_ELEMENT& e = v_elements[w];
      if (!(potential_option_b && v_element_rgn(&e) != 0)) {
        too_many_edges |= e.type->edge_count > 64 ? 1 : 0;
        bits = static_cast<uint8_t>(
            IN_VOLUME | (mesh_settings.materials.conducting(e.material) != 0 ? CND : 0));
        count = e.type->edge_count;
      }
    } else {
      const _S_ELEMENT& s = input_s_elements[w - walk.volumes];
      too_many_edges |= s.type->edge_count > 32 ? 1 : 0;
      const bool conducting = s.kind == S_KIND_IMPEDANCE || s.kind == S_KIND_THIN_CONDUCTOR;
      bits = conducting ? CND : 0;
      count = s.type->edge_count;
    }
    first[static_cast<size_t>(w) + 1] = count;
    element_bits[static_cast<size_t>(w)] = bits;
  }
  QVX_CHECK(too_many_edges == 0);
  int64_t slots = 0;
  first[0] = 0;
  for (int32_t w = 0; w < walk.count; ++w) {
    slots += first[static_cast<size_t>(w) + 1];
    QVX_CHECK(slots < INT32_MAX);
    first[static_cast<size_t>(w) + 1] = static_cast<int32_t>(slots);
  }
  if (slots == 0) {
    for (int32_t i = 0; i < no_v_elements; ++i) v_elements[i].edges = nullptr;
    return;
  }
  auto edge_count_of = [&first](int32_t w) { return first[w + 1] - first[w]; };
  // The element lists: one piece of the pool, cut in walk order.
  _EDGE** lists =
      static_cast<_EDGE**>(blocked_array_alloc(mesh_pools.edge_lists, static_cast<int32_t>(slots)));
#pragma omp parallel for schedule(static)
  for (int32_t w = 0; w < walk.count; ++w) {
    if (w < walk.volumes)
      v_elements[w].edges = element_bits[w] & IN_VOLUME ? lists + first[w] : nullptr;
    else
      input_s_elements[w - walk.volumes].edges = lists + first[w];
  }

  // Rows sized by the slots at each lower end; row_start[n + 1] - row_start[n].
  std::vector<int64_t> row_start(static_cast<size_t>(no_nodes) + 1, 0);
  std::exception_ptr failure = nullptr;
#pragma omp parallel for schedule(static)
  for (int32_t w = 0; w < walk.count; ++w) {
    try {
      _NODE* const* element_nodes = walk.nodes(w);
      const int32_t(*pairs)[2] = walk.pairs(w);
      for (int32_t k = 0; k < edge_count_of(w); ++k) {
        const int32_t ia = view_node_index(element_nodes[pairs[k][0] - 1]);
        const int32_t ib = view_node_index(element_nodes[pairs[k][1] - 1]);
#pragma omp atomic
        ++row_start[static_cast<size_t>(std::min(ia, ib)) + 1];
      }
    } catch (...) {
#pragma omp critical(edge_numbering_failure)
      if (failure == nullptr) failure = std::current_exception();
    }
  }
  if (failure != nullptr) std::rethrow_exception(failure);
  for (size_t n = 1; n < row_start.size(); ++n) row_start[n] += row_start[n - 1];
  // Every row entry in use, and every slot's first slot and direction, is
  // written by the thread that owns the slot's lower end before it is read:
  // the tables are left unset, so their pages are first touched by the team.
  UNSET_VECTOR<ROW_ENTRY> entries(static_cast<size_t>(slots));
  std::vector<int32_t> row_used(static_cast<size_t>(no_nodes), 0);
  // first_slot[s]: the first slot of the edge of slot s; forward[s]: slot s
  // runs from the edge's start to its end.
  UNSET_VECTOR<int32_t> first_slot(static_cast<size_t>(slots));
  UNSET_VECTOR<uint8_t> forward(static_cast<size_t>(slots));

  on_every_thread([&](int32_t t, int32_t threads) {
    // Lower ends owned by this thread: an even share of the slots.
    const int64_t from = slots * t / threads, to = slots * (t + 1) / threads;
    const int32_t low = static_cast<int32_t>(
        std::lower_bound(row_start.begin(), row_start.end() - 1, from) - row_start.begin());
    const int32_t high =
        t + 1 == threads
            ? no_nodes
            : static_cast<int32_t>(std::lower_bound(row_start.begin(), row_start.end() - 1, to) -
                                   row_start.begin());
    if (low >= high) return;
    for (int32_t w = 0; w < walk.count; ++w) {
      _NODE* const* element_nodes = walk.nodes(w);
      const int32_t(*pairs)[2] = walk.pairs(w);
      const uint8_t bits = element_bits[w];
      for (int32_t k = 0; k < edge_count_of(w); ++k) {
        const int32_t ia = node_index(element_nodes[pairs[k][0] - 1]);
        const int32_t ib = node_index(element_nodes[pairs[k][1] - 1]);
        const int32_t lo = std::min(ia, ib);
        if (lo < low || lo >= high) continue;
        const int32_t hi = std::max(ia, ib);
        const int32_t s = first[w] + k;
        ROW_ENTRY* row = entries.data() + row_start[lo];
        const int32_t used = row_used[lo];
        int32_t r = 0;
        while (r < used && row[r].other != hi) ++r;
        if (r == used) {
          row[r] = {hi, s, static_cast<uint8_t>(ia == lo ? STARTS_AT_LOW : 0)};
          row_used[lo] = used + 1;
        }
        ROW_ENTRY& entry = row[r];
        const bool along = ((entry.bits & STARTS_AT_LOW) != 0) == (ia == lo);
        first_slot[s] = entry.first_slot;
        forward[s] = along ? 1 : 0;
        entry.bits |= bits & CND;
        if (bits & IN_VOLUME)
          entry.bits =
              static_cast<uint8_t>((entry.bits & ~FORWARD) | IN_VOLUME | (along ? FORWARD : 0));
      }
    }
  });

  // Creation index of every first slot: the first slots before it. Only
  // first slots are ever looked up.
  UNSET_VECTOR<int32_t> creation(static_cast<size_t>(slots));
  const int32_t chunks = std::max(1, omp_get_max_threads());
  std::vector<int32_t> firsts_in(static_cast<size_t>(chunks) + 1, 0);
  auto chunk_bounds = [slots, chunks](int32_t c, int64_t* from, int64_t* to) {
    *from = slots * c / chunks;
    *to = slots * (c + 1) / chunks;
  };
#pragma omp parallel for schedule(static, 1)
  for (int32_t c = 0; c < chunks; ++c) {
    int64_t from, to;
    chunk_bounds(c, &from, &to);
    int32_t n = 0;
    for (int64_t s = from; s < to; ++s) n += first_slot[s] == s;
    firsts_in[c + 1] = n;
  }
  for (int32_t c = 0; c < chunks; ++c) firsts_in[c + 1] += firsts_in[c];
#pragma omp parallel for schedule(static, 1)
  for (int32_t c = 0; c < chunks; ++c) {
    int64_t from, to;
    chunk_bounds(c, &from, &to);
    int32_t next = firsts_in[c];
    for (int64_t s = from; s < to; ++s)
      if (first_slot[s] == s) creation[s] = next++;
  }
  const int32_t edge_total = firsts_in[chunks];

  // The records in creation order, chained from the last one.
  _EDGE* records = static_cast<_EDGE*>(blocked_array_alloc(mesh_pools.edges, edge_total));
#pragma omp parallel for schedule(static)
  for (int32_t k = 0; k < edge_total; ++k) {
    records[k].next = k > 0 ? &records[k - 1] : nullptr;
    records[k].number = edge_total - k;
  }
  edges = &records[edge_total - 1];
  no_edges = edge_total;

  // Element lists, direction bits and the ends of each edge (set by its
  // first slot's element).
#pragma omp parallel for schedule(static)
  for (int32_t w = 0; w < walk.count; ++w) {
    try {
      _NODE* const* element_nodes = walk.nodes(w);
      const int32_t(*pairs)[2] = walk.pairs(w);
      _EDGE** list = lists + first[w];
      uint32_t* directions = w < walk.volumes ? v_elements[w].edge_directions
                                              : &input_s_elements[w - walk.volumes].edge_directions;
      for (int32_t k = 0; k < edge_count_of(w); ++k) {
        const int32_t s = first[w] + k;
        _EDGE* edge = &records[creation[first_slot[s]]];
        list[k] = edge;
        bit_set(directions, k, forward[s]);
        if (first_slot[s] == s) {
          edge->start = element_nodes[pairs[k][0] - 1];
          edge->end = element_nodes[pairs[k][1] - 1];
        }
      }
    } catch (...) {
#pragma omp critical(edge_numbering_failure)
      if (failure == nullptr) failure = std::current_exception();
    }
  }
  if (failure != nullptr) std::rethrow_exception(failure);

    // Flags: each edge is in exactly one row.
#pragma omp parallel for schedule(static)
  for (int32_t n = 0; n < no_nodes; ++n) {
    const ROW_ENTRY* row = entries.data() + row_start[n];
    for (int32_t r = 0; r < row_used[n]; ++r) {
      _EDGE* edge = &records[creation[row[r].first_slot]];
      if (row[r].bits & CND) edge->flags |= EDGE_CND;
      if (row[r].bits & IN_VOLUME) {
        if (row[r].bits & FORWARD)
          edge->flags |= EDGE_FORWARD;
        else
          edge->flags &= ~EDGE_FORWARD;
      }
    }
  }
}
