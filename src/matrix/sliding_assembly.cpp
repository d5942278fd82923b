// Re-assembly of the sliding extension values from the element matrices.
#include "matrix/sliding_assembly.h"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "io/potential_gauge.h"
#include "io/thread_settings.h"
#include "matrix/assembly_engine.h"
#include "matrix/element_matrices.h"
#include "matrix/element_matrix_file.h"
#include "matrix/element_walk.h"
#include "matrix/lamination_matrices.h"
#include "matrix/matrix_profile.h"
#include "matrix/matrix_services.h"
#include "matrix/sparse_matrix.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "property/mat_property.h"
#include "property/temperature_depend/sigma_curves.h"
#include "source/source_services.h"

namespace {

// How one re-assembly weighs the blocks of an element matrix. A block whose
// flag is off adds nothing; the factors include region_factor.
struct SlidingWeights {
  bool edge_edge, node_edge, node_node;
  double ee, ne, nn;
  int32_t node_code;  // PHI_NODE or GAUGE_NODE
  bool node_rows;     // the records carry node rows
};

struct SlidingContext {
  const int32_t* row_start;  // the parent's arrays, extension rows behind
  const int32_t* columns;
  int32_t n;     // regular rows
  int32_t base;  // the parent's nnz: the first extension position
  int32_t width;  // 2 for complex values
  int32_t part;   // 0 the real part, 1 the imaginary part of complex values
  int32_t block;  // SLIDING_BLOCK
  bool asymmetric;
  SlidingWeights w;
  const unsigned char* mask;  // periodic correction, or null
  double x;                   // periodic correction factor
  bool periodic;
};

bool element_taken(int32_t block, const _V_ELEMENT* e) {
  switch (block) {
    case SLIDING_H: {
      double nu[9], nu_imag[9];
      return matrix_material_queries.linear_reluctivity(e, nu, nu_imag);
    }
    case SLIDING_C:
    case SLIDING_C_COMPLEX:
      return mesh_settings.materials.has_conductivity(e->material) != 0;
    case SLIDING_E:
    case SLIDING_E_GAUGE:
      return mesh_settings.materials.has_permittivity(e->material) != 0;
    default:
      return true;
  }
}

void require_count(int32_t count, int64_t expected) {
  if (count != expected)
    fail_runtime_error("An element matrix of a sliding element does not fit its element (" +
                       std::to_string(count) + " values for " + std::to_string(expected) + ").\n");
}

// The weighted value of one link pair, false when its block is not taken.
bool weighted(const SlidingWeights& w, int32_t block, double x, double d, double* v) {
  if (block == BLOCK_EDGE_EDGE) {
    *v = x * d * w.ee;
    return w.edge_edge;
  }
  if (block == BLOCK_NODE_EDGE) {
    *v = x * w.ne;
    return w.node_edge;
  }
  *v = x * d * w.nn;
  return w.node_node;
}

// Adds the pair (a, b) of value v at its extension position, by the mask
// rule of the periodic correction when the context has one.
void add_pair(const SlidingContext& c, const _UNKNOWN_LINK& a, const _UNKNOWN_LINK& b, double v,
              _ASSEMBLY_SINK* sink) {
  const int32_t p = locate_matrix_entry(a.unknown, b.unknown, c.row_start, c.columns) - c.base;
  if (p < 0)
    fail_logic_error("A sliding pair (" + std::to_string(a.unknown) + ", " + std::to_string(b.unknown) +
                     ") lies in the regular rows.\n");
  const int32_t at = p * c.width + c.part;
  if (!c.periodic) {
    sink_add(sink, at, c.asymmetric ? TARGET_BOTH : TARGET_VALUES, 0, v);
    return;
  }
  double lower = v * c.x, upper = v * c.x;
  if (c.mask != nullptr) {
    const int32_t row = a.unknown > b.unknown ? a.unknown : b.unknown;
    const int32_t column = a.unknown > b.unknown ? b.unknown : a.unknown;
    const unsigned char mr = c.mask[row - 1], mc = c.mask[column - 1];
    // Both moving: the plain L; a moving row or column: L above, L x below.
    if (mr == 1 && mc == 1) lower = upper = v;
    else if (mr != 0 || mc != 0) upper = v;
  }
  sink_add(sink, at, TARGET_VALUES, 0, lower);
  if (c.asymmetric) sink_add(sink, at, TARGET_UPPER, 0, upper);
}

// The element's lists and its walk over the pairs touching an interface
// unknown.
void walk_sliding_element(const SlidingContext& c, const _V_ELEMENT* e, const double* K,
                          _ASSEMBLY_SINK* sink) {
  const _UNKNOWN_LIST* edge_lists[MAX_ELEMENT_EDGES];
  const _UNKNOWN_LIST* node_lists[MAX_ELEMENT_NODES];
  const int32_t ne = e->edges != nullptr ? e->type->edge_count : 0, nn = e->type->node_count;
  for (int32_t i = 0; i < ne; ++i) edge_lists[i] = e->edges[i]->unknowns;
  for (int32_t k = 0; k < nn; ++k) node_lists[k] = e->nodes[k]->unknowns;
  const _ELEMENT_DOFS dofs{edge_lists, node_lists, e->edge_directions, ne, nn};
  const int32_t node_code = c.w.node_code;
  auto ok = [node_code](int32_t, bool node, int32_t code) {
    return node ? code == node_code : code == A_EDGE;
  };
  // A rotor's conductor sees the field at its slip in an AC run.
  const double slip = c.block == SLIDING_C_COMPLEX ? element_slip(e) : 1.0;
  walk_element_matrix(K, dofs, c.w.node_rows, ok, ok,
                      [&](int32_t block, const _UNKNOWN_LINK& a, const _UNKNOWN_LINK& b, double x,
                          double d) {
                        if (a.unknown <= c.n && b.unknown <= c.n) return;
                        double v = 0.0;
                        if (weighted(c.w, block, x, d, &v)) add_pair(c, a, b, slip * v, sink);
                      });
}

void scatter_sliding(int32_t number, int32_t count, const double* K, _ASSEMBLY_SINK* sink,
                     const void* context) {
  const SlidingContext& c = *static_cast<const SlidingContext*>(context);
  const _V_ELEMENT* e = &v_elements[number - 1];
  if ((e->flags & V_ELEMENT_SLIDE) == 0 || count == 0 || !element_taken(c.block, e)) return;
  const int32_t ne = e->edges != nullptr ? e->type->edge_count : 0;
  require_count(count, packed_size(ne + (c.w.node_rows ? e->type->node_count : 0)));
  walk_sliding_element(c, e, K, sink);
}

// Node potentials in the input (POTENTIAL 2 to 4) that the records carry.
bool node_parts() { return potential_without_phi_input == 0 && potential_without_phi == 0; }

SlidingWeights weights_of(int32_t block, double dt, double b) {
  const double r = region_factor;
  const bool nodes = node_parts();
  SlidingWeights w{false, false, false, 0.0, 0.0, 0.0, PHI_NODE, false};
  switch (block) {
    case SLIDING_H:
      w.edge_edge = true;
      w.ee = b * r;
      break;
    case SLIDING_H_COMPLEX:
      w.edge_edge = true;
      w.ee = r;
      break;
    case SLIDING_C:
      w.node_rows = potential_without_phi == 0;
      w.edge_edge = true;
      w.ee = b / dt * r;
      w.node_edge = nodes && potential_option_c == 0;
      w.ne = (phi_option ? b : b / dt) * r;
      w.node_node = nodes;
      w.nn = (phi_option ? b * dt : b / dt) * r;
      break;
    case SLIDING_C_COMPLEX:
      // Node potentials of conductors at the face are refused when the job
      // is read: the edge-edge terms alone.
      w.node_rows = potential_without_phi == 0;
      w.edge_edge = true;
      w.ee = dt * r;
      break;
    case SLIDING_E:
      w.node_rows = potential_without_phi == 0;
      w.edge_edge = analysis_type.analysis_ac_4 != 0;
      w.ee = b / dt * r;
      w.node_edge = nodes && potential_option_c == 0 &&
                    (analysis_type.analysis_ac_4 != 0 || analysis_type.analysis_variant == 5);
      w.ne = b / dt * r;
      w.node_node = nodes;
      w.nn = b * r;
      break;
    case SLIDING_E_GAUGE:
      w.node_rows = potential_without_phi == 0;
      w.node_code = GAUGE_NODE;
      w.node_edge = nodes && potential_option_c == 0;
      w.ne = -b / dt * r;
      w.node_node = nodes;
      w.nn = -b * r;
      break;
    default:
      fail_logic_error("Unknown sliding block " + std::to_string(block) + ".\n");
  }
  return w;
}

_SPARSE_MATRIX* view_of(_SPARSE_MATRIX* matrix) {
  if (matrix == nullptr || matrix->sliding_view == nullptr || matrix->sliding_view->profile == nullptr)
    fail_logic_error("The sliding extension is assembled before its pattern is built.\n");
  return matrix->sliding_view;
}

SlidingContext context_of(_SPARSE_MATRIX* matrix, int32_t block, const SlidingWeights& w) {
  const _SPARSE_MATRIX* v = view_of(matrix);
  SlidingContext c{};
  c.row_start = matrix->profile->row_start;
  c.columns = matrix->profile->columns;
  c.n = matrix->n;
  c.base = v->profile->row_start[0];
  c.width = v->complex_values ? 2 : 1;
  c.block = block;
  c.asymmetric = v->asymmetric != 0 && v->upper_values != nullptr;
  c.w = w;
  return c;
}

void clear_view(_SPARSE_MATRIX* v) {
  const size_t count = static_cast<size_t>(v->nnz) * (v->complex_values ? 2 : 1);
  if (count == 0) return;
  std::memset(v->values, 0, sizeof(double) * count);
  if (v->asymmetric && v->upper_values != nullptr) std::memset(v->upper_values, 0, sizeof(double) * count);
}

void assemble_context(_BLOCKED_FILE* file, _SPARSE_MATRIX* matrix, const SlidingContext& c,
                      int32_t threads) {
  _SPARSE_MATRIX* v = view_of(matrix);
  _ASSEMBLY_TARGETS targets{v->nnz * c.width, v->values, c.asymmetric ? v->upper_values : nullptr,
                            nullptr};
  const int32_t capacity = c.block == SLIDING_H || c.block == SLIDING_H_COMPLEX ? ELEMENT_H_BUFFER
                                                                                : ELEMENT_C_BUFFER;
  assemble_element_section(file, no_v_elements, capacity, scatter_sliding, &c, &targets, threads,
                           nullptr);
  v->factor_done = 0;
  v->scaled = 0;
}

// Adds one element's contributions to the view and empties the list.
void add_contributions(_SPARSE_MATRIX* v, std::vector<_ASSEMBLY_CONTRIBUTION>* added) {
  for (const _ASSEMBLY_CONTRIBUTION& a : *added) {
    if (a.target != TARGET_UPPER) v->values[a.position] += a.value;
    if (a.target != TARGET_VALUES) v->upper_values[a.position] += a.value;
  }
  added->clear();
}

// The records of the sliding elements, kept from the first read of each
// element-matrix file: the rotor takes a new position at every step (twice
// per transient step, T and R), and the sliding elements are a thin layer
// of a file that holds every element.
struct SLIDING_RECORDS {
  bool filled = false;
  std::vector<int32_t> numbers, counts;
  std::vector<size_t> starts;
  std::vector<double> values;
};
SLIDING_RECORDS stored_records[3];  // element_h, element_c, element_e

bool conductor_block(int32_t block) { return block == SLIDING_C || block == SLIDING_C_COMPLEX; }

SLIDING_RECORDS& records_of(int32_t block) {
  if (block == SLIDING_H || block == SLIDING_H_COMPLEX) return stored_records[0];
  return stored_records[conductor_block(block) ? 1 : 2];
}

_BLOCKED_FILE* file_of(int32_t block) {
  return block == SLIDING_H || block == SLIDING_H_COMPLEX ? element_h_matrices_file
         : conductor_block(block)                         ? element_c_matrices_file
                                                          : element_e_matrices_file;
}

// Reads the sliding elements' records of the block's file (closed again on
// every path).
void fill_records(SLIDING_RECORDS* store, int32_t block, int32_t kind) {
  _BLOCKED_FILE* file = file_of(block);
  const int32_t capacity =
      block == SLIDING_H || block == SLIDING_H_COMPLEX ? ELEMENT_H_BUFFER : ELEMENT_C_BUFFER;
  std::vector<double> K(static_cast<size_t>(capacity));
  *store = SLIDING_RECORDS{};
  open_file(file, "r");
  try {
    read_element_matrix_head(file, kind, no_v_elements);
    int32_t number = 0, count = 0;
    while (read_element_matrix_record(file, no_v_elements, K.data(), capacity, &number, &count)) {
      if ((v_elements[number - 1].flags & V_ELEMENT_SLIDE) == 0 || count == 0) continue;
      store->numbers.push_back(number);
      store->counts.push_back(count);
      store->starts.push_back(store->values.size());
      store->values.insert(store->values.end(), K.begin(), K.begin() + count);
    }
  } catch (...) {
    close_file(file);
    *store = SLIDING_RECORDS{};
    throw;
  }
  close_file(file);
  store->filled = true;
}

// Re-assembles the view from the stored records. The team's threads each
// scatter a contiguous run of records into a list of their own (finding
// the positions is the work); the lists are then added thread after
// thread, so every entry takes its terms in element order as the file's
// reading adds them: the same bits for any thread count.
void assemble_from_file(_SPARSE_MATRIX* matrix, const SlidingContext& c, int32_t kind) {
  SLIDING_RECORDS& store = records_of(c.block);
  if (!store.filled) fill_records(&store, c.block, kind);
  _SPARSE_MATRIX* v = view_of(matrix);
  const int32_t records = static_cast<int32_t>(store.numbers.size());
  const int32_t wanted = std::max(1, std::min(parallel_threads, records));
  std::vector<std::vector<_ASSEMBLY_CONTRIBUTION>> lists(static_cast<size_t>(wanted));
  std::exception_ptr failure = nullptr;
#pragma omp parallel num_threads(wanted)
  {
    const int32_t t = omp_get_thread_num(), team = omp_get_num_threads();
    const int32_t chunk = (records + team - 1) / team;
    const int32_t begin = std::min(t * chunk, records), end = std::min((t + 1) * chunk, records);
    try {
      _ASSEMBLY_SINK sink{&lists[static_cast<size_t>(t)], 1, 0.0, nullptr};
      for (int32_t r = begin; r < end; ++r) {
        const size_t k = static_cast<size_t>(r);
        scatter_sliding(store.numbers[k], store.counts[k], store.values.data() + store.starts[k],
                        &sink, &c);
      }
    } catch (...) {
#pragma omp critical(sliding_reuse_failure)
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  for (std::vector<_ASSEMBLY_CONTRIBUTION>& list : lists) add_contributions(v, &list);
  v->factor_done = 0;
  v->scaled = 0;
}

int32_t file_kind(int32_t block) {
  if (block == SLIDING_H || block == SLIDING_H_COMPLEX) return ELEMENT_MATRIX_H;
  return conductor_block(block) ? ELEMENT_MATRIX_C : ELEMENT_MATRIX_E;
}

void assemble_member(_SPARSE_MATRIX* matrix, int32_t block, double dt, double b, int32_t clear,
                     double applied_factor) {
  if (block != SLIDING_H && !(dt > 0.0))
    fail_logic_error("The sliding extension is assembled with a step length of " + std::to_string(dt) +
                     ".\n");
  _SPARSE_MATRIX* v = view_of(matrix);
  if (clear) clear_view(v);
  const SlidingContext c = context_of(matrix, block, weights_of(block, dt, b));
  assemble_from_file(matrix, c, file_kind(block));
  v->applied_factor = applied_factor;
}

}  // namespace

void forget_sliding_element_records() {
  for (SLIDING_RECORDS& store : stored_records) store = SLIDING_RECORDS{};
}

void assemble_sliding_from(_BLOCKED_FILE* file, _SPARSE_MATRIX* matrix, int32_t block, double dt,
                           double b, int32_t threads) {
  const SlidingContext c = context_of(matrix, block, weights_of(block, dt, b));
  assemble_context(file, matrix, c, threads);
}

void assemble_sliding_elements(_SPARSE_MATRIX* matrix, double x, int32_t clear) {
  assemble_member(matrix, SLIDING_H, 1.0, x, clear, 1.0);
}

void assemble_sliding_elements_periodic(_SPARSE_MATRIX* matrix, double x, const unsigned char* mask) {
  _SPARSE_MATRIX* v = view_of(matrix);
  if (mask != nullptr && (v->upper_values == nullptr || !v->asymmetric))
    fail_logic_error("The time-periodic correction with moving parts needs an asymmetric matrix.\n");
  SlidingContext c = context_of(matrix, SLIDING_H, weights_of(SLIDING_H, 1.0, 1.0));
  c.periodic = true;
  c.mask = mask;
  c.x = x;
  assemble_from_file(matrix, c, ELEMENT_MATRIX_H);
  v->applied_factor = 1.0;
}

void assemble_sliding_h(_SPARSE_MATRIX* matrix) {
  _SPARSE_MATRIX* v = view_of(matrix);
  clear_view(v);
  const SlidingContext c = context_of(matrix, SLIDING_H_COMPLEX, weights_of(SLIDING_H_COMPLEX, 1.0, 1.0));
  assemble_from_file(matrix, c, ELEMENT_MATRIX_H);
}

void assemble_sliding_c_complex(_SPARSE_MATRIX* matrix, double w) {
  bool any = false;
  for (int32_t i = 0; i < no_v_elements && !any; ++i)
    any = (v_elements[i].flags & V_ELEMENT_SLIDE) != 0 && element_taken(SLIDING_C, &v_elements[i]);
  if (!any) return;
  SlidingContext c = context_of(matrix, SLIDING_C_COMPLEX, weights_of(SLIDING_C_COMPLEX, w, 1.0));
  if (c.width != 2) fail_logic_error("The AC conductor terms of a sliding mesh need a complex view.\n");
  c.part = 1;
  assemble_from_file(matrix, c, ELEMENT_MATRIX_C);
}

void assemble_sliding_c(_SPARSE_MATRIX* matrix, double dt, double b, int32_t clear) {
  assemble_member(matrix, SLIDING_C, dt, b, clear, -1.0);
}

void assemble_sliding_e(_SPARSE_MATRIX* matrix, double dt, double b, int32_t clear) {
  assemble_member(matrix, SLIDING_E, dt, b, clear, -1.0);
}

void assemble_sliding_e_2(_SPARSE_MATRIX* matrix, double dt, double b, int32_t clear) {
  assemble_member(matrix, SLIDING_E_GAUGE, dt, b, clear, -1.0);
}

void assemble_sliding_non_linear(_SPARSE_MATRIX* matrix, double dt, double b, int32_t clear) {
  if (!(dt > 0.0))
    fail_logic_error("The sliding extension is assembled with a step length of " + std::to_string(dt) +
                     ".\n");
  _SPARSE_MATRIX* v = view_of(matrix);
  if (clear) clear_view(v);
  const SlidingContext c = context_of(matrix, SLIDING_C, weights_of(SLIDING_C, dt, b));
  // Refreshing a temperature-dependent conductivity writes the shared
  // material record, so the elements are taken one after another here.
  std::vector<std::vector<_ASSEMBLY_CONTRIBUTION>> ranges(1);
  _ASSEMBLY_SINK sink{ranges.data(), 1, 0.0, nullptr};
  double K[ELEMENT_C_BUFFER];
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT* e = &v_elements[i];
    if ((e->flags & V_ELEMENT_SLIDE) == 0 || !element_taken(SLIDING_C, e)) continue;
    const _MAT_PROPERTY* m = e->material.property;
    if (m == nullptr || m->conductivity == nullptr) continue;
    if (m->temperature_flags != 0) update_temperature_dependent_sigma(e);
    conductivity_element_matrix(e, m->conductivity, K, ELEMENT_C_BUFFER);
    walk_sliding_element(c, e, K, &sink);
    add_contributions(v, &ranges[0]);
  }
  v->factor_done = 0;
  v->scaled = 0;
  v->applied_factor = -1.0;
}
