// Built-in functions of the formula language with their forward derivatives: elementary
// functions of a complex argument and special functions of real arguments.
#include <cmath>
#include <complex>

#include "parser/formula_internal.h"
#include "parser/special_functions.h"

namespace {

// The natural logarithm of 10. It turns natural logarithms into decimal ones and supplies the
// factor in the slope of log10.
constexpr double LN10 = 2.302585092994046;

// The derivative of a one-argument function, when requested and the argument's is not 0.
bool wants(const char* name, const _PARSER_VALUE& a) {
  // The name doubles as the request flag: a null name means only the value is wanted. An argument
  // derivative of 0 also ends the matter, so a constant argument never raises
  // derivative_undefined, even where the slope does not exist, as for sqrt(0) with a' = 0.
  return name != nullptr && a.derivative != 0.0;
}

// Failure is reported through the global parser_undefined, which nothing in these functions
// clears. The zero returned with it only fills the result's place on the stack, so a caller must
// test the flag and not the value.
_PARSER_VALUE undefined_complex() {
  parser_undefined = 1;
  return make_complex_value(0.0, 0.0);
}

// Like undefined_complex, but the placeholder is an integer, so the type of the pushed result
// differs.
_PARSER_VALUE undefined_integer() {
  parser_undefined = 1;
  return make_integer_value(0);
}

// alpha and beta of the inverse sine and cosine of x + iy.
void alpha_beta(double x, double y, double* alpha, double* beta) {
  // p and q are the distances from x + iy to -1 and to +1. Both callers come here with y = 0 and x
  // outside [-1, 1], where alpha is |x| and beta is the sign of x: x = 2 gives p = 3, q = 1, alpha
  // = 2, beta = 1.
  const double p = std::sqrt((x + 1.0) * (x + 1.0) + y * y);
  const double q = std::sqrt((x - 1.0) * (x - 1.0) + y * y);
  *alpha = (p + q) / 2.0;
  *beta = (p - q) / 2.0;
}

// Off the real axis the principal branches of the standard library hold in
// every quadrant; the hand-written alpha/beta forms lost the sign of the
// imaginary part there.
_PARSER_VALUE from_complex(std::complex<double> z) { return make_complex_value(z.real(), z.imag()); }

// The derivative d(f(a)) = f'(x) a' of a real argument x, or an undefined
// derivative where f' does not exist.
void set_derivative(_PARSER_VALUE* r, const char* name, const _PARSER_VALUE& a, bool exists,
                    double slope) {
  // When no derivative is requested, neither r nor derivative_undefined is touched.
  if (!wants(name, a)) return;
  // The finiteness test catches slopes that overflow or come out as not a number although the
  // caller says the derivative exists. They raise derivative_undefined and are not multiplied into
  // the result.
  if (exists && std::isfinite(slope))
    r->derivative = slope * a.derivative;
  else
    derivative_undefined = 1;
}

// Imaginary parts up to 1e-8 in size are accepted as rounding noise. The Bessel functions then go
// on with real(a) alone, so the small part is dropped without a message.
void require_real_bessel_argument(const _PARSER_VALUE& a) {
  if (std::fabs(imaginary(a)) > 1e-8)
    parser_error({"*** Parser error: Error when evaluating value for function definition:",
                  "\n\t\t\t", evaluation_text != nullptr ? evaluation_text : "", "\n",
                  "Can only do Bessel functions of reals."});
}

}  // namespace

// Shows the pattern of the functions below: pop the argument, compute the value from its real and
// imaginary parts, apply the chain rule if wants() agrees, push one result. The value rests on
// sin(x + iy) = sin x cosh y + i cos x sinh y; the separate real case keeps the imaginary part at
// exactly 0.
void builtin_sin(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  const double x = real(a), y = imaginary(a);
  _PARSER_VALUE r =
      y == 0.0 ? make_complex_value(std::sin(x), 0.0)
               : make_complex_value(std::sin(x) * std::cosh(y), std::cos(x) * std::sinh(y));
  if (wants(name, a)) r.derivative = a.derivative * std::cos(x);
  push_value(r);
}

