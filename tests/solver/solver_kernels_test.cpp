// The products against the dense matrix, the parallel forms against the
// serial ones, the row blocks and the reference norm.
#include "solver/solver_kernels.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "solver/sparse_fixture.h"
#include "solver/thread_blocks.h"

namespace {

// Samples sin(scale), sin(2 scale), ... so neighbouring entries differ and every run gets the same
// input; despite the name the values are not monotonic.
std::vector<double> ramp(int32_t n, double scale) {
  std::vector<double> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = std::sin(scale * (i + 1));
  return v;
}

TEST(RowBlocks, ClippedToTheRowCountAndEmptyPastIt) {
  // n = 5 on 4 threads: B = 2, the third block holds one row, the last none.
  const _ROW_BLOCK expected[4] = {{0, 2}, {2, 4}, {4, 5}, {5, 5}};
  for (int32_t t = 0; t < 4; ++t) {
    EXPECT_EQ(thread_row_block(5, 4, t).first, expected[t].first);
    EXPECT_EQ(thread_row_block(5, 4, t).end, expected[t].end);
  }
  // Ten rows on 4 threads give B = 3, so the blocks start at 0, 3, 6 and 9 and the last one holds
  // the single row 9.
  EXPECT_EQ(thread_row_block(10, 4, 3).first, 9);
  EXPECT_EQ(thread_row_block(10, 4, 3).end, 10);
  EXPECT_EQ(thread_row_block(0, 4, 0).end, 0);
}

// The heads-last factor keeps its blocks at least 8 n^(2/3) rows deep, and
// never takes more than the threaded factor's count.
TEST(RowBlocks, HeadsFactorBlocksGrowWithTheCubeRootOfTheRows) {
  // A depth of 8 n^(2/3) rows allows n^(1/3) / 8 blocks. For 64000 the cube root is 40, which
  // allows 5, and 4 is expected; 473047 allows about 9.7, and 8 is expected. At 2000000000 the
  // depth rule would allow about 157, so the cap of 16 decides, with n close to the int32_t limit.
  const struct {
    int32_t n, blocks, heads_blocks;
  } rows[] = {{8191, 1, 1},    {8192, 2, 2},      {64000, 8, 4},
              {473047, 16, 8}, {2400000, 16, 16}, {2000000000, 16, 16}};
  for (const auto& row : rows) {
    EXPECT_EQ(factor_block_count(row.n), row.blocks) << row.n;
    EXPECT_EQ(heads_factor_block_count(row.n), row.heads_blocks) << row.n;
  }
}

TEST(SymmetricProduct, EqualsTheDenseProduct) {
  const LowerMatrix a = laplacian_3d(4, 3, 2);
  const std::vector<double> x = ramp(a.n, 0.7);
  // The 99.0 fill shows that the product overwrites y: anything added to the old contents would
  // miss the tolerance.
  std::vector<double> y(static_cast<size_t>(a.n), 99.0);
  symmetric_matrix_vector_product(a.n, a.rowptr.data(), a.counts.data(), a.cols.data(),
                                  a.values.data(), x.data(), y.data());
  EXPECT_LT(max_difference(y, dense_product(a, x)), 1e-13);
}

TEST(SymmetricProduct, ComplexValuesWithoutConjugation) {
  const LowerMatrix a = tridiagonal(6, 4.0, -1.0);
  // A (1 + 2i) with values (1 + i) a_ij: y = (1 + i)(1 + 2i) A x.
  std::vector<double> av(2 * a.values.size()), x(12), y(12);
  // Values are interleaved as real, imaginary; setting both parts to a_ij stores (1 + i) a_ij.
  for (size_t k = 0; k < a.values.size(); ++k) av[2 * k] = av[2 * k + 1] = a.values[k];
  const std::vector<double> xr = ramp(6, 0.3);
  for (int i = 0; i < 6; ++i) x[2 * i] = xr[i], x[2 * i + 1] = 2.0 * xr[i];
  symmetric_matrix_vector_product_complex(6, a.rowptr.data(), a.counts.data(), a.cols.data(),
                                          av.data(), x.data(), y.data());
  // (1 + i)(1 + 2i) = -1 + 3i, hence the factors -1 and 3 on the real product. A conjugated matrix
  // value would contribute (1 - i)(1 + 2i) = 3 + i instead.
  const std::vector<double> ax = dense_product(a, xr);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(y[2 * i], -1.0 * ax[i], 1e-13);
    EXPECT_NEAR(y[2 * i + 1], 3.0 * ax[i], 1e-13);
  }
}

