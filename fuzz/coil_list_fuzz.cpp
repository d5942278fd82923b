// Fuzz target: the element list of a COIL source in its two forms, read by
// the field-source block reader (input beginning with '[': the JSON block;
// otherwise the card text of the block), and the field of whatever list was
// read at a few points, which must be finite or the list refused.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "basic/failure.h"
#include "fuzz_support.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/input_keys.h"
#include "io/json_input.h"
#include "source/coil/coil_field.h"
#include "source/coil/coil_source.h"
#include "source/field_sources.h"
#include "source/source_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_open_check();
  set_echo_file(check_file->stream);
  analysis_type = _ANALYSIS_TYPE{};
  analysis_type.analysis_transient = 1;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool json = !text.empty() && text[0] == '[';
  fuzz_outcome([&] {
    if (json) {
      const std::string document = "{\"17_Field_Source\": " + text + "}";
      fuzz_write_file("in.json", reinterpret_cast<const uint8_t*>(document.data()),
                      document.size());
      if (!load_json_input("in.json")) return;
      // As the input driver does: the key tables first.
      check_input_keys(input_json_root());
    } else {
      const std::string cards = "SOURCE\n" + text;
      fuzz_write_file("in.dat", reinterpret_cast<const uint8_t*>(cards.data()), cards.size());
      input_card_file = new_file("in.dat", 0);
      open_file(input_card_file, "r");
    }
    // The input driver turns the JSON library's type errors into its report.
    try {
      read_field_sources();
    } catch (const Json::Exception& e) {
      json_type_error("17_Field_Source", e.what());
    }
    const double points[6] = {0.013, -0.021, 0.034, 0.5, 0.25, -0.125};
    for (int32_t i = 0; i < field_sources.count; ++i) {
      const _FIELD_SOURCE* s = field_source_at(i);
      if (s->kind != SOURCE_COIL) continue;
      const auto* c = static_cast<const _COIL_SOURCE*>(s->kind_data);
      double a[6], b[6];
      coil_entries_field(c->entries, c->element_types, c->element_count, 2, points, a, b, 1);
      (void)a;
      (void)b;
    }
  });
  free_field_sources();
  input_card_file = delete_file(input_card_file);
  free_control_input();
  free_card_reader();
  fuzz_clear_check();
  return 0;
}
