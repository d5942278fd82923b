// Flux loops (MAG_FLUX) and current-flux surfaces (CUR_FLUX) of block
// "11_Print_Output": their set-up on the current mesh view, their values
// for the present solution, their tables in "output", their release.
//
// Flux of a loop: the sum of its edges' values with their orientation, the
// discrete circulation of A, which is the flux of B through any surface
// spanned by the loop. Current through a surface: J . n integrated over the
// surface elements of its material, J taken in the volume element that has
// the surface element as a face (the first conducting one).
#pragma once

#include <cstdint>
#include <string>

// Loops given by node lists (READ_OPTION 0) get the edges between
// consecutive nodes; loops of line elements (1) are read from the mesh
// files. A node id that is not in the mesh: "Node No.<id> of flux loop <k>
// is not found." and two nodes not joined by an edge: "Nodes <a> and <b> of
// flux loop <k> are not joined by an edge." (std::invalid_argument).
void setup_flux_loops();

// What to change when a loop's nodes are not joined by an edge because the
// elements between them carry a scalar potential; empty otherwise.
std::string scalar_region_loop_hint();
void free_flux_loops();
// Flux of every loop into mag_flux_loops.loop_fluxes and the table
// "Magnetic fluxes of flux loops" in "output".
void calculate_flux_loops(double time);

// Finds the surface elements of every surface material and the volume
// element each one bounds. A surface without elements: "Surface material
// <id> of CUR_FLUX has no surface elements." (std::invalid_argument).
void setup_current_flux_surfaces();
void free_current_flux_data();
// Current through every surface into cur_flux_surfaces (surface_currents
// and each surface's current), the table "Current fluxes through surfaces"
// in "output" and, with WRITE_OPTION 2, its rows in "current_flux".
void calculate_current_fluxes(double time);
