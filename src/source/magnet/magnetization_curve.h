// The magnetization curves of a magnetizing analysis (block
// "20_6_Magnetization_BH_Curve"): for the materials of one B-H curve, the
// fraction of full magnetization reached (RATE) and the relative recoil
// permeability (RECOIL_MU) over the field strength |H| of the fixture.
#pragma once

#include <json/json.h>

#include <cstdint>

struct _XY_TABLE;

struct _MAGNETIZATION_CURVE {
  int32_t curve_id;     // BH_CURVE_ID (JSON) or CURVE_ID (cards), at least 1
  int32_t bh_curve_id;  // the B-H curve of the materials it applies to, at least 1
  _XY_TABLE* table;     // x = |H| (A/m, ascending), columns 2 RATE, 3 RECOIL_MU; owned
};

extern _MAGNETIZATION_CURVE* magnetization_curves;
extern int32_t no_magnetization_curves;

// Reads the block from input_document (JSON input; the keys used go into
// echo_document) or from the next cards (card input: the count card, then
// per curve "CURVE_ID NO_DATA BH_CURVE_ID" and NO_DATA cards "H RATE
// RECOIL_MU"; the block's JSON image is entered into input_document). Read
// only with MAGNETIZATION 4 of "10_3_Post_Files"; with any other value a
// JSON block present is refused (nothing would read it) and the cards are
// not read. Failures end the job (card_error, json_fatal_error,
// json_block_error, json_key_error; std::invalid_argument): a negative
// count, an id below 1, fewer than two points, H values that do not rise,
// arrays of unequal length, values that are not finite, and a JSON curve
// without "REF_BH_CURVE_ID".
void read_magnetization_curves(Json::Value& input_document, Json::Value& echo_document);

// Each curve must name the B-H curve of a material with a B-H curve law
// (kind 1), else it would be passed over: "Magnetization curve BH_CURVE_ID
// n: REF_BH_CURVE_ID m is the B-H curve of no material ..."
// (std::invalid_argument). Called once the materials' curves are resolved.
void check_magnetization_curve_materials();

// RATE at |H| of the first curve for bh_curve_id (linear between the
// points, the end intervals extended), capped at 1 from above only; its
// RECOIL_MU goes to *recoil (1 where the column holds 0). No curve for the
// id: 0, *recoil unchanged. Re-entrant.
double magnetization_curve_rate(int32_t bh_curve_id, const double H[3], double* recoil);

// Releases the table; the start state.
void free_magnetization_curves();
