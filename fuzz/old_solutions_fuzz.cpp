// Fuzz target: an "old_solutions" file of an earlier run (it lies in the job
// folder and is read to start a transient run from its step 1), and the same
// bytes read back as this run's "solutions" record by record.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/initial_conditions.h"
#include "post/initial_solution.h"
#include "post/solutions_file.h"
#include "potential/potentials_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_open_check();
  if (old_solutions_file == nullptr) old_solutions_file = new_file("old_solutions", 1);
  if (solutions_file == nullptr) solutions_file = new_file("solutions", 1);
  fuzz_write_file("old_solutions", data, size);
  analysis_type = {};
  analysis_type.analysis_transient = 1;
  initial_step = 1;
  data_type = size > 0 ? data[0] % 4 == 2 ? 0 : data[0] % 4 : 0;
  std::vector<double> x(8, 0.0);
  double time = 0.0;
  fuzz_outcome([&] { set_initial_solution(4, &time, x.data()); });
  close_file(old_solutions_file);
  close_file(solutions_file);
  fuzz_write_file("solutions", data, size);
  fuzz_outcome([&] {
    open_file(solutions_file, "r");
    int32_t first = 0;
    skip_potential_block(solutions_file, &first);
    read_solution_header(solutions_file);
    int32_t step = 0;
    while (read_solution_record(&step, &time, 4, x.data(), solutions_file) == 1) {
    }
  });
  close_file(solutions_file);
  free_previous_step_solution();
  reset_unknown_counts();
  fuzz_clear_check();
  return 0;
}
