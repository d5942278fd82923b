// The load vector of a COIL source under POTENTIAL 4: the conductors carry
// node potentials only and are driven by the coil's potential on every edge.
#pragma once

#include <cstdint>

struct _FIELD_SOURCE;

// a_edges[k - 1] = the line integral of the coil's A (unit amplitude) along
// the edge of source-edge number k, for every edge of every volume element;
// edge_marks: one entry per mesh edge (work).
void external_field_source_A_on_edges_direct_current(const _FIELD_SOURCE* source, double* a_edges,
                                                     int32_t* edge_marks);

// b[0..n-1] = -C_phi,a a_edges: the node-edge couplings of the conductivity
// element matrices ("element_c_matrices") against the edge values, into the
// rows of the nodes' PHI_NODE unknowns (a_edges filled first).
void load_vector_by_external_field_source_direct_current2(int32_t n, const _FIELD_SOURCE* source,
                                                          double* b, double* a_edges,
                                                          int32_t* edge_marks);
