// Sparse matrix records: products against a dense reference, file round
// trip and refusals, views and copies.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "io/files.h"
#include "io/solver_settings.h"
#include "matrix/sparse_matrix.h"
#include "support/job_fixture.h"

namespace {

// A dense-ish random lower pattern of n rows filled with values.
_SPARSE_MATRIX* random_matrix(int32_t n, int32_t asymmetric, int32_t complex_values, uint32_t seed) {
  // A fixed seed makes pattern and values repeatable, so a failure shows up again in the next run.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  // Row starts count from zero and have n + 1 entries, the first being 0; columns count from one.
  std::vector<int32_t> starts{0}, columns;
  for (int32_t i = 0; i < n; ++i) {
    // For the zero-based row i, j covers the one-based columns left of the diagonal, each kept
    // with a chance of one half and in ascending order. Row 0 has none.
    for (int32_t j = 1; j <= i; ++j)
      if ((rng() & 1u) != 0) columns.push_back(j);
    // The diagonal is always stored and always last in its row, so row i's diagonal is at starts[i
    // + 1] - 1. The copy loop below and the entry test rely on this.
    columns.push_back(i + 1);
    starts.push_back(static_cast<int32_t>(columns.size()));
  }
  const int32_t nnz = static_cast<int32_t>(columns.size());
  _SPARSE_MATRIX* m = create_sparse_matrix(n, nnz, asymmetric, complex_values);
  std::copy(starts.begin(), starts.end(), m->profile->row_start);
  std::copy(columns.begin(), columns.end(), m->profile->columns);
  // Doubles per entry: a complex matrix stores interleaved pairs, so entry k begins at k * c.
  const int32_t c = complex_values ? 2 : 1;
  for (int32_t k = 0; k < nnz * c; ++k) m->values[k] = value(rng);
  if (asymmetric)
    for (int32_t k = 0; k < nnz * c; ++k) m->upper_values[k] = value(rng);
  if (asymmetric)  // the diagonal is held in both arrays
    for (int32_t i = 0; i < n; ++i)
      for (int32_t q = 0; q < c; ++q) m->upper_values[(starts[i + 1] - 1) * c + q] = m->values[(starts[i + 1] - 1) * c + q];
  return m;
}

// Dense A (row-major, complex pairs) from the record.
std::vector<double> dense(const _SPARSE_MATRIX* m) {
  const int32_t n = m->n, c = m->complex_values ? 2 : 1;
  std::vector<double> a(static_cast<size_t>(n) * n * c, 0.0);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t k = m->profile->row_start[i]; k < m->profile->row_start[i + 1]; ++k) {
      const int32_t j = m->profile->columns[k] - 1;
      // A symmetric record has no upper array of its own, so the lower values are mirrored. The
      // mirror is a plain transpose without conjugation, which makes the complex case symmetric,
      // not Hermitian.
      const double* upper = m->asymmetric ? m->upper_values : m->values;
      for (int32_t q = 0; q < c; ++q) {
        a[(static_cast<size_t>(i) * n + j) * c + q] = m->values[k * c + q];
        // For a diagonal entry this overwrites the line before with the upper array's copy, which
        // is harmless only while both arrays hold the same diagonal.
        a[(static_cast<size_t>(j) * n + i) * c + q] = upper[k * c + q];
      }
    }
  return a;
}

}  // namespace

