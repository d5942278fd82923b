// Fuzz target: a control input in card text, read by the program's own run
// start and input driver.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_write_file("input.dat", data, size);
  fuzz_read_control_input("input.dat");
  fuzz_end_job();
  return 0;
}
