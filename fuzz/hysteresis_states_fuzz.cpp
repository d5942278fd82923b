// Fuzz target: an "old_hysteresis_states" file (a run started from a stored
// step of a model with Jiles-Atherton materials reads the one an earlier run
// left) read into the store of a model of three volume elements, two of
// them with states at the two points of their rule (MAT_POINTS 1), or the
// "hysteresis_states" that post-processing reads over another view of the
// mesh. The first byte picks the stored step asked for (byte % 4) and the
// reader (byte & 4: the post-processing one); the rest is the file.
#include <cstddef>
#include <cstdint>

#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "fuzz_support.h"
#include "io/files.h"
#include "io/gauss_points.h"
#include "mesh/mesh_records.h"
#include "property/jiles_atherton.h"
#include "property/jiles_atherton_state.h"
#include "property/jiles_atherton_state_file.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"

namespace {

_JA_PARAMETERS parameters{};
_MAGNETIC_PROPERTY hysteresis{};

_V_ELEMENT* build_model() {
  hysteresis.kind = MAGNETIC_JILES_ATHERTON;
  hysteresis.payload = &parameters;
  return fuzz_state_model(&hysteresis);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_open_check();
  _V_ELEMENT* elements = build_model();
  mat_points = 1;
  allocate_jiles_atherton_state(3, elements);
  // An unsealed record: the bytes after the seal are what is fuzzed.
  if (old_hysteresis_states_file == nullptr)
    old_hysteresis_states_file = new_file("old_hysteresis_states", 1);
  const int32_t step = size > 0 ? data[0] % 4 : 0;
  const bool by_records = size > 0 && (data[0] & 4) != 0;
  fuzz_write_file("old_hysteresis_states", size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);
  double time = 0.0;
  fuzz_outcome([&] {
    open_file(old_hysteresis_states_file, "r");
    if (by_records)
      read_jiles_atherton_states_by_records(old_hysteresis_states_file, step, &time);
    else
      read_jiles_atherton_states(old_hysteresis_states_file, step, &time);
  });
  close_file(old_hysteresis_states_file);
  free_jiles_atherton_state();
  mat_points = 0;
  fuzz_clear_check();
  return 0;
}
