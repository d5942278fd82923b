// Sparse vectors: dense conversions, unions, matrix updates, the file form
// and its refusals, the listing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <vector>

#include "io/blocked_io.h"
#include "io/files.h"
#include "matrix/sparse_vector.h"
#include "support/job_fixture.h"

// Checks sparse vectors by building them from dense data, single entries or grouped values and
// then using them in updates, files and a listing. Entries carry zero-based indices, whereas the
// matrix they are added to stores one-based columns. Several cases turn on zero: a zero factor
// must skip the work altogether, while an entry that sums to zero stays. The file test writes two
// records in a row and reads them back in that order before it provokes the refusals.
class SparseVector : public JobFolderTest {};

TEST_F(SparseVector, DenseConversionsAndUnions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double dense[5] = {0.0, 2.0, 0.0, nan, -1.0};
  _SPARSE_VECTOR* v = sparse_vector_from_dense(5, dense);
  ASSERT_EQ(v->n, 3);  // a NaN counts as non-zero
  EXPECT_EQ(v->index[0], 1);
  EXPECT_EQ(v->index[2], 4);
  std::vector<double> y(5, 1.0);
  // The factor 0 must end the call early: 0 times the NaN at index 3 is NaN and would spoil y[3].
  sparse_vector_axpy(v, 0.0, y.data());
  EXPECT_EQ(y, std::vector<double>(5, 1.0));
  free_sparse_vector(v);

  const double zeros[3] = {0, 0, 0};
  v = sparse_vector_from_dense(3, zeros);
  EXPECT_EQ(v->n, 0);
  EXPECT_EQ(v->index, nullptr);
  free_sparse_vector(v);

  // Index 0 sums to 0 but is non-zero in the inputs, index 1 is zero in both and is dropped, index
  // 2 gives 2 + 1 = 3.
  const double a[3] = {1.0, 0.0, 2.0}, b[3] = {-1.0, 0.0, 1.0};
  const double* both[2] = {a, b};
  v = sparse_vector_union(3, 2, both);
  ASSERT_EQ(v->n, 2);  // a sum that cancels stays an entry
  EXPECT_EQ(v->value[0], 0.0);
  EXPECT_EQ(v->value[1], 3.0);
  free_sparse_vector(v);

  const double values[2] = {2.0, 3.0};
  // Indices 0 and 2 have empty ranges and yield no entry. Index 1 owns values 0 and 1, and the
  // stored value is their negated sum, -(2 + 3) = -5.
  const int32_t starts[4] = {0, 0, 2, 2};
  v = sparse_vector_union_2(3, values, starts);
  ASSERT_EQ(v->n, 1);
  EXPECT_EQ(v->index[0], 1);
  EXPECT_EQ(v->value[0], -5.0);
  free_sparse_vector(v);
}

TEST_F(SparseVector, MatrixUpdateSkipsTheLookupAtZero) {
  _SPARSE_VECTOR* v = sparse_vector_single(1, 2.5);
  const int32_t row_start[3] = {0, 1, 2}, columns[2] = {1, 2};  // diagonal only
  double values[2] = {0, 0};
  sparse_vector_add_to_matrix(v, 0.0, 1, values, row_start, columns);  // (1, 2) is not stored
  EXPECT_THROW(sparse_vector_add_to_matrix(v, 1.0, 1, values, row_start, columns), std::runtime_error);
  // Index 1 is column 2 counted from one, so this reaches the stored diagonal (2, 2) and adds 2.0
  // * 2.5 = 5.
  sparse_vector_add_to_matrix(v, 2.0, 2, values, row_start, columns);
  EXPECT_EQ(values[1], 5.0);
  free_sparse_vector(v);
}

TEST_F(SparseVector, FileRoundTripRefusalsAndListing) {
  _SPARSE_VECTOR* v = sparse_vector_single(4, 2.5);
  _SPARSE_VECTOR* empty = create_sparse_vector(0);
  _BLOCKED_FILE* f = new_file("vectors", 1);
  open_file(f, "w");
  write_sparse_vector(v, f);
  // An empty vector still writes a record, otherwise the second read would find nothing.
  write_sparse_vector(empty, f);
  delete_file(f);
  f = new_file("vectors", 1);
  open_file(f, "r");
  _SPARSE_VECTOR* r = read_sparse_vector(f, 16);
  _SPARSE_VECTOR* r0 = read_sparse_vector(f, 16);
  EXPECT_EQ(r->n, 1);
  EXPECT_EQ(r->index[0], 4);
  EXPECT_EQ(r->value[0], 2.5);
  EXPECT_EQ(r0->n, 0);
  EXPECT_THROW(read_sparse_vector(f, 16), std::runtime_error);  // after the last record
  blocked_rewind(f);
  // A system of 4 allows the indices 0 to 3, so the first record, with index 4, is refused
  // although 16 accepted it.
  EXPECT_THROW(read_sparse_vector(f, 4), std::runtime_error);  // index outside the system
  delete_file(f);
  FILE* out = std::fopen(path("listing").c_str(), "w");
  print_sparse_vector(out, v);
  // Closed before the listing is read back, so that the buffered text is in the file.
  std::fclose(out);
  EXPECT_EQ(read_text_file(path("listing")), "size = 1\nindex[4] = 2.500000e+00\n");
  for (_SPARSE_VECTOR* x : {v, empty, r, r0}) free_sparse_vector(x);
}
