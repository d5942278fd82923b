// ICCG, its conjugate-residual and silent variants and block ICCG against
// dense solutions, with the truthful outcomes of the special starts.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "matrix/incomplete_cholesky.h"
#include "solver/block_iccg.h"
#include "solver/head_ordered_blocks.h"
#include "solver/iccg_real.h"
#include "solver/sparse_fixture.h"

namespace {

// The count of blocks picks the factorisation: 0 the plain serial one, 1 the block routine with a
// single block, more the one ordered by block heads. The two arrays written, factor and
// inverse_pivots, belong to the matrix itself, so this has to run before a preconditioned solve of
// the same object.
void factorise(LowerMatrix& a, int32_t blocks = 0) {
  // Passed by address, so each factorisation starts from 1.0; whatever value comes back is
  // dropped.
  double alpha = 1.0;
  if (blocks == 0)
    incomplete_cholesky_arrays(a.n, a.rowptr.data(), a.counts.data(), a.cols.data(),
                               a.values.data(), a.factor.data(), a.inverse_pivots.data(), &alpha,
                               0);
  else if (blocks == 1)
    incomplete_cholesky_blocks_arrays(a.n, a.rowptr.data(), a.counts.data(), a.cols.data(),
                                      a.values.data(), a.factor.data(), a.inverse_pivots.data(),
                                      &alpha, 0, 1);
  else {
    // The factor block ICCG sweeps on several threads: the blocks' heads last.
    BlockHeadsHolder heads{
        create_block_heads(a.n, a.rowptr.data(), a.counts.data(), a.cols.data(), blocks)};
    // The heads are read during this call, so their holder must stay in scope until it returns.
    incomplete_cholesky_heads_arrays(heads.heads, a.rowptr.data(), a.counts.data(), a.cols.data(),
                                     a.values.data(), a.factor.data(), a.inverse_pivots.data(),
                                     &alpha, 0);
  }
}

// The entries depend on i alone, starting at 2.0 for i = 0 and staying between 0 and 2. Tests can
// therefore rebuild the same vector from n instead of passing it around, as the callers of
// block_solve do for their dense solution.
std::vector<double> right_hand_side(int32_t n) {
  std::vector<double> b(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) b[static_cast<size_t>(i)] = 1.0 + std::cos(0.37 * i);
  return b;
}

using Solver = void (*)(const _SYMMETRIC_SYSTEM&, const double*, double*, double*, _CG_ITERATION*);

struct Case {
  const char* name;
  Solver solve;
  int32_t code;
};

// GoogleTest finds this overload by argument lookup and prints the name instead of the bytes of
// the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SerialSolvers : public ::testing::TestWithParam<Case> {};

TEST_P(SerialSolvers, AgreeWithTheDenseSolution) {
  // Elements of a braced list are const, so the loop takes each matrix by value; factorise needs a
  // copy it can write to.
  for (LowerMatrix a : {laplacian_3d(5, 4, 3), edge_curl_curl(3, 2, 2, true, 0.0)}) {
    factorise(a);
    const std::vector<double> b = right_hand_side(a.n);
    // x is the zero start vector, w scratch of 8 n doubles for the solver's work vectors.
    std::vector<double> x(static_cast<size_t>(a.n), 0.0), w(8 * static_cast<size_t>(a.n));
    _CG_ITERATION s = solve_settings(1e-12, GetParam().code);
    GetParam().solve(a.system(), b.data(), x.data(), w.data(), &s);
    EXPECT_EQ(s.solve_status, 1);
    EXPECT_LT(s.final_residual, 1e-12);
    EXPECT_GT(s.iterations, 0);
    // The total runs on across solves, so it equals this solve's count only because the settings
    // are fresh.
    EXPECT_EQ(s.total_iterations, s.iterations);
    const std::vector<double> exact = dense_solve(a, b);
    // The second max_difference, against zeros, is the largest entry of the exact solution. The
    // bound is thus absolute for small solutions and relative for large ones: a largest entry of 4
    // allows 5e-9.
    EXPECT_LT(max_difference(x, exact),
              1e-9 * (1.0 + max_difference(exact, std::vector<double>(exact.size(), 0.0))));
  }
}

// Codes 0 and 1 go through the same function and differ only in the code put in the settings. The
// names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Codes, SerialSolvers,
                         ::testing::Values(Case{"iccg", iccg_real_system, 0},
                                           Case{"gauss_seidel", iccg_real_system, 1},
                                           Case{"silent", iccg_real_code18_system, 18},
                                           Case{"residual", iccr_real_code12_system, 12}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.name;
                         });

