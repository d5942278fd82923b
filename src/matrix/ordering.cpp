// Level-set and AMD orderings, the permuted patterns and the solve-time
// reordering of a sliding run's system.
#include "matrix/ordering.h"

#include <omp.h>
#include <suitesparse/amd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/thread_settings.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "solver/solver_services.h"
#include "source/field_sources.h"
#include "source/surface_sources.h"

namespace {

FILE* check_stream() { return check_file != nullptr ? check_file->stream : nullptr; }

constexpr int32_t kHubDegree = 10000;

// Below this many nodes, and for fronts smaller than kParallelFront, the
// sweep stays on one thread: a team would cost more than it saves.
constexpr int32_t kParallelNodes = 50000;
constexpr int64_t kParallelFront = 2048;
// Nodes a thread gathers before it reserves their places in the queue.
constexpr int32_t kBatch = 1024;

// The possible start nodes (degree of at least 1 and below hub_degree) by
// ascending degree, in index order among equals: the first of them without
// a level is the next start. Returns their count.
int32_t start_candidates(int32_t n, const int32_t* full_row_start, int32_t hub_degree,
                         int32_t* candidates) {
  std::vector<int32_t> first(static_cast<size_t>(hub_degree) + 1, 0);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t degree = full_row_start[k + 1] - full_row_start[k] - 1;
    if (degree >= 1 && degree < hub_degree) ++first[static_cast<size_t>(degree)];
  }
  int32_t count = 0;
  for (int32_t d = 0; d <= hub_degree; ++d) {
    const int32_t here = first[static_cast<size_t>(d)];
    first[static_cast<size_t>(d)] = count;
    count += here;
  }
  for (int32_t k = 0; k < n; ++k) {
    const int32_t degree = full_row_start[k + 1] - full_row_start[k] - 1;
    if (degree >= 1 && degree < hub_degree) candidates[first[static_cast<size_t>(degree)]++] = k;
  }
  return count;
}

// Gives every node of start's part its breadth-first distance from start
// plus first_level; returns the largest level given. The sweep goes front
// by front: a node's level is its distance, whichever node of the front
// before reaches it first, so the levels do not depend on the team size
// (only the order of the queue does, and nothing reads it afterwards).
// batches holds kBatch integers per thread when threads > 1.
int32_t sweep_levels(const int32_t* full_row_start, const int32_t* full_columns, int32_t start,
                     int32_t first_level, int32_t* level, int32_t* queue, int32_t threads,
                     int32_t* batches) {
  int64_t head = 0, tail = 0;
  level[start] = first_level;
  queue[tail++] = start;
  int32_t front_level = first_level;
  while (head < tail) {
    const int64_t begin = head, end = tail;
    const int32_t next_level = front_level + 1;
    if (threads == 1 || end - begin < kParallelFront) {
      for (int64_t i = begin; i < end; ++i) {
        const int32_t v = queue[i];
        for (int32_t k = full_row_start[v]; k < full_row_start[v + 1]; ++k) {
          const int32_t u = full_columns[k] - 1;
          if (level[u] < 0) {
            level[u] = next_level;
            queue[tail++] = u;
          }
        }
      }
    } else {
      int64_t reserved = end;
#pragma omp parallel num_threads(threads)
      {
        int32_t* batch = batches + static_cast<size_t>(omp_get_thread_num()) * kBatch;
        int32_t held = 0;
        auto flush = [&] {
          int64_t at;
#pragma omp atomic capture
          {
            at = reserved;
            reserved += held;
          }
          std::memcpy(queue + at, batch, sizeof(int32_t) * static_cast<size_t>(held));
          held = 0;
        };
#pragma omp for schedule(dynamic, 256)
        for (int64_t i = begin; i < end; ++i) {
          const int32_t v = queue[i];
          for (int32_t k = full_row_start[v]; k < full_row_start[v + 1]; ++k) {
            const int32_t u = full_columns[k] - 1;
            if (__atomic_load_n(&level[u], __ATOMIC_RELAXED) >= 0) continue;
            int32_t unlevelled = -1;
            if (!__atomic_compare_exchange_n(&level[u], &unlevelled, next_level, false,
                                             __ATOMIC_RELAXED, __ATOMIC_RELAXED))
              continue;
            batch[held++] = u;
            if (held == kBatch) flush();
          }
        }
        if (held > 0) flush();
      }
      tail = reserved;
    }
    head = end;
    if (tail > end) front_level = next_level;
  }
  return front_level;
}

