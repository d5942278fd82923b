// Incomplete Cholesky over thread blocks of a compact partition whose heads
// are eliminated after every body, colour by colour: the layout of the
// heads, the factorisations and the triangular solves.
#include "solver/head_ordered_blocks.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "solver/compact_partition.h"

using cplx = std::complex<double>;

namespace {

constexpr double kPivotThreshold = 1e-6;
constexpr double kShiftLimit = 5.0;
constexpr double kShiftStep = 0.01;
constexpr double kDropCompensation = 0.001;

size_t at_least_one(int64_t count) { return static_cast<size_t>(std::max<int64_t>(count, 1)); }

// Heads are split further while more than n / (kFinalShare blocks) of them
// are left, in at most kMaxPhases phases; the rest is one group.
constexpr int32_t kFinalShare = 8;
constexpr int32_t kMaxPhases = 6;

// Rows of set (ascending) that couple to an earlier row of set in another
// block of part (indexed like set); local maps rows to their index in set
// (-1 elsewhere). With part null: the blocks of block_of.
std::vector<int32_t> rows_reaching_other_blocks(const std::vector<int32_t>& set,
                                                const std::vector<int32_t>& local,
                                                const int32_t* part, const int32_t* rowptr,
                                                const int32_t* counts, const int32_t* cols) {
  std::vector<int32_t> reaching;
  for (size_t s = 0; s < set.size(); ++s) {
    const int32_t i = set[s];
    for (int32_t k = rowptr[i]; k < rowptr[i] + counts[i]; ++k) {
      const int32_t c = local[static_cast<size_t>(cols[k] - 1)];
      if (c >= 0 && part[c] != part[s]) {
        reaching.push_back(i);
        break;
      }
    }
  }
  return reaching;
}

// Compact partition of the graph the pattern induces on set (ascending
// rows; local as above) into blocks parts, indexed like set.
std::vector<int32_t> partition_of_subset(const std::vector<int32_t>& set,
                                         const std::vector<int32_t>& local, const int32_t* rowptr,
                                         const int32_t* counts, const int32_t* cols,
                                         int32_t blocks) {
  const size_t m = set.size();
  std::vector<int32_t> sub_rowptr(m + 1, 0), sub_counts(m, 0), sub_cols;
  for (size_t s = 0; s < m; ++s) {
    const int32_t i = set[s];
    for (int32_t k = rowptr[i]; k < rowptr[i] + counts[i]; ++k) {
      const int32_t c = local[static_cast<size_t>(cols[k] - 1)];
      if (c >= 0) {
        sub_cols.push_back(c + 1);
        ++sub_counts[s];
      }
    }
    sub_rowptr[s + 1] = static_cast<int32_t>(sub_cols.size());
  }
  std::vector<int32_t> part(at_least_one(static_cast<int64_t>(m)), 0);
  compact_row_partition(static_cast<int32_t>(m), sub_rowptr.data(), sub_counts.data(),
                        sub_cols.data(), blocks, part.data());
  return part;
}

// One entry of a head's list before sorting.
struct _ENTRY {
  int32_t key, row, position;
};

}  // namespace

_BLOCK_HEADS* create_block_heads(int32_t n, const int32_t* rowptr, const int32_t* counts,
                                 const int32_t* cols, int32_t blocks) {
  if (blocks < 1) blocks = 1;
  std::vector<int32_t> block_of(at_least_one(n), 0);
  compact_row_partition(n, rowptr, counts, cols, blocks, block_of.data());
  return create_block_heads_of_partition(n, rowptr, counts, cols, blocks, block_of.data());
}