TEST(AsymmetricProduct, AddsTheScaledProductOfBothTriangles) {
  // Lower 0-based columns; upper(i, j) = 2 lower(i, j) off the diagonal.
  const LowerMatrix a = laplacian_3d(3, 3, 1);
  // The fixture's columns are 1-based while this kernel takes 0-based ones, so a shifted copy is
  // passed.
  std::vector<int32_t> cols0(a.cols);
  for (int32_t& c : cols0) --c;
  std::vector<double> upper(a.values);
  // This doubles the stored diagonal of upper as well, while the expected sum counts the diagonal
  // once. The test therefore also pins that the kernel takes the diagonal from the lower values.
  for (int32_t i = 0; i < a.n; ++i)
    for (int32_t k = a.rowptr[i]; k < a.rowptr[i] + a.counts[i]; ++k) upper[k] *= 2.0;
  const std::vector<double> x = ramp(a.n, 0.4);
  std::vector<double> y(static_cast<size_t>(a.n), 1.0);
  asymmetric_matrix_vector_add(a.n, cols0.data(), a.counts.data(), a.values.data(), upper.data(),
                               x.data(), y.data(), -0.5);
  std::vector<double> expected(static_cast<size_t>(a.n), 1.0);
  for (int32_t i = 0; i < a.n; ++i)
    for (int32_t j = 0; j < a.n; ++j) {
      const double v = a.dense[static_cast<size_t>(i) * a.n + j] * (j > i ? 2.0 : 1.0);
      expected[static_cast<size_t>(i)] -= 0.5 * v * x[static_cast<size_t>(j)];
    }
  EXPECT_LT(max_difference(y, expected), 1e-13);
}

// Runs the block product with threads blocks and returns A x.
std::vector<double> block_product(const LowerMatrix& a, const std::vector<double>& x,
                                  int32_t threads) {
  // The argument 1 matches the 1-based columns in a.cols; the asymmetric test passes 0 with its
  // 0-based copy. The work is built once, before the threads start, and shared by them.
  _BLOCK_PRODUCT_WORK* work = create_block_product_work(a.n, a.rowptr.data(), a.counts.data(),
                                                        a.cols.data(), 1, threads, 0);
  std::vector<double> y(static_cast<size_t>(a.n), 7.0);
#pragma omp parallel num_threads(threads)
  {
    // The thread number picks the row block, so the team size has to match the count the work was
    // built for.
    const int32_t t = omp_get_thread_num();
    const _ROW_BLOCK b = thread_row_block(a.n, threads, t);
    product_axpy_openmp(work, a.rowptr.data(), a.counts.data(), a.cols.data(), a.values.data(),
                        x.data(), y.data(), t, b.first, b.end);
  }
  // The parallel region ends with a barrier, so no thread still uses the work here.
  free_block_product_work(&work);
  return y;
}

