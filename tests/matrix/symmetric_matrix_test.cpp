// Packed symmetric matrices and dense inversion against direct products.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "matrix/symmetric_matrix.h"
#include "support/job_fixture.h"

// Checks packed symmetric storage and the inversion of dense matrices by multiplying back or by
// comparing with a known solution. The symmetric matrix is filled from one triangle, expanded to a
// dense array and used for a solve that replaces the right-hand side. The inversion likewise
// overwrites its input, so the original is kept for the product.
class SymmetricMatrix : public JobFolderTest {};

TEST_F(SymmetricMatrix, AccessSolveAndDimensionError) {
  _SYMMETRIC_MATRIX* m = create_symmetric_matrix(3);
  const double A[3][3] = {{4, 1, 0.5}, {1, 3, 0.2}, {0.5, 0.2, 2}};
  // Each pair is added once. (i, j) and (j, i) share one element, so adding both triangles would
  // double the off-diagonal values.
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) symmetric_matrix_add(m, j, i, A[i][j]);
  EXPECT_EQ(symmetric_matrix_get(m, 0, 2), symmetric_matrix_get(m, 2, 0));
  double* dense = symmetric_matrix_to_dense(m);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(dense[i * 3 + j], A[i][j]);
  std::free(dense);
  const double x[3] = {1.0, -2.0, 0.5};
  double b[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) b[i] += A[i][j] * x[j];
  // b enters as A x and leaves as the solution, which must be x again.
  symmetric_matrix_solve(m, b, false);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], x[i], 1e-12);
  free_symmetric_matrix(m);
  _SYMMETRIC_MATRIX* empty = create_symmetric_matrix(0);
  EXPECT_THROW(symmetric_matrix_solve(empty, b, false), std::runtime_error);
  EXPECT_NE(check_text().find("Symmetric matrix dimension( 0 ) is less than 0."), std::string::npos);
  free_symmetric_matrix(empty);
}

TEST(DenseInverse, InverseDeterminantAndSingularCase) {
  const int n = 4;
  // Row 1 starts with two zeros, so its diagonal is still 0 after the first elimination step; the
  // inversion must exchange rows or columns to go on.
  const double A[16] = {2, 1, 0, 3, 0, 0, 1, 1, 5, 1, 2, 0, 1, 4, 1, 1};
  std::vector<double> a(A, A + 16);
  std::vector<int32_t> col(n), row(n);
  double det = 0;
  ASSERT_EQ(invert_dense_matrix(a.data(), n, &det, col.data(), row.data()), 0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0;
      for (int k = 0; k < n; ++k) s += A[i * n + k] * a[k * n + j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
    }
  // Laplace expansion along the first row gives det A = -71.
  EXPECT_NEAR(det, -71.0, 1e-10);
  // Both diagonal entries are zero. The matrix is its own inverse, and the single exchange gives
  // the determinant its sign.
  std::vector<double> swap = {0, 1, 1, 0};
  ASSERT_EQ(invert_dense_matrix(swap.data(), 2, &det, col.data(), row.data()), 0);
  EXPECT_EQ(swap, (std::vector<double>{0, 1, 1, 0}));
  EXPECT_EQ(det, -1.0);
  // The second row is twice the first: 1 * 4 - 2 * 2 = 0. Singularity is reported by the return
  // value 1 together with a zero determinant, not by an exception.
  std::vector<double> singular = {1, 2, 2, 4};
  EXPECT_EQ(invert_dense_matrix(singular.data(), 2, &det, col.data(), row.data()), 1);
  EXPECT_EQ(det, 0.0);
}
