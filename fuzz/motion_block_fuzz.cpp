// Fuzz target: block "19_Motion" in its two forms (input beginning with '[':
// the JSON array of the entries, with the motion value block 2 derives from
// it; otherwise a leading digit 0-5 as MOTION of block 2 and the card text
// from the NO_MOTIONS card on), read after a fixed set of time functions
// (two analytic ones, TIME_ID 1 and 2, and a DYNAMIC one, TIME_ID 3) and one
// coordinate system (COORD_ID 5), then evaluated, and everything released.
#include <cstddef>
#include <cstdint>
#include <string>

#include "basic/coordinate_system.h"
#include "fuzz_support.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/input_keys.h"
#include "io/json_input.h"
#include "option/dynamic_motion/motion_block.h"
#include "property/mat_property.h"
#include "time_function/time_function.h"
#include "time_function/time_function_input.h"

namespace {

const char* const kJsonFunctions = R"("18_Time_Function": [
  {"TIME_ID": 1, "OPTION": 0, "C0": 0, "C1": 0.1, "TEXP": 0},
  {"TIME_ID": 2, "OPTION": 0, "C0": 0, "C1": 90, "TEXP": 0},
  {"TIME_ID": 3, "OPTION": 3, "DYNAMIC": {"INITIAL_POSITION": 0.02, "LOWER_LIMIT": -999,
    "UPPER_LIMIT": 999, "MASS": 8,
    "FORCE_INTEGRATION_REGION": {"MOTION_TYPE": 1, "REGION_FACTOR": 1}}}])";
const char* const kCardFunctions =
    "* NO_DATA *\n2 0\n* TIME_ID * OPTION *\n1 0\n0 0.1 0 0 0 0 0\n0 0 0\n"
    "* TIME_ID * OPTION *\n2 0\n0 90 0 0 0 0 0\n0 0 0\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_open_check();
  set_echo_file(check_file->stream);
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool json = !text.empty() && text[0] == '[';
  create_coordinate_table(1);
  coordinate_systems[0] =
      _COORDINATE_SYSTEM{5, COORDINATE_CARTESIAN, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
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
    } else {
      const bool digit = !text.empty() && text[0] >= '0' && text[0] <= '5';
      set_motion_flags(digit ? text[0] - '0' : 1);
      const std::string cards = kCardFunctions + text.substr(digit ? 1 : 0);
      fuzz_write_file("in.dat", reinterpret_cast<const uint8_t*>(cards.data()), cards.size());
      input_card_file = new_file("in.dat", 0);
      open_file(input_card_file, "r");
    }
    try {
      read_time_functions();
      read_motion_block();
      update_motions(1.5);
      for (int32_t i = 0; i < motion_count; ++i) {
        double p[3] = {1, 2, 3};
        move_point(p, &motion_table[i]);
        move_point_back(p, &motion_table[i]);
      }
    } catch (const Json::Exception& e) {
      json_type_error("19_Motion", e.what());
    }
  });
  free_motions();
  free_time_functions(&time_functions.time_function_count);
  free_material_tables();
  free_coordinates();
  set_motion_flags(0);
  analysis_type = _ANALYSIS_TYPE{};
  input_card_file = delete_file(input_card_file);
  free_control_input();
  free_card_reader();
  fuzz_clear_check();
  return 0;
}
