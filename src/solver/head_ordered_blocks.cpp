// Incomplete Cholesky over thread blocks whose heads are eliminated after
// every body, phase by phase: the factorisations and the triangular solves
// over a copy of the factor in sweep order (the layout is
// head_ordered_layout.cpp).
#include "solver/head_ordered_blocks.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "basic/allocation.h"

using cplx = std::complex<double>;

namespace {

constexpr double kPivotThreshold = 1e-6;
constexpr double kShiftLimit = 5.0;
constexpr double kShiftStep = 0.01;
constexpr double kDropCompensation = 0.001;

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

// Room for count entries of width parts.
_ENTRY_VALUES entry_values(size_t count, int32_t width) {
  if (width == 1) return {QVX_CALLOC(float, count), nullptr};
  return {nullptr, QVX_CALLOC(double, 2 * count)};
}

// Factor entry k into entry e of the copy.
inline void copy_entry(const double* factor, size_t k, const _ENTRY_VALUES& to, size_t e) {
  if (to.real != nullptr) {
    to.real[e] = static_cast<float>(factor[k]);
  } else {
    to.complex[2 * e] = factor[2 * k];
    to.complex[2 * e + 1] = factor[2 * k + 1];
  }
}

void free_entry_values(_ENTRY_VALUES* v) {
  std::free(v->real);
  std::free(v->complex);
  *v = {nullptr, nullptr};
}

}  // namespace

_HEADS_FACTOR* create_heads_factor(const _BLOCK_HEADS* heads, const int32_t* rowptr,
                                   const int32_t* counts, const int32_t* cols, const double* factor,
                                   const double* inverse_pivots, int32_t width, int32_t threads) {
  const _BLOCK_HEADS* h = heads;
  const int32_t n = h->n;
  const int32_t body_rows = h->body_first[h->blocks];
  const int32_t head_count = h->group_first[h->phases * h->blocks];
  const int32_t lists = h->list_start[head_count];
  const int32_t pulls = h->pull_start[(h->phases + 1) * h->blocks];
  const size_t w = static_cast<size_t>(width);
  auto one_at_least = [](int64_t count) {
    return static_cast<size_t>(std::max<int64_t>(count, 1));
  };
  _HEADS_FACTOR* f = QVX_CALLOC(_HEADS_FACTOR, 1);
  f->heads = heads;
  f->width = width;
  f->body_start = QVX_CALLOC(int32_t, static_cast<size_t>(body_rows) + 1);
  f->inverse_pivots = QVX_CALLOC(double, one_at_least(n) * w);
  f->work = QVX_CALLOC(double, one_at_least(n) * w);
  // The sweep place of every row: body rows block by block, then the heads.
  std::vector<int32_t> place(one_at_least(n));
  if (threads < 1) threads = 1;
#pragma omp parallel num_threads(threads)
  {
#pragma omp for schedule(static) nowait
    for (int32_t e = 0; e < body_rows; ++e) place[static_cast<size_t>(h->body_rows[e])] = e;
#pragma omp for schedule(static)
    for (int32_t a = 0; a < head_count; ++a)
      place[static_cast<size_t>(h->head_rows[a])] = body_rows + a;
#pragma omp for schedule(static)
    for (int32_t i = 0; i < n; ++i) {
      const size_t to = w * static_cast<size_t>(place[static_cast<size_t>(i)]);
      std::copy(inverse_pivots + w * i, inverse_pivots + w * (i + 1), f->inverse_pivots + to);
    }
  }
#pragma omp parallel for num_threads(threads) schedule(static)
  for (int32_t e = 0; e < body_rows; ++e) {
    const int32_t b = h->body_rows[e];
    int32_t kept = 0;
    for (int32_t k = rowptr[b]; k < rowptr[b] + counts[b]; ++k)
      kept += h->head_index[cols[k] - 1] < 0 ? 1 : 0;
    f->body_start[e + 1] = kept;
  }
  for (int32_t e = 0; e < body_rows; ++e) f->body_start[e + 1] += f->body_start[e];
  const int32_t entries = f->body_start[body_rows];
  f->body_column = QVX_CALLOC(int32_t, one_at_least(entries));
  f->body_value = entry_values(one_at_least(entries), width);
  f->list_place = QVX_CALLOC(int32_t, one_at_least(lists));
  f->list_value = entry_values(one_at_least(lists), width);
  f->pull_target = QVX_CALLOC(int32_t, one_at_least(pulls));
  f->pull_source = QVX_CALLOC(int32_t, one_at_least(pulls));
  f->pull_value = entry_values(one_at_least(pulls), width);
#pragma omp parallel num_threads(threads)
  {
#pragma omp for schedule(static) nowait
    for (int32_t e = 0; e < body_rows; ++e) {
      const int32_t b = h->body_rows[e];
      int32_t to = f->body_start[e];
      for (int32_t k = rowptr[b]; k < rowptr[b] + counts[b]; ++k) {
        const int32_t c = cols[k] - 1;
        if (h->head_index[c] >= 0) continue;
        f->body_column[to] = place[static_cast<size_t>(c)];
        copy_entry(factor, static_cast<size_t>(k), f->body_value, static_cast<size_t>(to));
        ++to;
      }
    }
#pragma omp for schedule(static) nowait
    for (int32_t e = 0; e < lists; ++e) {
      const size_t k = static_cast<size_t>(h->list_position[e]);
      f->list_place[e] = place[static_cast<size_t>(h->list_row[e])];
      copy_entry(factor, k, f->list_value, static_cast<size_t>(e));
    }
#pragma omp for schedule(static)
    for (int32_t q = 0; q < pulls; ++q) {
      const size_t k = static_cast<size_t>(h->pull_position[q]);
      f->pull_target[q] = place[static_cast<size_t>(h->pull_target[q])];
      f->pull_source[q] = place[static_cast<size_t>(h->pull_source[q])];
      copy_entry(factor, k, f->pull_value, static_cast<size_t>(q));
    }
  }
  return f;
}

