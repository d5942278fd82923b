// Products and residuals of sparse matrices. The pattern is read with
// 1-based columns as stored, so it is never modified during a product.
#include <cmath>

#include "basic/failure.h"
#include "matrix/sparse_matrix.h"

namespace {

// Rows of the regular pattern first, then the sliding-extension rows, which
// follow them in every array.
const int32_t* columns_of(const _SPARSE_MATRIX* m) { return m->profile->columns; }
const int32_t* starts_of(const _SPARSE_MATRIX* m) { return m->profile->row_start; }

}  // namespace

void subtract_matrix_vector_product(int32_t n, const _SPARSE_MATRIX* m, const double* x, double* y) {
  const int32_t* start = starts_of(m);
  const int32_t* col = columns_of(m);
  const double* a = m->values;
  if (m->asymmetric) {
    // y_i -= sum_j L_ij x_j + sum_j U_ji x_j; the diagonal is held in both
    // arrays and taken once from the lower one.
    const double* u = m->upper_values;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t last = start[i + 1] - 1;
      for (int32_t k = start[i]; k < last; ++k) {
        const int32_t j = col[k] - 1;
        y[i] -= a[k] * x[j];
        y[j] -= u[k] * x[i];
      }
      y[i] -= a[last] * x[i];
    }
    return;
  }
  // Symmetric: y_i -= a_ij x_j and y_j -= a_ij x_i for each stored j < i.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t last = start[i + 1] - 1;
    double yi = y[i];
    const double xi = x[i];
    for (int32_t k = start[i]; k < last; ++k) {
      const int32_t j = col[k] - 1;
      yi -= a[k] * x[j];
      y[j] -= a[k] * xi;
    }
    y[i] = yi - a[last] * xi;
  }
}

void subtract_matrix_vector_product_complex(int32_t n, const _SPARSE_MATRIX* m, const double* x,
                                            double* y) {
  const int32_t* start = starts_of(m);
  const int32_t* col = columns_of(m);
  const double* a = m->values;
  const double* u = m->asymmetric ? m->upper_values : m->values;
  // Complex-symmetric storage: the mirrored entry uses the same value, not
  // its conjugate.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t last = start[i + 1] - 1;
    const double xr = x[2 * i], xi = x[2 * i + 1];
    for (int32_t k = start[i]; k < last; ++k) {
      const int32_t j = col[k] - 1;
      const double ar = a[2 * k], ai = a[2 * k + 1];
      y[2 * i] -= ar * x[2 * j] - ai * x[2 * j + 1];
      y[2 * i + 1] -= ar * x[2 * j + 1] + ai * x[2 * j];
      const double ur = u[2 * k], ui = u[2 * k + 1];
      y[2 * j] -= ur * xr - ui * xi;
      y[2 * j + 1] -= ur * xi + ui * xr;
    }
    const double dr = a[2 * last], di = a[2 * last + 1];
    y[2 * i] -= dr * xr - di * xi;
    y[2 * i + 1] -= dr * xi + di * xr;
  }
}

void csr_subtract_product(int32_t n, const double* values, const int32_t* row_start,
                          const int32_t* columns, const double* x, double* y) {
  for (int32_t i = 0; i < n; ++i) {
    double s = 0.0;
    for (int32_t k = row_start[i]; k < row_start[i + 1]; ++k) s += values[k] * x[columns[k] - 1];
    y[i] -= s;
  }
}

double residual_norm_squared(const _SPARSE_MATRIX* m, const double* b, const double* x, int32_t n,
                             double* work) {
  double* r = work;
  double* t = work + n;
  for (int32_t i = 0; i < n; ++i) {
    r[i] = b[i];
    t[i] = x[i];
  }
  if (!m->complex_values && m->scaling && m->scaled)
    for (int32_t i = 0; i < n; ++i) {
      r[i] *= m->scale[i];
      t[i] /= m->scale[i];
    }
  subtract_matrix_vector_product(n, m, t, r);
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) sum += r[i] * r[i];
  return sum;
}

double scaled_complex_norm_squared(int32_t n, const _SPARSE_MATRIX* m, const double* v) {
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double s = m->scaling ? m->scale[i] * m->scale[i] : 1.0;
    sum += (v[2 * i] * v[2 * i] + v[2 * i + 1] * v[2 * i + 1]) * s;
  }
  return sum;
}

void add_asymmetric_entry(int32_t i, int32_t j, double x, double* lower, double* upper,
                          const int32_t* row_start, const int32_t* columns) {
  const int32_t p = locate_matrix_entry(i, j, row_start, columns);
  if (j <= i) lower[p] += x;
  if (j >= i) upper[p] += x;
}