void builtin_cos(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  const double x = real(a), y = imaginary(a);
  // cos(x + iy) = cos x cosh y - i sin x sinh y. For y = 0 the product could give a negative zero
  // as the imaginary part, which the real case avoids.
  _PARSER_VALUE r =
      y == 0.0 ? make_complex_value(std::cos(x), 0.0)
               : make_complex_value(std::cos(x) * std::cosh(y), -std::sin(x) * std::sinh(y));
  if (wants(name, a)) r.derivative = -a.derivative * std::sin(x);
  push_value(r);
}

void builtin_tan(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  const double x = real(a), y = imaginary(a);
  _PARSER_VALUE r;
  if (y == 0.0) {
    r = make_complex_value(std::tan(x), 0.0);
  } else {
    // The denominator of tan(x + iy) = (sin 2x + i sinh 2y) / (cos 2x + cosh 2y). For y != 0 it is
    // mathematically positive, but a tiny y can round cosh 2y to 1 and let it cancel against cos
    // 2x = -1.
    const double d = std::cos(2.0 * x) + std::cosh(2.0 * y);
    if (d == 0.0) {
      parser_undefined = 1;
      // The argument itself is pushed as the placeholder. Copying it brings its derivative along,
      // so that is reset to 0.
      r = a;
      r.derivative = 0.0;
    } else {
      r = make_complex_value(std::sin(2.0 * x) / d, std::sinh(2.0 * y) / d);
    }
  }
  if (wants(name, a)) {
    const double c = std::cos(x);
    // The derivative 1 / cos^2 x is given on the real axis only. The bound on |c| keeps c * c, at
    // least about 1e-100, from underflowing to 0 before the division.
    if (y == 0.0 && std::fabs(c) > 1e-50)
      r.derivative = a.derivative / (c * c);
    else
      derivative_undefined = 1;
  }
  push_value(r);
}

void builtin_asin(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  const double x = real(a), y = imaginary(a);
  _PARSER_VALUE r;
  // The real interval on which asin is real. The same flag later decides whether a derivative can
  // be given.
  const bool real_domain = y == 0.0 && std::fabs(x) <= 1.0;
  if (real_domain) {
    r = make_complex_value(std::asin(x), 0.0);
  } else if (y != 0.0) {
    r = from_complex(std::asin(std::complex<double>(x, y)));
  } else {
    double alpha, beta;
    alpha_beta(x, y, &alpha, &beta);
    if (beta > 1.0) beta = 1.0;
    // For real x beyond the interval the result is complex: x = 2 has alpha = 2 and beta = 1,
    // giving pi/2 - 1.317i, where 1.317 is ln(2 + sqrt 3).
    r = make_complex_value(std::asin(beta), -std::log(alpha + std::sqrt(alpha * alpha - 1.0)));
  }
  if (wants(name, a)) {
    // The slope 1 / sqrt(1 - x^2) is infinite at x = -1 and x = 1, so the end points have a value
    // but no derivative. At x = 0.6 it is 1 / sqrt(0.64) = 1.25.
    if (real_domain && 1.0 - x * x > 1e-99)
      r.derivative = a.derivative / std::sqrt(1.0 - x * x);
    else
      derivative_undefined = 1;
  }
  push_value(r);
}

void builtin_acos(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  const double x = real(a), y = imaginary(a);
  _PARSER_VALUE r;
  const bool real_domain = y == 0.0 && std::fabs(x) <= 1.0;
  if (real_domain) {
    r = make_complex_value(std::acos(x), 0.0);
  } else if (y != 0.0) {
    r = from_complex(std::acos(std::complex<double>(x, y)));
  } else {
    double alpha, beta;
    alpha_beta(x, y, &alpha, &beta);
    // Rounding in alpha_beta can leave beta slightly outside [-1, 1], where std::acos returns not
    // a number.
    beta = std::fmax(-1.0, std::fmin(1.0, beta));
    // The imaginary part has the opposite sign to that in builtin_asin, so that asin x + acos x
    // stays pi/2. x = 2 gives 0 + 1.317i and x = -2 gives pi + 1.317i.
    r = make_complex_value(std::acos(beta), std::log(alpha + std::sqrt(alpha * alpha - 1.0)));
  }
  if (wants(name, a)) {
    if (real_domain && 1.0 - x * x > 1e-99)
      r.derivative = -a.derivative / std::sqrt(1.0 - x * x);
    else
      derivative_undefined = 1;
  }
  push_value(r);
}

