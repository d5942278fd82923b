// The own field of the COIL sources inside their regions: there the
// solution holds the reaction field only, and what uses the flux density
// adds the coils' field to it.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/mesh_records.h"

// B += the sum over the COIL sources whose region code is region of their
// present amplitude times their unit field at the global point p. Nothing
// for region 0 or without COIL sources. Re-entrant (any thread).
void add_coil_field_of_region(int32_t region, const MY_POINT& p, double B[3]);

// The same at the reference point (a, b, c) of a volume element, with the
// element's region code: the coils' part of the element's whole flux
// density. Re-entrant.
void add_coil_field_in_element(const _V_ELEMENT* element, double a, double b, double c,
                               double B[3]);


// The edges of an element inside a COIL source's region that lie on the
// region's boundary hold the whole potential, the others the reaction's
// only: values (the element's signed edge values of the present solution)
// lose the coils' line integral along the boundary edges, so that all of
// them belong to the reaction field. Nothing for region 0. Re-entrant.
void remove_coil_part_on_region_boundary(const _V_ELEMENT* element, double* values);

// ---- AC phasors. In an AC run every source value at the phase phi is
// re cos phi - im sin phi (the real field of the phasor re + j im at phi),
// and the complex solution holds the coils' part with that phasor on the
// region's boundary edges. The forms below take explicit amplitudes, one per
// field source in table order (only COIL sources' entries are read), so
// that the real and imaginary parts of a phasor field get their own.

// re and im of every field source: AMPLITUDE (cos PHASE, sin PHASE) of its
// time function, the phasor of the AC load vector; 0 for circuit-driven
// sources.
void ac_source_phasors(std::vector<double>* re, std::vector<double>* im);

// add_coil_field_in_element and remove_coil_part_on_region_boundary at the
// given amplitudes. Re-entrant.
void add_coil_field_in_element_at(const _V_ELEMENT* element, double a, double b, double c,
                                  const double* amplitudes, double B[3]);
void remove_coil_part_on_region_boundary_at(const _V_ELEMENT* element, const double* amplitudes,
                                            double* values);
