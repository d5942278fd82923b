// Fuzz target: a "load_vector" work file (it may come from an earlier run in
// the job folder) read back into a table of three sources over 16 unknowns.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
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
  fuzz_write_file("load_vector", data, size);
  fuzz_outcome([] { read_source_vectors(16); });
  close_file(load_vector_file);
  free_field_sources();
  fuzz_clear_check();
  return 0;
}
