// The kind-9 magnet laws and the reading and binding of their payload
// (source/magnet/tdep_magnet.h).
#include "source/magnet/tdep_magnet.h"

#include <cmath>
#include <string>

#include "basic/failure.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "property/magnetic_property.h"
#include "property/temperature_depend/tdep_magnet_curves.h"
#include "property/temperature_depend/temperature.h"
#include "source/magnet/magnet_bh_curve.h"
#include "source/magnet/magnet_input.h"
#include "source/magnet/magnet_law.h"
#include "source/magnet/nonlinear_magnet.h"
#include "source/source_values.h"

namespace {

constexpr double MAGNET_MU0 = 4e-7 * 3.14159265358979323846;

// The cast holds only for elements whose material has the kind-9 law, the one these callbacks are
// bound to.
const _TDEP_MAGNET_PARAMETERS* payload_of(const _V_ELEMENT* element) {
  return static_cast<const _TDEP_MAGNET_PARAMETERS*>(magnetic_payload(element));
}

// Linear in w, with w the share of the upper value: 1.2 and 1.0 at w = 0.25 give 0.9 + 0.25 =
// 1.15.
double blend(double lower, double upper, double w) { return (1.0 - w) * lower + w * upper; }

// The curve step at the element temperature: each bracketing curve at b on
// its own segment, then the blend.
void tdep_point(const double B[3], const _V_ELEMENT* element, double u, double v, double w,
                _MAGNET_LAW_POINT* q) {
  const _TDEP_MAGNET_PARAMETERS* p = payload_of(element);
  // Must come first: it sets q->b, the component of B along the magnetization, at which both
  // curves are read below.
  magnet_law_frame(B, element, u, v, w, p->magnet_part, p->direction, p->permeability, p->type, q);
  const _TDEP_MAGNET_CURVE* set = p->curve;
  double wt = 0.0;
  // k is the index of the upper curve and must be at least 1, since k - 1 is the lower one; wt is
  // the weight of the upper.
  const int32_t k = tdep_magnet_interval(set, element_temperature(element), &wt);
  const _MAGNET_BH_CURVE* lo = &set->curves[k - 1];
  const _MAGNET_BH_CURVE* hi = &set->curves[k];
  double nd_lo = 0.0, nd_hi = 0.0;
  // Each curve has its own b values, so the same b may lie on different segments of the two.
  const int32_t i_lo = magnet_curve_segment(lo, q->b);
  const int32_t i_hi = magnet_curve_segment(hi, q->b);
  const double hc_lo = magnet_curve_h(lo, i_lo, q->b, &nd_lo);
  const double hc_hi = magnet_curve_h(hi, i_hi, q->b, &nd_hi);
  q->hc = blend(hc_lo, hc_hi, wt);
  // The slope takes the same weight as hc, so it stays the derivative of the blended field
  // strength at fixed temperature.
  q->nu_d = blend(nd_lo, nd_hi, wt);
  q->mu_r = blend(lo->recoil_slope, hi->recoil_slope, wt);
  q->br = blend(lo->b_values[lo->no_data - 1], hi->b_values[hi->no_data - 1], wt);
  const bool last = i_lo == lo->no_data - 1 && i_hi == hi->no_data - 1;
  // Here b - br is strictly negative, so the chord is defined. With br = 1.2, b = 1.0 and hc =
  // -2e5, nu_c is 1e6, and nu_c (b - br) gives hc back.
  if (!last && q->b < q->br) {
    q->r_curve = q->br;
    q->nu_c = q->hc / (q->b - q->br);
    return;
  }
  // On both last segments the blend is a straight line of slope nu_d; it
  // meets H = 0 at Br(T) when the two slopes agree, and a little off it
  // when they differ. Its own zero keeps e . H equal to the blended field
  // strength, with no quotient 0/0 at b = Br(T).
  q->nu_c = q->nu_d;
  // This equals b - hc / nu_d and needs a nonzero nu_d. With nu_d = 1e6, b = 1.1, br = 1.2 and hc
  // = -9e4 it gives 1.19, and 1e6 (1.1 - 1.19) is hc again.
  q->r_curve = q->br - (q->hc - q->nu_d * (q->b - q->br)) / q->nu_d;
}

}  // namespace

