// End of a job for the element library: back to the start state.
#pragma once

// Frees the element types with their point tables, the integration rules and
// the face pools, and reinstalls the Cartesian Jacobian, so a second job in
// the same process starts clean.
void free_element_library();
