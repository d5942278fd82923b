// Reader of block "19_Motion", the motion table and its evaluation
// (option/dynamic_motion/motion_block.h).
#include "option/dynamic_motion/motion_block.h"

#include <cmath>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/coordinate_system.h"
#include "basic/failure.h"
#include "basic/xy_table.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/time_axis.h"
#include "option/dynamic_motion/dynamic_motion.h"
#include "time_function/time_function.h"

// motion_table owns the records. global_motion and the entries of sliding_motions point into it,
// so the table must not be moved or freed without resetting them as well; free_motions does all of
// it together.
_MOTION* motion_table = nullptr;
int32_t motion_count = 0;
_MOTION* global_motion = nullptr;
_MOTION** sliding_motions = nullptr;
int32_t sliding_motion_count = 0;

namespace {

const char* const BLOCK = "19_Motion";
const char* const TIME_KEYS[4] = {"X_TIME_ID", "Y_TIME_ID", "Z_TIME_ID", "PHI_TIME_ID"};

// What one entry gives, in either form.
struct _MOTION_ENTRY {
  std::string type;
  int32_t motion_id;
  int32_t time_ids[4];  // X, Y, Z, PHI
  int32_t coord_id;
  double suberi;
};

// The comparison is exact, including case. 0 stands for an unknown type, which the card reader and
// fill_record both refuse.
int32_t kind_of_type(const std::string& type) {
  if (type == "COIL_MOTION") return MOTION_COIL;
  if (type == "MESH_MOTION_for_COIL") return MOTION_MESH_FOR_COIL;
  if (type == "SLIDE_MOTION") return MOTION_SLIDE;
  if (type == "DEFORM_MOTION") return MOTION_DEFORM;
  return 0;
}

// Names the entry by its position counted from 1, so index 0 reads "Motion 1". The type and id are
// added only once a type is known.
std::string entry_name(int32_t index, const _MOTION_ENTRY& e) {
  std::string name = "Motion " + std::to_string(index + 1) + " of block \"19_Motion\"";
  if (!e.type.empty()) name += " (" + e.type + " MOTION_ID " + std::to_string(e.motion_id) + ")";
  return name;
}

// An integer member that, when present, must be an integer.
int32_t json_integer(const Json::Value& object, const char* key, int32_t fallback) {
  // A key given as null still counts as present, so it is refused and does not fall back.
  if (!object.isMember(key)) return fallback;
  const Json::Value& v = object[key];
  if (!v.isInt()) json_key_error("%s must be an integer.", key);
  return v.asInt();
}

// Checks only the presence and the JSON types of the members. Ranges, duplicates and the match
// with the analysis flags are left to fill_record, which both input forms pass through.
void read_json_entry(const Json::Value& item, Json::Value& echo, _MOTION_ENTRY* e) {
  if (!item.isObject()) json_fatal_error("An entry of 19_Motion is not an object.", item);
  if (!item["type"].isString())
    json_fatal_error(" No type key found (COIL_MOTION, MESH_MOTION_for_COIL, SLIDE_MOTION or "
                     "DEFORM_MOTION).",
                     item);
  e->type = item["type"].asString();
  echo["type"] = item["type"];
  const Json::Value& data = item["motion_data"];
  if (!data.isObject()) json_fatal_error(" No motion_data key found.", item);
  if (!data.isMember("MOTION_ID")) json_fatal_error(" No MOTION_ID key found.", data);
  // The fallback of 0 is not reached here, as the key was just required. For the time and
  // coordinate ids below, 0 means that none is given.
  e->motion_id = json_integer(data, "MOTION_ID", 0);
  for (int c = 0; c < 4; ++c) e->time_ids[c] = json_integer(data, TIME_KEYS[c], 0);
  e->coord_id = json_integer(data, "COORD_ID", 0);
  e->suberi = 0.0;
  if (data.isMember("SUBERI")) {
    if (!data["SUBERI"].isNumeric()) json_key_error("%s must be a number.", "SUBERI");
    e->suberi = data["SUBERI"].asDouble();
  }
  // Only keys that were given are echoed, so the defaults filled in above do not show up as input.
  for (const char* key : {"MOTION_ID", "X_TIME_ID", "Y_TIME_ID", "Z_TIME_ID", "PHI_TIME_ID",
                          "COORD_ID", "SUBERI"})
    if (data.isMember(key)) echo["motion_data"][key] = data[key];
}

// Reads one card and also stores it in image, the entry's place in the input JSON tree, under the
// same keys the JSON form uses.
void read_card_entry(Json::Value& image, _MOTION_ENTRY* e) {
  write_card_heading(
      "* MOTION_TYPE * MOTION_ID * X_TIME_ID * Y_TIME_ID * Z_TIME_ID * PHI_TIME_ID * COORD_ID * "
      "SUBERI *\n");
  // The targets must stay in the order of the heading's columns, with the four time ids as X, Y,
  // Z, PHI.
  read_card_values(input_card_file, "%s %d %d %d %d %d %d %lf", &e->type, &e->motion_id,
                   &e->time_ids[0], &e->time_ids[1], &e->time_ids[2], &e->time_ids[3],
                   &e->coord_id, &e->suberi);
  // These range checks overlap those of fill_record, but here the error is reported against the
  // card file, and before anything is put into image.
  if (kind_of_type(e->type) == 0 || e->motion_id < 1 || e->coord_id < 0 ||
      !std::isfinite(e->suberi) || (e->suberi != 0.0 && kind_of_type(e->type) != MOTION_SLIDE))
    card_error(input_card_file);
  for (int32_t id : e->time_ids)
    if (id < 0) card_error(input_card_file);
  image["type"] = e->type;
  Json::Value& data = image["motion_data"];
  data["MOTION_ID"] = e->motion_id;
  for (int c = 0; c < 4; ++c) data[TIME_KEYS[c]] = e->time_ids[c];
  data["COORD_ID"] = e->coord_id;
  // The other kinds have just been checked to have a SUBERI of 0, so leaving it out loses nothing.
  if (kind_of_type(e->type) == MOTION_SLIDE) data["SUBERI"] = e->suberi;
}

// Whether the analysis flags of block 2 take motions of this kind.
bool kind_in_analysis(int32_t kind) {
  const _ANALYSIS_TYPE& a = analysis_type;
  switch (kind) {
    // A coil and the mesh made for it share one flag, so either kind is accepted when coils move.
    case MOTION_COIL:
    case MOTION_MESH_FOR_COIL:
      return a.motion_coil != 0;
    case MOTION_SLIDE:
      return a.motion_sliding != 0;
    case MOTION_DEFORM:
      return a.motion_deform != 0;
    default:
      return false;
  }
}

// The record of entry index; the checks name the entry.
void fill_record(int32_t index, const _MOTION_ENTRY& e, _MOTION* m) {
  // Validates an entry and fills its record. The record must come in zeroed, because the state at
  // rest, apart from cos_phi, is not written here.
  const std::string name = entry_name(index, e);
  m->type = kind_of_type(e.type);
  if (m->type == 0)
    fail_invalid_argument(name + ": type \"" + e.type +
                          "\" is not a motion type. Give COIL_MOTION, MESH_MOTION_for_COIL, "
                          "SLIDE_MOTION or DEFORM_MOTION.\n");
  if (e.motion_id < 1)
    fail_invalid_argument(name + ": MOTION_ID must be at least 1.\n");
  // Looking back at the earlier records is enough: the third entry is compared with the first two,
  // and a later duplicate is caught when its own turn comes.
  for (int32_t j = 0; j < index; ++j)
    if (motion_table[j].motion_id == e.motion_id)
      fail_invalid_argument(name + ": MOTION_ID " + std::to_string(e.motion_id) +
                            " is given to an earlier motion too. Give each motion its own id.\n");
  if (!kind_in_analysis(m->type))
    fail_invalid_argument(
        name + ": block \"2_Analysis_Type\" does not take this kind of motion (MOTION 1 or 4: "
               "moving coils; 2 or 5: sliding meshes; 3, 4 or 5: deformation; moving coils beside "
               "a sliding mesh only in the JSON form). Remove the entry or correct MOTION.\n");
  m->motion_id = e.motion_id;
  m->suberi = e.suberi;
  if (!std::isfinite(e.suberi))
    fail_invalid_argument(name + ": SUBERI is not a number.\n");
  if (e.suberi != 0.0 && m->type != MOTION_SLIDE)
    fail_invalid_argument(name + ": SUBERI (the slip of a rotor) belongs to a SLIDE_MOTION.\n");
  for (int c = 0; c < 4; ++c)
    if (e.time_ids[c] < 0)
      fail_invalid_argument(name + ": " + TIME_KEYS[c] + " must be at least 0 (0: none).\n");
  if (e.coord_id < 0) fail_invalid_argument(name + ": COORD_ID must be at least 0.\n");
  // The slots follow the X, Y, Z, PHI order of time_ids and TIME_KEYS, so one index c serves all
  // three.
  _TIME_FUNCTION** slots[4] = {&m->x_function, &m->y_function, &m->z_function, &m->phi_function};
  // The direction kind and the check for an entry that moves nothing both go by null pointers, so
  // these slots must be filled before either.
  for (int c = 0; c < 4; ++c) *slots[c] = find_time_function(e.time_ids[c]);
  // Null is kept for COORD_ID 0; the transforms and the binding of DYNAMIC functions put the
  // global system in its place.
  m->coordinate_system = e.coord_id == 0 ? nullptr : find_coordinate(e.coord_id);
  m->direction_kind = motion_direction_kind(m);
  if (m->x_function == nullptr && m->y_function == nullptr && m->z_function == nullptr &&
      m->phi_function == nullptr)
    fail_invalid_argument(name +
                          " names no time function (X_TIME_ID, Y_TIME_ID, Z_TIME_ID, "
                          "PHI_TIME_ID all 0), so it would move nothing. Give the time "
                          "function of at least one component.\n");
  // Matches the zero angle of the fresh record, whose sin_phi of 0 is already right.
  m->cos_phi = 1.0;
}

// The DYNAMIC functions take their direction (and, for a rotation, the axis)
// from the one motion that follows them.
void bind_motion_time_functions() {
  for (int32_t i = 0; i < motion_count; ++i) {
    _MOTION* m = &motion_table[i];
    const _TIME_FUNCTION* components[4] = {m->x_function, m->y_function, m->z_function,
                                           m->phi_function};
    // The components are counted for every motion, but the count matters only if one of them is
    // DYNAMIC. Ordinary functions may be combined freely.
    int32_t given = 0;
    bool dynamic = false;
    for (const _TIME_FUNCTION* f : components) {
      given += f != nullptr ? 1 : 0;
      dynamic = dynamic || (f != nullptr && f->kind == TIME_DYNAMIC);
    }
    if (!dynamic) continue;
    const std::string name = "Motion MOTION_ID " + std::to_string(m->motion_id);
    if (given != 1)
      fail_invalid_argument("MOTION data is invalid. Motion must be one directional. " + name +
                            " follows a DYNAMIC time function: give that function as its only "
                            "component.\n");
    for (int c = 0; c < 4; ++c) {
      if (components[c] == nullptr) continue;
      _DYNAMIC_MOTION* d = components[c]->parameters.dynamic;
      // Direction 0 marks a function that no motion has claimed yet. A second claim would
      // overwrite the first direction and, for a rotation, scale the mass twice.
      if (d->direction != 0)
        fail_invalid_argument(name + ": DYNAMIC time function TIME_ID " +
                              std::to_string(components[c]->time_id) +
                              " already moves another motion or component; one equation of "
                              "motion moves one part.\n");
      // Gives 1 for X, 2 for Y, 3 for Z and 4 for PHI. The equation of motion tests for 4 to scale
      // a mass table per degree.
      d->direction = c + 1;
      if (c == 3) {
        d->coordinate_system =
            m->coordinate_system != nullptr ? m->coordinate_system : &global_coordinate;
        // The equation runs in degrees: I dw/dt = T with w = v pi / 180. A mass table
        // stays as given: its lookups take the factor (motion_mass).
        d->parameters->mass *= M_PI / 180.0;
      }
    }
  }
  // This has to wait until all motions are bound, since a direction still at 0 only then proves
  // that nothing follows the function.
  for (int32_t i = 0; i < time_functions.time_function_count; ++i) {
    const _TIME_FUNCTION& f = time_functions.functions[i];
    if (f.kind == TIME_DYNAMIC && f.parameters.dynamic->direction == 0)
      fail_invalid_argument("ERROR: time function TIME_ID " + std::to_string(f.time_id) +
                            " is DYNAMIC (OPTION 3), and no motion of block \"19_Motion\" "
                            "follows it, so its part would never move. Name it in the "
                            "motion_data of the moving part (X_TIME_ID, Y_TIME_ID, Z_TIME_ID "
                            "or PHI_TIME_ID) or use another OPTION.\n");
  }
}

// Adds to sliding_motion_count and takes a non-null global_motion for a duplicate, so both must
// have been reset by free_motions before it runs.
void gather_special_motions() {
  for (int32_t i = 0; i < motion_count; ++i) {
    _MOTION* m = &motion_table[i];
    if (m->type == MOTION_MESH_FOR_COIL) {
      if (global_motion != nullptr)
        fail_invalid_argument("Block \"19_Motion\" gives two MESH_MOTION_for_COIL entries "
                              "(MOTION_ID " +
                              std::to_string(global_motion->motion_id) + " and " +
                              std::to_string(m->motion_id) +
                              "): the coil mesh moves by one motion.\n");
      global_motion = m;
    }
    if (m->type == MOTION_SLIDE) ++sliding_motion_count;
  }
  // Without sliding motions the pointer array stays null and the count 0.
  if (sliding_motion_count == 0) return;
  sliding_motions = QVX_CALLOC(_MOTION*, static_cast<size_t>(sliding_motion_count));
  // k advances only on a sliding entry, so the array keeps the table's order. Kinds slide, coil,
  // slide give pointers to records 0 and 2.
  for (int32_t i = 0, k = 0; i < motion_count; ++i)
    if (motion_table[i].type == MOTION_SLIDE) sliding_motions[k++] = &motion_table[i];
}

// The analysis flags ask for moving coils, sliding meshes or a deformation
// that the block must then give.
void require_flagged_kinds() {
  // fill_record refuses kinds the flags do not allow; this is the reverse check, that each flagged
  // kind has at least one entry.
  bool coil = false, slide = false, deform = false;
  for (int32_t i = 0; i < motion_count; ++i) {
    coil = coil || motion_table[i].type == MOTION_COIL ||
           motion_table[i].type == MOTION_MESH_FOR_COIL;
    slide = slide || motion_table[i].type == MOTION_SLIDE;
    deform = deform || motion_table[i].type == MOTION_DEFORM;
  }
  const _ANALYSIS_TYPE& a = analysis_type;
  const char* lacking = nullptr;
  // Only the first lacking kind is reported, in the order coils, sliding meshes, deformation.
  if (a.motion_coil && !coil)
    lacking = "moving coils (a COIL_MOTION or a MESH_MOTION_for_COIL entry)";
  else if (a.motion_sliding && !slide)
    lacking = "sliding meshes (SLIDE_MOTION)";
  else if (a.motion_deform && !deform)
    lacking = "a deformation (DEFORM_MOTION)";
  if (lacking != nullptr)
    fail_invalid_argument(std::string("MOTION of block \"2_Analysis_Type\" asks for ") + lacking +
                          ", and block \"19_Motion\" gives none. Give the motion or correct "
                          "MOTION.\n");
}

}  // namespace

