// The solve dispatcher: solutions against dense references, the caller's
// vectors left as given, errors for codes without a solver, the dumps.
#include "matrix/solve_dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "io/analysis_type.h"
#include "io/solver_settings.h"
#include "io/thread_settings.h"
#include "solver/sparse_fixture.h"
#include "solver/system_equation.h"
#include "support/job_fixture.h"

namespace {

// Drives the solve dispatcher on small systems and compares each solution with a dense direct
// solve or a hand-made expectation. The fixture holds one matrix record and one system equation. A
// test fills both from a dense-backed lower triangle, then calls the dispatcher, which takes its
// method and options from the shared cg_iteration settings. Those settings must exist before a
// system is built, and the solver code goes both into them and into the system equation. Loops
// over several codes release the two records after each pass. Listings and error texts are read
// back from the job folder's output.
class DispatcherTest : public JobFolderTest {
 protected:
  // The settings record is created before the next statement writes through cg_iteration; each
  // test then starts from the same tolerance, whatever an earlier test changed.
  void SetUp() override {
    JobFolderTest::SetUp();
    create_solver_settings();
    *cg_iteration = solve_settings(1e-10, 0);
    reset_matrix_market_dumps();
  }
  // Also runs after tests that have already freed both records inside a loop, so the free calls
  // take the pointers by address and must accept null ones.
  void TearDown() override {
    free_system_equation(&system_);
    free_sparse_matrix(&matrix_);
    free_solver_settings();
    free_thread_settings();
    JobFolderTest::TearDown();
  }
  // A system around matrix a with the given code and scaling.
  void make(const LowerMatrix& a, int32_t code, int32_t scaling) {
    // The code is stored here and passed again to create_system_equation_for below; the two must
    // agree, since the system is prepared for one and the dispatcher is handed the other.
    cg_iteration->solver = code;
    cg_iteration->diagonal_scaling = scaling;
    // The last two arguments are the asymmetric and complex flags, both off, so this helper builds
    // real symmetric records only. The other kinds are assembled by hand in the tests that need
    // them.
    matrix_ = create_sparse_matrix(a.n, static_cast<int32_t>(a.values.size()), 0, 0);
    std::copy(a.rowptr.begin(), a.rowptr.end(), matrix_->profile->row_start);
    std::copy(a.cols.begin(), a.cols.end(), matrix_->profile->columns);
    std::copy(a.counts.begin(), a.counts.end(), matrix_->profile->row_counts);
    std::copy(a.values.begin(), a.values.end(), matrix_->values);
    // Built last, once pattern and values are in place, because it takes the filled matrix.
    system_ = create_system_equation_for(matrix_, code);
  }
  // Starts from x = 0 and sizes x by b rather than by the matrix, so a complex system with its 2n
  // doubles passes through the same helper.
  std::vector<double> solve(const std::vector<double>& b, _SOLVE_RESULT* result) {
    std::vector<double> x(b.size(), 0.0);
    solve_sparse_system(matrix_, b.data(), x.data(), system_, cg_iteration, result);
    return x;
  }
  _SPARSE_MATRIX* matrix_ = nullptr;
  _SYSTEM_EQUATION* system_ = nullptr;
};

std::vector<double> load(int32_t n) {
  std::vector<double> b(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) b[static_cast<size_t>(i)] = 10.0 * std::sin(0.3 * i + 0.1);
  return b;
}

// Row i scaled by 1 + i (and its column): a badly scaled SPD matrix.
LowerMatrix badly_scaled(const LowerMatrix& a) {
  // Entry (2, 1) is multiplied by 3 * 2 = 6, and so is (1, 2). The factor is the same on both
  // sides of the diagonal, which keeps the matrix symmetric and, as D A D with positive D,
  // positive definite.
  std::vector<double> d = a.dense;
  for (int32_t i = 0; i < a.n; ++i)
    for (int32_t j = 0; j < a.n; ++j) d[static_cast<size_t>(i) * a.n + j] *= (1.0 + i) * (1.0 + j);
  return lower_from_dense(a.n, d);
}

TEST_F(DispatcherTest, ScaledSolveLeavesTheCallersVectorsAsGiven) {
  const LowerMatrix a = badly_scaled(edge_curl_curl(3, 2, 2, true, 0.0));
  make(a, 0, 1);
  // The copy is taken before the solve; comparing with it exactly shows that b comes back bit for
  // bit, not merely close after scaling and unscaling.
  const std::vector<double> b = load(a.n), b_before = b;
  std::vector<double> reference(b);
  for (double& r : reference) r *= 2.0;
  const std::vector<double> reference_before = reference;
  // The settings keep only a pointer, so the vector must outlive the solve. It is writable, hence
  // the second copy above to detect a change that stays behind.
  cg_iteration->reference_vector = reference.data();
  _SOLVE_RESULT result{};
  const std::vector<double> x = solve(b, &result);
  EXPECT_EQ(result.converged, 1);
  EXPECT_GT(result.iterations, 0);
  EXPECT_LT(result.residual, 1e-10);
  EXPECT_EQ(b, b_before);
  EXPECT_EQ(reference, reference_before);
  EXPECT_EQ(cg_iteration->reference_vector, reference.data());
  const std::vector<double> exact = dense_solve(a, b);
  // The bound grows with the entry because the bad scaling spreads the unknowns over a wide range:
  // an exact value of 100 allows an error of about 1e-5, one near zero 1e-7.
  for (size_t i = 0; i < x.size(); ++i)
    EXPECT_NEAR(x[i], exact[i], 1e-7 * (1.0 + std::fabs(exact[i])));
  EXPECT_EQ(matrix_->scaled, 1);
  EXPECT_EQ(matrix_->factor_done, 1);
  const std::string check = check_text();
  EXPECT_NE(check.find("*** ICCG iteration **\n       No.       Error\n"), std::string::npos);
  EXPECT_NE(check.find("*** ICCG converges ***\n"), std::string::npos);
  EXPECT_NE(check.find("shift =1.000000\n"), std::string::npos);
}

TEST_F(DispatcherTest, ParallelSolveUsesTheBlockSolver) {
  set_thread_settings(4, 0, 16);
  // Blocks counted by the size would leave this small system one block,
  // which the serial solver takes: one block per thread here.
  factor_blocks_by_size = 0;
  // Set together with the block option above, before the system is built, so that both building
  // and solving see the parallel state.
  parallel_state = 1;
  const LowerMatrix a = laplacian_3d(5, 4, 4);
  make(a, 0, 1);
  _SOLVE_RESULT result{};
  const std::vector<double> x = solve(load(a.n), &result);
  EXPECT_EQ(result.converged, 1);
  EXPECT_LT(max_difference(x, dense_solve(a, load(a.n))), 1e-7);
  // The solution alone cannot tell the serial from the block solver, so this line of the listing
  // serves as the evidence of the path taken.
  EXPECT_NE(check_text().find("No. of dropping elements ="), std::string::npos);
}

TEST_F(DispatcherTest, CodeWithoutSolverIsAnError) {
  const LowerMatrix a = tridiagonal(4, 2.0, -1.0);
  make(a, 10, 0);
  cg_iteration->solve_status = 1;  // an earlier outcome must not be reported
  std::vector<double> x(4, 0.0);
  const std::vector<double> b = load(4);
  // The result pointer may be null; the failure is reported by the exception and the listing, not
  // through the result record.
  EXPECT_THROW(solve_sparse_system(matrix_, b.data(), x.data(), system_, cg_iteration, nullptr),
               std::logic_error);
  EXPECT_NE(
      check_text().find("No linear solver for the internal solver code 10 of a real system.\n"),
      std::string::npos);
}

// Nothing to solve: converged without an iteration, and nothing listed.
TEST_F(DispatcherTest, EmptySystemIsConvergedWithoutListing) {
  const LowerMatrix a = tridiagonal(2, 2.0, -1.0);
  make(a, 0, 0);
  // Only the system's count is set to 0 while the matrix keeps its 2 rows. The null vectors below
  // then require the dispatcher to return before it touches any vector.
  system_->n = 0;
  // Every field starts at a value other than the expected one, so returning early without filling
  // in the result would fail the checks.
  _SOLVE_RESULT result{7, 1.0, 0};
  solve_sparse_system(matrix_, nullptr, nullptr, system_, cg_iteration, &result);
  EXPECT_EQ(result.iterations, 0);
  EXPECT_EQ(result.residual, 0.0);
  EXPECT_EQ(result.converged, 1);
  EXPECT_EQ(check_text().find("ICCG"), std::string::npos);
}

TEST_F(DispatcherTest, ZeroPivotOfAFixedFactorEndsTheJob) {
  // The matrix is diag(4, 0). The first pivot is 4 and the second stays 0 because nothing couples
  // the rows; the message counts rows from one and so names 2.
  std::vector<double> d = {4.0, 0.0, 0.0, 0.0};
  make(lower_from_dense(2, d), 0, 0);
  cg_iteration->accel_factor_fixed = 1;
  const std::vector<double> b = {1.0, 1.0};
  std::vector<double> x(2, 0.0);
  EXPECT_THROW(solve_sparse_system(matrix_, b.data(), x.data(), system_, cg_iteration, nullptr),
               std::runtime_error);
  EXPECT_NE(stderr_text().find("Zero division Incomplete Cholesky Decomposition at 2"),
            std::string::npos);
}

TEST_F(DispatcherTest, DumpsAppendOneBlockPerCall) {
  const LowerMatrix a = tridiagonal(3, 2.0, -1.0);
  make(a, 0, 0);
  // The exact solution is (1, 1, 1): the rows give 2 - 1 = 1, -1 + 2 - 1 = 0 and -1 + 2 = 1.
  const std::vector<double> b = {1.0, 0.0, 1.0};
  for (int k = 0; k < 2; ++k) {
    std::vector<double> x(3, 0.0);
    solve_sparse_system_with_dump(matrix_, b.data(), x.data(), system_, cg_iteration);
    EXPECT_LT(max_difference(x, {1.0, 1.0, 1.0}), 1e-9);
  }
  const std::string matrix = read_text_file(path("matrix_mm.mtx"));
  // The record stores 5 lower entries, but the dump is a general matrix, so the 2 off-diagonal
  // ones are written twice: 3 + 2 * 2 = 7.
  const std::string header = "%%MatrixMarket matrix coordinate real general\n3  3  7\n";
  const size_t first = matrix.find(header);
  ASSERT_NE(first, std::string::npos);
  // Searching from one past the first hit can only find another header, which proves that the
  // second call appended instead of overwriting.
  EXPECT_NE(matrix.find(header, first + 1), std::string::npos);
  EXPECT_NE(
      matrix.find(
          "     2       1   -1.000000000000000e+00\n     1       2   -1.000000000000000e+00\n"),
      std::string::npos);
  const std::string rhs = read_text_file(path("RHS_mm.mtx"));
  // Both calls write the same right-hand side, so the file is two equal blocks and its first half
  // is exactly one of them.
  EXPECT_EQ(rhs.substr(0, rhs.size() / 2),
            "%%MatrixMarket vector coordinate real general\n3\n"
            "      1     1.000000000000000e+00\n      2     0.000000000000000e+00\n"
            "      3     1.000000000000000e+00\n\n");
}

TEST_F(DispatcherTest, OrderedSolvesAgreeAndLeaveThePatternAsItWas) {
  // A sliding run with AMD: every solve permutes the system and maps it back.
  const LowerMatrix a = badly_scaled(laplacian_3d(4, 3, 3));
  cg_iteration->ordering = 2;
  // Raised only while make builds the system and lowered before the first solve, so the solves
  // depend on what was recorded at that time.
  analysis_type.motion_sliding = 1;
  make(a, 0, 1);
  analysis_type.motion_sliding = 0;
  // Set once before the loop and not in each pass; the second solve therefore starts from the
  // state the first one left behind.
  matrix_->modified = 1;
  const std::vector<double> exact = dense_solve(a, load(a.n));
  _SOLVE_RESULT first{};
  for (int k = 0; k < 2; ++k) {
    _SOLVE_RESULT result{};
    const std::vector<double> x = solve(load(a.n), &result);
    EXPECT_EQ(result.converged, 1) << k;
    // The second solve gets the same preconditioner, not the scratch left in
    // the factor arrays by the value moves.
    if (k == 0) first = result;
    // Trivially true in the first pass, which is compared with itself. In the second, equal counts
    // and a bit-identical residual show that the preconditioner was the same.
    EXPECT_EQ(result.iterations, first.iterations);
    EXPECT_EQ(result.residual, first.residual);
    for (size_t i = 0; i < x.size(); ++i)
      EXPECT_NEAR(x[i], exact[i], 1e-7 * (1.0 + std::fabs(exact[i]))) << k;
    EXPECT_EQ(matrix_->static_pattern, 0);
    // Compared with the original columns after each pass: a permutation that was not undone would
    // still give a good solution once, then spoil the next solve.
    EXPECT_EQ(
        std::vector<int32_t>(matrix_->profile->columns, matrix_->profile->columns + a.cols.size()),
        a.cols);
    // Unscaled values back in their places: the first row's diagonal.
    EXPECT_DOUBLE_EQ(matrix_->values[0] / (matrix_->scale[0] * matrix_->scale[0]), a.values[0]);
  }
}

TEST_F(DispatcherTest, PeriodicStartValueGuards) {
  const LowerMatrix a = tridiagonal(3, 2.0, -1.0);
  make(a, 0, 0);
  // x0 holds nines, which appear in no other vector, so any use of it would show in x.
  std::vector<double> zero(3, 0.0), x = {1.0, 2.0, 3.0}, x0 = {9.0, 9.0, 9.0};
  set_periodic_initial_value(matrix_, zero.data(), x.data(), x0.data(), system_, cg_iteration);
  EXPECT_EQ(x, (std::vector<double>{1.0, 2.0, 3.0}));  // b = 0: nothing happens
  // A start whose residual is 1e6 times b is cleared (no periodic start in
  // force, so x0 is not considered).
  const std::vector<double> b = {1e-6, 0.0, 1e-6};
  // A x is (1, -1, 3), so the residual norm is about sqrt(11) = 3.3 against 1.4e-6 for b, a ratio
  // above 2e6. Keeping this start would be worse than starting from zero.
  x = {1.0, 1.0, 1.0 + 1.0};
  set_periodic_initial_value(matrix_, b.data(), x.data(), x0.data(), system_, cg_iteration);
  EXPECT_EQ(x, zero);
  EXPECT_EQ(x0, (std::vector<double>{9.0, 9.0, 9.0}));
}

}  // namespace

