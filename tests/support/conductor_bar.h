// The native mesh of a conductor bar in an air box, shared by the whole-job
// tests of conductor sources and circuits: 4 x 3 x 3 hexahedral cells of
// 1 cm, the bar the cells j = k = 1 (material 1) along x, air material 2.
// Quads with surface ids: 7 the bar's x = L end, 11 / 13 its y sides,
// 14 / 12 its z sides (the last two written turned over).
#pragma once

#include <string>

std::string conductor_bar_mesh();
// The same grid with all cells k = 1 conductor (material 1): a plate that
// fills the mesh along x and y, its y = 3 cm side the quads of surface 7.
std::string conductor_plate_mesh();