void builtin_atan(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  const double x = real(a), y = imaginary(a);
  _PARSER_VALUE r;
  if (y == 0.0) {
    // With y = 0 the general formula would also work, but this stays accurate and keeps the
    // imaginary part at exactly 0.
    r = make_complex_value(std::atan(x), 0.0);
  } else if (x == 0.0 && std::fabs(y) >= 1.0) {
    // On the imaginary axis from i and -i outwards, the function has its poles and branch cuts, so
    // no value is chosen there.
    r = undefined_complex();
  } else {
    // Using atan2 instead of atan of the quotient keeps the right quadrant when 1 - x^2 - y^2 is
    // negative. For 1 + i it is atan2(2, -1) / 2 = 1.017, with imaginary part ln(5 / 1) / 4 =
    // 0.402.
    r = make_complex_value(
        std::atan2(2.0 * x, 1.0 - x * x - y * y) / 2.0,
        std::log((x * x + (y + 1.0) * (y + 1.0)) / (x * x + (y - 1.0) * (y - 1.0))) / 4.0);
  }
  if (wants(name, a)) {
    if (y != 0.0)
      derivative_undefined = 1;
    else if (x * x + 1.0 < 1e99)
      r.derivative = a.derivative / (x * x + 1.0);
  }
  push_value(r);
}

// The operands were pushed as y, then x, so they come off in reverse order. Swapping the two pops
// would exchange the arguments. Imaginary parts are ignored.
void builtin_atan2(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE b = pop_value();  // x
  const _PARSER_VALUE a = pop_value();  // y
  const double y = real(a), x = real(b);
  _PARSER_VALUE r;
  // Two operands can each carry a derivative, so wants(), which looks at one, is not enough.
  const bool requested = name != nullptr && (a.derivative != 0.0 || b.derivative != 0.0);
  if (x == 0.0 && y == 0.0) {
    // The angle of the origin has no meaning, and the derivative formula would divide by 0 there.
    r = undefined_integer();
    if (requested) derivative_undefined = 1;
  } else {
    r = make_complex_value(std::atan2(y, x), 0.0);
    // The total derivative (y' x - x' y) / (x^2 + y^2). With y = x = 1, y' = 1 and x' = 0 it is
    // 1/2.
    if (requested) r.derivative = (a.derivative * x - b.derivative * y) / (x * x + y * y);
  }
  push_value(r);
}

void builtin_sinh(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  const double x = real(a), y = imaginary(a);
  // The real case is more than a shortcut: for large x, cosh x overflows to infinity, and infinity
  // times sin 0 would make the imaginary part not a number.
  _PARSER_VALUE r =
      y == 0.0 ? make_complex_value(std::sinh(x), 0.0)
               : make_complex_value(std::sinh(x) * std::cos(y), std::cosh(x) * std::sin(y));
  if (wants(name, a)) r.derivative = a.derivative * std::cosh(x);
  push_value(r);
}

void builtin_cosh(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  const double x = real(a), y = imaginary(a);
  // As in builtin_sinh, the real case avoids infinity times 0 in the imaginary part when sinh x
  // overflows.
  _PARSER_VALUE r =
      y == 0.0 ? make_complex_value(std::cosh(x), 0.0)
               : make_complex_value(std::cosh(x) * std::cos(y), std::sinh(x) * std::sin(y));
  if (wants(name, a)) r.derivative = a.derivative * std::sinh(x);
  push_value(r);
}

