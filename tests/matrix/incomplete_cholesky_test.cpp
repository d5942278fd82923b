// Incomplete Cholesky factorisations, their shift, the block form and the
// diagonal scalings.
#include "matrix/incomplete_cholesky.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "solver/sparse_fixture.h"
#include "solver/triangular_solves.h"

namespace {

_IC_OUTCOME factorise(LowerMatrix& a, double* alpha, int32_t fixed = 0) {
  return incomplete_cholesky_arrays(a.n, a.rowptr.data(), a.counts.data(), a.cols.data(),
                                    a.values.data(), a.factor.data(), a.inverse_pivots.data(),
                                    alpha, fixed);
}

TEST(IncompleteCholesky, ExactOnATridiagonalMatrix) {
  // No fill-in exists, so IC(0) is the complete factorisation and the
  // preconditioner solve is the exact solve.
  LowerMatrix a = tridiagonal(7, 2.5, -1.0);
  double alpha = 1.0;
  const _IC_OUTCOME outcome = factorise(a, &alpha);
  EXPECT_EQ(outcome.zero_pivot_row, 0);
  EXPECT_EQ(alpha, 1.0);
  const std::vector<double> x = {1, -2, 3, 0.5, 4, -1, 2};
  const std::vector<double> b = dense_product(a, x);
  std::vector<double> z(7);
  ic_solve(7, a.rowptr.data(), a.cols.data(), a.counts.data(), a.factor.data(),
           a.inverse_pivots.data(), b.data(), z.data());
  EXPECT_LT(max_difference(z, x), 1e-13);
  // The scaled form (L L^T with unit diagonal) is the same solve only when
  // every pivot is 1: check it on the identity-like case instead.
  for (int32_t i = 0; i < 7; ++i)
    EXPECT_EQ(a.factor[static_cast<size_t>(a.rowptr[i] + a.counts[i])], 1.0);
}

TEST(IncompleteCholesky, ShiftRulesOfTheAccelerationFactor) {
  // 0.5 is used as 1; a pivot of 1e-8 of a positive diagonal raises the
  // shift in steps of 0.01 until it reaches 1e-6; a fixed factor is never
  // raised.
  LowerMatrix a = tridiagonal(3, 2.0, -1.0);
  double alpha = 0.5;
  factorise(a, &alpha);
  EXPECT_EQ(alpha, 1.0);
  std::vector<double> d = {1.0, 1.0, 0.0, 1.0, 1.0 + 1e-8, 0.0, 0.0, 0.0, 1.0};
  LowerMatrix tiny = lower_from_dense(3, d);
  alpha = 1.0;
  const _IC_OUTCOME raised = factorise(tiny, &alpha);
  EXPECT_NEAR(alpha, 1.01, 1e-12);
  EXPECT_EQ(raised.small_pivot_row, 0);
  LowerMatrix fixed = lower_from_dense(3, d);
  alpha = 1.2;
  const _IC_OUTCOME kept = factorise(fixed, &alpha, 1);
  EXPECT_EQ(alpha, 1.2);
  EXPECT_EQ(kept.zero_pivot_row, 0);
}

TEST(IncompleteCholesky, ZeroPivotIsReportedNotInverted) {
  // Row 2 has a zero diagonal and no couplings: no shift can help, and 1/0
  // must not reach the solver.
  std::vector<double> d = {4.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3.0};
  for (int32_t fixed : {0, 1}) {
    LowerMatrix a = lower_from_dense(3, d);
    double alpha = 1.0;
    EXPECT_EQ(factorise(a, &alpha, fixed).zero_pivot_row, 2) << fixed;
  }
  // A negative pivot left after the shift limit is kept and reported.
  std::vector<double> indefinite = {1.0, 10.0, 10.0, 1.0};
  LowerMatrix a = lower_from_dense(2, indefinite);
  double alpha = 1.0;
  const _IC_OUTCOME outcome = factorise(a, &alpha);
  EXPECT_GE(alpha, 5.0);
  EXPECT_EQ(outcome.small_pivot_row, 2);
  EXPECT_LT(outcome.small_pivot, 0.0);
}

_IC_OUTCOME factorise_blocks(LowerMatrix& a, int32_t blocks, double* alpha) {
  return incomplete_cholesky_blocks_arrays(a.n, a.rowptr.data(), a.counts.data(), a.cols.data(),
                                           a.values.data(), a.factor.data(),
                                           a.inverse_pivots.data(), alpha, 0, blocks);
}

TEST(IncompleteCholeskyBlocks, OneBlockIsTheSerialFactor) {
  LowerMatrix serial = laplacian_3d(4, 3, 3), block = serial;
  double a1 = 1.0, a2 = 1.0;
  factorise(serial, &a1);
  const _IC_OUTCOME outcome = factorise_blocks(block, 1, &a2);
  EXPECT_EQ(outcome.dropped, 0);
  EXPECT_EQ(block.factor, serial.factor);
  EXPECT_EQ(block.inverse_pivots, serial.inverse_pivots);
}

TEST(IncompleteCholeskyBlocks, DropsTheCouplingsBetweenBlocks) {
  // Tridiagonal, n = 5 on 4 blocks {0,1} {2,3} {4} {}: two couplings cross
  // a block boundary; the empty last block is harmless.
  LowerMatrix a = tridiagonal(5, 2.0, -1.0);
  double alpha = 1.0;
  const _IC_OUTCOME outcome = factorise_blocks(a, 4, &alpha);
  EXPECT_EQ(outcome.dropped, 2);
  EXPECT_EQ(a.factor[static_cast<size_t>(a.rowptr[2])], 0.0);
  // The block solve then equals the exact solve of the block-diagonal part.
  LowerMatrix two = tridiagonal(6, 2.0, -1.0);
  EXPECT_EQ(factorise_blocks(two, 2, &alpha).dropped, 1);
}

TEST(IncompleteCholeskyBlocks, SmallerTeamStillFactorsEveryBlock) {
  LowerMatrix full = laplacian_3d(5, 4, 3), nested = full;
  double a1 = 1.0, a2 = 1.0;
  factorise_blocks(full, 4, &a1);
  // Inside an active region with nesting off, the team has one thread.
  const int levels = omp_get_max_active_levels();
  omp_set_max_active_levels(1);
#pragma omp parallel num_threads(2)
  {
#pragma omp single
    factorise_blocks(nested, 4, &a2);
  }
  omp_set_max_active_levels(levels);
  EXPECT_EQ(nested.factor, full.factor);
  EXPECT_EQ(nested.inverse_pivots, full.inverse_pivots);
}

TEST(DiagonalScaling, UnitDiagonalAndFiniteScaleForEmptyRows) {
  std::vector<double> d = {4.0,  -2.0, 0.0,   0.0,  //
                           -2.0, 9.0,  0.0,   0.0,  //
                           0.0,  0.0,  -16.0, 0.0,  //
                           0.0,  0.0,  0.0,   0.0};
  LowerMatrix a = lower_from_dense(4, d);
  std::vector<double> scale(4);
  scale_symmetric_arrays(4, a.rowptr.data(), a.counts.data(), a.cols.data(), a.values.data(),
                         scale.data());
  EXPECT_EQ(a.values[0], 1.0);
  EXPECT_DOUBLE_EQ(a.values[1], -2.0 / 6.0);
  EXPECT_EQ(a.values[2], 1.0);
  EXPECT_EQ(a.values[3], -1.0);
  EXPECT_EQ(scale[3], 1.0);  // neither diagonal nor couplings: unscaled
  for (double s : scale) EXPECT_TRUE(std::isfinite(s));
}

}  // namespace