TEST(SparseMatrix, ProductsEqualTheDenseReference) {
  const int32_t n = 23;
  for (int32_t asymmetric : {0, 1})
    for (int32_t complex_values : {0, 1}) {
      // The seed runs from 7 to 10, so each of the four combinations gets its own pattern and
      // values.
      _SPARSE_MATRIX* m = random_matrix(n, asymmetric, complex_values, 7u + asymmetric + 2u * complex_values);
      const int32_t c = complex_values ? 2 : 1;
      // Kept to show that the product leaves the shared one-based column indices as they were.
      const std::vector<int32_t> columns_before(m->profile->columns, m->profile->columns + m->nnz);
      // y and expected both start at 1, not 0, so a product that overwrites y instead of
      // subtracting from it would fail.
      std::vector<double> x(static_cast<size_t>(n) * c), y(x.size(), 1.0), expected(x.size(), 1.0);
      for (size_t k = 0; k < x.size(); ++k) x[k] = 0.1 * static_cast<double>(k) - 0.7;
      const std::vector<double> a = dense(m);
      for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
          const double* aij = &a[(static_cast<size_t>(i) * n + j) * c];
          if (c == 1) {
            expected[i] -= aij[0] * x[j];
          } else {
            // Complex product (a + jb)(u + jv) written out: au - bv goes to the real part and av +
            // bu to the imaginary part.
            expected[2 * i] -= aij[0] * x[2 * j] - aij[1] * x[2 * j + 1];
            expected[2 * i + 1] -= aij[0] * x[2 * j + 1] + aij[1] * x[2 * j];
          }
        }
      if (complex_values) subtract_matrix_vector_product_complex(n, m, x.data(), y.data());
      else subtract_matrix_vector_product(n, m, x.data(), y.data());
      for (size_t k = 0; k < y.size(); ++k) EXPECT_NEAR(y[k], expected[k], 1e-12) << asymmetric << complex_values;
      EXPECT_EQ(std::vector<int32_t>(m->profile->columns, m->profile->columns + m->nnz), columns_before);
      free_sparse_matrix(&m);
      EXPECT_EQ(m, nullptr);
    }
}

TEST(SparseMatrix, ResidualAndAsymmetricEntry) {
  _SPARSE_MATRIX* m = random_matrix(9, 1, 0, 3u);
  // r starts as a copy of b, so the subtracting product turns it into b - A x. The work vector is
  // given two doubles per unknown.
  std::vector<double> x(9, 0.5), b(9, 2.0), work(18), r(b);
  subtract_matrix_vector_product(9, m, x.data(), r.data());
  double rr = 0.0;
  for (double v : r) rr += v * v;
  // The function returns the sum of squares, without a root, and must agree with the residual
  // formed by hand.
  EXPECT_NEAR(residual_norm_squared(m, b.data(), x.data(), 9, work.data()), rr, 1e-12);
  // Row 4 counted from one is index 3, and its last entry, the diagonal, lies just before
  // row_start[4].
  const int32_t d = m->profile->row_start[4] - 1;  // diagonal of row 4
  const double lower = m->values[d], upper = m->upper_values[d];
  // A diagonal entry lives in both arrays, so one call must raise both; otherwise the two
  // triangles would disagree about the diagonal.
  add_asymmetric_entry(4, 4, 2.5, m->values, m->upper_values, m->profile->row_start, m->profile->columns);
  EXPECT_DOUBLE_EQ(m->values[d], lower + 2.5);
  EXPECT_DOUBLE_EQ(m->upper_values[d], upper + 2.5);
  free_sparse_matrix(&m);
}

TEST(SparseMatrix, ComplexSystemAllocatesPairsAndViewSitsBehindParent) {
  _SPARSE_MATRIX* m = create_sparse_matrix(4, 6, 0, 1);
  EXPECT_EQ(m->complex_values, 1);
  _SPARSE_MATRIX* v = create_sparse_sub_matrix(m, 10, 1, 0, 2);
  // The parent's 6 complex entries take 12 doubles, so the view's values begin right after them.
  EXPECT_EQ(v->values, m->values + 12);
  // What is left of 10 entries after the parent's 6.
  EXPECT_EQ(v->capacity, 4);
  // The parent has 4 rows, so its closing row start, at index 4, is also the view's first one.
  EXPECT_EQ(v->profile->row_start, m->profile->row_start + 4);
  free_sparse_matrix(&m);
  free_sparse_matrix(&m);  // null is accepted
}

