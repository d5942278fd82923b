// Reader of the "DYNAMIC" member of a time function of OPTION 3: the data of the equation of
// motion, its springs and dampers, and the materials whose force drives the part.
#include <cmath>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/polynomial.h"
#include "basic/xy_table.h"
#include "io/analysis_type.h"
#include "io/json_input.h"
#include "io/print_output.h"
#include "option/dynamic_motion/dynamic_motion.h"
#include "parser/formula.h"
#include "post/forces.h"
#include "property/mat_property.h"
#include "time_function/motion_services.h"
#include "time_function/time_function.h"

// Builds a motion record from a DYNAMIC object and fills an echo of its members as it goes.
// read_dynamic_motion allocates the record under a guard and runs the section readers in a fixed
// order: the initial state comes first, because the limits and a position-dependent mass are
// evaluated at the initial position. Tables, laws and regions are attached to the record as soon
// as they are created, so the guard can release a half-read one through free_dynamic_motion. A
// record enters dynamic_motions only after every section has been read.
std::vector<_DYNAMIC_MOTION*> dynamic_motions;
// Shared by all records, so reading order matters. A first record with POSITION_ERROR 0.01 sets it
// to 1, a second with 0 leaves it at 1, and a third with PSIM_IN 2 puts it back to 0.
int32_t motion_position_iteration = 0;

