// The CIRCUIT entry of the field-source block in a JSON control input.
#include <json/json.h>

#include <string>
#include <vector>

#include "basic/allocation.h"
#include "circuit/circuit_data.h"
#include "io/json_input.h"
#include "source/source_services.h"

namespace {

// An integer key: absent, or not an integer, reads as 0 (as a missing card
// value does).
int32_t int_key(const Json::Value& object, const char* key) {
  // A keyed lookup on a value that is neither an object nor null throws in JsonCpp, so anything
  // else is replaced by the null value first. A real with an integral value passes isInt: 2.0
  // reads as 2, while 2.5 reads as 0.
  const Json::Value& v = object.isObject() ? object[key] : Json::Value::nullSingleton();
  return v.isInt() ? v.asInt() : 0;
}

// Same rule as int_key, for reals. A number written as text also reads as 0, since no expression
// is evaluated here.
double number_key(const Json::Value& object, const char* key) {
  const Json::Value& v = object.isObject() ? object[key] : Json::Value::nullSingleton();
  return v.isNumeric() ? v.asDouble() : 0.0;
}

// The caller must have checked that object is an object. A null member counts as absent, so the
// caller keeps its default; text passes and goes on to json_expression_value.
bool has_scalar(const Json::Value& object, const char* key) {
  return object.isMember(key) && !object[key].isNull() && !object[key].isArray() &&
         !object[key].isObject();
}

// A matrix shorter than its form needs would leave entries unread; it is
// reported rather than read past.
[[noreturn]] void too_short(const char* key, const Json::Value& shown) {
  json_fatal_error(std::string("MATRIX of ") + key + " holds fewer values than its form needs.",
                   shown);
}

// form 0: NO_SERIES rows, row i giving columns 0 .. i; form 1: NO_SERIES
// diagonal values; form 2 and others: nothing.
void read_series_matrix(const Json::Value& entry, Json::Value& echo, const char* key,
                        const char* form_key, double* matrix) {
  const Json::Value& object = entry.isObject() ? entry[key] : Json::Value::nullSingleton();
  const int32_t form = int_key(object, form_key);
  const uint32_t n = circuit.no_series;
  // The form is echoed even when no MATRIX follows.
  if (object.isObject() && object.isMember(form_key)) echo[key][form_key] = object[form_key];
  // No matrix given: no external inductance (resistance) between the series.
  if (!object.isObject() || !object.isMember("MATRIX")) return;
  // A missing form key also lands here, because int_key gives 0 for it.
  if (form == 0) {
    std::vector<std::vector<double>> rows;
    json_double_array_2d(object, "MATRIX", rows);
    if (rows.size() < n) too_short(key, object);
    for (uint32_t i = 0; i < n; ++i) {
      // Values past the diagonal are ignored, and the upper half stays zero until
      // mirror_lower_triangle. For two series, rows {5} and {1, 4} give 5, 0, 1, 4 here and 5, 1,
      // 1, 4 after mirroring.
      if (rows[i].size() < i + 1) too_short(key, object);
      for (uint32_t j = 0; j <= i; ++j) matrix[i * n + j] = rows[i][j] / circuit.matrix_scale;
    }
    echo[key]["MATRIX"] = object["MATRIX"];
  } else if (form == 1) {
    std::vector<double> diagonal;
    json_double_array(object, "MATRIX", diagonal);
    if (diagonal.size() < n) too_short(key, object);
    // The step of n + 1 walks the diagonal: entries 0, 4 and 8 for three series.
    for (uint32_t i = 0; i < n; ++i) matrix[i * n + i] = diagonal[i] / circuit.matrix_scale;
    echo[key]["MATRIX"] = object["MATRIX"];
  }
}

// Without IN_CON the form is 0, so the full matrix is required unless another form is asked for
// explicitly.
void read_connection(const Json::Value& entry, Json::Value& echo, int32_t form) {
  _CIRCUIT& c = circuit;
  c.connection_matrix_given = 0;
  if (form != 0) return;
  const Json::Value& object = entry["CONNECTION_MATRIX"];
  if (!object.isObject()) too_short("CONNECTION_MATRIX", object);
  const size_t p = static_cast<size_t>(c.no_power_supplies);
  c.connection_matrix_given = 1;
  // With no supplies one column is still allocated, which keeps the request from being of size
  // zero.
  c.connection_matrix = double_calloc(c.no_series * (p > 0 ? p : 1), __FILE__, __LINE__);
  std::vector<std::vector<double>> rows;
  json_double_array_2d(object, "MATRIX", rows);
  if (rows.size() < c.no_series) too_short("CONNECTION_MATRIX", object);
  for (uint32_t j = 0; j < c.no_series; ++j) {
    if (rows[j].size() < p) too_short("CONNECTION_MATRIX", object);
    // The stride is the supply count: with three supplies, series 1 and supply 2 meet at entry 5.
    // The coefficients are not divided by matrix_scale, unlike the inductances and resistances.
    for (size_t k = 0; k < p; ++k) c.connection_matrix[j * p + k] = rows[j][k];
  }
  echo["CONNECTION_MATRIX"]["MATRIX"] = object["MATRIX"];
}

void read_supplies(const Json::Value& list, Json::Value& echo) {
  for (int32_t k = 0; k < circuit.no_power_supplies; ++k) {
    const Json::Value& in = list[static_cast<Json::ArrayIndex>(k)];
    // Taking the reference creates element k of the echo, so positions there match the input.
    Json::Value& out = echo[static_cast<Json::ArrayIndex>(k)];
    _POWER_SUPPLY& supply = circuit.power_supplies[k];
    supply.ps_id = int_key(in, "PS_ID");
    // A missing PS_ID reads as 0 and is rejected here, whereas a missing TYPE means current-driven
    // and a missing TIME_ID means no time function.
    if (supply.ps_id <= 0) json_block_error("PS_ID");
    supply.type = int_key(in, "TYPE");
    if (supply.type != SUPPLY_CURRENT_DRIVEN && supply.type != SUPPLY_VOLTAGE_DRIVEN)
      json_block_error("TYPE");
    supply.time_id = int_key(in, "TIME_ID");
    if (supply.time_id < 0) json_block_error("TIME_ID");
    supply.current = number_key(in, "INITIAL_CURRENT");
    for (const char* key : {"PS_ID", "TYPE", "TIME_ID"})
      if (in.isObject() && in.isMember(key)) out[key] = in[key];
    if (in.isObject() && in.isMember("INITIAL_CURRENT"))
      out["INITIAL_CURRENT"] = in["INITIAL_CURRENT"];
  }
}

}  // namespace

