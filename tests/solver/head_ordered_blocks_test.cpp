// The incomplete factor over the blocks of a compact partition with their
// heads last: the plain incomplete factor of the reordered pattern, a
// symmetric positive preconditioner whose threaded solve (with and without
// the folded step) is the serial one, a partition with far fewer heads than
// contiguous row blocks, and block ICCG and COCG whose iterations on 2, 4
// and 7 threads stay within 1.2 times those of one thread on a model where
// dropping the couplings between blocks does not; with the block count
// taken from the size of the system, the same iterates bit for bit on any
// team; slabs sized for equal bodies.
#include "solver/head_ordered_blocks.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "io/thread_settings.h"
#include "matrix/incomplete_cholesky.h"
#include "matrix/sparse_matrix.h"
#include "solver/block_iccg.h"
#include "solver/compact_partition.h"
#include "solver/complex_iccg.h"
#include "solver/sparse_fixture.h"
#include "solver/thread_blocks.h"

namespace {

using cplx = std::complex<double>;

// 7-point Laplacian of an nx x ny x nz grid of nodes (Dirichlet walls)
// plus mass x identity, built sparse; with all_neighbours the 27-point
// couplings of trilinear cells (-1 to each of the 26 neighbours, 26 + mass
// on the diagonal), whose rows reach across fronts as the element matrices'
// do. Numbered front by front from a corner (fronts i + j + k,
// lexicographic inside) as the solver's level-set numbering does, or
// plainly lexicographic (layers k): contiguous row blocks are slabs of
// fronts or of layers.
LowerMatrix grid_model(int32_t nx, int32_t ny, int32_t nz, double mass, bool fronts = true,
                       bool all_neighbours = false) {
  LowerMatrix a;
  a.n = nx * ny * nz;
  std::vector<int32_t> number(static_cast<size_t>(a.n)), node_of(static_cast<size_t>(a.n));
  auto node = [&](int32_t i, int32_t j, int32_t k) { return (k * ny + j) * nx + i; };
  auto front = [&](int32_t v) { return fronts ? v % nx + v / nx % ny + v / (nx * ny) : 0; };
  for (int32_t v = 0; v < a.n; ++v) node_of[static_cast<size_t>(v)] = v;
  std::stable_sort(node_of.begin(), node_of.end(),
                   [&](int32_t u, int32_t v) { return front(u) < front(v); });
  for (int32_t row = 0; row < a.n; ++row)
    number[static_cast<size_t>(node_of[static_cast<size_t>(row)])] = row;
  a.rowptr.push_back(0);
  for (int32_t row = 0; row < a.n; ++row) {
    const int32_t v = node_of[static_cast<size_t>(row)];
    const int32_t i = v % nx, j = v / nx % ny, k = v / (nx * ny);
    std::vector<int32_t> below;
    for (int32_t dk = -1; dk <= 1; ++dk)
      for (int32_t dj = -1; dj <= 1; ++dj)
        for (int32_t di = -1; di <= 1; ++di) {
          const int32_t steps = std::abs(di) + std::abs(dj) + std::abs(dk);
          if (steps == 0 || (steps > 1 && !all_neighbours)) continue;
          const int32_t p = i + di, q = j + dj, r = k + dk;
          if (p < 0 || p >= nx || q < 0 || q >= ny || r < 0 || r >= nz) continue;
          const int32_t w = number[static_cast<size_t>(node(p, q, r))];
          if (w < row) below.push_back(w);
        }
    std::sort(below.begin(), below.end());
    for (int32_t c : below) {
      a.cols.push_back(c + 1);
      a.values.push_back(-1.0);
    }
    a.cols.push_back(row + 1);
    a.values.push_back((all_neighbours ? 26.0 : 6.0) + mass);
    a.counts.push_back(static_cast<int32_t>(below.size()));
    a.rowptr.push_back(static_cast<int32_t>(a.cols.size()));
  }
  a.factor.assign(a.values.size(), 0.0);
  a.inverse_pivots.assign(static_cast<size_t>(a.n), 0.0);
  return a;
}

// 64000 unknowns in a cube with the couplings of trilinear cells.
LowerMatrix mid_size_model() { return grid_model(40, 40, 40, 0.01, true, true); }

std::vector<double> right_hand_side(size_t size) {
  std::vector<double> b(size);
  for (size_t i = 0; i < size; ++i) b[i] = 1.0 + std::cos(0.37 * static_cast<double>(i));
  return b;
}

// The factor block ICCG sweeps over blocks blocks: the serial one for one,
// heads last (keep) or block-diagonal (drop) for more.
void factorise(LowerMatrix& a, int32_t blocks, bool keep) {
  double alpha = 1.0;
  if (blocks == 1) {
    incomplete_cholesky_arrays(a.n, a.rowptr.data(), a.counts.data(), a.cols.data(),
                               a.values.data(), a.factor.data(), a.inverse_pivots.data(), &alpha,
                               0);
  } else if (keep) {
    BlockHeadsHolder heads{
        create_block_heads(a.n, a.rowptr.data(), a.counts.data(), a.cols.data(), blocks)};
    incomplete_cholesky_heads_arrays(heads.heads, a.rowptr.data(), a.counts.data(), a.cols.data(),
                                     a.values.data(), a.factor.data(), a.inverse_pivots.data(),
                                     &alpha, 0);
  } else {
    incomplete_cholesky_blocks_arrays(a.n, a.rowptr.data(), a.counts.data(), a.cols.data(),
                                      a.values.data(), a.factor.data(), a.inverse_pivots.data(),
                                      &alpha, 0, blocks);
  }
}

struct RealRun {
  std::vector<double> x;
  int32_t iterations;
};

// On threads threads over blocks factor blocks (0: one per thread).
RealRun block_iccg(LowerMatrix a, int32_t threads, bool keep, int32_t blocks = 0) {
  if (blocks == 0) blocks = threads;
  factorise(a, blocks, keep);
  const std::vector<double> b = right_hand_side(static_cast<size_t>(a.n));
  std::vector<double> x(b.size(), 0.0), w(8 * b.size());
  _CG_ITERATION s = solve_settings(1e-10, 0);
  block_iccg_real_system(a.system(), b.data(), x.data(), w.data(), &s, threads, blocks);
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
  HeadsFactorHolder sweep{create_heads_factor(heads.heads, a.rowptr.data(), a.counts.data(),
                                              a.cols.data(), a.factor.data(),
                                              a.inverse_pivots.data(), 1, 3)};
  const size_t n = static_cast<size_t>(a.n);
  std::vector<double> u = right_hand_side(n), v(n), mu(n), mv(n), threaded(n);
  for (size_t i = 0; i < n; ++i) v[i] = std::sin(1.3 * static_cast<double>(i)) - 0.2;
  auto solve = [&](const std::vector<double>& r, std::vector<double>& z) {
    heads_solve(sweep.factor, r.data(), z.data());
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
  // A team of one thread per block, and one of three taking 3, 3 and 2.
  for (int32_t team : {blocks, 3}) {
    std::fill(threaded.begin(), threaded.end(), 0.0);
#pragma omp parallel num_threads(team)
    {
      if (omp_get_num_threads() == team)
        heads_solve_team(sweep.factor, u.data(), threaded.data(), omp_get_thread_num(), team);
    }
    if (omp_get_max_threads() >= team) {
      EXPECT_EQ(threaded, mu) << team;
    }
  }
  // The step folded into the threaded sweep: x += alpha p, r -= alpha q on
  // every row, z the serial solve of the new r, the sums over the blocks.
  const double alpha = 0.7;
  std::vector<double> x(n, 0.5), r = u, z(n), expected_r(n), expected_z(n), rr(blocks), rz(blocks);
  for (size_t i = 0; i < n; ++i) expected_r[i] = u[i] - alpha * v[i];
#pragma omp parallel num_threads(blocks)
  {
    if (omp_get_num_threads() == blocks) {
      heads_update_solve_team(sweep.factor, alpha, mu.data(), v.data(), x.data(), r.data(),
                              z.data(), omp_get_thread_num(), blocks, rr.data(), rz.data());
    }
  }
  if (omp_get_max_threads() >= blocks) {
    solve(expected_r, expected_z);
    EXPECT_EQ(r, expected_r);
    EXPECT_EQ(z, expected_z);
    double rr_sum = 0.0, rz_sum = 0.0, rr_expected = 0.0, rz_expected = 0.0;
    for (int32_t t = 0; t < blocks; ++t) {
      rr_sum += rr[t];
      rz_sum += rz[t];
    }
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(x[i], 0.5 + alpha * mu[i]);
      rr_expected += expected_r[i] * expected_r[i];
      rz_expected += expected_r[i] * expected_z[i];
    }
    EXPECT_NEAR(rr_sum, rr_expected, 1e-12 * rr_expected);
    EXPECT_NEAR(rz_sum, rz_expected, 1e-12 * std::fabs(rz_expected));
  }
}

// Incomplete Cholesky, dense and plain, of the matrix with its rows in the
// elimination order the heads give (bodies, then the heads by rank), on
// the whole pattern: what the factor and the solve must give.
class HeadOrderedFactor : public ::testing::TestWithParam<std::tuple<int32_t, bool>> {};

// Compact partitions and contiguous row blocks (thinner than the band for
// 8 and 12 blocks: heads that couple to the heads of several blocks).
TEST_P(HeadOrderedFactor, SolveIsTheIncompleteFactorOfTheReorderedPattern) {
  LowerMatrix a = edge_curl_curl(3, 3, 9, true, 0.05);
  const int32_t blocks = std::get<0>(GetParam()), n = a.n;
  const bool compact = std::get<1>(GetParam());
  std::vector<int32_t> block_of(static_cast<size_t>(n));
  for (int32_t t = 0; t < blocks; ++t) {
    const _ROW_BLOCK range = thread_row_block(n, blocks, t);
    for (int32_t i = range.first; i < range.end; ++i) block_of[static_cast<size_t>(i)] = t;
  }
  if (compact)
    compact_row_partition(n, a.rowptr.data(), a.counts.data(), a.cols.data(), blocks,
                          block_of.data());
  BlockHeadsHolder heads{create_block_heads_of_partition(n, a.rowptr.data(), a.counts.data(),
                                                         a.cols.data(), blocks, block_of.data())};
  const _BLOCK_HEADS* h = heads.heads;
  double alpha = 1.0;
  incomplete_cholesky_heads_arrays(h, a.rowptr.data(), a.counts.data(), a.cols.data(),
                                   a.values.data(), a.factor.data(), a.inverse_pivots.data(),
                                   &alpha, 0);
  const int32_t head_count = h->body_first[0] + n - h->body_first[blocks];
  ASSERT_GT(head_count, 0);
  if (blocks > 3) {
    EXPECT_GT(h->phases, 1);
  }
  const size_t nn = static_cast<size_t>(n);
  std::vector<int32_t> order;  // elimination order: bodies, heads by rank
  for (int32_t i = 0; i < n; ++i)
    if (h->head_index[i] < 0) order.push_back(i);
  for (int32_t rank = 0; rank < head_count; ++rank) order.push_back(h->head_rows[rank]);
  std::vector<double> A(nn * nn, 0.0), L(nn * nn, 0.0), d(nn, 0.0);
  std::vector<char> pattern(nn * nn, 0);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t k = a.rowptr[i]; k < a.rowptr[i + 1]; ++k) {
      const int32_t j = a.cols[k] - 1;
      A[static_cast<size_t>(i) * nn + j] = a.values[k];
      A[static_cast<size_t>(j) * nn + i] = a.values[k];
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
  // The sweeps read L rounded to single precision.
  for (double& l : L) l = static_cast<float>(l);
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
  HeadsFactorHolder sweep{create_heads_factor(h, a.rowptr.data(), a.counts.data(), a.cols.data(),
                                              a.factor.data(), a.inverse_pivots.data(), 1, 2)};
  heads_solve(sweep.factor, r.data(), solved.data());
  double largest = 0.0;
  for (double v : z) largest = std::fmax(largest, std::fabs(v));
  EXPECT_LT(max_difference(solved, z), 1e-10 * largest);
}
INSTANTIATE_TEST_SUITE_P(Blocks, HeadOrderedFactor,
                         ::testing::Combine(::testing::Values(3, 8, 12), ::testing::Bool()));

// Head rows of blocks blocks over the grid: contiguous row blocks or the
// compact partition.
int32_t head_rows(const LowerMatrix& a, int32_t blocks, bool compact) {
  std::vector<int32_t> block_of(static_cast<size_t>(a.n));
  for (int32_t t = 0; t < blocks; ++t) {
    const _ROW_BLOCK range = thread_row_block(a.n, blocks, t);
    for (int32_t i = range.first; i < range.end; ++i) block_of[static_cast<size_t>(i)] = t;
  }
  if (compact)
    compact_row_partition(a.n, a.rowptr.data(), a.counts.data(), a.cols.data(), blocks,
                          block_of.data());
  BlockHeadsHolder heads{create_block_heads_of_partition(a.n, a.rowptr.data(), a.counts.data(),
                                                         a.cols.data(), blocks, block_of.data())};
  int32_t bodies = heads.heads->body_first[blocks];
  return a.n - bodies;
}

// Heads by rank and their lists: what a stale copy would get wrong.
std::vector<int32_t> layout(const _BLOCK_HEADS* h) {
  const int32_t heads = h->n - h->body_first[h->blocks];
  std::vector<int32_t> v(h->head_rows, h->head_rows + heads);
  v.insert(v.end(), h->list_row, h->list_row + h->list_start[heads]);
  return v;
}

TEST(HeadOrderedBlocks, SharedHeadsAreKeptForThePatternAndRebuiltForAnother) {
  LowerMatrix a = grid_model(6, 6, 6, 0.01);
  const int32_t n = a.n, *rowptr = a.rowptr.data(), *counts = a.counts.data();
  const _BLOCK_HEADS* first = shared_block_heads(n, rowptr, counts, a.cols.data(), 4);
  EXPECT_EQ(shared_block_heads(n, rowptr, counts, a.cols.data(), 4), first);
  EXPECT_EQ(shared_block_heads(n, rowptr, counts, a.cols.data(), 3)->blocks, 3);
  // The same arrays with a coupling moved in place (row 150 to row 0).
  const std::vector<int32_t> before =
      layout(shared_block_heads(n, rowptr, counts, a.cols.data(), 3));
  a.cols[static_cast<size_t>(a.rowptr[150])] = 1;
  BlockHeadsHolder fresh{create_block_heads(n, rowptr, counts, a.cols.data(), 3)};
  ASSERT_NE(layout(fresh.heads), before);
  EXPECT_EQ(layout(shared_block_heads(n, rowptr, counts, a.cols.data(), 3)), layout(fresh.heads));
  free_shared_block_heads();
  free_shared_block_heads();
}

// The slabs' bodies, which every block sweeps at once, are of one size
// (the last at most that), though the first slab has no heads; each slab
// is a contiguous range of rows after the one before.
TEST(HeadOrderedBlocks, SlabsAreSizedForEqualBodies) {
  const LowerMatrix a = grid_model(16, 16, 24, 0.01, true, true);
  for (int32_t blocks : {2, 5, 8}) {
    BlockHeadsHolder heads{
        create_block_heads(a.n, a.rowptr.data(), a.counts.data(), a.cols.data(), blocks)};
    const _BLOCK_HEADS* h = heads.heads;
    for (int32_t i = 1; i < a.n; ++i) ASSERT_GE(h->block_of[i], h->block_of[i - 1]);
    ASSERT_EQ(h->block_of[a.n - 1], blocks - 1);
    auto body = [&](int32_t t) { return h->body_first[t + 1] - h->body_first[t]; };
    for (int32_t t = 1; t + 1 < blocks; ++t) EXPECT_EQ(body(t), body(0)) << blocks << " blocks";
    EXPECT_LE(body(blocks - 1), body(0)) << blocks << " blocks";
    EXPECT_GT(body(blocks - 1), body(0) / 2) << blocks << " blocks";
    // Equal slabs would have left the first body the largest by far.
    EXPECT_LT(body(0), (a.n + blocks - 1) / blocks) << blocks << " blocks";
  }
}

TEST(CompactPartition, BalancedBlocksWithFarFewerHeadsThanSlabs) {
  // A plate of 10 layers: 7 or 16 slabs of whole layers or less are mostly
  // heads.
  const LowerMatrix a = grid_model(40, 40, 10, 0.01, false);
  for (int32_t blocks : {7, 16}) {
    std::vector<int32_t> block_of(static_cast<size_t>(a.n), -1);
    compact_row_partition(a.n, a.rowptr.data(), a.counts.data(), a.cols.data(), blocks,
                          block_of.data());
    std::vector<int32_t> size(static_cast<size_t>(blocks), 0);
    for (int32_t b : block_of) {
      ASSERT_GE(b, 0);
      ASSERT_LT(b, blocks);
      ++size[static_cast<size_t>(b)];
    }
    for (int32_t s : size) {
      EXPECT_LE(std::abs(s - a.n / blocks), 4) << blocks << " blocks";
    }
    const int32_t slabs = head_rows(a, blocks, false), compact = head_rows(a, blocks, true);
    EXPECT_LT(compact, slabs / 2) << blocks << " blocks";
  }
}

TEST(HeadOrderedBlocks, BlockIccgIterationsHardlyGrowWithTheThreads) {
  const LowerMatrix a = mid_size_model();
  const RealRun one = block_iccg(a, 1, true);
  double largest = 0.0;
  for (double v : one.x) largest = std::fmax(largest, std::fabs(v));
  for (int32_t threads : {2, 4, 7}) {
    const RealRun run = block_iccg(a, threads, true);
    EXPECT_LE(run.iterations, 1.2 * one.iterations) << threads << " threads";
    EXPECT_LT(max_difference(run.x, one.x), 1e-7 * largest) << threads << " threads";
    // The partition and the sums depend on the thread count only: a rerun
    // is bit-identical.
    if (threads == 7) {
      EXPECT_EQ(block_iccg(a, threads, true).x, run.x);
    }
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
  if (complex_solve_keeps_block_couplings(k.n, &s)) {
    BlockHeadsHolder heads{create_block_heads(k.n, rowptr.data(), counts.data(), cols.data(),
                                              complex_factor_blocks(k.n))};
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
  const LowerMatrix k = grid_model(40, 40, 40, 0.1, true, true);
  const ComplexRun one = cocg(k, 1);
  double largest = 0.0;
  for (double v : one.x) largest = std::fmax(largest, std::fabs(v));
  for (int32_t threads : {2, 4, 7}) {
    const ComplexRun run = cocg(k, threads);
    EXPECT_LE(run.iterations, 1.2 * one.iterations) << threads << " threads";
    EXPECT_LT(max_difference(run.x, one.x), 1e-7 * largest) << threads << " threads";
  }
}

TEST(HeadOrderedBlocks, BlocksBySizeGiveTheSameIteratesBitForBitOnEveryTeam) {
  // 8 blocks: 3 threads take 3, 3 and 2 of them, 4 threads 2 each. A factor
  // of 2 blocks keeps the 8 chunks of the products and vector work, which
  // 8 threads share while only 2 of them sweep; the complex factor has 4.
  const LowerMatrix a = mid_size_model();
  const int32_t blocks = factor_block_count(a.n);
  ASSERT_EQ(blocks, 8);
  ASSERT_EQ(vector_chunk_count(a.n), 8);
  const LowerMatrix k = grid_model(40, 40, 40, 0.1, true, true);
  factor_blocks_by_size = 1;
  ASSERT_EQ(complex_factor_blocks(k.n), 4);
  for (int32_t factor_blocks : {blocks, 2}) {
    const RealRun one = block_iccg(a, 1, true, factor_blocks);
    for (int32_t threads : {3, 4, 8}) {
      const RealRun run = block_iccg(a, threads, true, factor_blocks);
      EXPECT_EQ(run.iterations, one.iterations) << threads << " threads, " << factor_blocks;
      EXPECT_EQ(run.x, one.x) << threads << " threads, " << factor_blocks;
    }
  }
  const ComplexRun complex_one = cocg(k, 1);
  for (int32_t threads : {3, 4, 8}) {
    const ComplexRun complex_run = cocg(k, threads);
    EXPECT_EQ(complex_run.iterations, complex_one.iterations) << threads << " threads";
    EXPECT_EQ(complex_run.x, complex_one.x) << threads << " threads";
  }
  factor_blocks_by_size = 0;
}

// With the blocks by size a job on one thread takes the block ICCG too when
// the system has several factor blocks, so that its iterates are those of
// any other thread count; Gauss-Seidel and small systems keep the serial
// solver there, and so does every system by default.
TEST(HeadOrderedBlocks, OneThreadTakesTheBlockIccgForSeveralFactorBlocks) {
  const int32_t saved_on = parallel_on, saved_state = parallel_state;
  parallel_on = 0;
  parallel_state = 1;
  _CG_ITERATION s = solve_settings(1e-10, 0);
  EXPECT_FALSE(block_iccg_runs(2 * kFactorBlockRows, 0, &s));
  factor_blocks_by_size = 1;
  EXPECT_TRUE(block_iccg_runs(2 * kFactorBlockRows, 0, &s));
  EXPECT_FALSE(block_iccg_runs(2 * kFactorBlockRows - 1, 0, &s));
  EXPECT_FALSE(block_iccg_runs(2 * kFactorBlockRows, 2, &s));
  s.solver = 1;
  EXPECT_FALSE(block_iccg_runs(2 * kFactorBlockRows, 1, &s));
  parallel_on = 1;
  EXPECT_TRUE(block_iccg_runs(100, 1, &s));
  parallel_state = 0;
  EXPECT_FALSE(block_iccg_runs(2 * kFactorBlockRows, 0, &s));
  factor_blocks_by_size = 0;
  parallel_on = saved_on;
  parallel_state = saved_state;
}

}  // namespace
