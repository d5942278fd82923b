// Fuzz target: a "load_vector" work file (it may come from an earlier run in
// the job folder) read back into a table of three sources over 16 unknowns,
// as one group or, when the first byte is odd, as the per-step groups of a
// temperature-dependent electric run (the rest of the bytes, looking for
// step 2).
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "source/field_sources.h"
#include "source/source_vectors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_open_check();
  free_field_sources();
  const int32_t kinds[3] = {SOURCE_SUFCUR, SOURCE_MPOTSUF, SOURCE_SUFCUR};
  for (int32_t i = 0; i < 3; ++i) {
    _FIELD_SOURCE* s = add_field_source();
    s->series_id = static_cast<uint32_t>(5 + i);
    s->kind = kinds[i];
    s->index = i;
  }
  if (load_vector_file == nullptr) load_vector_file = new_file("load_vector", 1);
  analysis_type = {};
  if (size > 0 && data[0] % 2 == 1) {
    analysis_type.analysis_electric = 2;
    analysis_type.analysis_temp_depend = 1;
    fuzz_write_file("load_vector", data + 1, size - 1);
    fuzz_outcome([] {
      open_file(load_vector_file, "r");
      read_source_vectors_for_step(2);
    });
  } else {
    fuzz_write_file("load_vector", data, size);
    fuzz_outcome([] { read_source_vectors(16); });
  }
  close_file(load_vector_file);
  analysis_type = {};
  free_field_sources();
  fuzz_clear_check();
  return 0;
}
