// Losses of the surface-impedance faces of an AC solution.
#pragma once

#include <cstdint>

// The cycle-average loss (W) of the impedance faces for the phasor x ((re,
// im) pairs) at omega: per surface material into per_material (no_smat_ids
// values), per input surface element into per_element and, divided by the
// face's area, into per_element_density (no_input_s_elements values each).
// Returns the total.
double surface_impedance_losses(double omega, const double* x, double* per_material,
                                double* per_element, double* per_element_density);
