// Special functions of the formula language.
#include "parser/special_functions.h"

#include <math.h>

#include <cmath>

// Computes Bessel functions, the logarithm of the gamma function and the regularized incomplete
// gamma and beta functions. The Bessel values come straight from the math library. The Lanczos sum
// behind log_gamma also supplies the leading factors of the two incomplete functions, which are
// combined as logarithms so that large gamma values do not overflow. Their iterations stop after
// at most 201 steps and report failure as -1, which is no valid result. Nothing is kept between
// calls.
double bessel_j0(double x) { return ::j0(x); }
double bessel_j1(double x) { return ::j1(x); }
double bessel_y0(double x) { return ::y0(x); }
double bessel_y1(double x) { return ::y1(x); }

// Lanczos approximation (g = 7, nine terms) for x > 0: ln Gamma(x).
static double lanczos_log_gamma(double x) {
  const double s = 0.9999999999998099 + 676.5203681218851 / x - 1259.1392167224028 / (x + 1.0) +
                   771.3234287776531 / (x + 2.0) - 176.6150291621406 / (x + 3.0) +
                   12.507343278686905 / (x + 4.0) - 0.13857109526572012 / (x + 5.0) +
                   9.984369578019572e-6 / (x + 6.0) + 1.5056327351493116e-7 / (x + 7.0);
  // 0.9189385332046727 is ln(2 pi) / 2, and 6.5 is g - 1/2.
  return std::log(s) + 0.9189385332046727 - (x + 6.5) + (x - 0.5) * std::log(x + 6.5);
}

double log_gamma(double x, int* sign) {
  *sign = 1;
  if (x > 0.0) return lanczos_log_gamma(x);
  // Reflection: Gamma(x) Gamma(1 - x) = pi / sin(pi x).
  const double s = std::sin(3.141592653589793 * x);
  // For x = -0.5 the sine is -1, so the sign is -1 and the result is about 1.2655, the logarithm
  // of 3.5449.
  if (s < 0.0) *sign = -1;
  // A tolerance is needed because pi times a whole number is rounded and its sine is rarely
  // exactly 0. Points very close to a pole count as poles too.
  if (std::fabs(s) < 1e-8) return HUGE_VAL;
  // The first constant is ln(pi).
  return 1.1447298858494002 - lanczos_log_gamma(1.0 - x) - std::log(std::fabs(s));
}

double incomplete_gamma(double a, double x) {
  if (x < 0.0 || a <= 0.0) return -1.0;
  // Handled here because the logarithm of 0 below would be infinite.
  if (x == 0.0) return 0.0;
  if (x > 1e8) return 1.0;
  int sign = 1;
  // e^g is x^a e^-x / Gamma(a + 1). The sign can be ignored, as a + 1 is positive.
  const double g = a * std::log(x) - x - log_gamma(a + 1.0, &sign);
  // With a = 3, x = 10 takes the continued fraction and x = 4 the series.
  const bool fraction_side = x > 1.0 && x >= a + 2.0;
  // e^g underflows: P is 0 below the peak of the integrand and 1 above it to double
  // precision, which is the value, not a failure.
  if (g < -88.0) return fraction_side ? 1.0 : 0.0;
  if (fraction_side) {
    // Q = e^g a / (x + 1 - a - 1(1 - a) / (x + 3 - a - 2(2 - a) / (x + 5 - a - ...)))
    double a_previous = 1.0, b_previous = 0.0;  // A(-1), B(-1)
    double a_current = 0.0, b_current = 1.0;    // A(0), B(0)
    double approximation = 0.0;
    for (int n = 1; n <= 201; ++n) {
      const double numerator = n == 1 ? 1.0 : -(n - 1) * ((n - 1) - a);
      const double denominator = x + 2.0 * n - 1.0 - a;
      const double a_next = denominator * a_current + numerator * a_previous;
      const double b_next = denominator * b_current + numerator * b_previous;
      a_previous = a_current;
      b_previous = b_current;
      a_current = a_next;
      b_current = b_next;
      // Dividing all four terms by the same number keeps their ratio and prevents overflow.
      if (std::fabs(a_current) >= 1e37 || std::fabs(b_current) >= 1e37 ||
          std::fabs(a_previous) >= 1e37 || std::fabs(b_previous) >= 1e37) {
        a_previous /= 1e37;
        b_previous /= 1e37;
        a_current /= 1e37;
        b_current /= 1e37;
      }
      if (b_current == 0.0) continue;
      const double next = a_current / b_current;
      // The tolerance is relative for values below 1 and absolute above. The first step has no
      // earlier approximation to compare with.
      if (n > 1 && std::fabs(next - approximation) <= std::fmin(1e-8, 1e-8 * std::fabs(next)))
        return 1.0 - std::exp(g) * a * next;
      approximation = next;
    }
    return -1.0;
  }
  // P = e^g (1 + x/(a+1) + x^2/((a+1)(a+2)) + ...)
  double term = 1.0;
  double sum = 1.0;
  // For a = 1 and x = 1 the sum tends to e - 1 and e^g is 1/e, giving 0.632.
  for (int n = 1; n <= 201; ++n) {
    term *= x / (a + n);
    sum += term;
    if (term < 1e-8 * sum) return std::exp(g) * sum;
  }
  return -1.0;
}

double incomplete_beta_fraction(double a, double b, double x) {
  int sign = 1;
  // This is x^a (1 - x)^b / (a B(a, b)).
  const double prefactor =
      std::exp(a * std::log(x) + b * std::log(1.0 - x) + log_gamma(a + b, &sign) -
               log_gamma(a + 1.0, &sign) - log_gamma(b, &sign));
  // 1/(1 + d1/(1 + d2/(1 + ...))) by the forward recurrence A(n) = A(n-1) + d(n-1) A(n-2).
  double a_previous = 1.0, b_previous = 0.0;  // A(-1), B(-1)
  double a_current = 0.0, b_current = 1.0;    // A(0), B(0)
  double approximation = 0.0;
  bool have_approximation = false;
  for (int n = 1; n <= 201; ++n) {
    double numerator;
    if (n == 1) {
      numerator = 1.0;
    } else {
      const int k = n - 1;  // d(k)
      // k = 1 gives m = 0 and the odd form; k = 2 gives m = 1 and the even form. With a = b = 1,
      // d1 is -x and d2 is 0, so the fraction is 1 / (1 - x) and the result is x.
      const int m = k / 2;
      if (k % 2 == 0)
        numerator = m * (b - m) * x / ((a + 2.0 * m - 1.0) * (a + 2.0 * m));
      else
        numerator = -(a + m) * (a + b + m) * x / ((a + 2.0 * m) * (a + 2.0 * m + 1.0));
    }
    const double a_next = a_current + numerator * a_previous;
    const double b_next = b_current + numerator * b_previous;
    a_previous = a_current;
    b_previous = b_current;
    a_current = a_next;
    b_current = b_next;
    // A nearly zero denominator gives no usable quotient, but the recurrence goes on from it.
    if (std::fabs(b_current) < 1e-8) continue;
    const double next = a_current / b_current;
    if (have_approximation && std::fabs(next - approximation) < 1e-8 * std::fabs(next))
      return prefactor * next;
    approximation = next;
    have_approximation = true;
  }
  return -1.0;
}
