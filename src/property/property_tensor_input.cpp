// The readers of property tensors: a real tensor from a value and optional
// axis factors, a complex tensor from real and imaginary parts, in card and
// JSON form, each echoing what it read.
#include <cmath>
#include <vector>

#include "basic/allocation.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "property/property_tensor.h"

namespace {

// Three values are the axes of one tensor: fewer would leave axes unset,
// more are a typing error.
bool three_values(const std::vector<double>& values) { return values.size() == 3; }

// Called once the record is stored in the tensor: from then on anisotropic = 1 makes the products
// and the release read the union as a pointer.
void set_axes_coordinate(_PROPERTY_TENSOR* P, const _COORDINATE_SYSTEM* c) {
  P->anisotropic = 1;
  P->cylindrical = c->type == COORDINATE_CYLINDRICAL ? 1 : 0;
}

}  // namespace

void read_property_tensor(_PROPERTY_TENSOR* P, double value, const Json::Value& object,
                          const std::string& key, Json::Value& echo) {
  // Comes before value_type is set, as the release needs the old type to find the old record.
  if (P->anisotropic == 1) free_property_tensor_axes(P);
  P->value_type = PROPERTY_REAL;
  if (value >= 0.0) {
    P->anisotropic = 0;
    P->cylindrical = 0;
    P->value = value;
    return;
  }
  int32_t coord_id = 0;
  std::vector<double> factors;
  if (is_json_input()) {
    if (!object.isObject() || !object.isMember(key))
      json_fatal_error("No linear anisotropy key found.", object);
    const Json::Value& member = object[key];
    if (!member.isObject() || !member["COORD_ID"].isInt())
      json_fatal_error("No linear anisotropy key found.", member);
    json_double_array(member, "FACTOR_XYZ", factors);
    // An absent or empty array counts as a missing key; an array of the wrong length is reported
    // below under its own name.
    if (factors.empty()) json_fatal_error("No linear anisotropy key found.", member);
    coord_id = member["COORD_ID"].asInt();
    if (coord_id < 0) json_block_error("COORD_ID");
    if (!three_values(factors)) json_block_error("FACTOR_XYZ");
    // Negated so that NaN is refused along with negative factors.
    for (double f : factors)
      if (!(f >= 0.0)) json_block_error("FACTOR_XYZ");
    echo[key]["COORD_ID"] = member["COORD_ID"];
    echo[key]["FACTOR_XYZ"] = member["FACTOR_XYZ"];
  } else {
    write_card_heading("* COORD_ID  *  FX(FR)   *  FY(FT)  *  FZ  *\n");
    // Sized first, because the card reader writes through pointers to the three elements.
    factors.assign(3, 0.0);
    read_card_values(input_card_file, "%d %lf %lf %lf", &coord_id, &factors[0], &factors[1],
                     &factors[2]);
    if (coord_id < 0 || factors[0] < 0 || factors[1] < 0 || factors[2] < 0)
      card_error(input_card_file);
    // Card input is echoed with the same member names as the JSON form. The echo holds the factors
    // as read, not their products with the value.
    Json::Value& out = echo[key];
    out["COORD_ID"] = coord_id;
    out["FACTOR_XYZ"] = Json::Value(Json::arrayValue);
    for (double f : factors) out["FACTOR_XYZ"].append(f);
  }
  // Looked up before the record is allocated, so a failed look-up leaves nothing to free and the
  // tensor not yet marked anisotropic.
  const _COORDINATE_SYSTEM* c = find_coordinate(coord_id);
  const double m = std::fabs(value);
  _AXIS_PROPERTY* axes = QVX_CALLOC(_AXIS_PROPERTY, 1);
  axes->coordinate = c;
  axes->x = m * factors[0];
  axes->y = m * factors[1];
  axes->z = m * factors[2];
  P->axes = axes;
  set_axes_coordinate(P, c);
}

