// Readers of the deformation data of block "19_Motion"
// (option/deformation/deform_input.h).
#include "option/deformation/deform_input.h"

#include <cmath>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "option/deformation/deform_set.h"
#include "option/dynamic_motion/motion_block.h"
#include "property/mat_property.h"

namespace {

// Turns the deformation part of the motion input into deform sets and motion kinds of materials,
// from either JSON entries or text cards. read_deformation_input counts the motions of type
// MOTION_DEFORM, creates that many sets and hands over to one of the two readers, so the motion
// table must be filled beforehand. Both readers check their values first and replace the contents
// of a set last, ending in store_lists. The JSON reader copies its keys to the echo, while the
// card reader writes what it read into the JSON image.
const char* const BLOCK = "19_Motion";
const char* const DEFORM_KEYS[] = {"MESH_NO", "POSITIONS", "CONTROL_ELEM_MAT_ID", "FEMAP_out"};

std::string set_name(const _MOTION* motion) {
  return "DEFORM_MOTION MOTION_ID " + std::to_string(motion->motion_id) +
         " of block \"19_Motion\"";
}

// A present integer key that must be one and at least low (and at most high).
int32_t json_integer_key(const Json::Value& entry, const char* key, int32_t low, int32_t high) {
  // An absent key yields 0 whatever low is, so 0 has to be a valid default for a key read this
  // way. Only a present value is range-checked.
  if (!entry.isMember(key)) return 0;
  const Json::Value& v = entry[key];
  if (!v.isInt()) json_key_error("%s must be an integer.", key);
  const int32_t value = v.asInt();
  if (value < low || value > high) json_block_error(key);
  return value;
}

// The motion kinds a deformation can drive: one translation, or one
// rotation alone, or translations only.
void refuse_mixed_motion(const _MOTION* motion) {
  if (motion->direction_kind == 0)
    fail_invalid_argument(set_name(motion) +
                          " both rotates (PHI_TIME_ID) and translates; a deformation follows "
                          "either a rotation or translations. Give one kind of component.\n");
}

void refuse_equal_positions(const _MOTION* motion, double p0, double p1) {
  // Finiteness is tested first because a NaN compares unequal even to itself and would pass the
  // equality test below.
  if (!std::isfinite(p0) || !std::isfinite(p1))
    fail_invalid_argument(set_name(motion) + ": POSITIONS must be finite.\n");
  if (p0 == p1)
    fail_invalid_argument(set_name(motion) +
                          ": POSITION0 and POSITION1 are equal, so no position of the motion "
                          "lies between the undeformed and the deformed shape. Give two "
                          "different positions.\n");
}

// The motion kind of the material of id: the surface material of that
// SMAT_ID when there is one, else the 3-D material of that MAT_ID (which
// must exist).
void mark_material(int32_t id, int32_t kind) {
  // The surface table comes first: an id found there is not looked up among the 3-D materials, so
  // a 3-D material of the same number stays unmarked.
  _SMAT_PROPERTY* s = find_smat_property(id);
  if (s != nullptr) {
    set_surface_material_motion_kind(s, kind);
    return;
  }
  set_material_motion_kind(find_mat_property(id), kind);
}

void clear_material_kinds() {
  for (int32_t i = 0; i < no_mat_ids; ++i)
    set_material_motion_kind(&mat_properties[i], MOTION_KIND_FIXED);
}

int32_t* copy_ids(const std::vector<int32_t>& ids) {
  int32_t* out = int_calloc(ids.size(), __FILE__, __LINE__);
  for (size_t i = 0; i < ids.size(); ++i) out[i] = ids[i];
  return out;
}

// The id list of count ids: ten ids a card, the last card the rest; each id
// at least 1. Nothing is returned from a refused card.
std::vector<int32_t> read_id_list(int32_t count) {
  std::vector<int32_t> ids;
  ids.reserve(static_cast<size_t>(count));
  // With count 23 the cards must hold 10, 10 and 3 ids. A first card of 4 is refused, since 0 + 4
  // < 23 and 4 is not 10; the third passes because 20 + 3 reaches the count.
  while (static_cast<int32_t>(ids.size()) < count) {
    std::string first;
    read_card(input_card_file, first);
    write_card_heading(card_line + "\n");
    const int32_t on_card = static_cast<int32_t>(card_tokens.size());
    const int32_t have = static_cast<int32_t>(ids.size());
    // An empty card would add nothing and keep the loop from advancing, and a card with more ids
    // than remain would overrun the announced count.
    if (on_card == 0 || on_card > count - have) card_error(input_card_file);
    if (have + on_card < count && on_card != 10) card_error(input_card_file);
    for (const std::string& token : card_tokens) {
      int32_t id = 0;
      if (!card_parse_int(token, &id) || id < 1) card_error(input_card_file);
      ids.push_back(id);
    }
  }
  return ids;
}

// The DEFORM_MOTION of MOTION_ID id, or null.
_MOTION* deform_motion_of_id(int32_t id) {
  // The type is compared as well as the id, so a motion of another type with the same MOTION_ID is
  // not taken.
  for (int32_t i = 0; i < motion_count; ++i)
    if (motion_table[i].type == MOTION_DEFORM && motion_table[i].motion_id == id)
      return &motion_table[i];
  return nullptr;
}

// The entry of image whose motion_data has MOTION_ID id.
Json::Value& entry_of_id(Json::Value& image, int32_t id) {
  // The result refers into image itself, so whatever the caller assigns to it changes the
  // document. The caller has already found the id in the motion table, so a match is expected.
  for (Json::Value& entry : image)
    if (entry["motion_data"]["MOTION_ID"].isInt() && entry["motion_data"]["MOTION_ID"].asInt() == id)
      return entry;
  QVX_CHECK(false);
  return image;
}

void store_lists(_DEFORM_SET* set, const std::vector<int32_t>& rigid,
                 const std::vector<int32_t>& deform) {
  // Counts and arrays come from the same vectors and therefore agree. The old pointers are
  // overwritten without being freed, so callers run free_deform_set and reset the set first.
  set->rigid_count = static_cast<int32_t>(rigid.size());
  set->deform_count = static_cast<int32_t>(deform.size());
  set->rigid_mat_ids = copy_ids(rigid);
  set->deform_mat_ids = copy_ids(deform);
}

}  // namespace

