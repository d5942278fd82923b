// Reader and look-ups of the temperature-dependent magnet curve sets
// (property/temperature_depend/tdep_magnet_curves.h).
#include "property/temperature_depend/tdep_magnet_curves.h"

#include <algorithm>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "basic/interpolation.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "property/temperature_depend/temperature_dependent_nonlinear.h"
#include "source/source_values.h"

// Holds the table of magnet curve sets, fills it from JSON or cards and answers look-ups by set id
// and temperature. Each reader stores the id, checks the temperatures, sizes the set with
// allocate_set and passes every curve through fill_curve; finish_set then records the remanences
// and completes the curves. Look-ups find a set by id, bracket a temperature between two
// neighbouring curves and blend their values. The table and its count are shared by all of these
// functions, and the pointers handed out by the search last only until the table is freed or read
// again.
_TDEP_MAGNET_CURVE* tdep_magnet_curves = nullptr;
// Number of entries in tdep_magnet_curves and the bound of the search and release loops; it must
// go back to zero whenever the table is released.
int32_t tdep_magnet_curve_count = 0;

namespace {

constexpr const char* BLOCK = "20_5_TempDepend_Magnet_BH_Curve";

using Points = std::vector<double>;

// Needs bh_curve_id to be stored already, which is why the readers assign the id before the first
// check that can mention the set.
std::string set_text(const _TDEP_MAGNET_CURVE* s) {
  return "Temperature-dependent magnet curve set BH_CURVE_ID " + std::to_string(s->bh_curve_id);
}

// Counts curves from 1 for the message and reads the stored temperature, so allocate_set must have
// run before.
std::string curve_name(const _TDEP_MAGNET_CURVE* s, int32_t k) {
  return set_text(s) + ", curve " + std::to_string(k + 1) + " (temperature " +
         std::to_string(s->temperatures[k]) + ")";
}

// Returns a new array that its holder must release; an empty list still gets one element.
double* copy_of(const Points& v) {
  double* out = double_calloc(std::max<size_t>(v.size(), 1), __FILE__, __LINE__);
  std::copy(v.begin(), v.end(), out);
  return out;
}

Json::Value number_list(const Points& v) {
  Json::Value list(Json::arrayValue);
  for (double x : v) list.append(x);
  return list;
}

void refuse_temperatures(const _TDEP_MAGNET_CURVE* s, const Points& t) {
  // Used by the JSON readers before anything is sized by the temperatures. Interpolation divides
  // by the difference of neighbouring temperatures, so equal ones would divide by zero. The card
  // reader makes the corresponding checks itself.
  if (t.size() < 2)
    fail_invalid_argument(set_text(s) +
                          " needs curves at two temperatures at least: its magnets blend the two "
                          "curves around their temperature.\n");
  if (!abscissae_are_ascending(static_cast<int32_t>(t.size()), t.data()))
    fail_invalid_argument(set_text(s) +
                          ": the curve temperatures must rise strictly from one curve to the "
                          "next.\n");
}

// Curve k of a set: its points (own arrays; a TYPE 0 curve's H column is the
// set's), checked as every magnet curve is.
void fill_curve(_TDEP_MAGNET_CURVE* s, int32_t k, int32_t id, int32_t extend, const Points& h,
                const Points& b) {
  // The points are checked before anything is stored in the curve. The name for the message is
  // built from the set's id and temperatures, so both must be there already.
  refuse_unsound_magnet_points(curve_name(s, k), h, b);
  _MAGNET_BH_CURVE& c = s->curves[k];
  c.curve_id = id;
  c.add_extend_point = extend;
  c.no_data = static_cast<int32_t>(h.size());
  // In a TYPE 0 set the curve borrows the set's H array, which therefore has to be assigned before
  // the first call. A TYPE 1 curve gets a copy of its own.
  c.h_values = s->type == 0 ? s->h_values : copy_of(h);
  c.b_values = copy_of(b);
  c.energy = double_calloc(h.size(), __FILE__, __LINE__);
}

// The remanence of each curve as read (before any extension), then the
// extension, recoil slope and energy table of each.
void finish_set(_TDEP_MAGNET_CURVE* s) {
  _TDEP_REMANENCE_TABLE& r = s->remanence_table;
  r.count = s->no_curves;
  // The remanence table has its own copy of the temperatures because free_set releases both arrays
  // separately; a shared pointer would be freed twice.
  r.temperatures = double_calloc(static_cast<size_t>(s->no_curves), __FILE__, __LINE__);
  r.remanence = double_calloc(static_cast<size_t>(s->no_curves), __FILE__, __LINE__);
  for (int32_t k = 0; k < s->no_curves; ++k) {
    // Every curve ends at its remanence point (0, Br): B at H = 0 is its
    // last value.
    const _MAGNET_BH_CURVE& c = s->curves[k];
    r.temperatures[k] = s->temperatures[k];
    r.remanence[k] = c.b_values[c.no_data - 1];
  }
  // A separate loop, started only after all remanences have been taken, since this step may change
  // the points they are read from.
  for (int32_t k = 0; k < s->no_curves; ++k) check_magnet_curve(&s->curves[k]);
}

// Sets the number of curves that later loops run over. It must come after the temperatures have
// been checked and before fill_curve, which writes into the curves allocated here.
void allocate_set(_TDEP_MAGNET_CURVE* s, const Points& temperatures) {
  s->no_curves = static_cast<int32_t>(temperatures.size());
  s->temperatures = copy_of(temperatures);
  s->curves = QVX_CALLOC(_MAGNET_BH_CURVE, temperatures.size());
}

// ---- JSON ----

void refuse_foreign(const Json::Value& object, std::initializer_list<const char*> keys,
                    const char* what) {
  // The callers make sure that object really is a JSON object, because asking another kind of
  // value for its member names is an error in the JSON library. A misspelt optional key would
  // otherwise pass unnoticed and its default be used; a member called comment is let through.
  for (const std::string& name : object.getMemberNames()) {
    if (name == "comment") continue;
    bool known = false;
    for (const char* k : keys) known = known || name == k;
    if (!known) json_key_error(std::string("%s is not a key of ") + what + ": remove it.", name);
  }
}

void read_json_points(const Json::Value& data, Json::Value& echo, Points* h, Points* b) {
  if (!data.isObject()) json_fatal_error("No H & B or H_B key found.", data);
  refuse_foreign(data, {"H", "B", "H_B"}, "the data of a magnet curve");
  json_double_array(data, "H", *h);
  json_double_array(data, "B", *b);
  // Separate H and B lists win over H_B: when both are filled, H_B is neither read nor echoed.
  // When one of them is empty, the other is discarded and the points must come from the pairs, so
  // [[-900, 0], [0, 1.2]] becomes H = {-900, 0} and B = {0, 1.2}.
  if (!h->empty() && !b->empty()) {
    if (h->size() != b->size()) json_key_error("%s must hold one value per value of H.", "B");
    echo["H"] = data["H"];
    echo["B"] = data["B"];
    return;
  }
  h->clear();
  b->clear();
  std::vector<Points> rows;
  json_double_array_2d(data, "H_B", rows);
  if (rows.empty()) json_fatal_error("No H & B or H_B key found.", data);
  for (const Points& row : rows) {
    if (row.size() != 2) json_key_error("%s must hold rows of two values, [H, B].", "H_B");
    h->push_back(row[0]);
    b->push_back(row[1]);
  }
  echo["H_B"] = data["H_B"];
}

void read_json_type1(_TDEP_MAGNET_CURVE* s, const Json::Value& set, Json::Value& echo) {
  refuse_foreign(set, {"TYPE", "CURVE_ID", "BH_curve"}, "a TYPE 1 magnet curve set");
  int32_t id = 0;
  if (!json_int_member(set, "CURVE_ID", &id) || id < 1) json_block_error("CURVE_ID");
  s->bh_curve_id = id;
  echo["CURVE_ID"] = id;
  const Json::Value& curves = set["BH_curve"];
  if (!curves.isArray()) json_block_error("BH_curve");
  Points temperatures;
  // A first pass collects only the temperatures, so the whole set can be checked and sized before
  // any curve is read; error texts about a single curve also need them.
  for (const Json::Value& c : curves) {
    if (!c.isObject() || !c["TEMPERATURE"].isNumeric()) json_block_error("TEMPERATURE");
    temperatures.push_back(c["TEMPERATURE"].asDouble());
  }
  refuse_temperatures(s, temperatures);
  allocate_set(s, temperatures);
  for (int32_t k = 0; k < s->no_curves; ++k) {
    const Json::Value& c = curves[static_cast<Json::ArrayIndex>(k)];
    Json::Value& out = echo["BH_curve"][static_cast<Json::ArrayIndex>(k)];
    refuse_foreign(c, {"TEMPERATURE", "BH_CURVE_ID", "ADD_EXTEND_POINT", "data"},
                   "a magnet curve of a set");
    int32_t curve_id = 0, extend = 0;
    if (!json_int_member(c, "BH_CURVE_ID", &curve_id))
      json_fatal_error("No BH_CURVE_ID key found.", c);
    if (curve_id < 1) json_block_error("BH_CURVE_ID");
    // The key is optional and extend stays 0 without it. When present it must be the integer 0 or
    // 1, and only then does it appear in the echo.
    if (c.isMember("ADD_EXTEND_POINT") &&
        (!json_int_member(c, "ADD_EXTEND_POINT", &extend) || (extend != 0 && extend != 1)))
      json_block_error("ADD_EXTEND_POINT");
    out["TEMPERATURE"] = c["TEMPERATURE"];
    out["BH_CURVE_ID"] = curve_id;
    if (c.isMember("ADD_EXTEND_POINT")) out["ADD_EXTEND_POINT"] = extend;
    Points h, b;
    read_json_points(c["data"], out["data"], &h, &b);
    // no_data describes just the first curve; the others may have different lengths, kept in their
    // own no_data.
    if (k == 0) s->no_data = static_cast<int32_t>(h.size());
    fill_curve(s, k, curve_id, extend, h, b);
  }
}

void read_json_type0(_TDEP_MAGNET_CURVE* s, const Json::Value& set, Json::Value& echo) {
  // CURVE_ID is refused at this level: the id of a TYPE 0 set is the BH_CURVE_ID inside its table.
  refuse_foreign(set, {"TYPE", "BH_curve"}, "a TYPE 0 magnet curve set");
  const Json::Value& table = set["BH_curve"];
  if (!table.isObject()) json_block_error("BH_curve");
  refuse_foreign(table, {"BH_CURVE_ID", "TEMPERATURE", "data"}, "the table of a TYPE 0 set");
  int32_t id = 0;
  if (!json_int_member(table, "BH_CURVE_ID", &id) || id < 1) json_block_error("BH_CURVE_ID");
  s->bh_curve_id = id;
  Json::Value& out = echo["BH_curve"];
  out["BH_CURVE_ID"] = id;
  Points temperatures, h;
  std::vector<Points> columns;
  json_double_array(table, "TEMPERATURE", temperatures);
  out["TEMPERATURE"] = table["TEMPERATURE"];
  const Json::Value& data = table["data"];
  if (!data.isObject()) json_fatal_error("No H & B key found.", table);
  refuse_foreign(data, {"H", "B"}, "the data of a TYPE 0 set");
  json_double_array(data, "H", h);
  json_double_array_2d(data, "B", columns);
  out["data"]["H"] = data["H"];
  out["data"]["B"] = data["B"];
  refuse_temperatures(s, temperatures);
  // The outer length of B counts temperatures, not points: two temperatures and five values of H
  // call for two lists of five.
  if (columns.size() != temperatures.size())
    json_key_error("%s must hold one column of flux densities per temperature.", "B");
  s->no_data = static_cast<int32_t>(h.size());
  // Must precede the fill_curve calls, which copy this pointer into every curve of a TYPE 0 set.
  s->h_values = copy_of(h);
  allocate_set(s, temperatures);
  // The curves of a TYPE 0 set have no id of their own and no extension request, hence the two
  // zeros.
  for (int32_t k = 0; k < s->no_curves; ++k)
    fill_curve(s, k, 0, 0, h, columns[static_cast<size_t>(k)]);
}

void read_json_set(_TDEP_MAGNET_CURVE* s, const Json::Value& set, Json::Value& echo) {
  if (!set.isObject() || !set["TYPE"].isInt())
    json_fatal_error("No TYPE key found in 20_5_TempDepend_Magnet_BH_Curve.", set);
  const int32_t type = set["TYPE"].asInt();
  if (type != 0 && type != 1) json_block_error("TYPE");
  echo["TYPE"] = type;
  // Stored before the branch because fill_curve reads it to decide whether H is shared or copied.
  s->type = type;
  if (type == 1)
    read_json_type1(s, set, echo);
  else
    read_json_type0(s, set, echo);
}

// ---- cards ----

void read_card_set(_TDEP_MAGNET_CURVE* s, Json::Value& image) {
  // Reads the header, the temperatures and then either one block per curve (TYPE 1) or one common
  // table of rows (TYPE 0), adding the same content to image in the JSON layout.
  int32_t id = 0, no_data = 0, no_curves = 0, type = 0;
  write_card_heading("* BH_CURVE_ID * NO_DATA * NO_CURVES * TYPE * \n");
  read_card_values(input_card_file, "%d %d %d %d", &id, &no_data, &no_curves, &type);
  if (id < 1 || no_data < 2 || no_curves < 2 || (type != 0 && type != 1))
    card_error(input_card_file);
  // The product is formed in 64 bits so that two large counts cannot overflow before they are
  // compared with the input.
  refuse_count_beyond_input(input_card_file, static_cast<int64_t>(no_curves) * no_data);
  s->bh_curve_id = id;
  s->no_data = no_data;
  s->type = type;
  image["TYPE"] = type;
  write_card_heading("* TEMPERATURE *\n");
  const Points temperatures = read_card_value_list(no_curves, 10, true);
  // Strictly rising temperatures with the first above zero; a NaN fails the comparison too. With
  // no_curves at least 2 from the header test, this covers what refuse_temperatures demands.
  for (size_t k = 0; k < temperatures.size(); ++k)
    if (!(temperatures[k] > (k == 0 ? 0.0 : temperatures[k - 1]))) card_error(input_card_file);
  allocate_set(s, temperatures);
  if (type == 1) {
    image["CURVE_ID"] = id;
    for (int32_t k = 0; k < no_curves; ++k) {
      int32_t curve_id = 0, points = 0, extend = 0;
      write_card_heading("* BH_MAGNET_CURVE_ID * NO_DATA * ADD_EXTEND_POINT *\n");
      read_card_values(input_card_file, "%d %d %d", &curve_id, &points, &extend);
      if (curve_id < 1 || points < 2 || (extend != 0 && extend != 1)) card_error(input_card_file);
      // The point count comes from the card, so it is checked against the input before it sizes
      // the two vectors.
      refuse_count_beyond_input(input_card_file, points);
      write_card_heading("*   H_AT/M     *      B_T    *\n");
      Points h(static_cast<size_t>(points)), b(static_cast<size_t>(points));
      for (size_t i = 0; i < h.size(); ++i)
        read_card_values(input_card_file, "%lf %lf", &h[i], &b[i]);
      Json::Value& entry = image["BH_curve"][static_cast<Json::ArrayIndex>(k)];
      entry["BH_CURVE_ID"] = curve_id;
      entry["TEMPERATURE"] = temperatures[static_cast<size_t>(k)];
      entry["ADD_EXTEND_POINT"] = extend;
      entry["data"]["H"] = number_list(h);
      entry["data"]["B"] = number_list(b);
      fill_curve(s, k, curve_id, extend, h, b);
    }
    // The remaining part is the common table of TYPE 0. The h_values of a TYPE 1 set stay null,
    // which free_set relies on.
    return;
  }
  write_card_heading("*   H_AT/M     *      B_T    *\n");
  Points h(static_cast<size_t>(no_data));
  std::vector<Points> columns(static_cast<size_t>(no_curves), Points(h.size()));
  for (size_t i = 0; i < h.size(); ++i) {
    const Points row = read_card_value_list(no_curves + 1, 11, true);
    h[i] = row[0];
    // Cards come row by row, curves are stored column by column: with two curves, row i of -500
    // 0.6 0.5 sets h[i] = -500, columns[0][i] = 0.6 and columns[1][i] = 0.5.
    for (size_t k = 0; k < columns.size(); ++k) columns[k][i] = row[k + 1];
  }
  Json::Value& out = image["BH_curve"];
  out["BH_CURVE_ID"] = id;
  out["TEMPERATURE"] = number_list(temperatures);
  out["data"]["H"] = number_list(h);
  for (size_t k = 0; k < columns.size(); ++k)
    out["data"]["B"][static_cast<Json::ArrayIndex>(k)] = number_list(columns[k]);
  s->h_values = copy_of(h);
  for (int32_t k = 0; k < no_curves; ++k)
    fill_curve(s, k, 0, 0, h, columns[static_cast<size_t>(k)]);
}

void free_set(_TDEP_MAGNET_CURVE* s) {
  // The test on curves covers a set that was given its count but no curve array.
  for (int32_t k = 0; k < s->no_curves && s->curves != nullptr; ++k) {
    _MAGNET_BH_CURVE& c = s->curves[k];
    // Ownership is decided by comparing pointers, not by TYPE: an H array that is the set's own is
    // left for the single release below. This loop must therefore run before s->h_values is
    // released and nulled.
    if (c.h_values != s->h_values) free_and_null(&c.h_values);
    free_and_null(&c.b_values);
    free_and_null(&c.energy);
  }
  free_and_null(&s->curves);
  free_and_null(&s->h_values);
  free_and_null(&s->temperatures);
  free_and_null(&s->remanence_table.temperatures);
  free_and_null(&s->remanence_table.remanence);
}

}  // namespace

