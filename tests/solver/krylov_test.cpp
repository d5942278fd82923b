// The Krylov solvers of non-symmetric and complex systems, and the further
// symmetric ones, against dense solutions, with the truthful outcomes of
// zero, NaN, limited and stagnating solves for every solver code.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "io/thread_settings.h"
#include "matrix/incomplete_cholesky.h"
#include "matrix/solve_dispatcher.h"
#include "matrix/sparse_matrix.h"
#include "solver/complex_iccg.h"
#include "solver/head_ordered_blocks.h"
#include "solver/incomplete_ldu.h"
#include "solver/krylov_common.h"
#include "solver/sparse_fixture.h"
#include "solver/system_equation.h"
#include "solver/thread_blocks.h"

namespace {

using cplx = std::complex<double>;

// A system in both storages the solvers read, with its factors and a dense
// copy. Values are pairs when complex.
struct KrylovSystem {
  int32_t n = 0, width = 1;
  std::vector<int32_t> rowptr, counts, cols, cols0;
  std::vector<double> lower, upper, factor, inverse_pivots, L, U;
  std::vector<cplx> dense;  // n x n, row-major
  _MATRIX_PROFILE profile{};
  _SPARSE_MATRIX matrix{};

  void link() {
    profile.n = n;
    profile.nnz = rowptr[static_cast<size_t>(n)];
    profile.columns = cols.data();
    profile.row_counts = counts.data();
    profile.row_start = rowptr.data();
    matrix.n = n;
    matrix.nnz = profile.nnz;
    matrix.complex_values = width == 2;
    matrix.profile = &profile;
    matrix.values = lower.data();
    matrix.factor = factor.data();
    matrix.inverse_pivots = inverse_pivots.data();
  }
};

// From a real symmetric pattern: entry (i, j) of the lower triangle gets
// lower_of(i, j, a) and its mirror upper_of(i, j, a) (both complex).
template <typename Lower, typename Upper>
KrylovSystem build(const LowerMatrix& a, int32_t width, Lower lower_of, Upper upper_of) {
  KrylovSystem s;
  s.n = a.n;
  s.width = width;
  s.rowptr = a.rowptr;
  s.counts = a.counts;
  s.cols = a.cols;
  for (int32_t c : a.cols) s.cols0.push_back(c - 1);
  const size_t nnz = a.values.size(), n = static_cast<size_t>(a.n);
  s.lower.assign(nnz * width, 0.0);
  s.upper.assign(nnz * width, 0.0);
  // The dense copy of a large system would not fit a quick test.
  const bool dense = n <= 4096;
  if (dense) s.dense.assign(n * n, 0.0);
  for (int32_t i = 0; i < a.n; ++i)
    for (int32_t k = a.rowptr[i]; k < a.rowptr[i + 1]; ++k) {
      const int32_t j = a.cols[static_cast<size_t>(k)] - 1;
      const cplx lo = lower_of(i, j, a.values[static_cast<size_t>(k)]);
      const cplx up = upper_of(i, j, a.values[static_cast<size_t>(k)]);
      s.lower[width * k] = lo.real();
      s.upper[width * k] = up.real();
      if (width == 2) {
        s.lower[2 * k + 1] = lo.imag();
        s.upper[2 * k + 1] = up.imag();
      }
      if (dense) {
        s.dense[i * n + j] = lo;
        s.dense[j * n + i] = up;
      }
    }
  s.factor.assign(nnz * width, 0.0);
  s.inverse_pivots.assign(n * width, 0.0);
  s.L.assign(nnz * width, 0.0);
  s.U.assign(nnz * width, 0.0);
  double accel = 1.0, ic_accel = 1.0;
  const int32_t entries = static_cast<int32_t>(nnz);
  if (width == 2) {
    incomplete_ldu_complex(s.n, entries, s.rowptr.data(), s.counts.data(), s.cols0.data(),
                           s.lower.data(), s.upper.data(), s.L.data(), s.U.data(), &accel, 0);
    incomplete_cholesky_complex_arrays(s.n, s.rowptr.data(), s.counts.data(), s.cols.data(),
                                       s.lower.data(), s.factor.data(), s.inverse_pivots.data(),
                                       &ic_accel, 0, 0);
  } else {
    incomplete_ldu_real(s.n, entries, s.rowptr.data(), s.counts.data(), s.cols0.data(),
                        s.lower.data(), s.upper.data(), s.L.data(), s.U.data(), &accel, 0);
    incomplete_cholesky_arrays(s.n, s.rowptr.data(), s.counts.data(), s.cols.data(), s.lower.data(),
                               s.factor.data(), s.inverse_pivots.data(), &ic_accel, 0);
  }
  s.link();
  return s;
}

// Convection-diffusion: the Laplacian with its couplings skewed by 30 %.
KrylovSystem nonsymmetric_real() {
  return build(
      laplacian_3d(5, 4, 3), 1, [](int32_t i, int32_t j, double v) { return i == j ? v : 1.3 * v; },
      [](int32_t i, int32_t j, double v) { return i == j ? v : 0.7 * v; });
}

KrylovSystem symmetric_real() {
  auto same = [](int32_t, int32_t, double v) { return cplx(v); };
  return build(laplacian_3d(5, 4, 3), 1, same, same);
}

// A small AC edge-element system K + j omega sigma M: gauged curl-curl of
// a grid of cubes, the edges of the first half conducting (lumped mass).
KrylovSystem ac_edge_system() {
  const LowerMatrix k = edge_curl_curl(3, 3, 3, true, 0.0);
  const int32_t conducting = k.n / 2;
  auto value = [conducting](int32_t i, int32_t j, double v) {
    return i == j && i < conducting ? cplx(v, 2.5) : cplx(v);
  };
  return build(k, 2, value, value);
}

std::vector<double> right_hand_side(const KrylovSystem& s) {
  std::vector<double> b(static_cast<size_t>(s.n * s.width));
  for (size_t i = 0; i < b.size(); ++i) b[i] = 1.0 + std::cos(0.37 * static_cast<double>(i));
  return b;
}

std::vector<cplx> to_complex(const KrylovSystem& s, const std::vector<double>& v) {
  std::vector<cplx> c(static_cast<size_t>(s.n));
  for (size_t i = 0; i < c.size(); ++i)
    c[i] = s.width == 2 ? cplx(v[2 * i], v[2 * i + 1]) : cplx(v[i]);
  return c;
}

// |b - A x| / |b| with the dense copy.
double true_residual(const KrylovSystem& s, const std::vector<double>& b,
                     const std::vector<double>& x) {
  const std::vector<cplx> bc = to_complex(s, b), xc = to_complex(s, x);
  const size_t n = static_cast<size_t>(s.n);
  double rr = 0.0, bb = 0.0;
  for (size_t i = 0; i < n; ++i) {
    cplx r = bc[i];
    for (size_t j = 0; j < n; ++j) r -= s.dense[i * n + j] * xc[j];
    rr += std::norm(r);
    bb += std::norm(bc[i]);
  }
  return std::sqrt(rr / bb);
}

std::vector<cplx> dense_solution(const KrylovSystem& s, const std::vector<double>& b) {
  const size_t n = static_cast<size_t>(s.n);
  std::vector<cplx> m = s.dense, x = to_complex(s, b);
  for (size_t c = 0; c < n; ++c) {
    size_t p = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::abs(m[r * n + c]) > std::abs(m[p * n + c])) p = r;
    for (size_t k = 0; k < n; ++k) std::swap(m[c * n + k], m[p * n + k]);
    std::swap(x[c], x[p]);
    for (size_t r = c + 1; r < n; ++r) {
      const cplx f = m[r * n + c] / m[c * n + c];
      for (size_t k = c; k < n; ++k) m[r * n + k] -= f * m[c * n + k];
      x[r] -= f * x[c];
    }
  }
  for (size_t c = n; c-- > 0;) {
    for (size_t k = c + 1; k < n; ++k) x[c] -= m[c * n + k] * x[k];
    x[c] /= m[c * n + c];
  }
  return x;
}

