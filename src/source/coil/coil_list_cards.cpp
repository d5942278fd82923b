// The card form of a COIL source's element list: option cards, one card
// group per element, the END card; each card is echoed with its heading to
// "check" and the list is converted into its JSON form.
#include <strings.h>

#include <cmath>
#include <string>

#include "basic/allocation.h"
#include "basic/coordinate_system.h"
#include "basic/failure.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "source/coil/coil_list_common.h"
#include "source/coil/coil_source.h"
#include "source/coil/meshed_coil.h"
#include "source/ex_mag.h"
#include "source/field_sources.h"

namespace {

// The card form's coordinate system, kept from one list to the next.
int32_t card_coord_id = 0;
// Moves together with card_coord_id: COORDID sets both, the pointer going into each entry and the
// number into its JSON as COORD_ID. Changing one without the other would make the JSON name a
// different system from the one the entry uses.
const _COORDINATE_SYSTEM* card_coordinate_system = &global_coordinate;

[[noreturn]] void list_ended() {
  write_card_heading("input is insufficient.\n");
  fail_input_ended("The COIL element list ends before its last card (card No." +
                   std::to_string(input_card_file->card_counter) + " in file " +
                   input_card_file->name +
                   "): NO_ELEMENTS element groups and the END card must follow the COIL card.\n");
}

// A card that is refused: what is wrong, then the card error naming it.
[[noreturn]] void refuse_card(const std::string& why) {
  // The reason has to be written first, because card_error does not return.
  write_card_heading(why + "\n");
  card_error(input_card_file);
}

// The next value card of the list (the end of the file is exit code 5),
// without echo; its first token in keyword.
void next_card(std::string& keyword) {
  // The test comes before the read so that a list cut short ends with a message about the missing
  // groups or END card. The keyword loop, the follow-on cards and the END check all read through
  // here.
  if (!card_file_has_value_card(input_card_file)) list_ended();
  read_card(input_card_file, keyword);
}

// A follow-on card: heading, the next card echoed as read, its template.
void follow_on_card(const char* heading, const char* format) {
  write_card_heading(heading);
  // The token returned here is dropped. The templates passed in hold no %s, so the first
  // conversion after this call takes the card's first field as a number.
  std::string first;
  next_card(first);
  write_card_heading(card_line + "\n");
  set_card_format(format);
}

// The card just read, echoed under its heading, with its template.
void keyword_card(const char* heading, const char* format) {
  // Unlike follow_on_card this reads nothing, since the loop in read_coil_elements has already
  // fetched the card to look at its first word. The templates used with it start with %s, so a
  // skip_keyword call must come before the first value.
  write_card_heading(heading);
  write_card_heading(card_line + "\n");
  set_card_format(format);
}

// Conversions take the card's fields from left to right, so the order of real(), integer() and
// reals() calls in a group must match the template and the heading.
double real() {
  double v = 0.0;
  convert_card_value(input_card_file, &v);
  return v;
}

int32_t integer() {
  int32_t v = 0;
  convert_card_value(input_card_file, &v);
  return v;
}

// Steps over the %s field; without it the next numeric conversion would meet the keyword.
void skip_keyword() {
  std::string k;
  convert_card_value(input_card_file, &k);
}

void reals(double* out, int n) {
  for (int k = 0; k < n; ++k) out[k] = real();
}

Json::Value triple(const double* v) {
  Json::Value a(Json::arrayValue);
  for (int k = 0; k < 3; ++k) a.append(v[k]);
  return a;
}

// For kinds whose first card carries just a current. It leaves that card used up, so the caller
// goes on with a follow-on card.
double keyword_current(const char* heading) {
  keyword_card(heading, "%s %lf");
  skip_keyword();
  return real();
}

// ---- option cards ----

bool read_option(const std::string& keyword, _COIL_SOURCE* source) {
  // The whole word is compared, ignoring case, so INTEG and INTEGRAL_METHOD stay apart although
  // one begins with the other. The result is true when the card was an option and has been used
  // up.
  auto is = [&](const char* k) { return strcasecmp(keyword.c_str(), k) == 0; };
  if (is("COORDID")) {
    keyword_card("*COORDID * COORDINATE_ID *\n", "%s %d");
    skip_keyword();
    const int32_t id = integer();
    if (id < 0) refuse_card("COORDID: COORDINATE_ID must be at least 0.");
    // Applies to the element groups after this card; entries already read keep the pointer they
    // were given.
    card_coordinate_system = find_coordinate(id);
    card_coord_id = id;
  } else if (is("LINE_APPROX")) {
    keyword_card("*LINE_APPROX * LIMIT *\n", "%s %lf");
    skip_keyword();
    const double limit = real();
    // Written as a negated comparison so that a NaN, which fails every ordering test, is refused
    // as well. The other range checks on real values use the same form.
    if (!(limit >= 0.0)) refuse_card("LINE_APPROX: LIMIT must be at least 0 (0 keeps the limit).");
    if (limit != 0.0) line_approx_limit = limit;
    // Set for a LIMIT of 0 too: the card then counts as given while the limit in force stays as it
    // was.
    line_approx_given = 1;
  } else if (is("INTEGRAL_METHOD")) {
    keyword_card("* INTEGRAL_METHOD * METHOD_NO *\n", "%s %d");
    skip_keyword();
    const int32_t method = integer();
    if (method < 0) refuse_card("INTEGRAL_METHOD: METHOD_NO must be at least 0.");
    coil_integral_method = method;
  } else if (is("INTEG")) {
    keyword_card("*INTEG   * NDIV *  INTX *  INTY  * INTZ  *\n", "%s %d %d %d %d");
    skip_keyword();
    int32_t v[4];
    for (int32_t& x : v) x = integer();
    if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[3] < 0)
      refuse_card("INTEG: NDIV, INTX, INTY and INTZ must be at least 0.");
    // Just NDIV gets a default here; zeros in INTX, INTY and INTZ are stored as 0. This differs
    // from integ_card, which replaces zeros in all four.
    if (v[0] == 0) v[0] = 1;
    // The record belongs to the source and is allocated once; a second INTEG card overwrites the
    // values. RECT and RACE copy them while their group is read, so the card acts on the groups
    // that follow it and not on earlier ones.
    if (source->integ_record == nullptr) source->integ_record = QVX_CALLOC(int32_t, 4);
    for (int k = 0; k < 4; ++k) source->integ_record[k] = v[k];
  } else if (is("SYMMETRY")) {
    keyword_card("*SYMMETRY * XSYM * YSYM * ZSYM  **\n", "%s %d %d %d");
    skip_keyword();
    int32_t v[3];
    for (int32_t& x : v) {
      x = integer();
      if (x < -1 || x > 1) refuse_card("SYMMETRY: XSYM, YSYM and ZSYM must each be -1, 0 or 1.");
    }
    // Handed to make_assembly by the RECT and RACE groups, so it must come before them in the
    // list. Without a SYMMETRY card the pointer passed is the one the source already had.
    if (source->symmetry_record == nullptr) source->symmetry_record = QVX_CALLOC(int32_t, 3);
    for (int k = 0; k < 3; ++k) source->symmetry_record[k] = v[k];
  } else if (is("DELTA") || is("CONDUCTIVITY")) {
    // Neither value reaches any computation: refused rather than passed over.
    write_card_heading(card_line + "\n");
    refuse_card(keyword +
                " is not read by this build: the coil elements use neither an "
                "integration step nor a conductivity. Remove the card.");
  } else {
    // No card has been used up or echoed at this point, so the caller can still try the same card
    // as an element keyword.
    return false;
  }
  return true;
}

