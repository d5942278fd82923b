// Polynomials p(x) = c_0 + c_1 x + ... + c_d x^d for the spring and damper
// laws of moving parts.
#pragma once

#include <cstdint>

struct _POLYNOMIAL {
  int32_t degree;        // d
  double* coefficients;  // d + 1 values c_0 .. c_d
};

// A polynomial of the given degree (>= 0) with zero coefficients, which the
// owner fills. Checked allocation: a failure ends the job. Release with
// free_polynomial.
_POLYNOMIAL* create_polynomial(int32_t degree);

// Frees the coefficients and the record and clears the holder; null is a
// no-op.
void free_polynomial(_POLYNOMIAL** holder);

// p(x) by Horner's scheme.
double polynomial_value(const _POLYNOMIAL* p, double x);

// p'(x) = sum_{k=1}^{d} k c_k x^(k-1) by Horner's scheme; 0 when d < 1.
double polynomial_derivative(const _POLYNOMIAL* p, double x);
