// Parallel pattern fill from cliques.
//
// Each thread collects the cliques of its contiguous chunk and drops every
// coupling (row, column) into one bucket per destination row range; then
// each thread owns one row range, gathers its buckets from all threads,
// sorts and deduplicates each row and writes it. No lock or atomic is
// needed, the work is linear in the number of couplings, and rows come out
// ascending and free of duplicates whatever the thread count.
#include <omp.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "matrix/matrix_profile.h"

namespace {

struct Coupling {
  int32_t row;  // 0-based
  int32_t column;  // 1-based
};

int32_t range_of(int64_t row, int64_t n, int32_t ranges) {
  return static_cast<int32_t>(row * ranges / n);
}

int32_t range_start(int32_t r, int64_t n, int32_t ranges) {
  // Smallest row with range_of(row) >= r.
  return static_cast<int32_t>((static_cast<int64_t>(r) * n + ranges - 1) / ranges);
}

}  // namespace

void fill_profile_from_cliques(_MATRIX_PROFILE* profile, int64_t clique_count,
                               void (*collect)(int64_t clique, _INT_LIST* list, const void* context),
                               const void* context, int32_t threads) {
  const int32_t n = profile->n;
  const int32_t kind = profile->kind;
  QVX_CHECK(kind == PROFILE_LOWER || kind == PROFILE_FULL_SYMMETRIC || kind == PROFILE_AS_COLLECTED);
  if (threads < 1) threads = 1;
  free_and_null(&profile->columns);
  profile->nnz = 0;
  profile->row_start[0] = 0;
  if (n == 0) return;

  const int32_t ranges = threads;
  // buckets[t * ranges + r]: couplings found by thread t for rows of range r.
  std::vector<std::vector<Coupling>> buckets(static_cast<size_t>(threads) * ranges);
  std::vector<std::vector<int32_t>> range_columns(ranges);
  std::exception_ptr failure;
  bool too_large = false;

#pragma omp parallel num_threads(threads)
  {
    const int32_t team = omp_get_num_threads();
    const int32_t t = omp_get_thread_num();
    try {
      _INT_LIST* list = int_list_create(81);
      const int64_t chunk = (clique_count + team - 1) / team;
      const int64_t first = std::min<int64_t>(t * chunk, clique_count);
      const int64_t last = std::min<int64_t>((t + 1) * chunk, clique_count);
      for (int64_t c = first; c < last; ++c) {
        int_list_clear(list);
        collect(c, list, context);
        std::sort(list->items, list->items + list->count);
        const int32_t m = static_cast<int32_t>(std::unique(list->items, list->items + list->count) - list->items);
        if (m > 0) QVX_CHECK(list->items[0] >= 1 && list->items[m - 1] <= n);
        for (int32_t p = 1; p < m; ++p) {
          const int32_t a = list->items[p];
          std::vector<Coupling>* row_buckets = &buckets[static_cast<size_t>(t) * ranges];
          for (int32_t q = 0; q < p; ++q) {
            const int32_t b = list->items[q];
            row_buckets[range_of(a - 1, n, ranges)].push_back({a - 1, b});
            if (kind == PROFILE_FULL_SYMMETRIC) row_buckets[range_of(b - 1, n, ranges)].push_back({b - 1, a});
          }
        }
      }
      int_list_free(list);
    } catch (...) {
#pragma omp critical(profile_failure)
      if (!failure) failure = std::current_exception();
    }
#pragma omp barrier
    // A team smaller than asked still covers every range.
    for (int32_t r = t; r < ranges; r += team) {
      if (failure) break;
      const int32_t r0 = range_start(r, n, ranges), r1 = range_start(r + 1, n, ranges);
      int32_t* counts = profile->row_counts;
      for (int32_t i = r0; i < r1; ++i) counts[i] = kind == PROFILE_AS_COLLECTED ? 0 : 1;
      for (int32_t s = 0; s < ranges; ++s)
        for (const Coupling& c : buckets[static_cast<size_t>(s) * ranges + r]) ++counts[c.row];
      // Scatter into a range-local array at row offsets, then sort and
      // deduplicate each row in place.
      std::vector<int64_t> offset(static_cast<size_t>(r1 - r0) + 1, 0);
      for (int32_t i = r0; i < r1; ++i) offset[i - r0 + 1] = offset[i - r0] + counts[i];
      std::vector<int32_t>& columns = range_columns[r];
      columns.resize(static_cast<size_t>(offset[r1 - r0]));
      std::vector<int64_t> cursor(offset.begin(), offset.end() - 1);
      if (kind != PROFILE_AS_COLLECTED)
        for (int32_t i = r0; i < r1; ++i) columns[cursor[i - r0]++] = i + 1;
      for (int32_t s = 0; s < ranges; ++s) {
        std::vector<Coupling>& bucket = buckets[static_cast<size_t>(s) * ranges + r];
        for (const Coupling& c : bucket) columns[cursor[c.row - r0]++] = c.column;
        std::vector<Coupling>().swap(bucket);
      }
      int64_t out = 0;
      for (int32_t i = r0; i < r1; ++i) {
        int32_t* begin = columns.data() + offset[i - r0];
        int32_t* end = columns.data() + offset[i - r0 + 1];
        std::sort(begin, end);
        end = std::unique(begin, end);
        counts[i] = static_cast<int32_t>(end - begin);
        std::copy(begin, end, columns.data() + out);
        out += counts[i];
      }
      columns.resize(static_cast<size_t>(out));
    }
  }
  if (failure) std::rethrow_exception(failure);

  int64_t total = 0;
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
    std::copy(range_columns[r].begin(), range_columns[r].end(), profile->columns + profile->row_start[r0]);
    std::vector<int32_t>().swap(range_columns[r]);
  }
  profile->nnz = static_cast<int32_t>(total);
}