TEST(BlockProduct, EqualsTheSerialProductForEveryThreadCount) {
  const LowerMatrix a = edge_curl_curl(3, 3, 2, false, 0.5);
  const std::vector<double> x = ramp(a.n, 0.9);
  std::vector<double> serial(static_cast<size_t>(a.n));
  symmetric_matrix_vector_product(a.n, a.rowptr.data(), a.counts.data(), a.cols.data(),
                                  a.values.data(), x.data(), serial.data());
  EXPECT_EQ(block_product(a, x, 1), serial);  // same order of sums: bit-identical
  for (int32_t threads : {2, 3, 4, 7}) {
    // Splitting the rows changes the order of the sums, so only closeness to the serial result is
    // required; for a fixed thread count, though, two runs must agree bit for bit.
    EXPECT_LT(max_difference(block_product(a, x, threads), serial), 1e-12) << threads;
    EXPECT_EQ(block_product(a, x, threads), block_product(a, x, threads)) << threads;
  }
  // More threads than rows: the blocks past the end are empty.
  const LowerMatrix small = tridiagonal(3, 2.0, -1.0);
  // Three rows on 5 threads give B = 1: the blocks are rows 0, 1 and 2, then two empty ones. The
  // product is {0, 0, 4}.
  EXPECT_LT(max_difference(block_product(small, {1.0, 2.0, 3.0}, 5),
                           dense_product(small, {1.0, 2.0, 3.0})),
            1e-15);
}

TEST(BlockProduct, AsymmetricFormAddsLikeTheSerialOne) {
  const LowerMatrix a = laplacian_3d(4, 4, 2);
  std::vector<int32_t> cols0(a.cols);
  for (int32_t& c : cols0) --c;
  std::vector<double> upper(a.values);
  for (double& u : upper) u *= 1.5;
  const std::vector<double> x = ramp(a.n, 1.1);
  // parallel is copied before the serial call changes its source, so both results start from 2.0
  // and must gain the same 3 A x.
  std::vector<double> serial(static_cast<size_t>(a.n), 2.0), parallel(serial);
  asymmetric_matrix_vector_add(a.n, cols0.data(), a.counts.data(), a.values.data(), upper.data(),
                               x.data(), serial.data(), 3.0);
  const int32_t threads = 4;
  _BLOCK_PRODUCT_WORK* work =
      create_block_product_work(a.n, a.rowptr.data(), a.counts.data(), cols0.data(), 0, threads, 0);
#pragma omp parallel num_threads(threads)
  {
    const int32_t t = omp_get_thread_num();
    const _ROW_BLOCK b = thread_row_block(a.n, threads, t);
    multi_matrix_vector_openmp(work, a.rowptr.data(), a.counts.data(), cols0.data(),
                               a.values.data(), upper.data(), x.data(), parallel.data(), 3.0, t,
                               b.first, b.end);
  }
  free_block_product_work(&work);
  EXPECT_LT(max_difference(parallel, serial), 1e-12);
}

TEST(ReferenceNorm, RecomputedOnlyWhileTheFlagIsSet) {
  _CG_ITERATION s = solve_settings(1e-8, 0);
  const std::vector<double> b = {3.0, 4.0}, c = {1.0, 0.0}, r = {0.0, 2.0};
  // 9 + 16 = 25 is computed from b and kept in s; with the flag cleared, the next call returns it
  // although c would give 1.
  EXPECT_EQ(reference_norm_squared(&s, 2, b.data()), 25.0);
  s.recompute_reference_norm = 0;
  EXPECT_EQ(reference_norm_squared(&s, 2, c.data()), 25.0);
  s.recompute_reference_norm = 1;
  // A set reference vector takes the place of the argument: r gives 4 where b would give 25. s
  // only holds the pointer, so r must outlive the calls.
  s.reference_vector = const_cast<double*>(r.data());
  EXPECT_EQ(reference_norm_squared(&s, 2, b.data()), 4.0);
  // The flag is still set, so zero rows yield a fresh 0 rather than the stored 4.
  EXPECT_EQ(reference_norm_squared(&s, 0, b.data()), 0.0);
  double re = 0, im = 0;
  const std::vector<double> z = {1.0, 2.0, -3.0, 0.5};
  // With -1.0 one factor is conjugated: z = (1 + 2i, -3 + 0.5i) gives 5 + 9.25 = 14.25 and the
  // imaginary parts cancel. The unconjugated product would be 5.75 + i.
  complex_dot(2, z.data(), z.data(), &re, &im, -1.0);
  EXPECT_DOUBLE_EQ(re, complex_norm_squared(2, z.data()));
  EXPECT_EQ(im, 0.0);
}

}  // namespace
