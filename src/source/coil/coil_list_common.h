// What the two forms of the coil element list share: the keyword table,
// the refusals of kinds this build does not carry, the geometry checks and
// the JSON form of the rectangle and race-track coils. Internal to
// src/source/coil.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

#include "source/coil/coil_assemblies.h"
#include "source/coil/coil_elements.h"

struct COIL_KEYWORD {
  const char* keyword;  // "LOOP-" for the form with an INTEG card
  int32_t type;         // COIL_ELEMENT_TYPE
  bool integ;           // the "-" forms: an INTEG card or key
  bool coordinate;      // takes the coordinate system as its own (COORD_ID read)
  bool built;           // false: refused (every kind is built today)
};

// The entry of keyword; exact: case-sensitive (JSON) or not (cards).
// Null when keyword is none of them.
const COIL_KEYWORD* find_coil_keyword(const std::string& keyword, bool exact);

// The reason a kind is refused ("meshed coils are not available in this
// build"), or the list of kinds for an unknown keyword.
std::string coil_keyword_refusal(const std::string& keyword, const COIL_KEYWORD* kw);
[[noreturn]] void refuse_coil_keyword_json(const std::string& keyword, const Json::Value& e);

// Why complete_gce_geometry refused a bar.
std::string gce_geometry_problem(const GENERAL_CURRENT_ELEMENT& bar);

// PHI2 must be above PHI1 and at most one turn beyond it (json_key_error
// naming PHI2 otherwise).
void check_arc_angles_json(double phi1, double phi2);

// A RECT or RACE object: "CURRENT", "INTEGRAL", "XYZ", "A", ("B",) "R",
// "W", "H" and optional "SYMMETRY"; the echo receives them.
EM_COIL_Assembly* read_assembly_json(int32_t type, const Json::Value& e, Json::Value& o);

// A new assembly of type with its members; builds its parts. Null symmetry:
// none in force.
EM_COIL_Assembly* make_assembly(int32_t type, double current, bool integral, const double xyz[3],
                                const double* abr, double w, double h, const int32_t* symmetry);

// The JSON image of an assembly (the keys read_assembly_json takes).
void write_assembly_json(const EM_COIL_Assembly& c, Json::Value& o);

// The JSON form's carried coordinate system back to the global one.
void reset_json_coil_coordinate_system();
