// The magnetic-law record: creation by kind, release, and the callbacks of
// the linear, isotropic-curve and orthotropic kinds.
#include "property/magnetic_property.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "mesh/mesh_records.h"
#include "property/curve_services.h"
#include "property/jiles_atherton.h"
#include "property/jiles_atherton_state.h"
#include "property/mat_property.h"
#include "property/material_law_services.h"
#include "property/packing.h"
#include "property/play_model_law.h"
#include "property/play_model_state.h"

namespace {

// Builds the law record of a material and evaluates the linear, isotropic-curve and orthotropic
// laws at one point of an element. create_magnetic_property picks a table row by kind, allocates
// the payload and copies the row's callbacks into the record; the callbacks here find that payload
// again through the element's material. The orthotropic ones share one path: B is turned into the
// material frame, each axis is evaluated alone, and the results are turned back or summed. Curve
// ids must be resolved to records before any evaluation, because a null curve means a constant
// permeability to the orthotropic law.
struct _KIND_ROW {
  size_t payload_size;  // 0: another subsystem defines it
  // A null slot marks an evaluation that the kind does not offer; the linear row, for instance,
  // has only H with co-energy.
  MAGNETIC_LAW h_and_tensor;
  MAGNETIC_LAW h_and_reluctivity;
  MAGNETIC_LAW b_and_tensor;
  MAGNETIC_LAW h_and_coenergy;
};

// The row position is the kind, so the rows must follow the order of MAGNETIC_KIND. The last two
// rows hold no callbacks; hysteresis_or_magnet_callbacks supplies those of kinds 8 and 9 at
// creation.
const _KIND_ROW KIND_TABLE[] = {
    {sizeof(_PROPERTY_TENSOR), nullptr, nullptr, nullptr, linear_h_and_coenergy},
    {sizeof(_CURVE_REF), iso_bh_h_and_tensor, iso_bh_h_and_reluctivity, iso_bh_b_and_tensor,
     iso_bh_h_and_coenergy},
    {sizeof(_PACKING), packing_h_and_tensor, packing_h_and_reluctivity, nullptr,
     packing_h_and_coenergy},
    {sizeof(_ORTHOTROPIC_BH), orthotropic_h_and_tensor, orthotropic_h_and_reluctivity, nullptr,
     orthotropic_h_and_coenergy},
    {sizeof(_VECTOR_BH), aniso2d_h_and_tensor, aniso2d_h_and_reluctivity, nullptr,
     aniso2d_h_and_coenergy},
    {sizeof(_TDEP_BH_REF), tdep_bh_h_and_tensor, nullptr, nullptr, tdep_bh_h_and_coenergy},
    // Jiles-Atherton: evaluated only through its element states.
    {sizeof(_JA_PARAMETERS), jiles_atherton_h_and_tensor, nullptr, nullptr,
     jiles_atherton_h_and_coenergy},
    // Play model: evaluated only through its element states.
    {sizeof(_PLAY_PARAMETERS), play_model_h_and_tensor, nullptr, nullptr,
     play_model_h_and_coenergy},
    {0, nullptr, nullptr, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, nullptr},
};
// Kind 10 has no row, hence 11 - 1 = 10 rows. A row or an enum value added alone stops the build,
// but two swapped rows would still compile.
static_assert(sizeof(KIND_TABLE) / sizeof(KIND_TABLE[0]) == MAGNETIC_KIND_COUNT - 1,
              "one row per creatable kind (0..9)");

// Gives a user-defined law a routine pointer that can be called from the start, instead of a null
// one.
void do_nothing() {}

}  // namespace

_MAGNETIC_PROPERTY* create_magnetic_property(int32_t kind) {
  // The check must come before the lookup, since kind is the table index. Kind 10 is refused too:
  // its payload comes from user_defined_magnetic_property.
  if (kind < 0 || kind >= MAGNETIC_KIND_COUNT - 1)
    fail_invalid_argument("MagneticProperty type " + std::to_string(kind) + " is not allowed\n");
  const _KIND_ROW& row = KIND_TABLE[kind];
  const size_t size =
      row.payload_size != 0 ? row.payload_size : hysteresis_or_magnet_payload_size(kind);
  // The zero fill also leaves iron_loss null, which free_magnetic_property and the comparison with
  // air rely on.
  _MAGNETIC_PROPERTY* property = QVX_CALLOC(_MAGNETIC_PROPERTY, 1);
  property->kind = kind;
  property->payload = checked_calloc(1, size, __FILE__, __LINE__);
  property->h_and_tensor = row.h_and_tensor;
  property->h_and_reluctivity = row.h_and_reluctivity;
  property->b_and_tensor = row.b_and_tensor;
  property->h_and_coenergy = row.h_and_coenergy;
  // Has to follow the copies above, which would otherwise overwrite the callbacks of these kinds
  // with the null slots of their rows.
  if (row.payload_size == 0) hysteresis_or_magnet_callbacks(kind, property);
  return property;
}

