// Reader of the block "20_3_Anisotropy2D_BH_Curve": card text and JSON,
// conversion of either table form into the frame of B, and the listing.
#include <cmath>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "property/bh_curve_2d.h"

namespace {

const char* const BLOCK = "20_3_Anisotropy2D_BH_Curve";
constexpr double HALF_PI = 1.5707963267948966;
constexpr double DEGREE = 0.0174532925199433;
// A row longer than this many values continues on cards of one less.
constexpr size_t FIRST_LINE_TOKENS = 11;
constexpr size_t CONTINUATION_TOKENS = 10;

// One curve as read, before conversion. Tables are row-major by B:
// value (j, k) of direction k at b[j] is at j * n_theta + k.
struct CurveInput {
  int32_t id = 0;
  int32_t type = 0;
  int32_t n_b = 0;
  int32_t n_theta = 0;
  std::vector<double> b;
  std::vector<double> first;   // H_ROLLING or H_ABS
  std::vector<double> second;  // H_TRANSVERSE or H_ANGLE
};

const char* const TABLE_KEYS[2][2] = {{"H_ROLLING", "H_TRANSVERSE"}, {"H_ABS", "H_ANGLE"}};

// ---- card form ----

// The tokens of one table row: n values over one line, or over a first
// line of 11 and continuation lines of 10, the last line holding the rest.
void read_row_tokens(size_t n, std::vector<std::string>* row) {
  row->clear();
  for (bool first_line = true;; first_line = false) {
    read_card_values(input_card_file, "");
    row->insert(row->end(), card_tokens.begin(), card_tokens.end());
    if (row->size() == n) return;
    if (row->size() > n) card_error(input_card_file);
    if (card_tokens.size() != (first_line ? FIRST_LINE_TOKENS : CONTINUATION_TOKENS))
      card_error(input_card_file);
  }
}

// Range of a table value by table (0 first, 1 second), form and row.
bool card_value_is_sound(int32_t type, int32_t table, int32_t row, double v) {
  if (table == 1 && type == 1) return row == 0 || (v >= 0.0 && v <= 90.0);  // H_ANGLE
  if (row == 0) return v == 0.0;
  if (table == 1) return true;            // H_TRANSVERSE
  return type == 0 ? v >= 0.0 : v > 0.0;  // H_ROLLING, H_ABS
}

void read_card_table(CurveInput* c, int32_t table) {
  write_card_heading(std::string("*  B(T)     * ") + TABLE_KEYS[c->type][table] +
                     "(0deg)(A/m) **** " + TABLE_KEYS[c->type][table] + "(90deg) *\n");
  std::vector<double>& values = table == 0 ? c->first : c->second;
  std::vector<std::string> row;
  double last_b = 0.0;
  for (int32_t j = 0; j < c->n_b; ++j) {
    read_row_tokens(static_cast<size_t>(c->n_theta) + 1, &row);
    double b = 0.0;
    if (!card_parse_real(row[0], &b)) card_error(input_card_file);
    // B starts at 0 and rises strictly: equal values would divide by zero.
    if (j == 0 ? b != 0.0 : !(b > last_b)) card_error(input_card_file);
    last_b = b;
    if (table == 0) c->b.push_back(b);
    for (int32_t k = 0; k < c->n_theta; ++k) {
      double v = 0.0;
      if (!card_parse_real(row[static_cast<size_t>(k) + 1], &v)) card_error(input_card_file);
      if (!card_value_is_sound(c->type, table, j, v)) card_error(input_card_file);
      values.push_back(v);
    }
  }
}

Json::Value direction_arrays(const CurveInput& c, const std::vector<double>& values) {
  Json::Value table(Json::arrayValue);
  for (int32_t k = 0; k < c.n_theta; ++k) {
    Json::Value direction(Json::arrayValue);
    for (int32_t j = 0; j < c.n_b; ++j)
      direction.append(values[static_cast<size_t>(j) * c.n_theta + k]);
    table.append(direction);
  }
  return table;
}

void read_card_curve(CurveInput* c, Json::Value& image) {
  write_card_heading("* BH_2D_ID * NO_B_DATA * NO_ANGLE_DATA * TYPE *\n");
  read_card_values(input_card_file, "%d %d %d %d", &c->id, &c->n_b, &c->n_theta, &c->type);
  if (c->id < 1 || c->n_b < 2 || c->n_theta < 2 || (c->type != 0 && c->type != 1))
    card_error(input_card_file);
  image["BH_CURVE_ID"] = c->id;
  image["TYPE"] = c->type;
  read_card_table(c, 0);
  read_card_table(c, 1);
  Json::Value b(Json::arrayValue);
  for (double v : c->b) b.append(v);
  image["data"]["B"] = b;
  image["data"][TABLE_KEYS[c->type][0]] = direction_arrays(*c, c->first);
  image["data"][TABLE_KEYS[c->type][1]] = direction_arrays(*c, c->second);
}

// ---- JSON form ----

void check_json_shape(const CurveInput& c, const std::vector<std::vector<double>>& first,
                      const std::vector<std::vector<double>>& second, const Json::Value& data) {
  if (c.n_b < 2 || c.b[0] != 0.0) {
    json_fatal_error("B must start at 0 and hold at least two values.", data);
  }
  for (size_t j = 1; j < c.b.size(); ++j) {
    if (!(c.b[j] > c.b[j - 1]) || !std::isfinite(c.b[j]))
      json_fatal_error("B must rise strictly from one value to the next.", data);
  }
  const std::string keys = std::string(TABLE_KEYS[c.type][0]) + " and " + TABLE_KEYS[c.type][1];
  if (c.n_theta < 2 || second.size() != first.size()) {
    json_fatal_error(keys + " must hold the same number of directions, at least two.", data);
  }
  for (const auto* table : {&first, &second}) {
    for (const std::vector<double>& direction : *table) {
      if (direction.size() != c.b.size())
        json_fatal_error("Every direction of " + keys + " must hold one value per B.", data);
      for (double v : direction) {
        if (!std::isfinite(v)) json_fatal_error("The values of " + keys + " must be finite.", data);
      }
    }
  }
}

void read_json_curve(CurveInput* c, const Json::Value& node, Json::Value& echo) {
  if (!node.isObject() || !node.isMember("BH_CURVE_ID") || !node["BH_CURVE_ID"].isInt())
    json_fatal_error("No BH_CURVE_ID key found.", node);
  c->id = node["BH_CURVE_ID"].asInt();
  if (c->id < 1) json_block_error("BH_CURVE_ID");
  // A curve without TYPE gives its table as rolling and transverse parts.
  if (node.isMember("TYPE") && node["TYPE"].isInt()) {
    c->type = node["TYPE"].asInt();
    if (c->type != 0 && c->type != 1) json_block_error("TYPE");
    echo["TYPE"] = node["TYPE"];
  }
  echo["BH_CURVE_ID"] = node["BH_CURVE_ID"];
  if (!node.isMember("data") || !node["data"].isObject())
    json_fatal_error("No data key found.", node);
  const Json::Value& data = node["data"];
  json_double_array(data, "B", c->b);
  echo["data"]["B"] = data["B"];
  c->n_b = static_cast<int32_t>(c->b.size());
  const char* first_key = TABLE_KEYS[c->type][0];
  const char* second_key = TABLE_KEYS[c->type][1];
  std::vector<std::vector<double>> first, second;
  json_double_array_2d(data, first_key, first);
  json_double_array_2d(data, second_key, second);
  if (first.empty() || second.empty()) {
    json_fatal_error(std::string("No ") + first_key + " or " + second_key + " key found.", data);
  }
  echo["data"][first_key] = data[first_key];
  echo["data"][second_key] = data[second_key];
  c->n_theta = static_cast<int32_t>(first.size());
  check_json_shape(*c, first, second, data);
  for (int32_t j = 0; j < c->n_b; ++j) {
    for (int32_t k = 0; k < c->n_theta; ++k) {
      c->first.push_back(first[k][j]);
      c->second.push_back(second[k][j]);
    }
  }
}

// ---- record ----

double** new_table(int32_t n_theta, int32_t n_b) {
  double** rows = QVX_CALLOC(double*, static_cast<size_t>(n_theta));
  for (int32_t k = 0; k < n_theta; ++k) {
    rows[k] = double_calloc(static_cast<size_t>(n_b), __FILE__, __LINE__);
  }
  return rows;
}

void build_record(const CurveInput& c, _BH_CURVE_2D* r) {
  r->BH_2D_ID = c.id;
  r->NO_B_DATA = c.n_b;
  r->NO_ANGLE_DATA = c.n_theta;
  r->angle_step = HALF_PI / (c.n_theta - 1);
  r->b_values = double_calloc(static_cast<size_t>(c.n_b), __FILE__, __LINE__);
  r->hr_table = new_table(c.n_theta, c.n_b);
  r->ht_table = new_table(c.n_theta, c.n_b);
  for (int32_t j = 0; j < c.n_b; ++j) {
    r->b_values[j] = c.b[j];
    for (int32_t k = 0; k < c.n_theta; ++k) {
      r->hr_table[k][j] = c.first[static_cast<size_t>(j) * c.n_theta + k];
      r->ht_table[k][j] = c.second[static_cast<size_t>(j) * c.n_theta + k];
    }
  }
  for (int32_t k = 0; k < c.n_theta; ++k) {
    double* hr = r->hr_table[k];
    double* ht = r->ht_table[k];
    hr[0] = ht[0] = 0.0;
    if (c.type == 1) {
      // Magnitude and angle (degrees) to rolling and transverse components.
      for (int32_t j = 1; j < c.n_b; ++j) {
        const double abs_h = hr[j], phi = ht[j] * DEGREE;
        hr[j] = abs_h * std::cos(phi);
        ht[j] = abs_h * std::sin(phi);
      }
    }
    // Rolling/transverse components to the frame of B in direction k.
    const double theta = k * r->angle_step;
    const double cs = std::cos(theta), sn = std::sin(theta);
    const bool on_axis = k == 0 || k == c.n_theta - 1;
    for (int32_t j = 1; j < c.n_b; ++j) {
      const double x = hr[j], y = ht[j];
      hr[j] = x * cs + y * sn;
      ht[j] = on_axis ? 0.0 : y * cs - x * sn;
    }
  }
  r->nu_rolling_zero = r->hr_table[0][1] / r->b_values[1];
  r->nu_transverse_zero = r->hr_table[c.n_theta - 1][1] / r->b_values[1];
}

}  // namespace

void read_bh_curves_2d(int32_t count, Json::Value& input_root, Json::Value& echo_root) {
  free_bh_curve_2d_table();
  // The table grows curve by curve, so that its size follows the curves
  // actually present, not a count on a card.
  for (int32_t i = 0; i < count; ++i) {
    CurveInput c;
    const Json::ArrayIndex at = static_cast<Json::ArrayIndex>(i);
    if (is_json_input()) {
      read_json_curve(&c, input_root[BLOCK][at], echo_root[BLOCK][at]);
    } else {
      read_card_curve(&c, input_root[BLOCK][at]);
    }
    append_bh_curve_2d_record();
    build_record(c, &bh_curves_2d[i]);
    write_check_message("**** Input B-Hr, Ht relations ********************\n");
    print_bh_curve_2d(&bh_curves_2d[i]);
  }
}