_BLOCK_HEADS* create_block_heads_of_partition(int32_t n, const int32_t* rowptr,
                                              const int32_t* counts, const int32_t* cols,
                                              int32_t blocks, const int32_t* block_of) {
  if (blocks < 1) blocks = 1;
  const size_t nb = static_cast<size_t>(blocks);
  _BLOCK_HEADS* h = QVX_CALLOC(_BLOCK_HEADS, 1);
  h->n = n;
  h->blocks = blocks;
  h->block_of = QVX_CALLOC(int32_t, at_least_one(n));
  std::copy(block_of, block_of + std::max(n, 0), h->block_of);
  h->head_index = QVX_CALLOC(int32_t, at_least_one(n));
  h->body_first = QVX_CALLOC(int32_t, nb + 1);
  // A row coupled to an earlier row of another block is a head: every body
  // row then couples only inside its block or to heads. Heads on the later
  // side keep the elimination closest to the rows' own order.
  std::vector<int32_t> all(static_cast<size_t>(std::max(n, 0))), group_of(all.size(), -1);
  for (int32_t i = 0; i < n; ++i) all[static_cast<size_t>(i)] = i;
  std::vector<int32_t> set =
      rows_reaching_other_blocks(all, all, h->block_of, rowptr, counts, cols);
  // Phases of the heads: the heads are partitioned again, their rows that
  // reach an earlier head of another part go on to the next phase and the
  // others are the phase's group of their part; the last phase is one
  // group. Rows of one phase in different groups never couple.
  std::vector<int32_t> local(all.size(), -1);
  int32_t phase = 0;
  const size_t final_size = static_cast<size_t>(n / (kFinalShare * blocks));
  while (!set.empty()) {
    if (set.size() <= final_size || phase == kMaxPhases - 1 || blocks == 1) {
      for (int32_t i : set) group_of[static_cast<size_t>(i)] = phase * blocks;
      ++phase;
      break;
    }
    for (size_t s = 0; s < set.size(); ++s)
      local[static_cast<size_t>(set[s])] = static_cast<int32_t>(s);
    const std::vector<int32_t> part = partition_of_subset(set, local, rowptr, counts, cols, blocks);
    std::vector<int32_t> next =
        rows_reaching_other_blocks(set, local, part.data(), rowptr, counts, cols);
    for (int32_t i : next) local[static_cast<size_t>(i)] = -2;
    for (size_t s = 0; s < set.size(); ++s) {
      const size_t i = static_cast<size_t>(set[s]);
      if (local[i] != -2) group_of[i] = phase * blocks + part[s];
      local[i] = -1;
    }
    ++phase;
    set.swap(next);
  }
  h->phases = phase;
  const size_t groups = static_cast<size_t>(phase) * nb;
  h->group_first = QVX_CALLOC(int32_t, groups + 1);
  for (int32_t i = 0; i < n; ++i) {
    if (group_of[static_cast<size_t>(i)] >= 0)
      ++h->group_first[group_of[static_cast<size_t>(i)] + 1];
    else
      ++h->body_first[h->block_of[i] + 1];
  }
  for (size_t g = 0; g < groups; ++g) h->group_first[g + 1] += h->group_first[g];
  for (size_t t = 0; t < nb; ++t) h->body_first[t + 1] += h->body_first[t];
  const int32_t head_count = h->group_first[groups];
  h->head_rows = QVX_CALLOC(int32_t, at_least_one(head_count));
  h->head_group = QVX_CALLOC(int32_t, at_least_one(head_count));
  h->body_rows = QVX_CALLOC(int32_t, at_least_one(n - head_count));
  {
    std::vector<int32_t> next_head(h->group_first, h->group_first + groups);
    std::vector<int32_t> next_body(h->body_first, h->body_first + nb);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t g = group_of[static_cast<size_t>(i)];
      if (g >= 0) {
        const int32_t rank = next_head[static_cast<size_t>(g)]++;
        h->head_index[i] = rank;
        h->head_rows[rank] = i;
        h->head_group[rank] = g;
      } else {
        h->head_index[i] = -1;
        h->body_rows[next_body[static_cast<size_t>(h->block_of[i])]++] = i;
      }
    }
  }
  auto key_of = [&](int32_t row) { return h->head_index[row] < 0 ? row : n + h->head_index[row]; };
  // Lists: of the two rows of a pair with a head, the later eliminated one
  // lists the earlier.
  h->list_start = QVX_CALLOC(int32_t, static_cast<size_t>(head_count) + 1);
  auto later_and_earlier = [&](int32_t i, int32_t c, int32_t* later, int32_t* earlier) {
    const bool keys_ascend = key_of(c) < key_of(i);
    *later = keys_ascend ? i : c;
    *earlier = keys_ascend ? c : i;
  };
  for (int32_t i = 0; i < n; ++i)
    for (int32_t k = rowptr[i]; k < rowptr[i] + counts[i]; ++k) {
      const int32_t c = cols[k] - 1;
      if (h->head_index[i] < 0 && h->head_index[c] < 0) continue;
      int32_t later, earlier;
      later_and_earlier(i, c, &later, &earlier);
      const int32_t gl = group_of[static_cast<size_t>(later)];
      const int32_t ge = group_of[static_cast<size_t>(earlier)];
      if (ge >= 0 && ge != gl && ge / blocks == gl / blocks)
        fail_logic_error("Block heads: rows " + std::to_string(i + 1) + " and " +
                         std::to_string(c + 1) + " couple in one phase.\n");
      ++h->list_start[h->head_index[later] + 1];
    }
  for (int32_t a = 0; a < head_count; ++a) h->list_start[a + 1] += h->list_start[a];
  const int32_t entries = h->list_start[head_count];
  std::vector<_ENTRY> list(at_least_one(entries));
  {
    std::vector<int32_t> next(h->list_start, h->list_start + head_count);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t k = rowptr[i]; k < rowptr[i] + counts[i]; ++k) {
        const int32_t c = cols[k] - 1;
        if (h->head_index[i] < 0 && h->head_index[c] < 0) continue;
        int32_t later, earlier;
        later_and_earlier(i, c, &later, &earlier);
        list[static_cast<size_t>(next[static_cast<size_t>(h->head_index[later])]++)] = {
            key_of(earlier), earlier, k};
      }
  }
  h->list_key = QVX_CALLOC(int32_t, at_least_one(entries));
  h->list_row = QVX_CALLOC(int32_t, at_least_one(entries));
  h->list_position = QVX_CALLOC(int32_t, at_least_one(entries));
  for (int32_t a = 0; a < head_count; ++a) {
    std::sort(list.begin() + h->list_start[a], list.begin() + h->list_start[a + 1],
              [](const _ENTRY& u, const _ENTRY& v) { return u.key < v.key; });
    for (int32_t e = h->list_start[a]; e < h->list_start[a + 1]; ++e) {
      h->list_key[e] = list[static_cast<size_t>(e)].key;
      h->list_row[e] = list[static_cast<size_t>(e)].row;
      h->list_position[e] = list[static_cast<size_t>(e)].position;
    }
  }
  // Pulls: every list entry but those of a head's own group, at the slot
  // of its row: its group for a head, groups + its block for a body row.
  const size_t slots = groups + nb;
  h->pull_start = QVX_CALLOC(int32_t, slots + 1);
  auto pull_slot = [&](int32_t a, int32_t e) {
    const int32_t row = h->list_row[e];
    if (h->head_index[row] < 0) return static_cast<int32_t>(groups) + h->block_of[row];
    const int32_t g = h->head_group[h->head_index[row]];
    return g == h->head_group[a] ? -1 : g;
  };
  for (int32_t a = 0; a < head_count; ++a)
    for (int32_t e = h->list_start[a]; e < h->list_start[a + 1]; ++e) {
      const int32_t slot = pull_slot(a, e);
      if (slot >= 0) ++h->pull_start[slot + 1];
    }
  for (size_t q = 0; q < slots; ++q) h->pull_start[q + 1] += h->pull_start[q];
  const int32_t pulls = h->pull_start[slots];
  h->pull_target = QVX_CALLOC(int32_t, at_least_one(pulls));
  h->pull_source = QVX_CALLOC(int32_t, at_least_one(pulls));
  h->pull_position = QVX_CALLOC(int32_t, at_least_one(pulls));
  std::vector<int32_t> next(h->pull_start, h->pull_start + slots);
  for (int32_t a = 0; a < head_count; ++a)
    for (int32_t e = h->list_start[a]; e < h->list_start[a + 1]; ++e) {
      const int32_t slot = pull_slot(a, e);
      if (slot < 0) continue;
      const int32_t q = next[static_cast<size_t>(slot)]++;
      h->pull_target[q] = h->list_row[e];
      h->pull_source[q] = h->head_rows[a];
      h->pull_position[q] = h->list_position[e];
    }
  return h;
}

