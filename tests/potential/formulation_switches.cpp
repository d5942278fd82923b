// Test support: the block-3 formulation switches, set apart from the mesh
// settings header whose inline functions share two of their names.
#include "io/potential_gauge.h"

void use_node_scalar_potentials(bool on) {
  potential_without_phi = on ? 0 : 1;
  potential_without_phi_input = on ? 0 : 1;
}