TEST(Iccg, SingularCurlCurlWithoutGaugeConvergesOnAConsistentRightHandSide) {
  // Without the tree gauge the gradients are the kernel; a right-hand side
  // in the range still gives a solution whose curl-curl matches.
  LowerMatrix a = edge_curl_curl(3, 3, 2, false, 0.0);
  factorise(a);
  std::vector<double> y(static_cast<size_t>(a.n));
  for (int32_t i = 0; i < a.n; ++i) y[static_cast<size_t>(i)] = std::sin(1.3 * i);
  // Building b as A y puts it in the range of the singular matrix, whatever y is.
  const std::vector<double> b = dense_product(a, y);
  std::vector<double> x(static_cast<size_t>(a.n), 0.0), w(8 * static_cast<size_t>(a.n));
  _CG_ITERATION s = solve_settings(1e-10, 0);
  iccg_real_system(a.system(), b.data(), x.data(), w.data(), &s);
  EXPECT_EQ(s.solve_status, 1);
  // x may differ from y by a kernel vector, so only the products A x and b can be compared.
  EXPECT_LT(max_difference(dense_product(a, x), b), 1e-8);
}

TEST(Iccg, SpecialStartsReportTruthfully) {
  LowerMatrix a = laplacian_3d(3, 3, 3);
  factorise(a);
  const std::vector<double> b = right_hand_side(a.n);
  std::vector<double> w(8 * static_cast<size_t>(a.n));
  // Zero right-hand side: x = 0, converged, residual 0; the total is kept.
  {
    // x, the status and the residual are filled with wrong values beforehand, so the checks pass
    // only if the solver writes them itself.
    std::vector<double> zero(static_cast<size_t>(a.n), 0.0), x(static_cast<size_t>(a.n), 5.0);
    _CG_ITERATION s = solve_settings(1e-8, 0);
    s.total_iterations = 17;
    s.solve_status = 0;
    s.final_residual = 3.0;
    iccg_real_system(a.system(), zero.data(), x.data(), w.data(), &s);
    EXPECT_EQ(s.solve_status, 1);
    EXPECT_EQ(s.final_residual, 0.0);
    EXPECT_EQ(s.iterations, 0);
    EXPECT_EQ(s.total_iterations, 17);
    EXPECT_EQ(x, zero);
  }
  // An exact start: converged with residual 0 and no iteration.
  {
    std::vector<double> x = {1.0}, exact_b;
    x.assign(static_cast<size_t>(a.n), 1.0);
    exact_b = dense_product(a, x);  // integers: the start residual is exactly 0
    _CG_ITERATION s = solve_settings(1e-8, 0);
    s.solve_status = 0;
    s.final_residual = 9.0;
    iccg_real_system(a.system(), exact_b.data(), x.data(), w.data(), &s);
    EXPECT_EQ(s.solve_status, 1);
    EXPECT_EQ(s.final_residual, 0.0);
    EXPECT_EQ(s.iterations, 0);
  }
  // A start residual that is not a number: not converged, residual NaN.
  {
    std::vector<double> nan_b(b);
    nan_b[3] = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> x(static_cast<size_t>(a.n), 0.0);
    // Both functions share one signature, which lets the list deduce a single pointer type. Status
    // and residual are preset to a converged look, so leaving them untouched fails the test.
    for (auto solve : {iccg_real_system, iccr_real_code12_system}) {
      _CG_ITERATION s = solve_settings(1e-8, 0);
      s.solve_status = 1;
      s.final_residual = 0.0;
      solve(a.system(), nan_b.data(), x.data(), w.data(), &s);
      EXPECT_EQ(s.solve_status, 0);
      // NaN compares unequal even to itself, so an equality check could not pass here.
      EXPECT_TRUE(std::isnan(s.final_residual));
    }
  }
}