// ---- element groups ----

// The INTEG card of a "-" form: defaults 1, 5, 5, 3 for zeros.
void integ_card(_FIELD_PARAMETER* entry) {
  // The card "2 0 0 4" gives NDIV 2 and counts 5, 5, 4. An NDIV of 0 comes out as 1, so callers
  // that test for 1 afterwards cannot tell the two apart.
  follow_on_card("* NDIV * INT_X * INT_Y * INT_Z *\n", "%d %d %d %d");
  int32_t v[4];
  for (int32_t& x : v) x = integer();
  if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[3] < 0)
    refuse_card("INTEG card of a \"-\" element: NDIV, INT_X, INT_Y and INT_Z must be at least 0.");
  entry->ndiv = v[0] == 0 ? 1 : v[0];
  entry->int_x = v[1] == 0 ? 5 : v[1];
  entry->int_y = v[2] == 0 ? 5 : v[2];
  entry->int_z = v[3] == 0 ? 3 : v[3];
}

// Must run after the group has settled its division count, because LOOP and ARC may replace NDIV
// after integ_card; the JSON then carries the count in use.
void integ_json(const _FIELD_PARAMETER& entry, Json::Value& o) {
  o["INTEG"]["NDIV"] = entry.ndiv;
  Json::Value counts(Json::arrayValue);
  counts.append(entry.int_x);
  counts.append(entry.int_y);
  counts.append(entry.int_z);
  o["INTEG"]["INT_XYZ"] = counts;
}