// Runs the dispatcher's solver of the code on the system.
void run(int32_t code, KrylovSystem& s, const std::vector<double>& b, std::vector<double>& x,
         _CG_ITERATION* settings, bool parallel = false) {
  s.link();  // the record moved since it was built
  const _SOLVER_ENTRY entry = solver_for_code(code, s.width == 2, parallel);
  ASSERT_TRUE(entry.symmetric != nullptr || entry.ilu != nullptr) << "code " << code;
  const int32_t m = settings->restart;
  std::vector<double> work(static_cast<size_t>(solver_work_size(code, s.n, m, s.width == 2)) + 1,
                           0.0);
  if (entry.symmetric != nullptr)
    entry.symmetric(s.n, &s.matrix, b.data(), x.data(), work.data(), settings);
  else
    entry.ilu(s.n, static_cast<int32_t>(s.cols.size()), s.cols0.data(), s.counts.data(),
              s.rowptr.data(), s.lower.data(), s.upper.data(), s.L.data(), s.U.data(), x.data(),
              b.data(), work.data(), settings);
}

enum class Kind { kNonsymmetric, kSymmetric, kComplex };

KrylovSystem system_of(Kind kind) {
  switch (kind) {
    case Kind::kNonsymmetric:
      return nonsymmetric_real();
    case Kind::kSymmetric:
      return symmetric_real();
    default:
      return ac_edge_system();
  }
}

