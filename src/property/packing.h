// Laminated iron (kind 2 of the magnetic law): iron fills the volume
// fraction d, sheets normal to a lamination direction. Across the sheets
// iron and gaps are in series, nu_n = (1 - d)/mu0 + d nu; along them in
// parallel, nu_t = 1 / (mu0 (1 - d) + d / nu), nu the iron's H/B at its own
// flux density.
#pragma once

#include <json/json.h>

#include "basic/coordinate_system.h"
#include "property/magnetic_property.h"

struct _PACKING {
  double factor;                         // d, 0 < d <= 1
  const _COORDINATE_SYSTEM* coordinate;  // cylindrical: the input's; else derived, owned
  double direction[3];                   // unit normal in the input system's components
  _CURVE_REF curve;                      // the iron
  int32_t owns_coordinate;               // coordinate is the derived frame
};

// Newton iterations of the operating point at most; each costs one curve
// evaluation and converges in a few on every monotone curve.
constexpr int32_t PACKING_MAX_ITERATIONS = 100;

// Fills P from the "PACKING" member of the magnetic-property object (JSON:
// "COORD_ID", "PACKING_DIRECTION" of three values) or from the card
// "COORD_ID DX DY DZ"; echoes it with "PACKING_FACTOR" = factor. The factor
// must lie in (0, 1] and the direction must not be zero. Failures:
// json_fatal_error "No PACKING key found.", json_block_error, card_error,
// or the coordinate look-up. The caller stores the curve id.
void read_packing(_PACKING* P, double factor, const Json::Value& object, Json::Value& echo);

// Frees the derived frame.
void free_packing(_PACKING* P);

// For an average flux density with in-plane magnitude bt and normal part
// bn: the iron reluctivity nu at its operating point, dnu = d nu / d(B^2)
// from the last curve evaluation, and the effective nu_n, nu_t.
void packing_effective_reluctivity(const _PACKING* P, double bt, double bn, double* nu, double* dnu,
                                   double* nu_n, double* nu_t);

void packing_h_and_tensor(const double B[3], const _V_ELEMENT* element, double u, double v,
                          double w, double H[3], double* tensor);
void packing_h_and_reluctivity(const double B[3], const _V_ELEMENT* element, double u, double v,
                               double w, double H[3], double* nu);
void packing_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double u, double v,
                            double w, double H[3], double* coenergy);
