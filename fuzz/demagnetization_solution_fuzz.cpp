// Fuzz target: an "old_demagnetization_solution" file (a run started from a
// stored step of a model with demagnetizable magnets reads the one an
// earlier run left) read into the store of a model of three volume
// elements, two of them magnets with states at the two points of their rule
// (MAT_POINTS 1). The first byte picks the stored step asked for
// (byte % 4); the rest is the file.
#include <cstddef>
#include <cstdint>

#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "fuzz_support.h"
#include "io/files.h"
#include "io/gauss_points.h"
#include "mesh/mesh_records.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "source/magnet/demagnetization_file.h"
#include "source/magnet/magnet_states.h"
#include "source/magnet/nonlinear_magnet.h"

namespace {

_NONLINEAR_MAGNET_PARAMETERS parameters{};
_MAGNETIC_PROPERTY magnet{};

_V_ELEMENT* build_model() {
  parameters.type = MAGNET_DEMAGNETIZABLE;
  magnet.kind = MAGNETIC_NONLINEAR_MAGNET;
  magnet.payload = &parameters;
  return fuzz_state_model(&magnet);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_open_check();
  _V_ELEMENT* elements = build_model();
  mat_points = 1;
  allocate_magnet_states(3, elements);
  // An unsealed record: the bytes after the seal are what is fuzzed.
  if (old_demagnetization_solution_file == nullptr)
    old_demagnetization_solution_file = new_file("old_demagnetization_solution", 1);
  const int32_t step = size > 0 ? data[0] % 4 : 0;
  fuzz_write_file("old_demagnetization_solution", size > 0 ? data + 1 : data,
                  size > 0 ? size - 1 : 0);
  double time = 0.0;
  fuzz_outcome([&] {
    open_file(old_demagnetization_solution_file, "r");
    read_demagnetization_layout(old_demagnetization_solution_file);
    read_magnet_states(old_demagnetization_solution_file, step, &time);
  });
  close_file(old_demagnetization_solution_file);
  free_magnet_states();
  mat_points = 0;
  fuzz_clear_check();
  return 0;
}