void builtin_tanh(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  const double x = real(a), y = imaginary(a);
  _PARSER_VALUE r;
  if (y == 0.0) {
    // sinh 2x / (cosh 2x + 1) overflows to inf/inf for large x; tanh x is the same value.
    r = make_complex_value(std::tanh(x), 0.0);
  } else {
    const double d = std::cosh(2.0 * x) + std::cos(2.0 * y);
    r = make_complex_value(std::sinh(2.0 * x) / d, std::sin(2.0 * y) / d);
  }
  if (wants(name, a)) {
    const double c = std::cosh(x);
    // For large |x| the square overflows to infinity and the quotient becomes 0, which is the
    // limit of 1 / cosh^2 x.
    r.derivative = a.derivative / (c * c);
  }
  push_value(r);
}

void builtin_asinh(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  const double x = real(a), y = imaginary(a);
  _PARSER_VALUE r;
  if (y == 0.0) {
    // ln(x + sqrt(x^2 + 1)) cancels for large negative x; asinh is the same value.
    r = make_complex_value(std::asinh(x), 0.0);
  } else if (x == 0.0 && std::fabs(y) <= 1.0) {
    // On the imaginary axis asinh(iy) = i asin y, which is real-valued asin only up to |y| = 1;
    // beyond that lie the branch cuts, reported as undefined.
    r = make_complex_value(0.0, std::asin(y));
  } else if (x == 0.0) {
    r = undefined_complex();
  } else {
    r = from_complex(std::asinh(std::complex<double>(x, y)));
  }
  if (wants(name, a)) {
    if (y == 0.0)
      r.derivative = a.derivative / std::sqrt(x * x + 1.0);
    else
      derivative_undefined = 1;
  }
  push_value(r);
}

void builtin_acosh(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  const double x = real(a), y = imaginary(a);
  _PARSER_VALUE r;
  if (y == 0.0 && std::fabs(x) <= 1.0) {
    // Between -1 and 1 the result is purely imaginary, acosh x = i acos x: x = 0 gives i pi/2, and
    // x = 1 gives 0.
    r = make_complex_value(0.0, std::acos(x));
  } else if (y == 0.0 && x > 1.0) {
    r = make_complex_value(std::acosh(x), 0.0);
  } else if (y == 0.0) {
    // ln(x + sqrt(x^2 - 1)) is not a number for x < -1.
    r = undefined_complex();
  } else {
    r = from_complex(std::acosh(std::complex<double>(x, y)));
  }
  // No branch computes a slope; any requested derivative is flagged as undefined, whatever the
  // value.
  if (wants(name, a)) derivative_undefined = 1;
  push_value(r);
}

void builtin_atanh(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  const double x = real(a), y = imaginary(a);
  _PARSER_VALUE r;
  if (y == 0.0 && std::fabs(x) >= 1.0) {
    // atanh has poles at -1 and 1, and the real axis beyond them is its branch cut.
    r = undefined_complex();
  } else if (x == 0.0) {
    r = make_complex_value(0.0, std::atan(y));
  } else {
    // For real x the first part reduces to ln((1 + x) / (1 - x)) / 2: x = 0.5 gives ln(2.25 /
    // 0.25) / 4 = 0.549, and atan2(0, 0.75) leaves the imaginary part 0.
    r = make_complex_value(
        std::log(((1.0 + x) * (1.0 + x) + y * y) / ((1.0 - x) * (1.0 - x) + y * y)) / 4.0,
        std::atan2(2.0 * y, 1.0 - x * x - y * y) / 2.0);
  }
  if (wants(name, a)) {
    if (std::fabs(x) < 1.0)
      r.derivative = a.derivative / (1.0 - x * x);
    else
      derivative_undefined = 1;
  }
  push_value(r);
}

void builtin_abs(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  const double x = real(a), y = imaginary(a);
  _PARSER_VALUE r;
  if (a.type == PARSER_INTEGER) {
    // Negating as unsigned avoids signed overflow, which is undefined behaviour, for -2147483648.
    // That one value wraps to itself and stays negative; all others give their magnitude.
    const uint32_t u = static_cast<uint32_t>(a.int_value);
    r = make_integer_value(static_cast<int32_t>(a.int_value < 0 ? 0u - u : u));
  } else {
    r = make_complex_value(y == 0.0 ? std::fabs(x) : std::hypot(x, y), 0.0);
  }
  // At x = 0, where |x| has a corner, the derivative is set to 0 and not flagged as undefined.
  if (wants(name, a)) r.derivative = x > 0.0 ? a.derivative : (x < 0.0 ? -a.derivative : 0.0);
  push_value(r);
}