void arc_angles(double* angles) {
  follow_on_card("*          ALPHA(deg)* BETA(deg) * PHI1(deg)   * PHI2(deg) *\n",
                 "%lf %lf %lf %lf");
  reals(angles, 4);
  // The angles are not wrapped: an arc across zero is given as 350 and 370, a span of 20 degrees,
  // while 350 and 10 is refused.
  if (!(angles[3] > angles[2])) refuse_card("Arc angles: PHI2 must be above PHI1.");
  if (!(angles[3] - angles[2] <= 360.0))
    refuse_card("Arc angles: PHI2 - PHI1 must be at most 360 degrees (one turn).");
}

void store_angles(const double* degrees, double* alpha, double* beta, double* phi1, double* phi2) {
  // The elements hold radians, whereas the cards and the JSON form keep degrees. The input array
  // is left unchanged so that angles_json can write the values as they were read.
  const double rad = M_PI / 180;
  *alpha = degrees[0] * rad;
  *beta = degrees[1] * rad;
  *phi1 = degrees[2] * rad;
  *phi2 = degrees[3] * rad;
}

void angles_json(const double* angles, Json::Value& o) {
  o["ALPHA"] = angles[0];
  o["BETA"] = angles[1];
  o["PHI1"] = angles[2];
  o["PHI2"] = angles[3];
}

// A corner card of a brick: the four points of one face, all twelve
// coordinates given (a point left out would sit at the origin).
void corner_card(const char* heading, double* corners) {
  follow_on_card(heading, "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf");
  // Tokens are counted before conversion, because a missing coordinate could not be told from a
  // given 0 afterwards.
  if (card_tokens.size() < 12)
    refuse_card("BRICK: a corner card needs the twelve coordinates of its four points, X Y Z of "
                "each in turn.");
  reals(corners, 12);
}

void ends_card(const char* heading, double* s, double* e) {
  follow_on_card(heading, "%lf %lf %lf %lf %lf %lf");
  reals(s, 3);
  reals(e, 3);
  // Exact comparison: it catches a point typed twice, but a very short bar passes.
  if (s[0] == e[0] && s[1] == e[1] && s[2] == e[2])
    refuse_card("The start point equals the end point: a bar needs a length.");
}

