// The surface-impedance terms of the complex AC system matrix.
#pragma once

#include <cstdint>

struct _SPARSE_MATRIX;

// Which impedance materials add their terms: the linear ones once per AC
// system build, the nonlinear ones at every reassembly of the nonlinear AC
// iteration, with the admittance evaluated from the given solution.
enum : int32_t { IMPEDANCE_TERMS_LINEAR = 0, IMPEDANCE_TERMS_NONLINEAR = 1 };

// Adds F times the element matrix of every impedance face whose material
// matches mode into the complex values of a (in place). solution holds the
// complex unknowns as (re, im) pairs; mode IMPEDANCE_TERMS_LINEAR ignores
// it. A model without impedance faces leaves a unchanged.
void add_surface_impedance_terms(double omega, _SPARSE_MATRIX* a, int32_t mode,
                                 const double* solution);
