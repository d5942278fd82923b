// The magnetic law of one volume material: the JSON options that choose
// it, the decision by analysis and option code, and the option data of the
// orthotropic and two-dimensional laws.
#include <cmath>
#include <vector>

#include "basic/allocation.h"
#include "basic/expression.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "property/jiles_atherton.h"
#include "property/play_model_law.h"
#include "property/material_input.h"
#include "property/packing.h"

// Turns the magnetic part of a material entry into a law record, in two stages. For JSON input
// json_magnetic_options first maps the keys present to an anisotropy code in the material values.
// read_magnetic_law then combines that code with the analysis type, the curve id and the packing
// factor, creates one record and hands its payload to the matching reader. The readers take the
// same data from JSON or from a card, check it, echo it and store curves by id. The order matters
// because the first stage also sets analysis_type.complex_material, which the second one tests.
int32_t jiles_atherton_used = 0;
int32_t play_model_used = 0;

// The if chain is a priority order: an entry with several model keys gets the first one tested, so
// BH_CURVE_XYZ beats TEMP_DEPEND_BH_CURVE_ID, which beats ANISOTROPY2D, and the hysteresis models
// come last. An entry without a MagneticProperty object keeps code 0.
void json_magnetic_options(const Json::Value& entry, _MATERIAL_VALUES* values, Json::Value& echo) {
  values->anisotropy = 0;
  const Json::Value& magnetic = entry["MagneticProperty"];
  if (magnetic.isObject()) {
    const Json::Value& hysteresis = magnetic["HYSTERESIS"];
    if (magnetic.isMember("BH_CURVE_XYZ")) {
      values->anisotropy = 1;
    } else if (magnetic.isMember("TEMP_DEPEND_BH_CURVE_ID")) {
      values->anisotropy = 2;
      const Json::Value& id = magnetic["TEMP_DEPEND_BH_CURVE_ID"];
      if (id.isInt()) {
        if (id.asInt() < 0) json_block_error("TEMP_DEPEND_BH_CURVE_ID");
        values->bh_curve_id = id.asInt();
      }
    } else if (magnetic.isMember("ANISOTROPY2D")) {
      values->anisotropy = 3;
    } else if (hysteresis.isObject() && hysteresis.isMember("J_A_Model")) {
      values->anisotropy = 4;
    } else if (hysteresis.isObject() && hysteresis.isMember("Play_Model")) {
      values->anisotropy = 5;
    } else if (magnetic.isMember("HYSTERESIS")) {
      // A hysteresis object without its model must not pass as a linear
      // material: the Jiles-Atherton reader reports the missing J_A_Model.
      values->anisotropy = 4;
    }
    // Tested outside the chain, so a complex permeability overrides the code chosen above. Codes 1
    // and 2 are reused with a second meaning here; read_magnetic_law takes them as complex only
    // when the analysis code is 0 and complex_material is set.
    if (magnetic.isMember("MU_COMPLEX")) {
      const Json::Value& complex = magnetic["MU_COMPLEX"];
      if (complex.isObject() && complex.isMember("MU_Re"))
        values->anisotropy = 1;
      else if (complex.isObject() && complex.isMember("MU_Re_XYZ"))
        values->anisotropy = 2;
      // The flag sits in the shared analysis_type, not in values, so one material with MU_COMPLEX
      // sets it for the materials read after it as well.
      analysis_type.complex_material = 1;
    }
  }
  (void)echo;
  // Selector 0 stands unless EPS_COMPLEX applies. An EPS key wins over EPS_COMPLEX when both are
  // present, because the function returns before looking at the latter.
  values->eps_selector = 0;
  const Json::Value& electric = entry["ElectricProperty"];
  if (!electric.isObject()) return;
  const Json::Value& permittivity = electric["permittivity"];
  if (!permittivity.isObject() || permittivity.isMember("EPS")) return;
  if (!permittivity.isMember("EPS_COMPLEX")) return;
  const Json::Value& complex = permittivity["EPS_COMPLEX"];
  if (complex.isObject() && complex.isMember("EPS_Re"))
    values->eps_selector = 11;
  else if (complex.isObject() && complex.isMember("EPS_Re_XYZ"))
    values->eps_selector = 12;
  analysis_type.complex_material = 1;
}

