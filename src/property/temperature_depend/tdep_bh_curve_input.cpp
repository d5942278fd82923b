// Block "20_2_TempDepend_BH_Curve": the temperature-dependent B-H curve sets,
// from JSON or from card text (written back into the converted document).
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/card_reader.h"
#include "io/json_input.h"
#include "property/temperature_depend/temperature_dependent_nonlinear.h"

namespace {

// Fills the temperature-dependent B-H curve sets one after another, each either from a JSON object
// or from a run of cards. Both routes put the same structure together: a temperature list, one
// curve per temperature and the HM/BM table, after which finish_tdep_bh_curve is called on the
// set. A TYPE 1 set gives every curve its own H and B arrays, while the curves of a TYPE 0 set
// share the set's single H column. The JSON route copies what it accepts into the echo document.
// The card route writes its headings and cards back out and builds a JSON image that becomes this
// block of the input document.
constexpr const char* BLOCK = "20_2_TempDepend_BH_Curve";

// The returned array belongs to the structure it is stored in. At least one element is requested,
// so an empty list still goes through the allocator with a nonzero size.
double* copy_of(const std::vector<double>& v) {
  double* out = double_calloc(std::max<size_t>(v.size(), 1), __FILE__, __LINE__);
  std::copy(v.begin(), v.end(), out);
  return out;
}

Json::Value number_list(const double* v, int32_t n) {
  Json::Value list(Json::arrayValue);
  for (int32_t i = 0; i < n; ++i) list.append(v[i]);
  return list;
}

// Curve k of a set with its own points.
void own_curve(_BH_CURVE* c, int32_t id, const std::vector<double>& h, const std::vector<double>& b) {
  // h and b must have equal length, because only the size of h is kept as the count. The coenergy
  // array is merely allocated here, with one slot per point; no values are put into it at this
  // stage.
  c->id = id;
  c->count = static_cast<int32_t>(h.size());
  c->h = copy_of(h);
  c->b = copy_of(b);
  c->coenergy = double_calloc(std::max<size_t>(h.size(), 1), __FILE__, __LINE__);
}

// The length is taken from t alone, so bm must match it. The JSON reader compares the two sizes
// first, and the card reader asks for the same number of values for both lists.
void table_from(_TDEP_BH_CURVE* s, double hm, const std::vector<double>& t, const std::vector<double>& bm) {
  s->bm_table.hm = hm;
  s->bm_table.no_bm_data = static_cast<int32_t>(t.size());
  s->bm_table.temperatures = copy_of(t);
  s->bm_table.bm = copy_of(bm);
}

// ---- JSON ----

void read_json_curve_points(const Json::Value& data, Json::Value& echo, std::vector<double>* h,
                            std::vector<double>* b) {
  // Data that is no object leaves h and b empty and ends nothing here; the caller then stores a
  // curve with a count of 0.
  if (!data.isObject()) return;
  json_double_array(data, "H", *h);
  json_double_array(data, "B", *b);
  if (data.isMember("H")) echo["H"] = data["H"];
  if (data.isMember("B")) echo["B"] = data["B"];
  // The H_B pairs are a fallback used as soon as either separate list is empty. Both lists are
  // cleared first, so a lone H is dropped and not mixed with the pairs: H of three values without
  // B, plus H_B [[0,0],[100,0.5]], gives h = {0, 100} and b = {0, 0.5}.
  if (h->empty() || b->empty()) {
    std::vector<std::vector<double>> pairs;
    json_double_array_2d(data, "H_B", pairs);
    if (data.isMember("H_B")) echo["H_B"] = data["H_B"];
    h->clear(), b->clear();
    for (const std::vector<double>& p : pairs) {
      if (p.size() != 2) json_block_error("H_B");
      h->push_back(p[0]), b->push_back(p[1]);
    }
  }
  // Later code indexes both arrays with one count, so unequal lengths end the job here.
  if (h->size() != b->size()) json_block_error("B");
}

void read_json_set(_TDEP_BH_CURVE* s, const Json::Value& object, Json::Value& echo) {
  // The lookup on a const value gives a JSON null for a missing key, so an absent TYPE fails the
  // isInt test like a wrongly typed one.
  if (!object.isObject() || !object["TYPE"].isInt())
    json_fatal_error("No TYPE key found in 20_2_TempDepend_BH_Curve.", object);
  const int32_t type = object["TYPE"].asInt();
  if (type != 0 && type != 1) json_block_error("TYPE");
  echo["TYPE"] = type;
  s->type = type;
  const Json::Value& curves = object["BH_curve"];
  if (type == 1) {
    // A set nobody can name would be read and never used.
    if (!object["CURVE_ID"].isInt() || object["CURVE_ID"].asInt() < 1) json_block_error("CURVE_ID");
    s->bh_curve_id = object["CURVE_ID"].asInt();
    echo["CURVE_ID"] = s->bh_curve_id;
    // A set needs curves at two temperatures or more. The number of array entries fixes no_curves,
    // which sizes both the temperature and the curve arrays below.
    if (!curves.isArray() || curves.size() < 2) json_block_error("BH_curve");
    s->no_curves = static_cast<int32_t>(curves.size());
    s->temperatures = double_calloc(static_cast<size_t>(s->no_curves), __FILE__, __LINE__);
    s->curves = QVX_CALLOC(_BH_CURVE, static_cast<size_t>(s->no_curves));
    for (int32_t k = 0; k < s->no_curves; ++k) {
      const Json::Value& entry = curves[k];
      if (!entry.isObject() || !entry["BH_CURVE_ID"].isInt())
        json_fatal_error("No BH_CURVE_ID key found.", entry);
      const int32_t id = entry["BH_CURVE_ID"].asInt();
      if (id < 1) json_block_error("BH_CURVE_ID");
      if (!entry["TEMPERATURE"].isNumeric()) json_block_error("TEMPERATURE");
      s->temperatures[k] = entry["TEMPERATURE"].asDouble();
      std::vector<double> h, b;
      // The echo entry is created by the indexing itself, so accepted points land under the same
      // position k as in the input.
      read_json_curve_points(entry["data"], echo["BH_curve"][k]["data"], &h, &b);
      own_curve(&s->curves[k], id, h, b);
      // The curves of a TYPE 1 set may differ in length. The set's no_data records that of the
      // first one, and each curve keeps its own in count.
      if (k == 0) s->no_data = static_cast<int32_t>(h.size());
    }
  } else {
    if (!curves.isObject()) json_block_error("BH_curve");
    Json::Value& out = echo["BH_curve"];
    if (!curves["BH_CURVE_ID"].isInt() || curves["BH_CURVE_ID"].asInt() < 1)
      json_block_error("BH_CURVE_ID");
    // In a TYPE 0 set the id sits inside the BH_curve object and names the whole set; the single
    // curves are given no id here.
    s->bh_curve_id = curves["BH_CURVE_ID"].asInt();
    out["BH_CURVE_ID"] = s->bh_curve_id;
    std::vector<double> temperatures, h;
    std::vector<std::vector<double>> b;
    json_double_array(curves, "TEMPERATURE", temperatures);
    out["TEMPERATURE"] = curves["TEMPERATURE"];
    const Json::Value& data = curves["data"];
    if (data.isObject()) {
      json_double_array(data, "H", h);
      json_double_array_2d(data, "B", b);
      out["data"]["H"] = data["H"];
      out["data"]["B"] = data["B"];
    }
    if (temperatures.size() < 2) json_block_error("TEMPERATURE");
    // B is a list of columns, one per temperature, each as long as H. With 3 temperatures and 5
    // values of H it must hold 3 lists of 5 numbers; the inner lengths are checked in the loop
    // below.
    if (b.size() != temperatures.size()) json_block_error("B");
    s->no_curves = static_cast<int32_t>(temperatures.size());
    s->no_data = static_cast<int32_t>(h.size());
    s->temperatures = copy_of(temperatures);
    s->h_values = copy_of(h);
    s->curves = QVX_CALLOC(_BH_CURVE, static_cast<size_t>(s->no_curves));
    for (int32_t k = 0; k < s->no_curves; ++k) {
      if (b[static_cast<size_t>(k)].size() != h.size()) json_block_error("B");
      _BH_CURVE& c = s->curves[k];
      c.count = s->no_data;
      // All curves point at the one H array owned by the set. Code that releases or resizes a
      // curve must not treat c.h as the curve's own, or the same memory would be freed once per
      // curve.
      c.h = s->h_values;
      c.b = copy_of(b[static_cast<size_t>(k)]);
      c.coenergy = double_calloc(std::max<size_t>(h.size(), 1), __FILE__, __LINE__);
    }
  }
  const Json::Value& table = object["temp_data"];
  if (!table.isObject() || !table.isMember("HM")) json_fatal_error("No HM key found.", table);
  const double hm = json_expression_value(table, "HM");
  // Written as a negated comparison so that a NaN is refused together with zero and negative
  // values.
  if (!(hm > 0.0)) json_block_error("HM");
  // The echo keeps HM as it was written in the input, not the number it was evaluated to.
  echo["temp_data"]["HM"] = table["HM"];
  std::vector<double> t, bm;
  json_double_array(table, "TEMPERATURE", t);
  json_double_array(table, "BM", bm);
  if (t.empty() || bm.empty()) json_fatal_error("No HM_TEMPERATURE or BM key found.", table);
  echo["temp_data"]["TEMPERATURE"] = table["TEMPERATURE"];
  echo["temp_data"]["BM"] = table["BM"];
  if (t.size() != bm.size()) json_block_error("BM");
  table_from(s, hm, t, bm);
  // Comes last because the curves and the HM table must both be in place when the set is handed
  // over.
  finish_tdep_bh_curve(s, true, "BH_curve");
}

// ---- cards ----

}  // namespace

