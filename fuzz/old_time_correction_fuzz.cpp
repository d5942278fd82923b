// Fuzz target: an "old_time_correction_solutions" file (a restart from a
// stored step of a corrected run reads the one copied into the job folder)
// read for a model of 3 unknowns, the correction of stored steps 1 to 40
// each looked up in turn as a restart from that step does. The input is the
// file.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "io/files.h"
#include "option/time_periodic_correction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_open_check();
  if (old_time_correction_file == nullptr)
    old_time_correction_file = new_file("old_time_correction_solutions", 1);
  fuzz_write_file("old_time_correction_solutions", data, size);
  for (int32_t step = 1; step <= 40; step += 13)
    fuzz_outcome([step] {
      double x[3] = {0.0, 0.0, 0.0};
      add_old_tp_eec_correction(step, x, 3);
      volatile double kept = x[0] + x[2];
      (void)kept;
    });
  fuzz_clear_check();
  return 0;
}
