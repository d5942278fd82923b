// Interval search and piecewise-linear interpolation over ascending tables,
// started from a caller-owned hint so that slowly moving arguments cost one
// or two comparisons.
#pragma once

#include <cstdint>

// The interval i in 1 .. n-1 with x[i-1] <= value <= x[i]; 1 when value lies
// below x[0], n-1 when above x[n-1]. The search starts at *hint (0 reads as
// 1, limited to n-1) and stores the interval found back into *hint. With
// n < 2 there is no interval: the result and the hint are 0. x must be
// ascending; it is not checked here (tables are checked when read).
int32_t search_table_interval(int32_t n, const double* x, double value, int32_t* hint);

// y[i-1] + s (value - x[i-1]), s = (y[i] - y[i-1]) / (x[i] - x[i-1]), over the
// interval i found as by search_table_interval; the end intervals extend
// linearly beyond the table. s is stored through slope when it is not null.
// A one-point table is the constant y[0] with slope 0; n < 1 is a program
// fault.
double linear_interpolate(int32_t n, const double* x, const double* y, double value, int32_t* hint,
                          double* slope);

// True when there are at least two abscissae and they strictly ascend, as
// search and slope need.
bool abscissae_are_ascending(int32_t n, const double* x);
