// The incomplete factor over row blocks with their heads last: the plain
// incomplete factor of the reordered pattern, a symmetric positive
// preconditioner whose threaded solve is the serial one, and block ICCG and
// COCG whose iterations on 2, 4 and 7 threads stay within 1.2 times those
// of one thread on a model where dropping the couplings between blocks
// does not.
#include "solver/head_ordered_blocks.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <complex>
#include <vector>

#include "io/thread_settings.h"
#include "matrix/incomplete_cholesky.h"
#include "matrix/sparse_matrix.h"
#include "solver/block_iccg.h"
#include "solver/complex_iccg.h"
#include "solver/sparse_fixture.h"
#include "solver/thread_blocks.h"

namespace {

using cplx = std::complex<double>;

// 7-point Laplacian of an nx x ny x nz grid of nodes (Dirichlet walls)
// plus mass x identity, built sparse, in lexicographic order: the row
// blocks are slabs of whole layers.
LowerMatrix grid_model(int32_t nx, int32_t ny, int32_t nz, double mass) {
  LowerMatrix a;
  a.n = nx * ny * nz;
  a.rowptr.push_back(0);
  for (int32_t k = 0; k < nz; ++k)
    for (int32_t j = 0; j < ny; ++j)
      for (int32_t i = 0; i < nx; ++i) {
        const int32_t row = (k * ny + j) * nx + i;
        int32_t count = 0;
        for (int32_t below :
             {k > 0 ? row - nx * ny : -1, j > 0 ? row - nx : -1, i > 0 ? row - 1 : -1})
          if (below >= 0) {
            a.cols.push_back(below + 1);
            a.values.push_back(-1.0);
            ++count;
          }
        a.cols.push_back(row + 1);
        a.values.push_back(6.0 + mass);
        a.counts.push_back(count);
        a.rowptr.push_back(static_cast<int32_t>(a.cols.size()));
      }
  a.factor.assign(a.values.size(), 0.0);
  a.inverse_pivots.assign(static_cast<size_t>(a.n), 0.0);
  return a;
}

// 16000 unknowns; on 7 threads slabs of under six layers.
LowerMatrix mid_size_model() { return grid_model(20, 20, 40, 0.001); }

std::vector<double> right_hand_side(size_t size) {
  std::vector<double> b(size);
  for (size_t i = 0; i < size; ++i) b[i] = 1.0 + std::cos(0.37 * static_cast<double>(i));
  return b;
}

// The factor block ICCG sweeps on threads threads: the serial one for one,
// heads last (keep) or block-diagonal (drop) for more.
void factorise(LowerMatrix& a, int32_t threads, bool keep) {
  double alpha = 1.0;
  if (threads == 1) {
    incomplete_cholesky_arrays(a.n, a.rowptr.data(), a.counts.data(), a.cols.data(),
                               a.values.data(), a.factor.data(), a.inverse_pivots.data(), &alpha,
                               0);
  } else if (keep) {
    BlockHeadsHolder heads{
        create_block_heads(a.n, a.rowptr.data(), a.counts.data(), a.cols.data(), threads)};
    incomplete_cholesky_heads_arrays(heads.heads, a.rowptr.data(), a.counts.data(), a.cols.data(),
                                     a.values.data(), a.factor.data(), a.inverse_pivots.data(),
                                     &alpha, 0);
  } else {
    incomplete_cholesky_blocks_arrays(a.n, a.rowptr.data(), a.counts.data(), a.cols.data(),
                                      a.values.data(), a.factor.data(), a.inverse_pivots.data(),
                                      &alpha, 0, threads);
  }
}

struct RealRun {
  std::vector<double> x;
  int32_t iterations;
};

RealRun block_iccg(LowerMatrix a, int32_t threads, bool keep) {
  factorise(a, threads, keep);
  const std::vector<double> b = right_hand_side(static_cast<size_t>(a.n));
  std::vector<double> x(b.size(), 0.0), w(8 * b.size());
  _CG_ITERATION s = solve_settings(1e-10, 0);
  block_iccg_real_system(a.system(), b.data(), x.data(), w.data(), &s, threads);
  EXPECT_EQ(s.solve_status, 1) << threads;
  return {x, s.iterations};
}

TEST(HeadOrderedBlocks, SolveIsSymmetricPositiveAndTheThreadsGiveTheSerialResult) {
  // Blocks thinner than the band: the heads of neighbours couple.
  LowerMatrix a = edge_curl_curl(3, 3, 9, true, 0.05);
  const int32_t blocks = 8;
  factorise(a, blocks, true);
  BlockHeadsHolder heads{
      create_block_heads(a.n, a.rowptr.data(), a.counts.data(), a.cols.data(), blocks)};
  const size_t n = static_cast<size_t>(a.n);
  std::vector<double> u = right_hand_side(n), v(n), mu(n), mv(n), threaded(n);
  for (size_t i = 0; i < n; ++i) v[i] = std::sin(1.3 * static_cast<double>(i)) - 0.2;
  auto solve = [&](const std::vector<double>& r, std::vector<double>& z) {
    heads_solve(heads.heads, a.rowptr.data(), a.counts.data(), a.cols.data(), a.factor.data(),
                a.inverse_pivots.data(), r.data(), z.data());
  };
  solve(u, mu);
  solve(v, mv);
  double u_mv = 0.0, v_mu = 0.0, u_mu = 0.0, scale = 0.0;
  for (size_t i = 0; i < n; ++i) {
    u_mv += u[i] * mv[i];
    v_mu += v[i] * mu[i];
    u_mu += u[i] * mu[i];
    scale += std::fabs(u[i] * mv[i]);
  }
  // u^T M^-1 v = v^T M^-1 u: the sweeps transpose each other exactly.
  EXPECT_NEAR(u_mv, v_mu, 1e-12 * scale);
  EXPECT_GT(u_mu, 0.0);
#pragma omp parallel num_threads(blocks)
  {
    if (omp_get_num_threads() == blocks)
      heads_solve_thread(heads.heads, a.rowptr.data(), a.counts.data(), a.cols.data(),
                         a.factor.data(), a.inverse_pivots.data(), u.data(), threaded.data(),
                         omp_get_thread_num());
  }
  if (omp_get_max_threads() >= blocks) {
    EXPECT_EQ(threaded, mu);
  }
}

// Incomplete Cholesky, dense and plain, of the matrix with its rows in the
// order bodies, heads of even blocks, heads of odd blocks, on the pattern
// less the couplings between heads of blocks an even number apart: what the
// factor and the solve must give.
class HeadOrderedFactor : public ::testing::TestWithParam<int32_t> {};

// 3 blocks: every block thicker than the band; 8 and 12: heads that reach
// into the heads of the neighbours and beyond.
TEST_P(HeadOrderedFactor, SolveIsTheIncompleteFactorOfTheReorderedPattern) {
  LowerMatrix a = edge_curl_curl(3, 3, 9, true, 0.05);
  const int32_t blocks = GetParam(), n = a.n;
  factorise(a, blocks, true);
  BlockHeadsHolder heads{
      create_block_heads(n, a.rowptr.data(), a.counts.data(), a.cols.data(), blocks)};
  const _BLOCK_HEADS* h = heads.heads;
  ASSERT_GT(h->head_first[blocks], 0);
  const size_t nn = static_cast<size_t>(n);
  auto block_of = [&](int32_t i) {
    int32_t t = 0;
    while (thread_row_block(n, blocks, t).end <= i) ++t;
    return t;
  };
  std::vector<int32_t> order;  // elimination order: bodies, even heads, odd heads
  for (int32_t i = 0; i < n; ++i)
    if (h->head_index[i] < 0) order.push_back(i);
  for (int32_t parity = 0; parity < 2; ++parity)
    for (int32_t i = 0; i < n; ++i)
      if (h->head_index[i] >= 0 && block_of(i) % 2 == parity) order.push_back(i);
  std::vector<double> A(nn * nn, 0.0), L(nn * nn, 0.0), d(nn, 0.0);
  std::vector<char> pattern(nn * nn, 0);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t k = a.rowptr[i]; k < a.rowptr[i + 1]; ++k) {
      const int32_t j = a.cols[k] - 1;
      if (h->head_index[i] >= 0 && h->head_index[j] >= 0 && block_of(i) != block_of(j) &&
          (block_of(i) - block_of(j)) % 2 == 0) {
        A[static_cast<size_t>(i) * nn + i] += 0.001;  // dropped, compensated
        continue;
      }
      A[static_cast<size_t>(i) * nn + j] += a.values[k];
      if (j != i) A[static_cast<size_t>(j) * nn + i] = a.values[k];
      pattern[static_cast<size_t>(i) * nn + j] = pattern[static_cast<size_t>(j) * nn + i] = 1;
    }
  auto at = [&](std::vector<double>& m, int32_t p, int32_t q) -> double& {
    return m[static_cast<size_t>(order[p]) * nn + order[q]];
  };
  for (int32_t p = 0; p < n; ++p) {
    for (int32_t q = 0; q < p; ++q) {
      if (!pattern[static_cast<size_t>(order[p]) * nn + order[q]]) continue;
      double v = at(A, p, q);
      for (int32_t m = 0; m < q; ++m) v -= at(L, p, m) * d[order[m]] * at(L, q, m);
      at(L, p, q) = v / d[order[q]];
    }
    double v = at(A, p, p);
    for (int32_t m = 0; m < p; ++m) v -= at(L, p, m) * at(L, p, m) * d[order[m]];
    d[order[p]] = v;
  }
  const std::vector<double> r = right_hand_side(nn);
  std::vector<double> y(nn), z(nn);
  for (int32_t p = 0; p < n; ++p) {
    double v = r[order[p]];
    for (int32_t q = 0; q < p; ++q) v -= at(L, p, q) * y[order[q]];
    y[order[p]] = v;
  }
  for (int32_t p = n - 1; p >= 0; --p) {
    double v = y[order[p]] / d[order[p]];
    for (int32_t q = p + 1; q < n; ++q) v -= at(L, q, p) * z[order[q]];
    z[order[p]] = v;
  }
  std::vector<double> solved(nn);
  heads_solve(h, a.rowptr.data(), a.counts.data(), a.cols.data(), a.factor.data(),
              a.inverse_pivots.data(), r.data(), solved.data());
  double largest = 0.0;
  for (double v : z) largest = std::fmax(largest, std::fabs(v));
  EXPECT_LT(max_difference(solved, z), 1e-10 * largest);
  if (blocks == 12) {
    EXPECT_GT(h->dropped, 0);
  }
}
INSTANTIATE_TEST_SUITE_P(Blocks, HeadOrderedFactor, ::testing::Values(3, 8, 12));

