// The real fields of the text writers against printf itself: the short
// exact rounding must give the very bytes "%W.Pe", "%.Pg" and "%W.PG" give,
// or files written before and after it would differ.
#include "post/rounded_digits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "post/text_fields.h"

namespace {

struct FIELD {
  const char* name;
  int width, precision;
  bool general, upper;
};

// The fields the writers format, and the ends of the ranges.
const FIELD fields[] = {
    {"%13.5e", 13, 5, false, false}, {"%16.8e", 16, 8, false, false}, {"%.6e", 0, 6, false, false},
    {"%24.15e", 24, 15, false, false}, {"%16.7e", 16, 7, false, false}, {"%.16e", 0, 16, false, false},
    {"%.0e", 0, 0, false, false},     {"%.16g", 0, 16, true, false},   {"%.17g", 0, 17, true, false},
    {"%.6g", 0, 6, true, false},      {"%.1g", 0, 1, true, false},     {"%.0g", 0, 0, true, false},
    {"%12.5G", 12, 5, true, true},    {"%.10G", 0, 10, true, true},
};

std::string printed(const FIELD& f, double v) {
  char text[400];
  const char* format = f.general ? (f.upper ? "%*.*G" : "%*.*g") : "%*.*e";
  std::snprintf(text, sizeof text, format, f.width, f.precision, v);
  return text;
}

std::string put(const FIELD& f, double v) {
  char text[400];
  char* end = f.general ? put_g(text, v, f.width, f.precision, f.upper) : put_e(text, v, f.width, f.precision);
  return std::string(text, end);
}

// Every field of every value as printf writes it; the first few
// differences named.
void expect_as_printf(const std::vector<double>& values) {
  int32_t differences = 0;
  for (const double v : values)
    for (const FIELD& f : fields) {
      const std::string want = printed(f, v), got = put(f, v);
      if (want != got && ++differences <= 5)
        ADD_FAILURE() << f.name << " of " << std::hexfloat << v << ": \"" << got << "\", printf \"" << want
                      << "\"";
    }
  EXPECT_EQ(differences, 0);
}

// v and its neighbours up to three steps either way, both signs.
void add_with_neighbours(std::vector<double>* values, double v) {
  double up = v, down = v;
  for (int32_t k = 0; k < 4; ++k) {
    for (const double w : {up, down}) {
      values->push_back(w);
      values->push_back(-w);
    }
    up = std::nextafter(up, std::numeric_limits<double>::infinity());
    down = std::nextafter(down, 0.0);
  }
}

TEST(RoundedDigits, FieldsAreThoseOfPrintfAtTheEdgesOfTheRoundings) {
  std::vector<double> values = {0.0,
                                -0.0,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::max(),
                                0.125,   // halfway between 0.12 and 0.13
                                2.5,     // halfway between 2 and 3
                                0.375};  // halfway at two digits
  // Powers of ten, the values that round up to the next one, and halfway
  // points, each with its neighbours: where the exponent and the last digit
  // are decided.
  for (int32_t e = -30; e <= 25; ++e) {
    const double p = std::pow(10.0, e);
    for (const double m : {1.0, 9.5, 9.99999, 9.9999999999999999, 0.5, 1.5, 2.5, 0.125, 1.0000000000000005})
      add_with_neighbours(&values, m * p);
  }
  expect_as_printf(values);
}

TEST(RoundedDigits, FieldsAreThoseOfPrintfForAnyReal) {
  std::mt19937_64 random(52);
  std::uniform_real_distribution<double> unit(-1.0, 1.0), decade(-30.0, 22.0);
  std::vector<double> values;
  for (int32_t i = 0; i < 60000; ++i) {
    uint64_t bits = random();
    double v = 0.0;
    std::memcpy(&v, &bits, sizeof v);
    values.push_back(v);  // every exponent, NaNs and infinities among them
    values.push_back(unit(random) * std::pow(10.0, decade(random)));
    values.push_back(1.0 + 1e-7 * i);  // short decimals, as coordinates are
    values.push_back(i * 0.05);
  }
  expect_as_printf(values);
}

// The short way is taken for ordinary values (so the tests above test it),
// and a value halfway between two roundings is left to the general
// conversion, whose tie rule is printf's.
TEST(RoundedDigits, OrdinaryValuesTakeTheShortWayAndTiesDoNot) {
  _ROUNDED_DIGITS d{};
  ASSERT_TRUE(round_to_digits(0.1, 16, &d));
  EXPECT_EQ(d.significand, 1000000000000000u);
  EXPECT_EQ(d.exponent, -1);
  ASSERT_TRUE(round_to_digits(-9.99996e3, 5, &d));
  EXPECT_EQ(d.significand, 10000u);  // rounded up into the next decade
  EXPECT_EQ(d.exponent, 4);
  EXPECT_TRUE(d.negative);
  EXPECT_FALSE(round_to_digits(0.125, 2, &d));
  EXPECT_FALSE(round_to_digits(0.0, 6, &d));
  EXPECT_FALSE(round_to_digits(1e300, 6, &d));
}

}  // namespace