int32_t read_motion_block() {
  // Drops the table of an earlier read, so that reading again starts with null pointers and zero
  // counts.
  free_motions();
  const bool json = is_json_input();
  int32_t count = 0;
  if (json) {
    const Json::Value& block = input_json[BLOCK];
    // A null block passes this test with size 0 and then gets the clearer message about missing
    // motions below.
    if (!block.isNull() && !block.isArray()) json_key_error("%s is not array.", BLOCK);
    count = static_cast<int32_t>(block.size());
  } else {
    write_card_heading("* NO_MOTIONS *\n");
    read_card_values(input_card_file, "%d", &count);
    if (count < 1) card_error(input_card_file);
    // The count is checked against the input before it sets the size of an allocation.
    refuse_count_beyond_input(input_card_file, count);
  }
  if (count == 0)
    fail_invalid_argument("MOTION of block \"2_Analysis_Type\" asks for motion, and block "
                          "\"19_Motion\" gives none.\n");
  // The count is set first, so that a refusal part-way frees the table.
  motion_table = QVX_CALLOC(_MOTION, static_cast<size_t>(count));
  motion_count = count;
  for (int32_t i = 0; i < count; ++i) {
    const Json::ArrayIndex k = static_cast<Json::ArrayIndex>(i);
    // Zeroed for each entry, so no value carries over from the one before.
    _MOTION_ENTRY e{};
    if (json)
      read_json_entry(input_json[BLOCK][k], echo_json[BLOCK][k], &e);
    else
      read_card_entry(input_json[BLOCK][k], &e);
    fill_record(i, e, &motion_table[i]);
  }
  // The steps from here need the whole table filled. The DYNAMIC functions get their direction and
  // scaled mass before update_motions evaluates the components for the first time.
  require_flagged_kinds();
  gather_special_motions();
  bind_motion_time_functions();
  refuse_unbuilt_motion_kinds();
  update_motions(0.0);
  return 0;
}

