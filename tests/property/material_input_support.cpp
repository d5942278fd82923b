// Material block test support: decks through read_mat_property and a dump
// of the tables.
#include "material_input_support.h"

#include <cstdio>

#include "controller/run_settings.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/converted_json.h"
#include "io/json_input.h"
#include "property/material_input.h"
#include "property/packing.h"
#include "property/surface_material.h"

// The base fixture goes first because reset_tables() dereferences check_file, which nothing in
// this class opens. The tables are then ready with the default analysis: linear, no AC, static.
void MaterialInputTest::SetUp() {
  ControlInputTest::SetUp();
  reset_tables();
}

// Undoes SetUp() in reverse: the material records and the reader's own state go first, then
// whatever the base fixture holds.
void MaterialInputTest::TearDown() {
  free_material_tables();
  reset_material_input();
  ControlInputTest::TearDown();
}

// Puts the job back to the state before any deck, so one test can read several decks in turn.
// SetUp() has already called it with the default members, so a test that changes non_linear_, ac_
// or static_ must call it again, or go through round_trip(), for the change to reach
// analysis_type. The switch complex_material is not among the values written here; a test that
// needs it sets it after this call.
void MaterialInputTest::reset_tables() {
  free_material_tables();
  reset_material_input();
  free_control_input();
  set_echo_file(check_file->stream);
  // Written after free_control_input(), so the test's choice is what the material reader finds
  // whatever that call does to the analysis settings.
  analysis_type.analysis_non_linear = non_linear_;
  analysis_type.analysis_ac = ac_;
  analysis_type.analysis_static = static_;
  create_coordinate_table(1);
  coordinate_systems[0].coord_id = 1;
  coordinate_systems[0].type = COORDINATE_CARTESIAN;
  // Local x points along global y and local z stays global z.
  const double ex[3] = {0, 1, 0}, ez[3] = {0, 0, 1};
  set_coordinate_axes(&coordinate_systems[0], ex, ez);
}

// Drops the card file of an earlier read before opening the new one. The file stays open on
// return, positioned after the material block, so a test can go on to read the cards that follow.
void MaterialInputTest::read_cards(const std::string& text) {
  write_text_file(path("in.dat"), text);
  input_file_name = "in.dat";
  input_card_file = delete_file(input_card_file);
  input_card_file = new_file("in.dat", 0);
  open_file(input_card_file, "r");
  read_mat_property();
}

void MaterialInputTest::read_json(const std::string& text) {
  write_text_file(path("in.json"), text);
  input_file_name = "in.json";
  // ASSERT_TRUE leaves only this function: after a document that does not load, the calling test
  // still goes on, with a fatal failure recorded.
  ASSERT_TRUE(load_json_input("in.json", input_json));
  read_mat_property();
}

// The conversion runs while the state of the card read is still in place, and the card file is
// dropped before the document is read back. The dump of the cards is returned so that the caller
// can compare a hand-written JSON twin with it.
std::string MaterialInputTest::round_trip(const std::string& cards) {
  reset_tables();
  read_cards(cards);
  const std::string from_cards = dump();
  write_converted_json(input_json, echo_json, "in.dat");
  const std::string converted = read_text_file(path("in.json"));
  input_card_file = delete_file(input_card_file);
  reset_tables();
  read_json(converted);
  EXPECT_EQ(dump(), from_cards) << converted;
  return from_cards;
}

