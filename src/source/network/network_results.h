// The element values of the network after a solution is known, and their
// listing: the "Network elements" table of the Sources listing in "output"
// and the network rows of "output.json".
#pragma once

#include <cstdint>
#include <cstdio>

// After update_network_currents for the same step: every element's voltage
// (V = -R I for resistive elements, f(t) for a VPS, the law of a nonlinear
// element, -R_source I for a FEM element, and for a current source the
// voltage that closes its loop) and the flux linkage of L (L I) and FEM
// (s . x plus the coil inductances times the FEM currents) elements; x the
// field solution (unknown u at x[u - 1]). The FEM values go to the source's
// state as well. Static runs only: no element has a current rate there.
void network_element_values(double t, const double* x);

// "***  Network elements  ***" with one row per listed element (L and FEM
// always; others with a positive ID and WRITE_OUTPUT), each also a row of
// "output.json". Nothing without a network.
void print_network_elements(FILE* out, int32_t wide);
