// Accessors of the block-3 formulation switches for the unknown numbering.
#include "potential/numbering_options.h"

#include "io/potential_gauge.h"

int32_t formulation_without_phi() { return potential_without_phi; }
int32_t formulation_without_phi_input() { return potential_without_phi_input; }
int32_t formulation_option_b() { return potential_option_b; }
int32_t formulation_option_c() { return potential_option_c; }