namespace {

// Seventeen significant digits identify a double, so equal text means equal value: 0.1 prints as
// 0.10000000000000001. The longest output, such as -1.7976931348623157e+308, has 24 characters and
// fits the buffer.
std::string number(double x) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

// The anisotropic flag and value_type decide which member is read: value for an isotropic tensor,
// axes_complex for complex axes, axes otherwise. The imaginary part is printed for complex tensors
// only.
std::string tensor(const _PROPERTY_TENSOR* P) {
  if (P == nullptr) return "none";
  std::string s = "type " + std::to_string(P->value_type);
  if (P->anisotropic == 0)
    return s + " iso " + number(P->value) +
           (P->value_type == PROPERTY_COMPLEX ? " im " + number(P->value_im) : "");
  if (P->value_type == PROPERTY_COMPLEX) {
    const _AXIS_PROPERTY_COMPLEX* a = P->axes_complex;
    return s + " coord " + std::to_string(a->coordinate->coord_id) + " " + number(a->x_re) + " " +
           number(a->x_im) + " " + number(a->y_re) + " " + number(a->y_im) + " " + number(a->z_re) +
           " " + number(a->z_im);
  }
  const _AXIS_PROPERTY* a = P->axes;
  return s + " coord " + std::to_string(a->coordinate->coord_id) + " cyl " +
         std::to_string(P->cylindrical) + " " + number(a->x) + " " + number(a->y) + " " +
         number(a->z);
}

// The payload has no type of its own, so each cast relies on kind naming the record behind it.
// Curves are written by id and not by the curve they are bound to, so a dump works before
// read_magnetic_curves() has run. A kind without a case here is compared by its number alone.
std::string magnetic(const _MAGNETIC_PROPERTY* p) {
  if (p == nullptr) return "none";
  std::string s = "kind " + std::to_string(p->kind);
  switch (p->kind) {
    case MAGNETIC_LINEAR:
      return s + " mu " + tensor(static_cast<const _PROPERTY_TENSOR*>(p->payload));
    case MAGNETIC_BH_CURVE:
      return s + " curve " + std::to_string(static_cast<const _CURVE_REF*>(p->payload)->id);
    case MAGNETIC_PACKING: {
      const auto* k = static_cast<const _PACKING*>(p->payload);
      // The packing system is written by its e3 vector instead of its id, so the dump compares the
      // axis itself.
      std::string axes;
      for (double x : k->coordinate->e3) axes += " " + number(x);
      return s + " d " + number(k->factor) + " curve " + std::to_string(k->curve.id) + " dir " +
             number(k->direction[0]) + " " + number(k->direction[1]) + " " +
             number(k->direction[2]) + " e3" + axes;
    }
    case MAGNETIC_ORTHOTROPIC: {
      const auto* o = static_cast<const _ORTHOTROPIC_BH*>(p->payload);
      return s + " coord " + std::to_string(o->coordinate->coord_id) + " curves " +
             std::to_string(o->curve_x.id) + " " + std::to_string(o->curve_y.id) + " " +
             std::to_string(o->curve_z.id) + " mu " + number(o->mu_x) + " " + number(o->mu_y) +
             " " + number(o->mu_z);
    }
    case MAGNETIC_VECTOR_2D: {
      const auto* v = static_cast<const _VECTOR_BH*>(p->payload);
      return s + " coord " + std::to_string(v->coordinate->coord_id) + " xy " +
             std::to_string(v->curve_2d_id) + " z " + std::to_string(v->curve_z.id) + " mu_z " +
             number(v->mu_z);
    }
    case MAGNETIC_TDEP_BH:
      return s + " set " + std::to_string(static_cast<const _TDEP_BH_REF*>(p->payload)->id);
    default:
      return s;
  }
}

// As with the magnetic payload, type decides what data points to, and a new surface type needs its
// own case here before its values take part in the comparison.
std::string surface(const _SMAT_PROPERTY& m) {
  std::string s = "smat " + std::to_string(m.smat_id) + " type " + std::to_string(m.type);
  switch (m.type) {
    case SMAT_LINEAR_IMPEDANCE: {
      const auto* p = static_cast<const _LINEAR_IMPEDANCE*>(m.data);
      return s + " sigma " + number(p->sigma) + " mu " + number(p->mu);
    }
    case SMAT_NONLINEAR_IMPEDANCE: {
      const auto* p = static_cast<const _NONLINEAR_IMPEDANCE*>(m.data);
      return s + " sigma " + number(p->sigma) + " mu " + number(p->mu) + " imp " +
             std::to_string(p->imp_type) + " curve " + std::to_string(p->curve.id) + " k " +
             number(p->k) + " hk " + number(p->hk) + " agarwal " + number(p->agarwal);
    }
    case SMAT_GAP_ELEMENT: {
      const auto* p = static_cast<const _GAP_PROPERTY*>(m.data);
      return s + " mu " + number(p->mu) + " t " + number(p->thickness);
    }
    case SMAT_THIN_CONDUCTOR: {
      const auto* p = static_cast<const _THIN_CONDUCTOR_PROPERTY*>(m.data);
      return s + " mu " + number(p->mu) + " t " + number(p->thickness) + " sigma " +
             tensor(p->sigma) + " flags " + std::to_string(p->flags) + " curve " +
             (p->temperature != nullptr ? std::to_string(p->temperature->id) : "none");
    }
    case SMAT_SHELL_COIL: {
      const auto* p = static_cast<const _SHELL_COIL_PROPERTY*>(m.data);
      return s + " sigma " + number(p->sigma) + " mu " + number(p->mu) + " t " +
             number(p->thickness);
    }
    default:
      return s;
  }
}

}  // namespace

// Records come out in table order, so equal dumps also mean the same order of materials and
// surfaces. Some tests search this text for pieces such as "sigma_curve 4"; a change of wording or
// spacing here has to be carried over to them.
std::string MaterialInputTest::dump() {
  std::string s;
  for (int32_t i = 0; i < no_mat_ids; ++i) {
    const _MAT_PROPERTY& m = mat_properties[i];
    s += "mat " + std::to_string(m.mat_id) + " flags " + std::to_string(m.flags) + " temp " +
         std::to_string(m.temperature_flags) + " design " + std::to_string(m.is_design_domain) +
         " sigma_curve " +
         (m.sigma_curve_link != nullptr ? std::to_string(m.sigma_curve_link->id) : "none") +
         "\n  sigma " + tensor(m.conductivity) + "\n  eps " + tensor(m.permittivity) +
         "\n  magnetic " + magnetic(m.magnetic) + "\n";
  }
  for (int32_t i = 0; i < no_smat_ids; ++i) s += surface(smat_properties[i]) + "\n";
  return s;
}
