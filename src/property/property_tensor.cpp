// The products of a property tensor with a field vector.
#include "property/property_tensor.h"

#include <cmath>

#include "basic/allocation.h"

namespace {

// The per-axis factors f_k of one product, or the isotropic factor in f[0]
// when the tensor is isotropic. Returns the coordinate system of the axes
// (null when isotropic).
enum PRODUCT_KIND { PRODUCT_REAL, PRODUCT_IMAG, PRODUCT_INVERSE, PRODUCT_INVERSE_IMAG };

// Gives one part of a value a - jb or of its inverse, b being the positive loss part. For a = 3, b
// = 4 the inverse kinds give 3/25 = 0.12 and 4/25 = 0.16. They need a nonzero value, as nothing
// here guards the division.
double factor_of(PRODUCT_KIND kind, double a, double b, bool complex) {
  switch (kind) {
    case PRODUCT_REAL:
      return a;
    case PRODUCT_IMAG:
      return complex ? b : 0.0;
    case PRODUCT_INVERSE:
      return complex ? a / (a * a + b * b) : 1.0 / a;
    case PRODUCT_INVERSE_IMAG:
      return complex ? b / (a * a + b * b) : 0.0;
  }
  return 0.0;
}

// Picks the union member by anisotropic and value_type, so both must describe what is stored. In
// the isotropic case f[1] and f[2] stay unset; a caller has to test for the null return before
// using them.
const _COORDINATE_SYSTEM* product_factors(const _PROPERTY_TENSOR* P, PRODUCT_KIND kind,
                                          double f[3]) {
  const bool complex = P->value_type == PROPERTY_COMPLEX;
  if (P->anisotropic == 0) {
    // A real tensor passes 0 because its value_im may still hold a number from earlier use.
    f[0] = factor_of(kind, P->value, complex ? P->value_im : 0.0, complex);
    return nullptr;
  }
  if (complex) {
    const _AXIS_PROPERTY_COMPLEX* axes = P->axes_complex;
    f[0] = factor_of(kind, axes->x_re, axes->x_im, true);
    f[1] = factor_of(kind, axes->y_re, axes->y_im, true);
    f[2] = factor_of(kind, axes->z_re, axes->z_im, true);
    return axes->coordinate;
  }
  const _AXIS_PROPERTY* axes = P->axes;
  f[0] = factor_of(kind, axes->x, 0.0, false);
  f[1] = factor_of(kind, axes->y, 0.0, false);
  f[2] = factor_of(kind, axes->z, 0.0, false);
  return axes->coordinate;
}

// out = R^T diag(f) R v: into the axes, scale, back.
void apply_product(const _PROPERTY_TENSOR* P, PRODUCT_KIND kind, const double v[3],
                   const double point[3], double out[3]) {
  double f[3];
  const _COORDINATE_SYSTEM* c = product_factors(P, kind, f);
  // One factor for all directions commutes with any rotation, so neither the axes nor the point is
  // needed.
  if (c == nullptr) {
    for (int k = 0; k < 3; ++k) out[k] = f[0] * v[k];
    return;
  }
  // Axes along the global ones need no rotation.
  if (c->type == COORDINATE_GLOBAL) {
    for (int k = 0; k < 3; ++k) out[k] = f[k] * v[k];
    return;
  }
  double local[3];
  // With factors 2, 1, 1 and axes turned 90 degrees about z, a global x vector lies along local y
  // and comes back with factor 1, not 2. The point matters where the axes change with position.
  vector_to_local(c, v, local, point);
  for (int k = 0; k < 3; ++k) local[k] *= f[k];
  vector_to_global(c, local, out, point);
}

}  // namespace

void apply_material_tensor(const _PROPERTY_TENSOR* P, const double v[3], const double point[3],
                           double out[3]) {
  apply_product(P, PRODUCT_REAL, v, point, out);
}

void apply_material_tensor_imag(const _PROPERTY_TENSOR* P, const double v[3], const double point[3],
                                double out[3]) {
  apply_product(P, PRODUCT_IMAG, v, point, out);
}

void apply_material_tensor_inverse(const _PROPERTY_TENSOR* P, const double v[3],
                                   const double point[3], double out[3]) {
  apply_product(P, PRODUCT_INVERSE, v, point, out);
}

void apply_material_tensor_inverse_imag(const _PROPERTY_TENSOR* P, const double v[3],
                                        const double point[3], double out[3]) {
  apply_product(P, PRODUCT_INVERSE_IMAG, v, point, out);
}

void material_tensor_matrix(const _PROPERTY_TENSOR* P, const double point[3], double out[9]) {
  double f[3];
  const _COORDINATE_SYSTEM* c = product_factors(P, PRODUCT_REAL, f);
  double diagonal[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Completes the diagonal that product_factors leaves open for an isotropic tensor.
  if (c == nullptr) f[1] = f[2] = f[0];
  // Entries 0, 4 and 8 are the diagonal of the row-wise 3x3 matrix.
  for (int k = 0; k < 3; ++k) diagonal[4 * k] = f[k];
  if (c == nullptr || c->type == COORDINATE_GLOBAL) {
    for (int k = 0; k < 9; ++k) out[k] = diagonal[k];
    return;
  }
  tensor_to_global(c, diagonal, out, point);
}

// Call this before changing value_type, which selects the pointer to free. The anisotropic test is
// essential: in an isotropic tensor the same union bytes hold a double, not a pointer. A second
// call frees nothing.
void free_property_tensor_axes(_PROPERTY_TENSOR* P) {
  if (P->anisotropic == 1) {
    if (P->value_type == PROPERTY_COMPLEX)
      free_and_null(&P->axes_complex);
    else
      free_and_null(&P->axes);
  }
  P->anisotropic = 0;
  P->cylindrical = 0;
  // Overwrites the union, whose bytes held the record pointer, with a valid isotropic value.
  P->value = 0.0;
}