void free_heads_factor(_HEADS_FACTOR** factor) {
  if (factor == nullptr || *factor == nullptr) return;
  _HEADS_FACTOR* f = *factor;
  for (int32_t* p : {f->body_start, f->body_column, f->list_place, f->pull_target, f->pull_source})
    std::free(p);
  for (_ENTRY_VALUES* v : {&f->body_value, &f->list_value, &f->pull_value}) free_entry_values(v);
  for (double* p : {f->inverse_pivots, f->work}) std::free(p);
  std::free(f);
  *factor = nullptr;
}

namespace {

inline double magnitude_squared(double v) { return v * v; }
inline double magnitude_squared(cplx v) { return v.real() * v.real() + v.imag() * v.imag(); }

// A factor entry of the copy for a sweep in T, and where the copy keeps it.
template <typename T>
struct _STORED;
template <>
struct _STORED<double> {
  using type = float;
  static const float* of(const _ENTRY_VALUES& v) { return v.real; }
};
template <>
struct _STORED<cplx> {
  using type = cplx;
  static const cplx* of(const _ENTRY_VALUES& v) { return reinterpret_cast<const cplx*>(v.complex); }
};

// A stored real entry times a vector value, in double.
inline double mul(float a, double b) { return static_cast<double>(a) * b; }

// The copied factor as the sweeps read it, and the vector y they work on
// (in sweep places).
template <typename T>
struct _SOLVE_ARRAYS {
  using V = typename _STORED<T>::type;
  const _BLOCK_HEADS* h;
  const int32_t* body_start;
  const int32_t* body_column;
  const V* body_value;
  const int32_t* list_place;
  const V* list_value;
  const int32_t* pull_target;
  const int32_t* pull_source;
  const V* pull_value;
  const T* inverse_pivots;
  T* y;
};

template <typename T>
_SOLVE_ARRAYS<T> solve_arrays(const _HEADS_FACTOR* f) {
  return {f->heads,
          f->body_start,
          f->body_column,
          _STORED<T>::of(f->body_value),
          f->list_place,
          _STORED<T>::of(f->list_value),
          f->pull_target,
          f->pull_source,
          _STORED<T>::of(f->pull_value),
          reinterpret_cast<const T*>(f->inverse_pivots),
          reinterpret_cast<T*>(f->work)};
}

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
void forward_body(const _SOLVE_ARRAYS<T>& s, _STEP<T>& step, T* r, int32_t t) {
  const _BLOCK_HEADS* h = s.h;
  T* y = s.y;
  for (int32_t e = h->body_first[t]; e < h->body_first[t + 1]; ++e) {
    T sum = read_residual<Update>(step, r, h->body_rows[e]);
    for (int32_t k = s.body_start[e]; k < s.body_start[e + 1]; ++k)
      sum -= mul(s.body_value[k], y[s.body_column[k]]);
    y[e] = sum;
  }
}

// Forward sweep over the heads of group g once every row before them in
// the elimination is swept.
template <bool Update, typename T>
void forward_group(const _SOLVE_ARRAYS<T>& s, _STEP<T>& step, T* r, int32_t g) {
  const _BLOCK_HEADS* h = s.h;
  T* y = s.y;
  const int32_t body = h->body_first[h->blocks];
  for (int32_t ha = h->group_first[g]; ha < h->group_first[g + 1]; ++ha) {
    T sum = read_residual<Update>(step, r, h->head_rows[ha]);
    for (int32_t e = h->list_start[ha]; e < h->list_start[ha + 1]; ++e)
      sum -= mul(s.list_value[e], y[s.list_place[e]]);
    y[body + ha] = sum;
  }
}

// Terms of the pulls in slot: y(target) -= l(source, target) y(source).
template <typename T>
void pull(const _SOLVE_ARRAYS<T>& s, int32_t slot) {
  const _BLOCK_HEADS* h = s.h;
  T* y = s.y;
  for (int32_t p = h->pull_start[slot]; p < h->pull_start[slot + 1]; ++p)
    y[s.pull_target[p]] -= mul(s.pull_value[p], y[s.pull_source[p]]);
}

// y = D^-1 y over the heads of group g, the terms of the later heads that
// couple to them (pulled), then the backward sweep among them; each head's
// value, final when the sweep reaches it, goes to z. What the heads give
// back to earlier rows of other groups those groups pull.
template <typename T>
void backward_group(const _SOLVE_ARRAYS<T>& s, const T* r, T* z, T* rz, int32_t g) {
  const _BLOCK_HEADS* h = s.h;
  T* y = s.y;
  const int32_t n = h->n, first = h->group_first[g], end = h->group_first[g + 1];
  const int32_t body = h->body_first[h->blocks];
  for (int32_t ha = first; ha < end; ++ha)
    y[body + ha] = mul(y[body + ha], s.inverse_pivots[body + ha]);
  pull(s, g);
  // The own group's entries close each list.
  const int32_t own = n + first;
  for (int32_t ha = end - 1; ha >= first; --ha) {
    const int32_t a = h->head_rows[ha];
    const T za = y[body + ha];
    *rz += mul(r[a], za);
    z[a] = za;
    for (int32_t e = h->list_start[ha + 1] - 1; e >= h->list_start[ha] && h->list_key[e] >= own;
         --e)
      y[s.list_place[e]] -= mul(s.list_value[e], za);
  }
}

// y = D^-1 y over the body rows of block t, the terms of the heads that
// couple to them, then the backward sweep L^T over the body, each row's
// value to z.
template <typename T>
void backward_body(const _SOLVE_ARRAYS<T>& s, const T* r, T* z, T* rz, int32_t t) {
  const _BLOCK_HEADS* h = s.h;
  T* y = s.y;
  const int32_t first = h->body_first[t], end = h->body_first[t + 1];
  for (int32_t e = first; e < end; ++e) y[e] = mul(y[e], s.inverse_pivots[e]);
  pull(s, h->phases * h->blocks + t);
  for (int32_t e = end - 1; e >= first; --e) {
    const int32_t b = h->body_rows[e];
    const T zb = y[e];
    *rz += mul(r[b], zb);
    z[b] = zb;
    for (int32_t k = s.body_start[e]; k < s.body_start[e + 1]; ++k)
      y[s.body_column[k]] -= mul(s.body_value[k], zb);
  }
}

// The sums of a block's rows: r . r as the forward sweep reads r, r . z
// (not conjugated) as the backward sweep gives z.
template <typename T>
struct _BLOCK_SUMS {
  double* rr;  // per block, or null
  T* rz;
};

// Elimination order: bodies, then the heads phase by phase; the backward
// sweep the other way round. The last phase's heads sweep both ways in
// one step. Thread t of a team of team threads takes blocks t, t + team,
// ... at every stage; each block's sums run in the sweep's order, so the
// result depends on the block count only.
template <bool Update, typename T>
void solve_team(const _SOLVE_ARRAYS<T>& s, const _STEP<T>& start, T* r, T* z, int32_t t,
                int32_t team, const _BLOCK_SUMS<T>& sums) {
  const int32_t phases = s.h->phases, blocks = s.h->blocks;
  // The step of one block at one stage; its sums are added to the block's.
  auto stage = [&](int32_t u, auto&& sweep) {
    _STEP<T> step{start.alpha, start.p, start.q, start.x, 0.0, 0.0};
    sweep(step);
    if (sums.rr != nullptr) sums.rr[u] += step.rr;
    if (sums.rz != nullptr) sums.rz[u] += step.rz;
  };
  for (int32_t u = t; u < blocks; u += team)
    stage(u, [&](_STEP<T>& step) { forward_body<Update>(s, step, r, u); });
  for (int32_t p = 0; p < phases; ++p) {
#pragma omp barrier
    for (int32_t u = t; u < blocks; u += team)
      stage(u, [&](_STEP<T>& step) {
        forward_group<Update>(s, step, r, p * blocks + u);
        if (p == phases - 1) backward_group(s, r, z, &step.rz, p * blocks + u);
      });
  }
  for (int32_t p = phases - 2; p >= 0; --p) {
#pragma omp barrier
    for (int32_t u = t; u < blocks; u += team)
      stage(u, [&](_STEP<T>& step) { backward_group(s, r, z, &step.rz, p * blocks + u); });
  }
  if (phases > 0) {
#pragma omp barrier
  }
  for (int32_t u = t; u < blocks; u += team)
    stage(u, [&](_STEP<T>& step) { backward_body(s, r, z, &step.rz, u); });
}

template <typename T>
void solve_serial(const _SOLVE_ARRAYS<T>& s, const T* r, T* z) {
  const _BLOCK_HEADS* h = s.h;
  const int32_t blocks = h->blocks, phases = h->phases;
  _STEP<T> step{};
  T* rw = const_cast<T*>(r);  // only read without the update
  for (int32_t t = 0; t < blocks; ++t) forward_body<false>(s, step, rw, t);
  for (int32_t p = 0; p < phases; ++p)
    for (int32_t t = 0; t < blocks; ++t) {
      forward_group<false>(s, step, rw, p * blocks + t);
      if (p == phases - 1) backward_group(s, r, z, &step.rz, p * blocks + t);
    }
  for (int32_t p = phases - 2; p >= 0; --p)
    for (int32_t t = 0; t < blocks; ++t) backward_group(s, r, z, &step.rz, p * blocks + t);
  for (int32_t t = 0; t < blocks; ++t) backward_body(s, r, z, &step.rz, t);
}

}  // namespace

