// Reader and look-up of the magnetization curves of a magnetizing analysis
// (source/magnet/magnetization_curve.h).
#include "source/magnet/magnetization_curve.h"

#include <cmath>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "basic/interpolation.h"
#include "basic/xy_table.h"
#include "io/blocked_io.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/post_settings.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "source/source_values.h"

// A null array with a count of 0 is the empty state. The look-up, the material check and the
// release all loop up to the count, so the two must change together.
_MAGNETIZATION_CURVE* magnetization_curves = nullptr;
int32_t no_magnetization_curves = 0;

namespace {

const char* const BLOCK = "20_6_Magnetization_BH_Curve";

std::string curve_name(int32_t id) {
  return "Magnetization curve BH_CURVE_ID " + std::to_string(id);
}

// The table columns H, RATE, RECOIL_MU (0 where RECOIL_MU is not given).
_XY_TABLE* json_table(int32_t id, const Json::Value& data, Json::Value& echo) {
  std::vector<double> h, rate, recoil;
  json_double_array(data, "H", h);
  json_double_array(data, "RATE", rate);
  json_double_array(data, "RECOIL_MU", recoil);
  const std::string name = curve_name(id);
  // One point gives no interval to interpolate over or to extend, so the look-up needs at least
  // two.
  if (h.size() < 2)
    fail_invalid_argument(name + " needs at least two points (H of its \"data\").\n");
  if (rate.size() != h.size())
    fail_invalid_argument(name + ": RATE must hold one value per value of H.\n");
  if (!recoil.empty() && recoil.size() != h.size())
    fail_invalid_argument(name + ": RECOIL_MU must hold one value per value of H, or be left out.\n");
  // Finiteness is tested before the order of H, because comparisons with a NaN say nothing about
  // order. Points are numbered from 1 in the message.
  for (size_t k = 0; k < h.size(); ++k)
    if (!std::isfinite(h[k]) || !std::isfinite(rate[k]) ||
        (!recoil.empty() && !std::isfinite(recoil[k])))
      fail_invalid_argument(name + ": point " + std::to_string(k + 1) + " is not a number.\n");
  if (!abscissae_are_ascending(static_cast<int32_t>(h.size()), h.data()))
    fail_invalid_argument(name + ": the values of H must rise from point to point.\n");
  _XY_TABLE* table = create_xy_table(id, static_cast<int32_t>(h.size()), 3);
  // The look-up counts x as column 1, so values[0] is its column 2 and values[1] its column 3. H
  // {0, 1000} with RATE {0, 0.8} and no RECOIL_MU is stored as the rows (0, 0, 0) and (1000, 0.8,
  // 0); magnetization_curve_rate later turns that last 0 into a recoil permeability of 1.
  for (size_t k = 0; k < h.size(); ++k) {
    table->x[k] = h[k];
    table->values[0][k] = rate[k];
    table->values[1][k] = recoil.empty() ? 0.0 : recoil[k];
  }
  // Only keys that were given are echoed, so an omitted RECOIL_MU stays absent in the echo and
  // does not appear as a row of zeros.
  for (const char* key : {"H", "RATE", "RECOIL_MU"})
    if (data.isMember(key)) echo["data"][key] = data[key];
  return table;
}

void read_json_curve(const Json::Value& item, Json::Value& echo, _MAGNETIZATION_CURVE* curve) {
  int32_t id = 0, ref = 0;
  // The isObject test must come first: member access is meaningful on an object only, and the
  // short circuit keeps other values away from it. An item that is no object then ends in the
  // missing-id error.
  const bool has_id = item.isObject() && json_int_member(item, "BH_CURVE_ID", &id);
  if (has_id && id < 1) json_block_error("BH_CURVE_ID");
  if (!has_id) json_fatal_error("No BH_CURVE_ID key found.", item);
  // A curve without the B-H curve it applies to would apply to nothing.
  if (!json_int_member(item, "REF_BH_CURVE_ID", &ref))
    json_fatal_error("No REF_BH_CURVE_ID key found.", item);
  if (ref < 1) json_block_error("REF_BH_CURVE_ID");
  // An unknown key is refused because a misspelt one would otherwise be dropped silently; for the
  // optional RECOIL_MU nothing else would report it.
  for (const std::string& name : item.getMemberNames())
    if (name != "BH_CURVE_ID" && name != "REF_BH_CURVE_ID" && name != "data" && name != "comment")
      json_key_error("%s is not a key of a magnetization curve: remove it.", name);
  // Through the const reference a missing "data" yields a null value and inserts nothing, and the
  // isObject test then rejects it.
  const Json::Value& data = item["data"];
  if (!data.isObject()) json_fatal_error("No data key with H and RATE found.", item);
  for (const std::string& name : data.getMemberNames())
    if (name != "H" && name != "RATE" && name != "RECOIL_MU" && name != "comment")
      json_key_error("%s is not a key of the data of a magnetization curve: remove it.", name);
  echo["BH_CURVE_ID"] = id;
  echo["REF_BH_CURVE_ID"] = ref;
  curve->curve_id = id;
  curve->bh_curve_id = ref;
  curve->table = json_table(id, data, echo);
}

void read_card_curve(Json::Value& image, _MAGNETIZATION_CURVE* curve) {
  write_card_heading("* CURVE_ID * NO_DATA * BH_CURVE_ID *\n");
  int32_t id = 0, n = 0, ref = 0;
  read_card_values(input_card_file, "%d %d %d", &id, &n, &ref);
  // The point count is checked here and against the input below before read_xy_table is asked for
  // a table of that size.
  if (id < 1 || n < 2 || ref < 1) card_error(input_card_file);
  refuse_count_beyond_input(input_card_file, n);
  curve->curve_id = id;
  curve->bh_curve_id = ref;
  curve->table = read_xy_table(input_card_file, id, n, "* H * RATE * RECOIL_MU *\n", 3);
  // The image is built from the stored table and not from the card text, so it shows the values
  // the look-up uses. RECOIL_MU is written for every point here, zeros included.
  const _XY_TABLE* t = curve->table;
  Json::Value h(Json::arrayValue), rate(Json::arrayValue), recoil(Json::arrayValue);
  for (int32_t k = 0; k < n; ++k) {
    h.append(t->x[k]);
    rate.append(t->values[0][k]);
    recoil.append(t->values[1][k]);
  }
  image["BH_CURVE_ID"] = id;
  image["REF_BH_CURVE_ID"] = ref;
  image["data"]["H"] = h;
  image["data"]["RATE"] = rate;
  image["data"]["RECOIL_MU"] = recoil;
}

}  // namespace

