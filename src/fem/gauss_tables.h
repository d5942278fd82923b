// Constant tables of the integration rules (see gauss_tables.cpp).
#pragma once

#include <cstdint>

constexpr int32_t GAUSS_LEGENDRE_MAX_POINTS = 12;

// The n-point Gauss-Legendre rule on [-1, 1], abscissae ascending.
struct GAUSS_LEGENDRE_ROW {
  int32_t n;
  double abscissae[GAUSS_LEGENDRE_MAX_POINTS];
  double weights[GAUSS_LEGENDRE_MAX_POINTS];
};

// Row n - 1 holds the n-point rule (the one-point rule is {0} with weight 2).
extern const GAUSS_LEGENDRE_ROW gauss_legendre_table[GAUSS_LEGENDRE_MAX_POINTS];

// Patterson's nested rules of 3, 7, ..., 255 points; layout in the .cpp file.
constexpr int32_t PATTERSON_TABLE_SIZE = 381;
constexpr int32_t PATTERSON_MAX_LEVEL = 7;
extern const double patterson_table[PATTERSON_TABLE_SIZE];
