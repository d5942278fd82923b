// Fixed-width text fields put into a line buffer with the characters of
// printf's "%Wd", "%W.Pe", "%.Pg" and "%W.PG": std::to_chars gives the same
// correctly rounded digits several times faster than the printf family, which
// the result writers of the text formats call for every number of a mesh,
// and the reals of ordinary magnitude take the shorter exact rounding of
// rounded_digits.h, faster again.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "post/rounded_digits.h"

// Right-aligned in width columns (wider when the text needs more).
inline char* put_padded(char* p, const char* text, size_t n, int width) {
  for (int pad = width - static_cast<int>(n); pad > 0; --pad) *p++ = ' ';
  std::memcpy(p, text, n);
  return p + n;
}

// The length of a conversion (0 if it did not fit, which the buffers
// rule out).
inline size_t chars_written(const char* text, std::to_chars_result r, size_t capacity) {
  if (r.ec != std::errc()) return 0;
  const size_t n = static_cast<size_t>(r.ptr - text);
  return n < capacity ? n : capacity;
}

// A literal of known length.
template <size_t N>
inline char* put_text(char* p, const char (&literal)[N]) {
  std::memcpy(p, literal, N - 1);
  return p + N - 1;
}

// "%*d"
inline char* put_int(char* p, int32_t v, int width) {
  char text[16];
  const auto r = std::to_chars(text, text + sizeof text, v);
  return put_padded(p, text, chars_written(text, r, sizeof text), width);
}

// "%*ld"
inline char* put_long(char* p, long v, int width) {
  char text[24];
  const auto r = std::to_chars(text, text + sizeof text, v);
  return put_padded(p, text, chars_written(text, r, sizeof text), width);
}

// "%*.*e"
inline char* put_e(char* p, double v, int width, int precision) {
  char text[40];
  _ROUNDED_DIGITS d;
  if (precision >= 0 && precision <= 16 && round_to_digits(v, precision + 1, &d))
    return put_padded(p, text, static_cast<size_t>(put_rounded_e(text, d, precision) - text), width);
  const auto r =
      std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, precision);
  return put_padded(p, text, chars_written(text, r, sizeof text), width);
}

// "%.*g" (width 0) and "%*.*G" (upper set).
inline char* put_g(char* p, double v, int width, int precision, bool upper = false) {
  char text[40];
  _ROUNDED_DIGITS d;
  const int digits = precision > 0 ? precision : 1;  // "%.0g" keeps one digit, as printf
  if (precision >= 0 && digits <= 17 && round_to_digits(v, digits, &d))
    return put_padded(p, text, static_cast<size_t>(put_rounded_g(text, d, digits, upper) - text), width);
  const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::general, precision);
  const size_t n = chars_written(text, r, sizeof text);
  if (upper)
    for (size_t k = 0; k < n; ++k)
      if (text[k] >= 'a' && text[k] <= 'z') text[k] = static_cast<char>(text[k] - 'a' + 'A');
  return put_padded(p, text, n, width);
}

// A line (or run of lines) assembled before one fwrite; room() writes out
// what is held before a field that might not fit.
struct TEXT_LINE {
  char text[1024];
  char* p = text;
  void room(FILE* out) {
    if (p + 96 > text + sizeof text) flush(out);
  }
  void flush(FILE* out) {
    std::fwrite(text, 1, static_cast<size_t>(p - text), out);
    p = text;
  }
  void put(FILE* out, const char* literal) {
    const size_t n = std::strlen(literal);
    if (p + n > text + sizeof text) flush(out);
    if (n > sizeof text) {
      std::fwrite(literal, 1, n, out);
      return;
    }
    std::memcpy(p, literal, n);
    p += n;
  }
  void put_char(FILE* out, char c) {
    room(out);
    *p++ = c;
  }
  void integer(FILE* out, int32_t v, int width) {
    room(out);
    p = put_int(p, v, width);
  }
  void e(FILE* out, double v, int width, int precision) {
    room(out);
    p = put_e(p, v, width, precision);
  }
  void g(FILE* out, double v, int width, int precision, bool upper = false) {
    room(out);
    p = put_g(p, v, width, precision, upper);
  }
};
