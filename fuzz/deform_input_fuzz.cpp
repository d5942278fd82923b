// Fuzz target: the deformation data of block "19_Motion" in its two forms
// (input beginning with '[': the JSON array of the entries, materials 1
// rigid and 2 deforming as the material reader would mark them; otherwise
// the card text from the NO_MOTIONS card on, with MOTION 3), read after two
// analytic time functions and a material table of MAT_IDs 1 to 4 and
// SMAT_ID 4, and everything released. A set that is read has two different
// finite positions and lists of materials that exist.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/input_keys.h"
#include "io/json_input.h"
#include "option/deformation/deform_set.h"
#include "option/dynamic_motion/motion_block.h"
#include "property/mat_property.h"
#include "time_function/time_function.h"
#include "time_function/time_function_input.h"

namespace {

const char* const kJsonFunctions = R"("18_Time_Function": [
  {"TIME_ID": 1, "OPTION": 0, "C0": 0, "C1": 0.1, "TEXP": 0},
  {"TIME_ID": 2, "OPTION": 0, "C0": 0, "C1": 90, "TEXP": 0}])";
const char* const kCardFunctions =
    "* NO_DATA *\n2 0\n* TIME_ID * OPTION *\n1 0\n0 0.1 0 0 0 0 0\n0 0 0\n"
    "* TIME_ID * OPTION *\n2 0\n0 90 0 0 0 0 0\n0 0 0\n";
const char* const kMaterials = R"({"16_1_3D_Element_Properties": [{"MAT_ID": 1}, {"MAT_ID": 2},
  {"MAT_ID": 3}, {"MAT_ID": 4}], "16_2_2D_Element_Properties": [{"SMAT_ID": 4}]})";

void make_materials() {
  create_material_table(4);
  for (int32_t i = 0; i < 4; ++i) mat_properties[i].mat_id = i + 1;
  create_surface_material_table(1);
  smat_properties[0].smat_id = 4;
}

void check_sets() {
  for (int32_t s = 0; s < deform_sets.count; ++s) {
    const _DEFORM_SET& set = deform_sets.sets[s];
    if (set.motion == nullptr) continue;  // refused before this set was read
    if (!std::isfinite(set.position0) || !std::isfinite(set.position1) ||
        set.position0 == set.position1)
      std::abort();
    for (int32_t i = 0; i < set.rigid_count; ++i)
      if (set.rigid_mat_ids[i] < 1) std::abort();
    for (int32_t i = 0; i < set.deform_count; ++i)
      if (set.deform_mat_ids[i] < 1) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_open_check();
  set_echo_file(check_file->stream);
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool json = !text.empty() && text[0] == '[';
  analysis_type = _ANALYSIS_TYPE{};
  analysis_type.analysis_transient = 1;
  fuzz_outcome([&] {
    if (json) {
      const std::string document =
          std::string("{") + kJsonFunctions + ", \"19_Motion\": " + text + "}";
      fuzz_write_file("in.json", reinterpret_cast<const uint8_t*>(document.data()),
                      document.size());
      if (!load_json_input("in.json")) return;
      check_input_keys(input_json_root());
      set_motion_flags(motion_value_of_document(input_json_root()));
      rigid_material_ids() = {1};
      deform_material_ids() = {2};
    } else {
      set_motion_flags(3);
      const std::string cards = kCardFunctions + text;
      fuzz_write_file("in.dat", reinterpret_cast<const uint8_t*>(cards.data()), cards.size());
      input_card_file = new_file("in.dat", 0);
      open_file(input_card_file, "r");
      Json::Reader().parse(kMaterials, input_json["16_Material_Properties"]);
    }
    make_materials();
    try {
      read_time_functions();
      read_motion_block();
    } catch (const Json::Exception& e) {
      json_type_error("19_Motion", e.what());
    }
  });
  check_sets();
  free_deform_sets();
  free_motions();
  free_time_functions(&time_functions.time_function_count);
  free_material_tables();
  set_motion_flags(0);
  analysis_type = _ANALYSIS_TYPE{};
  input_card_file = delete_file(input_card_file);
  free_control_input();
  free_card_reader();
  fuzz_clear_check();
  return 0;
}
