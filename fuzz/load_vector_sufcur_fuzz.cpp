// Fuzz target: a "load_vector_sufcur" work file (it may come from an earlier
// run in the job folder) read back for each SUFCUR source of a table of
// three (series 5, 6 and 8, a PHICOIL between them) over 16 unknowns. The
// record is made without its seal, so the bytes reach the record layout.
#include <cstddef>
#include <cstdint>

#include "circuit/circuit_services.h"
#include "fuzz_support.h"
#include "io/files.h"
#include "potential/potentials_file.h"
#include "source/field_sources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_open_check();
  free_field_sources();
  const int32_t kinds[4] = {SOURCE_SUFCUR, SOURCE_SUFCUR, SOURCE_PHICOIL, SOURCE_SUFCUR};
  const uint32_t ids[4] = {5, 6, 7, 8};
  for (int32_t i = 0; i < 4; ++i) {
    _FIELD_SOURCE* s = add_field_source();
    s->series_id = ids[i];
    s->kind = kinds[i];
    s->index = i;
  }
  if (load_vector_sufcur_file == nullptr) load_vector_sufcur_file = new_file("load_vector_sufcur", 1);
  no_unknowns = 16;
  double x[16];
  for (int32_t i = 0; i < 16; ++i) x[i] = 1.0 + i;
  fuzz_write_file("load_vector_sufcur", data, size);
  for (int32_t i : {0, 1, 3}) {
    const _FIELD_SOURCE* source = field_source_at(i);
    fuzz_outcome([&] { sufcur_load_vector_dot(source, x); });
  }
  close_file(load_vector_sufcur_file);
  no_unknowns = 0;
  free_field_sources();
  fuzz_clear_check();
  return 0;
}
