// The numbered system of the scalar-potential analyses, shared by the units
// of the analysis: scalar_analysis.cpp numbers, assembles, solves and lists
// it; scalar_work_files.cpp keeps it in the work files between phases
// ("potentials", "system_matrices", "load_vector", "solutions"), so that
// each phase can run in a job of its own. Job thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct _FIELD_SOURCE;
struct _NODE;
struct _S_ELEMENT;
struct _V_ELEMENT;

constexpr int32_t SCALAR_NONE = -1;

// What holds a given unknown: a source (its amplitude) times a factor.
struct _SCALAR_GIVEN {
  int32_t source;  // table position
  double factor;   // POTNODE: the entry's potential; else 1
};

// One term of a node's value: coefficient times a free unknown, or times a
// given unknown (its factor times its source's amplitude).
struct _SCALAR_TERM {
  int32_t unknown;  // 0-based
  int32_t given;    // 0 free, 1 given
  double coefficient;
};

struct _SCALAR_SYSTEM {
  int32_t n = 0;                   // free unknowns
  // The numbering's own unknowns: a node tied to others (a periodic partner,
  // a servo-linked node) has neither and takes its terms from them.
  std::vector<int32_t> free_of;    // per node: 0-based free unknown or SCALAR_NONE
  std::vector<int32_t> given_of;   // per node: 0-based given unknown or SCALAR_NONE
  // What every node's value is made of: terms[term_start[i] .. term_start[i
  // + 1]) of node i; none for a node outside the analysis or held at 0.
  std::vector<int32_t> term_start;
  std::vector<_SCALAR_TERM> terms;
  std::vector<_SCALAR_GIVEN> given;  // per given unknown
  std::vector<int32_t> floating_of;  // per source: free unknown of a floating conductor
  std::vector<std::vector<const _S_ELEMENT*>> surfaces;  // per source
  std::vector<const _V_ELEMENT*> elements;               // elements that carry the property
  std::vector<std::vector<int32_t>> rows;                // scratch: lower columns per row
  std::vector<int32_t> row_start, columns;               // lower pattern, diagonal last, 1-based
  std::vector<double> values;
  // The AC variant: the second block, the matrix of the other property
  // (permittivity in conduction, conductivity in the electro-static kind).
  std::vector<double> second_values;
  std::vector<std::vector<double>> unit_loads;  // per source: free load at amplitude 1
  // A digest of what the system is made of in this input (the element and
  // surface matrices, the source vectors, the given factors): the later
  // phases hold the work files to it.
  uint64_t model_digest = 0;
  bool numbered = false;
  bool assembled = false;
};
extern _SCALAR_SYSTEM scalar_system;

// scalar_ties.cpp: numbers the nodes that no source holds, after the
// given unknowns and the floating conductors (free_of, given_of as they
// stand, from 0 up to last): periodic partners share one value (with the
// sign of an antiperiodic condition), the tied node of a servo link takes
// its retained nodes' terms times the link's coefficients, the outer
// boundary holds 0 when held_outside. Then the terms of every node. Returns
// the free unknown count; *held tells whether any node is held. Partners or
// links that cannot be honoured end the job naming the nodes.
int32_t number_tied_scalar_nodes(const std::vector<unsigned char>& reached, int32_t last,
                                 bool held_outside, bool* held);
// The terms of node i, for a loop over [first, end).
inline const _SCALAR_TERM* scalar_terms_begin(const _SCALAR_SYSTEM& s, size_t i) {
  return s.terms.data() + s.term_start[i];
}
inline const _SCALAR_TERM* scalar_terms_end(const _SCALAR_SYSTEM& s, size_t i) {
  return s.terms.data() + s.term_start[i + 1];
}

// scalar_analysis.cpp: the surface elements of a source's SMAT_ID (none:
// the job ends naming the source); the elements that carry the analysis's
// property into scalar_system.elements, once the elements of the EPOTVOL
// and HEATVOL sources are found in the mesh (else the job ends naming the
// source and the element); the digest of the present input.
std::vector<const _S_ELEMENT*> scalar_source_surface(const _FIELD_SOURCE* source, int32_t smat_id);
void collect_scalar_elements();
uint64_t scalar_model_digest();
// visit(given a, given b, K_ab) for every ordered pair of nodes of an
// element (or heat-transfer face) that are both held by given unknowns.
void scalar_given_couplings(const std::function<void(int32_t, int32_t, double)>& visit);