namespace {

// The card reader sets this same key on the listed materials. The two spellings must stay equal,
// or card input would find no marked material.
constexpr const char* FORCE_MARK = "add_FORCE_for_DYNAMIC_MOTION";

// The fallback covers an absent key only. A member that is present, even as null, goes to
// json_expression_value.
double optional_value(const Json::Value& object, const char* key, double fallback) {
  return object.isMember(key) ? json_expression_value(object, key) : fallback;
}

// An integer member: a JSON integer, or a real of integral value in the int range; any other
// value counts as absent.
bool integer_member(const Json::Value& object, const char* key, int32_t* out) {
  // The object test comes first because isMember may not be asked of a JSON value such as a number
  // or a string. On a false return *out is untouched, so the caller's initial value serves as the
  // default.
  if (!object.isObject() || !object.isMember(key)) return false;
  const Json::Value& v = object[key];
  if (v.isInt()) {
    *out = v.asInt();
    return true;
  }
  if (v.isDouble()) {
    const double d = v.asDouble();
    // The range is tested before the cast, since converting a double outside the int range is
    // undefined. 3.0 yields 3, whereas 2.5 and NaN fail the floor comparison.
    if (std::floor(d) == d && d >= -2147483648.0 && d <= 2147483647.0) {
      *out = static_cast<int32_t>(d);
      return true;
    }
  }
  return false;
}

// Leaves absent members out of the echo, unlike the loops that use get and echo an absent member
// as null.
void copy_present(const Json::Value& source, Json::Value& echo, const char* key) {
  if (source.isMember(key)) echo[key] = source[key];
}

// Frees the record when reading stops half-way.
struct MotionGuard {
  // Set to null once reading has succeeded, which turns the destructor into a no-op and hands the
  // record to the caller.
  _DYNAMIC_MOTION* motion;
  ~MotionGuard() {
    if (motion == nullptr) return;
    // Two steps are needed: free_dynamic_motion releases what the record owns, and the record
    // itself is freed after it.
    free_dynamic_motion(motion);
    free_and_null(&motion);
  }
};

// A two-column table from two equal, non-empty arrays of an object; x must ascend.
_XY_TABLE* table_of_arrays(const Json::Value& object, const char* x_key, const char* y_key,
                           const std::string& what) {
  // All checks run before the table is created, so an error raised by one of them has no table to
  // leak.
  std::vector<double> xs, ys;
  json_double_array(object, x_key, xs);
  json_double_array(object, y_key, ys);
  if (xs.empty() || xs.size() != ys.size())
    json_fatal_error(what + ": " + x_key + " and " + y_key +
                         " must be non-empty arrays of the same length.",
                     object);
  // The negated comparison refuses equal neighbours and NaN as well as descending ones: 0, 1, 1
  // fails at i = 2. A single point passes without a comparison.
  for (size_t i = 1; i < xs.size(); ++i)
    if (!(xs[i] > xs[i - 1]))
      json_fatal_error(what + ": " + x_key + " must be strictly ascending.", object);
  _XY_TABLE* table = create_xy_table(0, static_cast<int32_t>(xs.size()), 2);
  for (size_t i = 0; i < xs.size(); ++i) {
    table->x[i] = xs[i];
    table->values[0][i] = ys[i];
  }
  // Ownership passes to the caller, which stores the pointer in a spring or damper that
  // free_dynamic_motion later releases.
  return table;
}

// LOWER_RANGE and UPPER_RANGE of a spring or damper. Both are required: a range that
// defaulted to 0 would make the element act at x = 0 only.
void read_range(const Json::Value& law, const char* name, double* lower, double* upper) {
  if (!law.isMember("LOWER_RANGE") || !law.isMember("UPPER_RANGE"))
    json_fatal_error(std::string(name) +
                         " needs LOWER_RANGE and UPPER_RANGE, the positions between which it "
                         "acts (-999 and 999: everywhere).",
                     law);
  *lower = json_expression_value(law, "LOWER_RANGE");
  *upper = json_expression_value(law, "UPPER_RANGE");
  // Equal bounds pass; reversed or NaN bounds are refused.
  if (!(*lower <= *upper)) json_block_error("UPPER_RANGE");
}

// The key inside the element selects the law, and LinearSpring wins if both keys are present. The
// echo then receives only the law that was used.
void read_motion_spring(_MOTION_SPRING* spring, const Json::Value& source, Json::Value& echo) {
  if (source.isObject() && source.isMember("LinearSpring")) {
    const Json::Value& law = source["LinearSpring"];
    if (!law.isObject() || !law.isMember("SPRING_CONST"))
      json_fatal_error("LinearSpring needs SPRING_CONST.", source);
    spring->kind = SPRING_LINEAR;
    read_range(law, "LinearSpring", &spring->lower_range, &spring->upper_range);
    spring->spring_constant = json_expression_value(law, "SPRING_CONST");
    // Without EQUIL_POSITION the spring is relaxed at x = 0.
    spring->equilibrium = optional_value(law, "EQUIL_POSITION", 0.0);
    echo["LinearSpring"] = law;
  } else if (source.isObject() && source.isMember("NonlinearSpring")) {
    const Json::Value& law = source["NonlinearSpring"];
    if (!law.isObject()) json_fatal_error("NonlinearSpring is not an object.", source);
    spring->kind = SPRING_NONLINEAR;
    read_range(law, "NonlinearSpring", &spring->lower_range, &spring->upper_range);
    // Stored straight into the record's spring, so an error in a later element still frees this
    // table through the guard.
    spring->force_table = table_of_arrays(law, "POSITION", "FORCE", "NonlinearSpring");
    spring->force_table_hint = 1;
    echo["NonlinearSpring"] = law;
  } else {
    json_fatal_error("A SPRING element holds LinearSpring or NonlinearSpring.", source);
  }
}

// Works like read_motion_spring with three laws, tried in the order AnalysisInput,
// PositionFunction, VelocityFunction. Just the fields of the chosen kind are filled, and the other
// table pointers stay null.
void read_motion_damper(_MOTION_DAMPER* damper, const Json::Value& source, Json::Value& echo) {
  if (source.isObject() && source.isMember("AnalysisInput")) {
    const Json::Value& law = source["AnalysisInput"];
    if (!law.isObject()) json_fatal_error("AnalysisInput is not an object.", source);
    damper->kind = DAMPER_POLYNOMIAL;
    read_range(law, "AnalysisInput", &damper->lower_range, &damper->upper_range);
    // Degree 3 gives the four coefficients C0 to C3.
    damper->polynomial = create_polynomial(3);
    static const char* const keys[4] = {"C0", "C1", "C2", "C3"};
    // A coefficient that is not given counts as 0, so a law with just C1 = 5 gives the polynomial
    // 5 v.
    for (int k = 0; k < 4; ++k)
      damper->polynomial->coefficients[k] = optional_value(law, keys[k], 0.0);
    echo["AnalysisInput"] = law;
  } else if (source.isObject() && source.isMember("PositionFunction")) {
    const Json::Value& law = source["PositionFunction"];
    if (!law.isObject()) json_fatal_error("PositionFunction is not an object.", source);
    damper->kind = DAMPER_POSITION;
    read_range(law, "PositionFunction", &damper->lower_range, &damper->upper_range);
    // Position and velocity laws keep separate tables and hints, because one is looked up by x and
    // yields a coefficient, the other by v and yields a force.
    damper->position_table = table_of_arrays(law, "POSITION", "DAMPING", "PositionFunction");
    damper->position_table_hint = 1;
    echo["PositionFunction"] = law;
  } else if (source.isObject() && source.isMember("VelocityFunction")) {
    const Json::Value& law = source["VelocityFunction"];
    if (!law.isObject()) json_fatal_error("VelocityFunction is not an object.", source);
    damper->kind = DAMPER_VELOCITY;
    read_range(law, "VelocityFunction", &damper->lower_range, &damper->upper_range);
    damper->velocity_table = table_of_arrays(law, "VELOCITY", "FORCE", "VelocityFunction");
    damper->velocity_table_hint = 1;
    echo["VelocityFunction"] = law;
  } else {
    json_fatal_error("A DAMPER element holds AnalysisInput, PositionFunction or VelocityFunction.",
                     source);
  }
}

// A member that may be one object or an array of them, as a list of elements.
std::vector<const Json::Value*> elements_of(const Json::Value& source, const char* key) {
  // Holds pointers into source, not copies, so the list is valid only while source stays alive and
  // unchanged.
  std::vector<const Json::Value*> out;
  if (!source.isMember(key)) return out;
  const Json::Value& v = source[key];
  // An empty array gives an empty list. Any other value that is not an array, null included,
  // becomes one element, and the spring or damper reader refuses it if it is not an object.
  if (v.isArray()) {
    for (const Json::Value& e : v) out.push_back(&e);
  } else {
    out.push_back(&v);
  }
  return out;
}

// Must run before read_limits and read_mass_and_forces, which use the position set here.
void read_initial_state(_DYNAMIC_MOTION* m, const Json::Value& source, Json::Value& echo) {
  if (!source.isMember("INITIAL_POSITION"))
    json_fatal_error(" No INITIAL_POSITION keys found.", source);
  m->position = json_expression_value(source, "INITIAL_POSITION");
  m->velocity = optional_value(source, "INITIAL_VELOCITY", 0.0);
  m->position_error = optional_value(source, "POSITION_ERROR", 0.0);
  // Written as a negation so that NaN is refused along with negative values.
  if (!(m->position_error >= 0.0)) json_block_error("POSITION_ERROR");
  if (m->position_error != 0.0) motion_position_iteration = 1;
  // The echo lists all three keys, with null for one that the input left out.
  for (const char* key : {"INITIAL_POSITION", "INITIAL_VELOCITY", "POSITION_ERROR"})
    echo[key] = source.get(key, Json::Value());

  // Without the coupling member the five channels keep the 0 of the fresh record and no link is
  // counted.
  if (!source.isMember("PSIM_COUPLING")) return;
  const Json::Value& psim = source["PSIM_COUPLING"];
  static const char* const keys[5] = {"PSIM_IN", "PSIM_FORCE_OUT", "PSIM_POS_OUT", "PSIM_V_OUT",
                                      "PSIM_CONST_F_IN"};
  // Runs parallel to keys: entry k of one belongs to entry k of the other, although the record
  // declares these fields in a different order.
  int32_t* const slots[5] = {&m->psim_in, &m->psim_force_out, &m->psim_pos_out, &m->psim_v_out,
                             &m->psim_const_f_in};
  for (int k = 0; k < 5; ++k) {
    // Reset for each channel, so an absent or non-integer entry stores 0, meaning no link, and not
    // the previous channel's number.
    int32_t value = 0;
    if (integer_member(psim, keys[k], &value) && value < 0) json_block_error(keys[k]);
    *slots[k] = value;
    echo["PSIM_COUPLING"][keys[k]] = psim.isObject() ? psim.get(keys[k], Json::Value()) : Json::Value();
  }
  // Placed after the POSITION_ERROR test on purpose: when a record gives both, the coupled input
  // wins and the position iteration ends up off.
  if (m->psim_in != 0) {
    ++time_functions.psim_input_links;
    motion_position_iteration = 0;
  }
  // Each non-zero channel adds one link in its direction. PSIM_IN 1, PSIM_CONST_F_IN 2 and
  // PSIM_POS_OUT 3 raise the input links by 2 and the output links by 1.
  if (m->psim_const_f_in != 0) ++time_functions.psim_input_links;
  if (m->psim_force_out != 0) ++time_functions.psim_output_links;
  if (m->psim_pos_out != 0) ++time_functions.psim_output_links;
  if (m->psim_v_out != 0) ++time_functions.psim_output_links;
}

// Needs m->position, so read_initial_state has to come first. Both limits are required, while the
// reflections default to 0.
void read_limits(_DYNAMIC_MOTION* m, const Json::Value& source, Json::Value& echo) {
  _DYNAMIC_MOTION_PARAMETER* p = m->parameters;
  if (!source.isMember("LOWER_LIMIT")) json_fatal_error(" No LOWER_LIMIT keys found.", source);
  // UPPER_LIMIT has no sound default: 0 would stop every part that starts above 0.
  if (!source.isMember("UPPER_LIMIT"))
    json_fatal_error(" No UPPER_LIMIT keys found. Give UPPER_LIMIT (999: no upper limit).",
                     source);
  p->lower_limit = json_expression_value(source, "LOWER_LIMIT");
  p->upper_limit = json_expression_value(source, "UPPER_LIMIT");
  p->lower_reflection = optional_value(source, "LOWER_REFLECTION", 0.0);
  // Both ends of [0, 1] are allowed; the negation refuses NaN too.
  if (!(p->lower_reflection >= 0.0 && p->lower_reflection <= 1.0))
    json_block_error("LOWER_REFLECTION");
  p->upper_reflection = optional_value(source, "UPPER_REFLECTION", 0.0);
  if (!(p->upper_reflection >= 0.0 && p->upper_reflection <= 1.0))
    json_block_error("UPPER_REFLECTION");
  // The no-bound value is recognised by exact equality, so -999 disables the test while -998 is a
  // real limit. A start exactly on the limit is accepted.
  if (p->lower_limit != MOTION_NO_LOWER_BOUND && m->position < p->lower_limit)
    json_fatal_error("LOWER_LIMIT has wrong value.", source);
  if (p->upper_limit != MOTION_NO_UPPER_BOUND && p->upper_limit < m->position)
    json_fatal_error("UPPER_LIMIT has wrong value.", source);
  for (const char* key : {"LOWER_LIMIT", "UPPER_LIMIT", "LOWER_REFLECTION", "UPPER_REFLECTION"})
    echo[key] = source.get(key, Json::Value());
}

// Fills the mass, the constant forces and the optional mass table. It relies on the position from
// read_initial_state, because a table mass is evaluated there at the end.
void read_mass_and_forces(_DYNAMIC_MOTION* m, const Json::Value& source, Json::Value& echo) {
  _DYNAMIC_MOTION_PARAMETER* p = m->parameters;
  const bool table_mass = source.isMember("POSITION_DEPEND_MASS");
  // MASS and the table may both be given. MASS must then still be positive, but the table value at
  // the initial position replaces it below.
  if (source.isMember("MASS")) {
    p->mass = json_expression_value(source, "MASS");
    if (!(p->mass > 0.0)) json_block_error("MASS");
  } else if (!table_mass) {
    // A part without mass has no equation of motion.
    json_fatal_error(" No MASS keys found. Give MASS (> 0) or POSITION_DEPEND_MASS.", source);
  }
  p->const_force = optional_value(source, "CONST_FORCE", 0.0);
  p->static_friction = optional_value(source, "STATIC_FRICTION", 0.0);
  if (!(p->static_friction >= 0.0)) json_block_error("STATIC_FRICTION");
  if (source.isMember("TIME_CONST_FORCE")) {
    int32_t id = 0;
    // Stricter than the other integer members: once the key is present, a non-integer value is an
    // error and does not fall back to 0. An id of 0 means no time function, and the function
    // itself is resolved later by bind_dynamic_motion_forces.
    if (!integer_member(source, "TIME_CONST_FORCE", &id) || id < 0)
      json_block_error("TIME_CONST_FORCE");
    p->time_const_force_id = id;
  }
  p->mass_acceleration = optional_value(source, "MASS_ACCELERATION", 0.0);
  p->const_displacement = optional_value(source, "CONST_DISPLACEMENT", 0.0);
  if (!(p->const_displacement >= 0.0)) json_block_error("CONST_DISPLACEMENT");
  // The displacement per step acts only across sliding surfaces, where the step lengths
  // would follow from the equation of motion, which this build does not do: a non-zero
  // value would be read and then left unused.
  if (p->const_displacement != 0.0)
    json_fatal_error("CONST_DISPLACEMENT moves a part across sliding surfaces by a fixed step, "
                     "its step lengths following from the equation of motion, which this build "
                     "does not do; remove it or set it to 0.",
                     source);
  // Absent members stay out of the echo here, so it shows which of these values came from the
  // input and which are defaults.
  for (const char* key : {"MASS", "CONST_FORCE", "STATIC_FRICTION", "TIME_CONST_FORCE",
                          "MASS_ACCELERATION", "CONST_DISPLACEMENT"})
    copy_present(source, echo, key);

  if (!table_mass) return;
  const Json::Value& table = source["POSITION_DEPEND_MASS"];
  std::vector<double> xs, ms;
  // A member that is not an object leaves both arrays empty and so ends in the same error as
  // missing or unequal arrays.
  if (table.isObject()) {
    json_double_array(table, "POSITION", xs);
    json_double_array(table, "MASS", ms);
  }
  if (xs.empty() || xs.size() != ms.size())
    json_fatal_error("POSITION and MASS array has error.", source);
  int32_t option = 0;
  // The result is ignored deliberately: an absent or non-integer OPTION leaves the 0 set above.
  integer_member(table, "OPTION", &option);
  if (option != 0 && option != 1) json_block_error("OPTION");
  // Each mass must be positive and the positions strictly ascending. The whole table is verified
  // before it is allocated.
  for (size_t i = 0; i < xs.size(); ++i) {
    if (i > 0 && !(xs[i] > xs[i - 1]))
      json_fatal_error("POSITION of POSITION_DEPEND_MASS must be strictly ascending.", source);
    if (!(ms[i] > 0.0)) json_block_error("MASS");
  }
  p->mass_table = create_xy_table(0, static_cast<int32_t>(xs.size()), 2);
  for (size_t i = 0; i < xs.size(); ++i) {
    p->mass_table->x[i] = xs[i];
    p->mass_table->values[0][i] = ms[i];
  }
  p->mass_table_hint = 1;
  // OPTION 0 gives mode 1, the mass following the table, and OPTION 1 gives mode 2, which also
  // keeps the momentum when the mass changes. Mode 0 remains for a constant mass.
  p->mass_mode = option + 1;
  // Evaluated last, because motion_mass depends on the table, and the mode and hint belonging to
  // it are set just above.
  p->mass = motion_mass(m, m->position);
  echo["POSITION_DEPEND_MASS"] = table;
}

// Reads the springs, the dampers and the formula F(x, v). All three are optional, and without them
// the record keeps zero counts and null pointers.
void read_laws(_DYNAMIC_MOTION* m, const Json::Value& source, Json::Value& echo) {
  _DYNAMIC_MOTION_PARAMETER* p = m->parameters;
  const std::vector<const Json::Value*> springs = elements_of(source, "SPRING");
  const std::vector<const Json::Value*> dampers = elements_of(source, "DAMPER");
  // Every element sits in the input document, so the counts are bounded by its size.
  p->spring_count = static_cast<int32_t>(springs.size());
  p->damper_count = static_cast<int32_t>(dampers.size());
  // The count is already set when the array is allocated. free_dynamic_motion therefore tests the
  // array pointer as well, so a failure between the two steps can still be cleaned up.
  if (p->spring_count > 0) p->springs = QVX_CALLOC(_MOTION_SPRING, springs.size());
  for (size_t i = 0; i < springs.size(); ++i) {
    Json::Value element(Json::objectValue);
    // Entries not yet read are still zero with null tables, so freeing a partly filled array is
    // harmless.
    read_motion_spring(&p->springs[i], *springs[i], element);
    echo["SPRING"].append(element);
  }
  // Dampers follow the same scheme as the springs: count first, then the array, then one echo
  // element for each law read.
  if (p->damper_count > 0) p->dampers = QVX_CALLOC(_MOTION_DAMPER, dampers.size());
  for (size_t i = 0; i < dampers.size(); ++i) {
    Json::Value element(Json::objectValue);
    read_motion_damper(&p->dampers[i], *dampers[i], element);
    echo["DAMPER"].append(element);
  }
  if (source.isMember("MATH_EQ")) {
    if (!source["MATH_EQ"].isString()) json_block_error("MATH_EQ");
    const std::string text = source["MATH_EQ"].asString();
    // The stored text is compiled into a function of x and v. For card input this is the text that
    // the card reader saved under MATH_EQ.
    p->math_eq = parse_function_definition_text(text.c_str(), "x", "v", nullptr, nullptr);
    p->math_eq_on = 1;
    echo["MATH_EQ"] = source["MATH_EQ"];
  }
}

// Decides where the driving force comes from and, for motion type 0, builds the list of materials
// that supply it.
void read_force_region(_DYNAMIC_MOTION* m, const Json::Value& source, Json::Value& echo) {
  if (!source.isMember("FORCE_INTEGRATION_REGION"))
    json_fatal_error("No FORCE_INTEGRATION_REGION key found.", source);
  const Json::Value& region = source["FORCE_INTEGRATION_REGION"];
  int32_t motion_type = 0;
  // A MOTION_TYPE that is present but not an integer is reported as missing. Success also proves
  // that region is an object, which the isMember and get calls below depend on.
  if (!integer_member(region, "MOTION_TYPE", &motion_type))
    json_fatal_error("No MOTION_TYPE key found.", region);
  if (motion_type != 0 && motion_type != 1) json_block_error("MOTION_TYPE");
  m->force_source = motion_type;
  // A value that is not numeric is passed over, so the factor keeps what the record already holds.
  // Expressions are not evaluated here, unlike for most real members.
  if (region.isMember("REGION_FACTOR") && region["REGION_FACTOR"].isNumeric())
    m->region_factor = region["REGION_FACTOR"].asDouble();
  if (!(m->region_factor >= 0.0)) json_block_error("REGION_FACTOR");
  int32_t force_type = 0;
  integer_member(region, "FORCE_TYPE", &force_type);
  if (force_type != 0 && force_type != 1) json_block_error("FORCE_TYPE");
  m->force_type = force_type;
  for (const char* key : {"MOTION_TYPE", "REGION_FACTOR", "FORCE_TYPE"})
    echo["FORCE_INTEGRATION_REGION"][key] = region.get(key, Json::Value());

  // Motion type 1 uses no material list, so force_region stays null and free_dynamic_motion skips
  // it.
  if (motion_type != 0) return;
  // Materials are found by their mark, not by a list in this member, so they must have been marked
  // before this point. For card input the card reader has just done so.
  const std::vector<int32_t> ids = list_json_materials_with_key(FORCE_MARK);
  // A nodal-force region without materials would drive the part with a zero force.
  if (ids.empty())
    json_fatal_error("MOTION_TYPE 0 takes the force of the materials marked "
                     "add_FORCE_for_DYNAMIC_MOTION, and no material is marked.",
                     region);
  _FORCE_REGION* r = QVX_CALLOC(_FORCE_REGION, 1);
  // Attached to the record before its member array exists, so the guard reaches it if a later
  // allocation or material lookup fails.
  m->force_region = r;
  r->members = QVX_CALLOC(_FORCE_REGION_MEMBER, ids.size());
  r->member_count = static_cast<int32_t>(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) r->members[i].material = find_mat_property(ids[i]);
}

}  // namespace

