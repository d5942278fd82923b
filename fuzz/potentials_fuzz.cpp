// Fuzz target: a "potentials" file (it may come from an earlier run in the
// job folder) read for a model of 3 edges and 2 nodes and a network of a
// resistor (ID 1) and a capacitor (ID 2), and its lists then
// evaluated as post-processing does: the edge values of a solution vector
// and its rate, and the node potentials, over vectors sized by the counts
// the file gave.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "mesh/meshed_model.h"
#include "post/field_values.h"
#include "potential/compact_storage.h"
#include "potential/node_potentials.h"
#include "potential/potentials_file.h"
#include "source/network/network_build.h"
#include "source/network/network_model.h"

namespace {

_EDGE edge_table[3] = {};
_NODE node_table[2] = {};

// The network whose element records (tags 6 and 7) the file may hold.
void make_network() {
  free_network();
  create_network();
  _NETWORK_ENTRY r{};
  r.kind = ENTRY_R;
  r.id = 1;
  r.node1 = 1;
  r.node2 = 2;
  add_network_entry(r);
  _NETWORK_ENTRY c{};
  c.kind = ENTRY_C;
  c.id = 2;
  c.node1 = 2;
  c.node2 = 1;
  add_network_entry(c);
}

// The lists used as the solve and post-processing use them.
double use_lists() {
  // The solve and post-processing size their vectors by counts that a file
  // holding them confirmed first ("system_matrices", "solutions").
  if (no_unknowns > (1 << 20) || no_unknowns_with_sliding > (1 << 20)) return 0.0;
  const size_t n = static_cast<size_t>(no_unknowns_with_sliding > 0 ? no_unknowns_with_sliding : 1);
  std::vector<double> x(n, 1.0), rate(n, 0.5),
      given(static_cast<size_t>(no_unknowns > 0 ? no_unknowns : 1), 0.25);
  solution = x.data();
  second_solution = rate.data();
  given_potentials = given.data();
  double sum = 0.0;
  for (int32_t i = 0; i < no_edges; ++i)
    sum += edge_vector_value(x.data(), &edges[i]) + node_unknown_value(&edges[i], 0.0);
  for (int32_t i = 0; i < no_nodes; ++i) sum += node_potential_value(&nodes[i]);
  solution = second_solution = given_potentials = nullptr;
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_job_folder();
  fuzz_open_check();
  if (potentials_file == nullptr) potentials_file = new_file("potentials", 1);
  analysis_type = {};
  for (_EDGE& e : edge_table) e.unknowns = nullptr;
  for (_NODE& n : node_table) n.unknowns = nullptr;
  no_edges = 3, edges = edge_table;
  no_nodes = 2, nodes = node_table;
  make_network();
  fuzz_write_file("potentials", data, size);
  fuzz_outcome([] {
    open_file(potentials_file, "r");
    read_potentials_file(potentials_file);
    volatile double kept = use_lists();
    (void)kept;
  });
  close_file(potentials_file);
  free_network();
  free_compact_link_storage();
  reset_unknown_counts();
  no_edges = 0, edges = nullptr;
  no_nodes = 0, nodes = nullptr;
  fuzz_clear_check();
  return 0;
}