void read_magnetization_curves(Json::Value& input_document, Json::Value& echo_document) {
  // Releasing first lets a repeated read replace the earlier curves, and leaves none when the
  // function returns early below.
  free_magnetization_curves();
  const bool json = is_json_input();
  if (post_file_magnetization != 4) {
    if (json && input_document.isObject() && input_document.isMember(BLOCK))
      fail_invalid_argument(
          "\"20_6_Magnetization_BH_Curve\" is read only with MAGNETIZATION 4 of "
          "\"10_3_Post_Files\" (the magnetization of a magnetizing analysis): set it, or "
          "remove the block.\n");
    return;
  }
  int32_t count = 0;
  if (json) {
    // Indexing the non-const document enters a null member when the block is absent, hence the
    // isNull test for "no curves".
    const Json::Value& block = input_document[BLOCK];
    if (block.isNull()) return;
    if (!block.isArray()) json_key_error("%s is not array.", BLOCK);
    count = static_cast<int32_t>(block.size());
  } else {
    write_card_heading("* NO_MAGNETIZATION_CURVES *\n");
    read_card_values(input_card_file, "%d", &count);
    if (count < 0) card_error(input_card_file);
    refuse_count_beyond_input(input_card_file, count);
  }
  if (count == 0) return;
  // The count is set first, so that a refusal part-way frees what was read.
  magnetization_curves = QVX_CALLOC(_MAGNETIZATION_CURVE, static_cast<size_t>(count));
  no_magnetization_curves = count;
  // Indexing by k extends the echo array, and for cards the image array in input_document, one
  // entry per curve in reading order.
  for (int32_t i = 0; i < count; ++i) {
    const Json::ArrayIndex k = static_cast<Json::ArrayIndex>(i);
    if (json)
      read_json_curve(input_document[BLOCK][k], echo_document[BLOCK][k], &magnetization_curves[i]);
    else
      read_card_curve(input_document[BLOCK][k], &magnetization_curves[i]);
  }
}

void check_magnetization_curve_materials() {
  for (int32_t i = 0; i < no_magnetization_curves; ++i) {
    const _MAGNETIZATION_CURVE& c = magnetization_curves[i];
    bool used = false;
    for (int32_t m = 0; m < no_mat_ids && !used; ++m) {
      const _MAGNETIC_PROPERTY* law = mat_properties[m].magnetic;
      // The kind is tested before the cast because the payload is a curve reference only for a B-H
      // curve law; the order of these conditions must stay.
      used = law != nullptr && law->kind == MAGNETIC_BH_CURVE &&
             static_cast<const _CURVE_REF*>(law->payload)->id == c.bh_curve_id;
    }
    if (!used)
      fail_invalid_argument(curve_name(c.curve_id) + ": REF_BH_CURVE_ID " +
                            std::to_string(c.bh_curve_id) +
                            " is the B-H curve of no material (a material of BH_CURVE_ID " +
                            std::to_string(c.bh_curve_id) +
                            " in \"16_Material_Properties\"): correct it or remove the curve.\n");
  }
}

double magnetization_curve_rate(int32_t bh_curve_id, const double H[3], double* recoil) {
  for (int32_t i = 0; i < no_magnetization_curves; ++i) {
    const _MAGNETIZATION_CURVE& c = magnetization_curves[i];
    // The first match returns, so a later curve for the same B-H curve is not consulted.
    if (c.bh_curve_id != bh_curve_id) continue;
    // Only the magnitude counts, not the direction: H = (300, 400, 0) is looked up at 500.
    const double h = std::sqrt(H[0] * H[0] + H[1] * H[1] + H[2] * H[2]);
    // The hint is local and starts at 1 in each call, so concurrent callers share no search
    // position.
    int32_t hint = 1;
    const double rate = xy_table_value(c.table, &hint, h, nullptr, 2);
    const double mu = xy_table_value(c.table, &hint, h, nullptr, 3);
    *recoil = mu == 0.0 ? 1.0 : mu;
    // The extended last interval can pass full magnetization: with RATE 0 at H 0 and 0.8 at 1000,
    // h = 1500 gives 1.2, returned as 1.
    return rate > 1.0 ? 1.0 : rate;
  }
  // *recoil is untouched here, so the caller must set it beforehand if it reads it after a 0.
  return 0.0;
}

void free_magnetization_curves() {
  // The tables go before the array that holds their pointers. With the count back at 0, a second
  // call does nothing.
  for (int32_t i = 0; i < no_magnetization_curves; ++i) free_xy_table(&magnetization_curves[i].table);
  free_and_null(&magnetization_curves);
  no_magnetization_curves = 0;
}