// Fills only type, curve id and permeability of the payload. The curve pointer and the direction
// come from the two functions below, and the laws need both, besides the magnet part.
int32_t read_temperature_dependent_magnet_materials(_TDEP_MAGNET_PARAMETERS* payload,
                                                    Json::Value& item, Json::Value& echo) {
  // A key left out of the JSON keeps its zero: TYPE then means reversible, while a zero curve id
  // or MU is refused further down.
  int32_t mat_id = 0, type = 0, curve = 0;
  double mu = 0.0;
  if (is_json_input()) {
    if (!item.isObject() || !json_int_member(item, "MAT_ID", &mat_id))
      json_fatal_error(" No MAT_ID keys found.", item);
    if (mat_id < 1) json_block_error("MAT_ID");
    if (item.isMember("TYPE") && (!json_int_member(item, "TYPE", &type) || type < 0))
      json_block_error("TYPE");
    if (item.isMember("TEMP_DEPEND_BH_MAGNET_CURVE_ID") &&
        (!json_int_member(item, "TEMP_DEPEND_BH_MAGNET_CURVE_ID", &curve) || curve < 0))
      json_block_error("TEMP_DEPEND_BH_MAGNET_CURVE_ID");
    if (item.isMember("MU")) mu = json_expression_value(item, "MU");
    // Only keys that were given are echoed, so defaults do not appear as if they had been read.
    for (const char* key : {"MAT_ID", "TYPE", "TEMP_DEPEND_BH_MAGNET_CURVE_ID", "MU"})
      if (item.isMember(key)) echo[key] = item[key];
  } else {
    write_card_heading("* MAT_ID * TYPE * BH_MAGNET_CURVE_ID * MU *\n");
    read_card_values(input_card_file, "%d %d %d %lf", &mat_id, &type, &curve, &mu);
    if (mat_id < 1 || type < 0 || curve < 0) card_error(input_card_file);
    // Card values are entered under the JSON key names, so item has the same form for both kinds
    // of input.
    item["MAT_ID"] = mat_id;
    item["TYPE"] = type;
    item["TEMP_DEPEND_BH_MAGNET_CURVE_ID"] = curve;
    item["MU"] = mu;
  }
  const std::string name = "Temperature-dependent magnet MAT_ID " + std::to_string(mat_id);
  // The laws are defined for these values only; a set id of 0 and MU 0
  // would leave the magnet without curves or with an infinite reluctivity.
  if (type != MAGNET_REVERSIBLE && type != MAGNET_DEMAGNETIZABLE)
    fail_invalid_argument(name + ": TYPE is " + std::to_string(type) +
                          "; give 0 (always on the curve) or 1 (demagnetizable).\n");
  if (curve < 1)
    fail_invalid_argument(name +
                          " names no curve set: give TEMP_DEPEND_BH_MAGNET_CURVE_ID of a set of "
                          "\"20_5_TempDepend_Magnet_BH_Curve\".\n");
  // The negated comparison also refuses NaN, and isfinite refuses infinity.
  if (!(mu > 0.0) || !std::isfinite(mu))
    fail_invalid_argument(name +
                          ": MU (the relative permeability across the magnetization) "
                          "must be above 0.\n");
  // The payload is written only after every check has passed, so a refused line leaves it as it
  // was.
  payload->type = type;
  payload->curve_id = curve;
  // MU = 1.05 gives about 1.3195e-6 H/m; magnet_law_frame takes its reciprocal as the reluctivity
  // across the magnetization.
  payload->permeability = MAGNET_MU0 * mu;
  return mat_id;
}

void resolve_temperature_dependent_magnet_curve(_TDEP_MAGNET_PARAMETERS* payload) {
  payload->curve = find_tdep_magnet_curve(payload->curve_id);
}

// Unlike the kind-8 version, this leaves the part's vector unscaled, because the remanence here
// depends on temperature. A vector (0, 3, 4) gives the direction (0, 0.6, 0.8) and returns 5.
double init_temperature_dependent_magnet_direction(_TDEP_MAGNET_PARAMETERS* payload,
                                                   int32_t mat_id) {
  const double* m = payload->magnet_part->vector;
  const double norm = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
  if (!(norm > 0.0) || !std::isfinite(norm))
    fail_invalid_argument("Temperature-dependent magnet MAT_ID " + std::to_string(mat_id) +
                          ": MXYZ is zero; give the direction of magnetization.\n");
  for (int k = 0; k < 3; ++k) payload->direction[k] = m[k] / norm;
  return norm;
}

// Worked out anew at each call from the element temperature; the result is in the part's frame,
// and the caller must turn it into the global one.
void temperature_dependent_magnetization(const _V_ELEMENT* element, double out[3]) {
  const _TDEP_MAGNET_PARAMETERS* p = payload_of(element);
  const double br = tdep_magnet_remanence(p->curve, element_temperature(element));
  for (int k = 0; k < 3; ++k) out[k] = br * p->direction[k];
}

// For a TYPE 1 magnet in update mode, the shared law commits the point's state before it picks the
// branch, so H and the tensor reflect the new state.
void tdep_magnet_h_and_tensor(const double B[3], const _V_ELEMENT* element, double u, double v,
                              double w, double H[3], double* tensor) {
  _MAGNET_LAW_POINT q;
  tdep_point(B, element, u, v, w, &q);
  magnet_law_h_and_tensor(q, element, u, v, w, H, tensor);
}

// Here the order is reversed: the branch is picked from the state as stored and the commit
// follows, so H and the energy belong to the state before it.
void tdep_magnet_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double u, double v,
                                double w, double H[3], double* coenergy) {
  _MAGNET_LAW_POINT q;
  tdep_point(B, element, u, v, w, &q);
  magnet_law_h_and_coenergy(q, B, element, u, v, w, H, coenergy);
}

size_t tdep_magnet_payload_size() { return sizeof(_TDEP_MAGNET_PARAMETERS); }

void tdep_magnet_callbacks(_MAGNETIC_PROPERTY* property) {
  property->h_and_tensor = tdep_magnet_h_and_tensor;
  property->h_and_reluctivity = nullptr;
  property->b_and_tensor = nullptr;
  property->h_and_coenergy = tdep_magnet_h_and_coenergy;
}
