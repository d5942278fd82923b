// Fuzz target: the initial-magnetization file of INPUT_TYPE 1 magnets, read
// for material 2 into a table of eight rows; every row filled is one of the
// file's rows of that material.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "source/magnet/magnet_input.h"
#include "source/magnet/magnetization_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_open_check();
  fuzz_write_file("initial_magnetization.dat", data, size);
  fuzz_outcome([&] {
    const std::vector<_MAGNET_ELEMENT_VALUE> rows =
        read_initial_magnetization_file("initial_magnetization.dat", 8, 2);
    if (rows.empty() || rows.size() > 8) std::abort();
    for (const _MAGNET_ELEMENT_VALUE& row : rows)
      if (row.elem_id < 1) std::abort();
  });
  fuzz_clear_check();
  return 0;
}
