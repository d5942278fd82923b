// Fuzz target: the coil mesh "COIL_geom" of meshed coils, read by the
// field-source block reader for a COIL source of two MESH entries (MESH_ID
// 5 and 6), and the field of the coils read at a few points (a point may
// lie on a fuzzed face, so its value is not judged). The first byte chooses the unit (bits 0-1:
// metre, millimetre, micrometre); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/mesh_input_settings.h"
#include "source/coil/coil_field.h"
#include "source/coil/coil_source.h"
#include "source/field_sources.h"
#include "source/source_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz_job_folder();
  fuzz_open_check();
  set_echo_file(check_file->stream);
  analysis_type = _ANALYSIS_TYPE{};
  analysis_type.analysis_transient = 1;
  input_mesh_format = 2;
  mesh_unit = data[0] % 3;
  fuzz_write_file("COIL_geom", data + 1, size - 1);
  const std::string document =
      R"({"17_Field_Source": [{"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "data": [
          {"type": "MESH", "CURRENT": 100, "MESH_ID": 5},
          {"type": "MESH", "CURRENT": -3, "MESH_ID": 6}]}}]})";
  fuzz_write_file("in.json", reinterpret_cast<const uint8_t*>(document.data()), document.size());
  fuzz_outcome([&] {
    if (!load_json_input("in.json")) return;
    read_field_sources();
    const double points[6] = {0.013, -0.021, 0.034, 0.5, 0.25, -0.125};
    const auto* c = static_cast<const _COIL_SOURCE*>(field_source_at(0)->kind_data);
    double a[6], b[6];
    coil_entries_field(c->entries, c->element_types, c->element_count, 2, points, a, b, 1);
    (void)a;
    (void)b;
  });
  free_field_sources();
  free_control_input();
  input_mesh_format = 0;
  mesh_unit = 0;
  fuzz_clear_check();
  return 0;
}
