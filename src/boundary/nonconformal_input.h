// NONCONFORMAL_CONDITION of block "14_Periodic_Boundary_Conditions": the
// surfaces at which two parts of the mesh meet without matching node for
// node, joined at zero displacement by the sliding-surface machinery. Read
// into nonconformal_faces (boundary/sliding_faces.h) when QUAD_TRI is 2.
#pragma once

#include <cstdint>

// Fills nonconformal_faces from the JSON block or from the cards that follow
// the periodic conditions' cards; card input also adds the faces to the
// converted document. QUAD_TRI other than 2: nothing is read, and a JSON
// NONCONFORMAL_CONDITION is refused (no one would read it).
// Refused (json_key_error / json_block_error naming the key, card_error):
// TYPE outside 1..5 (cards 1..3) or absent, SYMMETRY outside 0..1 (cards
// -1..1), DIVISION below 1 or absent, FITNESS outside [0, 0.5), MESH_NO
// below 0, a face without SURFACE_CONDITION (it would join nothing), a
// surface without SMAT_ID, MOVING_DIRECTION_MAT_ID or LINE_INPUT, faces of
// one table that mix LINE_INPUT with material faces, a START_END_XYZ row of
// fewer than six values or without its DIVISION, a line division below 0,
// N_FACES below 1 or beyond what the card file holds, SMAT_ID -1 on the
// first card without LINE_INPUT. Returns 0.
int32_t read_nonconformal_condition();