void read_temperature_dependent_magnet_curves(int32_t count, const Json::Value& input,
                                              Json::Value& echo) {
  // A new read replaces the old table completely; with a count of zero or less the table is left
  // empty.
  free_tdep_magnet_curves();
  if (count <= 0) return;
  const bool json = is_json_input();
  if (!json) refuse_count_beyond_input(input_card_file, count);
  tdep_magnet_curves = QVX_CALLOC(_TDEP_MAGNET_CURVE, static_cast<size_t>(count));
  // The count is set before any set is read, so a set cut short by an exception can still be
  // reached by free_tdep_magnet_curves.
  tdep_magnet_curve_count = count;
  Json::Value image(Json::arrayValue);
  for (int32_t i = 0; i < count; ++i) {
    const Json::ArrayIndex k = static_cast<Json::ArrayIndex>(i);
    _TDEP_MAGNET_CURVE* s = &tdep_magnet_curves[i];
    if (json) {
      read_json_set(s, input[k], echo[k]);
    } else {
      read_card_set(s, image[k]);
    }
    finish_set(s);
  }
  if (!json) input_json_root()[BLOCK] = image;
}

// Searches from the front, so of two sets with the same id the first one read is found. An unknown
// id throws and never yields null.
const _TDEP_MAGNET_CURVE* find_tdep_magnet_curve(int32_t id) {
  for (int32_t i = 0; i < tdep_magnet_curve_count; ++i)
    if (tdep_magnet_curves[i].bh_curve_id == id) return &tdep_magnet_curves[i];
  fail_invalid_argument("Temparature_Dependent_BH_curve ID " + std::to_string(id) +
                        " is not found\n");
}

