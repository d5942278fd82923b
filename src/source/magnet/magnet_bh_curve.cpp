// Reader, check and evaluation of the magnet demagnetization curves
// (source/magnet/magnet_bh_curve.h).
#include "source/magnet/magnet_bh_curve.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/blocked_io.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "source/source_values.h"

// Reads B-H curves from JSON or cards into one global table and evaluates them as piecewise linear
// functions. Each curve is gathered in two vectors, refused if its points are unsound, copied into
// arrays the table owns, and then completed with slope, optional extra points and energies. That
// order matters, because the completion divides by differences that the refusal has shown to be
// positive. A user finds the curve by id, asks for the segment of a given B, and passes that
// segment on to get H.
_MAGNET_BH_CURVE* magnet_bh_curves = nullptr;
// Set together with the table before the first curve is read, so look-up and release also cover a
// table whose reading stopped halfway.
int32_t magnet_bh_curve_count = 0;

namespace {

const char* const BLOCK = "20_4_Magnet_BH_Curve";

FILE* check_stream() {
  return check_file != nullptr && check_file->stream != nullptr ? check_file->stream : nullptr;
}

std::string curve_text(int32_t id) { return "BH_MAGNET_CURVE_ID " + std::to_string(id); }

void refuse_unsound_points(int32_t id, const std::vector<double>& h, const std::vector<double>& b) {
  refuse_unsound_magnet_points("Magnet B-H curve " + curve_text(id), h, b);
}

void read_json_curve(const Json::Value& item, Json::Value& echo, _MAGNET_BH_CURVE* curve,
                     std::vector<double>* h, std::vector<double>* b) {
  int32_t id = 0, extend = 0;
  if (!item.isObject() || !json_int_member(item, "BH_MAGNET_CURVE_ID", &id))
    json_fatal_error("No BH_MAGNET_CURVE_ID key found.", item);
  if (id < 1) json_block_error("BH_MAGNET_CURVE_ID");
  echo["BH_MAGNET_CURVE_ID"] = item["BH_MAGNET_CURVE_ID"];
  if (item.isMember("ADD_EXTEND_POINT")) {
    if (!json_int_member(item, "ADD_EXTEND_POINT", &extend) || (extend != 0 && extend != 1))
      json_block_error("ADD_EXTEND_POINT");
    echo["ADD_EXTEND_POINT"] = item["ADD_EXTEND_POINT"];
  }
  for (const std::string& name : item.getMemberNames())
    if (name != "BH_MAGNET_CURVE_ID" && name != "ADD_EXTEND_POINT" && name != "data" &&
        name != "comment")
      json_key_error("%s is not a key of a magnet B-H curve: remove it.", name);
  const Json::Value& data = item["data"];
  if (!data.isObject()) json_fatal_error("No H & B or H_B key found.", item);
  json_double_array(data, "H", *h);
  json_double_array(data, "B", *b);
  // H and B as separate lists win when both hold values. If either is empty, the pairs of H_B are
  // taken instead, and a lone H or B list is dropped.
  if (!h->empty() && !b->empty()) {
    if (h->size() != b->size())
      json_key_error("%s must hold one value per value of H.", "B");
    echo["data"]["H"] = data["H"];
    echo["data"]["B"] = data["B"];
  } else {
    h->clear();
    b->clear();
    std::vector<std::vector<double>> rows;
    json_double_array_2d(data, "H_B", rows);
    if (rows.empty()) json_fatal_error("No H & B or H_B key found.", item);
    for (const std::vector<double>& row : rows) {
      if (row.size() != 2) json_key_error("%s must hold rows of two values, [H, B].", "H_B");
      h->push_back(row[0]);
      b->push_back(row[1]);
    }
    echo["data"]["H_B"] = data["H_B"];
  }
  curve->curve_id = id;
  curve->add_extend_point = extend;
}

void read_card_curve(Json::Value& image, _MAGNET_BH_CURVE* curve, std::vector<double>* h,
                     std::vector<double>* b) {
  write_card_heading("* BH_MAGNET_CURVE_ID * NO_DATA * ADD_EXTEND_POINT *\n");
  int32_t id = 0, n = 0, extend = 0;
  read_card_values(input_card_file, "%d %d %d", &id, &n, &extend);
  if (id < 1 || n < 2 || (extend != 0 && extend != 1)) card_error(input_card_file);
  refuse_count_beyond_input(input_card_file, n);
  image["BH_MAGNET_CURVE_ID"] = id;
  image["ADD_EXTEND_POINT"] = extend;
  write_card_heading("*   H_AT/M     *      B_T    *\n");
  Json::Value hs(Json::arrayValue), bs(Json::arrayValue);
  for (int32_t k = 0; k < n; ++k) {
    double hk = 0.0, bk = 0.0;
    read_card_values(input_card_file, "%lf %lf", &hk, &bk);
    h->push_back(hk);
    b->push_back(bk);
    hs.append(hk);
    bs.append(bk);
  }
  image["data"]["H"] = hs;
  image["data"]["B"] = bs;
  curve->curve_id = id;
  curve->add_extend_point = extend;
}

// Copies checked points into owned arrays. The energies are only allocated here;
// check_magnet_curve computes them, after it may have replaced all three arrays.
void fill_points(_MAGNET_BH_CURVE* curve, const std::vector<double>& h,
                 const std::vector<double>& b) {
  const size_t n = h.size();
  curve->no_data = static_cast<int32_t>(n);
  curve->h_values = double_calloc(n, __FILE__, __LINE__);
  curve->b_values = double_calloc(n, __FILE__, __LINE__);
  curve->energy = double_calloc(n, __FILE__, __LINE__);
  for (size_t k = 0; k < n; ++k) {
    curve->h_values[k] = h[k];
    curve->b_values[k] = b[k];
  }
}

}  // namespace