TEST(Iccg, NonlinearModeNeedsNoIterationBelowTheToleranceAndRelaxesIt) {
  // This has to come before nonlinear_iteration is used below, and is paired with
  // free_solver_settings at the end of the test.
  create_solver_settings();
  LowerMatrix a = laplacian_3d(4, 4, 4);
  factorise(a);
  const std::vector<double> b = right_hand_side(a.n);
  const std::vector<double> exact = dense_solve(a, b);
  std::vector<double> w(8 * static_cast<size_t>(a.n));
  // A start within ICCG_CONV: status -1, no iteration, x kept.
  std::vector<double> x(exact);
  // The small shift gives a start that is not exact yet lies well within 1e-6, so the accepted
  // start is told apart from the zero-residual case.
  x[0] += 1e-9;
  _CG_ITERATION s = solve_settings(1e-6, 0);
  s.nonlinear_tolerance_mode = 1;
  nonlinear_iteration->iccg_conv_ratio = 0.01;
  iccg_real_system(a.system(), b.data(), x.data(), w.data(), &s);
  EXPECT_EQ(s.solve_status, -1);
  EXPECT_EQ(s.iterations, 0);
  EXPECT_EQ(s.total_iterations, 0);
  // From zero the tolerance is min(0.01 res0, 0.2 res0) = 0.01 (res0 = 1),
  // looser than ICCG_CONV = 1e-12 only with CHECK_B negative.
  nonlinear_iteration->check_b_negative = 1;
  std::vector<double> zero(static_cast<size_t>(a.n), 0.0);
  _CG_ITERATION loose = solve_settings(1e-12, 0);
  loose.nonlinear_tolerance_mode = 1;
  iccg_real_system(a.system(), b.data(), zero.data(), w.data(), &loose);
  EXPECT_EQ(loose.solve_status, 1);
  EXPECT_LT(loose.final_residual, 0.01);
  // The lower bound shows that the loosened tolerance ended the solve; one run down to 1e-12 would
  // fail here.
  EXPECT_GT(loose.final_residual, 1e-6);
  free_solver_settings();
}

TEST(Iccg, IterationLimitReturnsTheBestIterate) {
  LowerMatrix a = laplacian_3d(6, 6, 6);
  factorise(a);
  const std::vector<double> b = right_hand_side(a.n);
  std::vector<double> x(static_cast<size_t>(a.n), 0.0), w(8 * static_cast<size_t>(a.n));
  _CG_ITERATION s = solve_settings(1e-14, 0);
  // Three steps cannot reach 1e-14 on this grid, so the limit is what ends the solve.
  s.max_iterations = 3;
  iccg_real_system(a.system(), b.data(), x.data(), w.data(), &s);
  EXPECT_EQ(s.solve_status, 0);
  EXPECT_EQ(s.total_iterations, 3);
  // The total counts the steps done, while iterations belongs to the iterate returned, which may
  // be an earlier one than the last.
  EXPECT_LE(s.iterations, 3);
  EXPECT_LT(s.final_residual, s.initial_residual);
}

// The matrix comes by value, so the caller's copy is never factorised and a rerun begins from
// identical data.
std::vector<double> block_solve(LowerMatrix a, int32_t threads, _CG_ITERATION* s,
                                int32_t code = 0) {
  // Only code 0 gets a factor here. It is built with as many blocks as the solve is given threads,
  // and the two numbers must agree.
  if (code == 0) factorise(a, threads);
  const std::vector<double> b = right_hand_side(a.n);
  std::vector<double> x(static_cast<size_t>(a.n), 0.0), w(8 * static_cast<size_t>(a.n));
  *s = solve_settings(1e-10, code);
  block_iccg_real_system(a.system(), b.data(), x.data(), w.data(), s, threads, threads);
  return x;
}

