// The COORDINATE list of block "12_Geometry" in JSON and card form.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "basic/coordinate_system.h"
#include "basic/text_helpers.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/geometry_input.h"
#include "io/json_input.h"
#include "io/json_keys.h"

// Fills the coordinate system table from either input form and leaves a JSON copy of what was
// read. read_coordinates_text is the entry for both forms and hands over to read_coordinates_json
// when the input is JSON. Both create the table at its full size first, then check id and type,
// read the origin and two direction vectors, and let set_coordinate_axes accept or refuse the
// axes. The JSON form copies into echo_json, the card form into input_json.
static const char* const block_name = "12_Geometry";

static bool valid_id_and_type(int32_t id, int32_t type) {
  return id >= 1 && (type == COORDINATE_CARTESIAN || type == COORDINATE_CYLINDRICAL);
}

// One of XYZ0, EX_XYZ, EZ_XYZ: three numbers (further ones are ignored).
static void read_json_triple(const Json::Value& element, const char* key, double out[3]) {
  std::vector<double> values;
  json_double_array(element, key, values);
  if (values.size() < 3) json_block_error(key);
  for (int k = 0; k < 3; ++k) out[k] = values[k];
}

void read_coordinates_json() {
  const Json::Value& block = input_json[block_name];
  // Looking up an absent block in input_json yields a null value, which isObject turns away. The
  // return comes before the table is created and before anything is echoed.
  if (!block.isObject() || !block.isMember("COORDINATE")) {
    input_message(
        " No 'COORDINATE' in '12_Geometry' key found in JSON. Use default parameters "
        "instead.");
    return;
  }
  const Json::Value list = block["COORDINATE"];
  create_coordinate_table(static_cast<int32_t>(list.size()));
  Json::Value echo(Json::arrayValue);
  int32_t i = 0;
  for (const Json::Value& element : list) {
    _COORDINATE_SYSTEM* system = &coordinate_systems[i++];
    // A system without its id or type would take another's: both are required.
    if (!json_int_key(element, "COORD_ID", &system->coord_id) || system->coord_id < 1)
      json_block_error("COORD_ID");
    // The id has already passed its own check, so a refusal by valid_id_and_type here can only be
    // due to the type.
    if (!json_int_key(element, "TYPE", &system->type) ||
        !valid_id_and_type(system->coord_id, system->type))
      json_block_error("TYPE");
    double ex[3], ez[3];
    read_json_triple(element, "XYZ0", system->origin);
    read_json_triple(element, "EX_XYZ", ex);
    read_json_triple(element, "EZ_XYZ", ez);
    if (!set_coordinate_axes(system, ex, ez)) {
      // Name the axis at fault: EZ when it has no direction of its own.
      const double ez_square = ez[0] * ez[0] + ez[1] * ez[1] + ez[2] * ez[2];
      // EZ (0, 0, 2) has square 4, so the refusal is put down to EX_XYZ; EZ (0, 0, 0) gives 0 and
      // 1e200 overflows to infinity, and both name EZ_XYZ.
      json_block_error(ez_square > 0.0 && std::isfinite(ez_square) ? "EX_XYZ" : "EZ_XYZ");
    }
    Json::Value item(Json::objectValue);
    // The echo takes the input's own values for these five keys; other keys of the element are
    // left out.
    for (const char* key : {"COORD_ID", "TYPE", "XYZ0", "EX_XYZ", "EZ_XYZ"})
      item[key] = element[key];
    echo.append(item);
  }
  echo_json[block_name]["COORDINATE"] = echo;
}

void read_coordinates_text() {
  if (is_json_input()) return read_coordinates_json();
  std::string keyword;
  int32_t count = 0;
  write_card_heading("*COORDINATE * NO_COORDINATES *\n");
  read_card_values(input_card_file, "%s %d", &keyword, &count);
  // Five letters are compared without regard to case, so "coord" and "COORDINATES" both pass.
  if (!string_equal_nocase_n(keyword.c_str(), "COORD", 5) || count < 0) card_error(input_card_file);
  // The count is checked against the input before it sizes the table, so a mistyped huge number
  // does not become an allocation.
  refuse_count_beyond_input(input_card_file, count);
  create_coordinate_table(count);
  // With no systems the table exists but is empty, and the converted document gets no COORDINATE
  // list.
  if (count == 0) return;
  Json::Value list(Json::arrayValue);
  for (int32_t i = 0; i < count; ++i) {
    _COORDINATE_SYSTEM* system = &coordinate_systems[i];
    double* o = system->origin;
    double ex[3], ez[3];
    write_card_heading("*  COORD_ID  *   TYPE      *    X0    *    Y0     *   Z0    *\n");
    read_card_values(input_card_file, "%d %d %lf %lf %lf", &system->coord_id, &system->type, &o[0],
                     &o[1], &o[2]);
    if (!valid_id_and_type(system->coord_id, system->type)) card_error(input_card_file);
    write_card_heading("*                           *    EX_X  *    EX_Y   *   EX_Z  *\n");
    read_card_values(input_card_file, "%lf %lf %lf", &ex[0], &ex[1], &ex[2]);
    write_card_heading("*                           *    EZ_X  *    EZ_Y   *   EZ_Z  *\n");
    read_card_values(input_card_file, "%lf %lf %lf", &ez[0], &ez[1], &ez[2]);
    // The axes can be judged only after both direction cards are read, so a refusal is reported
    // from the EZ card even when EX is at fault.
    if (!set_coordinate_axes(system, ex, ez)) card_error(input_card_file);
    Json::Value item(Json::objectValue);
    item["COORD_ID"] = system->coord_id;
    item["TYPE"] = system->type;
    Json::Value origin(Json::arrayValue), x_axis(Json::arrayValue), z_axis(Json::arrayValue);
    for (int k = 0; k < 3; ++k) {
      origin.append(o[k]);
      x_axis.append(ex[k]);
      z_axis.append(ez[k]);
    }
    item["XYZ0"] = origin;
    item["EX_XYZ"] = x_axis;
    item["EZ_XYZ"] = z_axis;
    list.append(item);
  }
  input_json[block_name]["COORDINATE"] = list;
}