namespace {

// The kept heads and what they were built from.
struct _SHARED_HEADS {
  _BLOCK_HEADS* heads;
  int32_t n, blocks;
  const int32_t* rowptr;
  const int32_t* counts;
  const int32_t* cols;
  uint64_t checksum;
};
_SHARED_HEADS shared{};

// Sum over the rows of a mix of the row, its start, count and columns:
// changes with any entry, the same for any thread count.
uint64_t pattern_checksum(int32_t n, const int32_t* rowptr, const int32_t* counts,
                          const int32_t* cols) {
  auto mix = [](uint64_t v) {
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdULL;
    v ^= v >> 33;
    return v;
  };
  uint64_t sum = 0;
#pragma omp parallel for reduction(+ : sum) schedule(static)
  for (int32_t i = 0; i < n; ++i) {
    uint64_t row = mix((static_cast<uint64_t>(i) << 32) ^ static_cast<uint32_t>(rowptr[i])) +
                   mix(static_cast<uint64_t>(static_cast<uint32_t>(counts[i])) + 0x9e37u);
    for (int32_t k = rowptr[i]; k < rowptr[i] + counts[i]; ++k)
      row += mix((static_cast<uint64_t>(k) << 32) ^ static_cast<uint32_t>(cols[k]));
    sum += row;
  }
  return sum;
}

}  // namespace

