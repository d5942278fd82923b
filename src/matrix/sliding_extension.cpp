// The sliding extension pattern of the system matrix.
#include "matrix/sliding_extension.h"

#include <omp.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "basic/failure.h"
#include "boundary/sliding_faces.h"
#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "io/potential_gauge.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "solver/solver_services.h"

namespace {

// The unknowns an element couples, in `collected` (cleared first).
void element_unknowns(const _V_ELEMENT& e, bool with_nodes, std::vector<int32_t>* collected) {
  collected->clear();
  // Takes the links of either code; a caller that wants one code passes it twice. Unknowns met
  // through several edges or nodes stay duplicated here and are merged when the rows are sorted.
  auto take = [&](const _UNKNOWN_LIST* list, int32_t code, int32_t code2) {
    for (uint32_t k = 0; list != nullptr && k < list->count; ++k)
      if (list->links[k].code == code || list->links[k].code == code2)
        collected->push_back(list->links[k].unknown);
  };
  for (int32_t k = 0; e.edges != nullptr && k < e.type->edge_count; ++k)
    take(e.edges[k]->unknowns, A_EDGE, A_EDGE);
  if (!with_nodes) return;
  const _MESH_MATERIAL_QUERIES& q = mesh_settings.materials;
  const bool sigma = q.has_conductivity != nullptr && q.has_conductivity(e.material) != 0;
  const bool epsilon = q.has_permittivity != nullptr && q.has_permittivity(e.material) != 0;
  // Without either property the element couples through its edges alone.
  if (!sigma && !epsilon) return;
  for (int32_t k = 0; k < e.type->node_count; ++k)
    take(e.nodes[k]->unknowns, PHI_NODE, epsilon ? GAUGE_NODE : PHI_NODE);
}

// Pairs (row, column) of the elements first .. last - 1, into pairs.
void collect_pairs(int32_t n, int32_t m, int32_t first, int32_t last, bool with_nodes,
                   std::vector<std::pair<int32_t, int32_t>>* pairs) {
  std::vector<int32_t> unknowns;
  unknowns.reserve(64);
  for (int32_t i = first; i < last; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    if ((e.flags & V_ELEMENT_SLIDE) == 0) continue;
    element_unknowns(e, with_nodes, &unknowns);
    for (int32_t u : unknowns) {
      if (u <= n) continue;
      // Such an unknown would index past the m row counters of the bucket sort, so the job ends
      // here.
      if (u > n + m)
        fail_logic_error("A sliding element links to unknown " + std::to_string(u) +
                         " beyond the " + std::to_string(m) + " sliding-interface unknowns.\n");
      // The strict v < u keeps the lower triangle and leaves the diagonal to the caller, while v
      // >= 1 drops links that name no unknown. With n = 10 and the unknowns 4, 12, 11, the pairs
      // are (1, 4), (1, 11) and (0, 4).
      for (int32_t v : unknowns)
        if (v < u && v >= 1) pairs->push_back({u - n - 1, v});
    }
  }
}

}  // namespace