// Returns a complete record or leaves nothing behind. The caller owns the result, while
// dynamic_motions keeps a plain pointer to it.
_DYNAMIC_MOTION* read_dynamic_motion(Json::Value& input_member, Json::Value& echo_member) {
  // Card input first overwrites input_member with the converted object; from there on both input
  // forms follow the same path and the same checks.
  if (!is_json_input()) read_dynamic_motion_cards(input_member);
  if (analysis_type.motion_present != 0) analysis_type.dynamic_motion_on = 1;
  MotionGuard guard{QVX_CALLOC(_DYNAMIC_MOTION, 1)};
  _DYNAMIC_MOTION* m = guard.motion;
  m->parameters = QVX_CALLOC(_DYNAMIC_MOTION_PARAMETER, 1);
  // Read through a const reference so that looking up an absent key cannot insert a null member
  // into the caller's document.
  const Json::Value& source = input_member;
  if (!source.isObject()) json_fatal_error(" No DYNAMIC keys found.", source);
  read_initial_state(m, source, echo_member);
  read_limits(m, source, echo_member);
  read_mass_and_forces(m, source, echo_member);
  read_laws(m, source, echo_member);
  read_force_region(m, source, echo_member);
  // No step has been accepted yet; accept_motion_step later copies the mass here.
  m->parameters->previous_mass = 0.0;
  // Appended while the guard still holds the record: if the append throws, the record is freed,
  // and once it is in the list nothing further can fail.
  dynamic_motions.push_back(m);
  guard.motion = nullptr;
  return m;
}

