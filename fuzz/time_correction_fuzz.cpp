// Fuzz target: a "time_correction_solutions" file (post-processing reads
// the one the solve left in the job folder) read for a model of 3 unknowns,
// its corrections carried over a window of two stored steps that walks
// through steps 1 to 40 as the stored-step reader does. The input is the
// file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "io/files.h"
#include "option/time_periodic_correction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_open_check();
  if (time_correction_file == nullptr)
    time_correction_file = new_file("time_correction_solutions", 1);
  fuzz_write_file("time_correction_solutions", data, size);
  fuzz_outcome([] {
    std::vector<double> slots[2] = {std::vector<double>(3, 0.0), std::vector<double>(3, 0.0)};
    open_tp_eec_corrections(3);
    add_tp_eec_corrections(INT32_MIN, 1, slots, 0);
    for (int32_t step = 2; step <= 40; ++step) add_tp_eec_corrections(step - 1, step, slots, 2);
    volatile double kept = slots[0][0] + slots[1][2];
    (void)kept;
  });
  close_tp_eec_corrections();
  fuzz_clear_check();
  return 0;
}
