// Temperature-dependent permanent magnets (magnetic law kind 9): the
// payload, the reader of the material line of a MAGNET INPUT_TYPE 5 part,
// the binding of its curve set and direction, the remanent magnetization
// at the element temperature, and the two laws.
//
// A kind-9 magnet is the nonlinear magnet of kind 8 (source/magnet/
// nonlinear_magnet.h, the law in source/magnet/magnet_law.h) on the curve
// of its set at the element temperature T: with the two curves that
// bracket T and the weight w of the upper one (property/temperature_depend/
// tdep_magnet_curves.h), the curve's field strength at b, its slope, the
// recoil slope and the remanence are each (1 - w) x lower + w x upper, the
// field strengths taken on each curve's own segment of b. At a temperature
// of the set the magnet is the kind-8 magnet of that curve.
//
// The part's magnetization vector gives only the direction; the remanent
// magnetization is Br(T) e.
#pragma once

#include <json/json.h>

#include <cstddef>
#include <cstdint>

struct _MAGNET_INPUT;
struct _MAGNETIC_PROPERTY;
struct _TDEP_MAGNET_CURVE;
struct _V_ELEMENT;

struct _TDEP_MAGNET_PARAMETERS {
  _MAGNET_INPUT* magnet_part;       // the MAGNET part of the material (not owned)
  int32_t type;                     // TYPE: 0 reversible, 1 demagnetizable
  double direction[3];              // unit magnetization in the part's frame
  int32_t curve_id;                 // TEMP_DEPEND_BH_MAGNET_CURVE_ID as read
  const _TDEP_MAGNET_CURVE* curve;  // the set, once resolved (not owned)
  double permeability;              // mu0 MU, H/m
};

// Reads the material line of one INPUT_TYPE 5 part (JSON: MAT_ID, TYPE,
// TEMP_DEPEND_BH_MAGNET_CURVE_ID, MU of item, echoed into echo; cards: one
// card "%d %d %d %lf", entered into item) into payload; returns MAT_ID.
// Refused through the failure protocol: MAT_ID < 1, TYPE other than 0 and
// 1, a set id < 1, MU not above 0.
int32_t read_temperature_dependent_magnet_materials(_TDEP_MAGNET_PARAMETERS* payload,
                                                    Json::Value& item, Json::Value& echo);

// The set of payload's id (find_tdep_magnet_curve).
void resolve_temperature_dependent_magnet_curve(_TDEP_MAGNET_PARAMETERS* payload);

// direction = v / |v| of the part's vector v, which stays as read; returns
// |v|. A zero vector is refused naming mat_id.
double init_temperature_dependent_magnet_direction(_TDEP_MAGNET_PARAMETERS* payload,
                                                   int32_t mat_id);

// Br(T) e of the element's kind-9 material at the element temperature, in
// the part's frame (T). Re-entrant.
void temperature_dependent_magnetization(const _V_ELEMENT* element, double out[3]);

// The kind-9 slots (arguments as MAGNETIC_LAW). Re-entrant; TYPE 1 reads
// (and in update mode commits) the point's state.
void tdep_magnet_h_and_tensor(const double B[3], const _V_ELEMENT* element, double u, double v,
                              double w, double H[3], double* tensor);
void tdep_magnet_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double u, double v,
                                double w, double H[3], double* coenergy);

// The kind-9 row of the property table: payload size and callbacks.
size_t tdep_magnet_payload_size();
void tdep_magnet_callbacks(_MAGNETIC_PROPERTY* property);