void builtin_sgn(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  const double x = real(a);
  _PARSER_VALUE r;
  // Not a number fails both comparisons below and would otherwise pass as sign 0.
  if (std::isnan(x))
    r = undefined_integer();
  else
    r = make_integer_value(x > 0.0 ? 1 : (x < 0.0 ? -1 : 0));
  // The step at 0 has no slope. Elsewhere the function is flat, so nothing is computed.
  if (wants(name, a) && x == 0.0) derivative_undefined = 1;
  push_value(r);
}

void builtin_sqrt(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  const double x = real(a), y = imaginary(a);
  _PARSER_VALUE r;
  if (y != 0.0) {
    // The root in polar form: the square root of the modulus at half the angle. As phi lies within
    // [-pi, pi], the real part is not negative, which is the principal root. For 3 + 4i, m = 2.236
    // and phi / 2 = 0.4636, giving 2 + i.
    const double m = std::sqrt(std::hypot(x, y));
    const double phi = std::atan2(y, x);
    r = make_complex_value(m * std::cos(phi / 2.0), m * std::sin(phi / 2.0));
  } else if (x >= 0.0) {
    r = make_complex_value(std::sqrt(x), 0.0);
  } else {
    // A negative real argument gives an imaginary root instead of an error: sqrt(-4) is 2i.
    r = make_complex_value(0.0, std::sqrt(-x));
  }
  if (wants(name, a)) {
    // At 0 the slope is infinite, so the test is strict although sqrt(0) itself has a value.
    if (x > 0.0)
      r.derivative = a.derivative / (2.0 * std::sqrt(x));
    else
      derivative_undefined = 1;
  }
  push_value(r);
}

void builtin_exp(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  const double x = real(a), y = imaginary(a);
  const double e = std::exp(x);
  // For real arguments the product e * sin 0 is avoided, since it would be not a number once
  // exp(x) overflows to infinity.
  _PARSER_VALUE r =
      y == 0.0 ? make_complex_value(e, 0.0) : make_complex_value(e * std::cos(y), e * std::sin(y));
  if (wants(name, a)) r.derivative = a.derivative * e;
  push_value(r);
}

namespace {

// Principal logarithm ln|z| + i phi, shared by log and log10. Negative real numbers are valid and
// get the angle pi, so ln(-1) is pi i.
_PARSER_VALUE complex_log(double x, double y) {
  const double phi = y != 0.0 ? std::atan2(y, x) : (x >= 0.0 ? 0.0 : PARSER_PI);
  return make_complex_value(std::log(y == 0.0 ? std::fabs(x) : std::hypot(x, y)), phi);
}

}  // namespace

void builtin_log(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  const double x = real(a);
  _PARSER_VALUE r = complex_log(x, imaginary(a));
  if (wants(name, a)) {
    if (x > 0.0)
      r.derivative = a.derivative / x;
    else
      derivative_undefined = 1;
  }
  push_value(r);
}

void builtin_log10(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  const double x = real(a);
  _PARSER_VALUE r = complex_log(x, imaginary(a));
  // Changing the base divides both parts, the angle included: log10(-100) is 2 + 1.364i.
  r.re /= LN10;
  r.im /= LN10;
  if (wants(name, a)) {
    if (x > 0.0)
      r.derivative = a.derivative / (x * LN10);
    else
      derivative_undefined = 1;
  }
  push_value(r);
}

namespace {

// floor or ceil as a 32-bit integer; beyond that range (or not a number) undefined.
void integer_part(double v, const _PARSER_VALUE& a, const char* name) {
  // Converting an out-of-range double to int32_t is undefined behaviour, so the range is tested
  // first; not a number fails the test too. The callers have already rounded v, so the cast loses
  // nothing.
  _PARSER_VALUE r;
  if (v >= -2147483648.0 && v <= 2147483647.0)
    r = make_integer_value(static_cast<int32_t>(v));
  else
    r = undefined_integer();
  // A requested derivative is flagged for every argument, not only at the jumps.
  if (wants(name, a)) derivative_undefined = 1;
  push_value(r);
}

}  // namespace

