// Parallel pattern fill from cliques.
//
// The pattern is built row by row from the cliques that hold each unknown,
// never from a list of all couplings: a coupling list holds every pair of
// every clique (15 per tetrahedron, each edge pair found in about five
// elements), several times the finished pattern, and was the largest memory
// of the whole job for the moment it lived. Here the largest memory is the
// cliques' unknowns, their transpose (unknown -> cliques) and the rows.
//
//   1. Each thread collects its contiguous chunk of cliques, sorted and free
//      of duplicates; the chunks are joined in clique order.
//   2. The transpose: for every unknown, the cliques that hold it.
//   3. Each thread owns a contiguous range of rows: row a takes the unknowns
//      of a's cliques (below a for the lower kinds, all for the symmetric
//      kind), sorts them and drops duplicates.
// No lock is held per coupling, the work is linear in the number of
// couplings, and rows come out ascending and free of duplicates whatever the
// thread count.
#include <omp.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "matrix/matrix_profile.h"

namespace {

int32_t range_start(int32_t r, int64_t n, int32_t ranges) {
  return static_cast<int32_t>((static_cast<int64_t>(r) * n + ranges - 1) / ranges);
}

// Runs body(team, t) on a team of threads; the first exception inside is
// rethrown after the region.
template <class Body>
void run_team(int32_t threads, Body body) {
  std::exception_ptr failure;
#pragma omp parallel num_threads(threads)
  {
    try {
      body(omp_get_num_threads(), omp_get_thread_num());
    } catch (...) {
#pragma omp critical(profile_failure)
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// The unknowns of every clique, sorted and unique: clique c holds
// items[start[c] .. start[c + 1] - 1] (1-based unknowns).
struct CliqueItems {
  std::vector<int64_t> start;
  std::vector<int32_t> items;
};

// For every unknown u (0-based), the cliques that hold it:
// cliques[first[u] .. first[u + 1] - 1], in no particular order (each row
// sorts what it gathers).
struct UnknownCliques {
  std::vector<int64_t> first;
  std::vector<int32_t> cliques;
};

// Collects the cliques and counts, per unknown, the cliques that hold it
// (into holders->first[u], 0-based u).
void collect_cliques(int64_t clique_count, int32_t n,
                     void (*collect)(int64_t clique, _INT_LIST* list, const void* context),
                     const void* context, int32_t threads, CliqueItems* out,
                     UnknownCliques* holders) {
  std::vector<std::vector<int32_t>> parts(static_cast<size_t>(threads));
  out->start.assign(static_cast<size_t>(clique_count) + 1, 0);
  holders->first.assign(static_cast<size_t>(n) + 1, 0);
  int64_t* held = holders->first.data();
  run_team(threads, [&](int32_t team, int32_t t) {
    const int64_t chunk = (clique_count + team - 1) / team;
    const int64_t first = std::min<int64_t>(t * chunk, clique_count);
    const int64_t last = std::min<int64_t>((t + 1) * chunk, clique_count);
    _INT_LIST* list = int_list_create(81);
    std::vector<int32_t>& part = parts[static_cast<size_t>(t)];
    try {
      for (int64_t c = first; c < last; ++c) {
        int_list_clear(list);
        collect(c, list, context);
        std::sort(list->items, list->items + list->count);
        const int32_t m =
            static_cast<int32_t>(std::unique(list->items, list->items + list->count) - list->items);
        if (m > 0) QVX_CHECK(list->items[0] >= 1 && list->items[m - 1] <= n);
        part.insert(part.end(), list->items, list->items + m);
        out->start[static_cast<size_t>(c) + 1] = m;
        for (int32_t k = 0; k < m; ++k) {
#pragma omp atomic
          ++held[list->items[k] - 1];
        }
      }
    } catch (...) {
      int_list_free(list);
      throw;
    }
    int_list_free(list);
  });
  for (int64_t c = 0; c < clique_count; ++c) out->start[c + 1] += out->start[c];
  out->items.resize(static_cast<size_t>(out->start[clique_count]));
  // Chunks follow each other in clique order, so each part lands at the
  // start of its first clique.
  int64_t at = 0;
  for (std::vector<int32_t>& part : parts) {
    std::copy(part.begin(), part.end(), out->items.begin() + at);
    at += static_cast<int64_t>(part.size());
    std::vector<int32_t>().swap(part);
  }
}

// Sizes holders->cliques from the counts of collect_cliques; the entries
// are placed by place_cliques.
void size_transpose(UnknownCliques* out, int32_t n) {
  int64_t* first = out->first.data();
  // Inclusive sums: first[u] ends u's list; each entry placed from the end
  // moves it back, so that it finally starts u's list.
  for (int32_t u = 1; u < n; ++u) first[u] += first[u - 1];
  first[n] = first[n - 1];
  out->cliques.resize(static_cast<size_t>(first[n]));
}

// Inside a team: the team places every clique under its unknowns and meets
// at the loop's closing barrier.
void place_cliques(const CliqueItems& in, int64_t clique_count, UnknownCliques* out) {
  int64_t* first = out->first.data();
  int32_t* cliques = out->cliques.data();
#pragma omp for schedule(static)
  for (int64_t c = 0; c < clique_count; ++c)
    for (int64_t k = in.start[c]; k < in.start[c + 1]; ++k) {
      int64_t slot;
#pragma omp atomic capture
      slot = --first[in.items[k] - 1];
      cliques[slot] = static_cast<int32_t>(c);
    }
}

}  // namespace

void fill_profile_from_cliques(_MATRIX_PROFILE* profile, int64_t clique_count,
                               void (*collect)(int64_t clique, _INT_LIST* list,
                                               const void* context),
                               const void* context, int32_t threads) {
  const int32_t n = profile->n;
  const int32_t kind = profile->kind;
  QVX_CHECK(kind == PROFILE_LOWER || kind == PROFILE_FULL_SYMMETRIC ||
            kind == PROFILE_AS_COLLECTED);
  QVX_CHECK(clique_count >= 0 && clique_count < INT32_MAX);
  if (threads < 1) threads = 1;
  free_and_null(&profile->columns);
  profile->nnz = 0;
  profile->row_start[0] = 0;
  if (n == 0) return;

  UnknownCliques holders;
  CliqueItems cliques;
  collect_cliques(clique_count, n, collect, context, threads, &cliques, &holders);
  size_transpose(&holders, n);

  const int32_t ranges = threads;
  std::vector<std::vector<int32_t>> range_columns(static_cast<size_t>(ranges));
  run_team(threads, [&](int32_t team, int32_t t) {
    place_cliques(cliques, clique_count, &holders);
    std::vector<int32_t> row;
    int32_t* counts = profile->row_counts;
    // A team smaller than asked still covers every range.
    for (int32_t r = t; r < ranges; r += team) {
      const int32_t r0 = range_start(r, n, ranges), r1 = range_start(r + 1, n, ranges);
      std::vector<int32_t>& columns = range_columns[static_cast<size_t>(r)];
      for (int32_t i = r0; i < r1; ++i) {
        const int32_t a = i + 1;
        row.clear();
        // The holding cliques' items asked for together, a row ahead: their
        // misses overlap instead of coming one clique after another.
        if (i + 1 < r1)
          for (int64_t h = holders.first[i + 1]; h < holders.first[i + 2]; ++h)
            __builtin_prefetch(cliques.items.data() + cliques.start[holders.cliques[static_cast<size_t>(h)]]);
        for (int64_t h = holders.first[i]; h < holders.first[i + 1]; ++h) {
          const int32_t c = holders.cliques[static_cast<size_t>(h)];
          const int32_t* item = cliques.items.data() + cliques.start[c];
          const int32_t* end = cliques.items.data() + cliques.start[c + 1];
          for (; item < end && *item < a; ++item) row.push_back(*item);
          if (kind == PROFILE_FULL_SYMMETRIC)
            for (; item < end; ++item)
              if (*item != a) row.push_back(*item);
        }
        if (kind != PROFILE_AS_COLLECTED) row.push_back(a);
        std::sort(row.begin(), row.end());
        const auto unique_end = std::unique(row.begin(), row.end());
        counts[i] = static_cast<int32_t>(unique_end - row.begin());
        columns.insert(columns.end(), row.begin(), unique_end);
      }
    }
  });
  // The rows hold everything now: the cliques go before the pattern is
  // allocated, so the two never live together.
  std::vector<int64_t>().swap(holders.first);
  std::vector<int32_t>().swap(holders.cliques);
  std::vector<int64_t>().swap(cliques.start);
  std::vector<int32_t>().swap(cliques.items);

  int64_t total = 0;
  bool too_large = false;
  for (int32_t i = 0; i < n; ++i) {
    total += profile->row_counts[i];
    if (total > INT32_MAX) too_large = true;
    profile->row_start[i + 1] = static_cast<int32_t>(total);
  }
  if (too_large) fail_runtime_error("Matrix profile exceeds 2**31 entries.\n");
  profile->columns = int_calloc(static_cast<size_t>(total), __FILE__, __LINE__);
#pragma omp parallel for num_threads(threads) schedule(static)
  for (int32_t r = 0; r < ranges; ++r) {
    const int32_t r0 = range_start(r, n, ranges);
    std::copy(range_columns[r].begin(), range_columns[r].end(),
              profile->columns + profile->row_start[r0]);
    std::vector<int32_t>().swap(range_columns[r]);
  }
  profile->nnz = static_cast<int32_t>(total);
}
