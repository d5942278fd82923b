// Cycle averages of an AC solution listed in "output": the Joule loss, the
// magnetic and electric energies per material, and the integral averages
// of the electric-variant runs.
//
// x is the stored phasor, (re, im) pairs of the unknowns; omega the angular
// frequency. Job thread; the element passes fork their own OpenMP teams.
#pragma once

#include <cstdint>
#include <cstdio>

// "***      Total Joule heatin loss ( 1 cycle average ) in regions" with a
// row per material with a conductivity and the total, which holds the
// sources' listed losses (sources, W) too; nothing when the total is 0.
void print_average_joule_loss(FILE* out, double total, double sources, const double* per_material);

// "***      Total Joule heatin loss ( 1 cycle average ) in impedance_elements
// regions": a row per surface material with impedance faces (by SMAT_ID)
// and the total, also in the "impedanceHeatData" of "output.json".
// per_material holds no_smat_ids values.
void print_average_joule_loss_impedance(FILE* out, double total, const double* per_material);

// The cycle-average loss of the impedance faces of x, listed in the table
// above; nothing without impedance faces. Returns the total.
double average_impedance_losses(FILE* out, double omega, const double* x);

// "*** Average magnetic energy in regions" and "*** Average electric energy
// in regions": a row per material and the total.
void print_average_magnetic_energy(FILE* out, double omega, const double* x);
void print_average_electric_energy(FILE* out, double omega, const double* x);

// "*** Integral average quantities in regions": per material the average
// magnetic energy, electric energy and Joule loss over a cycle, a row per
// surface material with an impedance loss, and the totals (the Joule total
// with the impedance losses).
void integral_average_quantities(double omega, const double* x);