void read_deform_motion_json(_DEFORM_SET* set, _MOTION* motion, const Json::Value& entry,
                             Json::Value& echo) {
  refuse_mixed_motion(motion);
  const int32_t mesh_no = json_integer_key(entry, "MESH_NO", 0, 7);
  if (entry.isMember("MESH_NO")) echo["MESH_NO"] = entry["MESH_NO"];
  const int32_t control = json_integer_key(entry, "CONTROL_ELEM_MAT_ID", 0, INT32_MAX);
  if (entry.isMember("CONTROL_ELEM_MAT_ID")) echo["CONTROL_ELEM_MAT_ID"] = control;
  // The result is not used: the call only looks the material up while the set is still untouched.
  // A value of 0 names no control material.
  if (control > 0) find_mat_property(control);
  const int32_t femap = json_integer_key(entry, "FEMAP_out", 0, 1);
  if (entry.isMember("FEMAP_out")) echo["FEMAP_out"] = femap;
  std::vector<double> positions;
  if (!entry.isMember("POSITIONS"))
    json_key_error("%s is missing: give [POSITION0, POSITION1].", "POSITIONS");
  json_double_array(entry, "POSITIONS", positions);
  if (positions.size() != 2)
    json_key_error("%s must hold two values, [POSITION0, POSITION1].", "POSITIONS");
  // The echo keeps the positions as they stand in the entry, while the parsed numbers go into the
  // set.
  echo["POSITIONS"] = entry["POSITIONS"];
  refuse_equal_positions(motion, positions[0], positions[1]);

  // The lists of the whole document: an entry marked both ways is refused
  // rather than taken as rigid only.
  const std::vector<int32_t>& rigid = rigid_material_ids();
  const std::vector<int32_t>& deform = deform_material_ids();
  // Rigid {3, 5} and deform {5, 7} are refused over id 5. This runs before any kind is set below,
  // where the second loop would otherwise overwrite the rigid mark.
  for (int32_t id : rigid)
    for (int32_t other : deform)
      if (id == other)
        fail_invalid_argument("Material MAT_ID " + std::to_string(id) +
                              " of \"16_1_3D_Element_Properties\" is marked both is_RIGID and "
                              "is_DEFORM. Mark it one way.\n");

  // From here on the set is changed, so a new check belongs above this line. The arrays the set
  // may still hold are released before the reset drops their pointers.
  free_deform_set(set);
  *set = _DEFORM_SET{};
  set->deform_motion_id = motion->motion_id;
  set->motion = motion;
  set->mesh_no = mesh_no;
  set->position0 = positions[0];
  set->position1 = positions[1];
  set->control_elem_mat_id = control;
  set->femap_out = femap;
  store_lists(set, rigid, deform);
  // Every DEFORM_MOTION entry repeats these marks with the same document-wide lists, so the
  // repetition changes nothing. Only 3-D materials are marked here, unlike in the card reader,
  // which goes through mark_material.
  for (int32_t id : rigid) set_material_motion_kind(find_mat_property(id), MOTION_KIND_RIGID);
  for (int32_t id : deform) set_material_motion_kind(find_mat_property(id), MOTION_KIND_DEFORMING);
}

