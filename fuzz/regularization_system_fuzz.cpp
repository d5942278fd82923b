// Fuzz target: the regularization system behind the source-edge matrix in
// a "source_matrix" work file (the file may come from an earlier run in the
// job folder), read back for a system of 6 unknowns and then used as the
// load vectors use it: one product with K and one with C.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "io/files.h"
#include "source/coil/source_regularization.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_open_check();
  fuzz_write_file("regularization_body", data, size);
  _BLOCKED_FILE* file = new_file("regularization_body", 1);
  open_file(file, "r");
  fuzz_outcome([&] {
    _SOURCE_REGULARIZATION* s = read_regularization_system(file, 6);
    // The vectors are sized by the counts the reader accepted: a count read
    // from the file must not size an allocation of the harness either.
    std::vector<double> phi(static_cast<size_t>(s->unknown_count), 1.0), y(6, 0.0);
    for (int32_t r = 0; r < s->unknown_count; ++r)
      for (int32_t p = s->matrix_rows[r]; p < s->matrix_rows[r + 1]; ++p)
        phi[static_cast<size_t>(s->matrix_columns[p] - 1)] += s->matrix_values[p];
    for (int32_t r = 0; r < s->n; ++r)
      for (int32_t p = s->coupling_rows[r]; p < s->coupling_rows[r + 1]; ++p)
        y[static_cast<size_t>(r)] -= s->coupling_values[p] * phi[static_cast<size_t>(s->coupling_columns[p] - 1)];
    free_regularization_system(&s);
  });
  delete_file(file);
  fuzz_clear_check();
  return 0;
}
