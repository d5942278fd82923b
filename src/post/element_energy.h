// Magnetic energy and Joule heat of the volume elements for the present
// solution, their sums per material and their tables in "output".
//
// Per-material arrays hold no_mat_ids values in material-table order. The
// passes over the elements are parallel: each thread sums into its own
// per-material slot, then one reduction in thread order.
#pragma once

#include <cstdint>
#include <cstdio>

#include "mesh/mesh_records.h"

// Energy W = int (B.H - w') dV and co-energy W' = int w' dV of the element
// (J), w' the co-energy density of the material law at B (1/2 B.H for a
// linear law; vacuum for an element without magnetic law). Integrated with
// the type's active Gauss rule. Re-entrant.
void element_magnetic_energy(const _V_ELEMENT* element, double* energy, double* coenergy);
// The same from given edge values (signed as element_edge_values gives them).
// Inside a COIL source's region B is curl A of the values plus the coil's
// own field at its present amplitude (the values hold the reaction only).
void element_magnetic_energy_of(const _V_ELEMENT* element, const double* values, double* energy,
                                double* coenergy);

// The energy and co-energy tables of a job: alloc zeroes them (no_mat_ids
// entries each), free releases them; repeated calls are harmless.
extern double* magnetic_energy_per_material;
extern double* magnetic_coenergy_per_material;
void alloc_magnetic_energy();
void free_magnetic_energy();

// Sums the energies of the elements into the tables; returns the total
// energy (J).
double calculate_magnetic_energy(const _V_ELEMENT* elements, int32_t count);

// "*** Total magnetic energy in regions" in "output": per material with a
// non-zero energy, then the total, each times mesh_symmetry_factor; every
// material's energy, co-energy and B.H/2 energy, and their totals, go to
// "output.json".
void print_total_magnetic_energy(FILE* stream, double total);

// Joule heat int J.E dV of an element (W) from the present solution.
double element_joule_heat(const _V_ELEMENT* element);

// Joule heat of every conducting element into per_element (one entry per
// element, 0 where the material has no conductivity) and summed per
// material into per_material; returns the total (W). dt is the length of
// the step the heat belongs to (kept for the heat averaging; the values are
// those of the present state). Output evaluations call this and never add
// to the sources' accumulated losses.
double average_joule_heat_in_elements(const _V_ELEMENT* elements, int32_t count,
                                      double* per_element, double* per_material, double dt);

// Cycle-averaged Joule heat of an AC solution: 1/2 Re(J . E*) integrated,
// with E = -j omega (A + grad V) from the complex vector x ((re, im) pairs;
// null: solution and second_solution). Per element and per material as
// above; returns the total (W).
double element_joule_heat_ac(const _V_ELEMENT* elements, int32_t count, double omega,
                             const double* x, double* per_material, double* per_element);

// Time averages over one cycle of an AC solution x ((re, im) pairs; null:
// solution and second_solution), per material as above; each returns the
// total (J):
// electric energy 1/4 int eps |E|^2 dV, E = -j omega (A + grad V), from the
// permittivity of the material (0 without one);
double element_electric_energy_ac(const _V_ELEMENT* elements, int32_t count, double omega,
                                  const double* x, double* per_material);
// magnetic energy, the mean of the energies of the real and the imaginary
// field (for a linear law 1/4 int nu |B|^2 dV).
double element_magnetic_energy_ac(const _V_ELEMENT* elements, int32_t count, double omega,
                                  const double* x, double* per_material);

// The rows of the thin-conductor surface materials in a Joule-loss table:
// "SMAT_ID  Q" for each with a loss (per_surface_material: no_smat_ids
// values, times factor), and a row of the result document's
// "surfaceHeatData" for each, with or without a loss.
void print_surface_material_losses(FILE* stream, const double* per_surface_material, double factor);

// "*** Total Joule heatin loss in regions" in "output": per material with a
// conductivity, then the total, each times mesh_symmetry_factor.
// per_surface_material (no_smat_ids values, or null): rows of the surface
// materials with a loss, after the volume materials. sources: the losses
// the sources' table lists (W, not scaled), which the total holds too.
void print_total_joule_loss(FILE* stream, double total, const double* per_material,
                            const double* per_surface_material, double sources);

// The electric energy of a job with electric-field terms: the table
// (no_mat_ids entries) is zeroed by alloc and released by free; repeated
// calls are harmless.
extern double* electric_energy_per_material;
void alloc_electric_energy();
void free_electric_energy();
// W_e = 1/2 int E . eps E dV of the element (J), E of the present solution
// (element_E_at_point) and eps the permittivity of its material (0 without
// one). Re-entrant.
double element_electric_energy(const _V_ELEMENT* element);
// Sums the element energies per material into the table; returns the total
// (J). Parallel as the magnetic energy.
double calculate_electric_energy(const _V_ELEMENT* elements, int32_t count);
// "*** Total electric energy in regions" in "output": per material with a
// permittivity, then the total, each times mesh_symmetry_factor; every
// material's row (energy and co-energy) and the total go to "output.json".
void print_total_electric_energy(FILE* stream, double total);