void warn_disconnected(int32_t connections) {
  if (connections == 1) return;
  if (FILE* f = check_stream())
    std::fprintf(f, "*** Warning: System matrix is disconnected. Number of connections =%d\n",
                 connections);
}

}  // namespace

void connectivity_ordering(int32_t n, const int32_t* full_row_start, const int32_t* full_columns,
                           int32_t* permutation, int32_t* connections, int32_t* work) {
  connectivity_ordering_limited(n, full_row_start, full_columns, permutation, connections, work,
                                kHubDegree);
}

void connectivity_ordering_limited(int32_t n, const int32_t* full_row_start,
                                   const int32_t* full_columns, int32_t* permutation,
                                   int32_t* connections, int32_t* work, int32_t hub_degree) {
  int32_t* level = work;
  int32_t* queue = work + n;
  int32_t* candidates = work + 2 * n;
  for (int32_t k = 0; k < n; ++k) level[k] = -1;
  const int32_t candidate_count =
      start_candidates(n, full_row_start, std::max(hub_degree, 1), candidates);
  const int32_t threads = n >= kParallelNodes ? std::max(parallel_threads, 1) : 1;
  std::vector<int32_t> batches(threads > 1 ? static_cast<size_t>(threads) * kBatch : 0);
  *connections = 0;
  int32_t L = 0, top_level = -1;
  for (int32_t next = 0;;) {
    // Start node: the smallest degree of at least 1 and below the hub degree
    // among the nodes without a level, the first in index order among
    // equals. When only hubs are left, they are numbered with the nodes
    // without neighbours below, so the ordering always ends.
    while (next < candidate_count && level[candidates[next]] >= 0) ++next;
    if (next == candidate_count) break;
    const int32_t last = sweep_levels(full_row_start, full_columns, candidates[next], L, level,
                                      queue, threads, batches.data());
    ++*connections;
    top_level = last;
    L = last + 2;
  }
  if (FILE* f = check_stream()) std::fprintf(f, "scaling connect=%d\n", *connections);
  // Levelled nodes level by level, in index order within a level.
  std::vector<int32_t> first_of_level(static_cast<size_t>(top_level + 2), 0);
  for (int32_t k = 0; k < n; ++k)
    if (level[k] >= 0) ++first_of_level[static_cast<size_t>(level[k] + 1)];
  for (size_t l = 1; l < first_of_level.size(); ++l) first_of_level[l] += first_of_level[l - 1];
  int32_t numbered = 0;
  for (int32_t k = 0; k < n; ++k)
    if (level[k] >= 0) {
      permutation[k] = ++first_of_level[static_cast<size_t>(level[k])];
      ++numbered;
    }
  if (numbered < n) {
    if (FILE* f = check_stream()) std::fprintf(f, "no_independent variables = %d\n", n - numbered);
    int32_t next = numbered;
    for (int32_t k = 0; k < n; ++k)
      if (level[k] < 0) permutation[k] = ++next;
  }
  for (int32_t k = 0; k < n; ++k) permutation[k] = n + 1 - permutation[k];
}

void amd_ordering(int32_t n, int32_t entries, const int32_t* full_row_start, int32_t* full_columns,
                  int32_t* permutation, int32_t* connections) {
  for (int32_t k = 0; k < entries; ++k) --full_columns[k];
  std::vector<int32_t> order(static_cast<size_t>(std::max(n, 1)));
  const int status = amd_order(n, full_row_start, full_columns, order.data(), nullptr, nullptr);
  FILE* f = check_stream();
  if (f) std::fprintf(f, "finish AMD ordering=%d :AMD_OK=%d\n", status, AMD_OK);
  if (status == AMD_OK) {
    *connections = 1;
    for (int32_t k = 0; k < n; ++k) permutation[order[static_cast<size_t>(k)]] = k + 1;
  } else {
    if (f) std::fputs("AMD failed!\n", f);
    *connections = -1;
    for (int32_t k = 0; k < n; ++k) permutation[k] = k + 1;
  }
  if (f) std::fflush(f);
  for (int32_t k = 0; k < entries; ++k) ++full_columns[k];
}

