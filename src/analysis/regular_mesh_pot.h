// The text file "regular_mesh_pot": the edge potentials of every
// regular-mesh region layer by layer, written after a steady-current solve
// so that a later run with more layers can start from them.
//
// Layout: the region count, then per region NDIV, the base node count, the
// base edge count, NDIV x base edges values of the transverse edges (layer
// by layer) and NDIV x base nodes values of the parallel edges, one
// "%30.16e" value a line; then one line "base_layer" and 16 hexadecimal
// digits per region, the digest of its base layer, which ties the file to
// the mesh it was written on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _REGULAR_MESH_POT_REGION {
  int32_t layers;
  int32_t base_nodes;
  int32_t base_edges;
  std::vector<double> transverse;  // layers x base_edges
  std::vector<double> parallel;    // layers x base_nodes
  uint64_t base_layer_digest;
};

// Reads the text of the file; anything that is not the layout above (a
// count the text cannot hold, a value that is no finite number, a short
// file, text after the last value) ends the job naming the file and what
// to rerun.
std::vector<_REGULAR_MESH_POT_REGION> parse_regular_mesh_pot(const std::string& text);

// Takes the unknown of every slot of the layer tables (after the
// numbering and the up-wind links of the matrix phase), for the writer and
// the reader, which run when the tables are gone.
void record_regular_mesh_unknowns();

// Writes the file from the solution x (the value of the first A_EDGE link
// of each slot's edge, without its coefficient; 0 for an empty slot), in
// place of the file of an earlier run. After a solve that did not converge
// the file is removed instead. Refused when the matrix phase did not run
// in this job.
void write_regular_mesh_pot(const double* x);

// Reads the file into x (n unknowns), the stored layers repeated repeats
// times: every region must have repeats times the stored layers and the
// stored base layer (its digest). Counts or a base layer other than the
// run's end the job saying what to rerun.
void read_regular_mesh_pot(double* x, int32_t n, int32_t repeats);