namespace {

template <typename T>
void update_solve_by_team(const _HEADS_FACTOR* f, T alpha, const T* p, const T* q, T* x, T* r, T* z,
                          int32_t t, int32_t team, double* rr, T* rz) {
  for (int32_t u = t; u < f->heads->blocks; u += team) {
    rr[u] = 0.0;
    rz[u] = 0.0;
  }
  solve_team<true>(solve_arrays<T>(f), _STEP<T>{alpha, p, q, x, 0.0, 0.0}, r, z, t, team,
                   _BLOCK_SUMS<T>{rr, rz});
}

}  // namespace

void heads_solve_team(const _HEADS_FACTOR* f, const double* r, double* z, int32_t t, int32_t team) {
  solve_team<false>(solve_arrays<double>(f), _STEP<double>{}, const_cast<double*>(r), z, t, team,
                    _BLOCK_SUMS<double>{nullptr, nullptr});
}

void heads_solve_team(const _HEADS_FACTOR* f, const cplx* r, cplx* z, int32_t t, int32_t team) {
  solve_team<false>(solve_arrays<cplx>(f), _STEP<cplx>{}, const_cast<cplx*>(r), z, t, team,
                    _BLOCK_SUMS<cplx>{nullptr, nullptr});
}

void heads_update_solve_team(const _HEADS_FACTOR* f, double alpha, const double* p, const double* q,
                             double* x, double* r, double* z, int32_t t, int32_t team, double* rr,
                             double* rz) {
  update_solve_by_team(f, alpha, p, q, x, r, z, t, team, rr, rz);
}

void heads_update_solve_team(const _HEADS_FACTOR* f, cplx alpha, const cplx* p, const cplx* q,
                             cplx* x, cplx* r, cplx* z, int32_t t, int32_t team, double* rr,
                             cplx* rz) {
  update_solve_by_team(f, alpha, p, q, x, r, z, t, team, rr, rz);
}

void heads_solve(const _HEADS_FACTOR* f, const double* r, double* z) {
  solve_serial(solve_arrays<double>(f), r, z);
}

void heads_solve(const _HEADS_FACTOR* f, const cplx* r, cplx* z) {
  solve_serial(solve_arrays<cplx>(f), r, z);
}
