// The element values of the network after a solution is known, and their
// listing: the "Network elements" table of the Sources listing in "output"
// and the network rows of "output.json".
#pragma once

#include <cstdint>
#include <cstdio>
#include "time_function/time_function.h"

struct _NETWORK_ELEMENT;

// After update_network_currents for the same step: every element's current
// rate (transient: from x_dot, the time derivative of the solution, null
// for none) and voltage (V = -R I for resistive elements, -L dI/dt for an
// inductor, the unknown for a capacitor, f(t) for a VPS, the law of a
// nonlinear element, -R_source I - s . x_dot for a FEM element, minus the
// mutual terms, and for a current source the voltage that closes its loop),
// and the flux linkage of L (L I) and FEM (s . x plus the coil inductances
// times the FEM currents) elements; x the field solution (unknown u at
// x[u - 1]). The FEM values go to the source's state as well.
// Beside moving coils (network_follows_moving_coils) the FEM elements' linkage and the
// voltage of its change come from the solve's record of the step at t, and a step it did
// not record ends the job (std::logic_error). The rates of the time functions (current
// sources, coils of their own time function) are taken over window as x_dot was, or as
// their derivative at t for a null window.
void network_element_values(double t, const double* x, const double* x_dot,
                            const _DIFFERENCE_WINDOW* window);

// In the solve beside moving coils, after update_network_currents of the step at t (step
// length dt; first 1 for the start of the run, which clears the record): each FEM
// element's flux linkage s . x + L I where the coils stand, and -(its change) / dt.
void record_moving_network_step(double t, double dt, const double* x, int32_t first);

// The elements the listing shows (L and FEM always; others with a positive ID
// and WRITE_OUTPUT), and those of them with a flux linkage (L and FEM).
bool network_element_listed(const _NETWORK_ELEMENT* e);
bool network_element_has_flux(const _NETWORK_ELEMENT* e);

// "***  Network elements  ***" with one row per listed element (L and FEM
// always; others with a positive ID and WRITE_OUTPUT), each also a row of
// "output.json". Nothing without a network.
void print_network_elements(FILE* out, int32_t wide);
