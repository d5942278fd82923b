// Fuzz target: the time-function block of the control input, read through
// the driver's row of the block as the program reads it (JSON document or
// card text), then every function read evaluated with its derivative.
//
// The first byte chooses the form (bit 0: JSON) and whether the job has a
// motion (bit 1), which lets DYNAMIC functions through to their equation of
// motion; the rest is the document or the card file, starting at the block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/analysis_type.h"
#include "io/input_driver.h"
#include "option/dynamic_motion/dynamic_motion.h"
#include "time_function/time_function.h"

namespace {

const _INPUT_STEP& time_function_row() {
  for (int32_t i = 0; i < input_block_step_count; ++i)
    if (std::strcmp(input_block_steps[i].name, "18_Time_Function") == 0)
      return input_block_steps[i];
  fuzz_escaped(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz_job_folder();
  const bool json = (data[0] & 1) != 0;
  const std::string name = json ? "input.json" : "input.dat";
  fuzz_write_file(name, data + 1, size - 1);
  bool read = false;
  fuzz_outcome([&] {
    fuzz_start_job(name);
    // What read_control_input_head does before the first block.
    if (!json) {
      open_file(input_card_file, "r");
      card_file_begin(input_card_file);
    }
    set_echo_file(check_file->stream);
    analysis_type.motion_present = (data[0] & 2) != 0 ? 1 : 0;
    run_input_step(time_function_row());
    read = true;
  });
  if (read) {
    for (int32_t i = 0; i < time_functions.time_function_count; ++i) {
      const _TIME_FUNCTION* f = &time_functions.functions[i];
      for (const double t : {0.0, 0.01, 1.0, -1.0, 1.0e9})
        fuzz_outcome([&] {
          for (int32_t side = -1; side <= 1; ++side) time_function_value(t, f, side);
          time_function_derivative(t, f);
        });
    }
    // Each dynamic motion a few steps of each theta from its initial state.
    fuzz_outcome([&] {
      bind_dynamic_motion_forces();
      for (_DYNAMIC_MOTION* m : dynamic_motions)
        for (const double theta : {0.0, 0.5, 1.0}) {
          accept_motion_step(m);
          for (int32_t n = 1; n <= 4; ++n) {
            m->force = 0.5 * n;
            dynamic_motion_step(m, 1e-3 * n, 1e-3, theta);
            accept_motion_step(m);
          }
        }
    });
  }
  analysis_type.motion_present = 0;
  fuzz_end_job();
  return 0;
}
