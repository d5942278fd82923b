// Hinted interval search and linear interpolation over ascending tables.
#include "basic/interpolation.h"

#include "basic/failure.h"

int32_t search_table_interval(int32_t n, const double* x, double value, int32_t* hint) {
  if (n < 2) {
    *hint = 0;
    return 0;
  }
  // Clamping to 1 .. n-1 keeps x[d] and x[d - 1] inside the table whatever hint a caller brings,
  // such as one left from a longer table.
  int32_t d = *hint < 1 ? 1 : *hint;
  if (d > n - 1) d = n - 1;
  int32_t found = 1;
  if (value < x[d]) {
    // Walk down two knots at a time.
    found = 1;
    // A value on an inner knot takes the interval above it here but the one below it when walking
    // up: with x = {0, 1, 2, 3} and value 2, hint 3 gives 3 and hint 1 gives 2.
    for (int32_t i = d; i >= 1; i -= 2) {
      if (value >= x[i - 1]) {
        found = i;
        break;
      }
      if (i >= 2 && value >= x[i - 2]) {
        found = i - 1;
        break;
      }
    }
  } else {
    // Walk up two knots at a time.
    found = n - 1;
    for (int32_t i = d + 1; i <= n - 1; i += 2) {
      if (value <= x[i]) {
        found = i;
        break;
      }
      if (i + 1 <= n - 1 && value <= x[i + 1]) {
        found = i + 1;
        break;
      }
    }
  }
  *hint = found;
  return found;
}

double linear_interpolate(int32_t n, const double* x, const double* y, double value, int32_t* hint,
                          double* slope) {
  QVX_CHECK(n >= 1);
  if (n == 1) {
    *hint = 0;
    if (slope != nullptr) *slope = 0.0;
    return y[0];
  }
  const int32_t i = search_table_interval(n, x, value, hint);
  // Equal neighbouring abscissae would divide by zero here, hence the strict ascent.
  const double s = (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
  if (slope != nullptr) *slope = s;
  return y[i - 1] + s * (value - x[i - 1]);
}

bool abscissae_are_ascending(int32_t n, const double* x) {
  if (n < 2) return false;
  // The negated comparison rejects NaN as well as equal or falling entries.
  for (int32_t i = 1; i < n; ++i)
    if (!(x[i] > x[i - 1])) return false;
  return true;
}
