// Incomplete Cholesky over thread row blocks whose heads are eliminated
// after every body: the layout of the heads, the factorisations and the
// triangular solves.
#include "solver/head_ordered_blocks.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "basic/allocation.h"
#include "solver/thread_blocks.h"

using cplx = std::complex<double>;

namespace {

constexpr double kPivotThreshold = 1e-6;
constexpr double kShiftLimit = 5.0;
constexpr double kShiftStep = 0.01;
constexpr double kDropCompensation = 0.001;

inline bool is_head(const _BLOCK_HEADS* h, int32_t row) { return h->head_index[row] >= 0; }

}  // namespace

_BLOCK_HEADS* create_block_heads(int32_t n, const int32_t* rowptr, const int32_t* counts,
                                 const int32_t* cols, int32_t blocks) {
  if (blocks < 1) blocks = 1;
  _BLOCK_HEADS* h = QVX_CALLOC(_BLOCK_HEADS, 1);
  h->n = n;
  h->blocks = blocks;
  h->head_index = QVX_CALLOC(int32_t, std::max<size_t>(static_cast<size_t>(n), 1));
  h->head_first = QVX_CALLOC(int32_t, static_cast<size_t>(blocks) + 1);
  h->reach_last = QVX_CALLOC(int32_t, static_cast<size_t>(blocks));
  // A row that reaches an earlier block (its first column lies before its
  // block) is a head row; the others couple only inside their block.
  int32_t head_count = 0;
  for (int32_t t = 0; t < blocks; ++t) {
    const _ROW_BLOCK block = thread_row_block(n, blocks, t);
    for (int32_t i = block.first; i < block.end; ++i)
      h->head_index[i] = counts[i] > 0 && cols[rowptr[i]] - 1 < block.first ? head_count++ : -1;
    h->head_first[t + 1] = head_count;
    h->reach_last[t] = t;
  }
  h->head_rows = QVX_CALLOC(int32_t, std::max<size_t>(static_cast<size_t>(head_count), 1));
  for (int32_t i = 0; i < n; ++i)
    if (h->head_index[i] >= 0) h->head_rows[h->head_index[i]] = i;
  h->list_start = QVX_CALLOC(int32_t, static_cast<size_t>(head_count) + 1);
  h->head_reach_first = QVX_CALLOC(int32_t, static_cast<size_t>(blocks));
  h->head_reach_last = QVX_CALLOC(int32_t, static_cast<size_t>(blocks));
  for (int32_t t = 0; t < blocks; ++t) {
    h->head_reach_first[t] = blocks;
    h->head_reach_last[t] = -1;
  }
  int32_t* length = h->list_start + 1;
  // Block t's rows start at t size (thread_row_block).
  const int32_t size = static_cast<int32_t>((static_cast<int64_t>(n) + blocks - 1) / blocks);
  h->block_rows = size;
  auto odd = [&](int32_t row) { return ((row / size) & 1) != 0; };
  // Counts: a head row's entries in bodies and in its own block's heads;
  // the entries of its block's later body rows in its column; a coupling of
  // heads of neighbouring blocks (colours differ) in the odd one's list.
  for (int32_t t = 0; t < blocks; ++t) {
    const _ROW_BLOCK block = thread_row_block(n, blocks, t);
    for (int32_t i = block.first; i < block.end; ++i) {
      const int32_t hi = h->head_index[i];
      for (int32_t k = rowptr[i]; k < rowptr[i] + counts[i]; ++k) {
        const int32_t c = cols[k] - 1;
        if (hi < 0) {
          if (is_head(h, c)) ++length[h->head_index[c]];
        } else if (!is_head(h, c)) {
          ++length[hi];
          if (c < block.first) h->reach_last[c / size] = std::max(h->reach_last[c / size], t);
        } else if (c >= block.first) {
          ++length[hi];
        } else if (odd(c) != odd(i)) {
          ++length[odd(i) ? hi : h->head_index[c]];
          const int32_t even_block = odd(i) ? c / size : t, odd_block = odd(i) ? t : c / size;
          h->head_reach_first[even_block] = std::min(h->head_reach_first[even_block], odd_block);
          h->head_reach_last[even_block] = std::max(h->head_reach_last[even_block], odd_block);
        } else {
          ++h->dropped;
        }
      }
    }
  }
  for (int32_t a = 0; a < head_count; ++a) h->list_start[a + 1] += h->list_start[a];
  const size_t entries = static_cast<size_t>(h->list_start[head_count]);
  h->list_key = QVX_CALLOC(int32_t, std::max<size_t>(entries, 1));
  h->list_position = QVX_CALLOC(int32_t, std::max<size_t>(entries, 1));
  // Fill in elimination order: the bodies before the row (its own entries
  // in body columns, ascending), the later body rows of its block that
  // reach it (ascending); for an odd head the even heads of the neighbours
  // (its own entries, then the later rows that reach it); last its own
  // block's earlier head rows.
  std::vector<int32_t> next(h->list_start, h->list_start + head_count);
  auto put = [&](int32_t head, int32_t key, int32_t position) {
    const int32_t e = next[static_cast<size_t>(head)]++;
    h->list_key[e] = key;
    h->list_position[e] = position;
  };
  for (int32_t a = 0; a < head_count; ++a) {
    const int32_t row = h->head_rows[a];
    for (int32_t k = rowptr[row]; k < rowptr[row] + counts[row]; ++k)
      if (!is_head(h, cols[k] - 1)) put(a, cols[k] - 1, k);
  }
  for (int32_t b = 0; b < n; ++b)
    if (!is_head(h, b))
      for (int32_t k = rowptr[b]; k < rowptr[b] + counts[b]; ++k)
        if (is_head(h, cols[k] - 1)) put(h->head_index[cols[k] - 1], b, k);
  for (int32_t a = 0; a < head_count; ++a) {
    const int32_t row = h->head_rows[a], first = row / size * size;
    if (!odd(row)) continue;
    for (int32_t k = rowptr[row]; k < rowptr[row] + counts[row] && cols[k] - 1 < first; ++k)
      if (is_head(h, cols[k] - 1) && !odd(cols[k] - 1)) put(a, n + cols[k] - 1, k);
  }
  for (int32_t a = 0; a < head_count; ++a) {
    const int32_t row = h->head_rows[a], first = row / size * size;
    if (odd(row)) continue;
    for (int32_t k = rowptr[row]; k < rowptr[row] + counts[row] && cols[k] - 1 < first; ++k)
      if (is_head(h, cols[k] - 1) && odd(cols[k] - 1)) put(h->head_index[cols[k] - 1], n + row, k);
  }
  for (int32_t a = 0; a < head_count; ++a) {
    const int32_t row = h->head_rows[a], first = row / size * size;
    const int32_t base = odd(row) ? 2 * n : n;
    for (int32_t k = rowptr[row]; k < rowptr[row] + counts[row]; ++k)
      if (cols[k] - 1 >= first && is_head(h, cols[k] - 1)) put(a, base + cols[k] - 1, k);
  }
  return h;
}

