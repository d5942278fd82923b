// The keyword table of the coil element list and what its two forms share.
#include "source/coil/coil_list_common.h"

#include <strings.h>

#include <cmath>
#include <vector>

#include "io/json_input.h"
#include "source/source_values.h"

namespace {
// Maps the keyword of a coil element to its kind and flags, and turns rectangle and race-track
// coils into objects from JSON and back. A reader looks its keyword up in the static table first.
// An unknown or unbuilt kind goes through the refusal functions, which look at the same table, so
// the list of kinds in the message follows its rows. For RECT and RACE, read_assembly_json checks
// the keys, echoes them and passes plain numbers to make_assembly, which fills the object and
// builds its parts last.
const COIL_KEYWORD keywords[] = {{"UNIF", COIL_TYPE_UNIF, false, false, true},
                                 {"CONSTA", COIL_TYPE_CONSTA, false, false, true},
                                 {"DIPO", COIL_TYPE_DIPO, false, false, true},
                                 {"MESH", COIL_TYPE_MESH, false, true, true},
                                 {"MESH-", COIL_TYPE_MESH, true, true, true},
                                 {"LINE", COIL_TYPE_LINE, false, false, true},
                                 {"LOOP", COIL_TYPE_LOOP, false, true, true},
                                 {"LOOP-", COIL_TYPE_LOOP, true, true, true},
                                 {"GCE", COIL_TYPE_GCE, false, true, true},
                                 {"GCE-", COIL_TYPE_GCE, true, true, true},
                                 {"FGCE", COIL_TYPE_FGCE, false, true, true},
                                 {"ARC", COIL_TYPE_ARC, false, true, true},
                                 {"ARC-", COIL_TYPE_ARC, true, true, true},
                                 {"FARC", COIL_TYPE_FARC, false, true, true},
                                 {"BRICK", COIL_TYPE_BRICK, false, true, true},
                                 {"BRICK-", COIL_TYPE_BRICK, true, true, true},
                                 {"EXMAG", COIL_TYPE_EXMAG, false, true, true},
                                 {"RECT", COIL_TYPE_RECT, false, true, true},
                                 {"RACE", COIL_TYPE_RACE, false, true, true}};
}  // namespace

// Compares whole strings, so "LOOP" does not match "LOOP-". With exact false, "loop-" finds the
// "LOOP-" row. The pointer returned leads into the static table: it stays valid for the whole run
// and must not be freed.
const COIL_KEYWORD* find_coil_keyword(const std::string& keyword, bool exact) {
  for (const COIL_KEYWORD& k : keywords) {
    if (exact ? keyword == k.keyword : strcasecmp(keyword.c_str(), k.keyword) == 0) return &k;
  }
  return nullptr;
}

// A null kw means the keyword is unknown, and the text then lists the accepted kinds. A non-null
// kw is taken as a known kind that is refused, without a look at its built flag.
std::string coil_keyword_refusal(const std::string& keyword, const COIL_KEYWORD* kw) {
  if (kw == nullptr) {
    std::string list;
    // The separator goes in front of each name but the first, giving "UNIF, CONSTA, DIPO" with no
    // comma at the end.
    for (const COIL_KEYWORD& k : keywords)
      if (k.built) list += std::string(list.empty() ? "" : ", ") + k.keyword;
    return "COIL element type \"" + keyword + "\" is not one of " + list + ".";
  }
  return std::string("COIL element type ") + kw->keyword + " is not available in this build.";
}

// Looks the keyword up again, so one call serves both an unknown keyword and a known kind that is
// refused.
void refuse_coil_keyword_json(const std::string& keyword, const Json::Value& e) {
  json_fatal_error(coil_keyword_refusal(keyword, find_coil_keyword(keyword, true)), e);
}

// Works by elimination from the length and half_w1 that complete_gce_geometry left in the bar, so
// it has a meaning only after that call returned false. The order matters: W2 is blamed only once
// the axis and W1 have passed.
std::string gce_geometry_problem(const GENERAL_CURRENT_ELEMENT& bar) {
  if (!(bar.length > 0.0)) return "the GCE bar has its start point at its end point";
  if (!(bar.half_w1 > 0.0)) return "the width vector W1 of the GCE bar lies along its axis";
  return "the width vector W2 of the GCE bar has no part normal to its axis and W1";
}

// Both angles are in radians. The relative slack of 1e-12 lets a full turn through after rounding:
// 30 and 390 degrees become about 0.5236 and 6.8068, whose difference may land a last digit above
// 2 pi.
void check_arc_angles_json(double phi1, double phi2) {
  if (!(phi2 > phi1))
    json_key_error("%s must be above PHI1: the arc runs from PHI1 to PHI2.", "PHI2");
  // An arc of more than one turn would wind over itself.
  if (!(phi2 - phi1 <= 2 * M_PI * (1 + 1e-12)))
    json_key_error("%s - PHI1 must be at most 360 degrees (one turn).", "PHI2");
}

