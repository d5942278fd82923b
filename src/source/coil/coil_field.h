// The field of a list of coil entries at many points, on the job's threads.
#pragma once

#include <cstdint>

#include "source/coil/coil_elements.h"

struct _MOTION;

// True for an entry that produces field: no divisions (not a pick-up
// path), or a rectangle or race-track assembly, which always does.
bool coil_entry_is_field_source(const _FIELD_PARAMETER& entry, int32_t type);

// A and B (either may be null) at n global points (x, y, z consecutive) of
// the field entries among entries[0..count-1] (types: their type ids), at
// unit amplitude: each point is mapped into its entry's coordinate system,
// the element evaluated and the result turned back and summed in entry
// order. Runs on threads threads (1 or less: serial); each point is summed
// by one thread in the same order whatever the count, so the result does
// not depend on it. Allocates nothing.
void coil_entries_field(const _FIELD_PARAMETER* entries, const int32_t* types, int32_t count,
                        int64_t n, const double* points, double* a, double* b, int32_t threads);

// The same for the entries moved by motion at its current state (rotation
// about its axis, then the shift); a null motion leaves them at rest.
void moved_coil_entries_field(const _FIELD_PARAMETER* entries, const int32_t* types,
                              int32_t count, const _MOTION* motion, int64_t n,
                              const double* points, double* a, double* b, int32_t threads);

// The same with the mesh moved against the coils by mesh (a state of the run's
// MESH_MOTION_for_COIL, or null for a mesh at rest) in place of that motion's current state.
void moved_coil_entries_field_in_mesh(const _FIELD_PARAMETER* entries, const int32_t* types,
                                      int32_t count, const _MOTION* motion, const _MOTION* mesh,
                                      int64_t n, const double* points, double* a, double* b,
                                      int32_t threads);
