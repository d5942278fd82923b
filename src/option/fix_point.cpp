// The fixed-point store of the nonlinear iteration: one field strength per
// law evaluation of an isotropic B-H element.
#include "option/fix_point.h"

#include <cstdlib>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/gauss_points.h"
#include "io/solver_settings.h"
#include "mesh/mesh_records.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"

// Keeps one H vector for each law evaluation of the B-H curve elements and turns the B of an
// iteration into a matching set of H, B and T. Slots carry no element key, so a pass finds its own
// values only by visiting elements and points in the same order each time, from slot 0 or from
// fix_point_first_slot. Both mappings move the cursor through take_slot, but only
// fix_point_map_store writes the slot back.
_FIX_POINT_CURSOR fix_point_cursor = {0};

namespace {

double* store = nullptr;  // 3 doubles per slot
int64_t slot_count = 0;

bool bh_curve_law(const _V_ELEMENT* e) {
  const _MAT_PROPERTY* m = e->material.property;
  return m != nullptr && m->magnetic != nullptr && m->magnetic->kind == MAGNETIC_BH_CURVE;
}

double* take_slot(_FIX_POINT_CURSOR* cursor) {
  QVX_CHECK(store != nullptr && cursor->slot >= 0 && cursor->slot < slot_count);
  // A cursor at 4 yields store + 12 and is left at 5.
  return store + 3 * cursor->slot++;
}

double relaxation() {
  return nonlinear_iteration != nullptr ? nonlinear_iteration->relaxation : 1.0;
}

}  // namespace

void alloc_fix_point_store(int32_t count, const _V_ELEMENT* elements) {
  free_fix_point_storage();
  int64_t slots = 0;
  // Counts the full rule whatever MAT_POINTS is, so the store also covers passes that use one slot
  // per element.
  for (int32_t i = 0; i < count; ++i)
    if (bh_curve_law(&elements[i])) slots += (*elements[i].type->gauss_rule)->point_count;
  slot_count = slots;
  // Requesting at least one slot keeps store non-null without B-H elements; slot_count stays 0, so
  // take_slot still refuses access.
  store = static_cast<double*>(checked_calloc(static_cast<size_t>(slots > 0 ? slots : 1),
                                              3 * sizeof(double), __FILE__, __LINE__));
  fix_point_cursor.slot = 0;
}

int64_t fix_point_slot_count() { return slot_count; }

int64_t fix_point_slots_of(const _V_ELEMENT* e) {
  if (!bh_curve_law(e)) return 0;
  return mat_points == 0 ? 1 : (*e->type->gauss_rule)->point_count;
}

int64_t fix_point_first_slot(const _V_ELEMENT* elements, int32_t e) {
  int64_t slot = 0;
  for (int32_t i = 0; i < e; ++i) slot += fix_point_slots_of(&elements[i]);
  return slot;
}

void reset_fix_point_cursor() { fix_point_cursor.slot = 0; }

// H = H_s + RELAXATION T(H_s) (B - B(H_s)), then (B, T) at H; the slot
// keeps H.
void fix_point_map_store(const _MAGNETIC_PROPERTY* property, const _V_ELEMENT* element, double B[3],
                         double H[3], double T[9], _FIX_POINT_CURSOR* cursor) {
  double* slot = take_slot(cursor);
  double Bs[3];
  property->b_and_tensor(slot, element, 0.0, 0.0, 0.0, Bs, T);
  const double r = relaxation();
  // Must precede the second b_and_tensor call, which overwrites B and T. Along one axis, H_s =
  // 100, B - Bs = 0.2, T = 400 and r = 0.5 give H = 140.
  const double d[3] = {B[0] - Bs[0], B[1] - Bs[1], B[2] - Bs[2]};
  for (int k = 0; k < 3; ++k)
    H[k] = slot[k] + r * (T[3 * k] * d[0] + T[3 * k + 1] * d[1] + T[3 * k + 2] * d[2]);
  property->b_and_tensor(H, element, 0.0, 0.0, 0.0, B, T);
  for (int k = 0; k < 3; ++k) slot[k] = H[k];
}

void fix_point_map(const _MAGNETIC_PROPERTY* property, const _V_ELEMENT* element, double B[3],
                   double H[3], double T[9], _FIX_POINT_CURSOR* cursor) {
  const double* slot = take_slot(cursor);
  for (int k = 0; k < 3; ++k) H[k] = slot[k];
  property->b_and_tensor(H, element, 0.0, 0.0, 0.0, B, T);
}

void free_fix_point_storage() {
  std::free(store);
  store = nullptr;
  slot_count = 0;
  fix_point_cursor.slot = 0;
}