// The evaluations bisect on B and divide by both differences of every
// segment, and the remanence is the B of the last point, at H = 0.
void refuse_unsound_magnet_points(const std::string& name, const std::vector<double>& h,
                                  const std::vector<double>& b) {
  if (h.size() < 2 || h.size() != b.size())
    fail_invalid_argument(name + " needs at least two points and one B per H.\n");
  for (size_t k = 0; k < h.size(); ++k) {
    if (!std::isfinite(h[k]) || !std::isfinite(b[k]))
      fail_invalid_argument(name + ": point " + std::to_string(k + 1) + " is not a number.\n");
    // Equal neighbours are refused too: B of 0.8 followed by 0.8 would make the segment's dH/dB a
    // division by zero.
    if (k > 0 && !(h[k] > h[k - 1] && b[k] > b[k - 1]))
      fail_invalid_argument(name + ": point " + std::to_string(k + 1) +
                            " does not lie above the one before it. Give the points from the "
                            "coercive end up to the remanence point, H and B both rising.\n");
  }
  if (h.back() != 0.0 || !(b.back() > 0.0))
    fail_invalid_argument(name +
                          ": the last point must be the remanence point, H = 0 with B > 0.\n");
}

void read_magnet_bh_curves(int32_t count, Json::Value& input_document,
                           Json::Value& echo_document) {
  // A count of zero or less returns before the release below, so a table read earlier stays as it
  // is.
  if (count <= 0) return;
  free_magnet_bh_curves();
  const bool json = is_json_input();
  if (!json) refuse_count_beyond_input(input_card_file, count);
  magnet_bh_curves = QVX_CALLOC(_MAGNET_BH_CURVE, static_cast<size_t>(count));
  magnet_bh_curve_count = count;
  for (int32_t i = 0; i < count; ++i) {
    const Json::ArrayIndex k = static_cast<Json::ArrayIndex>(i);
    _MAGNET_BH_CURVE* curve = &magnet_bh_curves[i];
    std::vector<double> h, b;
    if (json) {
      read_json_curve(input_document[BLOCK][k], echo_document[BLOCK][k], curve, &h, &b);
    } else {
      read_card_curve(input_document[BLOCK][k], curve, &h, &b);
    }
    refuse_unsound_points(curve->curve_id, h, b);
    fill_points(curve, h, b);
    check_magnet_curve(curve);
  }
}

