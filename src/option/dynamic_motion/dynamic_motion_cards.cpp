// The card form of the DYNAMIC data: the cards that follow a "* TIME_ID * OPTION *" card of
// OPTION 3, read into the JSON form of the converted document, from which the record is then
// built as for JSON input.
#include <memory>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/xy_table.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "option/dynamic_motion/dynamic_motion.h"
#include "parser/formula.h"
#include "property/mat_property.h"
#include "time_function/motion_services.h"

namespace {

// Turns the cards of a DYNAMIC time function into the JSON object from which read_dynamic_motion
// builds its record, so card and JSON input share one construction path. read_dynamic_motion_cards
// walks the cards in file order: a heading is written, the card is read, its values are checked,
// and they are stored under their JSON keys. The order is binding, because earlier values such as
// the sign of the mass, the counts and the motion type decide which cards come next. Springs and
// dampers go through helpers that return one JSON element each. The ids of the driving materials
// are set as marks on the materials, not stored in the object.
struct TableHolder {
  _XY_TABLE* table;
  ~TableHolder() { free_xy_table(&table); }
};

// A two-column table of points cards under heading, as the JSON arrays x_key and y_key.
void read_table_into(Json::Value& object, int32_t points, const char* heading, const char* x_key,
                     const char* y_key) {
  // The holder owns the table from here on, so it is freed even when an append below throws. The
  // abscissa is taken from x and the ordinate from values[0], the first value column.
  TableHolder holder{read_xy_table(input_card_file, 0, points, heading, 2)};
  Json::Value xs(Json::arrayValue), ys(Json::arrayValue);
  for (int32_t i = 0; i < holder.table->points; ++i) {
    xs.append(holder.table->x[i]);
    ys.append(holder.table->values[0][i]);
  }
  object[x_key] = xs;
  object[y_key] = ys;
}

// Reads the count card that precedes a table. A count below 1 is refused, and the count is also
// tested against the input, before the caller sizes a table with it.
int32_t read_point_count() {
  write_card_heading("* NO_POINTS *\n");
  int32_t points = 0;
  read_card_values(input_card_file, "%d", &points);
  if (points < 1) card_error(input_card_file);
  refuse_count_beyond_input(input_card_file, points);
  return points;
}

// Kind and range card of a spring or damper.
void read_range_card(const char* heading, int32_t kinds, int32_t* kind, Json::Value& law_range) {
  write_card_heading(heading);
  double lower = 0.0, upper = 0.0;
  read_card_values(input_card_file, "%d %lf %lf", kind, &lower, &upper);
  // kinds is an exclusive bound: with 2, kinds 0 and 1 pass. The negated comparison also refuses a
  // NaN bound, while equal bounds are accepted and describe a single position.
  if (*kind < 0 || *kind >= kinds || !(lower <= upper)) card_error(input_card_file);
  law_range["LOWER_RANGE"] = lower;
  law_range["UPPER_RANGE"] = upper;
}

// Returns an object with one member whose key names the law. read_motion_spring selects the law by
// that key, so the names here must match the ones it looks for.
Json::Value read_spring_cards() {
  int32_t kind = 0;
  Json::Value law(Json::objectValue);
  read_range_card("* SPRING_TYPE  * LOWER_RANGE * UPPER_RANGE * \n", 2, &kind, law);
  Json::Value element(Json::objectValue);
  if (kind == SPRING_LINEAR) {
    write_card_heading("* SPRING_CONST *  EQUIL_POSITION * \n");
    double k = 0.0, x0 = 0.0;
    read_card_values(input_card_file, "%lf %lf", &k, &x0);
    law["SPRING_CONST"] = k;
    law["EQUIL_POSITION"] = x0;
    element["LinearSpring"] = law;
  } else {
    // The argument read_point_count() is evaluated before the body of read_table_into runs, so the
    // count card is consumed before the table cards. Kind 1 is the remaining case here, since
    // read_range_card refused anything else.
    read_table_into(law, read_point_count(), "* POSITION * FORCE *\n", "POSITION", "FORCE");
    element["NonlinearSpring"] = law;
  }
  return element;
}

// Same form as for a spring, with three laws: kind 0 gives AnalysisInput, 1 gives PositionFunction
// and 2 gives VelocityFunction.
Json::Value read_damper_cards() {
  int32_t kind = 0;
  Json::Value law(Json::objectValue);
  read_range_card("* DAMPER_TYPE  * LOWER_RANGE * UPPER_RANGE * \n", 3, &kind, law);
  Json::Value element(Json::objectValue);
  if (kind == DAMPER_POLYNOMIAL) {
    write_card_heading("* C0 * C1 * C2 * C3 *\n");
    double c[4] = {};
    read_card_values(input_card_file, "%lf %lf %lf %lf", &c[0], &c[1], &c[2], &c[3]);
    static const char* const keys[4] = {"C0", "C1", "C2", "C3"};
    for (int k = 0; k < 4; ++k) law[keys[k]] = c[k];
    element["AnalysisInput"] = law;
  } else if (kind == DAMPER_POSITION) {
    read_table_into(law, read_point_count(), "* POSITION * DAMPING *\n", "POSITION", "DAMPING");
    element["PositionFunction"] = law;
  } else {
    read_table_into(law, read_point_count(), "* VELOCITY * FORCE *\n", "VELOCITY", "FORCE");
    element["VelocityFunction"] = law;
  }
  return element;
}

}  // namespace