class SparseMatrixFileTest : public JobFolderTest {};

TEST_F(SparseMatrixFileTest, RoundTripAndRefusals) {
  _SPARSE_MATRIX* m = random_matrix(11, 1, 0, 5u);
  m->scaling = m->scaled = 1;
  m->scale = static_cast<double*>(std::calloc(11, sizeof(double)));
  for (int32_t i = 0; i < 11; ++i) m->scale[i] = 1.0 + i;
  m->factor_done = 1;
  // One distinct value at a different place in each factor array, so an array that is lost or
  // exchanged with another on the way through the file is noticed.
  m->factor[3] = 4.0;
  m->inverse_pivots[2] = 0.5;
  m->upper_factor[1] = -1.0;
  m->applied_factor = 0.25;
  _BLOCKED_FILE* f = new_file("matrix", 1);
  open_file(f, "w");
  write_sparse_matrix(f, m);
  // The writer is closed before the file is opened again for reading, so that everything written
  // has reached it.
  delete_file(f);
  f = new_file("matrix", 1);
  open_file(f, "r");
  // With no target record the reader creates one of the stored size; a given record must already
  // match, as the refusals below show.
  _SPARSE_MATRIX* r = read_sparse_matrix(f, nullptr);
  delete_file(f);
  EXPECT_EQ(r->n, 11);
  EXPECT_EQ(r->nnz, m->nnz);
  EXPECT_EQ(r->asymmetric, 1);
  EXPECT_EQ(r->scaled, 1);
  EXPECT_EQ(r->factor_done, 1);
  EXPECT_EQ(r->applied_factor, 0.25);
  // Exact equality, since the file must return the same doubles and not rounded ones.
  EXPECT_EQ(dense(r), dense(m));
  EXPECT_EQ(r->scale[10], 11.0);
  EXPECT_EQ(r->factor[3], 4.0);
  EXPECT_EQ(r->inverse_pivots[2], 0.5);
  EXPECT_EQ(r->upper_factor[1], -1.0);

  // Into a record of another size, and from a file cut short.
  _SPARSE_MATRIX* small = create_sparse_matrix(3, 3, 0, 0);
  const std::string whole = read_text_file(path("matrix"));
  // The whole file must be read first, because the second variant replaces it with the shortened
  // one.
  for (int variant = 0; variant < 2; ++variant) {
    // Eight bytes less cuts off one double. The target is then r, whose size fits, so only the
    // missing data can cause the refusal.
    if (variant == 1) write_text_file(path("matrix"), whole.substr(0, whole.size() - 8));
    f = new_file("matrix", 1);
    open_file(f, "r");
    EXPECT_THROW(read_sparse_matrix(f, variant == 0 ? small : r), std::runtime_error);
    delete_file(f);
  }
  free_sparse_matrix(&small);
  free_sparse_matrix(&r);
  free_sparse_matrix(&m);
}

TEST(SparseMatrix, CopySharesProfileAndOwnsValues) {
  _SPARSE_MATRIX* m = random_matrix(6, 0, 0, 9u);
  // Zeroed memory, so the copy starts from null pointers and cleared flags.
  _SPARSE_MATRIX* copy = static_cast<_SPARSE_MATRIX*>(std::calloc(1, sizeof(_SPARSE_MATRIX)));
  copy_sparse_matrix_values(m, copy);
  EXPECT_EQ(copy->profile, m->profile);
  EXPECT_NE(copy->values, m->values);
  // dense reads the pattern through the shared profile, so this works only while m is alive.
  EXPECT_EQ(dense(copy), dense(m));
  std::free(copy->factor);  // not owned by a companion copy: released by its creator
  std::free(copy->inverse_pivots);
  // The copy goes first: the profile belongs to m, and freeing m afterwards also shows that the
  // copy did not release it.
  free_sparse_matrix_copy(&copy);
  EXPECT_EQ(copy, nullptr);
  free_sparse_matrix(&m);
}
