// The compact mode of the solve: the mesh view and the unknown lists are
// replaced by the part that the steps evaluate (conducting elements, nodal
// force regions, moving coil surfaces, impedance surfaces, with their nodes
// and edges, renumbered consecutively), and brought back whole for
// post-processing. Works on a single meshed model.
#pragma once

#include <cstdint>

#include "mesh/mesh_records.h"
#include "potential/unknown_list.h"

// Replaces the full tables and lists by the compact ones and sets the flag.
void read_compressed_potentials();

// When the compact mode was entered: frees the compact tables and lists and
// reads "mesh_data" and "potentials" whole. The flag stays set. Otherwise
// nothing.
void reload_mesh_and_potentials();

// Whether the compact mode was entered in this job.
bool compact_mode_active();
void reset_compact_mode();

// For the network's renumbering: a non-null list is counted as the next
// kept list with its entries.
void number_compact_entity(const _UNKNOWN_LIST* list);

// What the compact mode asks of the nodal-force regions: their elements
// (when the flag word of the first region is 0), and the turning of their
// element pointers into positions and back around the reload.
int32_t force_region_elements(_V_ELEMENT*** elements);
void rebase_force_element_pointers();
void restore_force_element_pointers();
