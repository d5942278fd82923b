// The DISP record of a deforming mesh and of moving coils: at every output
// step, each node of every deform set with its displacement from the mesh
// as read, and each node of the bricks that draw a moving coil in the post
// geometry with its way from there to where its motion has put it.
#pragma once

#include <cstdint>

struct _BLOCKED_FILE;

// One DISP step into file ("disp"): rows "DISP - DX, DY, DZ, - NODAL" of
// the deform-set nodes, d = present position - position as read (m), then
// of the moving coils' brick nodes (numbered as the post geometry numbers
// them).
void write_displacement_record(_BLOCKED_FILE* file, int32_t step, double time);