// What a payload owns goes first, because the payload holds the only path to it here. Curves and
// coordinate systems that a payload merely points to are left alone, as other materials may refer
// to the same ones.
void free_magnetic_property(_MAGNETIC_PROPERTY* property) {
  if (property == nullptr) return;
  switch (property->kind) {
    case MAGNETIC_LINEAR:
      if (property->payload != nullptr)
        free_property_tensor_axes(static_cast<_PROPERTY_TENSOR*>(property->payload));
      break;
    case MAGNETIC_NONLINEAR_MAGNET:
    case MAGNETIC_TDEP_MAGNET:
      free_hysteresis_or_magnet_payload(property);
      break;
    default:
      break;
  }
  free_and_null(&property->payload);
  free_and_null(&property->iron_loss);
}

// The first difference found is the one reported. The kind is tested before the cast, since only a
// linear law has a _PROPERTY_TENSOR as its payload.
std::string magnetic_law_fault_against_air(const _MAGNETIC_PROPERTY* law) {
  if (law == nullptr) return "";
  if (law->kind != MAGNETIC_LINEAR) return "has a nonlinear or anisotropic magnetic law";
  if (law->iron_loss != nullptr) return "has an IRON_LOSS";
  const auto* mu = static_cast<const _PROPERTY_TENSOR*>(law->payload);
  const double mu0 = 4e-7 * 3.141592653589793;
  // The tolerance is relative, to absorb rounding in the product MU * MU0: MU 1 passes, while MU
  // 1.000001 is off by 1e-6 and counts as different. A missing tensor counts as air.
  if (mu != nullptr && (mu->anisotropic != 0 || mu->value_type != PROPERTY_REAL ||
                        std::fabs(mu->value - mu0) > 1e-9 * mu0))
    return "has a permeability other than that of air (MU 1)";
  return "";
}

// The material must already have a magnetic record. Its old payload is freed before the pointer is
// replaced, or the block would be lost; kind and callbacks stay as they are.
void user_defined_magnetic_property(_MAT_PROPERTY* material) {
  _MAGNETIC_PROPERTY* property = material->magnetic;
  free_and_null(&property->payload);
  _USER_MAGNETIC_LAW* law = QVX_CALLOC(_USER_MAGNETIC_LAW, 1);
  law->routine = do_nothing;
  property->payload = law;
}

void h_minus_reluctivity_times_b(int32_t, const double B[3], const double H[3], const double nu[3],
                                 double out[3]) {
  // With H 500, nu 200 and B 2 on one axis, 100 remains. Where H equals nu B on each axis the
  // result is zero.
  for (int i = 0; i < 3; ++i) out[i] = H[i] - nu[i] * B[i];
}

// Follows the pointers without tests, so the element needs a material with a magnetic record. The
// caller must know the kind before casting the result.
const void* magnetic_payload(const _V_ELEMENT* element) {
  return element->material.property->magnetic->payload;
}

void magnetic_law_point(const _V_ELEMENT* element, double u, double v, double w, double p[3]) {
  // The work area is local to the call, so threads evaluating different points do not share it.
  _ELEMENT_POINT_DATA scratch;
  MY_POINT point;
  element_local_to_global_ws(element, u, v, w, &point, &scratch);
  p[0] = point.x;
  p[1] = point.y;
  p[2] = point.z;
}

namespace {

// The global images a_k of the frame's three unit axes at point.
void frame_axes(const _COORDINATE_SYSTEM* frame, const double* point, double a[3][3]) {
  // Sending the unit vectors through vector_to_global makes a[k] row k of R, the rotation from
  // global to local components. The point matters for a cylindrical frame, whose axes turn with
  // position.
  for (int k = 0; k < 3; ++k) {
    const double unit[3] = {k == 0 ? 1.0 : 0.0, k == 1 ? 1.0 : 0.0, k == 2 ? 1.0 : 0.0};
    vector_to_global(frame, unit, a[k], point);
  }
}

}  // namespace