namespace {

// An axis of a linear law needs a positive permeability: 0 would give an
// infinite H.
bool positive(double mu) { return mu > 0.0 && std::isfinite(mu); }

// Both input forms fill the same three locals, so the assignments at the end serve either. JSON
// input echoes its members as they were written; card input rebuilds them from the numbers read.
void read_orthotropic(_ORTHOTROPIC_BH* law, const Json::Value& magnetic, Json::Value& echo) {
  int32_t coord_id = 0;
  std::vector<int32_t> ids;
  std::vector<double> mu;
  if (is_json_input()) {
    if (!magnetic.isMember("BH_CURVE_XYZ"))
      json_fatal_error("No BH_CURVE_XYZ key found.", magnetic);
    const Json::Value& member = magnetic["BH_CURVE_XYZ"];
    if (!member.isObject() || !member["COORD_ID"].isInt())
      json_fatal_error("No BH_CURVE_XYZ key found.", member);
    coord_id = member["COORD_ID"].asInt();
    if (coord_id < 0) json_block_error("COORD_ID");
    json_int_array(member, "BH_XYZ_ID", ids);
    if (ids.empty()) json_fatal_error("No BH_CURVE_XYZ key found.", member);
    json_double_array(member, "MU_XYZ", mu);
    // The lengths have to be settled before the loop below, which indexes entries 0 to 2 of both
    // arrays.
    if (ids.size() != 3 || mu.size() != 3)
      json_fatal_error("BH_CURVE_XYZ key found an error.", member);
    // An axis needs a curve id or a usable constant. Ids [5, 0, 5] with MU_XYZ [0, 1000, 0] pass:
    // x and z have curves, and y has 1000. With 0 for y the input is rejected, since
    // orthotropic_axes would divide by it.
    for (int i = 0; i < 3; ++i)
      if (ids[i] < 0 || mu[i] < 0 || (ids[i] == 0 && !positive(mu[i])))
        json_fatal_error("BH_CURVE_XYZ key found an error.", member);
    Json::Value& out = echo["BH_CURVE_XYZ"];
    out["COORD_ID"] = member["COORD_ID"];
    out["BH_XYZ_ID"] = member["BH_XYZ_ID"];
    out["MU_XYZ"] = member["MU_XYZ"];
  } else {
    write_card_heading("* COORD_ID  * B_H_x(r) * B_H_y(t) * B_H_z * MU_x(r)  * MU_y(t) * MU_z *\n");
    // The vectors must hold three entries before the read, which writes through the addresses of
    // their elements.
    ids.assign(3, 0);
    mu.assign(3, 0.0);
    read_card_values(input_card_file, "%d %d %d %d %lf %lf %lf", &coord_id, &ids[0], &ids[1],
                     &ids[2], &mu[0], &mu[1], &mu[2]);
    if (coord_id < 0) card_error(input_card_file);
    for (int i = 0; i < 3; ++i)
      if (ids[i] < 0 || mu[i] < 0 || (ids[i] == 0 && !positive(mu[i]))) card_error(input_card_file);
    Json::Value& out = echo["BH_CURVE_XYZ"];
    out["comment"] = "ANISOTROPY=1";
    out["COORD_ID"] = coord_id;
    out["BH_XYZ_ID"] = Json::Value(Json::arrayValue);
    out["MU_XYZ"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < 3; ++i) {
      out["BH_XYZ_ID"].append(ids[i]);
      out["MU_XYZ"].append(mu[i]);
    }
  }
  law->coordinate = find_coordinate(coord_id);
  law->curve_x.id = ids[0];
  law->curve_y.id = ids[1];
  law->curve_z.id = ids[2];
  // The input values are relative, the payload holds H/m: 1000 becomes about 1.2566e-3. An axis
  // with a curve may store 0 here, because the constant is used only while the curve pointer is
  // null.
  law->mu_x = mu[0] * MU0;
  law->mu_y = mu[1] * MU0;
  law->mu_z = mu[2] * MU0;
}

// The material's own curve id is the starting value for the normal axis. In JSON form BH_Z
// replaces it, so an explicit BH_Z of 0 selects the constant MU_Z even for a material that has a
// curve id.
void read_vector_curve_law(_VECTOR_BH* law, int32_t bh_curve_id, const Json::Value& magnetic,
                           Json::Value& echo) {
  int32_t coord_id = 0;
  int32_t bh_xy = 0;
  int32_t bh_z = bh_curve_id;
  double mu_z = 1.0;
  if (is_json_input()) {
    const Json::Value& member = magnetic["ANISOTROPY2D"];
    if (!member.isObject() || !member["COORD_ID"].isInt() || !member["BH_XY"].isInt())
      json_fatal_error("No ANISOTROPY2D key found.", member);
    coord_id = member["COORD_ID"].asInt();
    if (coord_id < 0) json_block_error("COORD_ID");
    bh_xy = member["BH_XY"].asInt();
    if (bh_xy <= 0) json_block_error("BH_XY");
    if (member.isMember("BH_Z")) {
      const double z = json_expression_value(member, "BH_Z");
      // The range test must precede the cast, since converting a double outside the int32_t range
      // is undefined in C++. Writing it as a negated comparison also catches NaN, which fails
      // every ordered comparison. The cast drops the fraction: 7.9 becomes curve 7.
      if (!(std::fabs(z) < 2147483647.0)) json_block_error("BH_Z");
      bh_z = static_cast<int32_t>(z);
    }
    if (member.isMember("MU_Z")) mu_z = json_expression_value(member, "MU_Z");
    if (mu_z < 0) json_block_error("MU_Z");
    // The constant has to be usable only when no curve covers the normal axis. With BH_Z 0 and no
    // MU_Z the default 1.0 passes and ends up as MU0.
    if (bh_z == 0 && !positive(mu_z)) json_block_error("MU_Z");
    Json::Value& out = echo["ANISOTROPY2D"];
    out["COORD_ID"] = member["COORD_ID"];
    out["BH_XY"] = member["BH_XY"];
    // The echo shows only the value in force, curve or constant, including one that came from a
    // default rather than from the input.
    if (bh_z != 0)
      out["BH_Z"] = member.isMember("BH_Z") ? member["BH_Z"] : Json::Value(bh_z);
    else
      out["MU_Z"] = member.isMember("MU_Z") ? member["MU_Z"] : Json::Value(mu_z);
  } else {
    write_card_heading("* COORD_ID * B_H_xy * B_H_z * MU_z *\n");
    read_card_values(input_card_file, "%d %d %d %lf", &coord_id, &bh_xy, &bh_z, &mu_z);
    if (coord_id < 0 || bh_xy < 1 || mu_z < 0 || bh_z < 0 || (bh_z == 0 && !positive(mu_z)))
      card_error(input_card_file);
    Json::Value& out = echo["ANISOTROPY2D"];
    out["comment"] = "ANISOTROPY=3";
    out["COORD_ID"] = coord_id;
    out["BH_XY"] = bh_xy;
    if (bh_z != 0)
      out["BH_Z"] = bh_z;
    else
      out["MU_Z"] = mu_z;
  }
  law->coordinate = find_coordinate(coord_id);
  law->curve_2d_id = bh_xy;
  law->curve_z.id = bh_z;
  law->mu_z = mu_z * MU0;
}

// The linear law: every axis value must be positive.
void check_linear_tensor(const _PROPERTY_TENSOR* mu, const char* key) {
  bool ok = true;
  // The two flags decide where the numbers are: value for an isotropic tensor, axes for a real
  // per-axis one, axes_complex for a complex one. Reading the wrong record would follow a pointer
  // that was not filled for this case.
  if (mu->anisotropic == 0) {
    ok = positive(mu->value);
  } else if (mu->value_type == PROPERTY_REAL) {
    ok = positive(mu->axes->x) && positive(mu->axes->y) && positive(mu->axes->z);
  } else {
    const _AXIS_PROPERTY_COMPLEX* a = mu->axes_complex;
    // For a complex axis either part is enough, because a positive part makes the number nonzero
    // and so invertible: 0 with an imaginary part of 0.5 passes.
    ok = (positive(a->x_re) || a->x_im > 0) && (positive(a->y_re) || a->y_im > 0) &&
         (positive(a->z_re) || a->z_im > 0);
  }
  // An isotropic complex value has already met the real-only test in the first branch. This
  // replaces that verdict, so a value of 0 with value_im 0.5 is accepted.
  if (mu->value_type == PROPERTY_COMPLEX && mu->anisotropic == 0)
    ok = mu->value > 0 || mu->value_im > 0;
  if (ok) return;
  if (is_json_input()) json_block_error(key);
  card_error(input_card_file);
}

}  // namespace

