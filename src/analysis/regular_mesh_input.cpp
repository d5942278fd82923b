// Block "14_2_Regular_Mesh_Condition_for_STEADY_CURRENT": the regions of
// layered steady-current meshes, their link to the materials and the shift
// rate the assembly reads.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "analysis/regular_mesh_region.h"
#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/initial_conditions.h"
#include "io/json_input.h"
#include "io/json_keys.h"
#include "matrix/matrix_services.h"
#include "mesh/mesh_settings.h"
#include "post/solution_services.h"
#include "property/mat_property.h"

// Reads the regions from cards or JSON into a common list, which make_records checks and turns
// into the records of this global. Velocity, layer count and the first periodic condition combine
// there into a pitch and a rate in layers per unit of time. Once the records stand,
// link_regular_mesh_materials points each listed material at its region, and the rate lookups go
// from element to material to region. The links are addresses inside the records array, so they
// have to be made after reading and made again after the records are rebuilt.
_REGULAR_MESH_REGIONS regular_mesh_regions = {0, nullptr};

namespace {

constexpr double pi = 3.14159265358979323846;
// 2 pi x 0.9995: a rotation this close to a whole turn closes on itself.
constexpr double full_turn_angle = 6.280043714525997;
// Serves both as the key of the block in input_json and echo_json and as the name in refusals, so
// a change here changes the accepted input.
const char* const block_name = "14_2_Regular_Mesh_Condition_for_STEADY_CURRENT";

// What one region holds as read, before the records are made.
struct _REGION_INPUT {
  // As entered: a length per unit of time for a translation, degrees per unit of time for a
  // rotation. make_records converts the degrees.
  double velocity;
  int32_t layers;
  std::vector<int32_t> ids;
};

[[noreturn]] void refuse(const std::string& text) {
  fail_invalid_argument(std::string("Block \"") + block_name + "\": " + text + "\n");
}

// The motion of every region: the first periodic condition of block 14.
const _PERIODIC_CONDITION& motion_condition() {
  if (mesh_settings.periodic_condition_count == 0)
    refuse(
        "a regular-mesh region moves along the first periodic condition of block "
        "\"14_Periodic_Boundary_Conditions\", and the input gives none. Give a translation "
        "(CYCLIC 1) by one period of the stack or a rotation about z (CYCLIC 2) by its angle.");
  const _PERIODIC_CONDITION& c = mesh_settings.periodic_conditions[0];
  if (c.kind != 1 && c.kind != 2)
    refuse("the first periodic condition of block \"14_Periodic_Boundary_Conditions\" is of "
           "CYCLIC " +
           std::to_string(c.kind) +
           ", which sets no direction of motion for a regular-mesh region. Make it a "
           "translation (CYCLIC 1) or a rotation about z (CYCLIC 2).");
  return c;
}

// Records the regions read; the ids of two regions never overlap, since a
// material links to one region.
void make_records(const std::vector<_REGION_INPUT>& input) {
  // Dropping the old records first lets the block be read again without a leak. An input without
  // regions ends just below with an empty global, before motion_condition could ask for a periodic
  // condition that such an input does not need.
  free_regular_mesh();
  const int32_t count = static_cast<int32_t>(input.size());
  if (count == 0) return;
  const _PERIODIC_CONDITION& c = motion_condition();
  const bool rotation = c.kind == 2;
  // A translation's period is the length of its vector. A rotation's is its angle in radians, as
  // the comparison with full_turn_angle and the conversion of the velocity require.
  const double period = rotation ? c.angle : std::sqrt(c.dx * c.dx + c.dy * c.dy + c.dz * c.dz);
  // Written as a negated comparison so that NaN is refused along with zero and negative periods;
  // every pitch below is a share of this value.
  if (!(period > 0.0) || !std::isfinite(period))
    refuse(rotation ? "the rotation of the first periodic condition has no angle, so the layers of "
                      "a regular-mesh region have no pitch. Give ANGLE as one period of the stack."
                    : "the translation of the first periodic condition has length 0, so the layers "
                      "of a regular-mesh region have no pitch. Give DXYZ as one period of the stack.");
  // {id, region}, sorted: a repeated id stands next to its first.
  std::vector<std::pair<int32_t, int32_t>> listed;
  for (int32_t g = 0; g < count; ++g)
    for (int32_t id : input[g].ids) listed.push_back({id, g});
  // Pairs order by id, then by region. With region 1 listing 3 and 5 and region 2 listing 5, the
  // list becomes {3,0}, {5,0}, {5,1}; the last two share id 5, and the message names regions 1 and
  // 2. An id repeated inside one region gives equal numbers and the shorter wording.
  std::sort(listed.begin(), listed.end());
  for (size_t k = 1; k < listed.size(); ++k) {
    if (listed[k].first != listed[k - 1].first) continue;
    const int32_t g = listed[k - 1].second + 1, h = listed[k].second + 1;
    refuse("MAT_ID " + std::to_string(listed[k].first) + " is listed twice in REGULAR_MAT_IDS (" +
           (g == h ? "region " + std::to_string(g)
                   : "regions " + std::to_string(g) + " and " + std::to_string(h)) +
           "): a material belongs to one regular-mesh region. List it once.");
  }
  regular_mesh_regions.records = QVX_CALLOC(_REGULAR_MESH_REGION, static_cast<size_t>(count));
  // Set before the records are filled, so that free_regular_mesh walks all of them even if a
  // refusal stops the loop partway. The pointers not yet filled must be null for that, and for
  // unknowns_recorded to tell that no unknowns are recorded.
  regular_mesh_regions.count = count;
  for (int32_t g = 0; g < count; ++g) {
    _REGULAR_MESH_REGION& r = regular_mesh_regions.records[g];
    r.layers = input[g].layers;
    r.rotation = rotation ? 1 : 0;
    // Degrees become radians so that velocity and pitch share a unit; 180 degrees per unit of time
    // is stored as pi.
    r.velocity = rotation ? input[g].velocity * (pi / 180.0) : input[g].velocity;
    r.pitch = period / r.layers;
    // Layers passed per unit of time, with the sign of the velocity. A period of 0.1 in 10 layers
    // gives a pitch of 0.01, and a velocity of 2 then passes 200 layers.
    r.shift_rate = r.velocity / r.pitch;
    // A tiny period over many layers can round the pitch to zero or overflow the quotient, even
    // though period and layer count each passed their own check.
    if (!std::isfinite(r.shift_rate) || !(r.pitch > 0.0))
      refuse("region " + std::to_string(g + 1) + " passes its layers at no finite rate (VELOCITY " +
             std::to_string(input[g].velocity) + " over layers of " + std::to_string(r.pitch) +
             "). Give a VELOCITY and REGULAR_NDIV the period can take.");
    r.full_turn = rotation && period > full_turn_angle ? 1 : 0;
    // The translation is kept as given, not scaled to unit length, so its length is the whole
    // period. A rotation stores zeros.
    r.direction[0] = rotation ? 0.0 : c.dx;
    r.direction[1] = rotation ? 0.0 : c.dy;
    r.direction[2] = rotation ? 0.0 : c.dz;
    r.material_count = static_cast<int32_t>(input[g].ids.size());
    r.material_ids = QVX_CALLOC(int32_t, input[g].ids.size());
    for (int32_t k = 0; k < r.material_count; ++k) r.material_ids[k] = input[g].ids[k];
  }
}

// ---- card form ----

std::vector<_REGION_INPUT> read_cards() {
  Json::Value list(Json::arrayValue);
  write_card_heading("* NO_REGULAR_MESH *\n");
  int32_t count = 0;
  read_card_values(input_card_file, "%d", &count);
  if (count < 0) card_error(input_card_file);
  // Every region takes at least one card of three values and an id.
  refuse_count_beyond_input(input_card_file, 4 * static_cast<int64_t>(count));
  std::vector<_REGION_INPUT> regions(static_cast<size_t>(count));
  for (_REGION_INPUT& r : regions) {
    int32_t materials = 0;
    write_card_heading("* VELOCITY * REGULAR_NDIV * REGULAR_NMAT *\n");
    read_card_values(input_card_file, "%lf %d %d", &r.velocity, &r.layers, &materials);
    if (r.layers < 1 || materials < 1) card_error(input_card_file);
    refuse_count_beyond_input(input_card_file, materials);
    write_card_heading("* MAT_ID_NOS *\n");
    // Sized before the read because read_card_int_list fills the vector through its raw pointer.
    r.ids.assign(static_cast<size_t>(materials), 0);
    read_card_int_list(input_card_file, materials, r.ids.data());
    Json::Value entry(Json::objectValue), ids(Json::arrayValue);
    for (int32_t id : r.ids) {
      if (id < 1) card_error(input_card_file);
      ids.append(id);
    }
    entry["VELOCITY"] = r.velocity;
    entry["REGULAR_NDIV"] = r.layers;
    entry["REGULAR_MAT_IDS"] = ids;
    list.append(entry);
  }
  // The cards are stored in the same shape as the JSON form, including an empty array when the
  // count is 0.
  input_json[block_name] = list;
  return regions;
}

// ---- JSON form ----

std::vector<_REGION_INPUT> read_json() {
  std::vector<_REGION_INPUT> regions;
  // The block is optional: without it no region is returned and nothing is echoed.
  if (!input_json.isObject() || !input_json.isMember(block_name)) return regions;
  const Json::Value& block = input_json[block_name];
  if (!block.isArray())
    json_type_error(block_name, "the block is an array of regions, one object each");
  Json::Value echo(Json::arrayValue);
  for (Json::ArrayIndex k = 0; k < block.size(); ++k) {
    const Json::Value& element = block[k];
    if (!element.isObject())
      json_type_error(block_name, "a region is an object of VELOCITY, REGULAR_NDIV and "
                                  "REGULAR_MAT_IDS");
    JsonInputOwner owner("regular-mesh region " + std::to_string(k + 1));
    _REGION_INPUT r{0.0, 0, {}};
    if (!json_number_key(element, "VELOCITY", &r.velocity))
      json_key_error("%s is required as a number.", "VELOCITY");
    if (!json_int_key(element, "REGULAR_NDIV", &r.layers))
      json_key_error("%s is required as an integer.", "REGULAR_NDIV");
    if (r.layers < 1) json_range_error("REGULAR_NDIV", r.layers, "at least 1");
    if (!element.isMember("REGULAR_MAT_IDS") || !element["REGULAR_MAT_IDS"].isArray() ||
        element["REGULAR_MAT_IDS"].empty())
      json_key_error("%s is required as an array of one MAT_ID or more.", "REGULAR_MAT_IDS");
    json_int_array(element, "REGULAR_MAT_IDS", r.ids);
    for (int32_t id : r.ids)
      if (id < 1) json_range_error("REGULAR_MAT_IDS", id, "MAT_IDs of at least 1");
    // The echo is built from the three known keys, so other keys in the element do not reach it.
    Json::Value e(Json::objectValue);
    e["VELOCITY"] = element["VELOCITY"];
    e["REGULAR_NDIV"] = element["REGULAR_NDIV"];
    e["REGULAR_MAT_IDS"] = element["REGULAR_MAT_IDS"];
    echo.append(e);
    regions.push_back(std::move(r));
  }
  echo_json[block_name] = echo;
  return regions;
}

}  // namespace