void permute_vector(int32_t n, const int32_t* permutation, const double* source,
                    double* destination, int32_t width) {
  for (int32_t k = 0; k < n; ++k)
    for (int32_t w = 0; w < width; ++w)
      destination[width * (permutation[k] - 1) + w] = source[width * k + w];
}

void build_full_pattern(int32_t n, int32_t* columns, const int32_t* row_start,
                        int32_t* full_row_start, int32_t* counts) {
  for (int32_t r = 0; r < n; ++r) counts[r] = row_start[r + 1] - row_start[r];
  for (int32_t r = 0; r < n; ++r)
    for (int32_t k = row_start[r]; k < row_start[r + 1] - 1; ++k) ++counts[columns[k] - 1];
  full_row_start[0] = 0;
  for (int32_t r = 0; r < n; ++r) full_row_start[r + 1] = full_row_start[r] + counts[r];
  // Own entries to their new starts, last row first: a row only moves
  // towards the end, past rows that have moved already.
  for (int32_t r = n - 1; r >= 0; --r) {
    const int32_t own = row_start[r + 1] - row_start[r];
    std::memmove(columns + full_row_start[r], columns + row_start[r],
                 sizeof(int32_t) * static_cast<size_t>(own));
    counts[r] = full_row_start[r] + own;  // cursor behind the own entries
  }
  for (int32_t r = 0; r < n; ++r) {
    const int32_t own_end = full_row_start[r] + (row_start[r + 1] - row_start[r]) - 1;
    for (int32_t k = full_row_start[r]; k < own_end; ++k) columns[counts[columns[k] - 1]++] = r + 1;
  }
}

void build_permuted_profile(int32_t n, const int32_t* permutation, const int32_t* columns,
                            const int32_t* row_start, int32_t* new_columns, int32_t* new_row_start,
                            int32_t* counts) {
  std::fill(counts, counts + n, 0);
  for (int32_t r = 0; r < n; ++r)
    for (int32_t k = row_start[r]; k < row_start[r + 1]; ++k)
      ++counts[std::max(permutation[r], permutation[columns[k] - 1]) - 1];
  new_row_start[0] = 0;
  for (int32_t r = 0; r < n; ++r) {
    new_row_start[r + 1] = new_row_start[r] + counts[r];
    counts[r] = new_row_start[r];
  }
  for (int32_t r = 0; r < n; ++r)
    for (int32_t k = row_start[r]; k < row_start[r + 1]; ++k) {
      const int32_t a = permutation[r], b = permutation[columns[k] - 1];
      const int32_t row = std::max(a, b) - 1, column = std::min(a, b);
      // Sorted insertion; the diagonal (the largest column) ends last.
      int32_t p = counts[row]++;
      while (p > new_row_start[row] && new_columns[p - 1] > column) {
        new_columns[p] = new_columns[p - 1];
        --p;
      }
      new_columns[p] = column;
    }
}

