// Gauss-Legendre points and weights of any order, for the reference
// integrals of the tests (independent of the solver's own rules).
#pragma once

#include <cstdint>
#include <vector>

// The n points x and weights w of the Gauss-Legendre rule on [lo, hi], by
// Newton's iteration on P_n from the usual first guesses.
void gauss_legendre(int32_t n, double lo, double hi, std::vector<double>& x,
                    std::vector<double>& w);
