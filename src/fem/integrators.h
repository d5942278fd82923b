// Integrators over caller-given functions of several components: tensor
// Gauss-Legendre rules over a rectangle and a box, Patterson's adaptive
// nested rules on an interval, and a box integral adaptive in z.
//
// All are re-entrant: their state lives in their arguments and frames, so the
// threads of the coil-field regions call them freely. They report no failure:
// a level that does not converge returns its result with the level number.
#pragma once

#include <cstdint>

#include "fem/point.h"

// f(point, out): writes m values at point.
typedef void (*POINT_FUNCTION)(const MY_POINT* point, double* out);
// f(t, out, data): writes m values at t.
typedef void (*LINE_FUNCTION)(double t, double* out, void* data);

constexpr int32_t BOX_INTEGRAL_MAX_COMPONENTS = 10;
constexpr int32_t ADAPTIVE_2D_MAX_COMPONENTS = 3;

// acc[m] := integral of f over [lo.x, hi.x] x [lo.y, hi.y] at height z with
// nx x ny Gauss-Legendre points (1 .. 12 each); fout[m] is the caller's
// scratch for f's values.
void gauss_integral_rectangle(int32_t m, POINT_FUNCTION f, const MY_POINT* lo, const MY_POINT* hi,
                              int32_t nx, int32_t ny, double* acc, double* fout, double z);

// acc[m] := integral of f over the box lo..hi with nx x ny x nz points;
// m <= 10 (a larger m is a program fault).
void gauss_integral_box(int32_t m, POINT_FUNCTION f, const MY_POINT* lo, const MY_POINT* hi,
                        int32_t nx, int32_t ny, int32_t nz, double* acc);

// result[m] := integral of f over [a, b] by Patterson's nested 3, 7, ..., 255
// point rules, stopping at the first level whose sums agree with the previous
// level's within tol |R| + 1e-12 S per component, S the largest |R| of the
// first (3-point) level, so the test does not depend on the integrand's
// units; work holds at least 131 m
// doubles. Returns the last level computed (1 .. 7).
int32_t adaptive_patterson_integral(int32_t m, LINE_FUNCTION f, double a, double b, double tol,
                                    double* result, double* work, void* data);

// result[m] := integral of f over the box lo..hi: Gauss-Legendre with nx, ny
// points in x and y, Patterson-adaptive in z up to max_levels (<= 7) levels
// with the test |R - R_prev| <= tol |R|; m <= 3 (a larger m is a program
// fault). max_levels < 1 gives a zero result and returns 0.
int32_t adaptive_integral_2d(int32_t m, POINT_FUNCTION f, const MY_POINT* lo, const MY_POINT* hi,
                             double tol, int32_t max_levels, int32_t nx, int32_t ny,
                             double* result);
