// Services around the sliding-face table that other subsystems call: the
// starting values of the interface unknowns, the moving-side edge values of
// the FFT output and their unknowns of their own, the release of the
// models' sliding arrays, and the slip of the rotor in AC runs.
// Job thread only.
#pragma once

#include <cstdint>

#include "boundary/sliding_faces.h"

struct _MESHED_MODEL;

// Starting values of the interface unknowns x[first] .. x[first + m - 1]
// (m the table's added unknowns), face after face: a disconnected variable
// is set to 0; a zero variable that is not disconnected, among the
// segment-edge variables of its face and with non-zero variables of the
// same face before and after its zero run, is interpolated linearly between
// them (neighbours at distances D before and E after weigh E / (D + E) and
// D / (D + E)), and the row windows of the run are evened out to their
// means. Zero runs that reach a face end, and zero row-edge variables, keep
// their value.
void fill_zero_sliding_values(const _SLIDING_FACES* table, int32_t first, double* x);

// The value sum(coefficient x solution[unknown - 1]) of every moving-side
// edge entry whose mesh edge has an unknown list, the k-th such edge over
// all faces into output[k stride]; returns the number written. A link to an
// unknown outside 1 .. length ends the job (logic error).
int32_t sliding_edge_values(const _SLIDING_FACES* table, const double* solution, int32_t length,
                            double* output, int32_t stride);

// Every moving-side edge gets one link {1, first + s + k + 1, A_EDGE} of its
// own (s the edges of earlier faces with a moving side, k its entry); the
// node entries keep their links. Returns the number of edges numbered.
int32_t assign_sliding_edge_unknowns(_SLIDING_FACES* table, int32_t first);
// The edge entries of the moving sides: the unknowns that
// assign_sliding_edge_unknowns numbers.
int32_t moving_side_edge_count(const _SLIDING_FACES* table);

// Releases the two sliding arrays of every model of the chain from first.
void free_sliding_mesh_data(_MESHED_MODEL* first);

// SUBERI of the first sliding motion: the rotor's slip in AC runs. Refused
// (logic error) without a sliding motion or with a slip of 0, which would
// divide the rotor's circuit terms by zero.
double first_sliding_motion_slip();
