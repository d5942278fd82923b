// The play-model parameters of a material, in either input form: the
// "HYSTERESIS" / "Play_Model" object of JSON input, or one card after a
// material card with ANISOTROPY 5.
#include <cmath>

#include "basic/coordinate_system.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "property/material_input.h"
#include "property/play_model_law.h"
#include "property/property_tensor.h"

// Turns a material's play-model input into a _PLAY_PARAMETERS record and an echo of the values
// given. The JSON reader and the card reader each validate their own form, and both end in store,
// which converts units, normalises DB_FACTOR and sets the two job-wide values defined here. Those
// values are shared by all play-model materials, so the order in which materials are read matters
// for b_min_loss_correction. The record's model pointer is not set here.
int32_t play_model_db_mode = 0;
double b_min_loss_correction = 0.0;

namespace {

// Booleans are excluded explicitly because JsonCpp versions differ on whether isNumeric covers
// them.
bool is_number(const Json::Value& v) { return v.isNumeric() && !v.isBool(); }

// A negative DB_FACTOR is a count of sub-steps: one of magnitude below 1
// would cut a change into none.
bool usable_db_factor(double f) { return std::isfinite(f) && (f >= 0.0 || f <= -1.0); }

void store(_PLAY_PARAMETERS* p, int32_t coord_id, double mu_z, double db_cal, int32_t play_id,
           double db_factor, int32_t material, double b_min) {
  // MU_Z is entered relative to vacuum and stored as an absolute permeability, so a value of 1
  // becomes MU0.
  p->coordinate = find_coordinate(coord_id);
  p->mu_z = MU0 * mu_z;
  p->db_cal = db_cal;
  p->play_id = play_id;
  p->material = material;
  p->db_factor = db_factor;
  // Overwritten by each material read, so the last one decides for the whole job.
  b_min_loss_correction = b_min < 0.0 ? 0.0 : b_min;
  // Zero is replaced by 1 because play_model_sub_step multiplies DB_CAL by the factor. A positive
  // factor leaves play_model_db_mode alone, so a -1 set by an earlier material stays in force.
  if (db_factor == 0.0) {
    p->db_factor = 1.0;
    play_model_db_mode = -1;
  } else if (db_factor < 0.0) {
    play_model_db_mode = -1;
  }
}

void read_json_form(_PLAY_PARAMETERS* p, const Json::Value& magnetic, Json::Value& echo) {
  if (!magnetic.isMember("HYSTERESIS")) json_fatal_error("No HYSTERESIS key found.", Json::Value());
  // Being const, lookups of absent members yield a null value and insert nothing; the type tests
  // below then fail and the missing member is reported.
  const Json::Value hysteresis = magnetic["HYSTERESIS"];
  const Json::Value& coord = hysteresis["COORD_ID"];
  const Json::Value& mu_z = hysteresis["MU_Z"];
  const Json::Value& db_cal = hysteresis["DB_CAL"];
  const bool has_coord = coord.isInt();
  if (has_coord && coord.asInt() < 0) json_block_error("COORD_ID");
  const bool has_mu_z = is_number(mu_z);
  // Written as a negated comparison so that NaN, for which every comparison is false, is refused
  // too.
  if (has_mu_z && !(mu_z.asDouble() >= 1.0 && std::isfinite(mu_z.asDouble())))
    json_block_error("MU_Z");
  const bool has_db_cal = is_number(db_cal);
  if (has_db_cal && !(db_cal.asDouble() > 0.0 && std::isfinite(db_cal.asDouble())))
    json_block_error("DB_CAL");
  if (!has_coord || !has_mu_z || !has_db_cal)
    json_fatal_error("No HYSTERESIS key found.", hysteresis);
  Json::Value& out = echo["HYSTERESIS"];
  out["COORD_ID"] = coord;
  out["MU_Z"] = mu_z;
  out["DB_CAL"] = db_cal;

  if (!hysteresis.isMember("Play_Model")) json_fatal_error("No Play_Model key found.", hysteresis);
  const Json::Value& model = hysteresis["Play_Model"];
  const Json::Value& id = model["PLAY_ID"];
  const Json::Value& factor = model["DB_FACTOR"];
  const Json::Value& b_min = model["B_MIN_LOSS_CORRECTION"];
  const bool has_id = id.isInt();
  if (has_id && id.asInt() < 0) json_block_error("PLAY_ID");
  const bool has_factor = is_number(factor);
  if (has_factor && !usable_db_factor(factor.asDouble())) json_block_error("DB_FACTOR");
  const bool has_b_min = is_number(b_min);
  if (has_b_min && !std::isfinite(b_min.asDouble())) json_block_error("B_MIN_LOSS_CORRECTION");
  if (!has_id || !has_factor || !has_b_min) json_fatal_error("No Play_Model key found.", model);
  Json::Value& model_out = out["Play_Model"];
  model_out["PLAY_ID"] = id;
  model_out["DB_FACTOR"] = factor;
  model_out["B_MIN_LOSS_CORRECTION"] = b_min;
  // This form has no MATERIAL entry, so 0 is stored for it.
  store(p, coord.asInt(), mu_z.asDouble(), db_cal.asDouble(), id.asInt(), factor.asDouble(), 0,
        b_min.asDouble());
}

void read_card_form(_PLAY_PARAMETERS* p, Json::Value& echo) {
  int32_t coord_id = 0, play_id = 0, material = 0;
  double mu_z = 0.0, db_cal = 0.0, db_factor = 0.0, b_min = 0.0;
  write_card_heading(
      "* COORD_ID  *  MU_Z  *  DB_CAL * PLAY_ID * DB_FACTOR * MATERIAL * B_MIN_LOSS_CORRECTION  "
      "*\n");
  // The pointers must follow the order and types of the format string.
  read_card_values(input_card_file, "%d %lf %lf %d %lf %d %lf", &coord_id, &mu_z, &db_cal,
                   &play_id, &db_factor, &material, &b_min);
  if (coord_id < 0 || !(mu_z >= 1.0) || !(db_cal > 0.0) || play_id < 1 ||
      !usable_db_factor(db_factor))
    card_error(input_card_file);
  Json::Value hysteresis(Json::objectValue);
  hysteresis["COORD_ID"] = coord_id;
  hysteresis["MU_Z"] = mu_z;
  hysteresis["DB_CAL"] = db_cal;
  Json::Value model(Json::objectValue);
  model["comment"] = "ANISOTROPY=5";
  model["PLAY_ID"] = play_id;
  model["DB_FACTOR"] = db_factor;
  model["B_MIN_LOSS_CORRECTION"] = b_min;
  hysteresis["Play_Model"] = model;
  // The echo keeps the values as read, before store changes them: DB_FACTOR 0 is echoed as 0
  // although 1 is stored.
  echo["HYSTERESIS"] = hysteresis;
  store(p, coord_id, mu_z, db_cal, play_id, db_factor, material, b_min);
}

}  // namespace

void read_play_model_material(_PLAY_PARAMETERS* p, const Json::Value& magnetic,
                              Json::Value& echo) {
  if (is_json_input())
    read_json_form(p, magnetic, echo);
  else
    read_card_form(p, echo);
}
