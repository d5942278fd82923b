// Fuzz target: the nonconformal faces of block 14 in their two forms (input
// beginning with '[': the JSON NONCONFORMAL_CONDITION member; otherwise the
// card text that follows the periodic cards), read with QUAD_TRI 2. Every
// face that was read must have its transform and, with lines, its line
// divisions.
#include <cstddef>
#include <cstdint>
#include <string>

#include "boundary/nonconformal_input.h"
#include "boundary/sliding_faces.h"
#include "fuzz_support.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/input_keys.h"
#include "io/json_input.h"
#include "io/shape_function_order.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_open_check();
  set_echo_file(check_file->stream);
  analysis_type = _ANALYSIS_TYPE{};
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool json = !text.empty() && text[0] == '[';
  fuzz_outcome([&] {
    if (json) {
      const std::string document =
          "{\"14_Periodic_Boundary_Conditions\": {\"NONCONFORMAL_CONDITION\": " + text + "}}";
      fuzz_write_file("in.json", reinterpret_cast<const uint8_t*>(document.data()),
                      document.size());
      if (!load_json_input("in.json")) return;
      check_input_keys(input_json_root());
    } else {
      fuzz_write_file("in.dat", data, size);
      input_card_file = new_file("in.dat", 0);
      open_file(input_card_file, "r");
    }
    quad_tri = 2;
    try {
      read_nonconformal_condition();
    } catch (const Json::Exception& e) {
      json_type_error("14_Periodic_Boundary_Conditions", e.what());
    }
    for (int32_t i = 0; i < nonconformal_faces.no_faces; ++i) {
      const _SLIDING_FACE& f = nonconformal_faces.faces[i];
      if (f.transform == nullptr || f.face_no != i + 1) __builtin_trap();
      for (int32_t l = 0; l < f.no_lines; ++l)
        if (f.line_ndiv == nullptr || f.line_ndiv[l] < 0) __builtin_trap();
    }
  });
  quad_tri = 0;
  free_sliding_faces(&nonconformal_faces);
  input_card_file = delete_file(input_card_file);
  free_control_input();
  free_card_reader();
  fuzz_clear_check();
  return 0;
}
