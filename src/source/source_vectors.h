// The sources in the system-matrix phase: every source's load vector at
// unit amplitude, the conductor resistances and the coil inductance
// matrices, and the work file "load_vector" that keeps them for the later
// phases and for later runs in the same folder.
//
// "load_vector" (binary, native byte order, no padding) holds groups:
//   header: int32 unknowns (single group), or int32 step, int32 count
//           (step groups of electro-static or conduction runs with
//           temperature dependence);
//   per source in table order: int32 series id, int32 has vector; with a
//           vector: int32 m, m int32 0-based indices, m float64 values, and
//           for a COIL source its source-edge values (float64 each);
//   form A (no NETWORK, and potential conductors k > 0 or a thermal run):
//           the k x k float64 matrix of the resistance slot;
//   form B (every other run): s float64 resistances, then the s x s float64
//           coil inductance matrix (s = number of sources);
//   with a CIRCUIT: its four matrices.
#pragma once

#include <cstdint>

#include "io/files.h"

struct _FIELD_SOURCE;
struct _SPARSE_VECTOR;
struct _V_ELEMENT;

// Builds every source's load vector (scaled by region_factor), the
// resistance array (one value per source index) and the three coil
// inductance matrices of field_sources; n is the number of system
// unknowns. Conductor resistances are printed to "output".
void make_source_vectors(int32_t n);

// The load vector of one conductor source (ELMCUR, MAGNET, SDEFCOIL,
// PHICOIL, DCCURR) over n unknowns, built in the caller's dense work vector
// of n doubles; *resistance (null for MAGNET) gets the Joule power of the
// source at its part currents, scaled by region_factor. A new vector.
_SPARSE_VECTOR* make_conductor_source_vector(_FIELD_SOURCE* source, int32_t n, double* dense,
                                             double* resistance);

// The element routine of the conductor kinds: element_values[k] =
// integral of N_k . J over the element (edge basis N_k, the part's current
// density J from the source's point routine at scale 1), and *joule +=
// integral of the Joule density where the part conducts.
void conductor_element_vector(_FIELD_SOURCE* source, const void* part, const _V_ELEMENT* element,
                              double* element_values, double* joule);

// The integration of conductor_element_vector for a part whose edge
// values and conductivity switch g (0: no Joule power) are known.
void integrate_conductor_element(_FIELD_SOURCE* source, const void* part,
                                 const _V_ELEMENT* element, const double* edge_values, double g,
                                 double* element_values, double* joule);

// dense[unknown - 1] += s_k x values[k] x coefficient over the A_EDGE links
// of every edge k of element, s_k the edge's orientation in the element.
void scatter_conductor_element_vector(const _V_ELEMENT* element, const double* values, double* dense);

// Per time step with moving coils driven by a circuit (CALC_IND 1): the coil
// inductance matrix for the present coil positions and load vectors; the one
// it replaces becomes coil_inductance_previous.
void update_coil_inductance_matrix();

// Writes the single group of "load_vector" (header: the unknown count).
void write_source_vectors(int32_t unknowns);
// Appends one step group to the open "load_vector".
void append_source_vectors(int32_t count, int32_t step);
// The per-source part and the table arrays of one group.
void write_source_records(_BLOCKED_FILE* file);

// Reads the single group of "load_vector" back into the table, for a system
// of `unknowns` unknowns; does nothing in electro-static or conduction runs
// with temperature dependence. The whole group is read and checked first:
// a header other than unknowns, a series id other than the table's at its
// position, a count or index outside the system, a file that ends early or
// a group that is not followed by the end of the file replaces nothing and
// ends the job with "File load_vector is incorrect." ("stderr", "check",
// std::logic_error). An open failure is reported by open_file.
void read_source_vectors(int32_t unknowns);

// Step groups: reads the groups of the open file in order until the one of
// step, which replaces the table's values; checked like the single group.
void read_source_vectors_for_step(int32_t step);