// abr holds A, B, R for a RECT but A, R for the other form, and each type other than
// COIL_TYPE_RECT makes a race track. The object comes from new and passes to the caller.
EM_COIL_Assembly* make_assembly(int32_t type, double current, bool integral, const double xyz[3],
                                const double* abr, double w, double h, const int32_t* symmetry) {
  EM_COIL_Assembly* c = nullptr;
  if (type == COIL_TYPE_RECT) {
    auto* r = new EM_RectangleCOIL();
    r->straight_half_x = abr[0];
    r->straight_half_y = abr[1];
    r->corner_radius = abr[2];
    r->field_part_count = 8;
    c = r;
  } else {
    auto* r = new EM_RaceTrackCOIL();
    r->straight_half_x = abr[0];
    r->end_radius = abr[1];
    r->field_part_count = 4;
    c = r;
  }
  c->current = current;
  c->integral = integral;
  for (int k = 0; k < 3; ++k) c->center[k] = xyz[k];
  c->width = w;
  c->height = h;
  // The codes are copied into the object and its pointer is set to that copy, so the caller's
  // array may be a local one, as it is in read_assembly_json.
  if (symmetry != nullptr) {
    for (int k = 0; k < 3; ++k) c->symmetry_codes[k] = symmetry[k];
    c->symmetry = c->symmetry_codes;
  }
  // Must stay after the assignments above, so that the parts are built from the final sizes,
  // centre and symmetry.
  c->build_assembly_parts();
  return c;
}

namespace {
// A missing key counts as 0 and is refused like a zero value. The negated test refuses NaN too.
double positive_key(const Json::Value& e, const char* key) {
  const double v = e.isMember(key) ? json_expression_value(e, key) : 0.0;
  if (!(v > 0.0)) json_range_error(key, v, "above 0");
  return v;
}
}  // namespace

EM_COIL_Assembly* read_assembly_json(int32_t type, const Json::Value& e, Json::Value& o) {
  const bool rect = type == COIL_TYPE_RECT;
  const double current = e.isMember("CURRENT") ? json_expression_value(e, "CURRENT") : 0.0;
  int32_t integral = 0;
  json_int_member(e, "INTEGRAL", &integral);
  std::vector<double> xyz;
  json_double_array(e, "XYZ", xyz);
  if (!e.isMember("XYZ") || xyz.size() < 3)
    json_key_error("%s needs its three values x, y, z.", "XYZ");
  double abr[3];
  abr[0] = positive_key(e, "A");
  if (rect) abr[1] = positive_key(e, "B");
  // R follows the last length of its form: slot 2 for a RECT, slot 1 for a RACE. A RACE with A 0.2
  // and R 0.05 fills {0.2, 0.05} and leaves slot 2 unset, which make_assembly does not read for
  // it.
  abr[rect ? 2 : 1] = positive_key(e, "R");
  const double w = positive_key(e, "W"), h = positive_key(e, "H");
  // Declared outside the block below because symmetry points at it until make_assembly has copied
  // the codes.
  int32_t codes[3];
  const int32_t* symmetry = nullptr;
  if (e.isMember("SYMMETRY")) {
    std::vector<int32_t> s;
    json_int_array(e, "SYMMETRY", s);
    if (s.size() != 3 || s[0] < -1 || s[0] > 1 || s[1] < -1 || s[1] > 1 || s[2] < -1 || s[2] > 1)
      json_key_error("%s needs three codes XSYM, YSYM, ZSYM, each -1, 0 or 1.", "SYMMETRY");
    for (int k = 0; k < 3; ++k) codes[k] = s[k];
    symmetry = codes;
    o["SYMMETRY"] = e["SYMMETRY"];
  }
  for (const char* k : {"CURRENT", "INTEGRAL", "XYZ", "A", "B", "R", "W", "H"}) {
    // "B" is the one key in this list that starts with B, so its first letter is enough to leave
    // it out for a RACE.
    if (!rect && k[0] == 'B') continue;
    o[k] = e.isMember(k) ? e[k] : Json::Value();
  }
  return make_assembly(type, current, integral != 0, xyz.data(), abr, w, h, symmetry);
}

void write_assembly_json(const EM_COIL_Assembly& c, Json::Value& o) {
  // The type name decides the cast below: each name other than "RECT" is treated as a race track.
  const bool rect = std::string(c.type_name()) == "RECT";
  o["CURRENT"] = c.current;
  o["INTEGRAL"] = c.integral ? 1 : 0;
  for (int k = 0; k < 3; ++k) o["XYZ"][k] = c.center[k];
  if (rect) {
    const auto& r = static_cast<const EM_RectangleCOIL&>(c);
    o["A"] = r.straight_half_x;
    o["B"] = r.straight_half_y;
    o["R"] = r.corner_radius;
  } else {
    const auto& r = static_cast<const EM_RaceTrackCOIL&>(c);
    o["A"] = r.straight_half_x;
    o["R"] = r.end_radius;
  }
  o["W"] = c.width;
  o["H"] = c.height;
  // Without symmetry the key is left out, so reading the image back gives a null symmetry again.
  if (c.symmetry != nullptr)
    for (int k = 0; k < 3; ++k) o["SYMMETRY"][k] = c.symmetry[k];
}