// Id 0 means no motion and gives null, which the point and vector transforms accept as standing
// still. An unknown id is an error. The pointer holds until free_motions.
_MOTION* find_motion(int32_t id) {
  if (id == 0) return nullptr;
  for (int32_t i = 0; i < motion_count; ++i)
    if (motion_table[i].motion_id == id) return &motion_table[i];
  fail_invalid_argument("MOTION ID " + std::to_string(id) + " is not found.\n");
}

// Sets the state that the transforms read, so it must run for a new time before points are moved
// to it. The cosine and sine are renewed here along with phi and go stale if phi is changed
// elsewhere.
void update_motions(double t) {
  for (int32_t i = 0; i < motion_count; ++i) {
    _MOTION* m = &motion_table[i];
    m->x = time_function_value(t, m->x_function, 0);
    m->y = time_function_value(t, m->y_function, 0);
    m->z = time_function_value(t, m->z_function, 0);
    m->phi = time_function_value(t, m->phi_function, 0);
    m->cos_phi = std::cos(m->phi * M_PI / 180.0);
    m->sin_phi = std::sin(m->phi * M_PI / 180.0);
  }
}

// One DYNAMIC component is enough for true; components without a function are skipped.
bool motion_is_driven(const _MOTION* motion) {
  for (const _TIME_FUNCTION* f :
       {motion->x_function, motion->y_function, motion->z_function, motion->phi_function})
    if (f != nullptr && f->kind == TIME_DYNAMIC) return true;
  return false;
}

