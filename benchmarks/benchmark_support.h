// Pieces the solver and matrix benchmarks share: timing, the machine's load,
// the triad bandwidth a kernel is held against, and the element matrices of
// a grid of cubes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "support/tetra_mesh.h"

struct _MATRIX_PROFILE;

// Seconds of wall time since start.
double seconds_since(std::chrono::steady_clock::time_point start);

// The machine's one-minute load average, so that a figure taken on a busy
// machine shows it; -1 when it cannot be read.
double load_average();

// Triad a = b + s c over three arrays of n doubles (24 n bytes a pass). The
// meter owns its arrays from the first pass until release_triad_arrays; best
// holds the largest rate seen per team size, in bytes per second.
struct TriadMeter {
  size_t n = 0;
  double *a = nullptr, *b = nullptr, *c = nullptr;
  std::map<int, double> best;
};

// One timed pass over n doubles per array with threads threads; returns the
// best rate of that team size so far. The arrays are allocated on the first
// pass with the n given there.
double triad_pass(TriadMeter* meter, size_t n, int threads);

// Frees the arrays; the rates seen stay in meter->best.
void release_triad_arrays(TriadMeter* meter);

// Makes a fresh folder /tmp/<prefix>XXXXXX/ and returns its path with the
// trailing slash; the caller keeps the string and points work_directory at it.
std::string make_work_folder(const char* prefix);

// The element library (Gauss rules 3, 7, 5; first-order types) and material
// queries of one linear air material without conductivity or permittivity,
// edge unknowns only: what the cube-grid element matrices are made of.
void set_up_air_job();

// Builds an n x n x n grid of cubes of side cell into mesh and writes the
// element H and C matrices of the current material queries into the work
// directory.
void write_cube_element_matrices(TetraMesh* mesh, int32_t n, double cell);

// The lower profile of the edge unknowns and the H matrix assembled into it
// from the element file written before; the caller frees both (std::free on
// the values, free_matrix_profile on the profile). The off-diagonal counts
// are left for the caller to set.
double* assemble_lower_h_matrix(_MATRIX_PROFILE** profile);