void check_magnet_curve(_MAGNET_BH_CURVE* curve) {
  FILE* out = check_stream();
  const int32_t m = curve->no_data;
  double* H = curve->h_values;
  double* B = curve->b_values;
  const double br = B[m - 1];
  // Taken from the last two points as read. The two extra points go in front of the curve, so the
  // last segment is the same afterwards.
  const double mu_r = (B[m - 1] - B[m - 2]) / (H[m - 1] - H[m - 2]);
  curve->recoil_slope = mu_r;
  if (curve->add_extend_point == 1) {
    // The line through the first two points meets the line parallel to the
    // recoil line through (0, -Br) at point 1; point 0 lies on that line at
    // twice its field strength.
    const double s1 = (B[1] - B[0]) / (H[1] - H[0]);
    // Example with the points (-3, 0.2), (-2, 0.8), (0, 1): mu_r = 0.1, s1 = 0.6 and c1 = 2. The
    // lines meet at h1 = 3 / -0.5 = -6 and b1 = 0.8 / -0.5 = -1.6; doubling the field gives h0 =
    // -12 and b0 = -2.2. Both points lie below (-3, 0.2), so the curve still rises strictly.
    const double c1 = B[0] - s1 * H[0];
    const double h1 = (c1 + br) / (mu_r - s1);
    const double b1 = (c1 * mu_r + s1 * br) / (mu_r - s1);
    const double h0 = 2.0 * h1;
    const double b0 = mu_r * h0 - br;
    // A curve of two points has s1 equal to mu_r, so the divisions above give no finite result and
    // the extension is refused here.
    if (!std::isfinite(h1) || !std::isfinite(b1) || !(h0 < h1 && h1 < H[0]) ||
        !(b0 < b1 && b1 < B[0]))
      fail_invalid_argument("Magnet B-H curve " + curve_text(curve->curve_id) +
                            ": ADD_EXTEND_POINT 1 finds no points before the curve (its first "
                            "segment must be steeper than its last one and meet the line "
                            "B = mu_r H - Br below the first point). Give the points or set "
                            "ADD_EXTEND_POINT 0.\n");
    const size_t n = static_cast<size_t>(m) + 2;
    double* h = double_calloc(n, __FILE__, __LINE__);
    double* b = double_calloc(n, __FILE__, __LINE__);
    h[0] = h0;
    b[0] = b0;
    h[1] = h1;
    b[1] = b1;
    for (int32_t k = 0; k < m; ++k) {
      h[k + 2] = H[k];
      b[k + 2] = B[k];
    }
    free_and_null(&curve->h_values);
    free_and_null(&curve->b_values);
    free_and_null(&curve->energy);
    curve->h_values = h;
    curve->b_values = b;
    curve->energy = double_calloc(n, __FILE__, __LINE__);
    curve->no_data = m + 2;
    if (out != nullptr) {
      std::fprintf(out, "\n*check_magnet_curve %d\n", curve->no_data);
      for (int32_t k = 0; k < curve->no_data; ++k) std::fprintf(out, "%lf   %lf\n", h[k], b[k]);
      std::fflush(out);
    }
  }
  // Size and pointers are fetched again because the extension has freed the arrays they referred
  // to.
  const int32_t n = curve->no_data;
  H = curve->h_values;
  B = curve->b_values;
  // Runs downward because each energy builds on the one above it. For (-3, 0.2), (-2, 0.8), (0, 1)
  // the values are 0 at the last point, 2 * 0.2 / 2 = 0.2 at the middle one and 0.2 + 1 * 0.6 / 2
  // = 0.5 at the first.
  for (int32_t i = n - 1; i >= 0; --i) {
    curve->energy[i] = (H[i] == 0.0 || i == n - 1)
                           ? 0.0
                           : curve->energy[i + 1] + (H[i + 1] - H[i]) * (B[i + 1] - B[i]) / 2.0;
    if (out != nullptr) std::fprintf(out, "energy[%d] = %lf\n", i, curve->energy[i]);
  }
}

// Searches in table order, so the first of two curves with the same id is returned. The result
// points into the table and is valid until the table is released.
const _MAGNET_BH_CURVE* find_magnet_bh_curve(int32_t id) {
  for (int32_t i = 0; i < magnet_bh_curve_count; ++i)
    if (magnet_bh_curves[i].curve_id == id) return &magnet_bh_curves[i];
  fail_invalid_argument("Magnet_BH_curve ID " + std::to_string(id) + " is not found.");
}

// The result is the index of the segment's upper point. With B = {0.2, 0.8, 1.0}, b = 0.9 gives 2,
// while b = 0.8, exactly on an inner point, gives the lower segment 1. The negated comparisons
// also send a NaN to segment 1 instead of into the bisection.
int32_t magnet_curve_segment(const _MAGNET_BH_CURVE* curve, double b) {
  const double* B = curve->b_values;
  int32_t lo = 1, hi = curve->no_data - 1;
  if (!(b > B[0])) return 1;
  if (!(b < B[hi])) return hi;
  // Invariant: B[lo-1] < b < B[hi].
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (b <= B[mid])
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// Works on the straight line through points i-1 and i, without testing that b lies between them;
// that is how values beyond the ends are extended. On the segment from (-2, 0.8) to (0, 1), b =
// 0.9 gives *nu_d = 10 and H = -2 + 0.1 * 10 = -1.
double magnet_curve_h(const _MAGNET_BH_CURVE* curve, int32_t i, double b, double* nu_d) {
  const double* H = curve->h_values;
  const double* B = curve->b_values;
  *nu_d = (H[i] - H[i - 1]) / (B[i] - B[i - 1]);
  return H[i - 1] + (b - B[i - 1]) * *nu_d;
}

// The arrays go before the table that holds their pointers. With the count back at 0, a second
// call has nothing left to loop over.
void free_magnet_bh_curves() {
  for (int32_t i = 0; i < magnet_bh_curve_count; ++i) {
    free_and_null(&magnet_bh_curves[i].h_values);
    free_and_null(&magnet_bh_curves[i].b_values);
    free_and_null(&magnet_bh_curves[i].energy);
  }
  free_and_null(&magnet_bh_curves);
  magnet_bh_curve_count = 0;
}
