// Fuzz target: the two files of the external magnetization source. The
// first byte chooses the form: odd, the bytes are "EXMAG_mesh" with a
// uniform magnetization; even, they are "EXMAG_magnetization" for a fixed
// mesh of eight hexahedra. Then A and B of whatever was read at a point
// (a fuzzed Gauss point may lie on it, so the value is not judged).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "io/files.h"
#include "io/mesh_input_settings.h"
#include "source/ex_mag.h"

namespace {

const char* const cube =
    "GRID\n"
    "1 0 0 0\n2 1 0 0\n3 2 0 0\n4 0 1 0\n5 1 1 0\n6 2 1 0\n7 0 2 0\n8 1 2 0\n9 2 2 0\n"
    "10 0 0 1\n11 1 0 1\n12 2 0 1\n13 0 1 1\n14 1 1 1\n15 2 1 1\n16 0 2 1\n17 1 2 1\n18 2 2 1\n"
    "19 0 0 2\n20 1 0 2\n21 2 0 2\n22 0 1 2\n23 1 1 2\n24 2 1 2\n25 0 2 2\n26 1 2 2\n27 2 2 2\n"
    "-1\nCONC\n"
    "1 308 1 1 2 5 4 10 11 14 13\n2 308 1 2 3 6 5 11 12 15 14\n"
    "3 308 1 4 5 8 7 13 14 17 16\n4 308 1 5 6 9 8 14 15 18 17\n"
    "5 308 1 10 11 14 13 19 20 23 22\n6 308 1 11 12 15 14 20 21 24 23\n"
    "7 308 1 13 14 17 16 22 23 26 25\n8 308 1 14 15 18 17 23 24 27 26\n"
    "-1\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz_job_folder();
  fuzz_open_check();
  fuzz_element_library_for(1);
  input_mesh_format = 2;
  const bool uniform = data[0] % 2 == 1;
  if (uniform) {
    fuzz_write_file("EXMAG_mesh", data + 1, size - 1);
  } else {
    fuzz_write_file("EXMAG_mesh", reinterpret_cast<const uint8_t*>(cube), std::string(cube).size());
    fuzz_write_file("EXMAG_magnetization", data + 1, size - 1);
  }
  fuzz_outcome([&] {
    const double m[3] = {0.1, -0.2, 1.1};
    load_exmag(uniform ? 1 : 0, m);
    const EXMAG_FIELD field;
    const double p[3] = {0.3, -0.7, 2.9};
    double a[3], b[3];
    field.A_Field(p, a, nullptr);
    field.B_Field(p, b, nullptr);
  });
  free_exmag_data();
  input_mesh_format = 0;
  fuzz_clear_check();
  return 0;
}