// Returns the number, counted from 1, of the first time step whose place differs from the matching
// step of the first cycle, or 0 if all agree or period is not positive. It evaluates the functions
// directly and leaves the motion's stored state alone.
int32_t first_step_off_motion_cycle(const _MOTION* motion, int32_t period, double distance) {
  if (period <= 0) return 0;
  struct PLACE {
    // The angle is kept as cosine and sine so that whole turns compare equal: 0 and 360 degrees
    // are the same place.
    double x, y, z, c, s;
  };
  const auto place = [motion](double t) {
    const double phi = time_function_value(t, motion->phi_function, 0) * M_PI / 180.0;
    return PLACE{time_function_value(t, motion->x_function, 0),
                 time_function_value(t, motion->y_function, 0),
                 time_function_value(t, motion->z_function, 0), std::cos(phi), std::sin(phi)};
  };
  // The places of the first cycle's steps; the times summed step by step, as the run does.
  std::vector<PLACE> cycle_places;
  // The start time itself is not a place of the cycle; the first one is taken after the first time
  // increment.
  double t = initial_time;
  int32_t k = 0;
  for (int32_t g = 0; g < step_group_count; ++g)
    for (int32_t i = 0; i < step_groups[g].no_steps; ++i) {
      t += step_groups[g].delta_time;
      ++k;
      const PLACE p = place(t);
      if (k <= period) {
        cycle_places.push_back(p);
        continue;
      }
      // Compares with the first cycle and not the previous one, so a slow drift adds up and is
      // noticed. With a period of 4, steps 5 and 9 both use index 0 and step 8 uses index 3.
      const PLACE& q = cycle_places[static_cast<size_t>((k - 1) % period)];
      // The distance limit applies to each axis separately. The angle needs both tests, because
      // near 0 degrees the cosine hardly changes while the sine does, and near 90 degrees it is
      // the other way round.
      if (std::fabs(p.x - q.x) > distance || std::fabs(p.y - q.y) > distance ||
          std::fabs(p.z - q.z) > distance || std::fabs(p.c - q.c) > 1e-9 ||
          std::fabs(p.s - q.s) > 1e-9)
        return k;
    }
  return 0;
}

void free_motions() {
  // The array holds only pointers into the table, so freeing it leaves the records to the next
  // line. global_motion owns nothing and is just cleared.
  free_and_null(&sliding_motions);
  free_and_null(&motion_table);
  motion_count = 0;
  sliding_motion_count = 0;
  global_motion = nullptr;
}
