// Fuzz target: the curve sections of block 20 of a nonlinear
// temperature-dependent analysis with the magnet curve sets in their two
// forms (input beginning with '[': the JSON array
// "20_5_TempDepend_Magnet_BH_Curve"; otherwise the card text from the
// curve-count card on), and the release of whatever was read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/input_keys.h"
#include "io/json_input.h"
#include "property/curve_services.h"
#include "property/mat_property.h"
#include "property/material_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_open_check();
  set_echo_file(check_file->stream);
  analysis_type = _ANALYSIS_TYPE{};
  analysis_type.analysis_static = 1;
  analysis_type.analysis_non_linear = 1;
  analysis_type.analysis_temp_depend = 1;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool json = !text.empty() && text[0] == '[';
  fuzz_outcome([&] {
    if (json) {
      const std::string document = "{\"20_5_TempDepend_Magnet_BH_Curve\": " + text + "}";
      fuzz_write_file("in.json", reinterpret_cast<const uint8_t*>(document.data()),
                      document.size());
      if (!load_json_input("in.json")) return;
      check_input_keys(input_json_root());
    } else {
      fuzz_write_file("in.dat", data, size);
      input_card_file = new_file("in.dat", 0);
      open_file(input_card_file, "r");
    }
    try {
      read_magnetic_curves();
    } catch (const Json::Exception& e) {
      json_type_error("20_5_TempDepend_Magnet_BH_Curve", e.what());
    }
  });
  free_material_tables();
  input_card_file = delete_file(input_card_file);
  free_control_input();
  free_card_reader();
  fuzz_clear_check();
  return 0;
}