// Releases what the record owns but not the record, which is left to whoever holds the pointer. It
// copes with records read only in part, and leaves the time function and the coordinate system
// alone because they belong to others.
void free_dynamic_motion(_DYNAMIC_MOTION* motion) {
  if (motion == nullptr) return;
  if (motion->force_region != nullptr) {
    free_force_region_lists(motion->force_region, 1);
    free_and_null(&motion->force_region);
  }
  _DYNAMIC_MOTION_PARAMETER* p = motion->parameters;
  if (p == nullptr) return;
  // The tables go before the array that holds their pointers. The null test covers a record whose
  // count was set but whose array was never allocated.
  for (int32_t i = 0; p->springs != nullptr && i < p->spring_count; ++i)
    free_xy_table(&p->springs[i].force_table);
  for (int32_t i = 0; p->dampers != nullptr && i < p->damper_count; ++i) {
    free_polynomial(&p->dampers[i].polynomial);
    free_xy_table(&p->dampers[i].velocity_table);
    free_xy_table(&p->dampers[i].position_table);
  }
  free_and_null(&p->springs);
  free_and_null(&p->dampers);
  free_parsed_functions(&p->math_eq);
  free_xy_table(&p->mass_table);
  free_and_null(&motion->parameters);
}

// Empties the list of pointers without freeing the records, which belong to their time functions.
// The iteration flag is reset too, so that earlier records do not influence the next reading.
void clear_dynamic_motions() {
  dynamic_motions.clear();
  motion_position_iteration = 0;
}

// Gives the present value, which a step may have moved on from old_position before it is accepted.
double dynamic_motion_position(const _DYNAMIC_MOTION* motion) { return motion->position; }

// Likewise the present velocity, not that of the last accepted step.
double dynamic_motion_velocity(const _DYNAMIC_MOTION* motion) { return motion->velocity; }