// The element matrices handed to visit(element nodes, count, K, K2): K of
// the analysis tensor and, in the AC variant, K2 of the second tensor (null
// otherwise); heat-transfer faces follow the elements (K2 null).
using SCALAR_MATRIX_VISIT = std::function<void(_NODE* const*, int32_t, const double*, const double*)>;
void scalar_element_matrices(const SCALAR_MATRIX_VISIT& visit);
// The element vectors of source k at amplitude 1 (see scalar_analysis.cpp).
void scalar_source_vectors(int32_t k, const std::function<void(_NODE* const*, int32_t, const double*)>& visit);
// A volume source's volume mean of the node values and the charge it puts
// in at amplitude a.
void scalar_volume_source_result(const _FIELD_SOURCE* s, double a, const std::vector<double>& phi,
                                 double* mean, double* total);
// The area of a floating conductor and its flow per unit amplitude (the
// area when the amplitude is a charge density).
double scalar_conductor_area(int32_t k);

// scalar_ac.cpp: the AC variant (STATIC 2 or 3 with AC 1) solves one
// complex system, Y = K + j w K2 (conduction) or K - j K2 / w (electro-
// static), at the run's angular frequency; sources are the phasors
// A e^(j PHASE) of their time functions.
bool scalar_ac_variant();
// The factor of K2 in Y: j times it.
double scalar_second_factor();
// The phasor of a source (0 without a time function).
void scalar_source_phasor(const _FIELD_SOURCE* source, double* re, double* im);
void solve_scalar_ac();
// scalar_analysis.cpp: the system as a matrix of the solver (complex pairs
// Y in the AC variant); the caller frees it.
struct _SPARSE_MATRIX;
_SPARSE_MATRIX* scalar_sparse_matrix();
// scalar_analysis.cpp: the post records (ELEC, CURR in the AC variant, TEMP,
// the Joule heat) of the given steps; phi: the node values of the step.
struct _SCALAR_POST_STEP {
  int32_t step;
  double time;
  const double* phi;
};
void write_scalar_post_records(const std::vector<_SCALAR_POST_STEP>& steps);
// The HEAT record of one step holding heat (the layout of element_heat),
// the AC variant's cycle average at the time of one period.
void write_scalar_average_heat(int32_t step, double period, const double* heat);
void print_scalar_ac_results();

// scalar_work_files.cpp.
// The matrix phase: the node and source lists of the numbering into
// "potentials" (written, the pools freed, read back).
void write_scalar_links();
// A later phase of a job without the matrix phase: "potentials" read and
// the numbering rebuilt from its lists; lists the numbering cannot have
// made, or that do not fit the input's sources, end the job.
void read_scalar_links();
// The matrix phase: the pattern, values and digest into "system_matrices",
// the unit loads into "load_vector".
void write_scalar_matrix_files();
// The solve of a job without the matrix phase: both files read back and
// held to the numbering and to the digest of the present input.
void read_scalar_matrix_files();

// "solutions": the links block, the header, the digest, then per solved
// step {step, time, free solution, the amplitude of every source}.
void open_scalar_solutions();
void write_scalar_solution(int32_t step, double time, const std::vector<double>& x);
void close_scalar_solutions();

struct _SCALAR_STORED_STEP {
  int32_t step;
  double time;
  std::vector<double> x;
};
// Post-processing: the stored steps that are output steps of the input;
// a file of another numbering, digest, time axis or time functions, and an
// output step it lacks, end the job naming what to rerun.
std::vector<_SCALAR_STORED_STEP> read_scalar_solutions();
// The AC variant: one record {1, 0, the complex free solution as pairs,
// the phasor of every source}; read back it is held to the phasors of this
// input.
void write_scalar_ac_solution(const std::vector<double>& x);
std::vector<double> read_scalar_ac_solution();

// The amplitude of a source's time function at t (0 without one).
double scalar_source_amplitude(const _FIELD_SOURCE* source, double t);
