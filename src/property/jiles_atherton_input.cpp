// The Jiles-Atherton parameter set of a material, in either input form:
// the "HYSTERESIS" / "J_A_Model" object of JSON input, or three cards after
// a material card with ANISOTROPY 4.
#include <cmath>
#include <vector>

#include "basic/coordinate_system.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "property/jiles_atherton.h"
#include "property/material_input.h"
#include "property/property_tensor.h"

namespace {

// K and A divide in the model: zero or a negative value would give an
// infinite or reversed pinning and anhysteretic curve.
bool usable_axis(double k, double a) {
  // A NaN fails the comparisons by itself; isfinite is there for infinity, which passes them. The
  // two arguments are tested alike, so a caller may pass K and A of one axis, as the card form
  // does, or one parameter for both axes, as the JSON form does to name the key at fault.
  return k > 0.0 && a > 0.0 && std::isfinite(k) && std::isfinite(a);
}

// Both input forms end here once their checks have passed. The indices must stay in step with
// PARAMETER_KEYS: a parameter moved in one place only would land in the wrong field without any
// error.
void store_axes(_JA_PARAMETERS* p, const double x[5], const double y[5]) {
  // Input order MS, K, C, A, ALPHA.
  p->ms_x = x[0];
  p->k_x = x[1];
  p->c_x = x[2];
  p->a_x = x[3];
  p->alpha_x = x[4];
  p->ms_y = y[0];
  p->k_y = y[1];
  p->c_y = y[2];
  p->a_y = y[3];
  p->alpha_y = y[4];
}

// The position in this list is the index used everywhere else: 1 is K and 3 is A in the checks of
// both forms.
const char* const PARAMETER_KEYS[5] = {"MS", "K", "C", "A", "ALPHA"};

// Reads the scalars first, then the five lists, and fills the echo along the way. The element
// accesses further down rely on the error calls not returning.
void read_json_form(_JA_PARAMETERS* p, const Json::Value& magnetic, Json::Value& echo) {
  if (!magnetic.isMember("HYSTERESIS")) json_fatal_error("No HYSTERESIS key found.", Json::Value());
  // The three references below point into this local copy. A member that is absent from a const
  // value reads as null, so a missing key simply fails its type test.
  const Json::Value hysteresis = magnetic["HYSTERESIS"];
  const Json::Value& coord = hysteresis["COORD_ID"];
  const Json::Value& mu_z = hysteresis["MU_Z"];
  const Json::Value& db_cal = hysteresis["DB_CAL"];
  // Each range is checked as soon as its key is taken; then the presence.
  const bool has_coord = coord.isInt();
  // The type flag comes first because asInt may be called only on a value that converts to an
  // integer.
  if (has_coord && coord.asInt() < 0) json_block_error("COORD_ID");
  // A JSON true or false is not accepted as a number.
  const bool has_mu_z = mu_z.isNumeric() && !mu_z.isBool();
  if (has_mu_z && !(mu_z.asDouble() >= 1.0)) json_block_error("MU_Z");
  const bool has_db_cal = db_cal.isNumeric() && !db_cal.isBool();
  if (has_db_cal && !(db_cal.asDouble() > 0.0)) json_block_error("DB_CAL");
  if (!has_coord || !has_mu_z || !has_db_cal)
    json_fatal_error("No HYSTERESIS key found.", hysteresis);
  Json::Value& out = echo["HYSTERESIS"];
  out["COORD_ID"] = coord;
  out["MU_Z"] = mu_z;
  out["DB_CAL"] = db_cal;
  p->coordinate = find_coordinate(coord.asInt());
  // The input is relative to vacuum and the stored value absolute: MU_Z 1 stores MU0 itself. The
  // range check above keeps it from zero, which matters because the law divides by it for H along
  // the third axis.
  p->mu_z = MU0 * mu_z.asDouble();
  p->db_cal = db_cal.asDouble();

  if (!hysteresis.isMember("J_A_Model")) json_fatal_error("No J_A_Model key found.", hysteresis);
  const Json::Value& model = hysteresis["J_A_Model"];
  std::vector<double> lists[5];
  for (int i = 0; i < 5; ++i) {
    json_double_array(model, PARAMETER_KEYS[i], lists[i]);
    if (lists[i].empty()) json_fatal_error("No J_A_Model key found.", model);
  }
  // Element 0 is the X value, element 1 the Y value: a list of one has no Y.
  for (int i = 0; i < 5; ++i)
    if (lists[i].size() < 2)
      json_fatal_error(std::string("J_A_Model / ") + PARAMETER_KEYS[i] +
                           " needs two values, X first and Y second.",
                       model);
  Json::Value& model_out = out["J_A_Model"];
  // The lists are echoed as given, so values after the second appear in the echo although only the
  // first two are used.
  for (int i = 0; i < 5; ++i) model_out[PARAMETER_KEYS[i]] = model[PARAMETER_KEYS[i]];
  // Turns lists by parameter into arrays by axis: MS [1.6e6, 1.5e6] gives x[0] = 1.6e6 and y[0] =
  // 1.5e6.
  const double x[5] = {lists[0][0], lists[1][0], lists[2][0], lists[3][0], lists[4][0]};
  const double y[5] = {lists[0][1], lists[1][1], lists[2][1], lists[3][1], lists[4][1]};
  if (!usable_axis(x[1], y[1])) json_block_error("K");
  if (!usable_axis(x[3], y[3])) json_block_error("A");
  store_axes(p, x, y);
}

// Takes three cards in fixed order: the scalars, the X axis, the Y axis. Each is checked before
// the next is read, and the echo is attached only after the last one passes.
void read_card_form(_JA_PARAMETERS* p, Json::Value& echo) {
  int32_t coord_id = 0;
  double mu_z = 0.0, db_cal = 0.0;
  write_card_heading("* COORD_ID  *  MU_Z  *  DB_CAL \n");
  read_card_values(input_card_file, "%d %lf %lf", &coord_id, &mu_z, &db_cal);
  // Written as negated comparisons so that a NaN on the card is refused too.
  if (coord_id < 0 || !(mu_z >= 1.0) || !(db_cal > 0.0)) card_error(input_card_file);
  Json::Value hysteresis(Json::objectValue);
  hysteresis["COORD_ID"] = coord_id;
  hysteresis["MU_Z"] = mu_z;
  hysteresis["DB_CAL"] = db_cal;
  p->coordinate = find_coordinate(coord_id);
  p->mu_z = MU0 * mu_z;
  p->db_cal = db_cal;

  double x[5] = {0, 0, 0, 0, 0}, y[5] = {0, 0, 0, 0, 0};
  write_card_heading("*X*  MS   *  K  *  C *  A    *   ALPHA *\n");
  read_card_values(input_card_file, "%lf %lf %lf %lf %lf", &x[0], &x[1], &x[2], &x[3], &x[4]);
  if (!usable_axis(x[1], x[3])) card_error(input_card_file);
  write_card_heading("*Y*  MS   *  K  *  C *  A    *   ALPHA *\n");
  read_card_values(input_card_file, "%lf %lf %lf %lf %lf", &y[0], &y[1], &y[2], &y[3], &y[4]);
  if (!usable_axis(y[1], y[3])) card_error(input_card_file);
  Json::Value model(Json::objectValue);
  model["comment"] = "ANISOTROPY=4";
  for (int i = 0; i < 5; ++i) {
    // Pairs are X first, Y second, the order the JSON form expects, so both forms echo the same
    // structure.
    Json::Value pair(Json::arrayValue);
    pair.append(x[i]);
    pair.append(y[i]);
    model[PARAMETER_KEYS[i]] = pair;
  }
  hysteresis["J_A_Model"] = model;
  echo["HYSTERESIS"] = hysteresis;
  store_axes(p, x, y);
}

}  // namespace

void read_jiles_atherton_material(_JA_PARAMETERS* p, const Json::Value& magnetic,
                                  Json::Value& echo) {
  if (is_json_input())
    read_json_form(p, magnetic, echo);
  else
    read_card_form(p, echo);
}
