// Fuzz target: the work file "motion" (the dynamic motions' state at every step), read as
// post-processing and a restart from "old_motion" read it. The first byte: the number of
// dynamic motions of the job (0 to 3); the rest is the file after its seal.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "io/files.h"
#include "option/dynamic_motion/dynamic_motion.h"
#include "option/dynamic_motion/motion_history_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz_job_folder();
  fuzz_open_check();
  const int32_t motions = data[0] % 4;
  fuzz_write_file("motion", data + 1, size - 1);
  _BLOCKED_FILE* file = new_file("motion", 1);
  fuzz_outcome([&] {
    open_file(file, "r");
    const std::vector<_MOTION_HISTORY_ROW> rows = read_motion_history(file, motions);
    for (const _MOTION_HISTORY_ROW& row : rows)
      if (row.states.size() != 3 * static_cast<size_t>(motions)) __builtin_trap();
  });
  close_file(file);
  delete_file(file);
  fuzz_clear_check();
  return 0;
}
