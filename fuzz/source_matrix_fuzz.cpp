// Fuzz target: the body of a "source_matrix" work file (after its seal; the
// file may come from an earlier run in the job folder) read back for a
// system of 16 unknowns, its source-edge count held to 5 when the first byte
// is odd and free otherwise, and then used as the load vectors use it: one
// product with a vector of edge values.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "io/files.h"
#include "source/coil/source_edge_matrix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz_job_folder();
  fuzz_open_check();
  const int32_t expected = data[0] % 2 == 1 ? 5 : -1;
  fuzz_write_file("source_matrix_body", data + 1, size - 1);
  _BLOCKED_FILE* file = new_file("source_matrix_body", 1);
  open_file(file, "r");
  fuzz_outcome([&] {
    _SOURCE_EDGE_MATRIX* m = read_source_edge_matrix(file, 16, expected);
    // The edge values come from the column itself: a count read from the
    // file must not size an allocation of the harness either.
    std::vector<double> q(16, 0.0);
    for (int32_t r = 0; r < m->n; ++r)
      for (int32_t p = m->row_pointers[r]; p < m->row_pointers[r + 1]; ++p)
        q[static_cast<size_t>(r)] -= m->values[p] * (1.0 / m->columns[p]);
    free_source_edge_matrix_record(m);
  });
  delete_file(file);
  fuzz_clear_check();
  return 0;
}