// Element group of kind kw from its keyword card (just read).
void read_group(const COIL_KEYWORD& kw, bool dash, _FIELD_PARAMETER* entry, _COIL_SOURCE* source,
                Json::Value& o) {
  // The table's spelling is written, not the card's own word, so a continuation card gets the name
  // of the kind it was read as.
  o["type"] = kw.keyword;
  switch (kw.type) {
    case COIL_TYPE_UNIF: {
      keyword_card("*UNIF  *   BX(T)    *    BY(T)   *   BZ(T)    * A_FORM *\n",
                   "%s %lf %lf %lf %d");
      skip_keyword();
      auto* u = new UNIFORM_FIELD();
      entry->element = u;
      reals(u->b, 3);
      u->a_form = integer();
      if (u->a_form < 0 || u->a_form > 2) refuse_card("UNIF: A_FORM must be 0, 1 or 2.");
      o["B_XYZ"] = triple(u->b);
      o["A_FORM"] = u->a_form;
      break;
    }
    case COIL_TYPE_CONSTA: {
      keyword_card("*CONSTA  *   AX(T)    *    AY(T)   *   AZ(T)    *\n", "%s %lf %lf %lf");
      skip_keyword();
      auto* c = new CONST_A_FIELD();
      entry->element = c;
      reals(c->a, 3);
      o["A_XYZ"] = triple(c->a);
      break;
    }
    case COIL_TYPE_DIPO: {
      keyword_card("*DIPO   *  DBZDX(T/m) *\n", "%s %lf");
      skip_keyword();
      auto* d = new DIPOLE_FIELD();
      entry->element = d;
      d->dbz_dx = real();
      o["DBZDX"] = d->dbz_dx;
      break;
    }
    case COIL_TYPE_LINE: {
      auto* l = new INFINITE_LINE();
      entry->element = l;
      l->current = keyword_current("*LINE    * CURRENT(A) *\n");
      follow_on_card("*            X0(m)    *  Y0(m)  *  Z0(m)   *   DX   *   DY   *   DZ    *\n",
                     "%lf %lf %lf %lf %lf %lf");
      double d[3];
      reals(l->origin, 3);
      reals(d, 3);
      // The element stores a unit vector and the JSON keeps the vector as typed. A direction of 0,
      // 3, 4 has length 5, so 0, 0.6, 0.8 is stored and D_XYZ stays 0, 3, 4.
      const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      if (!(len > 0.0)) refuse_card("LINE: the direction DX, DY, DZ is the zero vector.");
      for (int k = 0; k < 3; ++k) l->direction[k] = d[k] / len;
      o["CURRENT"] = l->current;
      o["XYZ0"] = triple(l->origin);
      o["D_XYZ"] = triple(d);
      break;
    }
    case COIL_TYPE_LOOP: {
      keyword_card("*LOOP  * CURRENT(A) * RADIUS(m)* CENTER_Z(m)* RADIAL_W(m)*  AXIAL_W(m) *\n",
                   "%s %lf %lf %lf %lf %lf");
      skip_keyword();
      auto* l = new Z_SYMMETRIC_LOOP();
      entry->element = l;
      l->current = real();
      l->radius = real();
      l->center_z = real();
      l->radial_w = real();
      l->axial_w = real();
      if (!(l->radius > 0.0)) refuse_card("LOOP: RADIUS must be above 0.");
      if (!(l->radial_w >= 0.0) || !(l->axial_w >= 0.0))
        refuse_card("LOOP: RADIAL_W and AXIAL_W must be at least 0 (0 makes a filament).");
      if (dash) {
        integ_card(entry);
        // An NDIV of 0 has already become 1 in integ_card, so 0 and 1 both give 12 divisions
        // around the loop; 2 and above are kept.
        if (entry->ndiv == 1) entry->ndiv = 12;
      }
      o["CURRENT"] = l->current;
      o["RADIUS"] = l->radius;
      o["CENTER_Z"] = l->center_z;
      o["RADIAL_W"] = l->radial_w;
      o["AXIAL_W"] = l->axial_w;
      break;
    }
    case COIL_TYPE_GCE: {
      auto* g = new GENERAL_CURRENT_ELEMENT();
      entry->element = g;
      g->current = keyword_current("*GCE    * CURRENT(A)*\n");
      ends_card("*            XS(m)  *   YS(m)  *  ZS(m)  *  XE(m)  *  YE(m)  *  ZE(m)  * \n",
                g->start, g->end);
      follow_on_card("*            W1X(m) *   W1Y(m) *  W1Z(m) *  W2X(m) *  W2Y(m) *  W2Z(m) *\n",
                     "%lf %lf %lf %lf %lf %lf");
      reals(g->w1, 3);
      reals(g->w2, 3);
      // Needs start, end, w1 and w2 to be filled in first. The JSON is written after this call, so
      // it holds the geometry as the call leaves it.
      if (!complete_gce_geometry(g)) refuse_card("GCE: " + gce_geometry_problem(*g) + ".");
      if (dash) integ_card(entry);
      o["CURRENT"] = g->current;
      o["S_XYZ"] = triple(g->start);
      o["E_XYZ"] = triple(g->end);
      o["W1_XYZ"] = triple(g->w1);
      o["W2_XYZ"] = triple(g->w2);
      break;
    }
    case COIL_TYPE_EXMAG: {
      auto* x = new EXMAG_FIELD();
      entry->element = x;
      keyword_card("EXMAG * OPTION *\n", "%s %d");
      skip_keyword();
      const int32_t option = integer();
      // Stays zero for option 0, where no second card is read, and is passed to load_exmag in
      // either case.
      double m[3] = {0, 0, 0};
      o["READ_OPTION"] = option;
      if (option != 0) {
        follow_on_card("* MAT_ID   *   MX    *    MY   *     MZ    *\n", "%d %lf %lf %lf");
        const int32_t mat_id = integer();
        reals(m, 3);
        if (mat_id < 1) refuse_card("EXMAG: MAT_ID must be at least 1.");
        o["MAT_ID"] = mat_id;
        o["MXYZ"] = triple(m);
      }
      // Any non-zero option is passed on as 1, while READ_OPTION in the JSON keeps the number from
      // the card. The load happens while the list is being read, after the card's checks.
      load_exmag(option != 0 ? 1 : 0, m);
      break;
    }
    case COIL_TYPE_MESH: {
      auto* m = new MESHED_COIL();
      entry->element = m;
      keyword_card("* MESH   * CURRENT * MESH_ID *\n", "%s %lf %d");
      skip_keyword();
      m->current = real();
      m->mesh_id = integer();
      if (m->mesh_id < 1) refuse_card("MESH: MESH_ID must be the material number (at least 1) of "
                                      "the coil's hexahedra in COIL_geom.");
      if (dash) integ_card(entry);
      // Set on the shared field_sources and not on this source, so one MESH element in any list
      // raises it.
      field_sources.meshed_coil_present = 1;
      o["CURRENT"] = m->current;
      o["MESH_ID"] = m->mesh_id;
      break;
    }
    case COIL_TYPE_BRICK: {
      auto* b = new BRICK_ELEMENT();
      entry->element = b;
      b->current = keyword_current("BRICK    *  current(A)  *\n");
      corner_card("* SX1(m) * SY1(m) * SZ1(m) * SX2(m) * SY2(m) * SZ2(m) * SX3(m) * SY3(m) * "
                  "SZ3(m) * SX4(m) * SY4(m) * SZ4(m) \n",
                  b->corner_s);
      corner_card("* EX1(m) * EY1(m) * EZ1(m) * EX2(m) * EY2(m) * EZ2(m) * EX3(m) * EY3(m) * "
                  "EZ3(m) * EX4(m) * EY4(m) * EZ4(m) \n",
                  b->corner_e);
      if (dash) integ_card(entry);
      // A brick has no kernel of its own: its source becomes meshed coils.
      source->to_meshed_coil = 1;
      o["CURRENT"] = b->current;
      const char* start[4] = {"S1_XYZ", "S2_XYZ", "S3_XYZ", "S4_XYZ"};
      const char* end[4] = {"E1_XYZ", "E2_XYZ", "E3_XYZ", "E4_XYZ"};
      // Each face is a flat array of twelve numbers, three per point: k = 2 takes numbers 6 to 8
      // and writes them as S3_XYZ and E3_XYZ.
      for (int k = 0; k < 4; ++k) {
        o[start[k]] = triple(b->corner_s + 3 * k);
        o[end[k]] = triple(b->corner_e + 3 * k);
      }
      break;
    }
    // A bar given by its two end points alone: unlike GCE it reads no W1 and W2 card and no INTEG
    // card.
    case COIL_TYPE_FGCE: {
      auto* f = new FGENERAL_CURRENT_ELEMENT();
      entry->element = f;
      f->current = keyword_current("*FGCE   * CURRENT(A)*\n");
      ends_card("*            XS(m)  *   YS(m)  *  ZS(m)  *  XE(m)  *  YE(m)  *  ZE(m)  *\n",
                f->start, f->end);
      o["CURRENT"] = f->current;
      o["S_XYZ"] = triple(f->start);
      o["E_XYZ"] = triple(f->end);
      break;
    }
    case COIL_TYPE_ARC: {
      auto* a = new ARC_ELEMENT();
      entry->element = a;
      a->current = keyword_current("*ARC    *  current(A)  *\n");
      follow_on_card("*          X(m)  *  Y(m)  *   Z(m)  * RADIUS(m)* AXIAL_W(m)*RADIAL_W(m)*\n",
                     "%lf %lf %lf %lf %lf %lf");
      reals(a->center, 3);
      a->radius = real();
      a->axial_w = real();
      a->radial_w = real();
      if (!(a->radius > 0.0) || !(a->axial_w > 0.0) || !(a->radial_w > 0.0))
        refuse_card("ARC: RADIUS, AXIAL_W and RADIAL_W must be above 0.");
      double angles[4];
      arc_angles(angles);
      if (dash) {
        // Has to come before the test on NDIV, which relies on 0 having been turned into 1. A span
        // of 90 degrees gives 3.999, cut to 3; 100 degrees gives 4.33, cut to 4; a full turn gives
        // 12. An NDIV of 2 or more from the card is kept.
        integ_card(entry);
        // One division per started 30 degrees.
        if (entry->ndiv == 1)
          entry->ndiv = static_cast<int32_t>(std::fabs(angles[3] - angles[2]) / 30 + 0.999);
      }
      // Comes after the division count, which is worked out in degrees.
      store_angles(angles, &a->alpha, &a->beta, &a->phi1, &a->phi2);
      o["CURRENT"] = a->current;
      o["XYZ"] = triple(a->center);
      o["RADIUS"] = a->radius;
      // The JSON form reads "RADIAL_W" into the axial width and "AXIAL_W"
      // into the radial width.
      o["RADIAL_W"] = a->axial_w;
      o["AXIAL_W"] = a->radial_w;
      angles_json(angles, o);
      break;
    }
    // Takes centre, radius and angles as ARC does, but no widths, and reads no INTEG card.
    case COIL_TYPE_FARC: {
      auto* a = new FARC_ELEMENT();
      entry->element = a;
      a->current = keyword_current("FARC    *  current(A)  *\n");
      follow_on_card("*          X(m)  *  Y(m)  *   Z(m)  * RADIUS(m)*\n", "%lf %lf %lf %lf");
      reals(a->center, 3);
      a->radius = real();
      if (!(a->radius > 0.0)) refuse_card("FARC: RADIUS must be above 0.");
      double angles[4];
      arc_angles(angles);
      store_angles(angles, &a->alpha, &a->beta, &a->phi1, &a->phi2);
      o["CURRENT"] = a->current;
      o["XYZ"] = triple(a->center);
      o["RADIUS"] = a->radius;
      angles_json(angles, o);
      break;
    }
    case COIL_TYPE_RECT:
    case COIL_TYPE_RACE: {
      // RECT and RACE share one path; their second card differs by the B field, which RACE lacks,
      // so the template, the checks and the number of values read all depend on this flag.
      const bool rect = kw.type == COIL_TYPE_RECT;
      keyword_card(rect ? "*RECT    *  VARIABLE::CURRENT(A)  * INTEGRAL *\n"
                        : "*RACE    *  current(A)  * INTEGRAL *\n",
                   "%s %lf %d");
      skip_keyword();
      const double current = real();
      const int32_t integral = integer();
      follow_on_card(
          rect ? "*   X(m)   *   Y(m)   *   Z(m)   *   A(m)   *   B(m)   *   R(m)   *   W(m)   *   "
                 "H(m)   *\n"
               : "*   X(m)   *   Y(m)   *   Z(m)   *   A(m)   *   R(m)   *   W(m)   *   H(m)   *\n",
          rect ? "%lf %lf %lf %lf %lf %lf %lf %lf" : "%lf %lf %lf %lf %lf %lf %lf");
      double xyz[3], abr[3] = {0, 0, 0}, w, h;
      reals(xyz, 3);
      // For RACE the second slot holds R, not B, and the third stays 0. A RACE card "0 0 0 0.5 0.2
      // 0.05 0.1" gives abr = 0.5, 0.2, 0, then W = 0.05 and H = 0.1.
      reals(abr, rect ? 3 : 2);
      w = real();
      h = real();
      if (!(abr[0] > 0.0) || !(abr[1] > 0.0) || (rect && !(abr[2] > 0.0)) || !(w > 0.0) ||
          !(h > 0.0))
        refuse_card(std::string(kw.keyword) + (rect ? ": A, B, R, W and H must be above 0."
                                                    : ": A, R, W and H must be above 0."));
      EM_COIL_Assembly* c =
          make_assembly(kw.type, current, integral != 0, xyz, abr, w, h, source->symmetry_record);
      entry->element = c;
      // These kinds take their counts from the INTEG option card and not from a card inside the
      // group. Without that option the entry keeps the NDIV of 0 set in read_coil_elements and no
      // INTEG object is written here.
      if (source->integ_record != nullptr) {
        entry->ndiv = source->integ_record[0];
        entry->int_x = source->integ_record[1];
        entry->int_y = source->integ_record[2];
        entry->int_z = source->integ_record[3];
        o["INTEG"]["NDIV"] = entry->ndiv;
        for (int k = 0; k < 3; ++k) o["INTEG"]["INT_XYZ"][k] = source->integ_record[1 + k];
      }
      write_assembly_json(*c, o);
      break;
    }
    default:
      break;
  }
  // Left to the end of the group so that all changes to the counts are in.
  if (dash) integ_json(*entry, o);
  o["COORD_ID"] = card_coord_id;
}

}  // namespace