const _BLOCK_HEADS* shared_block_heads(int32_t n, const int32_t* rowptr, const int32_t* counts,
                                       const int32_t* cols, int32_t blocks) {
  if (blocks < 1) blocks = 1;
  const uint64_t checksum = pattern_checksum(n, rowptr, counts, cols);
  if (shared.heads != nullptr && shared.n == n && shared.blocks == blocks &&
      shared.rowptr == rowptr && shared.counts == counts && shared.cols == cols &&
      shared.checksum == checksum)
    return shared.heads;
  free_shared_block_heads();
  shared = {create_block_heads(n, rowptr, counts, cols, blocks),
            n,
            blocks,
            rowptr,
            counts,
            cols,
            checksum};
  return shared.heads;
}

void free_shared_block_heads() {
  free_block_heads(&shared.heads);
  shared = _SHARED_HEADS{};
}

void free_block_heads(_BLOCK_HEADS** heads) {
  if (heads == nullptr || *heads == nullptr) return;
  _BLOCK_HEADS* h = *heads;
  for (int32_t* p :
       {h->block_of, h->body_first, h->body_rows, h->head_index, h->head_rows, h->head_group,
        h->group_first, h->list_start, h->list_key, h->list_row, h->list_position, h->pull_start,
        h->pull_target, h->pull_source, h->pull_position})
    std::free(p);
  std::free(h);
  *heads = nullptr;
}