void read_dynamic_motion_cards(Json::Value& source) {
  // Whatever the caller's value held before is dropped, so the members below come from the cards
  // alone.
  source = Json::Value(Json::objectValue);
  _BLOCKED_FILE* file = input_card_file;

  write_card_heading(
      "*  INITIAL_POSITION  * INITIAL_VELOCITY  * POSITION_ERROR * PSIM_IN * PSIM_FORCE_OUT * "
      "PSIM_POS_OUT * PSIM_V_OUT * PSIM_CONST_F_IN *\n");
  double x0 = 0.0, v0 = 0.0, position_error = 0.0;
  int32_t psim[5] = {};
  read_card_values(file, "%lf %lf %lf %d %d %d %d %d", &x0, &v0, &position_error, &psim[0],
                   &psim[1], &psim[2], &psim[3], &psim[4]);
  if (position_error < 0.0) card_error(file);
  for (int32_t c : psim)
    if (c < 0) card_error(file);
  source["INITIAL_POSITION"] = x0;
  source["INITIAL_VELOCITY"] = v0;
  source["POSITION_ERROR"] = position_error;
  // The names follow the order of the card's integer columns, so psim[1] is PSIM_FORCE_OUT.
  // Reordering them would connect the wrong channels.
  static const char* const channels[5] = {"PSIM_IN", "PSIM_FORCE_OUT", "PSIM_POS_OUT",
                                          "PSIM_V_OUT", "PSIM_CONST_F_IN"};
  // Channels equal to 0 are left out. If all five are 0, PSIM_COUPLING is not created and
  // read_initial_state returns before it counts any link.
  for (int k = 0; k < 5; ++k)
    if (psim[k] != 0) source["PSIM_COUPLING"][channels[k]] = psim[k];

  write_card_heading("*  LOWER_LIMIT  * UPPER_LIMIT * LOWER_REFLECTION * UPPER_REFLECTION *\n");
  double lower = 0.0, upper = 0.0, lower_reflection = 0.0, upper_reflection = 0.0;
  read_card_values(file, "%lf %lf %lf %lf", &lower, &upper, &lower_reflection,
                   &upper_reflection);
  // The values -999 and 999 are compared exactly and switch off the test on their side. With a
  // lower limit of 0, a start at -1 is refused, and a start exactly on a limit passes.
  if ((lower != MOTION_NO_LOWER_BOUND && x0 < lower) ||
      (upper != MOTION_NO_UPPER_BOUND && upper < x0) ||
      !(lower_reflection >= 0.0 && lower_reflection <= 1.0) ||
      !(upper_reflection >= 0.0 && upper_reflection <= 1.0))
    card_error(file);
  source["LOWER_LIMIT"] = lower;
  source["UPPER_LIMIT"] = upper;
  source["LOWER_REFLECTION"] = lower_reflection;
  source["UPPER_REFLECTION"] = upper_reflection;

  write_card_heading(
      "*    MASS    * CONST_FORCE  * STATIC_FRICTION * TIME_CONST_FORCE * MASS_ACCELERATION * "
      "CONST_DISPLACEMENT *\n");
  double mass = 0.0, const_force = 0.0, friction = 0.0, acceleration = 0.0, displacement = 0.0;
  int32_t time_const_force = 0;
  read_card_values(file, "%lf %lf %lf %d %lf %lf", &mass, &const_force, &friction,
                   &time_const_force, &acceleration, &displacement);
  // Only a mass of exactly 0 is refused by the first test, because a negative mass is a valid
  // entry that selects a table of masses.
  if (mass == 0.0 || friction < 0.0 || time_const_force < 0 || displacement < 0.0)
    card_error(file);
  source["CONST_FORCE"] = const_force;
  source["STATIC_FRICTION"] = friction;
  source["TIME_CONST_FORCE"] = time_const_force;
  source["MASS_ACCELERATION"] = acceleration;
  source["CONST_DISPLACEMENT"] = displacement;
  // The sign chooses the form: 2.5 is stored as MASS, while -1 makes the reader expect a point
  // count, an option and a POSITION/MASS table. The size of the negative number is not used.
  if (mass > 0.0) {
    source["MASS"] = mass;
  } else {
    write_card_heading("* NO_POINTS * OPTION *\n");
    int32_t points = 0, option = 0;
    read_card_values(file, "%d %d", &points, &option);
    if (points < 1 || (option != 0 && option != 1)) card_error(file);
    refuse_count_beyond_input(file, points);
    // OPTION sits in the same object as the two arrays. read_mass_and_forces later turns it into
    // mass_mode by adding 1.
    Json::Value table(Json::objectValue);
    table["OPTION"] = option;
    read_table_into(table, points, "* POSITION * MASS *\n", "POSITION", "MASS");
    source["POSITION_DEPEND_MASS"] = table;
  }

  write_card_heading("* NO_SPRINGS * NO_DAMPERS * MATH_EQ *\n");
  int32_t springs = 0, dampers = 0, math_eq = 0;
  read_card_values(file, "%d %d %d", &springs, &dampers, &math_eq);
  if (springs < 0 || dampers < 0 || (math_eq != 0 && math_eq != 1)) card_error(file);
  // Each spring and damper takes at least two cards, so the counts are bounded by the file.
  for (int32_t i = 0; i < springs; ++i) source["SPRING"].append(read_spring_cards());
  // Each append creates the array on first use, so a count of 0 leaves the member absent, which
  // elements_of treats as an empty list.
  for (int32_t i = 0; i < dampers; ++i) source["DAMPER"].append(read_damper_cards());
  if (math_eq == 1) {
    write_card_heading(
        "* FUNCTION F(x, v)  * x(m), v(m/s), F(N) or x(deg), v(deg/sec), F(N/m) *\n");
    // Filled by the parser. A value of 4 stands for three lines taken, so the card counter
    // advances by 3.
    int32_t lines = 0;
    // Compiled here for the text and its checks; the record compiles the stored text.
    _PARSED_FUNCTIONS* formula =
        parse_function_definitions(file, "x", "v", nullptr, nullptr, &lines, &source, "MATH_EQ");
    free_parsed_functions(&formula);
    // lines is one more than the lines the parser took, which it did not count on the file.
    file->card_counter += lines - 1;
  }

  write_card_heading("* MOTION_TYPE   *  REGION_FACTOR  *  NO_MAT_IDS * FORCE_TYPE *\n");
  int32_t motion_type = 0, mat_count = 0, force_type = 0;
  double region_factor = 0.0;
  read_card_values(file, "%d %lf %d %d", &motion_type, &region_factor, &mat_count, &force_type);
  // Motion type 0 takes its force from listed materials and so needs at least one id. For type 1
  // the count is not tested and no id card is read.
  if ((motion_type != 0 && motion_type != 1) || region_factor < 0.0 ||
      (motion_type == 0 && mat_count < 1) || (force_type != 0 && force_type != 1))
    card_error(file);
  source["FORCE_INTEGRATION_REGION"]["MOTION_TYPE"] = motion_type;
  source["FORCE_INTEGRATION_REGION"]["REGION_FACTOR"] = region_factor;
  source["FORCE_INTEGRATION_REGION"]["FORCE_TYPE"] = force_type;
  if (motion_type == 0 && mat_count > 0) {
    write_card_heading("* MAT_IDS *\n");
    // free_id_list wants the address of a pointer, so the deleter passes that of its own
    // parameter. The list is also released if marking a material throws.
    std::unique_ptr<_ID_LIST, void (*)(_ID_LIST*)> ids(read_mat_ids_list(mat_count),
                                                      [](_ID_LIST* l) { free_id_list(&l); });
    // The mark set here is what read_force_region later searches for. An id for which the mark
    // cannot be set is a card error.
    for (int32_t i = 0; i < ids->count; ++i)
      if (!set_json_material_value("add_FORCE_for_DYNAMIC_MOTION", ids->ids[i], 1))
        card_error(file);
  }
}