namespace {

// A non-symmetric system through the whole solve path: its triangles skewed
// by 30 %, diagonal scaling and the incomplete LDU factors prepared by the
// dispatcher, each non-symmetric code against the dense solution.
class NonsymmetricDispatcherTest : public DispatcherTest {
 protected:
  // Builds the record by hand because make gives symmetric ones only. It leaves the skewed matrix
  // in dense_ for the caller's reference and the records in the fixture, to be freed before the
  // next call.
  std::vector<double> solve_skewed(int32_t code, const LowerMatrix& a, _SOLVE_RESULT* result) {
    cg_iteration->solver = code;
    cg_iteration->restart = code == 16 ? 60 : 0;
    cg_iteration->diagonal_scaling = 1;
    matrix_ = create_sparse_matrix(a.n, static_cast<int32_t>(a.values.size()), 1, 0);
    std::copy(a.rowptr.begin(), a.rowptr.end(), matrix_->profile->row_start);
    std::copy(a.cols.begin(), a.cols.end(), matrix_->profile->columns);
    std::copy(a.counts.begin(), a.counts.end(), matrix_->profile->row_counts);
    dense_ = a.dense;
    for (int32_t i = 0; i < a.n; ++i)
      for (int32_t k = a.rowptr[i]; k < a.rowptr[i + 1]; ++k) {
        // Columns are stored counting from one, row starts from zero.
        const int32_t j = a.cols[static_cast<size_t>(k)] - 1;
        const double v = a.values[static_cast<size_t>(k)];
        // A coupling of -1 becomes -1.3 below the diagonal and -0.7 above it. Their mean is still
        // -1, so the symmetric part remains the original matrix. The diagonal must be equal in
        // both arrays.
        matrix_->values[k] = i == j ? v : 1.3 * v;
        matrix_->upper_values[k] = i == j ? v : 0.7 * v;
        dense_[static_cast<size_t>(i) * a.n + j] = matrix_->values[k];
        // Slot k of upper_values holds the mirrored entry (j, i), not (i, j). On the diagonal both
        // writes hit the same place with the same value.
        dense_[static_cast<size_t>(j) * a.n + i] = matrix_->upper_values[k];
      }
    system_ = create_system_equation_for(matrix_, code);
    return solve(load(a.n), result);
  }
  std::vector<double> dense_;
};

TEST_F(NonsymmetricDispatcherTest, EveryNonsymmetricCodeSolvesTheSkewedSystem) {
  for (int32_t code : {5, 6, 7, 8, 16}) {
    LowerMatrix a = laplacian_3d(4, 4, 3);
    _SOLVE_RESULT result{};
    const std::vector<double> x = solve_skewed(code, a, &result);
    // laplacian_3d filled dense with the symmetric matrix; without this replacement the reference
    // would solve a different system.
    a.dense = dense_;
    EXPECT_EQ(result.converged, 1) << "code " << code;
    EXPECT_LT(max_difference(x, dense_solve(a, load(a.n))), 1e-7) << "code " << code;
    // The next pass overwrites both pointers, and TearDown would free only the last pair.
    free_system_equation(&system_);
    free_sparse_matrix(&matrix_);
  }
}

TEST_F(DispatcherTest, SymmetricKrylovCodesSolveThroughTheDispatcher) {
  for (int32_t code : {2, 3, 4}) {
    const LowerMatrix a = laplacian_3d(4, 4, 3);
    make(a, code, 1);
    _SOLVE_RESULT result{};
    const std::vector<double> x = solve(load(a.n), &result);
    EXPECT_EQ(result.converged, 1) << "code " << code;
    EXPECT_LT(max_difference(x, dense_solve(a, load(a.n))), 1e-7) << "code " << code;
    free_system_equation(&system_);
    free_sparse_matrix(&matrix_);
  }
}

// A complex symmetric AC system (the gauged curl-curl plus j x 2.5 on the
// conducting half of the edges) through the whole solve path with diagonal
// scaling: each complex code against the dense complex solution.
TEST_F(DispatcherTest, ComplexCodesSolveTheAcSystem) {
  const LowerMatrix k = edge_curl_curl(3, 2, 2, true, 0.0);
  const int32_t n = k.n, conducting = k.n / 2;
  for (int32_t code : {0, 12, 13, 14, 5, 6}) {
    // Codes 5 and 6 get a record with an upper triangle, the others a symmetric one. The matrix
    // itself is the same for all codes, so one reference construction serves them all.
    const int32_t asymmetric = code == 5 || code == 6 ? 1 : 0;
    cg_iteration->solver = code;
    cg_iteration->diagonal_scaling = 1;
    matrix_ = create_sparse_matrix(n, static_cast<int32_t>(k.values.size()), asymmetric, 1);
    std::copy(k.rowptr.begin(), k.rowptr.end(), matrix_->profile->row_start);
    std::copy(k.cols.begin(), k.cols.end(), matrix_->profile->columns);
    std::copy(k.counts.begin(), k.counts.end(), matrix_->profile->row_counts);
    // Dense complex system as a real 2n x 2n block [[A, -B], [B, A]] for
    // the reference only.
    LowerMatrix dense_pair;
    dense_pair.n = 2 * n;
    dense_pair.dense.assign(static_cast<size_t>(4 * n * n), 0.0);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t e = k.rowptr[i]; e < k.rowptr[i + 1]; ++e) {
        const int32_t j = k.cols[static_cast<size_t>(e)] - 1;
        const double re = k.values[static_cast<size_t>(e)];
        // The imaginary part sits on the diagonal of the first n / 2 rows only; the remaining rows
        // are purely real.
        const double im = i == j && i < conducting ? 2.5 : 0.0;
        // The list holds a null in place of the upper array for a symmetric record, which the loop
        // skips. Otherwise both triangles receive the same pair, interleaved as real and imaginary
        // part.
        for (double* v : {matrix_->values, asymmetric ? matrix_->upper_values : nullptr}) {
          if (v == nullptr) continue;
          v[2 * e] = re;
          v[2 * e + 1] = im;
        }
        for (auto [r, c] : {std::pair<int32_t, int32_t>{i, j}, {j, i}}) {
          auto at = [&](int32_t row, int32_t col) -> double& {
            return dense_pair.dense[static_cast<size_t>(row) * 2 * n + col];
          };
          // From (A + jB)(u + jv): the real part is Au - Bv and the imaginary part Bu + Av, hence
          // the minus sign only in the upper right block.
          at(r, c) = re;
          at(r + n, c + n) = re;
          at(r, c + n) = -im;
          at(r + n, c) = im;
        }
      }
    system_ = create_system_equation_for(matrix_, code);
    std::vector<double> b(2 * static_cast<size_t>(n)), pair_b(b.size());
    for (int32_t i = 0; i < n; ++i) {
      b[2 * i] = 10.0 * std::sin(0.3 * i + 0.1);
      b[2 * i + 1] = std::cos(0.7 * i);
      // The solver takes interleaved pairs, the reference all real parts followed by all imaginary
      // ones: b[2] and b[3] go to pair_b[1] and pair_b[n + 1].
      pair_b[static_cast<size_t>(i)] = b[2 * i];
      pair_b[static_cast<size_t>(i + n)] = b[2 * i + 1];
    }
    _SOLVE_RESULT result{};
    const std::vector<double> x = solve(b, &result);
    const std::vector<double> exact = dense_solve(dense_pair, pair_b);
    EXPECT_EQ(result.converged, 1) << "code " << code;
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_NEAR(x[2 * i], exact[static_cast<size_t>(i)], 1e-7) << "code " << code;
      EXPECT_NEAR(x[2 * i + 1], exact[static_cast<size_t>(i + n)], 1e-7) << "code " << code;
    }
    free_system_equation(&system_);
    free_sparse_matrix(&matrix_);
  }
}

// A symmetric system has neither the upper triangle nor the LDU factors
// that the non-symmetric solvers read.
TEST_F(DispatcherTest, NonsymmetricCodeOnASymmetricSystemIsRefused) {
  const LowerMatrix a = tridiagonal(4, 2.0, -1.0);
  // Code 6 solves the skewed systems above, so the refusal here must come from the symmetric
  // record and not from an unknown code.
  make(a, 6, 0);
  std::vector<double> x(4, 0.0);
  const std::vector<double> b = load(4);
  // invalid_argument is derived from logic_error, so this check is narrower than the one for a
  // code without solver: a plain logic_error would not pass.
  EXPECT_THROW(solve_sparse_system(matrix_, b.data(), x.data(), system_, cg_iteration, nullptr),
               std::invalid_argument);
  EXPECT_NE(check_text().find("SOLVER code 6 solves non-symmetric systems only; this system is "
                              "symmetric.\nSet SOLVER to 0, 1, 2, 3 or 4.\n"),
            std::string::npos);
}

}  // namespace