void permuted_lower_profile(_MATRIX_PROFILE* full, const int32_t* permutation, int32_t threads,
                            _MATRIX_PROFILE* lower) {
  const int32_t n = full->n;
  QVX_CHECK(lower->n == n && lower->columns == nullptr);
  threads = std::max(threads, 1);
  int32_t* start = full->row_start;
  int32_t* columns = full->columns;
  // The columns in their new numbers, and per old row k the count of those
  // at most k's new number: the row it becomes keeps just these.
#pragma omp parallel for num_threads(threads) schedule(static)
  for (int32_t e = 0; e < full->nnz; ++e) columns[e] = permutation[columns[e] - 1];
#pragma omp parallel for num_threads(threads) schedule(static, 4096)
  for (int32_t k = 0; k < n; ++k) {
    int32_t count = 0;
    for (int32_t e = start[k]; e < start[k + 1]; ++e) count += columns[e] <= permutation[k];
    full->row_counts[k] = count;
  }
  // The kept columns moved to the front in old row order, and the rest
  // given back before the new rows are allocated: the full pattern and the
  // new one never live together at full size. Each block of rows first
  // packs its kept columns at its own front on the threads; the packed
  // blocks then move down in block order, each past blocks already moved.
  const int32_t blocks = threads;
  std::vector<int64_t> block_start(static_cast<size_t>(blocks) + 1), block_kept(static_cast<size_t>(blocks) + 1, 0);
  for (int32_t b = 0; b <= blocks; ++b)
    block_start[static_cast<size_t>(b)] = start[static_cast<int64_t>(n) * b / blocks];
#pragma omp parallel for num_threads(threads) schedule(static, 1)
  for (int32_t b = 0; b < blocks; ++b) {
    const int32_t k0 = static_cast<int32_t>(static_cast<int64_t>(n) * b / blocks);
    const int32_t k1 = static_cast<int32_t>(static_cast<int64_t>(n) * (b + 1) / blocks);
    int64_t kept = block_start[static_cast<size_t>(b)];
    for (int32_t k = k0; k < k1; ++k) {
      const int32_t first = start[k];
      const int32_t last = k + 1 == k1 ? static_cast<int32_t>(block_start[static_cast<size_t>(b) + 1]) : start[k + 1];
      start[k] = static_cast<int32_t>(kept - block_start[static_cast<size_t>(b)]);  // within the block
      for (int32_t e = first; e < last; ++e)
        if (columns[e] <= permutation[k]) columns[kept++] = columns[e];
    }
    block_kept[static_cast<size_t>(b) + 1] = kept - block_start[static_cast<size_t>(b)];
  }
  for (int32_t b = 0; b < blocks; ++b) block_kept[static_cast<size_t>(b) + 1] += block_kept[static_cast<size_t>(b)];
  for (int32_t b = 0; b < blocks; ++b)
    std::memmove(columns + block_kept[static_cast<size_t>(b)], columns + block_start[static_cast<size_t>(b)],
                 sizeof(int32_t) * static_cast<size_t>(block_kept[static_cast<size_t>(b) + 1] -
                                                       block_kept[static_cast<size_t>(b)]));
#pragma omp parallel for num_threads(threads) schedule(static, 1)
  for (int32_t b = 0; b < blocks; ++b) {
    const int32_t k0 = static_cast<int32_t>(static_cast<int64_t>(n) * b / blocks);
    const int32_t k1 = static_cast<int32_t>(static_cast<int64_t>(n) * (b + 1) / blocks);
    for (int32_t k = k0; k < k1; ++k) start[k] += static_cast<int32_t>(block_kept[static_cast<size_t>(b)]);
  }
  const int64_t kept = block_kept[static_cast<size_t>(blocks)];
  start[n] = static_cast<int32_t>(kept);
  if (kept > 0 && kept < full->nnz)
    full->columns = columns = static_cast<int32_t*>(
        checked_realloc(columns, sizeof(int32_t) * static_cast<size_t>(kept), __FILE__, __LINE__));
  full->nnz = static_cast<int32_t>(kept);

  std::vector<int32_t> unknown_of(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) unknown_of[static_cast<size_t>(permutation[k] - 1)] = k;
  lower->row_start[0] = 0;
  for (int32_t p = 0; p < n; ++p) {
    const int32_t k = unknown_of[static_cast<size_t>(p)];
    lower->row_counts[p] = full->row_counts[k];
    lower->row_start[p + 1] = lower->row_start[p] + full->row_counts[k];
  }
  lower->columns = int_calloc(static_cast<size_t>(kept), __FILE__, __LINE__);
  lower->nnz = static_cast<int32_t>(kept);
  int32_t* out = lower->columns;
  // A new row's old row lies anywhere: the one eight rows on is asked for
  // while this one is copied.
  constexpr int32_t kAhead = 8;
#pragma omp parallel for num_threads(threads) schedule(static, 4096)
  for (int32_t p = 0; p < n; ++p) {
    if (p + kAhead < n) __builtin_prefetch(columns + start[unknown_of[static_cast<size_t>(p + kAhead)]]);
    const int32_t k = unknown_of[static_cast<size_t>(p)];
    int32_t* row = out + lower->row_start[p];
    int32_t* end = row;
    for (int32_t e = start[k]; e < start[k + 1]; ++e) *end++ = columns[e];
    std::sort(row, end);
  }
}