void read_deform_motion_cards(int32_t count, Json::Value& image) {
  clear_material_kinds();
  for (int32_t k = 0; k < count; ++k) {
    // Sets are filled in the order of the cards, which need not be that of the motion table; the
    // id on the card ties a set to its motion.
    _DEFORM_SET* set = &deform_sets.sets[k];
    int32_t id = 0, mesh_no = 0;
    write_card_heading("* DEFORM_MOTION_ID * MESH_NO *\n");
    read_card_values(input_card_file, "%d%d", &id, &mesh_no);
    if (id < 1 || mesh_no < 0 || mesh_no > 7) card_error(input_card_file);
    _MOTION* motion = deform_motion_of_id(id);
    if (motion == nullptr)
      fail_invalid_argument("DEFORM_MOTION_ID " + std::to_string(id) +
                            " of the deformation cards names no DEFORM_MOTION of block "
                            "\"19_Motion\". Give the MOTION_ID of the driving motion.\n");
    // Only sets 0 to k - 1 are compared, because set k receives its id at the end of this pass.
    for (int32_t j = 0; j < k; ++j)
      if (deform_sets.sets[j].deform_motion_id == id)
        fail_invalid_argument("DEFORM_MOTION_ID " + std::to_string(id) +
                              " is given to two deformation card sets. Give each "
                              "DEFORM_MOTION one.\n");
    refuse_mixed_motion(motion);
    Json::Value& entry = entry_of_id(image, id);
    entry["type"] = "DEFORM_MOTION";
    entry["comment"] = "DEFORM_MOTION_ID equal to MOTION_ID";
    entry["note"] = "RIGID_IDs and DEFORM_IDs are defined in 16_Material_Properties";
    entry["MESH_NO"] = mesh_no;

    double p0 = 0.0, p1 = 0.0;
    int32_t n_rigid = 0, n_deform = 0, control = 0, femap = 0;
    write_card_heading(
        "* POSITION0  * POSITION1 * NO_RIGID_MAT_IDS *  NO_DEFORM_MAT_IDS *  "
        "CONTROL_VOLUME_ID *\n");
    read_card_values(input_card_file, "%lf %lf %d %d %d %d", &p0, &p1, &n_rigid, &n_deform,
                     &control, &femap);
    // A control value of -1 is accepted here and selects the smoothed deformation; the JSON reader
    // takes 0 and above.
    if (p0 == p1 || n_rigid < 1 || n_deform < 1 || control < -1 || !is_flag(femap))
      card_error(input_card_file);
    // The sum is formed in 64 bits: two counts of 2000000000 give 4000000000, beyond the int32_t
    // range. The check must precede read_id_list, which reserves memory for the whole count.
    refuse_count_beyond_input(input_card_file, static_cast<int64_t>(n_rigid) + n_deform);
    if (control > 0) find_mat_property(control);
    entry["POSITIONS"] = Json::Value(Json::arrayValue);
    entry["POSITIONS"].append(p0);
    entry["POSITIONS"].append(p1);
    // Zero is left out of the image, since a missing key means 0 as well.
    if (control != 0) entry["CONTROL_ELEM_MAT_ID"] = control;
    if (femap != 0) entry["FEMAP_out"] = femap;

    const char* const headings[2] = {"* RIGID_MAT_IDS *\n", "* DEFORM_MAT_IDS *\n"};
    const char* const keys[2] = {"is_RIGID", "is_DEFORM"};
    const int32_t counts[2] = {n_rigid, n_deform};
    std::vector<int32_t> lists[2];
    for (int c = 0; c < 2; ++c) {
      write_card_heading(headings[c]);
      lists[c] = read_id_list(counts[c]);
      for (int32_t mat : lists[c]) {
        // The first pass handles the rigid ids, the second the deforming ones. The JSON mark
        // carries the motion's id as its value and, as in mark_material, goes to a surface
        // material before a 3-D one is tried.
        mark_material(mat, c == 0 ? MOTION_KIND_RIGID : MOTION_KIND_DEFORMING);
        if (!set_json_surface_material_value(keys[c], mat, id))
          set_json_material_value(keys[c], mat, id);
      }
    }
    // Both lists have been read in full by now, so a refused card leaves the set as it was.
    free_deform_set(set);
    *set = _DEFORM_SET{};
    set->deform_motion_id = id;
    set->motion = motion;
    set->mesh_no = mesh_no;
    set->position0 = p0;
    set->position1 = p1;
    set->control_elem_mat_id = control;
    set->femap_out = femap;
    store_lists(set, lists[0], lists[1]);
  }
}

