// Fuzz target: the parts of a MAGNET source in its two forms, read by the
// field-source block reader (input beginning with '[': the JSON block;
// otherwise the card text of the block) over a table of three materials,
// and the release of whatever was read (nonlinear and temperature-dependent magnets included).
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
#include "property/mat_property.h"
#include "source/field_sources.h"
#include "source/source_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_open_check();
  set_echo_file(check_file->stream);
  analysis_type = _ANALYSIS_TYPE{};
  analysis_type.analysis_static = 1;
  // INPUT_TYPE 4 is read in nonlinear analyses only, INPUT_TYPE 5 in
  // nonlinear temperature-dependent ones.
  analysis_type.analysis_non_linear = 1;
  analysis_type.analysis_temp_depend = 1;
  create_material_table(3);
  for (int32_t i = 0; i < 3; ++i) mat_properties[i].mat_id = i + 1;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool json = !text.empty() && text[0] == '[';
  fuzz_outcome([&] {
    if (json) {
      const std::string document = "{\"17_Field_Source\": " + text + "}";
      fuzz_write_file("in.json", reinterpret_cast<const uint8_t*>(document.data()),
                      document.size());
      if (!load_json_input("in.json")) return;
      check_input_keys(input_json_root());
    } else {
      const std::string cards = "SOURCE\n" + text;
      fuzz_write_file("in.dat", reinterpret_cast<const uint8_t*>(cards.data()), cards.size());
      input_card_file = new_file("in.dat", 0);
      open_file(input_card_file, "r");
    }
    try {
      read_field_sources();
    } catch (const Json::Exception& e) {
      json_type_error("17_Field_Source", e.what());
    }
  });
  free_field_sources();
  free_material_tables();
  input_card_file = delete_file(input_card_file);
  free_control_input();
  free_card_reader();
  fuzz_clear_check();
  return 0;
}