// Renumbers unknown u of every link of list to permutation[u - 1], except
// the kept codes.
static void renumber_links(_UNKNOWN_LIST* list, const int32_t* permutation, int32_t keep_code_3) {
  if (list == nullptr) return;
  for (uint32_t k = 0; k < list->count; ++k) {
    _UNKNOWN_LINK& link = list->links[k];
    if (link.code == 1 || link.code == 12 || (keep_code_3 && link.code == 3)) continue;
    if (link.unknown >= 1) link.unknown = permutation[link.unknown - 1];
  }
}

void renumber_source_unknowns(const int32_t* permutation, int32_t keep_code_3) {
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* source = field_source_at(i);
    switch (source->kind) {
      case SOURCE_COIL:
      case SOURCE_ELMCUR:
      case SOURCE_SDEFCOIL:
      case SOURCE_PHICOIL:
      case SOURCE_DCCURR:
      case SOURCE_WGMODE:
        if (source->state != nullptr)
          renumber_links(source->state->coupling, permutation, keep_code_3);
        break;
      case SOURCE_SUFCUR: {
        const auto* data = static_cast<const _SURFACE_CURRENT_SOURCE*>(source->kind_data);
        for (int32_t part = 0; data != nullptr && part < data->part_count; ++part)
          if (_SOURCE_SURFACE_LINK* link = surface_current_link(source, part))
            renumber_links(link->links, permutation, keep_code_3);
        break;
      }
      case SOURCE_EPOTSUF:
      case SOURCE_TEMPSUF:
        renumber_potential_source_unknowns(source, permutation, keep_code_3);
        break;
      default:
        break;
    }
  }
  renumber_power_supply_unknowns(permutation, keep_code_3);
}

void order_matrix_profile(_MATRIX_PROFILE* profile, int32_t option, int32_t* permutation,
                          int32_t* work) {
  const int32_t n = profile->n;
  int32_t connections = 0;
  if (option == 1)
    connectivity_ordering(n, profile->row_start, profile->columns, permutation, &connections, work);
  else
    amd_ordering(n, profile->nnz, profile->row_start, profile->columns, permutation, &connections);
  warn_disconnected(connections);
  const bool keep_code_3 = analysis_type.analysis_electric != 0;
  for (int32_t e = 0; e < no_edges; ++e)
    renumber_links(edges[e].unknowns, permutation, keep_code_3);
  for (int32_t v = 0; v < no_nodes; ++v)
    renumber_links(nodes[v].unknowns, permutation, keep_code_3);
  renumber_source_unknowns(permutation, keep_code_3 ? 1 : 0);
}

namespace {

int32_t entry_count(const _SPARSE_MATRIX* m) {
  return m->nnz + (m->sliding_view != nullptr ? m->sliding_view->nnz : 0);
}

// The pattern in force is always the first half of the profile's arrays;
// the other one waits in the second half (row starts from n + 1, columns
// from the entry count). Exchanging the halves switches between the
// initial and the permuted pattern.
void exchange_halves(int32_t n, int32_t entries, _MATRIX_PROFILE* p) {
  std::swap_ranges(p->row_start, p->row_start + n + 1, p->row_start + n + 1);
  std::swap_ranges(p->columns, p->columns + entries, p->columns + entries);
  for (int32_t i = 0; i < n; ++i) p->row_counts[i] = p->row_start[i + 1] - p->row_start[i] - 1;
}

// Moves the values between the initial pattern (from_start / from_cols) and
// the permuted one (to_start / to_cols); forward: initial -> permuted.
void move_values(int32_t n, _SPARSE_MATRIX* m, const int32_t* initial_start,
                 const int32_t* initial_cols, const int32_t* permuted_start,
                 const int32_t* permuted_cols, bool forward) {
  const int32_t width = m->complex_values ? 2 : 1;
  const int32_t* perm = m->permutation;
  const int32_t entries = entry_count(m);
  for (int32_t k = 0; k < n; ++k)
    for (int32_t e = initial_start[k]; e < initial_start[k + 1]; ++e) {
      const int32_t a = perm[k], b = perm[initial_cols[e] - 1];
      const int32_t p = locate_matrix_entry(a, b, permuted_start, permuted_cols);
      // Lower and upper exchange sides when the pair changes triangle.
      const bool same_side = a >= b;
      const int32_t from = forward ? e : p, to = forward ? p : e;
      for (int32_t w = 0; w < width; ++w) {
        if (m->asymmetric) {
          const double lower = m->values[width * from + w],
                       upper = m->upper_values[width * from + w];
          m->factor[width * to + w] = same_side ? lower : upper;
          m->upper_factor[width * to + w] = same_side ? upper : lower;
        } else {
          m->factor[width * to + w] = m->values[width * from + w];
        }
      }
    }
  std::memcpy(m->values, m->factor, sizeof(double) * static_cast<size_t>(entries) * width);
  if (m->asymmetric)
    std::memcpy(m->upper_values, m->upper_factor,
                sizeof(double) * static_cast<size_t>(entries) * width);
}

}  // namespace