void builtin_floor(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  integer_part(std::floor(real(a)), a, name);
}

// The range test applies after rounding: 2147483647.5 is valid for floor, but its ceiling
// 2147483648 no longer fits and becomes undefined.
void builtin_ceil(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  integer_part(std::ceil(real(a)), a, name);
}

// ---- Special functions ----

void builtin_besj0(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  require_real_bessel_argument(a);
  const double x = real(a);
  _PARSER_VALUE r = make_complex_value(bessel_j0(x), 0.0);
  set_derivative(&r, name, a, true, -bessel_j1(x));  // J0' = -J1
  push_value(r);
}

void builtin_besj1(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  require_real_bessel_argument(a);
  const double x = real(a);
  _PARSER_VALUE r = make_complex_value(bessel_j1(x), 0.0);
  // J1' = J0 - J1/x, with the limit 1/2 at 0.
  set_derivative(&r, name, a, true, x == 0.0 ? 0.5 : bessel_j0(x) - bessel_j1(x) / x);
  push_value(r);
}

void builtin_besy0(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  require_real_bessel_argument(a);
  const double x = real(a);
  // Y0 is real only for positive x and tends to minus infinity at 0, so other arguments are
  // undefined. The condition is repeated for the slope so that bessel_y1 is not called outside its
  // domain.
  _PARSER_VALUE r = x > 0.0 ? make_complex_value(bessel_y0(x), 0.0) : undefined_complex();
  set_derivative(&r, name, a, x > 0.0, x > 0.0 ? -bessel_y1(x) : 0.0);  // Y0' = -Y1
  push_value(r);
}

void builtin_besy1(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  require_real_bessel_argument(a);
  const double x = real(a);
  _PARSER_VALUE r = x > 0.0 ? make_complex_value(bessel_y1(x), 0.0) : undefined_complex();
  // Y1' = Y0 - Y1/x, the same recurrence as for J1, but without a finite limit at 0.
  set_derivative(&r, name, a, x > 0.0, x > 0.0 ? bessel_y0(x) - bessel_y1(x) / x : 0.0);
  push_value(r);
}

void builtin_erf(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  const double x = real(a);
  // erf|x| equals the incomplete gamma function P(1/2, x^2). Squaring loses the sign, which is put
  // back below because erf is odd: x = -1 gives p = 0.843 and the result -0.843. A negative p is
  // taken as failure.
  const double p = incomplete_gamma(0.5, x * x);
  _PARSER_VALUE r = p < 0.0 ? undefined_complex() : make_complex_value(x >= 0.0 ? p : -p, 0.0);
  set_derivative(&r, name, a, true, 2.0 / std::sqrt(PARSER_PI) * std::exp(-x * x));
  push_value(r);
}

void builtin_erfc(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  const double x = real(a);
  const double p = incomplete_gamma(0.5, x * x);
  // 1 - erf x, with erf x = -p for negative x: x = -1 gives 1 + 0.843 = 1.843.
  _PARSER_VALUE r =
      p < 0.0 ? undefined_complex() : make_complex_value(x >= 0.0 ? 1.0 - p : 1.0 + p, 0.0);
  set_derivative(&r, name, a, true, -2.0 / std::sqrt(PARSER_PI) * std::exp(-x * x));
  push_value(r);
}

void builtin_gamma(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  int sign = 1;
  // Works through the logarithm of |Gamma|, with the sign returned separately because Gamma is
  // negative on some intervals below 0. An l above 88, a magnitude over about 1.65e38, counts as
  // undefined; not a number needs its own test, as it fails the comparison.
  const double l = log_gamma(real(a), &sign);
  _PARSER_VALUE r =
      l > 88.0 || std::isnan(l) ? undefined_integer() : make_complex_value(sign * std::exp(l), 0.0);
  // The digamma function is not part of the language.
  set_derivative(&r, name, a, false, 0.0);
  push_value(r);
}