// count values gathered card by card; fixed: a card that leaves the list
// short holds exactly first (its first card) or 10 values.
std::vector<double> read_card_value_list(int32_t count, int32_t first, bool fixed) {
  // With fixed set, 25 values and first = 10 must arrive as cards of 10, 10 and 5; with first = 11
  // as 11, 10 and 4. The card that completes the list only has to land exactly on count. A count
  // of zero or less returns an empty list without reading a card.
  std::vector<double> out;
  std::string token;
  while (static_cast<int32_t>(out.size()) < count) {
    read_card(input_card_file, token);
    const int32_t have = static_cast<int32_t>(out.size());
    const int32_t n = static_cast<int32_t>(card_tokens.size());
    // Surplus values on the last card are an error, so they cannot be lost or taken for the start
    // of the next list.
    if (have + n > count) card_error(input_card_file);
    if (fixed && have + n < count && n != (have == 0 ? first : 10)) card_error(input_card_file);
    write_card_heading(card_line + "\n");
    for (const std::string& t : card_tokens) {
      double v = 0.0;
      if (!card_parse_real(t, &v)) card_error(input_card_file);
      out.push_back(v);
    }
  }
  return out;
}

namespace {

void read_card_set(_TDEP_BH_CURVE* s, Json::Value& image) {
  int32_t id = 0, no_data = 0, no_curves = 0, type = 0;
  write_card_heading("* BH_CURVE_ID * NO_DATA * NO_CURVES * TYPE * \n");
  read_card_values(input_card_file, "%d %d %d %d", &id, &no_data, &no_curves, &type);
  if (id < 1 || no_data < 2 || no_curves < 2 || (type != 0 && type != 1)) card_error(input_card_file);
  // Multiplied in 64 bits because two large int32 counts can overflow: 100000 curves of 100000
  // points make 10^10. The check comes before the allocations that these counts size.
  refuse_count_beyond_input(input_card_file, static_cast<int64_t>(no_curves) * no_data);
  s->bh_curve_id = id, s->no_data = no_data, s->no_curves = no_curves, s->type = type;
  image["TYPE"] = type;
  if (type == 1) image["CURVE_ID"] = id;
  write_card_heading("* TEMPERATURE *\n");
  const std::vector<double> temperatures = read_card_value_list(no_curves, 10, true);
  // The temperatures must rise strictly and the first must be above zero: 20, 100, 100 stops at
  // the third value. The comparison also refuses NaN.
  for (int32_t k = 0; k < no_curves; ++k)
    if (!(temperatures[static_cast<size_t>(k)] > (k == 0 ? 0.0 : temperatures[static_cast<size_t>(k) - 1])))
      card_error(input_card_file);
  s->temperatures = copy_of(temperatures);
  s->curves = QVX_CALLOC(_BH_CURVE, static_cast<size_t>(no_curves));
  if (type == 1) {
    for (int32_t k = 0; k < no_curves; ++k) {
      int32_t curve_id = 0, points = 0;
      write_card_heading("* BH_CURVE_ID * NO_DATA * \n");
      // Each curve of a TYPE 1 set states its own number of points, which is checked against the
      // remaining input before the vectors are sized by it.
      read_card_values(input_card_file, "%d %d", &curve_id, &points);
      if (curve_id < 1 || points < 2) card_error(input_card_file);
      refuse_count_beyond_input(input_card_file, points);
      write_card_heading("*   H_AT/M     *      B_T    *\n");
      std::vector<double> h(static_cast<size_t>(points)), b(static_cast<size_t>(points));
      for (int32_t i = 0; i < points; ++i)
        read_card_values(input_card_file, "%lf %lf", &h[static_cast<size_t>(i)], &b[static_cast<size_t>(i)]);
      own_curve(&s->curves[k], curve_id, h, b);
      Json::Value& entry = image["BH_curve"][k];
      entry["BH_CURVE_ID"] = curve_id;
      entry["TEMPERATURE"] = temperatures[static_cast<size_t>(k)];
      entry["data"]["H"] = number_list(h.data(), points);
      entry["data"]["B"] = number_list(b.data(), points);
    }
  } else {
    write_card_heading("*   H_AT/M     *      B_T    *\n");
    // The shared H column is allocated before the loop that hands its address to every curve; the
    // values are filled in afterwards, row by row.
    s->h_values = double_calloc(static_cast<size_t>(no_data), __FILE__, __LINE__);
    for (int32_t k = 0; k < no_curves; ++k) {
      _BH_CURVE& c = s->curves[k];
      c.count = no_data, c.h = s->h_values;
      c.b = double_calloc(static_cast<size_t>(no_data), __FILE__, __LINE__);
      c.coenergy = double_calloc(static_cast<size_t>(no_data), __FILE__, __LINE__);
    }
    for (int32_t i = 0; i < no_data; ++i) {
      // One row holds H followed by B of each curve. With two curves the row 100 0.5 0.4 gives H =
      // 100, B = 0.5 for the first curve and 0.4 for the second.
      const std::vector<double> row = read_card_value_list(no_curves + 1, 11, true);
      for (int32_t k = 0; k <= no_curves; ++k) {
        const double v = row[static_cast<size_t>(k)];
        // The first row must be the origin, zero in every column, and every later row must be
        // positive in every column.
        if (i == 0 ? v != 0.0 : !(v > 0.0)) card_error(input_card_file);
      }
      s->h_values[i] = row[0];
      for (int32_t k = 0; k < no_curves; ++k) s->curves[k].b[i] = row[static_cast<size_t>(k) + 1];
    }
    Json::Value& out = image["BH_curve"];
    out["BH_CURVE_ID"] = id;
    out["TEMPERATURE"] = number_list(s->temperatures, no_curves);
    out["data"]["H"] = number_list(s->h_values, no_data);
    // The rows are turned into one list per temperature, the layout that the JSON reader of a TYPE
    // 0 set expects.
    for (int32_t k = 0; k < no_curves; ++k) out["data"]["B"][k] = number_list(s->curves[k].b, no_data);
  }
  int32_t no_bm = 0;
  double hm = 0.0;
  write_card_heading("* NO_BM_DATA *  HM    *\n");
  read_card_values(input_card_file, "%d %lf", &no_bm, &hm);
  if (no_bm < 3 || !(hm > 0.0)) card_error(input_card_file);
  refuse_count_beyond_input(input_card_file, no_bm);
  write_card_heading("*   TEMPERATURE     *\n");
  // The TEMPERATURE and BM lists may be split over cards in any way, as long as the total comes
  // out at no_bm.
  const std::vector<double> t = read_card_value_list(no_bm, 0, false);
  write_card_heading("*  BM     *\n");
  const std::vector<double> bm = read_card_value_list(no_bm, 0, false);
  for (double v : bm)
    if (!(v > 0.0)) card_error(input_card_file);
  table_from(s, hm, t, bm);
  image["temp_data"]["HM"] = hm;
  image["temp_data"]["TEMPERATURE"] = number_list(t.data(), no_bm);
  image["temp_data"]["BM"] = number_list(bm.data(), no_bm);
  finish_tdep_bh_curve(s, false, "BH_curve");
}

}  // namespace

void read_temperature_dependent_bh_curves(int32_t count, const Json::Value& input, Json::Value& echo) {
  const bool json = is_json_input();
  // A card count comes from the input: each set takes at least a card.
  if (!json) refuse_count_beyond_input(input_card_file, count);
  create_tdep_bh_curves(count);
  Json::Value image(Json::arrayValue);
  for (int32_t i = 0; i < count; ++i) {
    // A count larger than the JSON array yields a null entry for the surplus index, which ends in
    // the missing TYPE error of read_json_set.
    if (json)
      read_json_set(&tdep_bh_curves[i], input[i], echo[i]);
    else
      read_card_set(&tdep_bh_curves[i], image[i]);
  }
  // Only card input needs this: with JSON input the block is already there, and image has stayed
  // empty.
  if (!json) input_json[BLOCK] = image;
}