void reorder_system(int32_t n, _SPARSE_MATRIX* m, double* b, double* x, double* work) {
  if (m->ordering == 0) return;
  const int32_t width = m->complex_values ? 2 : 1;
  _MATRIX_PROFILE* p = m->profile;
  const int32_t entries = entry_count(m);
  if (m->static_pattern == 0) {
    if (m->modified) {
      std::vector<int32_t> counts(static_cast<size_t>(3 * n + 1));
      int32_t* full_start = p->row_start + n + 1;
      build_full_pattern(n, p->columns, p->row_start, full_start, counts.data());
      int32_t connections = 0;
      if (m->ordering == 1)
        connectivity_ordering(n, full_start, p->columns, m->permutation, &connections,
                              counts.data());
      else
        amd_ordering(n, full_start[n], full_start, p->columns, m->permutation, &connections);
      warn_disconnected(connections);
      // Own entries back to their initial places, first row first.
      for (int32_t r = 0; r < n; ++r)
        std::memmove(p->columns + p->row_start[r], p->columns + full_start[r],
                     sizeof(int32_t) * static_cast<size_t>(p->row_start[r + 1] - p->row_start[r]));
      build_permuted_profile(n, m->permutation, p->columns, p->row_start, p->columns + entries,
                             full_start, counts.data());
      m->modified = 0;
    }
    exchange_halves(n, entries, p);  // the permuted pattern is now in force
    move_values(n, m, p->row_start + n + 1, p->columns + entries, p->row_start, p->columns, true);
    if (m->scaled && m->scale != nullptr) {
      permute_vector(n, m->permutation, m->scale, work, 1);
      std::memcpy(m->scale, work, sizeof(double) * static_cast<size_t>(n));
    }
    m->static_pattern = 1;
    // The factor arrays served as scratch: the preconditioner is built again.
    m->factor_done = 0;
    if (m->sliding_view != nullptr) m->sliding_view->factor_done = 0;
  }
  permute_vector(n, m->permutation, b, work, width);
  std::memcpy(b, work, sizeof(double) * static_cast<size_t>(n) * width);
  permute_vector(n, m->permutation, x, work, width);
  std::memcpy(x, work, sizeof(double) * static_cast<size_t>(n) * width);
}

void restore_system_order(int32_t n, _SPARSE_MATRIX* m, double* x, double* work) {
  if (m->ordering == 0) return;
  const int32_t width = m->complex_values ? 2 : 1;
  _MATRIX_PROFILE* p = m->profile;
  const int32_t entries = entry_count(m);
  const int32_t* perm = m->permutation;
  if (m->static_pattern == 1) {
    exchange_halves(n, entries, p);  // the initial pattern is in force again
    move_values(n, m, p->row_start, p->columns, p->row_start + n + 1, p->columns + entries, false);
    if (m->scaled && m->scale != nullptr) {
      for (int32_t k = 0; k < n; ++k) work[k] = m->scale[perm[k] - 1];
      std::memcpy(m->scale, work, sizeof(double) * static_cast<size_t>(n));
    }
    m->static_pattern = 0;
  }
  for (int32_t k = 0; k < n; ++k)
    for (int32_t w = 0; w < width; ++w) work[width * k + w] = x[width * (perm[k] - 1) + w];
  std::memcpy(x, work, sizeof(double) * static_cast<size_t>(n) * width);
}