void builtin_lgamma(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  int sign = 1;
  // The sign is required by the call but dropped, so the result is the logarithm of |Gamma|.
  _PARSER_VALUE r = make_complex_value(log_gamma(real(a), &sign), 0.0);
  set_derivative(&r, name, a, false, 0.0);
  push_value(r);
}

// The arguments a, b, x come off the stack in reverse order.
void builtin_ibeta(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE vx = pop_value();
  const _PARSER_VALUE vb = pop_value();
  const _PARSER_VALUE va = pop_value();
  const double a = real(va), b = real(vb), x = real(vx);
  _PARSER_VALUE r;
  // The negated comparisons also reject arguments that are not a number, which a plain a <= 0.0
  // would let through.
  if (!(a > 0.0) || !(b > 0.0) || !(x >= 0.0) || !(x <= 1.0)) {
    r = undefined_integer();
  } else if (x == 0.0 || x == 1.0) {
    // The function runs from 0 at x = 0 to 1 at x = 1, so x is the value itself at both ends.
    r = make_complex_value(x, 0.0);
  } else {
    // Past the mean a / (a + b) the symmetry I_x(a, b) = 1 - I_(1-x)(b, a) is used. For a = 2, b =
    // 3, x = 0.5, 2 < 2.5 holds, so the swapped call gives 0.3125 and the result is 0.6875.
    const bool reflect = a < (a + b) * x;
    const double fraction =
        reflect ? incomplete_beta_fraction(b, a, 1.0 - x) : incomplete_beta_fraction(a, b, x);
    // The failure value must be tested before the reflection, since 1 minus a negative number
    // would look like a result.
    if (fraction < 0.0)
      r = undefined_integer();
    else
      r = make_complex_value(reflect ? 1.0 - fraction : fraction, 0.0);
  }
  // d/dx I_x(a, b) = x^(a-1) (1-x)^(b-1) / B(a, b); none in a or b.
  if (name != nullptr && (va.derivative != 0.0 || vb.derivative != 0.0)) {
    // This takes precedence over a derivative in x: once a or b varies, the total derivative is
    // unknown.
    derivative_undefined = 1;
  } else if (wants(name, vx)) {
    int sign = 1;
    const bool inside = a > 0.0 && b > 0.0 && x > 0.0 && x < 1.0;
    // Summing logarithms keeps large powers and gamma values from overflowing before they cancel.
    // The signs can be ignored, as Gamma is positive for positive a and b. For a = 2, b = 3, x =
    // 0.5 the slope is 0.125 * 24 / 2 = 1.5.
    const double log_slope = inside ? (a - 1.0) * std::log(x) + (b - 1.0) * std::log1p(-x) +
                                          log_gamma(a + b, &sign) - log_gamma(a, &sign) -
                                          log_gamma(b, &sign)
                                    : 0.0;
    set_derivative(&r, name, vx, inside, std::exp(log_slope));
  }
  push_value(r);
}

void builtin_igamma(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE vx = pop_value();
  const _PARSER_VALUE va = pop_value();
  const double a = real(va), x = real(vx);
  // As in builtin_erf, a negative return is treated as failure.
  const double p = incomplete_gamma(a, x);
  _PARSER_VALUE r = p < 0.0 ? undefined_integer() : make_complex_value(p, 0.0);
  // d/dx P(a, x) = x^(a-1) e^-x / Gamma(a); none in a.
  if (name != nullptr && va.derivative != 0.0) {
    derivative_undefined = 1;
  } else if (wants(name, vx)) {
    int sign = 1;
    // At x = 0 the value may exist, but log(x) does not, so the derivative is reported as
    // undefined there.
    const bool inside = a > 0.0 && x > 0.0;
    const double log_slope = inside ? (a - 1.0) * std::log(x) - x - log_gamma(a, &sign) : 0.0;
    set_derivative(&r, name, vx, inside, std::exp(log_slope));
  }
  push_value(r);
}

void builtin_rand(const _PARSER_ACTION*, const char*) {
  // The argument is not used but must still be popped, so that the call takes one value and leaves
  // one.
  pop_value();
  // A constant whatever the argument: its derivative is 0.
  push_value(make_complex_value(477723698 * 4.656613057e-10, 0.0));
}
