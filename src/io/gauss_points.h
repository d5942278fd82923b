// Point counts of the integration rules (block "6_Gaussian_Integral_Point")
// and where material states are evaluated.
#pragma once

#include <cstdint>

extern int32_t points_in_1d;           // Gauss-Legendre points per direction; 3 at start
extern int32_t point_in_triangle;      // triangle rule: 1, 3, 4, 6, 7, 12 or -3; 7 at start
extern int32_t points_in_tetrahedron;  // 5, or 4 with higher-order edges
extern int32_t mat_points;             // 1: material states at every integration point

// Restores the start state: 3, 7, 5 and 0.
void free_gauss_points();