namespace {

// Member names and unit factor of one material quantity; passing a set lets the same two readers
// serve permeability and permittivity.
struct _COMPLEX_KEYS {
  const char* re;
  const char* im;
  const char* re_xyz;
  const char* im_xyz;
  // Turns a relative input into the absolute value that is stored: 1000 with MU0 becomes about
  // 1.257e-3 H/m.
  double scale;
};

const _COMPLEX_KEYS MU_KEYS = {"MU_Re", "MU_Im", "MU_Re_XYZ", "MU_Im_XYZ", MU0};
const _COMPLEX_KEYS EPS_KEYS = {"EPS_Re", "EPS_Im", "EPS_Re_XYZ", "EPS_Im_XYZ", EPS0};

[[noreturn]] void no_complex_data(const Json::Value& shown) {
  json_fatal_error("No Complex Data key found.", shown);
}

// Reads one real and one imaginary part and stores them scaled. It writes the union as a double,
// so the caller must have freed any per-axis record first.
void read_complex_isotropic(_PROPERTY_TENSOR* P, const _COMPLEX_KEYS& keys,
                            const Json::Value& object, const std::string& key, Json::Value& echo) {
  double re = 0.0;
  double im = 0.0;
  if (is_json_input()) {
    if (!object.isObject() || !object.isMember(key)) no_complex_data(Json::Value());
    const Json::Value& member = object[key];
    // A missing member of a const Json value reads as null, which is not numeric, so absent and
    // mistyped entries end in the same error.
    if (!member.isObject() || !member[keys.re].isNumeric() || !member[keys.im].isNumeric())
      no_complex_data(Json::Value());
    re = member[keys.re].asDouble();
    im = member[keys.im].asDouble();
    echo[key][keys.re] = member[keys.re];
    echo[key][keys.im] = member[keys.im];
  } else {
    write_card_heading("* MU_Re *  MU_Im *\n");
    read_card_values(input_card_file, "%lf %lf", &re, &im);
    if (re < 0 || im < 0) card_error(input_card_file);
    Json::Value& out = echo[key];
    out["comment"] = "AC=2 or COMPLEX_AC=ON, ANISOTROPY=1";
    // The fixed permeability names are right here because the card form is reached with MU_KEYS
    // alone.
    out["MU_Re"] = re;
    out["MU_Im"] = im;
  }
  P->anisotropic = 0;
  P->cylindrical = 0;
  P->value = keys.scale * re;
  // The imaginary part is kept with the sign it was entered with and acts as b in a - jb, so a
  // positive entry stands for loss.
  P->value_im = keys.scale * im;
}

// Reads three real and three imaginary values plus a coordinate system into a new record owned by
// the tensor. Input is checked in full before the allocation, so a refused card or member leaves
// no record behind.
void read_complex_axes(_PROPERTY_TENSOR* P, const _COMPLEX_KEYS& keys, const Json::Value& object,
                       const std::string& key, Json::Value& echo) {
  int32_t coord_id = 0;
  std::vector<double> re;
  std::vector<double> im;
  if (is_json_input()) {
    if (!object.isObject() || !object.isMember(key)) no_complex_data(Json::Value());
    const Json::Value& member = object[key];
    if (!member.isObject()) no_complex_data(member);
    // Kept as a flag so that a negative id is reported as a COORD_ID error first, while a missing
    // one joins the missing arrays in the general message.
    const bool has_id = member["COORD_ID"].isInt();
    if (has_id) coord_id = member["COORD_ID"].asInt();
    if (has_id && coord_id < 0) json_block_error("COORD_ID");
    json_double_array(member, keys.re_xyz, re);
    json_double_array(member, keys.im_xyz, im);
    if (!has_id || re.empty() || im.empty()) no_complex_data(member);
    // Both arrays are known to be non-empty here, so this reports a wrong number of axes under the
    // name of the array concerned.
    if (!three_values(re)) json_block_error(keys.re_xyz);
    if (!three_values(im)) json_block_error(keys.im_xyz);
    echo[key]["COORD_ID"] = member["COORD_ID"];
    echo[key][keys.re_xyz] = member[keys.re_xyz];
    echo[key][keys.im_xyz] = member[keys.im_xyz];
  } else {
    write_card_heading(
        "* COORD_ID  * MU_X(Re) * MU_X(Im) * MU_Y(Re) * MU_Y(Im) * MU_Z(Re) * MU_Z(Im) *\n");
    re.assign(3, 0.0);
    im.assign(3, 0.0);
    // The card pairs the parts axis by axis, whereas JSON groups them by part. "0 1000 10 1000 10
    // 500 5" gives re = 1000, 1000, 500 and im = 10, 10, 5.
    read_card_values(input_card_file, "%d %lf %lf %lf %lf %lf %lf", &coord_id, &re[0], &im[0],
                     &re[1], &im[1], &re[2], &im[2]);
    if (coord_id < 0) card_error(input_card_file);
    for (int k = 0; k < 3; ++k)
      if (re[k] < 0 || im[k] < 0) card_error(input_card_file);
    Json::Value& out = echo[key];
    out["COORD_ID"] = coord_id;
    out["MU_Re_XYZ"] = Json::Value(Json::arrayValue);
    out["MU_Im_XYZ"] = Json::Value(Json::arrayValue);
    for (int k = 0; k < 3; ++k) {
      out["MU_Re_XYZ"].append(re[k]);
      out["MU_Im_XYZ"].append(im[k]);
    }
  }
  // As in the real reader, the look-up precedes the allocation so that its failure cannot leak the
  // record.
  const _COORDINATE_SYSTEM* c = find_coordinate(coord_id);
  _AXIS_PROPERTY_COMPLEX* axes = QVX_CALLOC(_AXIS_PROPERTY_COMPLEX, 1);
  axes->coordinate = c;
  const double s = keys.scale;
  axes->x_re = s * re[0];
  axes->x_im = s * im[0];
  axes->y_re = s * re[1];
  axes->y_im = s * im[1];
  axes->z_re = s * re[2];
  axes->z_im = s * im[2];
  // Valid only together with value_type PROPERTY_COMPLEX, which the caller has already set; the
  // products and the release choose the union member by it.
  P->axes_complex = axes;
  set_axes_coordinate(P, c);
}

}  // namespace

// Frees the old record under its old type, marks the tensor complex, then dispatches: the last
// digit of type picks one value or per-axis values, and a leading 1 picks permittivity instead of
// permeability.
void read_complex_property_tensor(_PROPERTY_TENSOR* P, int32_t type, const Json::Value& object,
                                  const std::string& key, Json::Value& echo) {
  if (P->anisotropic == 1) free_property_tensor_axes(P);
  P->value_type = PROPERTY_COMPLEX;
  // The card form has no permittivity variant.
  const bool json = is_json_input();
  switch (type) {
    case 1:
      read_complex_isotropic(P, MU_KEYS, object, key, echo);
      break;
    case 2:
      read_complex_axes(P, MU_KEYS, object, key, echo);
      break;
    case 11:
      // With card input nothing is read for the permittivity types, so the next card stays unread
      // for whoever reads next.
      if (json) read_complex_isotropic(P, EPS_KEYS, object, key, echo);
      break;
    case 12:
      if (json) read_complex_axes(P, EPS_KEYS, object, key, echo);
      break;
    default:
      break;
  }
}
