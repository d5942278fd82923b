// Polynomial records and their Horner evaluation.
#include "basic/polynomial.h"

#include "basic/allocation.h"
#include "basic/failure.h"

// Allocates, evaluates and frees polynomial records; both evaluators read coefficients[0] to
// coefficients[degree], so the degree must match the array.
_POLYNOMIAL* create_polynomial(int32_t degree) {
  QVX_CHECK(degree >= 0);
  _POLYNOMIAL* p = QVX_CALLOC(_POLYNOMIAL, 1);
  p->degree = degree;
  p->coefficients = double_calloc(static_cast<size_t>(degree) + 1, __FILE__, __LINE__);
  return p;
}

void free_polynomial(_POLYNOMIAL** holder) {
  if (*holder == nullptr) return;
  free_and_null(&(*holder)->coefficients);
  free_and_null(holder);
}

double polynomial_value(const _POLYNOMIAL* p, double x) {
  const double* c = p->coefficients;
  double r = c[p->degree];
  // With coefficients 1, 2, 3 at x = 2, r runs 3, 8, 17.
  for (int32_t k = p->degree - 1; k >= 0; --k) r = r * x + c[k];
  return r;
}

double polynomial_derivative(const _POLYNOMIAL* p, double x) {
  const int32_t d = p->degree;
  if (d < 1) return 0.0;
  const double* c = p->coefficients;
  double r = d * c[d];
  // With the same numbers r starts at 2 * 3 = 6 and ends at 6 * 2 + 2 = 14.
  for (int32_t k = d - 1; k >= 1; --k) r = r * x + k * c[k];
  return r;
}
