// The CIRCUIT entry of the field-source block in the card form of the control
// input: the cards after the "CIRCUIT" card up to its END card, echoed to
// "check" and written into the converted document in the JSON form.
#include <json/json.h>
#include <strings.h>

#include <string>
#include <vector>

#include "basic/allocation.h"
#include "circuit/circuit_data.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "source/source_services.h"

namespace {

constexpr int32_t FULL_LINE = 10;  // values of a line that does not end its row

const char* const matrix_comment =
    "IN_IND=0: lower triangular matrix. \n IN_IND=1: diagonal matrix. IN_ID=2 : not defined.";
const char* const row_format = "[1st row][2nd row][3rd row]";

// The next value card, echoed; the end of the file is a card error.
void next_value_line(_BLOCKED_FILE* file) {
  if (!card_file_has_value_card(file)) card_error(file);
  std::string first;
  read_card(file, first);
  write_card_heading(card_line_buffer);
}

// count reals gathered from consecutive lines: every line but the last of
// them holds exactly 10 values and none holds more than are still needed.
std::vector<double> read_value_row(_BLOCKED_FILE* file, uint32_t count) {
  std::vector<double> row;
  row.reserve(count);
  while (row.size() < count) {
    next_value_line(file);
    const size_t needed = count - row.size();
    const size_t given = card_tokens.size();
    if (given > needed || (given < needed && given != FULL_LINE)) card_error(file);
    for (const std::string& token : card_tokens) {
      double value = 0.0;
      if (!card_parse_real(token, &value)) card_error(file);
      row.push_back(value);
    }
  }
  return row;
}

Json::Value json_row(const std::vector<double>& row) {
  Json::Value out(Json::arrayValue);
  for (double v : row) out.append(v);
  return out;
}

void read_series_matrix(_BLOCKED_FILE* file, int32_t form, const char* form_key, double* matrix,
                        Json::Value& echo) {
  const uint32_t n = circuit.no_series;
  echo["comment"] = matrix_comment;
  echo["format"] = row_format;
  echo[form_key] = form;
  if (form == 0) {
    Json::Value rows(Json::arrayValue);
    for (uint32_t i = 0; i < n; ++i) {
      const std::vector<double> row = read_value_row(file, i + 1);
      for (uint32_t j = 0; j <= i; ++j) matrix[i * n + j] = row[j] / circuit.matrix_scale;
      rows.append(json_row(row));
    }
    echo["MATRIX"] = rows;
  } else if (form == 1) {
    const std::vector<double> diagonal = read_value_row(file, n);
    for (uint32_t i = 0; i < n; ++i) matrix[i * n + i] = diagonal[i] / circuit.matrix_scale;
    echo["MATRIX"] = json_row(diagonal);
  }
}

void read_connection(_BLOCKED_FILE* file, int32_t form, Json::Value& echo) {
  _CIRCUIT& c = circuit;
  echo["comment"] =
      "IN_CON=0: NO_SERIES * NO_POWER_SUPPLIES connection matrix. \n IN_CON=1: diagonal "
      "connection matrix.";
  echo["IN_CON"] = form;
  c.connection_matrix_given = 0;
  if (form != 0) return;
  const uint32_t p = static_cast<uint32_t>(c.no_power_supplies);
  c.connection_matrix_given = 1;
  c.connection_matrix = double_calloc(static_cast<size_t>(c.no_series) * p, __FILE__, __LINE__);
  echo["format"] = row_format;
  Json::Value rows(Json::arrayValue);
  for (uint32_t j = 0; j < c.no_series; ++j) {
    const std::vector<double> row = read_value_row(file, p);
    for (uint32_t k = 0; k < p; ++k) c.connection_matrix[static_cast<size_t>(j) * p + k] = row[k];
    rows.append(json_row(row));
  }
  echo["MATRIX"] = rows;
}

void read_supplies(_BLOCKED_FILE* file, Json::Value& echo) {
  write_card_heading("* PS_ID    *    TYPE  * TIME_ID *   INITIAL_CURRENT *\n");
  Json::Value list(Json::arrayValue);
  for (int32_t k = 0; k < circuit.no_power_supplies; ++k) {
    _POWER_SUPPLY& supply = circuit.power_supplies[k];
    read_card_values(file, "%d %d %d %lf", &supply.ps_id, &supply.type, &supply.time_id,
                     &supply.current);
    if (supply.ps_id < 1 || (supply.type != 0 && supply.type != 1) || supply.time_id < 0)
      card_error(file);
    Json::Value item;
    item["PS_ID"] = supply.ps_id;
    item["TYPE"] = supply.type;
    item["TIME_ID"] = supply.time_id;
    item["INITIAL_CURRENT"] = supply.current;
    list.append(item);
  }
  echo["POWER_SUPPLIES"] = list;
}

// One description from its header card (already read) to its supplies.
void read_description(_BLOCKED_FILE* file, Json::Value& echo) {
  write_card_heading(
      "* NO_SERIES * NO_POWER_SUPPLIES *  REGION_FACTOR *  IN_IND *  IN_RES * IN_CON * "
      "REGION_PARALLEL *\n");
  write_card_heading(card_line_buffer);
  set_card_format("%d %d %lf %d %d %d %lf");
  int32_t no_series = 0, no_supplies = 0, in_ind = 0, in_res = 0, in_con = 0;
  double factor = 0.0, parallel = 0.0;
  convert_card_value(file, &no_series);
  convert_card_value(file, &no_supplies);
  convert_card_value(file, &factor);
  convert_card_value(file, &in_ind);
  convert_card_value(file, &in_res);
  convert_card_value(file, &in_con);
  convert_card_value(file, &parallel);
  const auto form = [](int32_t v) { return v >= 0 && v <= 2; };
  if (no_series < 1 || no_supplies < 1 || !(factor >= 0.0) || !form(in_ind) || !form(in_res) ||
      (in_con != 0 && in_con != 1) || !(parallel >= 0.0))
    card_error(file);
  // Supply k feeds series k alone: the two counts must agree.
  if (in_con == 1 && no_supplies != no_series) {
    write_card_heading("The diagonal connection needs NO_POWER_SUPPLIES = NO_SERIES.\n");
    card_error(file);
  }
  // The counts size the arrays: a count the rest of the file cannot hold
  // is a bad card, not an allocation.
  refuse_count_beyond_input(file, no_series);
  refuse_count_beyond_input(file, no_supplies);

  allocate_circuit(static_cast<uint32_t>(no_series), no_supplies, factor, parallel);
  echo = Json::Value(Json::objectValue);
  echo["REGION_FACTOR"] = factor == 0.0 ? 1.0 : factor;
  echo["REGION_PARALLEL"] = parallel == 0.0 ? 1.0 : parallel;

  write_card_heading("* SERIES_IDS *\n");
  read_card_int_list(file, no_series, circuit.series_ids);
  Json::Value ids(Json::arrayValue);
  for (int32_t j = 0; j < no_series; ++j) {
    if (circuit.series_ids[j] < 1) card_error(file);
    ids.append(circuit.series_ids[j]);
  }
  echo["SERIES_IDS"] = ids;

  write_card_heading("* SERIES_EXTERNAL_INDUCTANCE *\n");
  read_series_matrix(file, in_ind, "IN_IND", circuit.external_inductance,
                     echo["INDUCTANCE_MATRIX"]);
  write_card_heading("* SERIES_EXTERNAL_RESISTANCE *\n");
  read_series_matrix(file, in_res, "IN_RES", circuit.external_resistance,
                     echo["RESISTANCE_MATRIX"]);
  mirror_lower_triangle(circuit.external_inductance, circuit.no_series);
  mirror_lower_triangle(circuit.external_resistance, circuit.no_series);
  write_card_heading("*  CONNECTION_MATRIX *\n");
  read_connection(file, in_con, echo["CONNECTION_MATRIX"]);
  read_supplies(file, echo);
  resolve_circuit_series();
}

}  // namespace

void read_circuit(Json::Value& echo) {
  _BLOCKED_FILE* file = input_card_file;
  for (;;) {
    std::string first;
    if (!card_file_has_value_card(file)) card_error(file);
    read_card(file, first);
    if (strcasecmp(first.c_str(), "END") == 0) {
      write_card_heading("* END of CIRCUIT\n");
      write_card_heading(card_line_buffer);
      finish_circuit_input();
      return;
    }
    read_description(file, echo);
  }
}
