// Conductivity element matrix for a given tensor; lamination matrices.
#include "matrix/lamination_matrices.h"

#include "fem/element_types.h"
#include "io/potential_gauge.h"
#include "matrix/element_matrices.h"
#include "matrix/matrix_services.h"
#include "property/bh_curve.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "property/packing.h"
#include "property/property_tensor.h"

// Adds packed lower element matrices to the caller's array after zeroing its first clear entries,
// so clear = 0 accumulates onto what is already there. The conductivity matrix goes through the
// general element integration with a sigma tensor evaluated at one point, while the lamination
// stiffness and mass are closed 4x4 forms. The element version of the stiffness only picks the
// curve and hands over to the curve version.
void conductivity_element_matrix(const _V_ELEMENT* element, const _PROPERTY_TENSOR* P, double* Ke, int32_t clear) {
  for (int32_t k = 0; k < clear; ++k) Ke[k] = 0.0;
  double point[3] = {0.0, 0.0, 0.0};
  if (element->center != nullptr) point[0] = element->center->x, point[1] = element->center->y, point[2] = element->center->z;
  double sigma[9];
  material_tensor_matrix(P, point, sigma);
  _ELEMENT_TENSORS t{};
  t.sigma = sigma;
  t.with_nodes = potential_without_phi == 0;
  // Must agree with with_nodes, as it sets how much of C is added: 12 edges and 8 nodes give 20
  // rows, hence 210 packed entries.
  const int32_t rows = element->type->edge_count + (t.with_nodes ? element->type->node_count : 0);
  double C[ELEMENT_C_BUFFER];
  integrate_element_matrices(element, t, nullptr, nullptr, C, nullptr, nullptr, nullptr);
  for (int64_t k = 0; k < packed_size(rows); ++k) Ke[k] += C[k];
}

void lamination_stiffness_for_curve(const _BH_CURVE* curve, int32_t one_d_type, const double B[3], double d,
                                    double* K, double* f, int32_t clear, double vector_flag) {
  double H[3], T[9] = {0};
  if (one_d_type != 0) {
    double nu[3];
    bh_curve_h_and_differential_reluctivity(curve, B, H, nu);
    T[0] = nu[0];
    T[4] = nu[1];
  } else {
    bh_curve_h_and_tensor(curve, B, H, T);
  }
  for (int32_t k = 0; k < clear; ++k) K[k] = 0.0;
  // Component 1 carries B_y, component 2 carries B_x: the tangent pairs
  // component 1 with T_yy and component 2 with T_xx, as f pairs them with
  // H_y and H_x. The cross terms T_xy, T_yx are left out.
  const double a = T[4] / d, b = T[0] / d;
  // Lower rows in turn: (a), (0, b), (-a, 0, a), (0, -b, 0, b). With T_yy = 200, T_xx = 100 and d
  // = 0.5, a = 400 and b = 200.
  const double packed[10] = {a, 0.0, b, -a, 0.0, a, 0.0, -b, 0.0, b};
  for (int k = 0; k < 10; ++k) K[k] += packed[k];
  if (vector_flag != 0.0) {
    // Assigned, not accumulated as K is; with vector_flag 0 the caller's f stays untouched.
    f[0] = -H[1];
    f[1] = -H[0];
    f[2] = H[1];
    f[3] = H[0];
  }
}

void lamination_stiffness_matrix(const _V_ELEMENT* element, const double B[3], const void*, double d, double* K,
                                 double* f, int32_t clear, double vector_flag) {
  const _MAGNETIC_PROPERTY* magnetic = element->material.property->magnetic;
  // The kind decides the payload's type; every kind but MAGNETIC_PACKING is read as a _CURVE_REF.
  const _BH_CURVE* curve = magnetic->kind == MAGNETIC_PACKING
                               ? static_cast<const _PACKING*>(magnetic->payload)->curve.curve
                               : static_cast<const _CURVE_REF*>(magnetic->payload)->curve;
  lamination_stiffness_for_curve(curve, iron_loss_one_d_type(magnetic->iron_loss), B, d, K, f, clear, vector_flag);
}

void lamination_mass_matrix(const _V_ELEMENT* element, const void*, double d, double* M, int32_t clear) {
  for (int32_t k = 0; k < clear; ++k) M[k] = 0.0;
  const _PROPERTY_TENSOR* sigma = element->material.property->conductivity;
  if (sigma == nullptr) return;
  const double m = sigma->value * d / 3.0;
  // Per component this is m on the diagonal and m / 2 beside it: sigma d = 6 gives m = 2 and
  // coupling 1, summing to 6.
  const double packed[10] = {1.0, 0.0, 1.0, 0.5, 0.0, 1.0, 0.0, 0.5, 0.0, 1.0};
  for (int k = 0; k < 10; ++k) M[k] += m * packed[k];
}