TEST(HeadOrderedBlocks, BlockIccgIterationsHardlyGrowWithTheThreads) {
  const LowerMatrix a = mid_size_model();
  const RealRun one = block_iccg(a, 1, true);
  double largest = 0.0;
  for (double v : one.x) largest = std::fmax(largest, std::fabs(v));
  for (int32_t threads : {2, 4, 7}) {
    const RealRun run = block_iccg(a, threads, true);
    EXPECT_LE(run.iterations, 1.2 * one.iterations) << threads << " threads";
    EXPECT_LT(max_difference(run.x, one.x), 1e-7 * largest) << threads << " threads";
  }
  // The model tells the two apart: without the couplings between blocks
  // the iterations grow past the aim.
  EXPECT_GT(block_iccg(a, 7, false).iterations, 1.2 * one.iterations);
}

// COCG through the system-matrix entry on threads threads: the factor the
// preparation gives it (heads last on several threads).
struct ComplexRun {
  std::vector<double> x;
  int32_t iterations;
};

ComplexRun cocg(const LowerMatrix& k, int32_t threads) {
  const size_t nnz = k.values.size(), n = static_cast<size_t>(k.n);
  // K + j M with the first half of the unknowns conducting.
  std::vector<double> values(2 * nnz, 0.0), factor(2 * nnz, 0.0), pivots(2 * n, 0.0);
  for (int32_t i = 0; i < k.n; ++i)
    for (int32_t e = k.rowptr[i]; e < k.rowptr[i + 1]; ++e) {
      values[2 * e] = k.values[static_cast<size_t>(e)];
      if (e == k.rowptr[i] + k.counts[i] && i < k.n / 2) values[2 * e + 1] = 0.8;
    }
  std::vector<int32_t> rowptr = k.rowptr, counts = k.counts, cols = k.cols;
  _MATRIX_PROFILE profile{};
  profile.n = k.n;
  profile.nnz = static_cast<int32_t>(nnz);
  profile.columns = cols.data();
  profile.row_counts = counts.data();
  profile.row_start = rowptr.data();
  _SPARSE_MATRIX m{};
  m.n = k.n;
  m.nnz = profile.nnz;
  m.complex_values = 1;
  m.profile = &profile;
  m.values = values.data();
  m.factor = factor.data();
  m.inverse_pivots = pivots.data();
  const int32_t saved_on = parallel_on, saved_threads = parallel_threads;
  parallel_on = threads > 1 ? 1 : 0;
  parallel_threads = threads;
  _CG_ITERATION s = solve_settings(1e-10, 0);
  double alpha = 1.0;
  if (complex_solve_keeps_block_couplings(&s)) {
    BlockHeadsHolder heads{
        create_block_heads(k.n, rowptr.data(), counts.data(), cols.data(), threads)};
    incomplete_cholesky_complex_heads_arrays(heads.heads, rowptr.data(), counts.data(), cols.data(),
                                             values.data(), factor.data(), pivots.data(), &alpha, 0,
                                             0);
  } else {
    incomplete_cholesky_complex_arrays(k.n, rowptr.data(), counts.data(), cols.data(),
                                       values.data(), factor.data(), pivots.data(), &alpha, 0, 0);
  }
  const std::vector<double> b = right_hand_side(2 * n);
  std::vector<double> x(2 * n, 0.0), w(16 * n, 0.0);
  iccg_complex(k.n, &m, b.data(), x.data(), w.data(), &s);
  parallel_on = saved_on;
  parallel_threads = saved_threads;
  EXPECT_EQ(s.solve_status, 1) << threads;
  return {x, s.iterations};
}

TEST(HeadOrderedBlocks, CocgIterationsHardlyGrowWithTheThreads) {
  // Smaller than the real model: complex sweeps are slow under the
  // sanitizers; on 7 threads slabs of under five layers.
  const LowerMatrix k = grid_model(16, 16, 32, 0.001);
  const ComplexRun one = cocg(k, 1);
  double largest = 0.0;
  for (double v : one.x) largest = std::fmax(largest, std::fabs(v));
  for (int32_t threads : {2, 4, 7}) {
    const ComplexRun run = cocg(k, threads);
    EXPECT_LE(run.iterations, 1.2 * one.iterations) << threads << " threads";
    EXPECT_LT(max_difference(run.x, one.x), 1e-7 * largest) << threads << " threads";
  }
}

}  // namespace