void free_block_heads(_BLOCK_HEADS** heads) {
  if (heads == nullptr || *heads == nullptr) return;
  _BLOCK_HEADS* h = *heads;
  std::free(h->head_index);
  std::free(h->head_rows);
  std::free(h->head_first);
  std::free(h->reach_last);
  std::free(h->head_reach_first);
  std::free(h->head_reach_last);
  std::free(h->list_start);
  std::free(h->list_key);
  std::free(h->list_position);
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
  int32_t position() const { return k; }
};
struct _LIST_RUN {
  const int32_t* keys;
  const int32_t* positions;
  int32_t k, end;
  bool skipped() const { return false; }
  int32_t key() const { return keys[k]; }
  int32_t position() const { return positions[k]; }
};

// Products of the sweeps: the complex one written out, without the checks
// for infinite parts of std::complex's operator (the factor and the vectors
// are finite), which would cost a branch per entry.
inline double mul(double a, double b) { return a * b; }
inline cplx mul(cplx a, cplx b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

inline int32_t row_of_key(int32_t key, int32_t n) {
  return key < n ? key : key < 2 * n ? key - n : key - 2 * n;
}

// sum over the rows m both runs hold of l(., m) d(m) l(., m).
template <typename T, typename A, typename B>
inline T common_sum(A a, B b, const T* factor, const T* pivots, int32_t n) {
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
      s += mul(mul(factor[a.position()], factor[b.position()]), pivots[row_of_key(ka, n)]);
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
  const int32_t* head_index = f.h->head_index;
  const _ROW_BLOCK block = thread_row_block(f.h->n, f.h->blocks, t);
  for (int32_t b = block.first; b < block.end; ++b) {
    if (head_index[b] >= 0) continue;
    if (restart.load(std::memory_order_relaxed)) return true;
    const int32_t start = f.rowptr[b], diag = start + f.counts[b];
    T sum = 0.0;
    for (int32_t k = start; k < diag; ++k) {
      const int32_t c = f.cols[k] - 1;
      if (head_index[c] >= 0) continue;
      const _ROW_RUN own{f.cols, head_index, start, k};
      const _ROW_RUN other{f.cols, head_index, f.rowptr[c], f.rowptr[c] + f.counts[c]};
      const T l = mul(f.values[k] - common_sum(own, other, f.factor, f.pivots, f.h->n),
                      f.inverse_pivots[c]);
      f.factor[k] = l;
      sum += mul(mul(l, l), f.pivots[c]);
    }
    if (!set_pivot(f, rule, b, 0, sum, shift, fixed, bad_row)) return false;
  }
  return true;
}

// Head rows of block t, after every body: l(a, c) for every row c of its
// list (bodies on both sides, its own earlier head rows), the pivots.
template <typename T, typename Pivot>
bool factorise_head(const _FACTOR_ARRAYS<T>& f, const Pivot& rule, int32_t t, double shift,
                    int32_t fixed, const std::atomic<int>& restart, int32_t* bad_row) {
  const _BLOCK_HEADS* h = f.h;
  const int32_t n = h->n, first = thread_row_block(n, h->blocks, t).first;
  for (int32_t ha = h->head_first[t]; ha < h->head_first[t + 1]; ++ha) {
    if (restart.load(std::memory_order_relaxed)) return true;
    const int32_t a = h->head_rows[ha];
    const int32_t begin = h->list_start[ha], stop = h->list_start[ha + 1];
    T sum = 0.0;
    for (int32_t e = begin; e < stop; ++e) {
      const int32_t key = h->list_key[e];
      const _LIST_RUN own{h->list_key, h->list_position, begin, e};
      T eliminated;
      if (key < n) {
        const _ROW_RUN other{f.cols, h->head_index, f.rowptr[key], f.rowptr[key] + f.counts[key]};
        eliminated = common_sum(own, other, f.factor, f.pivots, n);
      } else {
        const int32_t hc = h->head_index[row_of_key(key, n)];
        const _LIST_RUN other{h->list_key, h->list_position, h->list_start[hc],
                              h->list_start[hc + 1]};
        eliminated = common_sum(own, other, f.factor, f.pivots, n);
      }
      const int32_t c = row_of_key(key, n), k = h->list_position[e];
      const T l = mul(f.values[k] - eliminated, f.inverse_pivots[c]);
      f.factor[k] = l;
      sum += mul(mul(l, l), f.pivots[c]);
    }
    int32_t dropped = 0;
    for (int32_t k = f.rowptr[a]; k < f.rowptr[a] + f.counts[a] && f.cols[k] - 1 < first; ++k)
      if (h->head_index[f.cols[k] - 1] >= 0 && ((f.cols[k] - 1) / h->block_rows - t) % 2 == 0) {
        f.factor[k] = 0.0;
        ++dropped;
      }
    if (!set_pivot(f, rule, a, dropped, sum, shift, fixed, bad_row)) return false;
  }
  return true;
}

template <typename T, typename Pivot>
_IC_OUTCOME factorise(const _FACTOR_ARRAYS<T>& f, const Pivot& rule, double* alpha, int32_t fixed) {
  const int32_t blocks = f.h->blocks;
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
      // The heads of even blocks, then those of odd blocks.
      for (int32_t parity = 0; parity < 2; ++parity) {
#pragma omp barrier
        for (int32_t t = omp_get_thread_num(); t < blocks; t += team)
          if (t % 2 == parity &&
              !factorise_head(f, rule, t, shift, fixed, restart, &bad_rows[static_cast<size_t>(t)]))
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

template <typename T>
struct _SOLVE_ARRAYS {
  const _BLOCK_HEADS* h;
  const int32_t* rowptr;
  const int32_t* counts;
  const int32_t* cols;
  const T* factor;
  const T* inverse_pivots;
};

// Forward sweep L y = r over the body rows of block t (body columns only).
template <typename T>
void forward_body(const _SOLVE_ARRAYS<T>& s, const T* r, T* z, int32_t t) {
  const int32_t* head_index = s.h->head_index;
  const _ROW_BLOCK block = thread_row_block(s.h->n, s.h->blocks, t);
  for (int32_t b = block.first; b < block.end; ++b) {
    if (head_index[b] >= 0) continue;
    T sum = r[b];
    const int32_t diag = s.rowptr[b] + s.counts[b];
    for (int32_t k = s.rowptr[b]; k < diag; ++k) {
      const int32_t c = s.cols[k] - 1;
      if (head_index[c] < 0) sum -= mul(s.factor[k], z[c]);
    }
    z[b] = sum;
  }
}

// Forward sweep over the heads of block t once every row before them in
// the elimination is swept.
template <typename T>
void forward_heads(const _SOLVE_ARRAYS<T>& s, const T* r, T* z, int32_t t) {
  const _BLOCK_HEADS* h = s.h;
  const int32_t n = h->n;
  for (int32_t ha = h->head_first[t]; ha < h->head_first[t + 1]; ++ha) {
    const int32_t a = h->head_rows[ha];
    T sum = r[a];
    for (int32_t e = h->list_start[ha]; e < h->list_start[ha + 1]; ++e)
      sum -= mul(s.factor[h->list_position[e]], z[row_of_key(h->list_key[e], n)]);
    z[a] = sum;
  }
}

// z = D^-1 y over the heads of block t, the terms of the later (odd) heads
// that couple to them, then the backward sweep among them. What the heads
// give back to the bodies the bodies take themselves (backward_body).
template <typename T>
void backward_heads(const _SOLVE_ARRAYS<T>& s, T* z, int32_t t) {
  const _BLOCK_HEADS* h = s.h;
  const int32_t n = h->n, first = h->head_first[t], end = h->head_first[t + 1];
  for (int32_t ha = first; ha < end; ++ha)
    z[h->head_rows[ha]] = mul(z[h->head_rows[ha]], s.inverse_pivots[h->head_rows[ha]]);
  if (t % 2 == 0 && first < end) {
    const _ROW_BLOCK block = thread_row_block(n, h->blocks, t);
    // Only odd blocks: an even block's keys from n on are its own heads.
    for (int32_t u = h->head_reach_first[t] | 1; u <= h->head_reach_last[t]; u += 2)
      for (int32_t ha = h->head_first[u]; ha < h->head_first[u + 1]; ++ha) {
        const T za = z[h->head_rows[ha]];
        for (int32_t e = h->list_start[ha]; e < h->list_start[ha + 1]; ++e) {
          const int32_t c = h->list_key[e] - n;
          if (c >= block.first && c < block.end) z[c] -= mul(s.factor[h->list_position[e]], za);
        }
      }
  }
  // The own heads' entries close each list.
  const int32_t own = t % 2 == 0 ? n : 2 * n;
  for (int32_t ha = end - 1; ha >= first; --ha) {
    const T za = z[h->head_rows[ha]];
    for (int32_t e = h->list_start[ha + 1] - 1; e >= h->list_start[ha] && h->list_key[e] >= own;
         --e)
      z[h->list_key[e] - own] -= mul(s.factor[h->list_position[e]], za);
  }
}

// z = D^-1 y over the body rows of block t, the terms of the heads
// (its own and later blocks') that couple to them, then the backward sweep
// L^T over the body.
template <typename T>
void backward_body(const _SOLVE_ARRAYS<T>& s, T* z, int32_t t) {
  const _BLOCK_HEADS* h = s.h;
  const int32_t* head_index = h->head_index;
  const int32_t n = h->n;
  const _ROW_BLOCK block = thread_row_block(n, h->blocks, t);
  for (int32_t b = block.first; b < block.end; ++b)
    if (head_index[b] < 0) z[b] = mul(z[b], s.inverse_pivots[b]);
  for (int32_t ha = h->head_first[t]; ha < h->head_first[h->reach_last[t] + 1]; ++ha) {
    const T za = z[h->head_rows[ha]];
    for (int32_t e = h->list_start[ha]; e < h->list_start[ha + 1] && h->list_key[e] < block.end;
         ++e) {
      const int32_t c = h->list_key[e];
      if (c >= block.first) z[c] -= mul(s.factor[h->list_position[e]], za);
    }
  }
  for (int32_t b = block.end - 1; b >= block.first; --b) {
    if (head_index[b] >= 0) continue;
    const T zb = z[b];
    const int32_t diag = s.rowptr[b] + s.counts[b];
    for (int32_t k = s.rowptr[b]; k < diag; ++k) {
      const int32_t c = s.cols[k] - 1;
      if (head_index[c] < 0) z[c] -= mul(s.factor[k], zb);
    }
  }
}

// Elimination order: bodies, heads of even blocks, heads of odd blocks;
// the backward sweep the other way round.
template <typename T>
void solve_thread(const _SOLVE_ARRAYS<T>& s, const T* r, T* z, int32_t t) {
  const bool even = t % 2 == 0;
  forward_body(s, r, z, t);
#pragma omp barrier
  if (even) forward_heads(s, r, z, t);
#pragma omp barrier
  if (!even) {
    forward_heads(s, r, z, t);
    backward_heads(s, z, t);
  }
#pragma omp barrier
  if (even) backward_heads(s, z, t);
#pragma omp barrier
  backward_body(s, z, t);
}

template <typename T>
void solve_serial(const _SOLVE_ARRAYS<T>& s, const T* r, T* z) {
  const int32_t blocks = s.h->blocks;
  for (int32_t t = 0; t < blocks; ++t) forward_body(s, r, z, t);
  for (int32_t t = 0; t < blocks; t += 2) forward_heads(s, r, z, t);
  for (int32_t t = 1; t < blocks; t += 2) {
    forward_heads(s, r, z, t);
    backward_heads(s, z, t);
  }
  for (int32_t t = 0; t < blocks; t += 2) backward_heads(s, z, t);
  for (int32_t t = 0; t < blocks; ++t) backward_body(s, z, t);
}

}  // namespace

void heads_solve_thread(const _BLOCK_HEADS* heads, const int32_t* rowptr, const int32_t* counts,
                        const int32_t* cols, const double* factor, const double* inverse_pivots,
                        const double* r, double* z, int32_t t) {
  solve_thread(_SOLVE_ARRAYS<double>{heads, rowptr, counts, cols, factor, inverse_pivots}, r, z, t);
}

void heads_solve_thread(const _BLOCK_HEADS* heads, const int32_t* rowptr, const int32_t* counts,
                        const int32_t* cols, const cplx* factor, const cplx* inverse_pivots,
                        const cplx* r, cplx* z, int32_t t) {
  solve_thread(_SOLVE_ARRAYS<cplx>{heads, rowptr, counts, cols, factor, inverse_pivots}, r, z, t);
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
