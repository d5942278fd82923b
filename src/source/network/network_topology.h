// The loop structure of the network: a spanning tree of its graph, one loop
// per element outside the tree (an independent element), the element
// currents as signed sums of loop currents, the network unknowns of the
// field system, and the "Network structure" listing.
//
// The field system does not solve for node voltages: the unknowns are one
// loop current per independent element that is not a current source (link
// code CIRCUIT_CURRENT) and one voltage per capacitor (CAPACITOR_VOLTAGE). Job thread only.
#pragma once

#include <cstdint>
#include <cstdio>

// Every VR, VPS, CPS element and switch schedule gets the time function of
// its TIME_ID (an unknown TIME_ID ends the job in find_time_function). A job
// with both a CIRCUIT and a NETWORK is refused here.
void resolve_network_time_functions();

// The tree, the loops, the listing into "output"; an independent element
// whose ends the rest of the network does not join ends the job: "The
// network element ( ID=<id> ) does not close a loop." (std::logic_error).
void analyse_network();
void build_network_tree();
void build_network_loops();
void print_network_structure(FILE* stream);

// Static runs: last unchanged (the network is solved by itself). Otherwise
// one unknown per loop in the order of the independent elements, then one
// per capacitor in input order; fills the coupling and voltage lists and
// hands each FEM element's list to its field source. Returns the new last.
int32_t number_network_unknowns(int32_t last);

// The given initial capacitor voltages and VPS initial currents into x
// (unknown k at x[k - 1]).
void apply_network_initial_values(double* x);
