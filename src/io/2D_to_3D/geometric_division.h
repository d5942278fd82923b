// Graded division of an interval: the layer boundaries of an expansion.
#pragma once

#include <cstdint>

// Writes n + 1 points into out (at least n + 1 entries): out[0] = a,
// out[n] = b, the n intervals proportional to 1, q, q^2, ..., q^(n-1) with
// q = r for r > 0, 1/|r| for r < 0 and 1 for r = 0 (r = -2, n = 4: lengths
// 8 : 4 : 2 : 1). n below 1 writes out[0] = a only. b below a is allowed.
void geometric_division(double a, double b, int32_t n, double r, double* out);