struct Case {
  const char* name;
  int32_t code;
  Kind kind;
  int32_t restart;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"bicg", 5, Kind::kNonsymmetric, 0},
    {"bicgstab", 6, Kind::kNonsymmetric, 0},
    {"gpbicg", 7, Kind::kNonsymmetric, 0},
    {"min_residual", 8, Kind::kNonsymmetric, 0},
    {"gmres", 16, Kind::kNonsymmetric, 60},
    {"gmres_restarted", 17, Kind::kNonsymmetric, 4},
    {"cg", 2, Kind::kSymmetric, 0},
    {"ic_min_residual", 3, Kind::kSymmetric, 0},
    {"ic_bicgstab", 4, Kind::kSymmetric, 0},
    {"cocg", 0, Kind::kComplex, 0},
    {"cocr", 12, Kind::kComplex, 0},
    {"cocg_smoothed", 13, Kind::kComplex, 0},
    {"cocr_smoothed", 14, Kind::kComplex, 0},
    {"complex_bicg", 5, Kind::kComplex, 0},
    {"complex_bicgstab", 6, Kind::kComplex, 0},
};

class KrylovSolvers : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    s = system_of(GetParam().kind);
    b = right_hand_side(s);
    settings = solve_settings(1e-10, GetParam().code);
    settings.restart = GetParam().restart;
  }
  KrylovSystem s;
  std::vector<double> b;
  _CG_ITERATION settings{};
};

// Each code solves its system from a non-zero start vector: the start
// residual is that of the caller's x, the returned x matches the dense
// solution, and the residual reported is the true one of the returned x.
TEST_P(KrylovSolvers, SolveFromTheCallersStartToTheDenseSolution) {
  std::vector<double> x(b.size());
  for (size_t i = 0; i < x.size(); ++i) x[i] = 0.1 * std::sin(0.9 * static_cast<double>(i));
  const double start_residual = true_residual(s, b, x);
  run(GetParam().code, s, b, x, &settings);
  EXPECT_NEAR(settings.initial_residual, start_residual, 1e-12);
  EXPECT_EQ(settings.solve_status, 1);
  EXPECT_LT(settings.final_residual, 1e-10);
  EXPECT_GT(settings.iterations, 0);
  const double actual = true_residual(s, b, x);
  EXPECT_LT(actual, 1e-9);
  const std::vector<cplx> exact = dense_solution(s, b), got = to_complex(s, x);
  double scale = 0.0, error = 0.0;
  for (size_t i = 0; i < exact.size(); ++i) {
    scale = std::max(scale, std::abs(exact[i]));
    error = std::max(error, std::abs(exact[i] - got[i]));
  }
  EXPECT_LT(error, 1e-7 * scale);
}

// A zero right-hand side gives x = 0, converged, and clears the total.
TEST_P(KrylovSolvers, ZeroRightHandSideGivesZero) {
  std::vector<double> zero(b.size(), 0.0), x(b.size(), 3.0);
  settings.total_iterations = 17;
  run(GetParam().code, s, zero, x, &settings);
  EXPECT_EQ(settings.solve_status, 1);
  EXPECT_EQ(settings.total_iterations, 0);
  EXPECT_EQ(settings.iterations, 0);
  for (double v : x) EXPECT_EQ(v, 0.0);
}

// A start that already meets the tolerance returns it unchanged as
// converged, without an iteration (an exact start would otherwise divide
// zero by zero).
TEST_P(KrylovSolvers, ExactStartConvergesWithoutIterating) {
  std::vector<double> x(b.size());
  const std::vector<cplx> exact = dense_solution(s, b);
  for (size_t i = 0; i < exact.size(); ++i) {
    if (s.width == 2) {
      x[2 * i] = exact[i].real();
      x[2 * i + 1] = exact[i].imag();
    } else {
      x[i] = exact[i].real();
    }
  }
  const std::vector<double> start = x;
  settings.iccg_conv = 1e-6;
  run(GetParam().code, s, b, x, &settings);
  EXPECT_EQ(settings.solve_status, 1);
  EXPECT_EQ(settings.iterations, 0);
  EXPECT_EQ(x, start);
}