int32_t tdep_magnet_interval(const _TDEP_MAGNET_CURVE* set, double T, double* w) {
  // The search hint is a local variable and not kept between calls, so threads that look up
  // temperatures at the same time do not disturb each other.
  int32_t hint = 1;
  const int32_t k = search_table_interval(set->no_curves, set->temperatures, T, &hint);
  const double* t = set->temperatures;
  *w = (T - t[k - 1]) / (t[k] - t[k - 1]);
  // For temperatures 20, 100, 150: T = 120 gives k = 2 and w = 20/50 = 0.4, T = 180 gives k = 2
  // and w = 1.6, and T = 0 gives k = 1 and w = -0.25.
  return k;
}

double tdep_magnet_remanence(const _TDEP_MAGNET_CURVE* set, double T) {
  // The blend of the laws, so that at a temperature of the set the
  // remanence is that curve's own to the last bit.
  double w = 0.0;
  const int32_t k = tdep_magnet_interval(set, T, &w);
  const double* r = set->remanence_table.remanence;
  // With 1.2 at 100 and 1.1 at 150, T = 120 gives 0.6 * 1.2 + 0.4 * 1.1 = 1.16. Nothing limits the
  // result outside the table: T = 180 gives -0.6 * 1.2 + 1.6 * 1.1 = 1.04.
  return (1.0 - w) * r[k - 1] + w * r[k];
}

// Can be called on an empty table, where the loop does not run. Pointers obtained earlier from
// find_tdep_magnet_curve are invalid afterwards.
void free_tdep_magnet_curves() {
  for (int32_t i = 0; i < tdep_magnet_curve_count; ++i) free_set(&tdep_magnet_curves[i]);
  free_and_null(&tdep_magnet_curves);
  tdep_magnet_curve_count = 0;
}
