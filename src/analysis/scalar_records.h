// The post records of the scalar-potential analyses, written through the
// output-writer table from the node values of one solved step: the "ELEC"
// section of the electric analyses (field, flux or current density, energy
// or Joule density, potential) into the "electric" post file, the "TEMP"
// section of steady heat conduction (heat flux, temperature) into the
// "heat" post file, and the element Joule heat of a conduction step for the
// HEAT record.
//
// Element rows are written for every volume element of an output material,
// at the element's reference centre; an element whose material has no
// tensor of the analysis (outside the solved region) writes zeros. Node
// rows are plain averages over the output-material elements of the
// analysis that hold the node; a node held by none of them gets no row
// (its value was never solved for).
//
// Job thread only, outside every parallel region.
#pragma once

#include <cstdint>

struct _BLOCKED_FILE;

// values: one potential (temperature) per node, in node-table order.
// ELEC: element rows {v, |v|, w} and node rows {v, |v|, phi}, v = D = eps E
// (electro-static) or J = sigma E (conduction) with E 1 of
// "10_3_Post_Files", the field E = -grad phi with E 2; w = D . E / 2 or
// J . E.
void output_ELEC_results(_BLOCKED_FILE* file, int32_t step, double time, const double* values);

// In the AC variant the node values are those of one output phase; ELEC
// takes the permittivity in both kinds (D, D . E / 2).
//
// CURR (AC variant): element rows {v, |v|, J . E} and node rows {v, |v|,
// phi}, v = J = sigma E with E 1, the field E with E 2.
void output_CURR_results(_BLOCKED_FILE* file, int32_t step, double time, const double* values);

// TEMP: element rows {q, |q|} and node rows {q, |q|, T}, q = -k grad T.
void output_thermal_results(_BLOCKED_FILE* file, int32_t step, double time, const double* values);

// Joule heat of every volume element, phi_e^T K_e phi_e (W), into heat
// (layout of element_heat: the volume elements, then one zero per
// thin-conductor and shell-coil face), of the conductivity in both kinds
// (none in the static electro-static analysis).
void scalar_joule_heat(const double* values, double* heat);
// The cycle average 1/2 Re(J . E*) of the AC variant per element, of the
// node phasors' real and imaginary parts, in the layout of scalar_joule_heat.
void scalar_cycle_average_joule_heat(const double* re, const double* im, double* heat);
