// The decimal digits of a double rounded to a count of significant digits,
// as printf's "%.*e" and "%.*g" round them (to the nearest, exactly), by a
// short way that holds for the values a result file is full of: with
// v = m 2^q (m the 53-bit significand) and the power of ten 10^k that
// brings v to digits digits, v 10^k = m 5^k 2^(q+k), and for 0 <= k <= 27
// the product m 5^k is an exact 128-bit integer, so rounding it is exact
// integer work. The general conversion costs several times more; it stays
// for everything else (zero, subnormals, infinities, NaN, very large or very
// small magnitudes, and a value exactly halfway between two roundings).
#pragma once

#include <cstdint>
#include <cstring>

__extension__ typedef unsigned __int128 ROUNDED_WIDE;  // 128-bit products, exact

struct _ROUNDED_DIGITS {
  uint64_t significand;  // digits digits: 10^(digits-1) <= significand < 10^digits
  int32_t exponent;      // of the first digit: |v| rounds to significand 10^(exponent-digits+1)
  bool negative;
};

// Fills *out and returns true when the short way holds; false leaves the
// value to the general conversion (and *out unset). digits 1 to 17.
inline bool round_to_digits(double v, int32_t digits, _ROUNDED_DIGITS* out) {
  static constexpr uint64_t pow10[] = {1ull,
                                       10ull,
                                       100ull,
                                       1000ull,
                                       10000ull,
                                       100000ull,
                                       1000000ull,
                                       10000000ull,
                                       100000000ull,
                                       1000000000ull,
                                       10000000000ull,
                                       100000000000ull,
                                       1000000000000ull,
                                       10000000000000ull,
                                       100000000000000ull,
                                       1000000000000000ull,
                                       10000000000000000ull,
                                       100000000000000000ull};
  static constexpr uint64_t pow5[] = {1ull, 5ull, 25ull, 125ull, 625ull, 3125ull, 15625ull, 78125ull, 390625ull, 1953125ull, 9765625ull, 48828125ull, 244140625ull, 1220703125ull, 6103515625ull, 30517578125ull, 152587890625ull, 762939453125ull, 3814697265625ull, 19073486328125ull, 95367431640625ull, 476837158203125ull, 2384185791015625ull, 11920928955078125ull, 59604644775390625ull, 298023223876953125ull, 1490116119384765625ull, 7450580596923828125ull};
  if (digits < 1 || digits > 17) return false;
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  const int32_t biased = static_cast<int32_t>((bits >> 52) & 0x7ff);
  if (biased == 0 || biased == 0x7ff) return false;
  const int32_t e2 = biased - 1023;  // 2^e2 <= |v| < 2^(e2+1)
  if (e2 < -100 || e2 > 100) return false;
  const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int32_t q = e2 - 52;
  // floor(e2 log10 2), exact for |e2| <= 100: the decimal exponent, or one
  // less than it.
  int32_t e10 = e2 >= 0 ? (e2 * 78913) >> 18 : -((-e2 * 78913 + (1 << 18) - 1) >> 18);
  for (int32_t attempt = 0; attempt < 2; ++attempt) {
    const int32_t k = digits - 1 - e10;
    if (k < 0 || k > 27) return false;
    const ROUNDED_WIDE t = static_cast<ROUNDED_WIDE>(m) * pow5[k];
    const int32_t s = q + k;  // v 10^k = t 2^s
    uint64_t whole = 0;
    bool up = false;
    if (s >= 0) {
      if (s > 63 || (t >> (64 - s)) != 0) return false;
      whole = static_cast<uint64_t>(t << s);
    } else {
      const int32_t shift = -s;
      if (shift >= 127) return false;
      const ROUNDED_WIDE w = t >> shift;
      if ((w >> 64) != 0) return false;
      whole = static_cast<uint64_t>(w);
      const ROUNDED_WIDE rest = t - (w << shift);
      const ROUNDED_WIDE half = static_cast<ROUNDED_WIDE>(1) << (shift - 1);
      if (rest == half) return false;  // halfway: the general conversion's tie rule
      up = rest > half;
    }
    if (whole >= pow10[digits]) {  // the exponent is one more
      ++e10;
      continue;
    }
    if (whole < pow10[digits - 1]) return false;
    if (up) ++whole;
    if (whole == pow10[digits]) {  // 9.99... rounded up to 10.0...
      whole = pow10[digits - 1];
      ++e10;
    }
    out->significand = whole;
    out->exponent = e10;
    out->negative = (bits >> 63) != 0;
    return true;
  }
  return false;
}

// The digits of significand at p (digits characters, leading zeros
// included), two at a time; returns the end.
inline char* put_digits(char* p, uint64_t significand, int32_t digits) {
  static constexpr char pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  int32_t i = digits;
  while (i >= 2) {
    const uint64_t two = significand % 100;
    significand /= 100;
    i -= 2;
    std::memcpy(p + i, pairs + 2 * two, 2);
  }
  if (i == 1) p[0] = static_cast<char>('0' + significand % 10);
  return p + digits;
}

// "e+05", "e-123": printf's exponent, at least two digits.
inline char* put_exponent(char* p, int32_t exponent, char e) {
  *p++ = e;
  *p++ = exponent < 0 ? '-' : '+';
  const int32_t a = exponent < 0 ? -exponent : exponent;
  if (a >= 100) *p++ = static_cast<char>('0' + a / 100);
  *p++ = static_cast<char>('0' + a / 10 % 10);
  *p++ = static_cast<char>('0' + a % 10);
  return p;
}

// "%.*e" of r (precision + 1 digits).
inline char* put_rounded_e(char* p, const _ROUNDED_DIGITS& r, int32_t precision) {
  char d[20];
  put_digits(d, r.significand, precision + 1);
  if (r.negative) *p++ = '-';
  *p++ = d[0];
  if (precision > 0) {
    *p++ = '.';
    std::memcpy(p, d + 1, static_cast<size_t>(precision));
    p += precision;
  }
  return put_exponent(p, r.exponent, 'e');
}

// "%.*g" of r (precision digits, at least 1): fixed when the exponent is
// from -4 to precision - 1, exponential otherwise, trailing zeros of the
// fraction dropped and the point with them.
inline char* put_rounded_g(char* p, const _ROUNDED_DIGITS& r, int32_t precision, bool upper) {
  char d[20];
  put_digits(d, r.significand, precision);
  int32_t kept = precision;
  while (kept > 1 && d[kept - 1] == '0') --kept;
  if (r.negative) *p++ = '-';
  const int32_t x = r.exponent;
  if (x < -4 || x >= precision) {
    *p++ = d[0];
    if (kept > 1) {
      *p++ = '.';
      std::memcpy(p, d + 1, static_cast<size_t>(kept - 1));
      p += kept - 1;
    }
    return put_exponent(p, x, upper ? 'E' : 'e');
  }
  if (x < 0) {
    *p++ = '0';
    *p++ = '.';
    for (int32_t i = -1; i > x; --i) *p++ = '0';
    std::memcpy(p, d, static_cast<size_t>(kept));
    return p + kept;
  }
  const int32_t whole = x + 1;  // digits before the point, all of them written
  std::memcpy(p, d, static_cast<size_t>(whole));
  p += whole;
  if (kept > whole) {
    *p++ = '.';
    std::memcpy(p, d + whole, static_cast<size_t>(kept - whole));
    p += kept - whole;
  }
  return p;
}
