// The listing of the unknown links of every edge and node in "output".
#pragma once

#include <cstdint>
#include <cstdio>

// "Edge potentials" then "Node potentials": per edge or node that has links,
// its number and each link's name, unknown number and coefficient.
void print_unknown_links(FILE* out);

// The nonzero node values of V (node_scalar_potential at velocity 0), five
// per line; with option 2 also the gauge variable (analysis variants 2-5)
// or the charge variable (variant 6).
void print_node_potentials(FILE* out, int32_t option);
