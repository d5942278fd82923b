// The flux-density (BMAG) and current-density (CURR) records of an output
// step, written through the output-writer table into a post file: element
// rows at the element centres, node rows averaged over the output-material
// elements that hold the node.
//
// Job thread only, outside every parallel region.
#pragma once

#include <cstdint>

struct _BLOCKED_FILE;
struct _V_ELEMENT;
struct _NODE;

// The field of the COIL sources at an element centre / a node: mode 0 the
// sources whose region code equals code, 1 those whose code differs, 2 all.
void source_field_at_element(double time, const _V_ELEMENT* element, double B[3], int32_t mode);
void source_field_at_node(double time, const _NODE* node, double B[3], int32_t code, int32_t mode);

// BMAG by post_file_magnetic: 1 total field, -1 reaction field, 2 source
// field, 3 a CSV table of the element centres, 11 with the magnetic energy
// density as fifth element value. Node rows of a two-dimensional model
// carry FLUX, the value of A along the edges at the node.
void write_flux_density_record(_BLOCKED_FILE* file, int32_t step, double time);

// J and the Joule density Q at a point: source current of the conductor
// sources, or the eddy current of a conducting material (not in static runs
// without STEADY_CURRENT). Returns 0 without current, 1 for eddy current.
// Output evaluations never add to the sources' accumulated losses.
int32_t element_current_density(const _V_ELEMENT* element, double a, double b, double c,
                                double J[3], double* Q);

// CURR: element rows {J, |J|, Q} of elements with current, then of the
// thin-conductor and shell-coil faces of output surface materials; node rows
// averaged (a sixth value, the node potential, with STEADY_CURRENT and
// PHI_OPTION).
void write_current_density_record(_BLOCKED_FILE* file, int32_t step, double time);
