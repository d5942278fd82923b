// The formula language evaluated: one table of (text, t, value, derivative or error) over the
// language's operators, integers, complex values, built-in and special functions.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include "parser/formula_fixture.h"

namespace {

// Compiles short formula texts and checks what evaluating them gives: a value, a derivative with
// respect to the caller's variable, or the message of a logic error. One loop walks a table for
// the bulk of the language, and separate tests cover what a row can't express, such as exact
// messages, limits on stack and calls, several variables and the lifetime of sets. Apart from the
// last test, which holds two sets of its own, the tests go through the fixture: compile() replaces
// set_, and value_at() and derivative_at() evaluate whatever set_ holds, so compile() has to come
// first.
constexpr double kUnchecked = std::numeric_limits<double>::quiet_NaN();
const double kPi = 3.141592653589793;
// The loop never compares this number, because a row with a value_error leaves before the value is
// looked at. Used without a message it would pass for an ordinary expected 0, so the two belong
// together.
const double kUndefined = 0.0;  // placeholder where value_error is given

// A row takes one of three forms: a value error alone, a value with a derivative error, or a value
// with a derivative that may be left unchecked. When value_error is set, the value, both
// derivative columns and the tolerance are ignored; when derivative_error is set, the value is
// still checked but the number in derivative is not.
struct Case {
  // Compiled with "t" as the only caller variable. A row that names its parameter otherwise either
  // doesn't use it, as "f(x) = {1, 2} * {1, -2};;", or expects the complaint, as "f(s) = s;;" with
  // "Undefined variable: s".
  const char* text;
  // Matters even for some constant formulas, since the error text quotes it: "1/0" at 0.5 has to
  // report t=0.500000.
  double t;
  double value;
  const char* value_error;  // substring of the evaluation's logic error, or null
  // Kept as a number so that NaN can mark "not checked". NaN is unequal to itself, so the loop has
  // to ask std::isnan and can't compare with kUnchecked.
  double derivative;        // d/dt, or kUnchecked
  // Substring of the error expected from differentiating at a point where the value itself exists.
  // sqrt(t) at 0 is such a case: the value is 0, but the slope 1/(2*sqrt(t)) has no finite value
  // there.
  const char* derivative_error;
  // Relative for results larger than 1 in magnitude and absolute below that; 0 demands exact
  // equality. Rows of integer arithmetic use 0, since a deviation there would mean a different
  // rule and not rounding.
  double tolerance;
};

// Stops before the number so that rows with different t can share it. The complete report is
// compared in UndefinedResultReportNamesFunctionAndPoint.
const char* const kUndefinedResult = "Undefined result in point: t=";

// Integer literals are computed in 32 bits and wrap: 65536 * 65536 is 2**32, which leaves 0, so
// adding 7 gives 7, and 2**40 leaves 0. A literal that doesn't fit, such as 3000000000, stays a
// floating value. Division truncates toward zero, so -7/2 is -3, and % cuts its operands to
// integers first, so 7.9 % 3 is 7 % 3 = 1, while 1e10 % 3 is an error. Powers group from the
// right, 2**3**2 = 2**9 = 512, and bind tighter than a leading minus, -2**2 = -4.
const Case kCases[] = {
    // Operators, precedence and integer arithmetic.
    {"f(t) = 2*t;;", 1.5, 3.0, nullptr, 2.0, nullptr, 0},
    {"f(t) = 7/2;;", 0, 3.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = 7.0/2;;", 0, 3.5, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = -7/2;;", 0, -3.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = -2**2;;", 0, -4.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = 2**-2;;", 0, 0.25, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = 2**3**2;;", 0, 512.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = 3!;;", 0, 6.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = 3!**2;;", 0, 36.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = 2**3!;;", 0, 64.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = 3!!;;", 0, 720.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = 1 + +2 - -3 * (4 - 1);;", 0, 12.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = 2147483647 + 1;;", 0, -2147483648.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = (-2147483647 - 1) / -1;;", 0, -2147483648.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = -(-2147483647 - 1);;", 0, -2147483648.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = abs(-2147483647 - 1);;", 0, -2147483648.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = 65536 * 65536 + 7;;", 0, 7.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = 3000000000;;", 0, 3e9, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = 7 % -3;;", 0, 1.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = -7 % 3;;", 0, -1.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = 7.9 % 3;;", 0, 1.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = (-2147483647 - 1) % -1;;", 0, 0.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = 7 % 0;;", 0.5, kUndefined, kUndefinedResult, kUnchecked, nullptr, 0},
    {"f(t) = 1e10 % 3;;", 0, kUndefined, kUndefinedResult, kUnchecked, nullptr, 0},
    {"f(t) = 1/0;;", 0.5, kUndefined, "Undefined result in point: t=0.500000", kUnchecked, nullptr,
     0},
    {"f(t) = 1.0/0;;", 0.5, kUndefined, kUndefinedResult, kUnchecked, nullptr, 0},
    // Powers.
    {"f(t) = 0**0;;", 0, 1.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = 0**-1;;", 0, kUndefined, kUndefinedResult, kUnchecked, nullptr, 0},
    {"f(t) = 0**0.0;;", 0, 1.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = 0**-1.0;;", 0, kUndefined, kUndefinedResult, kUnchecked, nullptr, 0},
    {"f(t) = (-8)**(1.0/3);;", 0, 1.0, nullptr, kUnchecked, nullptr, 1e-14},
    {"f(t) = 2**31;;", 0, -2147483648.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = 2**40;;", 0, 0.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = (-1)**2147483647;;", 0, -1.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = (-1)**(-2147483647 - 1);;", 0, 1.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = 2**0.5;;", 0, 1.4142135623730951, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = 2.0**-2;;", 0, 0.25, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = {0, 1}**2;;", 0, -1.0, nullptr, kUnchecked, nullptr, 1e-15},
    {"f(t) = t**3;;", 2, 8.0, nullptr, 12.0, nullptr, 0},
    {"f(t) = 2**t;;", 3, 8.0, nullptr, 8.0 * std::log(2.0), nullptr, 1e-14},
    // d(u^v) = u^v (v' ln u + v u'/u).
    {"f(t) = t**t;;", 2, 4.0, nullptr, 4 * (std::log(2.0) + 1), nullptr, 1e-15},
    {"f(t) = (-t)**t;;", 2, 4.0, nullptr, kUnchecked, kUndefinedResult, 1e-14},
    // Complex values; the result is the real part.
    {"f(x) = {1, 2} * {1, -2};;", 0, 5.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = {1, 2} / {1, 2};;", 0, 1.0, nullptr, kUnchecked, nullptr, 1e-15},
    {"f(t) = sqrt(-4);;", 0, 0.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = sqrt(-4) * sqrt(-4);;", 0, -4.0, nullptr, kUnchecked, nullptr, 1e-15},
    {"f(t) = exp({0, 1} * PI);;", 0, -1.0, nullptr, kUnchecked, nullptr, 1e-15},
    {"f(t) = abs({3, 4});;", 0, 5.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = log({0, 1}) * {0, -1};;", 0, kPi / 2, nullptr, kUnchecked, nullptr, 1e-15},
    // Constants and functions of the set.
    {"a = 2; f(t) = a*t;;", 3, 6.0, nullptr, 2.0, nullptr, 0},
    {"f(t) = PI;;", 0, kPi, nullptr, kUnchecked, nullptr, 0},
    {"PI = 3; f(t) = PI;;", 0, 3.0, nullptr, kUnchecked, nullptr, 0},
    {"g(x) = x*2; f(t) = g(t) + 1;;", 2, 5.0, nullptr, 2.0, nullptr, 0},
    {"g(a, b) = a - b; f(t) = g(t, 1);;", 3, 2.0, nullptr, 1.0, nullptr, 0},
    {"g(x) = x*x; h(x) = g(x) + g(2*x); f(t) = h(t);;", 1, 5.0, nullptr, 10.0, nullptr, 0},
    {"g(x) = x*2; a = g(3); f(t) = a + t;;", 1, 7.0, nullptr, 1.0, nullptr, 0},
    {"g(a,b,c,d,e) = a+b+c+d+e; f(t) = g(1,2,3,4,5,6,7);;", 0, 15.0, nullptr, kUnchecked, nullptr,
     0},
    {"f(s) = s;;", 1, kUndefined, "Undefined variable: s", kUnchecked, nullptr, 0},
    {"f(t) = g(t);;", 1, kUndefined, "Undefined function: g", kUnchecked, nullptr, 0},
    {"f(t) = atan2(1);;", 0, kUndefined,
     "Stack underflow (function call with missing parameters ?)", kUnchecked, nullptr, 0},
    {"f(t) = sin(t, t);;", 0, kUndefined, "stack not empty", kUnchecked, nullptr, 0},
    {"g(x) = g(x); f(t) = g(t);;", 0, kUndefined, "Too many nested function calls", kUnchecked,
     nullptr, 0},
    // Factorial, floor, ceil, sgn.
    {"f(t) = 200!;;", 0, kUndefined, kUndefinedResult, kUnchecked, nullptr, 0},
    {"f(t) = 1e300!;;", 0, kUndefined, kUndefinedResult, kUnchecked, nullptr, 0},
    {"f(t) = (-1e300)!;;", 0, 1.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = 3.7!;;", 0, 6.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = 170! / 169!;;", 0, 170.0, nullptr, kUnchecked, nullptr, 1e-12},
    {"f(t) = floor(-2.5);;", 0, -3.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = floor(7.5)/2;;", 0, 3.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = ceil(-2.5);;", 0, -2.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = floor(1e10);;", 0, kUndefined, kUndefinedResult, kUnchecked, nullptr, 0},
    {"f(t) = floor(t);;", 1.5, 1.0, nullptr, kUnchecked, kUndefinedResult, 0},
    {"f(t) = sgn(t);;", -3, -1.0, nullptr, 0.0, nullptr, 0},
    {"f(t) = sgn(t);;", 0, 0.0, nullptr, kUnchecked, kUndefinedResult, 0},
    // Elementary functions and their derivatives.
    {"f(t) = sin(t);;", 1, std::sin(1.0), nullptr, std::cos(1.0), nullptr, 0},
    {"f(t) = cos(2*t);;", 1, std::cos(2.0), nullptr, -2 * std::sin(2.0), nullptr, 1e-15},
    {"f(t) = tan(t);;", 0.5, std::tan(0.5), nullptr, 1 / (std::cos(0.5) * std::cos(0.5)), nullptr,
     1e-15},
    {"f(t) = asin(t);;", 0.5, kPi / 6, nullptr, 1 / std::sqrt(0.75), nullptr, 1e-15},
    {"f(t) = asin(t);;", 1, kPi / 2, nullptr, kUnchecked, kUndefinedResult, 1e-15},
    {"f(t) = acos(t);;", 0.5, kPi / 3, nullptr, -1 / std::sqrt(0.75), nullptr, 1e-15},
    {"f(t) = atan(t);;", 1, kPi / 4, nullptr, 0.5, nullptr, 1e-15},
    {"f(t) = atan2(t, 1);;", 1, kPi / 4, nullptr, 0.5, nullptr, 1e-15},
    {"f(t) = atan2(0, 0);;", 0, kUndefined, kUndefinedResult, kUnchecked, nullptr, 0},
    {"f(t) = sinh(t);;", 1, std::sinh(1.0), nullptr, std::cosh(1.0), nullptr, 1e-15},
    {"f(t) = cosh(t);;", 1, std::cosh(1.0), nullptr, std::sinh(1.0), nullptr, 1e-15},
    {"f(t) = tanh(t);;", 0, 0.0, nullptr, 1.0, nullptr, 0},
    {"f(t) = tanh(t);;", 400, 1.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = asinh(t);;", 0, 0.0, nullptr, 1.0, nullptr, 0},
    {"f(t) = asinh(t);;", -1e10, -std::log(2e10), nullptr, kUnchecked, nullptr, 1e-12},
    {"f(t) = acosh(2);;", 0, std::log(2 + std::sqrt(3.0)), nullptr, kUnchecked, nullptr, 1e-15},
    {"f(t) = acosh(-2);;", 0, kUndefined, kUndefinedResult, kUnchecked, nullptr, 0},
    {"f(t) = acosh(t);;", 2, std::log(2 + std::sqrt(3.0)), nullptr, kUnchecked, kUndefinedResult,
     1e-15},
    {"f(t) = atanh(t);;", 0.5, 0.5 * std::log(3.0), nullptr, 1 / 0.75, nullptr, 1e-15},
    {"f(t) = atanh(1);;", 0, kUndefined, kUndefinedResult, kUnchecked, nullptr, 0},
    {"f(t) = abs(t);;", -2, 2.0, nullptr, -1.0, nullptr, 0},
    {"f(t) = sqrt(t);;", 4, 2.0, nullptr, 0.25, nullptr, 0},
    {"f(t) = sqrt(t);;", 0, 0.0, nullptr, kUnchecked, kUndefinedResult, 0},
    {"f(t) = exp(t);;", 1, std::exp(1.0), nullptr, std::exp(1.0), nullptr, 1e-15},
    {"f(t) = exp(100);;", 0, kUndefined, kUndefinedResult, kUnchecked, nullptr, 0},
    {"f(t) = log(t);;", 2, std::log(2.0), nullptr, 0.5, nullptr, 1e-15},
    {"f(t) = log(0);;", 0, kUndefined, kUndefinedResult, kUnchecked, nullptr, 0},
    {"f(t) = log(-1);;", 0, 0.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = log10(t);;", 1000, 3.0, nullptr, 1 / (1000 * std::log(10.0)), nullptr, 1e-15},
    {"f(t) = 2*sin(t)*cos(t) - sin(2*t);;", 0.7, 0.0, nullptr, 0.0, nullptr, 1e-15},
    // Special functions against known values.
    {"f(t) = besj0(1);;", 0, 0.7651976865579666, nullptr, kUnchecked, nullptr, 1e-15},
    {"f(t) = besj1(1);;", 0, 0.44005058574493355, nullptr, kUnchecked, nullptr, 1e-15},
    {"f(t) = besj0(-1) - besj0(1);;", 0, 0.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = besj1(-1) + besj1(1);;", 0, 0.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = besj0(10);;", 0, -0.2459357644513483, nullptr, kUnchecked, nullptr, 1e-15},
    {"f(t) = besy0(1);;", 0, 0.08825696421567697, nullptr, kUnchecked, nullptr, 1e-15},
    {"f(t) = besy1(1);;", 0, -0.7812128213002887, nullptr, kUnchecked, nullptr, 1e-15},
    {"f(t) = besy0(0);;", 0, kUndefined, kUndefinedResult, kUnchecked, nullptr, 0},
    {"f(t) = besj0({1, 1});;", 0, kUndefined, "Can only do Bessel functions of reals.", kUnchecked,
     nullptr, 0},
    {"f(t) = erf(1);;", 0, 0.8427007929497149, nullptr, kUnchecked, nullptr, 1e-8},
    {"f(t) = erf(-1);;", 0, -0.8427007929497149, nullptr, kUnchecked, nullptr, 1e-8},
    {"f(t) = erf(3);;", 0, 0.9999779095030014, nullptr, kUnchecked, nullptr, 1e-8},
    {"f(t) = erfc(1);;", 0, 0.15729920705028513, nullptr, kUnchecked, nullptr, 1e-8},
    {"f(t) = erf(10);;", 0, 1.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = erfc(10);;", 0, 0.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = erfc(20000);;", 0, 0.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = erfc(-20000);;", 0, 2.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = gamma(0.5);;", 0, std::sqrt(kPi), nullptr, kUnchecked, nullptr, 1e-14},
    {"f(t) = gamma(-0.5);;", 0, -2 * std::sqrt(kPi), nullptr, kUnchecked, nullptr, 1e-13},
    {"f(t) = gamma(5);;", 0, 24.0, nullptr, kUnchecked, nullptr, 1e-12},
    {"f(t) = gamma(0);;", 0, kUndefined, kUndefinedResult, kUnchecked, nullptr, 0},
    {"f(t) = gamma(40);;", 0, kUndefined, kUndefinedResult, kUnchecked, nullptr, 0},
    {"f(t) = lgamma(10);;", 0, std::log(362880.0), nullptr, kUnchecked, nullptr, 1e-13},
    {"f(t) = igamma(1, 2);;", 0, 1 - std::exp(-2.0), nullptr, kUnchecked, nullptr, 1e-8},
    {"f(t) = igamma(3, 1);;", 0, 1 - 2.5 * std::exp(-1.0), nullptr, kUnchecked, nullptr, 1e-8},
    {"f(t) = igamma(0, 1);;", 0, kUndefined, kUndefinedResult, kUnchecked, nullptr, 0},
    {"f(t) = ibeta(2, 3, 0.4);;", 0, 0.5248, nullptr, kUnchecked, nullptr, 1e-8},
    {"f(t) = ibeta(2, 3, 0.9);;", 0, 0.9963, nullptr, kUnchecked, nullptr, 1e-8},
    {"f(t) = ibeta(2, 3, 1);;", 0, 1.0, nullptr, kUnchecked, nullptr, 0},
    {"f(t) = ibeta(2, 3, 1.5);;", 0, kUndefined, kUndefinedResult, kUnchecked, nullptr, 0},
    {"f(t) = rand(t);;", 5, 0.22245744097451248, nullptr, kUnchecked, nullptr, 1e-15},
    // Analytic derivatives of the special functions, or an error where none exists.
    {"f(t) = besj0(t);;", 0, 1.0, nullptr, 0.0, nullptr, 0},
    {"f(t) = besj0(t);;", 2, 0.22389077914123567, nullptr, -0.5767248077568734, nullptr, 1e-14},
    {"f(t) = besj1(t);;", 2, 0.5767248077568734, nullptr, 0.22389077914123567 - 0.5767248077568734 / 2,
     nullptr, 1e-14},
    {"f(t) = besj1(t);;", 0, 0.0, nullptr, 0.5, nullptr, 0},
    {"f(t) = besy0(t);;", 1, 0.08825696421567697, nullptr, 0.7812128213002887, nullptr, 1e-14},
    {"f(t) = besy1(t);;", 1, -0.7812128213002887, nullptr, 0.08825696421567697 + 0.7812128213002887,
     nullptr, 1e-14},
    {"f(t) = erf(2*t);;", 0.5, 0.8427007929497149, nullptr, 4 / std::sqrt(kPi) * std::exp(-1.0),
     nullptr, 1e-8},
    {"f(t) = erfc(t);;", 1, 0.15729920705028513, nullptr, -2 / std::sqrt(kPi) * std::exp(-1.0),
     nullptr, 1e-8},
    {"f(t) = igamma(1, t);;", 2, 1 - std::exp(-2.0), nullptr, std::exp(-2.0), nullptr, 1e-8},
    {"f(t) = ibeta(2, 3, t);;", 0.4, 0.5248, nullptr, 1.728, nullptr, 1e-8},
    {"f(t) = ibeta(t, 3, 0.4);;", 2, 0.5248, nullptr, kUnchecked, kUndefinedResult, 1e-8},
    {"f(t) = gamma(t);;", 5, 24.0, nullptr, kUnchecked, kUndefinedResult, 1e-12},
    {"f(t) = lgamma(t);;", 5, std::log(24.0), nullptr, kUnchecked, kUndefinedResult, 1e-12},
    {"f(t) = rand(t);;", 5, 0.22245744097451248, nullptr, 0.0, nullptr, 1e-15},
    {"f(t) = t % 3;;", 7.5, 1.0, nullptr, kUnchecked, kUndefinedResult, 0},
    {"f(t) = t!;;", 3.5, 6.0, nullptr, kUnchecked, kUndefinedResult, 0},
};

// A failed expectation doesn't end the loop, so one run reports every row that deviates. An
// exception from compile() is not caught here and would end the test at that row.
TEST_F(FormulaTest, TableOfValuesDerivativesAndErrors) {
  for (const Case& c : kCases) {
    // The expectations below share the same source lines for all rows, so without this trace a
    // failure wouldn't tell which formula it belongs to.
    SCOPED_TRACE(std::string(c.text) + " at t=" + std::to_string(c.t));
    // Stands outside logic_error_of on purpose of the table's meaning: errors listed in it belong
    // to evaluation. Even "f(t) = g(t);;" with no g has to compile and may complain only when a
    // value is asked for.
    compile(c.text);
    if (c.value_error != nullptr) {
      EXPECT_NE(logic_error_of([&] { value_at(c.t); }).find(c.value_error), std::string::npos)
          << logic_error_of([&] { value_at(c.t); });
      // The value column holds just the placeholder in such a row, so neither comparison below
      // would mean anything.
      continue;
    }
    // The scale is never below 1, which keeps the allowance usable for expected values at or near
    // 0. For asinh(-1e10) the value is -ln(2e10), about -23.7, so 1e-12 allows about 2.4e-11.
    // Complex results arrive as their real part: (-8)**(1.0/3) is the principal root 2*(cos 60° +
    // i sin 60°), hence the expected 1 and not -2.
    EXPECT_NEAR(value_at(c.t), c.value, c.tolerance * std::fmax(1.0, std::fabs(c.value)));
    if (c.derivative_error != nullptr) {
      // Needs an evaluation of its own, because value_at() passes no variable to differentiate by.
      // For "t % 3" at 7.5 the value above is 7 % 3 = 1, and only this second run may fail.
      EXPECT_NE(logic_error_of([&] { derivative_at(c.t); }).find(c.derivative_error),
                std::string::npos);
    } else if (!std::isnan(c.derivative)) {
      // Scaled by the derivative's own size, which can differ much from that of the value. For
      // ibeta(2, 3, t) at 0.4 the expected slope is the beta density 12*t*(1 - t)**2 = 12 * 0.4 *
      // 0.36 = 1.728.
      EXPECT_NEAR(derivative_at(c.t), c.derivative,
                  c.tolerance * std::fmax(1.0, std::fabs(c.derivative)));
    }
  }
}

// The inverse functions of a complex argument against the standard library's
// principal branches, in all four quadrants: real part from f(z), imaginary
// part from f(z) * {0, -1}.
TEST_F(FormulaTest, ComplexInverseFunctionsMatchTheStandardBranchesInEveryQuadrant) {
  using C = std::complex<double>;
  // The name is pasted into the formula text, so it must be spelled as the formula language spells
  // the function. The pointer's type picks the std::complex<double> overload out of the overloaded
  // std functions.
  const struct {
    const char* name;
    C (*reference)(const C&);
  } functions[] = {{"asin", std::asin}, {"acos", std::acos}, {"asinh", std::asinh},
                   {"acosh", std::acosh}};
  for (const auto& f : functions) {
    // A wrong choice of branch shows as a flipped sign or a shift by a multiple of pi, and only on
    // some sides of a cut. The points at ±2.5 lie on both sides of the real axis beyond ±1, where
    // asin and acos have their cuts, and those at ±3 lie beyond ±i, where asinh has its own. None
    // of the points is on a cut.
    for (const C z : {C(0.6, 0.8), C(-0.6, 0.8), C(-0.6, -0.8), C(0.6, -0.8), C(2.5, 0.3),
                      C(-2.5, 0.3), C(-2.5, -0.3), C(2.5, -0.3), C(0.25, 3), C(-0.25, -3)}) {
      // std::to_string writes six decimals, enough for these coordinates of at most two. A finer
      // coordinate would be rounded in the text while the reference still got the full one, and
      // the two results would drift apart.
      const std::string call = std::string(f.name) + "({" + std::to_string(z.real()) + ", " +
                               std::to_string(z.imag()) + "})";
      SCOPED_TRACE(call);
      const C expected = f.reference(z);
      compile("f(t) = " + call + ";;");
      EXPECT_NEAR(value_at(0), expected.real(), 1e-14);
      // An evaluation hands back only the real part, so the imaginary one is turned into its
      // place: (a + bi) * (-i) = b - ai. A result of 1 + 2i becomes 2 - i and is read as 2.
      compile("f(t) = " + call + " * {0, -1};;");
      EXPECT_NEAR(value_at(0), expected.imag(), 1e-14);
    }
  }
}

// Compares the whole message, line break included, where the table looks only for a part. The
// point is printed with six decimals, so 0.5 appears as 0.500000.
TEST_F(FormulaTest, UndefinedResultReportNamesFunctionAndPoint) {
  compile("f(t) = 1/0;;");
  EXPECT_EQ(logic_error_of([&] { value_at(0.5); }),
            "*** Parser error: Evaluation error for function 'f' :\n Undefined result in point: "
            "t=0.500000");
  // The report has to reach both of these texts although the evaluation ends in an exception, so
  // it must be written before the throw leaves the evaluator.
  EXPECT_NE(stderr_text().find("Undefined result in point: t=0.500000"), std::string::npos);
  EXPECT_NE(check_text().find("Undefined result in point: t=0.500000"), std::string::npos);
}

// A wrong number of arguments is noticed on the value stack during evaluation and not by
// compile(). atan2 wants two values and finds one, which gives the underflow; sin takes one of its
// two and leaves the other behind, which gives "stack not empty". Both messages quote the
// definition with its closing ";;".
TEST_F(FormulaTest, StackMessagesCarryTheDefinitionText) {
  compile("f(t) = atan2(1);;");
  EXPECT_EQ(logic_error_of([&] { value_at(0); }),
            "\n*** Parser error: Error in evaluating parsed function definition:\n\t\t\tf(t) = "
            "atan2(1);;\nStack underflow (function call with missing parameters ?)\n");
  compile("f(t) = sin(t, t);;");
  EXPECT_EQ(logic_error_of([&] { value_at(0); }),
            "\nParser error:  internal error--stack not empty for:\n\t\tf(t) = sin(t, t);; \n "
            "(function called with too many parameters ?)\n");
}

// Separates two limits that a recursive formula can run into: the room for waiting operands and
// the depth of nested calls. The order of the operands around "+" decides which one is met first.
TEST_F(FormulaTest, StackHoldsOneHundredWaitingValues) {
  // Every level of g leaves one value waiting for its "+".
  compile("[0 < t] g(t) = 1 + g(t - 1); f(t) = g(t);;");
  // Levels run at 50.5, 49.5 and so on down to 0.5, which makes 51, and g(-0.5) adds 0. At 150.5
  // there would be 151 waiting values.
  EXPECT_EQ(value_at(50.5), 51.0);
  EXPECT_NE(logic_error_of([&] { value_at(150.5); }).find("Stack overflow !"), std::string::npos);
  // Recursion that leaves nothing waiting reaches the depth limit instead.
  compile("[0 < t] g(t) = g(t - 1) + 1; f(t) = g(t);;");
  // With the call on the left, the 1 is pushed only after the call returns, so 501 nested levels
  // succeed where 151 waiting values did not. The depth limit is met somewhere below the 5001
  // levels of the next line.
  EXPECT_EQ(value_at(500.5), 501.0);
  EXPECT_NE(logic_error_of([&] { value_at(5000.5); }).find("Too many nested function calls"),
            std::string::npos);
}

// Two calls at each level double the work with every level: the machine stops after a hundred
// thousand calls instead of running for ever.
TEST_F(FormulaTest, CallsOfOneEvaluationAreBounded) {
  // Multiplying the first call by 0 keeps the result at one per level while the call is still
  // carried out, so the value stays easy to predict and only the work doubles.
  compile("[0 < t] g(t) = g(t - 1)*0 + g(t - 1) + 1; f(t) = g(t);;");
  EXPECT_EQ(value_at(15), 15.0);  // 2**16 - 1 calls
  // Only 21 levels deep, far from the depth limit, but it would take 2**21 - 1 = 2097151 calls.
  // That is why calls have to be counted as well as nested.
  EXPECT_NE(logic_error_of([&] { value_at(20); })
                .find("Too many function calls (function calling itself more than once at each "
                      "level ?)"),
            std::string::npos);
  // The count starts again with every evaluation.
  EXPECT_EQ(value_at(15), 15.0);
  // The input the fuzzer found: without the bound it ran for hours.
  compile("[0 < t] g(t) = g(t * 9)!+ g(t * 9)!+ 1; f(t) = g(t);;");
  // The argument grows ninefold with each level, 0.5, 4.5, 40.5, so it stays above 0 and the range
  // doesn't cut the recursion off as it does for g(t - 1). The count of calls has to stop it.
  EXPECT_NE(logic_error_of([&] { value_at(0.5); }).find("Too many function calls"),
            std::string::npos);
}

// The fixture's helpers pass only one variable, so this test calls the evaluator directly.
TEST_F(FormulaTest, DerivativeWithRespectToEachVariableOfASet) {
  compile("f(x, y, z) = x*y**2 + sin(z);;", "x", "y", "z");
  const double x = 2, y = 3, z = 0.5;
  double derivative = 0;
  // The pointers follow the order of the names given to compile(), with null for the unused fourth
  // place. The name selects the partial derivative, which goes to the last argument, while the
  // return value stays that of the function: 2 * 3**2 + sin(0.5).
  EXPECT_DOUBLE_EQ(evaluate_parsed_function(set_, &x, &y, &z, nullptr, "x", &derivative),
                   18 + std::sin(0.5));
  EXPECT_DOUBLE_EQ(derivative, 9.0);
  // Same point, only the name changes: d/dy is 2*x*y = 2 * 2 * 3 = 12, where d/dx above was y**2 =
  // 9.
  evaluate_parsed_function(set_, &x, &y, &z, nullptr, "y", &derivative);
  EXPECT_DOUBLE_EQ(derivative, 12.0);
  evaluate_parsed_function(set_, &x, &y, &z, nullptr, "z", &derivative);
  EXPECT_DOUBLE_EQ(derivative, std::cos(0.5));
}

TEST_F(FormulaTest, DerivativePassesThroughAuxiliaryFunctions) {
  // Chain rule through a call: d/dt g(t^2) = 2t g'(t^2) with g(u) = sin(u).
  compile("g(u) = sin(u); f(t) = g(t**2);;");
  // The inner argument is 1.3**2 = 1.69. Leaving out the inner derivative would give cos(1.69)
  // alone, without the factor 2.6.
  EXPECT_NEAR(derivative_at(1.3), 2 * 1.3 * std::cos(1.69), 1e-14);
  // Central difference check of a composed law.
  compile("g(a, b) = a*exp(-b); f(t) = g(t**2, t/3) + log(1 + t);;");
  // A compromise: the error of the difference formula shrinks with h**2, to about 1e-12, while
  // rounding grows as 1/h, to about 1e-10. Both stay below the 1e-8 allowed, but a much smaller h
  // would not.
  const double h = 1e-6;
  EXPECT_NEAR(derivative_at(0.8), (value_at(0.8 + h) - value_at(0.8 - h)) / (2 * h), 1e-8);
}

// Two sets are alive at once and both define k, so mixing up their constants would show. The test
// frees them itself, because TearDown knows only set_, which stays null here.
TEST_F(FormulaTest, SetsEvaluateInAnyOrderAndSurviveAFreshStack) {
  _PARSED_FUNCTIONS* a =
      parse_function_definition_text("k = 3; f(t) = k*t;;", "t", nullptr, nullptr, nullptr);
  _PARSED_FUNCTIONS* b =
      parse_function_definition_text("k = 5; f(x) = k + x;;", "x", nullptr, nullptr, nullptr);
  double d = 0, t = 2;
  EXPECT_EQ(evaluate_parsed_function(a, &t, nullptr, nullptr, nullptr, nullptr, &d), 6.0);
  EXPECT_EQ(evaluate_parsed_function(b, &t, nullptr, nullptr, nullptr, nullptr, &d), 7.0);
  // Evaluated again after b: a result of 6 = 3 * 2 shows that b's k = 5 has not replaced the 3.
  EXPECT_EQ(evaluate_parsed_function(a, &t, nullptr, nullptr, nullptr, nullptr, &d), 6.0);
  free_parsed_functions(&a);
  // With a, the stack and the text buffer gone, b must still give 5 + 2 = 7. A compiled set
  // therefore may not point into the buffer, and an evaluation has to get a new stack when there
  // is none.
  free_parser_stack();
  free_parser_buffer();
  EXPECT_EQ(evaluate_parsed_function(b, &t, nullptr, nullptr, nullptr, nullptr, &d), 7.0);
  free_parsed_functions(&b);
  // free_parsed_functions takes the address of the pointer so that it can clear it. The fixture
  // relies on this when compile() frees set_ and the parse that follows throws.
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
}

}  // namespace