// element_count must be set before the call, since it sizes both arrays and tells how many groups
// to read. Entry i, type i and data[i] describe the same element.
void read_coil_elements(_COIL_SOURCE* source, Json::Value& data) {
  const int32_t n = source->element_count;
  source->element_types = QVX_CALLOC(int32_t, n);
  source->entries = QVX_CALLOC(_FIELD_PARAMETER, n);
  data = Json::Value(Json::arrayValue);
  const COIL_KEYWORD* previous = nullptr;
  // The index moves on after a complete group, not after an option card, so options do not count
  // towards n. Once the last group is read the loop stops, and an option card placed there is
  // refused because END is expected.
  for (int32_t i = 0; i < n;) {
    std::string keyword;
    next_card(keyword);
    // Options are tried before element kinds; otherwise one standing after an element would be
    // taken as a continuation of that element.
    if (read_option(keyword, source)) continue;
    const COIL_KEYWORD* kw = find_coil_keyword(keyword, false);
    bool dash = kw != nullptr && kw->integ;
    if (kw == nullptr) {
      // A card that names no kind continues the previous one (its plain
      // form); at the start of the list it is a bad card.
      if (previous == nullptr) {
        write_card_heading(card_line + "\n");
        refuse_card("COIL element list: the card \"" + keyword +
                    "\" names no element kind and no element comes before it.");
      }
      // Cuts the previous keyword at its "-" to get the plain kind; a name without "-" is looked
      // up whole. The unknown word still fills the keyword field, so the values on the card must
      // start at the second field.
      kw = find_coil_keyword(
          std::string(previous->keyword).substr(0, std::string(previous->keyword).find('-')),
          false);
      // The plain form has no INTEG card in its group; leaving the flag set would make read_group
      // take the next element's card for one.
      dash = false;
    }
    // Tested after the continuation lookup, so a plain kind reached that way is checked too, and
    // before anything is stored for the element.
    if (!kw->built) {
      write_card_heading(card_line + "\n");
      refuse_card(coil_keyword_refusal(keyword, kw));
    }
    _FIELD_PARAMETER* entry = &source->entries[i];
    entry->coordinate_system = card_coordinate_system;
    // Groups that read an INTEG card, or use the source's INTEG record, replace this; for the
    // others it stays 0.
    entry->ndiv = 0;
    source->element_types[i] = kw->type;
    read_group(*kw, dash, entry, source, data[i]);
    // After a continuation this is the plain kind, so further unnamed cards go on in the plain
    // form.
    previous = kw;
    ++i;
  }
  write_card_heading("*END of COIL *\n");
  std::string end;
  // A missing END card at the end of the file stops in next_card; a different card is echoed and
  // then refused below.
  next_card(end);
  write_card_heading(card_line + "\n");
  if (strcasecmp(end.c_str(), "END") != 0)
    refuse_card("COIL element list: the card after the last element group must be END.");
}

// Puts back the state that outlives a single list. Without it the next input would start in the
// coordinate system of the last COORDID card. The entries and records held by the sources are not
// touched here.
void free_coil_input_state() {
  card_coord_id = 0;
  card_coordinate_system = &global_coordinate;
  reset_json_coil_coordinate_system();
  reset_coil_kernel_settings();
}