TEST(BlockIccg, OneThreadIsTheSerialSolver) {
  LowerMatrix serial = edge_curl_curl(3, 3, 2, true, 0.0);
  factorise(serial);
  const std::vector<double> b = right_hand_side(serial.n);
  std::vector<double> x(static_cast<size_t>(serial.n), 0.0), w(8 * static_cast<size_t>(serial.n));
  _CG_ITERATION s1 = solve_settings(1e-10, 0), s2{};
  iccg_real_system(serial.system(), b.data(), x.data(), w.data(), &s1);
  // Equality is bit for bit. The serial side used the plain factorisation and block_solve the
  // block routine with one block, so this also needs both factors to lead to identical arithmetic.
  EXPECT_EQ(block_solve(edge_curl_curl(3, 3, 2, true, 0.0), 1, &s2), x);
  EXPECT_EQ(s2.iterations, s1.iterations);
  EXPECT_EQ(s2.final_residual, s1.final_residual);
}

TEST(BlockIccg, EveryThreadCountSolvesAndRerunsAreIdentical) {
  const LowerMatrix a = laplacian_3d(4, 4, 3);
  const std::vector<double> exact = dense_solve(a, right_hand_side(a.n));
  for (int32_t code : {0, 1})
    for (int32_t threads : {2, 4}) {
      _CG_ITERATION s{}, again{};
      const std::vector<double> x = block_solve(a, threads, &s, code);
      EXPECT_EQ(s.solve_status, 1) << threads;
      EXPECT_LT(max_difference(x, exact), 1e-7) << threads;
      // The second solve factorises afresh, so factor and iteration both have to repeat exactly,
      // not just to rounding.
      EXPECT_EQ(block_solve(a, threads, &again, code), x) << threads;
      EXPECT_EQ(again.iterations, s.iterations);
    }
  // More threads than rows: the blocks past the end are empty.
  const LowerMatrix small = tridiagonal(10, 3.0, -1.0);
  _CG_ITERATION s{};
  // With 16 blocks over 10 rows, at least 6 blocks have no row.
  EXPECT_LT(max_difference(block_solve(small, 16, &s), dense_solve(small, right_hand_side(10))),
            1e-9);
}

TEST(BlockIccg, ATeamSmallerThanTheBlocksIsRefused) {
  LowerMatrix a = laplacian_3d(3, 3, 2);
  factorise(a, 4);
  const std::vector<double> b = right_hand_side(a.n);
  std::vector<double> x(static_cast<size_t>(a.n), 0.0), w(8 * static_cast<size_t>(a.n));
  _CG_ITERATION s = solve_settings(1e-8, 0);
  const int levels = omp_get_max_active_levels();
  // With one active level allowed, a parallel region opened inside the team of two gets a single
  // thread, fewer than the 4 blocks need. The setting is global, so the old value is put back
  // after the region.
  omp_set_max_active_levels(1);
  bool refused = false;
#pragma omp parallel num_threads(2)
  {
#pragma omp single
    {
      // Capture starts and ends inside the single construct, so one thread does both and the
      // solver's messages stay out of the test output.
      testing::internal::CaptureStderr();
      try {
        // The exception has to be caught within the construct, since OpenMP does not let one leave
        // a structured block.
        block_iccg_real_system(a.system(), b.data(), x.data(), w.data(), &s, 4, 4);
      } catch (const std::logic_error&) {
        // Shared by the team but written by one thread, and read only after the region has joined.
        refused = true;
      }
      testing::internal::GetCapturedStderr();
    }
  }
  omp_set_max_active_levels(levels);
  EXPECT_TRUE(refused);
}

TEST(BlockIccg, ZeroRightHandSideKeepsTheRunTotal) {
  LowerMatrix a = laplacian_3d(3, 3, 2);
  factorise(a, 4);
  std::vector<double> zero(static_cast<size_t>(a.n), 0.0), x(static_cast<size_t>(a.n), 2.0),
      w(8 * static_cast<size_t>(a.n));
  _CG_ITERATION s = solve_settings(1e-8, 0);
  // A non-zero total from earlier solves shows whether the shortcut for b = 0 resets it; it must
  // come back as 40.
  s.total_iterations = 40;
  block_iccg_real_system(a.system(), zero.data(), x.data(), w.data(), &s, 4, 4);
  EXPECT_EQ(s.solve_status, 1);
  EXPECT_EQ(s.final_residual, 0.0);
  EXPECT_EQ(s.total_iterations, 40);
  EXPECT_EQ(x, zero);
}

}  // namespace
