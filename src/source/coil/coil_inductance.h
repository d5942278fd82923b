// The inductances between COIL series: the flux that the winding of one
// series (its pick-up entries, the "-" forms and the integration parts of
// rectangle and race-track coils) links in the field of another at unit
// amplitude, and the correction of the matrix by the part of the flux the
// source edges carry.
//
// The matrix is n x n row-major by the sources' running index, n the number
// of field sources; only COIL-COIL entries of the lower triangle are
// written. The public routines (calculate_coil_inductances,
// calculate_mutual_coil_inductances, subtract_edge_flux_from_inductances)
// are declared in source/source_services.h.
#pragma once

#include <cstdint>

struct _COIL_SOURCE;
struct _FIELD_PARAMETER;

// The flux linkage (Wb) of one pick-up entry of type type in the field of
// field (at unit amplitude); 0 for an entry that is no pick-up path or a
// type that carries none. evaluations counts the field evaluations. A rule
// count above the largest Gauss rule ends the job naming series_id.
double coil_entry_flux_linkage(const _COIL_SOURCE* field, const _FIELD_PARAMETER& entry,
                               int32_t type, uint32_t series_id, int64_t* evaluations);

// The sum over the pick-up entries of winding in the field of field, as the
// inductance pass adds them (entries giving exactly 0 are left out).
double coil_winding_flux_linkage(const _COIL_SOURCE* field, const _COIL_SOURCE* winding,
                                 uint32_t series_id, int64_t* evaluations);
