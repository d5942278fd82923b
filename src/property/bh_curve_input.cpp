// Reader of one isotropic B-H curve: card text, plain JSON and encrypted
// JSON tables all end in the same checked record.
#include "property/bh_curve_input.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "property/bh_table_crypto.h"
#include "property/curve_services.h"
#include "property/property_tensor.h"

namespace {

// Card form: the first point is exactly the origin, every later point lies
// strictly above and to the right of the one before. Repeated or falling
// points would make a segment slope divide by zero.
bool card_point_is_sound(int32_t k, double h, double b, const std::vector<double>& hs,
                         const std::vector<double>& bs) {
  if (k == 0) return h == 0.0 && b == 0.0;
  return h > 0.0 && b > 0.0 && bh_segment_is_sound(hs.back(), bs.back(), h, b);
}

void read_card_points(int32_t n, std::vector<double>* h, std::vector<double>* b) {
  write_card_heading("*   H_AT/M     *      B_T    *\n");
  for (int32_t k = 0; k < n; ++k) {
    double hk = 0.0, bk = 0.0;
    read_card_values(input_card_file, "%lf %lf", &hk, &bk);
    if (!card_point_is_sound(k, hk, bk, *h, *b)) card_error(input_card_file);
    h->push_back(hk);
    b->push_back(bk);
  }
}

Json::Value json_reals(const std::vector<double>& values) {
  Json::Value list(Json::arrayValue);
  for (double v : values) list.append(v);
  return list;
}

int32_t read_card_curve(Json::Value& input_curve, std::vector<double>* h, std::vector<double>* b) {
  write_card_heading("* BH_CURVE_ID * NO_DATA *\n");
  int32_t id = 0, n = 0;
  read_card_values(input_card_file, "%d %d", &id, &n);
  if (id <= 0 || n <= 1) card_error(input_card_file);
  input_curve["BH_CURVE_ID"] = id;
  read_card_points(n, h, b);
  input_curve["data"]["H"] = json_reals(*h);
  input_curve["data"]["B"] = json_reals(*b);
  return id;
}

void read_plain_json_table(const Json::Value& data, Json::Value& echo_curve, std::vector<double>* h,
                           std::vector<double>* b) {
  if (!data.isObject()) json_fatal_error("No H & B or H_B key found.", data);
  json_double_array(data, "H", *h);
  json_double_array(data, "B", *b);
  if (!h->empty() && !b->empty()) {
    // Unequal lengths would leave points without a value.
    if (h->size() != b->size())
      json_fatal_error("The H and B arrays of data differ in length.", data);
    echo_curve["data"]["H"] = data["H"];
    echo_curve["data"]["B"] = data["B"];
    return;
  }
  h->clear();
  b->clear();
  std::vector<std::vector<double>> rows;
  json_double_array_2d(data, "H_B", rows);
  if (rows.empty()) json_fatal_error("No H & B or H_B key found.", data);
  for (const std::vector<double>& row : rows) {
    if (row.size() < 2) json_fatal_error("Every row of H_B must hold H and B.", data);
    h->push_back(row[0]);
    b->push_back(row[1]);
  }
  echo_curve["data"]["H_B"] = data["H_B"];
}

int32_t read_json_curve(const Json::Value& input_curve, Json::Value& echo_curve,
                        std::vector<double>* h, std::vector<double>* b, bool* encrypted) {
  if (!input_curve.isObject() || !input_curve.isMember("BH_CURVE_ID") ||
      !input_curve["BH_CURVE_ID"].isInt()) {
    json_fatal_error("No BH_CURVE_ID key found.", input_curve);
  }
  const int32_t id = input_curve["BH_CURVE_ID"].asInt();
  if (id < 1) json_block_error("BH_CURVE_ID");
  echo_curve["BH_CURVE_ID"] = input_curve["BH_CURVE_ID"];
  *encrypted = false;
  if (input_curve.isMember("data")) {
    read_plain_json_table(input_curve["data"], echo_curve, h, b);
  } else if (input_curve.isMember("encrypted_data")) {
    *encrypted = true;
    // The echo keeps the cipher text: the table never appears in clear.
    echo_curve["encrypted_data"] = input_curve["encrypted_data"];
    try {
      read_bh_table_json(input_curve["encrypted_data"], *h, *b);
    } catch (const std::invalid_argument& e) {
      fail_invalid_argument(std::string(e.what()) + "\n check key encrypted_data of BH_CURVE_ID " +
                            std::to_string(id) + "\n");
    }
  } else {
    json_fatal_error("No data or encrypted_data key found.", input_curve);
  }
  return id;
}

// The table checks every input form passes (the card form has made them
// card by card already).
void check_json_table(int32_t id, bool encrypted, const Json::Value& input_curve,
                      const std::vector<double>& h, const std::vector<double>& b) {
  int32_t point = 0;
  const std::string fault =
      bh_table_fault(static_cast<int32_t>(h.size()), h.data(), b.data(), &point);
  if (fault.empty()) return;
  std::string message = "B-H curve " + std::to_string(id) + ": " + fault;
  if (point > 0) message += " (point " + std::to_string(point) + ")";
  message += ". A curve starts at the origin, with strictly ascending H and B.";
  // An encrypted table is reported without its values.
  if (encrypted) {
    fail_invalid_argument("ERROR: " + message + "\n check key encrypted_data of BH_CURVE_ID " +
                          std::to_string(id) + "\n");
  }
  json_fatal_error(message, input_curve["data"]);
}

}  // namespace

void read_bh_curves(_BH_CURVE* curve, Json::Value& input_curve, Json::Value& echo_curve) {
  std::vector<double> h, b;
  int32_t id = 0;
  if (is_json_input()) {
    bool encrypted = false;
    id = read_json_curve(input_curve, echo_curve, &h, &b, &encrypted);
    check_json_table(id, encrypted, input_curve, h, b);
  } else {
    id = read_card_curve(input_curve, &h, &b);
  }

  const int32_t n = static_cast<int32_t>(h.size());
  for (int32_t k = 1; k < n; ++k) {
    // Relative differential permeability of the segment, (dB/dH) / mu0.
    if ((b[k] - b[k - 1]) / (h[k] - h[k - 1]) / MU0 < 1.0) {
      write_check_message("Warning:Differential relative permeability is less than 1.\n");
    }
  }
  curve->id = id;
  curve->count = n;
  curve->h = double_calloc(static_cast<size_t>(n), __FILE__, __LINE__);
  curve->b = double_calloc(static_cast<size_t>(n), __FILE__, __LINE__);
  curve->coenergy = double_calloc(static_cast<size_t>(n), __FILE__, __LINE__);
  curve->surface_impedance_table = nullptr;
  for (int32_t k = 0; k < n; ++k) {
    curve->h[k] = h[k];
    curve->b[k] = b[k];
  }
  bh_curve_coenergy_table(curve);
}

void read_bh_curve_section(int32_t count, const Json::Value& input, Json::Value& echo) {
  free_bh_curve_table();
  for (int32_t i = 0; i < count; ++i) {
    const Json::ArrayIndex at = static_cast<Json::ArrayIndex>(i);
    // A curve is read into its own record first, so that the table holds
    // only curves that were read whole.
    _BH_CURVE curve{};
    if (is_json_input()) {
      Json::Value object = input.isArray() ? input[at] : Json::Value();
      read_bh_curves(&curve, object, echo[at]);
    } else {
      // Card input: the curve's image goes into the control-input document;
      // there is no echo.
      Json::Value no_echo;
      read_bh_curves(&curve, input_json["20_BH_Curve"][at], no_echo);
    }
    *append_bh_curve_record() = curve;
  }
}