_SLIDING_EXTENSION_ROWS sliding_extension_rows(int32_t n, int32_t m, int32_t threads) {
  const bool with_nodes = potential_without_phi == 0;
  // A thread is used only when it has enough work: 600 elements with 8 threads give 600 / 256 + 1
  // = 3 parts.
  const int32_t parts = std::max(1, std::min(threads, no_v_elements / 256 + 1));
  std::vector<std::vector<std::pair<int32_t, int32_t>>> pairs(static_cast<size_t>(parts));
  std::exception_ptr failure = nullptr;
#pragma omp parallel for num_threads(parts) schedule(static, 1)
  for (int32_t p = 0; p < parts; ++p) {
    // An exception must not leave an OpenMP region, so the first one caught is held and rethrown
    // after the loop.
    try {
      // The chunk is rounded up so that no element is left over. 601 elements in 3 parts give a
      // chunk of 201 and the ranges 0-201, 201-402 and 402-601, the last cut by the min.
      const int64_t chunk = (int64_t{no_v_elements} + parts - 1) / parts;
      const int32_t first = static_cast<int32_t>(std::min<int64_t>(no_v_elements, chunk * p));
      const int32_t last = static_cast<int32_t>(std::min<int64_t>(no_v_elements, chunk * (p + 1)));
      collect_pairs(n, m, first, last, with_nodes, &pairs[static_cast<size_t>(p)]);
    } catch (...) {
#pragma omp critical(sliding_extension_failure)
      if (failure == nullptr) failure = std::current_exception();
    }
  }
  if (failure != nullptr) std::rethrow_exception(failure);
  // Bucket by row (counting sort), then each row sorted and unique.
  _SLIDING_EXTENSION_ROWS rows;
  rows.n = n;
  rows.m = m;
  // Row r is counted in slot r + 1, so the running sum turns slot r into the start of row r. Rows
  // with 2, 0 and 3 pairs give 0, 2, 2, 5.
  std::vector<int32_t> count(static_cast<size_t>(m) + 1, 0);
  for (const auto& part : pairs)
    for (const auto& pr : part) ++count[static_cast<size_t>(pr.first) + 1];
  for (int32_t r = 0; r < m; ++r)
    count[static_cast<size_t>(r) + 1] += count[static_cast<size_t>(r)];
  std::vector<int32_t> bucket(static_cast<size_t>(count[static_cast<size_t>(m)]));
  // A separate copy moves forward as the rows fill; count must stay unchanged because it bounds
  // the rows below.
  std::vector<int32_t> fill(count.begin(), count.end() - 1);
  for (const auto& part : pairs)
    for (const auto& pr : part)
      bucket[static_cast<size_t>(fill[static_cast<size_t>(pr.first)]++)] = pr.second;
  rows.row_start.assign(static_cast<size_t>(m) + 1, 0);
  rows.columns.reserve(bucket.size() / 2 + static_cast<size_t>(m));
  for (int32_t r = 0; r < m; ++r) {
    auto from = bucket.begin() + count[static_cast<size_t>(r)];
    auto to = bucket.begin() + count[static_cast<size_t>(r) + 1];
    // Sorting also removes any trace of how the elements were split into parts, which makes the
    // rows independent of the thread count.
    std::sort(from, to);
    to = std::unique(from, to);
    rows.columns.insert(rows.columns.end(), from, to);
    // n + r + 1 exceeds each column collected for this row, so appending it keeps the order. A row
    // without couplings still gets its diagonal.
    rows.columns.push_back(n + r + 1);
    rows.row_start[static_cast<size_t>(r) + 1] = static_cast<int32_t>(rows.columns.size());
  }
  return rows;
}

int32_t count_sliding_extension(int32_t n, int32_t m, int32_t threads) {
  // Uses the same collection as the later pattern build, so for the same links the count equals
  // the size needed there.
  return static_cast<int32_t>(sliding_extension_rows(n, m, threads).columns.size());
}

void sliding_extension_counts(const _SLIDING_FACES* table, int32_t* n, int32_t* nnz) {
  const int64_t k = table->no_added_nonzeros;
  // The half is an integer division: 1001 counted entries give room for 1501, or 1001 in an AC
  // run.
  const int64_t room = analysis_type.analysis_ac != 0 ? k : k + k / 2;
  // Summed in 64 bits so that the limit is tested before the value is narrowed.
  const int64_t total = int64_t{*nnz} + room;
  if (total > INT32_MAX)
    fail_runtime_error("The system matrix with its sliding extension holds more than " +
                       std::to_string(INT32_MAX) + " entries.\n");
  *n += table->no_added_unknowns;
  *nnz = static_cast<int32_t>(total);
}

void sliding_extension_counts(int32_t* n, int32_t* nnz) {
  sliding_extension_counts(&sliding_faces, n, nnz);
}