int32_t read_regular_mesh_condition() {
  // Checked before any region is read: a repeated start (DATA_TYPE 2 with a nonzero MULTI) is
  // refused outside a steady-current run, whether or not the block holds regions.
  if (analysis_type.analysis_steady_current == 0 && data_type == 2 && multi != 0)
    refuse_regular_mesh_start_outside_steady_current();
  make_records(is_json_input() ? read_json() : read_cards());
  return 0;
}

// Needs the records from read_regular_mesh_condition and the materials to exist already. Since
// make_records refuses repeated ids, no link made here overwrites that of another region.
int32_t link_regular_mesh_materials() {
  for (int32_t g = 0; g < regular_mesh_regions.count; ++g) {
    _REGULAR_MESH_REGION& r = regular_mesh_regions.records[g];
    for (int32_t k = 0; k < r.material_count; ++k)
      find_mat_property(r.material_ids[k])->regular_mesh_region = &r;
  }
  return 0;
}

// Gives 0 for an element without a material or whose material is in no region, so callers can ask
// about any element without testing for a region first.
double regular_mesh_shift_rate(const _V_ELEMENT* element) {
  const _MAT_PROPERTY* material = element->material.property;
  if (material == nullptr || material->regular_mesh_region == nullptr) return 0.0;
  return material->regular_mesh_region->shift_rate;
}

double element_layer_shift_rate(const _V_ELEMENT* element) {
  return regular_mesh_shift_rate(element);
}

// The tables go first, while the records still stand. Arrays that were never recorded are null,
// which std::free ignores, and the reset at the end makes a second call harmless and lets
// make_records start from an empty global.
void free_regular_mesh() {
  free_regular_mesh_tables();
  for (int32_t g = 0; g < regular_mesh_regions.count; ++g) {
    _REGULAR_MESH_REGION& r = regular_mesh_regions.records[g];
    std::free(r.material_ids);
    std::free(r.transverse_unknowns);
    std::free(r.parallel_unknowns);
  }
  std::free(regular_mesh_regions.records);
  regular_mesh_regions = {0, nullptr};
}
