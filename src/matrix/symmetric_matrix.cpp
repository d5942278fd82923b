// Packed symmetric matrices and dense Gauss-Jordan inversion.
#include "matrix/symmetric_matrix.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "solver/gauss_seidel.h"

namespace {

// Keeps a symmetric matrix as one packed triangle, with entry access going through a single index
// function that orders the pair first. The solve overwrites that array with factors, so get, add
// and to_dense no longer see the matrix until it is cleared and filled again. The inversion is
// separate: it works on plain row-major arrays and takes its pivot arrays from the caller.
int64_t position(int32_t n, int32_t i, int32_t j) {
  const int64_t lo = i < j ? i : j, hi = i < j ? j : i;
  // The product is even for every lo, so the halving is exact. For n = 4 the pair (2, 1) gives 1 *
  // 6 / 2 + 2 = 5, right behind (1, 1) at 4.
  return lo * (2 * static_cast<int64_t>(n) - lo - 1) / 2 + hi;
}

int64_t size_of(int32_t n) { return static_cast<int64_t>(n) * (n + 1) / 2; }

}  // namespace

_SYMMETRIC_MATRIX* create_symmetric_matrix(int32_t n) {
  QVX_CHECK(n >= 0);
  _SYMMETRIC_MATRIX* m = QVX_CALLOC(_SYMMETRIC_MATRIX, 1);
  m->n = n;
  m->values = double_calloc(static_cast<size_t>(size_of(n)), __FILE__, __LINE__);
  return m;
}

void free_symmetric_matrix(_SYMMETRIC_MATRIX* m) {
  if (m == nullptr) return;
  free_and_null(&m->values);
  std::free(m);
}

void symmetric_matrix_clear(_SYMMETRIC_MATRIX* m) {
  for (int64_t k = 0; k < size_of(m->n); ++k) m->values[k] = 0.0;
}

double* symmetric_matrix_to_dense(const _SYMMETRIC_MATRIX* m) {
  const int32_t n = m->n;
  double* dense = double_calloc(static_cast<size_t>(n) * n, __FILE__, __LINE__);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) dense[static_cast<int64_t>(i) * n + j] = m->values[position(n, i, j)];
  return dense;
}

double symmetric_matrix_get(const _SYMMETRIC_MATRIX* m, int32_t i, int32_t j) {
  return m->values[position(m->n, i, j)];
}

void symmetric_matrix_add(_SYMMETRIC_MATRIX* m, int32_t i, int32_t j, double x) {
  m->values[position(m->n, i, j)] += x;
}

// Further right-hand sides must pass factored = true, since the values hold factors by then.
void symmetric_matrix_solve(_SYMMETRIC_MATRIX* m, double* b, bool factored) {
  if (!factored) {
    double* work = double_calloc(static_cast<size_t>(m->n > 0 ? m->n : 1), __FILE__, __LINE__);
    int32_t status = 0;
    if (m->n < 1) status = -1;
    else SLU1(m->values, m->n, m->n, 1e-10, work, &status);
    free_and_null(&work);
    if (status == -1)
      fail_runtime_error("Symmetric matrix dimension( " + std::to_string(m->n) + " ) is less than 0.");
    if (status > 0) fail_runtime_error("Symmetric matrix is singular at k=" + std::to_string(status));
  }
  symmetric_lu_solve(m->values, m->n, m->n, b);
}

int32_t invert_dense_matrix(double* a, int32_t n, double* d, int32_t* col, int32_t* row) {
  *d = 1.0;
  if (n <= 0) return 0;
  auto at = [&](int32_t i, int32_t j) -> double& { return a[static_cast<int64_t>(i) * n + j]; };
  for (int32_t k = 0; k < n; ++k) {
    // Complete pivoting: the largest entry of the remaining block, the
    // first one found in row order on ties.
    double p = 0.0;
    col[k] = row[k] = k;
    for (int32_t i = k; i < n; ++i)
      for (int32_t j = k; j < n; ++j)
        if (std::fabs(at(i, j)) > std::fabs(p)) {
          p = at(i, j);
          row[k] = i;
          col[k] = j;
        }
    // Negating one of the exchanged lines keeps the determinant, so d needs no sign count: {0, 2;
    // 3, 0} becomes {3, 0; 0, -2} and d = 3 * -2 = -6.
    if (col[k] != k)
      for (int32_t r = 0; r < n; ++r) {
        const double old = at(r, k);
        at(r, k) = at(r, col[k]);
        at(r, col[k]) = -old;
      }
    if (row[k] != k)
      for (int32_t c = 0; c < n; ++c) {
        const double old = at(k, c);
        at(k, c) = at(row[k], c);
        at(row[k], c) = -old;
      }
    if (p == 0.0) {
      *d = 0.0;
      return 1;
    }
    for (int32_t i = 0; i < n; ++i)
      if (i != k) at(i, k) /= -p;
    // Needs the column already divided by -p and the pivot row still undivided; dividing the row
    // first would apply 1 / p twice.
    for (int32_t i = 0; i < n; ++i)
      if (i != k)
        for (int32_t j = 0; j < n; ++j)
          if (j != k) at(i, j) += at(i, k) * at(k, j);
    for (int32_t j = 0; j < n; ++j)
      if (j != k) at(k, j) /= p;
    *d *= p;
    at(k, k) = 1.0 / p;
  }
  // Undone last to first with the roles changed: a column exchange of a is reversed on the rows of
  // the inverse, a row exchange on its columns.
  for (int32_t k = n - 1; k >= 0; --k) {
    if (col[k] != k)
      for (int32_t c = 0; c < n; ++c) {
        const double old = at(k, c);
        at(k, c) = -at(col[k], c);
        at(col[k], c) = old;
      }
    if (row[k] != k)
      for (int32_t r = 0; r < n; ++r) {
        const double old = at(r, k);
        at(r, k) = -at(r, row[k]);
        at(r, row[k]) = old;
      }
  }
  return 0;
}
