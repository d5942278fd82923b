// Sparse vectors: creation, dense and matrix operations, file form.
#include "matrix/sparse_vector.h"

#include <cstdlib>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/blocked_io.h"
#include "matrix/matrix_profile.h"

// Keeps vectors as parallel arrays of 0-based indices and values, and builds, combines, applies,
// stores and lists them. Builders first count the entries and then fill a vector of exactly that
// size, since the length is fixed at creation. The operations trust the indices: a dense target
// must cover the largest one, and only the file reader checks them against a bound. Matrix
// patterns use 1-based columns, so an index is raised by one on its way into a matrix.
_SPARSE_VECTOR* create_sparse_vector(int32_t n) {
  QVX_CHECK(n >= 0);
  _SPARSE_VECTOR* v = QVX_CALLOC(_SPARSE_VECTOR, 1);
  v->n = n;
  v->index = int_calloc(static_cast<size_t>(n), __FILE__, __LINE__);
  v->value = double_calloc(static_cast<size_t>(n), __FILE__, __LINE__);
  return v;
}

// The pointer comes by value, so the caller's own copy is not cleared and must not be used again.
int free_sparse_vector(_SPARSE_VECTOR* v) {
  if (v == nullptr) return 0;
  free_and_null(&v->index);
  free_and_null(&v->value);
  std::free(v);
  return 0;
}

// Only the values are zeroed; length and indices stay, so the same pattern can be filled again.
_SPARSE_VECTOR* sparse_vector_clear(_SPARSE_VECTOR* v) {
  for (int32_t k = 0; k < v->n; ++k) v->value[k] = 0.0;
  return v;
}

_SPARSE_VECTOR* sparse_vector_single(int32_t index, double value) {
  _SPARSE_VECTOR* v = create_sparse_vector(1);
  v->index[0] = index;
  v->value[0] = value;
  return v;
}

// The test is written as "not equal to zero" so that a NaN is kept as an entry; a negative zero is
// dropped. {0, 3, 0, -1} gives indices 1, 3 with values 3, -1.
_SPARSE_VECTOR* sparse_vector_from_dense(int32_t n, const double* dense) {
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i)
    if (!(dense[i] == 0.0)) ++count;
  _SPARSE_VECTOR* v = create_sparse_vector(count);
  for (int32_t i = 0, k = 0; i < n; ++i)
    if (!(dense[i] == 0.0)) {
      v->index[k] = i;
      v->value[k++] = dense[i];
    }
  return v;
}

// The flags must be exactly 0 or 1, because their sum is the length of the result. Indices come
// out in ascending order.
static _SPARSE_VECTOR* from_flags(int32_t n, const int32_t* flag, const double* sum) {
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) count += flag[i];
  _SPARSE_VECTOR* v = create_sparse_vector(count);
  for (int32_t i = 0, k = 0; i < n; ++i)
    if (flag[i]) {
      v->index[k] = i;
      v->value[k++] = sum[i];
    }
  return v;
}

// An index belongs to the result when any of the vectors is nonzero there, even if the sum
// cancels: 2 and -2 at the same place give a stored entry of value 0.
_SPARSE_VECTOR* sparse_vector_union(int32_t n, int32_t m, const double* const* vectors) {
  if (n <= 0 || m <= 0) return create_sparse_vector(0);
  int32_t* flag = int_calloc(static_cast<size_t>(n), __FILE__, __LINE__);
  double* sum = double_calloc(static_cast<size_t>(n), __FILE__, __LINE__);
  for (int32_t j = 0; j < m; ++j)
    for (int32_t i = 0; i < n; ++i)
      if (!(vectors[j][i] == 0.0)) {
        flag[i] = 1;
        sum[i] += vectors[j][i];
      }
  _SPARSE_VECTOR* v = from_flags(n, flag, sum);
  free_and_null(&flag);
  free_and_null(&sum);
  return v;
}

// Gives the negated sum of each row, with an entry for every row that is not empty, even if its
// values are zero. Only the differences of row_start count: offsets {5, 7, 8} take values[0] and
// values[1] for row 0 and values[2] for row 1.
_SPARSE_VECTOR* sparse_vector_union_2(int32_t n, const double* values, const int32_t* row_start) {
  if (n <= 0) return create_sparse_vector(0);
  int32_t* flag = int_calloc(static_cast<size_t>(n), __FILE__, __LINE__);
  double* sum = double_calloc(static_cast<size_t>(n), __FILE__, __LINE__);
  int64_t p = 0;  // the value array is consumed from its start, row by row
  for (int32_t i = 0; i < n; ++i)
    for (int32_t k = row_start[i]; k < row_start[i + 1]; ++k) {
      sum[i] -= values[p++];
      flag[i] = 1;
    }
  _SPARSE_VECTOR* v = from_flags(n, flag, sum);
  free_and_null(&flag);
  free_and_null(&sum);
  return v;
}

