// Compact row partition by recursive breadth-first bisection of the
// pattern's graph.
#include "solver/compact_partition.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "basic/allocation.h"

namespace {

// Both triangles of the pattern: the neighbours of row i are
// neighbours[start[i] .. start[i + 1]), its lower columns first.
struct _ADJACENCY {
  int64_t* start;
  int32_t* neighbours;
};

_ADJACENCY symmetric_adjacency(int32_t n, const int32_t* rowptr, const int32_t* counts,
                               const int32_t* cols) {
  _ADJACENCY g{QVX_CALLOC(int64_t, static_cast<size_t>(n) + 1), nullptr};
  // Degrees: the row's own lower columns, and one for each later row that
  // has it as a column (counted atomically, a sum whatever the order).
  std::vector<int32_t> upper(static_cast<size_t>(n), 0);
#pragma omp parallel for schedule(static)
  for (int32_t i = 0; i < n; ++i)
    for (int32_t k = rowptr[i]; k < rowptr[i] + counts[i]; ++k) {
#pragma omp atomic
      ++upper[static_cast<size_t>(cols[k] - 1)];
    }
  for (int32_t i = 0; i < n; ++i)
    g.start[i + 1] = g.start[i] + counts[i] + upper[static_cast<size_t>(i)];
  g.neighbours = QVX_CALLOC(int32_t, std::max<size_t>(static_cast<size_t>(g.start[n]), 1));
  // The lower columns first, then the later rows in any order, sorted
  // after, so the graph is the same for any team.
#pragma omp parallel for schedule(static)
  for (int32_t i = 0; i < n; ++i) {
    int64_t e = g.start[i];
    for (int32_t k = rowptr[i]; k < rowptr[i] + counts[i]; ++k) g.neighbours[e++] = cols[k] - 1;
    upper[static_cast<size_t>(i)] = 0;
  }
#pragma omp parallel for schedule(static)
  for (int32_t i = 0; i < n; ++i)
    for (int32_t k = rowptr[i]; k < rowptr[i] + counts[i]; ++k) {
      const size_t c = static_cast<size_t>(cols[k] - 1);
      int32_t slot;
#pragma omp atomic capture
      slot = upper[c]++;
      g.neighbours[g.start[c] + counts[c] + slot] = i;
    }
#pragma omp parallel for schedule(dynamic, 4096)
  for (int32_t i = 0; i < n; ++i)
    std::sort(g.neighbours + g.start[i] + counts[i], g.neighbours + g.start[i + 1]);
  return g;
}

// A set of rows still to be split into parts blocks numbered from first:
// its rows are order[begin .. end), and part[row] == first for each.
struct _SUBSET {
  int32_t first, parts;
  int32_t begin, end;
};

struct _BISECTION {
  _ADJACENCY g;
  int32_t* part;   // subset (its first block) of each row, this level
  int32_t* mark;   // stamp of the last search that reached the row
  int32_t* order;  // rows subset by subset
  int32_t* queue;  // search order, at the subset's place
};

// Breadth-first order of the subset's rows from seed into queue[s.begin ..
// s.end); a row of another component starts again from the next unreached
// row of order. Returns the last row reached.
int32_t search(const _BISECTION& b, const _SUBSET& s, int32_t seed, int32_t stamp) {
  int32_t head = s.begin, tail = s.begin, next_start = s.begin;
  auto reach = [&](int32_t v) {
    b.mark[v] = stamp;
    b.queue[tail++] = v;
  };
  reach(seed);
  for (;;) {
    while (head < tail) {
      const int32_t v = b.queue[head++];
      for (int64_t e = b.g.start[v]; e < b.g.start[v + 1]; ++e) {
        const int32_t w = b.g.neighbours[e];
        if (b.part[w] == s.first && b.mark[w] != stamp) reach(w);
      }
    }
    if (tail == s.end) break;
    while (b.mark[b.order[next_start]] == stamp) ++next_start;
    reach(b.order[next_start]);
  }
  return b.queue[s.end - 1];
}

// Splits s at the share of its first parts / 2 blocks of the search order
// from a far row: writes the halves' rows to order and their first blocks
// to next_part.
void bisect(const _BISECTION& b, const _SUBSET& s, int32_t level, int32_t* next_part) {
  const int32_t far = search(b, s, b.order[s.begin], 2 * level);
  search(b, s, far, 2 * level + 1);
  const int32_t left = s.parts / 2, size = s.end - s.begin;
  const int32_t cut = s.begin + static_cast<int32_t>(static_cast<int64_t>(size) * left / s.parts);
  for (int32_t k = s.begin; k < s.end; ++k) {
    const int32_t v = b.queue[k];
    b.order[k] = v;
    next_part[v] = k < cut ? s.first : s.first + left;
  }
}

}  // namespace

void compact_row_partition(int32_t n, const int32_t* rowptr, const int32_t* counts,
                           const int32_t* cols, int32_t parts, int32_t* block_of) {
  if (n <= 0) return;
  std::fill(block_of, block_of + n, 0);
  if (parts <= 1) return;
  _BISECTION b{symmetric_adjacency(n, rowptr, counts, cols), block_of,
               QVX_CALLOC(int32_t, static_cast<size_t>(n)),
               QVX_CALLOC(int32_t, static_cast<size_t>(n)),
               QVX_CALLOC(int32_t, static_cast<size_t>(n))};
  int32_t* next_part = QVX_CALLOC(int32_t, static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    b.mark[i] = -1;
    b.order[i] = i;
  }
  std::vector<_SUBSET> subsets{{0, parts, 0, n}}, split;
  for (int32_t level = 0; !subsets.empty(); ++level) {
    std::copy(b.part, b.part + n, next_part);
    const int32_t count = static_cast<int32_t>(subsets.size());
    // Subsets own disjoint rows: each split reads the level's parts and
    // writes only its own rows' next parts and places.
#pragma omp parallel for schedule(dynamic, 1)
    for (int32_t k = 0; k < count; ++k)
      if (subsets[static_cast<size_t>(k)].end > subsets[static_cast<size_t>(k)].begin)
        bisect(b, subsets[static_cast<size_t>(k)], level, next_part);
    std::copy(next_part, next_part + n, b.part);
    split.clear();
    for (const _SUBSET& s : subsets) {
      const int32_t left = s.parts / 2;
      const int32_t cut =
          s.begin + static_cast<int32_t>(static_cast<int64_t>(s.end - s.begin) * left / s.parts);
      if (left > 1) split.push_back({s.first, left, s.begin, cut});
      if (s.parts - left > 1) split.push_back({s.first + left, s.parts - left, cut, s.end});
    }
    subsets.swap(split);
  }
  std::free(next_part);
  std::free(b.queue);
  std::free(b.order);
  std::free(b.mark);
  std::free(b.g.neighbours);
  std::free(b.g.start);
}
