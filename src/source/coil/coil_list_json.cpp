// The JSON form of a COIL source's element list.
#include <cmath>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/coordinate_system.h"
#include "io/json_input.h"
#include "source/coil/coil_assemblies.h"
#include "source/coil/coil_list_common.h"
#include "source/coil/coil_source.h"
#include "source/coil/meshed_coil.h"
#include "source/ex_mag.h"
#include "source/field_sources.h"
#include "source/source_values.h"

namespace {

// The nearest preceding element that names a coordinate system (in this
// list or an earlier one) gives its system to the kinds that name none.
const _COORDINATE_SYSTEM* json_coil_coordinate_system = &global_coordinate;

// A missing key reads as 0. Callers that need a value must therefore test the result, as positive
// does, while optional currents and offsets simply stay 0.
double expr(const Json::Value& e, const char* key) {
  return e.isMember(key) ? json_expression_value(e, key) : 0.0;
}

// x, y, z of a vector key, which must be present with three values.
void vec(const Json::Value& e, const char* key, double out[3]) {
  std::vector<double> v;
  json_double_array(e, key, v);
  // Covers a missing key and a short array alike. Values after the third are ignored.
  if (!e.isMember(key) || v.size() < 3) json_key_error("%s needs its three values x, y, z.", key);
  for (int k = 0; k < 3; ++k) out[k] = v[k];
}

// Since expr gives 0 for a missing key, this also makes the key mandatory. The negated comparison
// refuses NaN, which v <= 0.0 would let through.
double positive(const Json::Value& e, const char* key) {
  const double v = expr(e, key);
  if (!(v > 0.0)) json_range_error(key, v, "above 0");
  return v;
}

// Here a missing key is accepted and gives 0, unlike in positive.
double not_negative(const Json::Value& e, const char* key) {
  const double v = expr(e, key);
  if (!(v >= 0.0)) json_range_error(key, v, "at least 0");
  return v;
}

// The elements hold their angles in radians, the unit check_arc_angles_json expects: 90 becomes
// about 1.5708.
double degrees(const Json::Value& e, const char* key) { return (M_PI / 180) * expr(e, key); }

// Echoes the values as the input wrote them, not the converted ones, so angles stay in degrees. A
// key that is absent appears in the echo as null.
void copy_keys(const Json::Value& e, Json::Value& o, std::initializer_list<const char*> keys) {
  for (const char* k : keys) o[k] = e.isMember(k) ? e[k] : Json::Value();
}

// For the "-" kinds, whose table row has integ set. The INTEG object and its INT_XYZ are required
// here, while NDIV may be left out.
void read_integ(const Json::Value& e, Json::Value& o, _FIELD_PARAMETER* entry) {
  if (!e.isMember("INTEG") || !e["INTEG"].isObject()) json_fatal_error("No INTEG key found.", e);
  const Json::Value& g = e["INTEG"];
  int32_t ndiv = 0;
  if (json_int_member(g, "NDIV", &ndiv) && ndiv < 0) json_range_error("NDIV", ndiv, "at least 0");
  std::vector<int32_t> counts;
  json_int_array(g, "INT_XYZ", counts);
  if (!g.isMember("INT_XYZ") || counts.size() < 3)
    json_key_error("%s needs its three counts INTX, INTY, INTZ.", "INT_XYZ");
  for (int k = 0; k < 3; ++k)
    if (counts[k] < 0) json_range_error("INT_XYZ", counts[k], "at least 0 in each count");
  o["INTEG"]["NDIV"] = g.isMember("NDIV") ? g["NDIV"] : Json::Value();
  o["INTEG"]["INT_XYZ"] = g["INT_XYZ"];
  // Zero asks for the default: NDIV 0 or absent becomes 1, and INT_XYZ [0, 7, 0] becomes 5, 7, 3.
  // The echo above keeps the zeros of the input.
  entry->ndiv = ndiv == 0 ? 1 : ndiv;
  entry->int_x = counts[0] == 0 ? 5 : counts[0];
  entry->int_y = counts[1] == 0 ? 5 : counts[1];
  entry->int_z = counts[2] == 0 ? 3 : counts[2];
}

// Without COORD_ID, id stays 0 and system 0 is looked up; the carried system is not used. Either
// way the result becomes the carried one. After a LOOP with COORD_ID 2, a UNIF naming none takes
// system 2. A following GCE without COORD_ID sets the carried system to that of id 0 for what
// comes next.
void read_coordinate(const Json::Value& e, Json::Value& o, _FIELD_PARAMETER* entry) {
  int32_t id = 0;
  if (json_int_member(e, "COORD_ID", &id)) {
    if (id < 0) json_range_error("COORD_ID", id, "at least 0");
    o["COORD_ID"] = e["COORD_ID"];
  }
  json_coil_coordinate_system = find_coordinate(id);
  entry->coordinate_system = json_coil_coordinate_system;
}

// One element object: its kind's keys, checks, element and entry.
void read_element(const Json::Value& e, Json::Value& o, _FIELD_PARAMETER* entry, int32_t* type) {
  // Relies on the caller having checked that "type" is present and a string.
  const std::string keyword = e["type"].asString();
  const COIL_KEYWORD* kw = find_coil_keyword(keyword, true);
  o["type"] = e["type"];
  if (kw == nullptr) refuse_coil_keyword_json(keyword, e);
  *type = kw->type;
  switch (kw->type) {
    case COIL_TYPE_UNIF: {
      auto* u = new UNIFORM_FIELD();
      entry->element = u;
      vec(e, "B_XYZ", u->b);
      // A_FORM is optional: when it is absent, the member keeps the value the new object gave it.
      if (json_int_member(e, "A_FORM", &u->a_form) && (u->a_form < 0 || u->a_form > 2))
        json_range_error("A_FORM", u->a_form, "0, 1 or 2");
      copy_keys(e, o, {"B_XYZ", "A_FORM"});
      break;
    }
    case COIL_TYPE_CONSTA: {
      auto* c = new CONST_A_FIELD();
      entry->element = c;
      vec(e, "A_XYZ", c->a);
      copy_keys(e, o, {"A_XYZ"});
      break;
    }
    case COIL_TYPE_DIPO: {
      auto* d = new DIPOLE_FIELD();
      entry->element = d;
      // The gradient comes from "DBZDX"; "A_FORM" is the older name.
      const char* key = e.isMember("DBZDX") ? "DBZDX" : "A_FORM";
      if (e.isMember(key) && !e[key].isNumeric())
        json_key_error("%s must be a number (the gradient dBz/dx in T/m).", key);
      // Read as a plain number, not through expr: the check above turns away a string, so no
      // expression is possible for this key.
      d->dbz_dx = e.isMember(key) ? e[key].asDouble() : 0.0;
      // Echoes the gradient under the name the input used. With neither name present, A_FORM
      // appears as null.
      copy_keys(e, o, {key});
      break;
    }
    case COIL_TYPE_LINE: {
      auto* l = new INFINITE_LINE();
      entry->element = l;
      l->current = expr(e, "CURRENT");
      vec(e, "XYZ0", l->origin);
      double d[3];
      vec(e, "D_XYZ", d);
      const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      // The finite test catches overflow: components near 1e200 square to infinity, and dividing
      // by that length would leave a zero direction.
      if (!(len > 0.0) || !std::isfinite(len))
        json_key_error("%s is the zero vector: a LINE needs a direction.", "D_XYZ");
      // Stored as a unit vector: D_XYZ (3, 0, 4) has length 5 and gives (0.6, 0, 0.8). The echo
      // keeps the vector as given.
      for (int k = 0; k < 3; ++k) l->direction[k] = d[k] / len;
      copy_keys(e, o, {"CURRENT", "XYZ0", "D_XYZ"});
      break;
    }
    case COIL_TYPE_LOOP: {
      auto* l = new Z_SYMMETRIC_LOOP();
      entry->element = l;
      l->current = expr(e, "CURRENT");
      // Only the radius must be above 0. The two widths below may be 0 or missing.
      l->radius = positive(e, "RADIUS");
      l->center_z = expr(e, "CENTER_Z");
      l->radial_w = not_negative(e, "RADIAL_W");
      l->axial_w = not_negative(e, "AXIAL_W");
      copy_keys(e, o, {"CURRENT", "RADIUS", "CENTER_Z", "RADIAL_W", "AXIAL_W"});
      break;
    }
    case COIL_TYPE_GCE: {
      auto* g = new GENERAL_CURRENT_ELEMENT();
      entry->element = g;
      g->current = expr(e, "CURRENT");
      vec(e, "S_XYZ", g->start);
      vec(e, "E_XYZ", g->end);
      vec(e, "W1_XYZ", g->w1);
      vec(e, "W2_XYZ", g->w2);
      // Needs the end points and both width vectors, so it comes after all four are read. On
      // failure gce_geometry_problem works out the reason from what the call left in the bar.
      if (!complete_gce_geometry(g))
        json_key_error(gce_geometry_problem(*g) + " (check key %s and the end points).", "W1_XYZ");
      copy_keys(e, o, {"CURRENT", "S_XYZ", "E_XYZ", "W1_XYZ", "W2_XYZ"});
      break;
    }
    case COIL_TYPE_FGCE: {
      auto* f = new FGENERAL_CURRENT_ELEMENT();
      entry->element = f;
      f->current = expr(e, "CURRENT");
      vec(e, "S_XYZ", f->start);
      vec(e, "E_XYZ", f->end);
      // An exact comparison: only identical end points are refused, and a very short element
      // passes.
      if (f->start[0] == f->end[0] && f->start[1] == f->end[1] && f->start[2] == f->end[2])
        json_key_error("%s is the start point S_XYZ: an FGCE needs a length.", "E_XYZ");
      copy_keys(e, o, {"CURRENT", "S_XYZ", "E_XYZ"});
      break;
    }
    case COIL_TYPE_ARC: {
      auto* a = new ARC_ELEMENT();
      entry->element = a;
      a->current = expr(e, "CURRENT");
      vec(e, "XYZ", a->center);
      a->radius = positive(e, "RADIUS");
      // "RADIAL_W" holds the height along the arc axis and "AXIAL_W" the
      // radial width, as the card form's converted documents write them.
      a->axial_w = positive(e, "RADIAL_W");
      a->radial_w = positive(e, "AXIAL_W");
      a->alpha = degrees(e, "ALPHA");
      a->beta = degrees(e, "BETA");
      a->phi1 = degrees(e, "PHI1");
      a->phi2 = degrees(e, "PHI2");
      check_arc_angles_json(a->phi1, a->phi2);
      copy_keys(
          e, o,
          {"CURRENT", "XYZ", "RADIUS", "RADIAL_W", "AXIAL_W", "ALPHA", "BETA", "PHI1", "PHI2"});
      break;
    }
    case COIL_TYPE_FARC: {
      // The same centre, radius and angles as an ARC but no section widths, so RADIAL_W and
      // AXIAL_W are neither read nor echoed.
      auto* a = new FARC_ELEMENT();
      entry->element = a;
      a->current = expr(e, "CURRENT");
      vec(e, "XYZ", a->center);
      a->radius = positive(e, "RADIUS");
      a->alpha = degrees(e, "ALPHA");
      a->beta = degrees(e, "BETA");
      a->phi1 = degrees(e, "PHI1");
      a->phi2 = degrees(e, "PHI2");
      check_arc_angles_json(a->phi1, a->phi2);
      copy_keys(e, o, {"CURRENT", "XYZ", "RADIUS", "ALPHA", "BETA", "PHI1", "PHI2"});
      break;
    }
    case COIL_TYPE_MESH: {
      if (!kw->built) refuse_coil_keyword_json(keyword, e);
      auto* m = new MESHED_COIL();
      entry->element = m;
      m->current = expr(e, "CURRENT");
      // The coil mesh is read after the block, when every entry is known.
      if (!json_int_member(e, "MESH_ID", &m->mesh_id) || m->mesh_id < 1)
        json_key_error("%s must be the material number (at least 1) of the coil's hexahedra in "
                       "COIL_geom.", "MESH_ID");
      // Marks that a meshed coil exists somewhere in the sources. Only the current and the
      // material number are known at this point; read_meshed_coils fills in the hexahedra.
      field_sources.meshed_coil_present = 1;
      copy_keys(e, o, {"CURRENT", "MESH_ID"});
      break;
    }
    case COIL_TYPE_BRICK: {
      if (!kw->built) refuse_coil_keyword_json(keyword, e);
      auto* b = new BRICK_ELEMENT();
      entry->element = b;
      b->current = expr(e, "CURRENT");
      const char* start[4] = {"S1_XYZ", "S2_XYZ", "S3_XYZ", "S4_XYZ"};
      const char* end[4] = {"E1_XYZ", "E2_XYZ", "E3_XYZ", "E4_XYZ"};
      // Each corner takes three consecutive doubles, so S3_XYZ (k = 2) fills corner_s[6] to
      // corner_s[8], and E3_XYZ the same places in corner_e.
      for (int k = 0; k < 4; ++k) {
        vec(e, start[k], b->corner_s + 3 * k);
        vec(e, end[k], b->corner_e + 3 * k);
      }
      copy_keys(e, o, {"CURRENT", "S1_XYZ", "S2_XYZ", "S3_XYZ", "S4_XYZ", "E1_XYZ", "E2_XYZ",
                       "E3_XYZ", "E4_XYZ"});
      break;
    }
    case COIL_TYPE_EXMAG: {
      auto* x = new EXMAG_FIELD();
      entry->element = x;
      int32_t option = 0, mat_id = 0;
      if (!json_int_member(e, "READ_OPTION", &option)) json_fatal_error(" No READ_OPTION keys found.", e);
      if (option != 0 && option != 1) json_block_error("READ_OPTION");
      // Stays zero with READ_OPTION 0, for which MAT_ID and MXYZ are neither required nor echoed.
      double m[3] = {0, 0, 0};
      if (option == 1) {
        if (!json_int_member(e, "MAT_ID", &mat_id)) json_fatal_error(" No MAT_ID keys found.", e);
        if (mat_id < 1) json_block_error("MAT_ID");
        std::vector<double> v;
        json_double_array(e, "MXYZ", v);
        if (v.size() < 3) json_key_error("%s needs the three components MX, MY, MZ.", "MXYZ");
        for (int k = 0; k < 3; ++k) m[k] = v[k];
      }
      // Both branches spell out the list type because a bare braced list cannot be an operand of
      // the conditional operator.
      copy_keys(e, o, option == 1 ? std::initializer_list<const char*>{"READ_OPTION", "MAT_ID", "MXYZ"}
                                  : std::initializer_list<const char*>{"READ_OPTION"});
      load_exmag(option, m);
      break;
    }
    case COIL_TYPE_RECT:
    case COIL_TYPE_RACE: {
      EM_COIL_Assembly* c = read_assembly_json(kw->type, e, o);
      entry->element = c;
      // The list's INTEG record of the card form: the divisions of the
      // coil's force and flux passes, its counts as given.
      if (e.isMember("INTEG")) {
        const Json::Value& g = e["INTEG"];
        int32_t ndiv = 0;
        if (json_int_member(g, "NDIV", &ndiv) && ndiv < 0)
          json_range_error("NDIV", ndiv, "at least 0");
        std::vector<int32_t> counts;
        json_int_array(g, "INT_XYZ", counts);
        // A missing INT_XYZ leaves counts empty and is refused by this same test.
        if (counts.size() < 3)
          json_key_error("%s needs its three counts INTX, INTY, INTZ.", "INT_XYZ");
        for (int k = 0; k < 3; ++k)
          if (counts[k] < 0) json_range_error("INT_XYZ", counts[k], "at least 0 in each count");
        entry->ndiv = ndiv == 0 ? 1 : ndiv;
        // A count of 0 stays 0 here, where read_integ would put 5, 5 or 3 in its place. Only NDIV
        // turns from 0 into 1.
        entry->int_x = counts[0];
        entry->int_y = counts[1];
        entry->int_z = counts[2];
        o["INTEG"] = g;
      }
      break;
    }
    default:
      // Reached when the table has a row whose kind has no case above, so a new keyword is refused
      // until it gets one.
      refuse_coil_keyword_json(keyword, e);
  }
  if (kw->integ) read_integ(e, o, entry);
  if (kw->coordinate) {
    read_coordinate(e, o, entry);
  } else {
    // The kinds without a system of their own take the carried one unless
    // they name one, as the converted card documents do.
    int32_t id = 0;
    // A system named here serves this entry alone. The carried one is left as it was, so the next
    // element without a system does not inherit this id.
    if (json_int_member(e, "COORD_ID", &id)) {
      if (id < 0) json_range_error("COORD_ID", id, "at least 0");
      o["COORD_ID"] = e["COORD_ID"];
      entry->coordinate_system = find_coordinate(id);
    }
  }
}

}  // namespace

