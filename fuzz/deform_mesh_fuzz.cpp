// Fuzz target: the text of the node file "deform_mesh" as three deform sets
// read it in turn (nodes 1 to 8, 5 to 12 and 3, 3, 7), first with the unit
// factor of metres, then of millimetres. Every coordinate taken is finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "option/deformation/deform_mesh_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_open_check();
  const std::vector<std::vector<int32_t>> sets = {
      {1, 2, 3, 4, 5, 6, 7, 8}, {5, 6, 7, 8, 9, 10, 11, 12}, {3, 3, 7}};
  for (double unit : {1.0, 0.001}) {
    FILE* stream = std::tmpfile();
    if (stream == nullptr) break;
    std::fwrite(data, 1, size, stream);
    std::rewind(stream);
    fuzz_outcome([&] {
      for (const std::vector<int32_t>& numbers : sets) {
        std::vector<double> deformed(3 * numbers.size(), 0.0);
        std::vector<int32_t> found(numbers.size(), 0);
        const int32_t taken = read_deform_mesh_block(stream, "deform_mesh", unit,
                                                     make_deform_node_index(numbers),
                                                     deformed.data(), found.data());
        if (taken < 0) std::abort();
        for (double v : deformed)
          if (!std::isfinite(v)) std::abort();
      }
    });
    std::fclose(stream);
  }
  fuzz_clear_check();
  return 0;
}