// The counts and factors are read first because allocate_circuit needs them; the matrices,
// connection and supplies then fill its arrays, and the series ids are resolved last.
void read_circuit_json(Json::Value& input, Json::Value& echo) {
  // Read through a const view: an absent key must not become a null member
  // of the input document.
  const Json::Value& entry = input;
  if (!entry.isObject()) json_fatal_error("CIRCUIT is not an object.", entry);
  double factor = 1.0, parallel = 1.0;
  if (has_scalar(entry, "REGION_FACTOR")) {
    factor = json_expression_value(entry, "REGION_FACTOR");
    // The negated comparison also rejects a NaN, which a plain "less than 1" test would let
    // through.
    if (!(factor >= 1.0)) json_block_error("REGION_FACTOR");
    echo["REGION_FACTOR"] = entry["REGION_FACTOR"];
  }
  if (has_scalar(entry, "REGION_PARALLEL")) {
    parallel = json_expression_value(entry, "REGION_PARALLEL");
    if (!(parallel >= 1.0)) json_block_error("REGION_PARALLEL");
    echo["REGION_PARALLEL"] = entry["REGION_PARALLEL"];
  }
  std::vector<int32_t> ids;
  json_int_array(entry, "SERIES_IDS", ids);
  if (ids.empty()) json_fatal_error("No SERIES_IDS is found.", entry);
  echo["SERIES_IDS"] = entry["SERIES_IDS"];
  const int32_t in_con = int_key(entry["CONNECTION_MATRIX"], "IN_CON");
  if (entry["CONNECTION_MATRIX"].isObject() && entry["CONNECTION_MATRIX"].isMember("IN_CON"))
    echo["CONNECTION_MATRIX"]["IN_CON"] = entry["CONNECTION_MATRIX"]["IN_CON"];
  const Json::Value& supplies = entry["POWER_SUPPLIES"];
  const int32_t no_supplies = supplies.isArray() ? static_cast<int32_t>(supplies.size()) : 0;
  // Supply k feeds series k alone: the two counts must agree.
  if (in_con != 0 && no_supplies != static_cast<int32_t>(ids.size()))
    json_fatal_error(
        "The diagonal connection needs one power supply per series (POWER_SUPPLIES and "
        "SERIES_IDS of the same length).",
        entry);

  // This must precede the matrix readers: they divide by the matrix_scale set here, and a matrix
  // that is not given relies on the zeroed arrays.
  allocate_circuit(static_cast<uint32_t>(ids.size()), no_supplies, factor, parallel);
  for (size_t j = 0; j < ids.size(); ++j) circuit.series_ids[j] = ids[j];
  read_series_matrix(entry, echo, "INDUCTANCE_MATRIX", "IN_IND", circuit.external_inductance);
  read_series_matrix(entry, echo, "RESISTANCE_MATRIX", "IN_RES", circuit.external_resistance);
  mirror_lower_triangle(circuit.external_inductance, circuit.no_series);
  mirror_lower_triangle(circuit.external_resistance, circuit.no_series);
  read_connection(entry, echo, in_con);
  // Indexing the echo creates the member, so it is done only when there are supplies.
  if (no_supplies > 0) read_supplies(supplies, echo["POWER_SUPPLIES"]);
  resolve_circuit_series();
  finish_circuit_input();
}
