// The material answers of the element matrices, from the material records
// bound to the elements.
#include <cmath>

#include "io/analysis_type.h"
#include "matrix/matrix_services.h"
#include "mesh/mesh_records.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "property/property_tensor.h"
#include "property/temperature_depend/sigma_curves.h"

namespace {

// Tensors are taken at the element centre: a cylindrical per-axis tensor is
// thereby rotated for the element as a whole.
void centre_of(const _V_ELEMENT* e, double point[3]) {
  point[0] = point[1] = point[2] = 0.0;
  if (e->center != nullptr) {
    point[0] = e->center->x;
    point[1] = e->center->y;
    point[2] = e->center->z;
  }
}

typedef void (*TENSOR_PRODUCT)(const _PROPERTY_TENSOR*, const double*, const double*, double*);

// The 3x3 matrix of a linear product, column by column from unit vectors.
void tensor_of(TENSOR_PRODUCT product, const _PROPERTY_TENSOR* P, const double point[3], double out[9]) {
  for (int c = 0; c < 3; ++c) {
    const double unit[3] = {c == 0 ? 1.0 : 0.0, c == 1 ? 1.0 : 0.0, c == 2 ? 1.0 : 0.0};
    double column[3];
    product(P, unit, point, column);
    for (int r = 0; r < 3; ++r) out[3 * r + c] = column[r];
  }
}

int32_t material_id(const _V_ELEMENT* e) { return e->material.property->mat_id; }

bool linear_reluctivity(const _V_ELEMENT* e, double nu[9], double nu_imag[9]) {
  const _MAGNETIC_PROPERTY* magnetic = e->material.property->magnetic;
  if (magnetic == nullptr || magnetic->kind != MAGNETIC_LINEAR) return false;
  const _PROPERTY_TENSOR* mu = static_cast<const _PROPERTY_TENSOR*>(magnetic->payload);
  double point[3];
  centre_of(e, point);
  tensor_of(apply_material_tensor_inverse, mu, point, nu);
  tensor_of(apply_material_tensor_inverse_imag, mu, point, nu_imag);
  return true;
}

bool conductivity(const _V_ELEMENT* e, double sigma[9]) {
  const _PROPERTY_TENSOR* P = e->material.property->conductivity;
  if (P == nullptr) return false;
  _PROPERTY_TENSOR at_temperature;
  if (analysis_type.analysis_temp_depend != 0 &&
      (e->material.property->temperature_flags & MAT_TEMPERATURE_MASK) == MAT_TEMPERATURE_SIGMA) {
    // An AC run solves once, at the temperatures of INITIAL_TIME; a
    // transient run stores the reference value and each step adds what its
    // temperatures change (never the shared material value, which the
    // element passes of other threads may be reading).
    at_temperature = *P;
    at_temperature.value = analysis_type.analysis_ac != 0 ? element_curve_conductivity(e)
                                                          : TEMPERATURE_SIGMA_REFERENCE;
    P = &at_temperature;
  }
  double point[3];
  centre_of(e, point);
  tensor_of(apply_material_tensor, P, point, sigma);
  return true;
}

bool permittivity(const _V_ELEMENT* e, double eps[9], double eps_imag[9]) {
  const _PROPERTY_TENSOR* P = e->material.property->permittivity;
  if (P == nullptr) return false;
  double point[3];
  centre_of(e, point);
  tensor_of(apply_material_tensor, P, point, eps);
  tensor_of(apply_material_tensor_imag, P, point, eps_imag);
  return true;
}

bool deforming(const _V_ELEMENT* e) {
  return ((e->material.property->flags & MAT_MOTION_MASK) >> MAT_MOTION_SHIFT) == 2;
}

}  // namespace

_MATRIX_MATERIAL_QUERIES matrix_material_queries = material_subsystem_matrix_queries();

_MATRIX_MATERIAL_QUERIES material_subsystem_matrix_queries() {
  return {material_id, linear_reluctivity, conductivity, permittivity, deforming};
}