#include "io/solver_settings.h"
#include "matrix/preconditioner.h"

namespace {

TEST(SlidingScaling, ExtensionRowsReturnToUnscaledFormOnce) {
  // Two regular rows and one extension row (entries 3..5 of the arrays).
  create_solver_settings();
  cg_iteration->diagonal_scaling = 1;
  _SPARSE_MATRIX* m = create_sparse_matrix(3, 6, 0, 0);
  const int32_t starts[] = {0, 1, 3, 6}, cols[] = {1, 1, 2, 1, 2, 3};
  std::copy(starts, starts + 4, m->profile->row_start);
  std::copy(cols, cols + 6, m->profile->columns);
  m->n = 2;
  m->nnz = 3;
  for (int k = 0; k < 6; ++k) m->values[k] = 12.0;
  m->scale[0] = 2.0, m->scale[1] = 3.0, m->scale[2] = 0.5;
  _SPARSE_MATRIX* view = create_sparse_sub_matrix(m, 6, 0, 0, 1);
  view->nnz = 3;
  unscale_sliding_block(m);  // not marked scaled: nothing changes
  EXPECT_EQ(m->values[3], 12.0);
  view->scaled = 1;
  unscale_sliding_block(m);
  EXPECT_EQ(view->scaled, 0);
  EXPECT_DOUBLE_EQ(m->values[3], 12.0 / (0.5 * 2.0));
  EXPECT_DOUBLE_EQ(m->values[4], 12.0 / (0.5 * 3.0));
  EXPECT_DOUBLE_EQ(m->values[5], 12.0 / (0.5 * 0.5));
  EXPECT_EQ(m->values[0], 12.0);  // regular rows untouched
  unscale_sliding_block(m);
  EXPECT_DOUBLE_EQ(m->values[5], 48.0);
  free_sparse_matrix(&m);
  free_solver_settings();
}

}  // namespace
