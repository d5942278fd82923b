// Reader of one isotropic B-H curve of the block "20_BH_Curve", card text
// or JSON (plain "data" or "encrypted_data").
#pragma once

#include <json/json.h>

#include "property/bh_curve.h"

// Fills curve from the next cards of the control-input card file (card
// input) or from input_curve (JSON input), and the JSON image of the curve:
// with card input input_curve receives "BH_CURVE_ID" and "data" {"H", "B"};
// with JSON input echo_curve receives the keys used ("encrypted_data"
// unchanged, never the decrypted table). Every form must give at least two
// points, the origin first, then strictly ascending H and B; anything else
// ends the job through card_error, json_fatal_error / json_block_error, or,
// for an encrypted table, an invalid-argument report that names the curve
// and not the table's values. A segment whose differential relative
// permeability is below 1 is accepted with the warning "Warning:Differential
// relative permeability is less than 1.\n" in "check". The co-energy table
// is filled; surface_impedance_table stays null. Job thread only.
void read_bh_curves(_BH_CURVE* curve, Json::Value& input_curve, Json::Value& echo_curve);