// R^T diag(d) R = sum_k d_k a_k a_k^T: 27 products in place of the 81 of a
// general tensor rotation.
void diagonal_tensor_to_global(const _COORDINATE_SYSTEM* frame, const double d[3],
                               const double* point, double out[9]) {
  double a[3][3];
  frame_axes(frame, point, a);
  // For axes turned by 45 degrees about z and d = (1, 3, 1), out[0] is 1 * 0.5 + 3 * 0.5 = 2 and
  // out[1] is 1 * 0.5 - 3 * 0.5 = -1. The result is symmetric, so row and column order agree.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out[3 * i + j] =
          d[0] * a[0][i] * a[0][j] + d[1] * a[1][i] * a[1][j] + d[2] * a[2][i] * a[2][j];
}

void rotated_reluctivity_diagonal(const _COORDINATE_SYSTEM* frame, const double nu_local[3],
                                  const double* point, double nu[3]) {
  // In the global frame the axes are the unit vectors and the sum below would return nu_local
  // unchanged, so the three transforms are saved. A null frame is treated as global.
  if (frame == nullptr || frame->type == COORDINATE_GLOBAL) {
    for (int i = 0; i < 3; ++i) nu[i] = nu_local[i];
    return;
  }
  double a[3][3];
  frame_axes(frame, point, a);
  // The squared components of the three orthonormal axes sum to 1 for each i, so nu[i] is a
  // weighted mean of the local values and stays between the smallest and the largest of them.
  for (int i = 0; i < 3; ++i)
    nu[i] = nu_local[0] * a[0][i] * a[0][i] + nu_local[1] * a[1][i] * a[1][i] +
            nu_local[2] * a[2][i] * a[2][i];
}

// Kind 0: H = mu^-1 (B - M) with the magnetization M of bound MAGNET
// sources; co-energy B . H / 2 with B itself.
void linear_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double u, double v,
                           double w, double H[3], double* coenergy) {
  const _MAT_PROPERTY* material = element->material.property;
  const _PROPERTY_TENSOR* mu = static_cast<const _PROPERTY_TENSOR*>(material->magnetic->payload);
  double Bp[3] = {B[0], B[1], B[2]};
  if (material->source_kind == MATERIAL_SOURCE_MAGNET)
    subtract_magnet_magnetization(element, u, v, w, Bp);
  // Only a per-axis tensor in a cylindrical system depends on the position; otherwise the point
  // stays at zero and the geometry evaluation is saved.
  double p[3] = {0, 0, 0};
  if (mu->anisotropic == 1 && mu->cylindrical == 1) magnetic_law_point(element, u, v, w, p);
  apply_material_tensor_inverse(mu, Bp, p, H);
  *coenergy = 0.5 * (B[0] * H[0] + B[1] * H[1] + B[2] * H[2]);
}

// Kind 1: the curve evaluations themselves.
static const _BH_CURVE* iso_curve(const _V_ELEMENT* element) {
  // This is the resolved record, not the id, so it must have been set before the first evaluation.
  return static_cast<const _CURVE_REF*>(magnetic_payload(element))->curve;
}

// The point coordinates are unnamed because one curve holds for the whole element; they remain in
// the signature so that the function fits MAGNETIC_LAW.
void iso_bh_h_and_tensor(const double B[3], const _V_ELEMENT* element, double, double, double,
                         double H[3], double* tensor) {
  bh_curve_h_and_tensor(iso_curve(element), B, H, tensor);
}

void iso_bh_h_and_reluctivity(const double B[3], const _V_ELEMENT* element, double, double, double,
                              double H[3], double* nu) {
  bh_curve_h_and_reluctivity(iso_curve(element), B, H, nu);
}

// Field strength comes in and flux density goes out, the reverse of the other callbacks, although
// the pointer type is the same. The compiler will not notice a caller that mixes them up.
void iso_bh_b_and_tensor(const double H[3], const _V_ELEMENT* element, double, double, double,
                         double B[3], double* tensor) {
  bh_curve_b_and_reluctivity_tensor(iso_curve(element), H, B, tensor);
}

void iso_bh_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double, double, double,
                           double H[3], double* coenergy) {
  bh_curve_h_and_coenergy(iso_curve(element), B, H, coenergy);
}