// Values are assigned, not added, so for a repeated index the last one wins, whereas
// sparse_vector_axpy would add them up.
double* sparse_vector_to_dense(const _SPARSE_VECTOR* v, int32_t n, double* dense) {
  for (int32_t i = 0; i < n; ++i) dense[i] = 0.0;
  for (int32_t k = 0; k < v->n; ++k) dense[v->index[k]] = v->value[k];
  return dense;
}

// A zero factor returns before the values are touched, so an infinity or NaN in v does not reach
// y.
double* sparse_vector_axpy(const _SPARSE_VECTOR* v, double a, double* y) {
  if (a == 0.0) return y;
  for (int32_t k = 0; k < v->n; ++k) y[v->index[k]] += a * v->value[k];
  return y;
}

// The real vector is multiplied by the complex number a + ib; y holds pairs, so index 3 updates
// y[6] and y[7].
double* sparse_vector_axpy_complex(const _SPARSE_VECTOR* v, double a, double b, double* y) {
  for (int32_t k = 0; k < v->n; ++k) {
    y[2 * v->index[k]] += a * v->value[k];
    y[2 * v->index[k] + 1] += b * v->value[k];
  }
  return y;
}

// Adds x times the vector to one matrix row; row is 1-based like the columns.
void sparse_vector_add_to_matrix(const _SPARSE_VECTOR* v, double x, int32_t row, double* values,
                                 const int32_t* row_start, const int32_t* columns) {
  if (x == 0.0 || v->n == 0) return;
  for (int32_t k = 0; k < v->n; ++k)
    values[locate_matrix_entry(row, v->index[k] + 1, row_start, columns)] += x * v->value[k];
}

void sparse_vector_add_to_matrix_complex(const _SPARSE_VECTOR* v, double a, double b, int32_t row,
                                         double* values, const int32_t* row_start, const int32_t* columns) {
  if ((a == 0.0 && b == 0.0) || v->n == 0) return;
  for (int32_t k = 0; k < v->n; ++k) {
    // The position counts entries, not doubles, hence the doubling below: entry 4 occupies
    // values[8] and values[9].
    const int32_t p = locate_matrix_entry(row, v->index[k] + 1, row_start, columns);
    values[2 * p] += a * v->value[k];
    values[2 * p + 1] += b * v->value[k];
  }
}

double sparse_vector_dot(const _SPARSE_VECTOR* v, const double* x) {
  double sum = 0.0;
  for (int32_t k = 0; k < v->n; ++k) sum += v->value[k] * x[v->index[k]];
  return sum;
}

void write_sparse_vector(const _SPARSE_VECTOR* v, _BLOCKED_FILE* file) {
  blocked_fwrite(&v->n, 4, 1, file);
  blocked_fwrite(v->index, 4, static_cast<size_t>(v->n), file);
  blocked_fwrite(v->value, 8, static_cast<size_t>(v->n), file);
}

// bound is the size of the system the vector will be applied to; every index must lie in 0 to
// bound - 1, or later operations would write outside their dense arrays.
_SPARSE_VECTOR* read_sparse_vector(_BLOCKED_FILE* file, int32_t bound) {
  int32_t n = 0;
  blocked_fread_exact(&n, 4, 1, file);
  if (n < 0) fail_corrupt_work_file(file, "holds a sparse vector of an invalid length.");
  // Each entry takes 4 bytes of index and 8 of value, so a length of 100 needs 1200 bytes. Testing
  // this first keeps a damaged length from causing a huge allocation.
  if (12 * static_cast<int64_t>(n) > work_file_bytes_left(file))
    fail_corrupt_work_file(file, "ends inside a sparse vector.");
  _SPARSE_VECTOR* v = create_sparse_vector(n);
  try {
    blocked_fread_exact(v->index, 4, static_cast<size_t>(n), file);
    blocked_fread_exact(v->value, 8, static_cast<size_t>(n), file);
    for (int32_t k = 0; k < n; ++k)
      if (v->index[k] < 0 || v->index[k] >= bound)
        fail_corrupt_work_file(file, "holds a sparse-vector index outside the system.");
  } catch (...) {
    free_sparse_vector(v);
    throw;
  }
  return v;
}

void print_sparse_vector(FILE* listing, const _SPARSE_VECTOR* v) {
  std::fprintf(listing, "size = %d\n", v->n);
  for (int32_t k = 0; k < v->n; ++k) std::fprintf(listing, "index[%d] = %e\n", v->index[k], v->value[k]);
}