void read_deformation_input() {
  int32_t count = 0;
  for (int32_t i = 0; i < motion_count; ++i) count += motion_table[i].type == MOTION_DEFORM;
  const bool json = is_json_input();
  if (json)
    for (int32_t i = 0; i < motion_count; ++i) {
      // Entry i of the block describes motion_table[i]. The loop runs before the count is looked
      // at, so stray deformation keys are refused even in a job without any DEFORM_MOTION.
      const Json::Value& entry = input_json[BLOCK][static_cast<Json::ArrayIndex>(i)];
      if (motion_table[i].type == MOTION_DEFORM || !entry.isObject()) continue;
      for (const char* key : DEFORM_KEYS)
        if (entry.isMember(key))
          fail_invalid_argument("Motion MOTION_ID " + std::to_string(motion_table[i].motion_id) +
                                " of block \"19_Motion\" gives " + key +
                                ", which belongs to a DEFORM_MOTION entry only. Remove it.\n");
    }
  // The table is created for a count of 0 too, before the early return.
  create_deform_sets(count);
  if (count == 0) return;
  clear_material_kinds();
  if (!json) {
    read_deform_motion_cards(count, input_json[BLOCK]);
    return;
  }
  // i walks all motions and k only the deforming ones: if motions 1 and 3 of four are deforming,
  // set 0 takes entry 1 and set 1 takes entry 3.
  for (int32_t i = 0, k = 0; i < motion_count; ++i) {
    if (motion_table[i].type != MOTION_DEFORM) continue;
    const Json::ArrayIndex index = static_cast<Json::ArrayIndex>(i);
    read_deform_motion_json(&deform_sets.sets[k++], &motion_table[i], input_json[BLOCK][index],
                            echo_json[BLOCK][index]);
  }
}
