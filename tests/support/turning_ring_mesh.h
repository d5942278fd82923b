// Test support: the native mesh of a conducting ring under a loop, a stack
// of identical sectors about the z axis, so that a turn of one sector maps
// the mesh onto itself.
#pragma once

#include <cstdint>
#include <string>

// Air (material 2, a coil's region) round a ring 5 mm thick between radii
// of 3 and 9 cm (material 3) of `sectors` sectors; wedges close the stack on
// the axis. The air reaches 14 cm and +-8 cm.
std::string turning_ring_mesh(int32_t sectors);
