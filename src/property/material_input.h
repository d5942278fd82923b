// The readers of the material block "16_Material_Properties" and of the
// curve block "20_BH_Curve", and the job-wide switches they set.
//
// Card input is converted while it is read: every material card and every
// option card goes into the JSON form of its entry, which the reader stores
// in input_json, so that the converted document reads back to the same
// tables. Job thread only.
#pragma once

#include <json/json.h>

#include <cstdint>

#include "property/mat_property.h"

// Set to 1 by the first material of the kind; read by the analysis drivers.
extern int32_t jiles_atherton_used;
extern int32_t play_model_used;
extern int32_t aniso2d_curve_used;

// The curve counts of block 20 (the temperature-dependent ones only in a
// temperature-dependent analysis).
extern int32_t no_curves;
extern int32_t no_t_depend_curves;
extern int32_t no_2d_b_h;
extern int32_t no_b_h_magnet_curves;
extern int32_t no_t_depend_b_h_magnet_curves;

// Block "16_Material_Properties": the volume and surface tables, the
// duplicate check, the thin-element list and (card input) the converted
// arrays. Returns 0.
int32_t read_mat_property();

// The magnetic law of one volume material (kind, payload, option cards)
// from the values of its card or object; what it reads goes to echo (the
// material's "MagneticProperty" echo object; the converted entry in card
// mode). Values: BH_CURVE_ID, MU (relative), PACKING, ANISOTROPY.
struct _MATERIAL_VALUES {
  int32_t mat_id;
  int32_t potential;
  int32_t bh_curve_id;
  double sigma;
  double mu;
  double packing;
  int32_t anisotropy;
  int32_t iron_loss;
  int32_t sigma_depend_id;
  double eps;
  int32_t is_design_domain;
  int32_t eps_selector;  // 0 real, 11 / 12 complex permittivity
};
// The property goes into *out as soon as it is created, so that a failure
// while its option data are read leaves it to the material's release.
void read_magnetic_law(const _MATERIAL_VALUES& values, const Json::Value& input, Json::Value& echo,
                       _MAGNETIC_PROPERTY** out);

// The Jiles-Atherton parameters of a material with ANISOTROPY 4 (or a JSON
// "HYSTERESIS" object with "J_A_Model") into p: in JSON form from magnetic
// (the material's "MagneticProperty"), copying the members it takes into
// echo; in card form from the next three cards of the input card file
// (COORD_ID MU_Z DB_CAL, then MS K C A ALPHA of X and of Y), building the
// "HYSTERESIS" object in echo. A missing or out-of-range value (COORD_ID
// < 0, MU_Z < 1, DB_CAL <= 0, K or A not positive, a list without its Y
// value) ends the job through the input reports, naming the key or card.
struct _JA_PARAMETERS;
void read_jiles_atherton_material(_JA_PARAMETERS* p, const Json::Value& magnetic,
                                  Json::Value& echo);

// The play-model parameters of a material with ANISOTROPY 5 (or a JSON
// "HYSTERESIS" object with "Play_Model") into p, in either form as the
// Jiles-Atherton reader: JSON keys COORD_ID, MU_Z, DB_CAL and Play_Model /
// PLAY_ID, DB_FACTOR, B_MIN_LOSS_CORRECTION (all required); one card
// "COORD_ID MU_Z DB_CAL PLAY_ID DB_FACTOR MATERIAL B_MIN_LOSS_CORRECTION".
// Sets b_min_loss_correction and, for DB_FACTOR 0 or below,
// play_model_db_mode (property/play_model_law.h). Out-of-range values
// (COORD_ID < 0, MU_Z < 1, DB_CAL <= 0, PLAY_ID < 1 on a card or < 0 in
// JSON, DB_FACTOR in (-1, 0), any value not finite) end the job naming the
// key or card.
struct _PLAY_PARAMETERS;
void read_play_model_material(_PLAY_PARAMETERS* p, const Json::Value& magnetic,
                              Json::Value& echo);

// Ends the job (std::logic_error) when a material has the Jiles-Atherton
// law: its parameters are read, but the element states that carry the law
// through the nonlinear iteration are not built. Returns 0 otherwise. A
// closing step of the control input, so that every input error is
// reported first.
int32_t refuse_hysteresis_materials();

// JSON options of "MagneticProperty" and "permittivity" into ANISOTROPY,
// BH_CURVE_ID and the permittivity selector; sets complex_material.
void json_magnetic_options(const Json::Value& entry, _MATERIAL_VALUES* values, Json::Value& echo);

// Block 20: the curve counts, the curve sections in their order, then the
// resolution of every curve id. Returns 0.
int32_t read_magnetic_curves();

// Every curve id of the material and surface payloads becomes its curve
// record; an id without a record ends the job with the look-up's message.
void resolve_material_curve_ids();

// The switches and counts of both blocks to their start state.
void reset_material_input();