void read_magnetic_law(const _MATERIAL_VALUES& values, const Json::Value& input, Json::Value& echo,
                       _MAGNETIC_PROPERTY** out) {
  const int32_t nl = analysis_type.analysis_non_linear;
  // Curves take effect for these three analysis codes only. With code 0, a material with a curve
  // id and anisotropy 0 falls through to the last branch and gets the linear law from values.mu.
  const bool bh_capable = nl == 1 || nl == 3 || nl == -3;
  const int32_t aniso = values.anisotropy;
  // A factor of 0 counts as not given and becomes exactly 1.0, so the comparison with 1.0 below is
  // reliable for it: 0 or 1 selects the plain curve, 0.95 the packing record.
  const double packing = values.packing == 0.0 ? 1.0 : values.packing;
  const bool json = is_json_input();
  // A reference to the caller's pointer, so the caller holds the record from its creation on,
  // before a reader fills the payload.
  _MAGNETIC_PROPERTY*& property = *out;
  // A hysteresis model takes effect in nonlinear runs only; elsewhere its
  // data (the next cards, in card form) would be passed over or misread.
  if ((aniso == 4 || aniso == 5) && nl != 1) {
    if (json)
      json_fatal_error("HYSTERESIS needs a nonlinear analysis (NON_LINEAR 1).",
                       input["HYSTERESIS"]);
    card_error(input_card_file);
  }
  if (bh_capable && values.bh_curve_id != 0 && aniso == 2) {
    property = create_magnetic_property(MAGNETIC_TDEP_BH);
    // Only the id is set; the payload is zero-filled at creation, so its set pointer stays null
    // until the id is resolved.
    static_cast<_TDEP_BH_REF*>(property->payload)->id = values.bh_curve_id;
    if (!json)
      echo["TEMP_DEPEND_BH_CURVE_ID"] = values.bh_curve_id;
    else
      echo["TEMP_DEPEND_BH_CURVE_ID"] = input["TEMP_DEPEND_BH_CURVE_ID"];
  } else if (bh_capable && values.bh_curve_id != 0 && aniso == 0 && packing == 1.0) {
    property = create_magnetic_property(MAGNETIC_BH_CURVE);
    static_cast<_CURVE_REF*>(property->payload)->id = values.bh_curve_id;
    if (!json) echo["BH_CURVE_ID"] = values.bh_curve_id;
  } else if (bh_capable && values.bh_curve_id != 0 && aniso == 0) {
    property = create_magnetic_property(MAGNETIC_PACKING);
    if (!json) echo["BH_CURVE_ID"] = values.bh_curve_id;
    auto* payload = static_cast<_PACKING*>(property->payload);
    read_packing(payload, packing, input, echo);
    payload->curve.id = values.bh_curve_id;
  } else if (bh_capable && aniso == 1) {
    property = create_magnetic_property(MAGNETIC_ORTHOTROPIC);
    read_orthotropic(static_cast<_ORTHOTROPIC_BH*>(property->payload), input, echo);
  } else if (bh_capable && aniso == 3) {
    property = create_magnetic_property(MAGNETIC_VECTOR_2D);
    read_vector_curve_law(static_cast<_VECTOR_BH*>(property->payload), values.bh_curve_id, input,
                          echo);
  } else if (nl == 1 && aniso == 4) {
    jiles_atherton_used = 1;
    property = create_magnetic_property(MAGNETIC_JILES_ATHERTON);
    read_jiles_atherton_material(static_cast<_JA_PARAMETERS*>(property->payload), input, echo);
  } else if (nl == 1 && aniso == 5) {
    play_model_used = 1;
    property = create_magnetic_property(MAGNETIC_PLAY_MODEL);
    read_play_model_material(static_cast<_PLAY_PARAMETERS*>(property->payload), input, echo);
  } else if (analysis_type.complex_material != 0 && nl == 0 && (aniso == 1 || aniso == 2)) {
    // No clash with the curve branches for codes 1 and 2: they need bh_capable, which is false for
    // analysis code 0.
    property = create_magnetic_property(MAGNETIC_LINEAR);
    auto* mu = static_cast<_PROPERTY_TENSOR*>(property->payload);
    read_complex_property_tensor(mu, aniso, input, "MU_COMPLEX", echo);
    check_linear_tensor(mu, "MU_COMPLEX");
  } else {
    property = create_magnetic_property(MAGNETIC_LINEAR);
    auto* mu = static_cast<_PROPERTY_TENSOR*>(property->payload);
    // values.mu is relative and is scaled to H/m here. The check that follows stops a permeability
    // of 0, which linear_h_and_coenergy could not invert.
    read_property_tensor(mu, values.mu * MU0, input, "MU_XYZ", echo);
    check_linear_tensor(mu, "MU");
  }
}
