// Nonlinear permanent magnets (magnetic law kind 8): the payload, the
// reader of a material line of a MAGNET INPUT_TYPE 4 part, the binding of
// the magnetization direction, and the two laws.
//
// A TYPE 0 magnet always works on its demagnetization curve. A TYPE 1
// magnet demagnetizes irreversibly: once its operating point has gone below
// the knee level of a point, it returns along a recoil line (slope the
// curve's recoil slope) with a reduced remanence; the point's memory is its
// magnet state (source/magnet/magnet_states.h).
//
// Along the magnetization direction e (per axis a of the part's frame with
// e_a != 0) the law is H_a = nu (B'_a - M'_a), across it (e_a = 0)
// H_a = nu0 B'_a with nu0 = 1 / (mu0 MU). On the curve M' = M = Br e and
// nu is the chord reluctivity Hc(b) / (b - Br) of the curve point at
// b = e . B', so that H along e is the curve's own field strength; on the
// last segment the chord is that segment's slope (its exact value there,
// which also serves b = Br). On a recoil line M' = (Br - loss) e and
// nu = 1 / mu_r. H is the field strength itself: the magnet needs no load
// vector, its magnetization lives in its law.
#pragma once

#include <json/json.h>

#include <cstdint>

struct _MAGNET_INPUT;
struct _MAGNET_BH_CURVE;
struct _MAGNETIC_PROPERTY;
struct _V_ELEMENT;

struct _NONLINEAR_MAGNET_PARAMETERS {
  _MAGNET_INPUT* magnet_part;  // the MAGNET part of the material (not owned)
  int32_t type;                // TYPE: 0 reversible, 1 demagnetizable
  double direction[3];         // unit magnetization in the part's frame
  int32_t curve_id;            // BH_MAGNET_CURVE_ID as read
  const _MAGNET_BH_CURVE* curve;  // the curve table's record, once resolved
  double permeability;         // mu0 MU, H/m
  int32_t input_type;          // the part's own data: 0 one vector
};

enum NONLINEAR_MAGNET_TYPE : int32_t { MAGNET_REVERSIBLE = 0, MAGNET_DEMAGNETIZABLE = 1 };

// Reads the material line of one INPUT_TYPE 4 part (JSON: MAT_ID, TYPE,
// BH_MAGNET_CURVE_ID, MU, INPUT_TYPE of item, echoed into echo; cards: one
// card, entered into item) into payload; returns MAT_ID. Refused (through
// the failure protocol): MAT_ID < 1, TYPE other than 0 and 1,
// BH_MAGNET_CURVE_ID < 1, MU not above 0, INPUT_TYPE other than 0.
int32_t read_nonlinear_magnet_materials(_NONLINEAR_MAGNET_PARAMETERS* payload, Json::Value& item,
                                        Json::Value& echo);

// The curve of payload's id (find_magnet_bh_curve).
void resolve_nonlinear_magnet_curve(_NONLINEAR_MAGNET_PARAMETERS* payload);

// direction = M / |M| of the part's vector, which then becomes
// direction * Br of the curve. A zero vector is refused naming mat_id.
void init_nonlinear_magnet_direction(_NONLINEAR_MAGNET_PARAMETERS* payload, int32_t mat_id);

// The kind-8 slots (arguments as MAGNETIC_LAW): H and the tensor dH/dB
// (diagonal in the part's frame), and H with the co-energy density B . H / 2
// of the linear magnet's convention.
// Re-entrant; TYPE 1 reads (and in update mode commits) the point's state.
void nonlinear_magnet_h_and_tensor(const double B[3], const _V_ELEMENT* element, double u,
                                   double v, double w, double H[3], double* tensor);
void nonlinear_magnet_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double u,
                                     double v, double w, double H[3], double* coenergy);

// The kind-8 row of the property table: payload size and callbacks.
size_t nonlinear_magnet_payload_size();
void nonlinear_magnet_callbacks(_MAGNETIC_PROPERTY* property);