// A NaN in the right-hand side is never reported as convergence.
TEST_P(KrylovSolvers, NotANumberIsNotConvergence) {
  b[1] = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> x(b.size(), 0.0);
  run(GetParam().code, s, b, x, &settings);
  EXPECT_EQ(settings.solve_status, 0);
}

// Cut short by the iteration limit (codes 3 and 4 ignore it and run to
// n + 10 towards a tolerance out of reach): not converged, and the
// residual and iteration reported belong to the x returned.
TEST_P(KrylovSolvers, CutShortReportsNotConvergedWithTheReturnedIteratesResidual) {
  settings.iccg_conv = 1e-14;
  settings.max_iterations = 2;
  const bool own_limit = GetParam().code == 3 || GetParam().code == 4;
  if (own_limit) settings.iccg_conv = 1e-300;
  std::vector<double> x(b.size(), 0.0);
  run(GetParam().code, s, b, x, &settings);
  EXPECT_EQ(settings.solve_status, 0);
  EXPECT_LE(settings.iterations, own_limit ? s.n + 10 : 2);
  const double actual = true_residual(s, b, x);
  EXPECT_NEAR(settings.final_residual, actual, 1e-8 + 1e-6 * actual);
}

// With DIV_FACTOR 1 and DIV_ITERATIONS 0 the first residual that is not a
// new best ends the solve (the solvers that watch stagnation instead run on
// to the round-off floor and their limit): the iterate returned is finite
// with the residual reported.
TEST_P(KrylovSolvers, ResidualFloorEndsNotConvergedWithTheReturnedIteratesResidual) {
  settings.iccg_conv = 1e-300;
  settings.div_factor = 1.0;
  settings.div_iterations = 0;
  settings.max_iterations = 400;
  std::vector<double> x(b.size(), 0.0);
  run(GetParam().code, s, b, x, &settings);
  // (A recursive residual may still fall below any tolerance: the status
  // follows the residual reported.)
  EXPECT_EQ(settings.solve_status, settings.final_residual < 1e-300 ? 1 : 0);
  EXPECT_NEAR(settings.final_residual, true_residual(s, b, x), 1e-8);
}

INSTANTIATE_TEST_SUITE_P(Codes, KrylovSolvers, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.name;
                         });

// A residual that stops improving by more than tol / DIV_FACTOR ends the
// stagnation-watching solvers, but as "not converged".
TEST(KrylovStagnation, StagnationAboveTheToleranceIsNotConvergence) {
  const struct {
    int32_t code;
    Kind kind;
    int32_t restart;
  } rows[] = {{12, Kind::kComplex, 0},      {14, Kind::kComplex, 0},  {8, Kind::kNonsymmetric, 0},
              {16, Kind::kNonsymmetric, 1}, {3, Kind::kSymmetric, 0}, {12, Kind::kSymmetric, 0}};
  for (const auto& row : rows) {
    KrylovSystem s = system_of(row.kind);
    const std::vector<double> b = right_hand_side(s);
    std::vector<double> x(b.size(), 0.0);
    _CG_ITERATION settings = solve_settings(1e-14, row.code);
    settings.restart = row.restart;
    settings.div_factor = 1e-30;  // every improvement counts as stagnation
    settings.div_iterations = 0;
    run(row.code, s, b, x, &settings);
    EXPECT_EQ(settings.solve_status, 0) << "code " << row.code;
    EXPECT_GT(settings.final_residual, 1e-14) << "code " << row.code;
    EXPECT_LE(settings.total_iterations, 3) << "code " << row.code;
  }
}

