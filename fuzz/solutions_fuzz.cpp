// Fuzz target: a "solutions" file (post-processing alone reads the one an
// earlier run left in the job folder) read for a model of 3 edges and 2
// nodes over 2 unknowns, and every stored step then evaluated as
// post-processing does: edge values of the step and of its rate, node
// potentials, once the record of the input the file was solved from has
// been held to the (empty) input of the target. The first byte picks the
// reading: odd, the single complex record of an AC run; even, the stored
// steps of a time-domain run through the window of the time-derivative
// scheme (byte / 2) % 4. The rest of the input is the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "mesh/meshed_model.h"
#include "post/field_values.h"
#include "post/solutions_file.h"
#include "post/solved_input.h"
#include "post/stored_steps.h"
#include "potential/node_potentials.h"
#include "potential/potentials_file.h"
#include "potential/unknown_list.h"

namespace {

_EDGE edge_table[3] = {};
_NODE node_table[2] = {};

// The model's lists, as the matrix phase numbered them.
void build_model() {
  if (edge_table[0].unknowns != nullptr) return;
  edge_table[0].unknowns = add_unknown_link_entry(nullptr, A_EDGE, 1, 1.0);
  edge_table[2].unknowns = add_unknown_link_entry(nullptr, A_EDGE, 2, -1.0);
  node_table[1].unknowns = add_unknown_link_entry(nullptr, PHI_NODE, 2, 1.0);
}

double use_step(const double* x, const double* rate) {
  std::vector<double> given(2, 0.25);
  solution = const_cast<double*>(x);
  second_solution = const_cast<double*>(rate);
  given_potentials = given.data();
  double sum = 0.0;
  for (int32_t i = 0; i < no_edges; ++i)
    sum += edge_vector_value(x, &edges[i]) + node_unknown_value(&edges[i], 0.0);
  for (int32_t i = 0; i < no_nodes; ++i) sum += node_potential_value(&nodes[i]);
  given_potentials = nullptr;
  return sum;
}

void read_ac() {
  open_file(solutions_file, "r");
  check_solution_unknowns(solutions_file);
  check_solved_input(read_solution_header(solutions_file));
  std::vector<double> x(2 * static_cast<size_t>(no_unknowns_with_sliding), 0.0);
  int32_t step = 0;
  double time = 0.0;
  if (read_solution_record(&step, &time, 2 * no_unknowns_with_sliding, x.data(), solutions_file) ==
      0)
    return;
  std::vector<double> re(static_cast<size_t>(no_unknowns_with_sliding)), im(re.size());
  for (size_t k = 0; k < re.size(); ++k) re[k] = x[2 * k], im[k] = x[2 * k + 1];
  volatile double kept = use_step(re.data(), im.data());
  (void)kept;
  solution = second_solution = nullptr;
}

void read_steps(int32_t scheme) {
  _STORED_STEPS steps;
  open_stored_steps(&steps, scheme);
  while (next_stored_step(&steps) == 1) {
    if (!steps.ready) continue;
    build_stored_state(&steps);
    volatile double kept = use_step(steps.present.data(), steps.rate.data());
    (void)kept;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz_job_folder();
  fuzz_open_check();
  if (solutions_file == nullptr) solutions_file = new_file("solutions", 1);
  build_model();
  no_edges = 3, edges = edge_table;
  no_nodes = 2, nodes = node_table;
  analysis_type = {};
  const bool ac = data[0] % 2 == 1;
  if (ac)
    analysis_type.analysis_ac = 1;
  else
    analysis_type.analysis_transient = 1;
  no_unknowns = no_unknowns_with_sliding = 2;
  no_source_values = 0;
  fuzz_write_file("solutions", data + 1, size - 1);
  const int32_t scheme = (data[0] / 2) % 4;
  fuzz_outcome([ac, scheme] { ac ? read_ac() : read_steps(scheme); });
  close_file(solutions_file);
  solution = second_solution = nullptr;
  fuzz_clear_check();
  return 0;
}
