// The DISP record of a deforming mesh: at every output step, each node of
// every deform set with its displacement from the mesh as read.
#pragma once

#include <cstdint>

struct _BLOCKED_FILE;

// One DISP step into file ("disp"): rows "DISP - DX, DY, DZ, - NODAL" of
// the deform-set nodes, d = present position - position as read (m).
void write_displacement_record(_BLOCKED_FILE* file, int32_t step, double time);
