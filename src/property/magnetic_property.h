// The magnetic law of a volume material: a kind, a kind-specific payload and
// up to four callbacks through which assembly and post-processing turn a
// flux density (or a field strength) at one point of one element into a
// field strength with its derivative, a per-axis reluctivity or a
// co-energy density.
//
// Callback arguments: x is B in tesla (H in A/m for b_and_tensor) in global
// components; element the volume element evaluated (its material's
// property gives the payload); (u, v, w) the reference coordinates of the
// point, turned into a global point only when a cylindrical frame or a
// magnet needs one. out1 receives H (B for b_and_tensor); out2 nine values
// dH/dB row by row (h_and_tensor, b_and_tensor), three reluctivities
// (h_and_reluctivity: H_i ~ nu_i B_i) or one co-energy density in J/m^3.
// The callbacks of kinds 0 to 3 keep everything per call and may run in
// every thread of a parallel assembly at once. A null slot is never called.
#pragma once

#include <cstdint>
#include <string>

#include "basic/coordinate_system.h"
#include "property/property_tensor.h"

struct _V_ELEMENT;
struct _BH_CURVE;
struct _BH_CURVE_2D;
struct _MAT_PROPERTY;

enum MAGNETIC_KIND : int32_t {
  MAGNETIC_LINEAR = 0,
  MAGNETIC_BH_CURVE = 1,
  MAGNETIC_PACKING = 2,
  MAGNETIC_ORTHOTROPIC = 3,
  MAGNETIC_VECTOR_2D = 4,
  MAGNETIC_TDEP_BH = 5,
  MAGNETIC_JILES_ATHERTON = 6,
  MAGNETIC_PLAY_MODEL = 7,
  MAGNETIC_NONLINEAR_MAGNET = 8,
  MAGNETIC_TDEP_MAGNET = 9,
  MAGNETIC_USER_DEFINED = 10,
};
constexpr int32_t MAGNETIC_KIND_COUNT = 11;

typedef void (*MAGNETIC_LAW)(const double x[3], const _V_ELEMENT* element, double u, double v,
                             double w, double out1[3], double* out2);

// A curve as the material input names it: the id until the curve block is
// read, then also the record (null for an id of 0: no curve).
struct _CURVE_REF {
  int32_t id;
  const _BH_CURVE* curve;
};

// Kind 3: one curve, or one constant permeability (H/m), per axis of the
// system (radial, tangential, axial at the point for a cylindrical one).
struct _ORTHOTROPIC_BH {
  const _COORDINATE_SYSTEM* coordinate;
  _CURVE_REF curve_x, curve_y, curve_z;
  double mu_x, mu_y, mu_z;
};

// Kind 4: a vector curve in the system's 1-2 plane, the normal axis 3 by
// its own curve or constant permeability.
struct _VECTOR_BH {
  const _COORDINATE_SYSTEM* coordinate;
  int32_t curve_2d_id;
  const _BH_CURVE_2D* curve_2d;
  _CURVE_REF curve_z;
  double mu_z;
};

// Kind 5: the temperature-dependent curve set, by id until resolved.
struct _TDEP_BH_REF {
  int32_t id;
  void* set;
};

// Kind 10: a table of one user routine.
typedef void (*USER_MAGNETIC_ROUTINE)();
struct _USER_MAGNETIC_LAW {
  USER_MAGNETIC_ROUTINE routine;
};

struct _MAGNETIC_PROPERTY {
  int32_t kind;
  void* payload;  // owned; the kind's record
  MAGNETIC_LAW h_and_tensor;
  MAGNETIC_LAW h_and_reluctivity;
  MAGNETIC_LAW b_and_tensor;
  MAGNETIC_LAW h_and_coenergy;
  void* iron_loss;  // owned, or null
};

// A new property of kind 0..9 with a zero-filled payload of its type and
// the kind's callbacks. Any other kind: "MagneticProperty type <kind> is
// not allowed\n" (std::invalid_argument). Kinds whose subsystem this build
// lacks end the job with a logic error naming it.
_MAGNETIC_PROPERTY* create_magnetic_property(int32_t kind);

// Releases what property owns (payload, per-axis tensor record, iron-loss
// record); the caller frees the record.
void free_magnetic_property(_MAGNETIC_PROPERTY* property);

// "" when the magnetic law is that of air (none, or a linear isotropic real
// MU 1 without IRON_LOSS); else what differs, as a phrase after "element N
// (MAT_ID m)": "has a nonlinear or anisotropic magnetic law", "has an
// IRON_LOSS", "has a permeability other than that of air (MU 1)".
std::string magnetic_law_fault_against_air(const _MAGNETIC_PROPERTY* law);

// Gives a kind-10 property of material its one-routine payload.
void user_defined_magnetic_property(_MAT_PROPERTY* material);

// out_i = H_i - nu_i B_i (kind unused): what the reluctivity form of the
// nonlinear matrices leaves on the right-hand side.
void h_minus_reluctivity_times_b(int32_t kind, const double B[3], const double H[3],
                                 const double nu[3], double out[3]);

// The callbacks of the kinds built here.
void linear_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double u, double v,
                           double w, double H[3], double* coenergy);
void iso_bh_h_and_tensor(const double B[3], const _V_ELEMENT* element, double u, double v, double w,
                         double H[3], double* tensor);
void iso_bh_h_and_reluctivity(const double B[3], const _V_ELEMENT* element, double u, double v,
                              double w, double H[3], double* nu);
void iso_bh_b_and_tensor(const double H[3], const _V_ELEMENT* element, double u, double v, double w,
                         double B[3], double* tensor);
void iso_bh_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double u, double v,
                           double w, double H[3], double* coenergy);
void orthotropic_h_and_tensor(const double B[3], const _V_ELEMENT* element, double u, double v,
                              double w, double H[3], double* tensor);
void orthotropic_h_and_reluctivity(const double B[3], const _V_ELEMENT* element, double u, double v,
                                   double w, double H[3], double* nu);
void orthotropic_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double u, double v,
                                double w, double H[3], double* coenergy);

// The per-component reluctivities of per-axis reluctivities nu_local of a
// frame: the diagonal of R^T diag(nu_local) R in global components (a
// rotated reluctivity is a tensor, not a vector: at 45 degrees (1, 3, 1)
// gives (2, 2, 1)). point as for vector_to_global.
void rotated_reluctivity_diagonal(const _COORDINATE_SYSTEM* frame, const double nu_local[3],
                                  const double* point, double nu[3]);

// R^T diag(d) R in global components, row by row (tensor_to_global of a
// diagonal tensor).
void diagonal_tensor_to_global(const _COORDINATE_SYSTEM* frame, const double d[3],
                               const double* point, double out[9]);

// The global point of element at (u, v, w); re-entrant.
void magnetic_law_point(const _V_ELEMENT* element, double u, double v, double w, double p[3]);

// The payload of an element's magnetic law.
const void* magnetic_payload(const _V_ELEMENT* element);