// Fills two parallel arrays, types and entries, both indexed by the position in the list. Elements
// are read strictly in order, because the carried coordinate system passes from one to the next.
void read_coil_elements_json(_COIL_SOURCE* source, const Json::Value& data, Json::Value& echo) {
  const int32_t n = source->element_count;
  // With no elements the echo is left untouched and neither array is allocated.
  if (n == 0) return;
  source->element_types = QVX_CALLOC(int32_t, n);
  source->entries = QVX_CALLOC(_FIELD_PARAMETER, n);
  echo = Json::Value(Json::arrayValue);
  for (int32_t i = 0; i < n; ++i) {
    const Json::Value& e = data[i];
    _FIELD_PARAMETER* entry = &source->entries[i];
    // Set before read_element so that a kind without its own system starts with the carried one.
    // Kinds that read COORD_ID as their own replace it in read_coordinate.
    entry->coordinate_system = json_coil_coordinate_system;
    const JsonInputOwner outer("");
    // Numbered from 1 for messages. Both owner objects live until the end of this pass, so the
    // label covers the type check and the whole of read_element.
    const JsonInputOwner owner("data item " + std::to_string(i + 1) + " of " + outer.outer);
    if (!e.isObject() || !e.isMember("type") || !e["type"].isString())
      json_fatal_error(" No type keys found.", e);
    read_element(e, echo[i], entry, &source->element_types[i]);
    // A brick has no kernel of its own: its source becomes meshed coils.
    if (source->element_types[i] == COIL_TYPE_BRICK) source->to_meshed_coil = 1;
  }
}

// The carried system outlives a single list. Without this call, the first elements of the next
// list read would still take the last system set by an earlier one.
void reset_json_coil_coordinate_system() { json_coil_coordinate_system = &global_coordinate; }
