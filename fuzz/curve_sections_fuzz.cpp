/*
 * Wraps the fuzz bytes as a JSON document or writes them unchanged as card text, then runs the
 * magnetic curve reader on that file. Input and results pass through global state, so each run
 * ends by releasing it before the next input.
 */
#include "curve_sections_fuzz.h"

#include <string>

#include "fuzz_support.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/input_keys.h"
#include "io/json_input.h"
#include "property/curve_services.h"
#include "property/mat_property.h"
#include "property/material_input.h"

void fuzz_curve_sections(const uint8_t* data, size_t size, const char* block) {
  fuzz_job_folder();
  fuzz_open_check();
  set_echo_file(check_file->stream);
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Empty input counts as card text, so the reader then gets a zero-length file.
  const bool json = !text.empty() && text[0] == '[';
  fuzz_outcome([&] {
    if (json) {
      const std::string document = "{\"" + std::string(block) + "\": " + text + "}";
      fuzz_write_file("in.json", reinterpret_cast<const uint8_t*>(document.data()),
                      document.size());
      // Leaves only the lambda, so the release calls after fuzz_outcome still run.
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
      json_type_error(block, e.what());
    }
  });
  free_material_tables();
  input_card_file = delete_file(input_card_file);
  free_control_input();
  free_card_reader();
  fuzz_clear_check();
}
