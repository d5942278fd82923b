// The listing of the unknown links of every edge and node in "output".
#pragma once

#include <cstdio>

// "Edge potentials" then "Node potentials": per edge or node that has links,
// its number and each link's name, unknown number and coefficient.
void print_unknown_links(FILE* out);
