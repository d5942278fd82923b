// Keyword comparison ignoring case and card-style number conversion.
#include "basic/text_helpers.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>

// Compares keywords without regard to case and turns card text into numbers. Characters pass
// through unsigned char, since toupper is undefined for negative values other than EOF.
static int upper(char c) { return std::toupper(static_cast<unsigned char>(c)); }

int string_equal_nocase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (upper(*a) != upper(*b)) return 0;
    // The characters matched, so the end of a is the end of b as well.
    if (*a == '\0') return 1;
  }
}

int string_equal_nocase_n(const char* a, const char* b, int n) {
  for (int i = 0; i < n; ++i) {
    if (upper(a[i]) != upper(b[i])) return 0;
    if (a[i] == '\0') return 1;
  }
  return 1;
}

long digits_to_long(const char* text) {
  if (*text == '\0') return 0;
  long value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 0;
    const int digit = *p - '0';
    // The test comes before the multiplication, so the product cannot overflow; once at LONG_MAX
    // the value stays there.
    value = value > (LONG_MAX - digit) / 10 ? LONG_MAX : value * 10 + digit;
  }
  return value;
}

static bool is_exponent_letter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

double fortran_atof(const char* text) {
  std::string compact;
  bool exponent_seen = false;
  for (const char* p = text; *p != '\0'; ++p) {
    char c = *p;
    if (c == ' ') continue;
    if (is_exponent_letter(c)) {
      exponent_seen = true;
      if (c == 'D' || c == 'd') c = 'E';
    } else if ((c == '+' || c == '-') && !compact.empty() && !exponent_seen) {
      // In -1.5-3 the first sign is kept as it is and the second gets the E, giving -1.5E-3.
      compact.push_back('E');
      exponent_seen = true;
    }
    compact.push_back(c);
  }
  return std::strtod(compact.c_str(), nullptr);
}