namespace {

// A run of (elimination key, value position) pairs in ascending keys: the
// body columns of a stored row (keys are its 0-based columns; head columns
// are passed over) or part of a head list.
struct _ROW_RUN {
  const int32_t* cols;
  const int32_t* head_index;
  int32_t k, end;
  bool skipped() const { return head_index[cols[k] - 1] >= 0; }
  int32_t key() const { return cols[k] - 1; }
  int32_t row() const { return cols[k] - 1; }
  int32_t position() const { return k; }
};
struct _LIST_RUN {
  const int32_t* keys;
  const int32_t* rows;
  const int32_t* positions;
  int32_t k, end;
  bool skipped() const { return false; }
  int32_t key() const { return keys[k]; }
  int32_t row() const { return rows[k]; }
  int32_t position() const { return positions[k]; }
};

// Products of the sweeps: the complex one written out, without the checks
// for infinite parts of std::complex's operator (the factor and the vectors
// are finite), which would cost a branch per entry.
inline double mul(double a, double b) { return a * b; }
inline cplx mul(cplx a, cplx b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// sum over the rows m both runs hold of l(., m) d(m) l(., m).
template <typename T, typename A, typename B>
inline T common_sum(A a, B b, const T* factor, const T* pivots) {
  T s = 0.0;
  while (a.k < a.end && b.k < b.end) {
    if (a.skipped()) {
      ++a.k;
      continue;
    }
    if (b.skipped()) {
      ++b.k;
      continue;
    }
    const int32_t ka = a.key(), kb = b.key();
    if (ka < kb) {
      ++a.k;
    } else if (ka > kb) {
      ++b.k;
    } else {
      s += mul(mul(factor[a.position()], factor[b.position()]), pivots[a.row()]);
      ++a.k;
      ++b.k;
    }
  }
  return s;
}

// The pivot rules: d(i) from the diagonal value, the couplings dropped in
// the row and sum l(i, m)^2 d(m); false asks for a restart with a larger
// shift; bad is set for a pivot that cannot be used.
struct _REAL_PIVOT {
  bool operator()(double diagonal, int32_t dropped, double sum, double shift, int32_t fixed,
                  double* pivot, bool* bad) const {
    double g = diagonal + kDropCompensation * dropped;
    if (g > 0.0) g *= shift;
    g -= sum;
    if (g == 0.0) g = -kDropCompensation * shift;
    if (!fixed && g < kPivotThreshold && diagonal > 0.0 && shift < kShiftLimit) return false;
    *bad = !std::isfinite(g);
    *pivot = g;
    return true;
  }
};

struct _COMPLEX_PIVOT {
  int32_t variant;
  bool operator()(cplx diagonal, int32_t dropped, cplx sum, double shift, int32_t fixed,
                  cplx* pivot, bool* bad) const {
    const double o = diagonal.real(), t = diagonal.imag();
    double w = (o < 0.0 || variant != 0) ? o + kDropCompensation : o;
    w += kDropCompensation * dropped;
    double v = t;
    if (o > 0.0) {
      w *= shift;
      v = t * shift;
    }
    w -= sum.real();
    v -= sum.imag();
    if (!fixed && shift < kShiftLimit &&
        ((variant != 0 && t * o > 0.0 && w < 0.1 * o) ||
         (variant == 0 && w < kPivotThreshold && o > 0.0 && w < 0.2 * o)))
      return false;
    const double norm = w * w + v * v;
    *bad = norm == 0.0 || !std::isfinite(norm);
    *pivot = cplx(w, v);
    return true;
  }
};

template <typename T>
struct _FACTOR_ARRAYS {
  const _BLOCK_HEADS* h;
  const int32_t* rowptr;
  const int32_t* counts;
  const int32_t* cols;
  const T* values;
  T* factor;
  T* inverse_pivots;
  T* pivots;  // d(i), kept beside the inverses for the eliminations
};

template <typename T, typename Pivot>
bool set_pivot(const _FACTOR_ARRAYS<T>& f, const Pivot& rule, int32_t i, int32_t dropped, T sum,
               double shift, int32_t fixed, int32_t* bad_row) {
  const int32_t diag = f.rowptr[i] + f.counts[i];
  T d;
  bool bad = false;
  if (!rule(f.values[diag], dropped, sum, shift, fixed, &d, &bad)) return false;
  if (bad && *bad_row == 0) *bad_row = i + 1;
  f.pivots[i] = d;
  f.inverse_pivots[i] = T(1.0) / d;
  f.factor[diag] = 1.0;
  return true;
}

// Body rows of block t: l(b, c) for its body columns, the pivots. The
// body's entries in head columns wait for the heads.
template <typename T, typename Pivot>
bool factorise_body(const _FACTOR_ARRAYS<T>& f, const Pivot& rule, int32_t t, double shift,
                    int32_t fixed, const std::atomic<int>& restart, int32_t* bad_row) {
  const _BLOCK_HEADS* h = f.h;
  const int32_t* head_index = h->head_index;
  for (int32_t e = h->body_first[t]; e < h->body_first[t + 1]; ++e) {
    const int32_t b = h->body_rows[e];
    if (restart.load(std::memory_order_relaxed)) return true;
    const int32_t start = f.rowptr[b], diag = start + f.counts[b];
    T sum = 0.0;
    for (int32_t k = start; k < diag; ++k) {
      const int32_t c = f.cols[k] - 1;
      if (head_index[c] >= 0) continue;
      const _ROW_RUN own{f.cols, head_index, start, k};
      const _ROW_RUN other{f.cols, head_index, f.rowptr[c], f.rowptr[c] + f.counts[c]};
      const T l =
          mul(f.values[k] - common_sum(own, other, f.factor, f.pivots), f.inverse_pivots[c]);
      f.factor[k] = l;
      sum += mul(mul(l, l), f.pivots[c]);
    }
    if (!set_pivot(f, rule, b, 0, sum, shift, fixed, bad_row)) return false;
  }
  return true;
}

// Head rows of group g, after every body and every head of an earlier
// phase: l(a, c) for every row c of its list, the pivots.
template <typename T, typename Pivot>
bool factorise_group(const _FACTOR_ARRAYS<T>& f, const Pivot& rule, int32_t g, double shift,
                     int32_t fixed, const std::atomic<int>& restart, int32_t* bad_row) {
  const _BLOCK_HEADS* h = f.h;
  const int32_t n = h->n;
  for (int32_t ha = h->group_first[g]; ha < h->group_first[g + 1]; ++ha) {
    if (restart.load(std::memory_order_relaxed)) return true;
    const int32_t a = h->head_rows[ha];
    const int32_t begin = h->list_start[ha], stop = h->list_start[ha + 1];
    T sum = 0.0;
    for (int32_t e = begin; e < stop; ++e) {
      const int32_t key = h->list_key[e], c = h->list_row[e];
      const _LIST_RUN own{h->list_key, h->list_row, h->list_position, begin, e};
      T eliminated;
      if (key < n) {
        const _ROW_RUN other{f.cols, h->head_index, f.rowptr[c], f.rowptr[c] + f.counts[c]};
        eliminated = common_sum(own, other, f.factor, f.pivots);
      } else {
        const int32_t hc = key - n;
        const _LIST_RUN other{h->list_key, h->list_row, h->list_position, h->list_start[hc],
                              h->list_start[hc + 1]};
        eliminated = common_sum(own, other, f.factor, f.pivots);
      }
      const int32_t k = h->list_position[e];
      const T l = mul(f.values[k] - eliminated, f.inverse_pivots[c]);
      f.factor[k] = l;
      sum += mul(mul(l, l), f.pivots[c]);
    }
    if (!set_pivot(f, rule, a, 0, sum, shift, fixed, bad_row)) return false;
  }
  return true;
}

template <typename T, typename Pivot>
_IC_OUTCOME factorise(const _FACTOR_ARRAYS<T>& f, const Pivot& rule, double* alpha, int32_t fixed) {
  const int32_t blocks = f.h->blocks, phases = f.h->phases;
  _IC_OUTCOME outcome{};
  outcome.dropped = f.h->dropped;
  double shift = std::max(*alpha, 1.0);
  std::vector<int32_t> bad_rows(static_cast<size_t>(blocks), 0);
  for (;;) {
    std::atomic<int> restart{0};
    std::fill(bad_rows.begin(), bad_rows.end(), 0);
#pragma omp parallel num_threads(blocks)
    {
      // A smaller team than asked takes every team-th block.
      const int32_t team = omp_get_num_threads();
      for (int32_t t = omp_get_thread_num(); t < blocks; t += team)
        if (!factorise_body(f, rule, t, shift, fixed, restart, &bad_rows[static_cast<size_t>(t)]))
          restart = 1;
      for (int32_t phase = 0; phase < phases; ++phase) {
#pragma omp barrier
        for (int32_t t = omp_get_thread_num(); t < blocks; t += team)
          if (!factorise_group(f, rule, phase * blocks + t, shift, fixed, restart,
                               &bad_rows[static_cast<size_t>(t)]))
            restart = 1;
      }
    }
    if (!restart.load()) break;
    shift += kShiftStep;
  }
  for (int32_t row : bad_rows)
    if (row != 0 && (outcome.zero_pivot_row == 0 || row < outcome.zero_pivot_row))
      outcome.zero_pivot_row = row;
  *alpha = shift;
  return outcome;
}

}  // namespace

_IC_OUTCOME incomplete_cholesky_heads_arrays(const _BLOCK_HEADS* heads, const int32_t* rowptr,
                                             const int32_t* counts, const int32_t* cols,
                                             const double* values, double* factor,
                                             double* inverse_pivots, double* alpha, int32_t fixed) {
  std::vector<double> pivots(static_cast<size_t>(heads->n));
  const _FACTOR_ARRAYS<double> f{heads,  rowptr, counts,         cols,
                                 values, factor, inverse_pivots, pivots.data()};
  return factorise(f, _REAL_PIVOT{}, alpha, fixed);
}

_IC_OUTCOME incomplete_cholesky_complex_heads_arrays(const _BLOCK_HEADS* heads,
                                                     const int32_t* rowptr, const int32_t* counts,
                                                     const int32_t* cols, const double* values,
                                                     double* factor, double* inverse_pivots,
                                                     double* alpha, int32_t fixed,
                                                     int32_t variant) {
  std::vector<cplx> pivots(static_cast<size_t>(heads->n));
  const _FACTOR_ARRAYS<cplx> f{heads,
                               rowptr,
                               counts,
                               cols,
                               reinterpret_cast<const cplx*>(values),
                               reinterpret_cast<cplx*>(factor),
                               reinterpret_cast<cplx*>(inverse_pivots),
                               pivots.data()};
  return factorise(f, _COMPLEX_PIVOT{variant}, alpha, fixed);
}

namespace {

inline double magnitude_squared(double v) { return v * v; }
inline double magnitude_squared(cplx v) { return v.real() * v.real() + v.imag() * v.imag(); }

template <typename T>
struct _SOLVE_ARRAYS {
  const _BLOCK_HEADS* h;
  const int32_t* rowptr;
  const int32_t* counts;
  const int32_t* cols;
  const T* factor;
  const T* inverse_pivots;
};

// The step folded into the forward sweep (x += alpha p, r -= alpha q as r
// is read) and the sums it gives; Update false: r only read.
template <typename T>
struct _STEP {
  T alpha;
  const T* p;
  const T* q;
  T* x;
  double rr;
  T rz;
};

template <bool Update, typename T>
inline T read_residual(_STEP<T>& step, T* r, int32_t i) {
  if (!Update) return r[i];
  step.x[i] += mul(step.alpha, step.p[i]);
  const T ri = r[i] - mul(step.alpha, step.q[i]);
  r[i] = ri;
  step.rr += magnitude_squared(ri);
  return ri;
}

// Forward sweep L y = r over the body rows of block t (body columns only).
template <bool Update, typename T>
void forward_body(const _SOLVE_ARRAYS<T>& s, _STEP<T>& step, T* r, T* z, int32_t t) {
  const _BLOCK_HEADS* h = s.h;
  const int32_t* head_index = h->head_index;
  for (int32_t e = h->body_first[t]; e < h->body_first[t + 1]; ++e) {
    const int32_t b = h->body_rows[e];
    T sum = read_residual<Update>(step, r, b);
    const int32_t diag = s.rowptr[b] + s.counts[b];
    for (int32_t k = s.rowptr[b]; k < diag; ++k) {
      const int32_t c = s.cols[k] - 1;
      if (head_index[c] < 0) sum -= mul(s.factor[k], z[c]);
    }
    z[b] = sum;
  }
}

// Forward sweep over the heads of group g once every row before them in
// the elimination is swept.
template <bool Update, typename T>
void forward_group(const _SOLVE_ARRAYS<T>& s, _STEP<T>& step, T* r, T* z, int32_t g) {
  const _BLOCK_HEADS* h = s.h;
  for (int32_t ha = h->group_first[g]; ha < h->group_first[g + 1]; ++ha) {
    const int32_t a = h->head_rows[ha];
    T sum = read_residual<Update>(step, r, a);
    for (int32_t e = h->list_start[ha]; e < h->list_start[ha + 1]; ++e)
      sum -= mul(s.factor[h->list_position[e]], z[h->list_row[e]]);
    z[a] = sum;
  }
}

// Terms of the pulls in slot: z(target) -= l(source, target) z(source).
template <typename T>
void pull(const _SOLVE_ARRAYS<T>& s, T* z, int32_t slot) {
  const _BLOCK_HEADS* h = s.h;
  for (int32_t p = h->pull_start[slot]; p < h->pull_start[slot + 1]; ++p)
    z[h->pull_target[p]] -= mul(s.factor[h->pull_position[p]], z[h->pull_source[p]]);
}

// z = D^-1 y over the heads of group g, the terms of the later heads that
// couple to them (pulled), then the backward sweep among them. What the
// heads give back to earlier rows of other groups those groups pull.
template <typename T>
void backward_group(const _SOLVE_ARRAYS<T>& s, const T* r, T* z, T* rz, int32_t g) {
  const _BLOCK_HEADS* h = s.h;
  const int32_t n = h->n, first = h->group_first[g], end = h->group_first[g + 1];
  for (int32_t ha = first; ha < end; ++ha)
    z[h->head_rows[ha]] = mul(z[h->head_rows[ha]], s.inverse_pivots[h->head_rows[ha]]);
  pull(s, z, g);
  // The own group's entries close each list.
  const int32_t own = n + first;
  for (int32_t ha = end - 1; ha >= first; --ha) {
    const int32_t a = h->head_rows[ha];
    const T za = z[a];
    *rz += mul(r[a], za);
    for (int32_t e = h->list_start[ha + 1] - 1; e >= h->list_start[ha] && h->list_key[e] >= own;
         --e)
      z[h->list_row[e]] -= mul(s.factor[h->list_position[e]], za);
  }
}

// z = D^-1 y over the body rows of block t, the terms of the heads that
// couple to them, then the backward sweep L^T over the body.
template <typename T>
void backward_body(const _SOLVE_ARRAYS<T>& s, const T* r, T* z, T* rz, int32_t t) {
  const _BLOCK_HEADS* h = s.h;
  const int32_t* head_index = h->head_index;
  const int32_t first = h->body_first[t], end = h->body_first[t + 1];
  for (int32_t e = first; e < end; ++e) {
    const int32_t b = h->body_rows[e];
    z[b] = mul(z[b], s.inverse_pivots[b]);
  }
  pull(s, z, h->phases * h->blocks + t);
  for (int32_t e = end - 1; e >= first; --e) {
    const int32_t b = h->body_rows[e];
    const T zb = z[b];
    *rz += mul(r[b], zb);
    const int32_t diag = s.rowptr[b] + s.counts[b];
    for (int32_t k = s.rowptr[b]; k < diag; ++k) {
      const int32_t c = s.cols[k] - 1;
      if (head_index[c] < 0) z[c] -= mul(s.factor[k], zb);
    }
  }
}

// Elimination order: bodies, then the heads phase by phase; the backward
// sweep the other way round. The last phase's heads sweep both ways in
// one step.
template <bool Update, typename T>
void solve_thread(const _SOLVE_ARRAYS<T>& s, _STEP<T>& step, T* r, T* z, int32_t t) {
  const int32_t phases = s.h->phases, blocks = s.h->blocks;
  forward_body<Update>(s, step, r, z, t);
  for (int32_t p = 0; p < phases; ++p) {
#pragma omp barrier
    forward_group<Update>(s, step, r, z, p * blocks + t);
    if (p == phases - 1) backward_group(s, r, z, &step.rz, p * blocks + t);
  }
  for (int32_t p = phases - 2; p >= 0; --p) {
#pragma omp barrier
    backward_group(s, r, z, &step.rz, p * blocks + t);
  }
  if (phases > 0) {
#pragma omp barrier
  }
  backward_body(s, r, z, &step.rz, t);
}

template <typename T>
void solve_serial(const _SOLVE_ARRAYS<T>& s, const T* r, T* z) {
  const _BLOCK_HEADS* h = s.h;
  const int32_t blocks = h->blocks, phases = h->phases;
  _STEP<T> step{};
  T* rw = const_cast<T*>(r);  // only read without the update
  for (int32_t t = 0; t < blocks; ++t) forward_body<false>(s, step, rw, z, t);
  for (int32_t p = 0; p < phases; ++p)
    for (int32_t t = 0; t < blocks; ++t) {
      forward_group<false>(s, step, rw, z, p * blocks + t);
      if (p == phases - 1) backward_group(s, r, z, &step.rz, p * blocks + t);
    }
  for (int32_t p = phases - 2; p >= 0; --p)
    for (int32_t t = 0; t < blocks; ++t) backward_group(s, r, z, &step.rz, p * blocks + t);
  for (int32_t t = 0; t < blocks; ++t) backward_body(s, r, z, &step.rz, t);
}

}  // namespace

void heads_solve_thread(const _BLOCK_HEADS* heads, const int32_t* rowptr, const int32_t* counts,
                        const int32_t* cols, const double* factor, const double* inverse_pivots,
                        const double* r, double* z, int32_t t) {
  _STEP<double> step{};
  solve_thread<false>(_SOLVE_ARRAYS<double>{heads, rowptr, counts, cols, factor, inverse_pivots},
                      step, const_cast<double*>(r), z, t);
}

void heads_solve_thread(const _BLOCK_HEADS* heads, const int32_t* rowptr, const int32_t* counts,
                        const int32_t* cols, const cplx* factor, const cplx* inverse_pivots,
                        const cplx* r, cplx* z, int32_t t) {
  _STEP<cplx> step{};
  solve_thread<false>(_SOLVE_ARRAYS<cplx>{heads, rowptr, counts, cols, factor, inverse_pivots},
                      step, const_cast<cplx*>(r), z, t);
}

void heads_update_solve_thread(const _BLOCK_HEADS* heads, const int32_t* rowptr,
                               const int32_t* counts, const int32_t* cols, const double* factor,
                               const double* inverse_pivots, double alpha, const double* p,
                               const double* q, double* x, double* r, double* z, int32_t t,
                               double* rr, double* rz) {
  _STEP<double> step{alpha, p, q, x, 0.0, 0.0};
  solve_thread<true>(_SOLVE_ARRAYS<double>{heads, rowptr, counts, cols, factor, inverse_pivots},
                     step, r, z, t);
  *rr = step.rr;
  *rz = step.rz;
}

void heads_update_solve_thread(const _BLOCK_HEADS* heads, const int32_t* rowptr,
                               const int32_t* counts, const int32_t* cols, const cplx* factor,
                               const cplx* inverse_pivots, cplx alpha, const cplx* p, const cplx* q,
                               cplx* x, cplx* r, cplx* z, int32_t t, double* rr, cplx* rz) {
  _STEP<cplx> step{alpha, p, q, x, 0.0, 0.0};
  solve_thread<true>(_SOLVE_ARRAYS<cplx>{heads, rowptr, counts, cols, factor, inverse_pivots}, step,
                     r, z, t);
  *rr = step.rr;
  *rz = step.rz;
}

void heads_solve(const _BLOCK_HEADS* heads, const int32_t* rowptr, const int32_t* counts,
                 const int32_t* cols, const double* factor, const double* inverse_pivots,
                 const double* r, double* z) {
  solve_serial(_SOLVE_ARRAYS<double>{heads, rowptr, counts, cols, factor, inverse_pivots}, r, z);
}

void heads_solve(const _BLOCK_HEADS* heads, const int32_t* rowptr, const int32_t* counts,
                 const int32_t* cols, const cplx* factor, const cplx* inverse_pivots, const cplx* r,
                 cplx* z) {
  solve_serial(_SOLVE_ARRAYS<cplx>{heads, rowptr, counts, cols, factor, inverse_pivots}, r, z);
}