// Kind 3: each axis of the frame by its own curve or constant.
namespace {

// Slope and chord differ on a bent curve. If H rises from 100 at B 1 to 300 at B 1.2, the chord at
// 1.2 is 300 / 1.2 = 250, while the mean slope of that stretch is 200 / 0.2 = 1000.
enum AXIS_EVALUATION { AXIS_DIFFERENTIAL, AXIS_CHORD, AXIS_COENERGY };

// b: B in the frame; h: H in the frame; d: dH/dB, H/B or the co-energy per
// axis by the evaluation asked for.
void orthotropic_axes(const _ORTHOTROPIC_BH* law, AXIS_EVALUATION evaluation, const double b[3],
                      double h[3], double d[3]) {
  const _CURVE_REF* curves[3] = {&law->curve_x, &law->curve_y, &law->curve_z};
  const double mu[3] = {law->mu_x, law->mu_y, law->mu_z};
  for (int i = 0; i < 3; ++i) {
    const _BH_CURVE* curve = curves[i]->curve;
    // A straight line has the same slope and chord, so one expression serves both. For b = 1 and
    // mu = 0.001, h is 1000 and d is 1000, or 0.5 * 1000 * 1 = 500 for the co-energy. The input
    // checks keep mu above 0 on an axis without a curve.
    if (curve == nullptr) {
      h[i] = b[i] / mu[i];
      d[i] = evaluation == AXIS_COENERGY ? 0.5 * h[i] * b[i] : 1.0 / mu[i];
      continue;
    }
    switch (evaluation) {
      case AXIS_DIFFERENTIAL:
        bh_curve_scalar_h(curve, b[i], &h[i], &d[i]);
        break;
      case AXIS_CHORD:
        bh_curve_scalar_reluctivity(curve, b[i], &h[i], &d[i]);
        break;
      case AXIS_COENERGY:
        bh_curve_scalar_h_and_coenergy(curve, b[i], &h[i], &d[i]);
        break;
    }
  }
}

// The frame's local B and, for a cylindrical frame, the point it needs.
const _ORTHOTROPIC_BH* orthotropic_start(const double B[3], const _V_ELEMENT* element, double u,
                                         double v, double w, double b[3], double p[3],
                                         const double** point) {
  const _ORTHOTROPIC_BH* law = static_cast<const _ORTHOTROPIC_BH*>(magnetic_payload(element));
  *point = nullptr;
  // The point is stored in the caller's array p, so the pointer handed back stays valid after the
  // return. Other frames get a null point and skip the geometry work.
  if (law->coordinate->type == COORDINATE_CYLINDRICAL) {
    magnetic_law_point(element, u, v, w, p);
    *point = p;
  }
  vector_to_local(law->coordinate, B, b, *point);
  return law;
}

}  // namespace

void orthotropic_h_and_tensor(const double B[3], const _V_ELEMENT* element, double u, double v,
                              double w, double H[3], double* tensor) {
  double b[3], p[3], h[3], d[3];
  const double* point;
  const _ORTHOTROPIC_BH* law = orthotropic_start(B, element, u, v, w, b, p, &point);
  // Each axis depends on its own component of B alone, so the derivative is diagonal in the frame;
  // the rotation then fills the off-diagonal terms.
  orthotropic_axes(law, AXIS_DIFFERENTIAL, b, h, d);
  vector_to_global(law->coordinate, h, H, point);
  diagonal_tensor_to_global(law->coordinate, d, point, tensor);
}

void orthotropic_h_and_reluctivity(const double B[3], const _V_ELEMENT* element, double u, double v,
                                   double w, double H[3], double* nu) {
  double b[3], p[3], h[3], d[3];
  const double* point;
  const _ORTHOTROPIC_BH* law = orthotropic_start(B, element, u, v, w, b, p, &point);
  orthotropic_axes(law, AXIS_CHORD, b, h, d);
  vector_to_global(law->coordinate, h, H, point);
  // Only the diagonal of the rotated tensor fits into nu, while H is complete. In the 45-degree
  // case with (1, 3, 1) and B = (1, 0, 0), H is (2, -1, 0) and nu is (2, 2, 1);
  // h_minus_reluctivity_times_b then returns the remainder (0, -1, 0).
  rotated_reluctivity_diagonal(law->coordinate, d, point, nu);
}

void orthotropic_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double u, double v,
                                double w, double H[3], double* coenergy) {
  double b[3], p[3], h[3], d[3];
  const double* point;
  const _ORTHOTROPIC_BH* law = orthotropic_start(B, element, u, v, w, b, p, &point);
  // In this mode d holds energies, which are scalars, so they are added below without any
  // rotation; only H goes back to global components.
  orthotropic_axes(law, AXIS_COENERGY, b, h, d);
  vector_to_global(law->coordinate, h, H, point);
  *coenergy = d[0] + d[1] + d[2];
}