// The divergence watch on residual histories (DIV_FACTOR 10, DIV_ITERATIONS
// 10, start residual 1): the iteration at which it ends the solve, 0 when it
// runs to the end of the history. The residual of an ungauged curl-curl
// system may rise far above its best before it falls (the hump below is a
// second-order busbar's); a diverging one keeps climbing or stays far
// above.
TEST(DivergenceWatch, StopsClimbingAndFarAboveResidualsButNotAPassingRise) {
  const struct {
    const char* name;
    std::vector<double> history;  // residuals of iterations 1, 2, ...
    int32_t stops_at;
  } rows[] = {
      {"rise of 78 times that falls again",
       {3.4, 10.2, 18.8, 36.0, 65.6, 78.0, 57.5, 32.4, 21.3, 13.6, 14.0, 12.5, 9.0, 0.5, 1e-7},
       0},
      {"climbing", {2, 20, 40, 30, 80, 160, 320, 640, 500, 1280, 2560, 5120, 1e4, 2e4, 4e4}, 13},
      {"far above the best",
       {150, 300, 200, 250, 220, 240, 230, 235, 232, 233, 231, 234, 1e-7},
       11},
      {"back below DIV_FACTOR x best starts afresh",
       {20, 40, 80, 160, 320, 640, 1280, 9, 20, 40, 80, 160, 320, 640, 1280, 2560, 1e-7},
       0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    _DIVERGENCE_WATCH watch{1.0, 0, 0, 1.0};
    int32_t stopped = 0;
    for (size_t i = 0; i < row.history.size() && stopped == 0; ++i) {
      const int32_t k = static_cast<int32_t>(i) + 1;
      watch_residual(&watch, row.history[i], k, 10.0);
      if (watch_stops(watch, row.history[i], 1e-6, 10)) stopped = k;
    }
    EXPECT_EQ(stopped, row.stops_at == 0 ? static_cast<int32_t>(row.history.size()) : row.stops_at);
  }
  // A steady climb with DIV_FACTOR 1.5 and DIV_ITERATIONS 2 ends at the
  // third residual above 1.5 x best, returning the best.
  _DIVERGENCE_WATCH watch{1e-3, 0, 0, 1e-3};
  int32_t k = 0;
  for (double res = 2e-3; k < 10; res += 1e-3) {
    ++k;
    watch_residual(&watch, res, k, 1.5);
    if (watch_stops(watch, res, 1e-9, 2)) break;
  }
  EXPECT_EQ(k, 3);
  EXPECT_EQ(watch.best_iteration, 0);
}

// On several threads the complex solvers split their kernels and the
// preconditioner solve (the symmetric ones with the factor whose block heads
// come last, the others with the blocks' own factors): they still reach the
// dense solution, and a given thread count repeats itself bit for bit.
TEST(KrylovThreads, ThreadedSolvesReachTheSolutionAndRepeatThemselves) {
  const int32_t saved_on = parallel_on, saved_threads = parallel_threads;
  for (int32_t code : {0, 12, 13, 14, 5, 6}) {
    KrylovSystem s = ac_edge_system();
    if (code == 0 || code >= 12) {
      BlockHeadsHolder heads{
          create_block_heads(s.n, s.rowptr.data(), s.counts.data(), s.cols.data(), 3)};
      double alpha = 1.0;
      incomplete_cholesky_complex_heads_arrays(heads.heads, s.rowptr.data(), s.counts.data(),
                                               s.cols.data(), s.lower.data(), s.factor.data(),
                                               s.inverse_pivots.data(), &alpha, 0, 0);
    }
    const std::vector<double> b = right_hand_side(s);
    std::vector<double> first(b.size(), 0.0), second(b.size(), 0.0);
    _CG_ITERATION one = solve_settings(1e-10, code), two = one;
    parallel_on = 1;
    parallel_threads = 3;
    run(code, s, b, first, &one);
    run(code, s, b, second, &two);
    parallel_on = saved_on;
    parallel_threads = saved_threads;
    EXPECT_EQ(one.solve_status, 1) << "code " << code;
    EXPECT_LT(true_residual(s, b, first), 1e-9) << "code " << code;
    EXPECT_EQ(one.iterations, two.iterations) << "code " << code;
    EXPECT_EQ(first, second) << "code " << code;
  }
  KrylovSystem s = nonsymmetric_real();
  double accel = 1.0;
  incomplete_ldu_real_blocks(s.n, static_cast<int32_t>(s.cols.size()), s.rowptr.data(),
                             s.counts.data(), s.cols0.data(), s.lower.data(), s.upper.data(),
                             s.L.data(), s.U.data(), &accel, 0, 3);
  const std::vector<double> b = right_hand_side(s);
  std::vector<double> x(b.size(), 0.0);
  _CG_ITERATION settings = solve_settings(1e-10, 6);
  parallel_threads = 3;
  run(6, s, b, x, &settings, true);
  parallel_threads = saved_threads;
  EXPECT_EQ(settings.solve_status, 1);
  EXPECT_LT(true_residual(s, b, x), 1e-9);
}

// |b - A x| / |b| with the sparse storage, for a system too large for the
// dense copy.
double sparse_residual(const KrylovSystem& s, const std::vector<double>& b,
                       const std::vector<double>& x) {
  const std::vector<cplx> xc = to_complex(s, x), bc = to_complex(s, b);
  std::vector<cplx> r = bc;
  auto entry = [&s](const std::vector<double>& values, int32_t k) {
    return s.width == 2 ? cplx(values[2 * k], values[2 * k + 1]) : cplx(values[k]);
  };
  for (int32_t i = 0; i < s.n; ++i) {
    const int32_t diag = s.rowptr[i] + s.counts[i];
    r[i] -= entry(s.lower, diag) * xc[i];
    for (int32_t k = s.rowptr[i]; k < diag; ++k) {
      const int32_t j = s.cols0[k];
      r[i] -= entry(s.lower, k) * xc[j];
      r[j] -= entry(s.upper, k) * xc[i];
    }
  }
  double rr = 0.0, bb = 0.0;
  for (size_t i = 0; i < r.size(); ++i) rr += std::norm(r[i]), bb += std::norm(bc[i]);
  return std::sqrt(rr / bb);
}

// Solves s with code 6 serially, then threaded on 1 to 6 threads (the real
// factor recomputed over the blocks of its size, as the threaded run
// does): every solve converges to the serial solution, and from 2 threads
// on with the same iterations and the same iterate.
void expect_bicgstab_independent_of_threads(KrylovSystem& s) {
  const std::vector<double> b = right_hand_side(s);
  std::vector<double> serial(b.size(), 0.0);
  _CG_ITERATION one = solve_settings(1e-10, 6);
  run(6, s, b, serial, &one);
  ASSERT_EQ(one.solve_status, 1);
  EXPECT_LT(sparse_residual(s, b, serial), 1e-9);
  double accel = 1.0;
  if (s.width == 1)
    incomplete_ldu_real_blocks(s.n, static_cast<int32_t>(s.cols.size()), s.rowptr.data(),
                               s.counts.data(), s.cols0.data(), s.lower.data(), s.upper.data(),
                               s.L.data(), s.U.data(), &accel, 0, factor_block_count(s.n));
  const int32_t saved_on = parallel_on, saved_threads = parallel_threads;
  double scale = 0.0;
  for (double v : serial) scale = std::max(scale, std::fabs(v));
  std::vector<double> first;
  int32_t first_iterations = 0;
  for (int32_t threads = 1; threads <= 6; ++threads) {
    SCOPED_TRACE(threads);
    std::vector<double> x(b.size(), 0.0);
    _CG_ITERATION settings = solve_settings(1e-10, 6);
    parallel_on = 1;
    parallel_threads = threads;
    run(6, s, b, x, &settings, true);
    parallel_on = saved_on;
    parallel_threads = saved_threads;
    EXPECT_EQ(settings.solve_status, 1);
    EXPECT_LT(sparse_residual(s, b, x), 1e-9);
    EXPECT_LT(max_difference(x, serial), 1e-8 * scale);
    if (threads == 2) first = x, first_iterations = settings.iterations;
    if (threads > 2) {
      EXPECT_EQ(settings.iterations, first_iterations);
      EXPECT_LT(max_difference(x, first), 1e-12 * scale);
    }
  }
}

// The 8,400-row Laplacian with up-wind couplings, two factor blocks by its
// size; complex (width 2), its diagonal adds a loss term.
KrylovSystem skewed_laplacian(int32_t width) {
  const double loss = width == 2 ? 0.4 : 0.0;
  auto skewed_lower = [loss](int32_t i, int32_t j, double v) {
    return i == j ? cplx(v, loss * v) : cplx(1.3 * v);
  };
  auto skewed_upper = [loss](int32_t i, int32_t j, double v) {
    return i == j ? cplx(v, loss * v) : cplx(0.7 * v);
  };
  return build(laplacian_3d(21, 20, 20), width, skewed_lower, skewed_upper);
}

// Two factor blocks by their size: the solve reaches the one-thread
// solution on every thread count, with the same iterations from 2 threads
// on (the blocks once followed the thread count, and 3 and 5 broke down on
// the up-wind systems of steady-current runs). The complex solve sweeps the
// diagonal blocks of its whole factor, counted the same way.
TEST(KrylovThreads, BicgstabReachesTheSameSolutionOnEveryThreadCount) {
  for (int32_t width : {1, 2}) {
    SCOPED_TRACE(width == 2 ? "complex" : "real");
    KrylovSystem s = skewed_laplacian(width);
    ASSERT_EQ(factor_block_count(s.n), 2);
    expect_bicgstab_independent_of_threads(s);
  }
}

// The complex BiCG sweeps its whole factor, and its sums run over blocks
// counted from the size (they once followed the thread count): every
// thread count gives the one-thread iterates bit for bit.
TEST(KrylovThreads, ComplexBicgGivesTheSameIteratesOnEveryThreadCount) {
  KrylovSystem s = skewed_laplacian(2);
  ASSERT_EQ(factor_block_count(s.n), 2);
  const std::vector<double> b = right_hand_side(s);
  const int32_t saved_on = parallel_on, saved_threads = parallel_threads;
  std::vector<double> one;
  int32_t one_iterations = 0;
  for (int32_t threads = 1; threads <= 4; ++threads) {
    SCOPED_TRACE(threads);
    std::vector<double> x(b.size(), 0.0);
    _CG_ITERATION settings = solve_settings(1e-10, 5);
    parallel_on = threads > 1 ? 1 : 0;
    parallel_threads = threads;
    run(5, s, b, x, &settings);
    parallel_on = saved_on;
    parallel_threads = saved_threads;
    EXPECT_EQ(settings.solve_status, 1);
    EXPECT_LT(sparse_residual(s, b, x), 1e-9);
    if (threads == 1) {
      one = x;
      one_iterations = settings.iterations;
    } else {
      EXPECT_EQ(settings.iterations, one_iterations);
      EXPECT_EQ(x, one);
    }
  }
}

// t = A s^ of a right-hand side scaled by 2^-40 (exact in binary, and its
// squared norm still above the zero right-hand-side floor) is small in
// absolute terms long before the solve has converged: the iteration stops
// on t only relative to the right-hand side, so the scaled solve runs the
// same iterations to the scaled solution, real serial and complex threaded.
TEST(KrylovScale, BicgstabRunsTheSameIterationsOnASmallRightHandSide) {
  const double factor = std::ldexp(1.0, -40);
  const int32_t saved_on = parallel_on, saved_threads = parallel_threads;
  for (Kind kind : {Kind::kNonsymmetric, Kind::kComplex}) {
    const bool complex_values = kind == Kind::kComplex;
    SCOPED_TRACE(complex_values ? "complex" : "real");
    KrylovSystem s = system_of(kind);
    const std::vector<double> b = right_hand_side(s);
    std::vector<double> small_b = b;
    for (double& v : small_b) v *= factor;
    std::vector<double> x(b.size(), 0.0), small_x(b.size(), 0.0);
    _CG_ITERATION settings = solve_settings(1e-10, 6), small_settings = settings;
    parallel_on = complex_values ? 1 : 0;
    parallel_threads = complex_values ? 3 : 1;
    run(6, s, b, x, &settings);
    run(6, s, small_b, small_x, &small_settings);
    parallel_on = saved_on;
    parallel_threads = saved_threads;
    EXPECT_EQ(settings.solve_status, 1);
    EXPECT_EQ(small_settings.solve_status, 1);
    EXPECT_EQ(small_settings.iterations, settings.iterations);
    EXPECT_LT(true_residual(s, small_b, small_x), 1e-9);
    for (double& v : small_x) v /= factor;
    EXPECT_EQ(small_x, x);
  }
}

// Without a preconditioner and with a first row holding only its diagonal
// 1, b = e0 is a left eigenvector of A: the first step leaves r exactly
// orthogonal to the shadow r^ = b, so rho is 0 and the second step would
// divide 0 by 0. The solve starts again with r as the shadow and reaches
// the dense solution, serial and threaded.
TEST(KrylovBreakdown, BicgstabRestartsWhenTheResidualTurnsOrthogonalToTheShadow) {
  auto lower = [](int32_t i, int32_t j, double v) {
    return cplx(i == j ? (i == 0 ? 1.0 : v) : 1.3 * v);
  };
  auto upper = [](int32_t i, int32_t j, double v) {
    return cplx(i == j ? (i == 0 ? 1.0 : v) : j == 0 ? 0.0 : 0.7 * v);
  };
  KrylovSystem s = build(laplacian_3d(5, 4, 3), 1, lower, upper);
  std::fill(s.L.begin(), s.L.end(), 0.0);
  std::fill(s.U.begin(), s.U.end(), 0.0);
  for (int32_t i = 0; i < s.n; ++i)
    s.L[s.rowptr[i] + s.counts[i]] = s.U[s.rowptr[i] + s.counts[i]] = 1.0;
  std::vector<double> b(static_cast<size_t>(s.n), 0.0);
  b[0] = 1.0;
  const std::vector<cplx> exact = dense_solution(s, b);
  const int32_t saved_on = parallel_on, saved_threads = parallel_threads;
  for (bool parallel : {false, true}) {
    SCOPED_TRACE(parallel ? "threaded" : "serial");
    std::vector<double> x(b.size(), 0.0);
    _CG_ITERATION settings = solve_settings(1e-10, 6);
    parallel_on = parallel ? 1 : 0;
    parallel_threads = parallel ? 3 : 1;
    run(6, s, b, x, &settings, parallel);
    parallel_on = saved_on;
    parallel_threads = saved_threads;
    EXPECT_EQ(settings.solve_status, 1);
    EXPECT_LT(true_residual(s, b, x), 1e-9);
    double error = 0.0;
    for (size_t i = 0; i < exact.size(); ++i)
      error = std::max(error, std::fabs(x[i] - exact[i].real()));
    EXPECT_LT(error, 1e-8);
  }
}

// COCG on a real symmetric system given as complex follows ICCG.
TEST(KrylovComplex, CocgOnARealSystemFollowsIccg) {
  KrylovSystem real = symmetric_real();
  auto as_complex_value = [](int32_t, int32_t, double v) { return cplx(v, 0.0); };
  KrylovSystem complex_system = build(laplacian_3d(5, 4, 3), 2, as_complex_value, as_complex_value);
  const std::vector<double> b = right_hand_side(real);
  std::vector<double> bc(2 * b.size(), 0.0), x(b.size(), 0.0), xc(bc.size(), 0.0);
  for (size_t i = 0; i < b.size(); ++i) bc[2 * i] = b[i];
  _CG_ITERATION rs = solve_settings(1e-10, 0), cs = rs;
  run(0, real, b, x, &rs);
  run(0, complex_system, bc, xc, &cs);
  EXPECT_EQ(cs.iterations, rs.iterations);
  EXPECT_NEAR(cs.final_residual, rs.final_residual, 1e-12);
  for (size_t i = 0; i < x.size(); ++i) {
    EXPECT_NEAR(xc[2 * i], x[i], 1e-10);
    EXPECT_EQ(xc[2 * i + 1], 0.0);
  }
}

// With the reduced-system flag COCG solves the leading rows of a folded
// matrix, the folded rows lying behind them: its preconditioner is the
// complete factor of those rows, so it takes the very steps of COCG on the
// leading block alone.
TEST(KrylovComplex, ReducedFlagSolvesTheLeadingBlockAsItsOwnSystem) {
  const LowerMatrix k = edge_curl_curl(3, 3, 3, true, 0.0);
  const int32_t conducting = k.n / 2, folded = 6, rows = k.n - folded;
  auto value = [conducting](int32_t i, int32_t j, double v) {
    return i == j && i < conducting ? cplx(v, 2.5) : cplx(v);
  };
  KrylovSystem whole = build(k, 2, value, value);
  // The lower triangle's leading rows reach only leading columns.
  LowerMatrix lead;
  lead.n = rows;
  lead.rowptr.assign(k.rowptr.begin(), k.rowptr.begin() + rows + 1);
  lead.counts.assign(k.counts.begin(), k.counts.begin() + rows);
  const size_t entries = static_cast<size_t>(k.rowptr[static_cast<size_t>(rows)]);
  lead.cols.assign(k.cols.begin(), k.cols.begin() + static_cast<std::ptrdiff_t>(entries));
  lead.values.assign(k.values.begin(), k.values.begin() + static_cast<std::ptrdiff_t>(entries));
  KrylovSystem alone = build(lead, 2, value, value);
  std::vector<double> b = right_hand_side(alone), x(b.size(), 0.0), x_alone(b.size(), 0.0);
  _CG_ITERATION reduced = solve_settings(1e-10, 0), plain = reduced;
  reduced.reduced_system = 1;
  run(0, alone, b, x_alone, &plain);
  whole.link();
  whole.matrix.reduced_n = rows;
  std::vector<double> work(static_cast<size_t>(solver_work_size(0, rows, 0, 1)) + 1, 0.0);
  iccg_complex(rows, &whole.matrix, b.data(), x.data(), work.data(), &reduced);
  EXPECT_EQ(reduced.iterations, plain.iterations);
  EXPECT_LT(max_difference(x, x_alone), 1e-12);
  EXPECT_LT(true_residual(alone, b, x), 1e-9);
}

}  // namespace
