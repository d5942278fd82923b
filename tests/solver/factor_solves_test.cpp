// Incomplete LDU factors and solves, Gauss-Seidel sweeps, and the small
// dense symmetric LU.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "io/solver_settings.h"
#include "matrix/incomplete_cholesky.h"
#include "matrix/sparse_matrix.h"
#include "solver/gauss_seidel.h"
#include "solver/incomplete_ldu.h"
#include "solver/sparse_fixture.h"
#include "solver/thread_blocks.h"
#include "solver/triangular_solves.h"

namespace {

// Checks factors and solves against answers known beforehand: exact solutions, dense products,
// real runs of complex kernels, and one-block or serial runs of the blocked and threaded ones.
// asymmetric() builds a test matrix whose lower entries stay in a.values and whose upper ones, on
// the same pattern, go in upper; the factor routines fill L and U, and the solves read them back.
// Threaded comparisons cut the rows with thread_row_block for the same block count as the serial
// reference, since another cut would drop other couplings. LowerMatrix columns count from one,
// cols0 from zero.
struct Asymmetric {
  LowerMatrix a;
  std::vector<int32_t> cols0;
  std::vector<double> upper, L, U;
};

// a with a(j, i) = a(i, j) * (1 + skew) above the diagonal.
Asymmetric asymmetric(const LowerMatrix& a, double skew) {
  Asymmetric m{a, a.cols, a.values, {}, {}};
  // The LDU routines take columns counted from zero; a.cols keeps counting from one, as the
  // Cholesky and Gauss-Seidel calls expect.
  for (int32_t& c : m.cols0) --c;
  // Position rowptr[i] + counts[i] holds the diagonal, so the loop stops short of it and the
  // diagonal stays unscaled; with skew 0.5 an entry of -1 becomes -1.5.
  for (int32_t i = 0; i < a.n; ++i)
    for (int32_t k = a.rowptr[i]; k < a.rowptr[i] + a.counts[i]; ++k) m.upper[k] *= 1.0 + skew;
  m.L.assign(a.values.size(), 0.0);
  m.U.assign(a.values.size(), 0.0);
  // The dense copy gets the same skew, because dense_product makes the right-hand side from it;
  // left symmetric, it would belong to another matrix than the one factorised.
  for (int32_t i = 0; i < a.n; ++i)
    for (int32_t j = i + 1; j < a.n; ++j) m.a.dense[static_cast<size_t>(i) * a.n + j] *= 1.0 + skew;
  return m;
}

TEST(IncompleteLdu, ExactOnATridiagonalMatrixAndDiagonalOnADiagonalOne) {
  // Eliminating a tridiagonal matrix creates no fill, so the incomplete factor is the complete one
  // and the solve must return x itself to round-off.
  Asymmetric m = asymmetric(tridiagonal(6, 3.0, -1.0), 0.5);
  double accel = 0.5;  // used as 1
  incomplete_ldu_real(6, static_cast<int32_t>(m.L.size()), m.a.rowptr.data(), m.a.counts.data(),
                      m.cols0.data(), m.a.values.data(), m.upper.data(), m.L.data(), m.U.data(),
                      &accel, 0);
  EXPECT_EQ(accel, 1.0);
  const std::vector<double> x = {1, 2, -1, 0.5, 3, -2};
  // With the skewed upper entries of -1.5, row 1 gives -1 * 1 + 3 * 2 - 1.5 * -1 = 6.5.
  const std::vector<double> b = dense_product(m.a, x);
  std::vector<double> z(6);
  ilu_solve(6, m.a.rowptr.data(), m.cols0.data(), m.a.counts.data(), m.L.data(), m.U.data(),
            b.data(), z.data());
  EXPECT_LT(max_difference(z, x), 1e-13);

  Asymmetric d = asymmetric(tridiagonal(3, 4.0, 0.0), 0.0);
  accel = 2.0;
  incomplete_ldu_real(3, 3, d.a.rowptr.data(), d.a.counts.data(), d.cols0.data(), d.a.values.data(),
                      d.upper.data(), d.L.data(), d.U.data(), &accel, 1);
  // The accel of 2 scales the diagonal: each entry is divided by 4 * 2, so 8, 4 and 2 give 1, 0.5
  // and 0.25.
  const std::vector<double> r = {8.0, 4.0, 2.0};
  ilu_solve(3, d.a.rowptr.data(), d.cols0.data(), d.a.counts.data(), d.L.data(), d.U.data(),
            r.data(), z.data());
  EXPECT_EQ(std::vector<double>(z.begin(), z.begin() + 3), (std::vector<double>{1.0, 0.5, 0.25}));
}

TEST(IncompleteLdu, BlocksDropTheCouplingBetweenHalvesAndSolveByBlock) {
  Asymmetric m = asymmetric(tridiagonal(6, 3.0, -1.0), 0.25);
  double accel = 1.0;
  incomplete_ldu_real_blocks(6, static_cast<int32_t>(m.L.size()), m.a.rowptr.data(),
                             m.a.counts.data(), m.cols0.data(), m.a.values.data(), m.upper.data(),
                             m.L.data(), m.U.data(), &accel, 0, 2);
  EXPECT_EQ(m.L[static_cast<size_t>(m.a.rowptr[3])], 0.0);  // row 3's coupling to row 2
  const std::vector<double> r = {1, 2, 3, 4, 5, 6};
  std::vector<double> serial(6), parallel(6);
  ilu_solve(6, m.a.rowptr.data(), m.cols0.data(), m.a.counts.data(), m.L.data(), m.U.data(),
            r.data(), serial.data());
#pragma omp parallel num_threads(2)
  {
    const _ROW_BLOCK b = thread_row_block(6, 2, omp_get_thread_num());
    inverse_LDU_vector_openmp(m.a.rowptr.data(), m.cols0.data(), m.a.counts.data(), m.L.data(),
                              m.U.data(), r.data(), parallel.data(), b.first, b.end);
  }
  EXPECT_EQ(parallel, serial);  // no factor entry couples the blocks
}

TEST(IncompleteLdu, ComplexFactorOfARealMatrixMatchesTheRealOne) {
  Asymmetric m = asymmetric(laplacian_3d(3, 2, 2), 0.3);
  double accel = 1.0;
  incomplete_ldu_real(m.a.n, static_cast<int32_t>(m.L.size()), m.a.rowptr.data(), m.a.counts.data(),
                      m.cols0.data(), m.a.values.data(), m.upper.data(), m.L.data(), m.U.data(),
                      &accel, 0);
  // Complex arrays hold real and imaginary parts in turn, two doubles an entry; the other three
  // copy lc while it is still all zero.
  std::vector<double> lc(2 * m.L.size(), 0.0), uc(lc), Lc(lc), Uc(lc);
  for (size_t k = 0; k < m.L.size(); ++k) lc[2 * k] = m.a.values[k], uc[2 * k] = m.upper[k];
  double accel_c = 1.0;
  incomplete_ldu_complex(m.a.n, static_cast<int32_t>(m.L.size()), m.a.rowptr.data(),
                         m.a.counts.data(), m.cols0.data(), lc.data(), uc.data(), Lc.data(),
                         Uc.data(), &accel_c, 0);
  for (size_t k = 0; k < m.L.size(); ++k) {
    EXPECT_NEAR(Lc[2 * k], m.L[k], 1e-14);
    EXPECT_NEAR(Uc[2 * k], m.U[k], 1e-14);
    // Purely real input leaves nothing to add to an imaginary part, so it must be exactly zero,
    // while the real parts may round differently.
    EXPECT_EQ(Lc[2 * k + 1], 0.0);
  }
}

TEST(TriangularSolves, BlockFormsAgreeAndOneBlockIsTheWholeSolve) {
  LowerMatrix a = laplacian_3d(4, 3, 2);
  // Any unit-lower factor will do for comparing the sweeps.
  for (size_t k = 0; k < a.values.size(); ++k) a.factor[k] = 0.1 * a.values[k];
  for (int32_t i = 0; i < a.n; ++i) a.inverse_pivots[static_cast<size_t>(i)] = 1.0 / (2.0 + i);
  std::vector<double> r(static_cast<size_t>(a.n));
  for (int32_t i = 0; i < a.n; ++i) r[static_cast<size_t>(i)] = std::cos(i);
  std::vector<double> whole(r.size()), one(r.size()), serial(r.size()), parallel(r.size());
  ic_solve(a.n, a.rowptr.data(), a.cols.data(), a.counts.data(), a.factor.data(),
           a.inverse_pivots.data(), r.data(), whole.data());
  ic_solve_parallel(a.n, a.rowptr.data(), a.cols.data(), a.counts.data(), a.factor.data(),
                    a.inverse_pivots.data(), r.data(), one.data(), 1);
  EXPECT_EQ(one, whole);
  // Cutting into three blocks drops the couplings between them, so this result, not whole, is the
  // reference for the team of three.
  ic_solve_parallel(a.n, a.rowptr.data(), a.cols.data(), a.counts.data(), a.factor.data(),
                    a.inverse_pivots.data(), r.data(), serial.data(), 3);
#pragma omp parallel num_threads(3)
  {
    const _ROW_BLOCK b = thread_row_block(a.n, 3, omp_get_thread_num());
    icsolv_block_openmp(a.rowptr.data(), a.cols.data(), a.counts.data(), a.factor.data(),
                        a.inverse_pivots.data(), r.data(), parallel.data(), b.first, b.end);
  }
  EXPECT_EQ(parallel, serial);
}

TEST(ComplexIncompleteCholesky, RealMatrixGivesTheRealFactorAndTheBlockSolveSplits) {
  LowerMatrix a = laplacian_3d(3, 3, 2);
  double alpha = 1.0;
  incomplete_cholesky_arrays(a.n, a.rowptr.data(), a.counts.data(), a.cols.data(), a.values.data(),
                             a.factor.data(), a.inverse_pivots.data(), &alpha, 0);
  create_solver_settings();
  _SPARSE_MATRIX* m = create_sparse_matrix(a.n, static_cast<int32_t>(a.values.size()), 0, 1);
  // ic_solve_complex_block gets its pattern from the matrix itself, so the profile must be filled
  // too, though the other calls take a's arrays directly.
  std::copy(a.rowptr.begin(), a.rowptr.end(), m->profile->row_start);
  std::copy(a.cols.begin(), a.cols.end(), m->profile->columns);
  std::copy(a.counts.begin(), a.counts.end(), m->profile->row_counts);
  // Only real parts are written; the zero check on the factor's imaginary parts relies on the
  // others being zero already.
  for (size_t k = 0; k < a.values.size(); ++k) m->values[2 * k] = a.values[k];
  double alpha_c = 1.0;
  const _IC_OUTCOME outcome =
      incomplete_cholesky_complex_arrays(a.n, a.rowptr.data(), a.counts.data(), a.cols.data(),
                                         m->values, m->factor, m->inverse_pivots, &alpha_c, 0, 0);
  EXPECT_EQ(outcome.zero_pivot_row, 0);
  for (size_t k = 0; k < a.values.size(); ++k) {
    EXPECT_NEAR(m->factor[2 * k], a.factor[k], 1e-14);
    EXPECT_EQ(m->factor[2 * k + 1], 0.0);
  }
  for (int32_t i = 0; i < a.n; ++i)
    EXPECT_NEAR(m->inverse_pivots[2 * i], a.inverse_pivots[static_cast<size_t>(i)], 1e-14);
  // r = (1 + i) e: the complex solves give (1 + i) times the real one.
  std::vector<double> r(2 * static_cast<size_t>(a.n)), whole(r.size()), block(r.size()),
      work(r.size()), real_r(static_cast<size_t>(a.n)), real_z(real_r.size());
  // Here i is the row, not the imaginary unit: row 2 gets 3 in both parts of r and in real_r.
  for (int32_t i = 0; i < a.n; ++i)
    r[2 * i] = r[2 * i + 1] = real_r[static_cast<size_t>(i)] = 1.0 + i;
  ic_solve(a.n, a.rowptr.data(), a.cols.data(), a.counts.data(), a.factor.data(),
           a.inverse_pivots.data(), real_r.data(), real_z.data());
  ic_solve_complex(a.n, a.rowptr.data(), a.cols.data(), a.counts.data(), m->factor,
                   m->inverse_pivots, r.data(), whole.data());
  for (int32_t i = 0; i < a.n; ++i) {
    // The factor is real, so the solve acts on both parts separately, and each part equals real_z.
    EXPECT_NEAR(whole[2 * i], real_z[static_cast<size_t>(i)], 1e-13);
    EXPECT_NEAR(whole[2 * i + 1], real_z[static_cast<size_t>(i)], 1e-13);
  }
  ic_solve_complex_block(a.n, 0, m, r.data(), block.data(), work.data());
  EXPECT_LT(max_difference(block, whole), 1e-15);
  // Trailing block of 4 rows: its rows see no leading columns.
  ic_solve_complex_block(a.n, 4, m, r.data(), block.data(), work.data());
  std::vector<double> lead(r.size());
  // Shortening n is enough to solve the leading block alone: a row stores only columns up to its
  // own, so the first n - 4 rows refer to none of the last four.
  ic_solve_complex(a.n - 4, a.rowptr.data(), a.cols.data(), a.counts.data(), m->factor,
                   m->inverse_pivots, r.data(), lead.data());
  for (int32_t i = 0; i < 2 * (a.n - 4); ++i)
    EXPECT_EQ(block[static_cast<size_t>(i)], lead[static_cast<size_t>(i)]);
  free_sparse_matrix(&m);
  free_solver_settings();
}

TEST(GaussSeidel, DiagonalMatrixDividesAndOneBlockIsTheWholeSweep) {
  const LowerMatrix d = tridiagonal(4, 2.0, 0.0);
  const std::vector<double> v = {2.0, 4.0, 6.0, 8.0};
  std::vector<double> z(4);
  // Without couplings the forward and backward sweeps reduce to one division by the diagonal, 2/2,
  // 4/2 and so on.
  sgs_sweep(4, d.rowptr.data(), d.cols.data(), d.counts.data(), d.values.data(), v.data(),
            z.data());
  EXPECT_EQ(z, (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
  const LowerMatrix a = laplacian_3d(10, 1, 1);
  std::vector<double> r(10, 1.0), whole(10), blocks(10), threads(10);
  sgs_sweep(10, a.rowptr.data(), a.cols.data(), a.counts.data(), a.values.data(), r.data(),
            whole.data());
  sgs_sweep_parallel(10, a.rowptr.data(), a.cols.data(), a.counts.data(), a.values.data(), r.data(),
                     blocks.data(), 1);
  EXPECT_EQ(blocks, whole);
  // n = 10 on 4 blocks: rows 0-2, 3-5, 6-8 and 9.
  sgs_sweep_parallel(10, a.rowptr.data(), a.cols.data(), a.counts.data(), a.values.data(), r.data(),
                     blocks.data(), 4);
#pragma omp parallel num_threads(4)
  {
    const _ROW_BLOCK b = thread_row_block(10, 4, omp_get_thread_num());
    symmetricGaussSeidelPreConditioning_openmp(a.rowptr.data(), a.cols.data(), a.counts.data(),
                                               a.values.data(), r.data(), threads.data(), b.first,
                                               b.end);
  }
  EXPECT_EQ(threads, blocks);
  EXPECT_EQ(blocks[9], 1.0 / 6.0);  // the one-row block: v / a_ii
}

TEST(SymmetricLu, SolvesAndReportsBadArgumentsAndPivots) {
  // Packed upper triangle of [[4, 1, 2], [1, 5, 1], [2, 1, 6]].
  std::vector<double> a = {4, 1, 2, 5, 1, 6}, w(3);
  // A start value that no outcome below uses, so a status left unwritten by SLU1 would show.
  int32_t status = -7;
  SLU1(a.data(), 3, 3, 1e-10, w.data(), &status);
  ASSERT_EQ(status, 0);
  // The product with (1, 2, 3), that is 12, 14 and 22; the solve then overwrites b with the
  // solution.
  std::vector<double> b = {4 * 1 + 1 * 2 + 2 * 3, 1 * 1 + 5 * 2 + 1 * 3, 2 * 1 + 1 * 2 + 6 * 3};
  symmetric_lu_solve(a.data(), 3, 3, b.data());
  EXPECT_LT(max_difference(b, {1.0, 2.0, 3.0}), 1e-14);

  // 21 = 6 * 7 / 2 entries pack the upper triangle of order 6; n1 = 5 below n = 6 is what gets
  // refused.
  std::vector<double> big(21, 1.0), w6(6);
  testing::internal::CaptureStderr();
  SLU1(big.data(), 6, 5, 1e-10, w6.data(), &status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "(SLU1) invalid argument: n1 = 5, n = 6\n");
  // Second pivot 1e-16 with the default tolerance.
  std::vector<double> t2 = {1.0, 0.0, 1e-16};
  SLU1(t2.data(), 2, 2, -1.0, w.data(), &status);
  // The status names the failing pivot counting from one: with a zero off-diagonal the second
  // pivot stays 1e-16.
  EXPECT_EQ(status, 2);
}

}  // namespace
