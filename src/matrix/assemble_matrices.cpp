// Assembly of the system value blocks from the element-matrix files.
#include "matrix/assemble_matrices.h"

#include <algorithm>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "io/solver_settings.h"
#include "io/thread_settings.h"
#include "matrix/assembly_engine.h"
#include "matrix/element_matrix_file.h"
#include "matrix/element_walk.h"
#include "matrix/gap_element_assembly.h"
#include "matrix/matrix_services.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_numbering.h"

namespace {

struct Context {
  const _MATRIX_PROFILE* profile;
  bool asymmetric;
  // A non-symmetric AC system: the permittivity terms keep both triangles
  // (E3 and Q are written in pairs in either system).
  bool mirrored;
  // sole_edge_unknowns, or null.
  const int32_t* sole_unknown = nullptr;
};

// The edge-edge walk of an element whose edges all have a sole unknown:
// the same entries, values and order as walk_element_matrix over their
// lists. False when an edge has none.
bool scatter_sole_edges(const Context& c, const _V_ELEMENT* e, const double* K, _ASSEMBLY_SINK* sink) {
  const int32_t ne = e->type->edge_count;
  if (c.sole_unknown == nullptr || e->edges == nullptr || ne > MAX_ELEMENT_EDGES) return false;
  // The sole unknowns of an element a few records on, which the records
  // reach in element order: they arrive while this element is added.
  constexpr int64_t kAhead = 4;
  if (e - v_elements + kAhead < no_v_elements) {
    const _V_ELEMENT* ahead = e + kAhead;
    for (int32_t i = 0; ahead->edges != nullptr && i < ahead->type->edge_count; ++i) {
      const int32_t at = edge_table_index(ahead->edges[i]);
      if (at >= 0) __builtin_prefetch(c.sole_unknown + at);
    }
  }
  int32_t unknown[MAX_ELEMENT_EDGES];
  for (int32_t i = 0; i < ne; ++i) {
    const int32_t at = edge_table_index(e->edges[i]);
    unknown[i] = at >= 0 ? c.sole_unknown[at] : 0;
    if (unknown[i] == 0) return false;
  }
  const int32_t* row_start = c.profile->row_start;
  const int32_t* columns = c.profile->columns;
  // The rows' starts, then the rows' first columns, asked for together: the
  // element's misses overlap instead of coming one search after another.
  for (int32_t i = 0; i < ne; ++i) __builtin_prefetch(row_start + unknown[i] - 1);
  for (int32_t i = 0; i < ne; ++i) {
    const int32_t* first = columns + row_start[unknown[i] - 1];
    __builtin_prefetch(first);
    __builtin_prefetch(first + 15);
  }
  for (int32_t r = 0; r < ne; ++r) {
    const double sr = edge_sign(e->edge_directions, r);
    const double* row = K + packed_index(r, 0);
    for (int32_t col = 0; col <= r; ++col) {
      const double f = row[col] * sr * edge_sign(e->edge_directions, col);
      const double d = unknown[r] == unknown[col] && r != col ? 2.0 : 1.0;
      sink_add(sink, locate_matrix_entry(unknown[r], unknown[col], row_start, columns), TARGET_VALUES, 0, f * d);
    }
  }
  return true;
}

// The unknown lists of an element's edges and nodes.
struct ElementLists {
  const _UNKNOWN_LIST* edges[MAX_ELEMENT_EDGES];
  const _UNKNOWN_LIST* nodes[MAX_ELEMENT_NODES];
  _ELEMENT_DOFS dofs;
  explicit ElementLists(const _V_ELEMENT* e) {
    const int32_t ne = e->edges != nullptr ? e->type->edge_count : 0, nn = e->type->node_count;
    for (int32_t i = 0; i < ne; ++i) edges[i] = e->edges[i]->unknowns;
    for (int32_t k = 0; k < nn; ++k) nodes[k] = e->nodes[k]->unknowns;
    // Each list and its links are a load that waits for the one before; asked
    // for all at once here, the element's misses overlap instead of coming
    // one after another in the walk.
    for (int32_t i = 0; i < ne; ++i)
      if (edges[i] != nullptr) __builtin_prefetch(edges[i]->links);
    dofs = {edges, nodes, e->edge_directions, ne, nn};
  }
};

int32_t position(const Context& c, int32_t i, int32_t j) {
  return locate_matrix_entry(i, j, c.profile->row_start, c.profile->columns);
}

void require_count(int32_t count, int64_t expected) {
  if (count != expected)
    fail_runtime_error("An element matrix does not fit its element (" + std::to_string(count) + " values for " +
                       std::to_string(expected) + ").\n");
}

void scatter_h(int32_t number, int32_t count, const double* K, _ASSEMBLY_SINK* sink, const void* context) {
  if (count == 0) return;
  const Context& c = *static_cast<const Context*>(context);
  const _V_ELEMENT* e = &v_elements[number - 1];
  const bool scalar = potential_option_b && v_element_rgn(e) != 0;
  if (!scalar && e->edges != nullptr && count == packed_size(e->type->edge_count) &&
      scatter_sole_edges(c, e, K, sink))
    return;
  const ElementLists lists(e);
  if (scalar) {
    // Nodal matrix of a magnetic scalar potential element: OMEGA links only.
    require_count(count, packed_size(lists.dofs.nn));
    _ELEMENT_DOFS nodal = lists.dofs;
    nodal.ne = 0;
    auto omega = [](int32_t, bool, int32_t code) { return code == OMEGA_NODE; };
    walk_element_matrix(K, nodal, true, omega, omega,
                        [&](int32_t, const _UNKNOWN_LINK& a, const _UNKNOWN_LINK& b, double x, double d) {
                          sink_add(sink, position(c, a.unknown, b.unknown), TARGET_VALUES, 0, x * d);
                        });
    return;
  }
  require_count(count, packed_size(lists.dofs.ne));
  auto edge = [](int32_t, bool, int32_t code) { return code == A_EDGE || code == A_EDGE_GIVEN; };
  walk_element_matrix(K, lists.dofs, false, edge, edge,
                      [&](int32_t, const _UNKNOWN_LINK& a, const _UNKNOWN_LINK& b, double x, double d) {
                        // A given potential moves its column to the right-hand side.
                        if (a.code == A_EDGE && b.code == A_EDGE)
                          sink_add(sink, position(c, a.unknown, b.unknown), TARGET_VALUES, 0, x * d);
                        else if (a.code == A_EDGE_GIVEN && b.code == A_EDGE)
                          sink_add_given(sink, a.unknown - 1, b.unknown - 1, -x);
                        else if (a.code == A_EDGE && b.code == A_EDGE_GIVEN)
                          sink_add_given(sink, b.unknown - 1, a.unknown - 1, -x);
                      });
}

double conductivity_factor(const _V_ELEMENT* e) {
  if (!analysis_type.analysis_ac) return 1.0;
  return element_slip(e);
}

// The element of a record of "element_c_matrices" when it conducts (the
// record's size checked), null when it does not.
const _V_ELEMENT* conductor_of_record(int32_t number, int32_t count) {
  const _V_ELEMENT* e = &v_elements[number - 1];
  if (!mesh_settings.materials.has_conductivity(e->material)) return nullptr;
  const int32_t ne = e->edges != nullptr ? e->type->edge_count : 0;
  require_count(count, packed_size(ne + (potential_without_phi == 0 ? e->type->node_count : 0)));
  return e;
}

void scatter_c(int32_t number, int32_t count, const double* K, _ASSEMBLY_SINK* sink, const void* context) {
  const Context& c = *static_cast<const Context*>(context);
  const _V_ELEMENT* e = conductor_of_record(number, count);
  if (e == nullptr) return;
  const ElementLists lists(e);
  const bool node_rows = potential_without_phi == 0;
  const double factor = conductivity_factor(e);
  const int8_t both = c.asymmetric ? TARGET_BOTH : TARGET_VALUES;
  const bool reduced = cg_iteration != nullptr && cg_iteration->reduced_system != 0;
  auto row_ok = [](int32_t block, bool node, int32_t code) {
    if (block != BLOCK_NODE_NODE && potential_option_c) return false;
    return node ? (code == PHI_NODE || code == PHI_NODE_GIVEN) : code == A_EDGE;
  };
  walk_element_matrix(K, lists.dofs, node_rows, row_ok, row_ok,
                      [&](int32_t block, const _UNKNOWN_LINK& a, const _UNKNOWN_LINK& b, double x, double d) {
                        const int32_t p = position(c, a.unknown, b.unknown);
                        if (block == BLOCK_EDGE_EDGE) {
                          sink_add(sink, p, both, 0, x * d * factor);
                        } else if (block == BLOCK_NODE_EDGE) {
                          int8_t member = 2;
                          if (c.asymmetric) member = a.unknown > b.unknown ? 2 : (a.unknown < b.unknown ? -2 : 0);
                          sink_add(sink, p, both, member, x * factor);
                        } else if (!reduced || a.code == b.code) {
                          sink_add(sink, p, both, 1, x * d * factor);
                        }
                      });
}

// The transient coupling of an asymmetric system: the conductivity edge
// blocks of C with each edge-node term on the side of the node's unknown
// (values when it is the higher one, upper when the lower, both when they
// are one). The node-node pairs are only located.
void scatter_c3(int32_t number, int32_t count, const double* K, _ASSEMBLY_SINK* sink,
                const void* context) {
  const Context& c = *static_cast<const Context*>(context);
  const _V_ELEMENT* e = conductor_of_record(number, count);
  if (e == nullptr) return;
  const ElementLists lists(e);
  const bool node_rows = potential_without_phi == 0;
  const double factor = conductivity_factor(e);
  auto row_ok = [](int32_t block, bool node, int32_t code) {
    if (block != BLOCK_NODE_NODE && potential_option_c) return false;
    return node ? (code == PHI_NODE || code == PHI_NODE_GIVEN) : code == A_EDGE;
  };
  walk_element_matrix(
      K, lists.dofs, node_rows, row_ok, row_ok,
      [&](int32_t block, const _UNKNOWN_LINK& a, const _UNKNOWN_LINK& b, double x, double d) {
        const int32_t p = position(c, a.unknown, b.unknown);
        if (block == BLOCK_EDGE_EDGE) {
          sink_add(sink, p, TARGET_BOTH, 0, x * d * factor);
        } else if (block == BLOCK_NODE_EDGE) {
          const int8_t side = a.unknown > b.unknown   ? TARGET_VALUES
                              : a.unknown < b.unknown ? TARGET_UPPER
                                                      : TARGET_BOTH;
          sink_add(sink, p, side, 0, x * factor);
        }
      });
}

// Permittivity terms of "element_e_matrices" / "element_ei_matrices": the
// edge-edge block only in the full-wave AC run; the edge-node block by
// variant (variant 4 keeps it on the upper side of an asymmetric system);
// the node-node block always. The edge-edge block is symmetric, so an
// asymmetric system takes it on both sides; so does a non-symmetric AC
// system of the variants with every block: a side chosen by position would
// put a coupling in the A row or in the V row by which of the two unknowns
// happens to be numbered first. (AC -4 with V's couplings in the A rows
// only lists the same charges: the continuity rows need them, the A rows
// do not.)
void scatter_e(int32_t number, int32_t count, const double* K, _ASSEMBLY_SINK* sink,
               const void* context) {
  if (count == 0) return;
  const Context& c = *static_cast<const Context*>(context);
  const _V_ELEMENT* e = &v_elements[number - 1];
  const ElementLists lists(e);
  const bool node_rows = potential_without_phi == 0;
  require_count(count, packed_size(lists.dofs.ne + (node_rows ? lists.dofs.nn : 0)));
  const int32_t variant = analysis_type.analysis_variant;
  const bool full_wave = analysis_type.analysis_ac_4 != 0;
  const int8_t both = c.asymmetric ? TARGET_BOTH : TARGET_VALUES;
  int8_t edge_node = TARGET_NONE;
  if (full_wave || variant == 1 || variant == 6 || (c.mirrored && variant >= 2 && variant <= 5))
    edge_node = both;
  else if (variant >= 2 && variant <= 5)
    edge_node = c.asymmetric ? TARGET_UPPER : TARGET_VALUES;
  const bool reduced = cg_iteration != nullptr && cg_iteration->reduced_system != 0;
  auto ok = [](int32_t, bool node, int32_t code) {
    return node ? (code == PHI_NODE || code == PHI_NODE_GIVEN) : code == A_EDGE;
  };
  walk_element_matrix(
      K, lists.dofs, node_rows, ok, ok,
      [&](int32_t block, const _UNKNOWN_LINK& a, const _UNKNOWN_LINK& b, double x, double d) {
        const int32_t p = position(c, a.unknown, b.unknown);
        if (block == BLOCK_EDGE_EDGE) {
          if (full_wave) sink_add(sink, p, both, 0, x * d);
        } else if (block == BLOCK_NODE_EDGE) {
          sink_add(sink, p, edge_node, 2, x);
        } else if (!reduced || a.code == b.code) {
          sink_add(sink, p, both, 1, x * d);
        }
      });
}

bool phi_code(int32_t code) { return code == PHI_NODE || code == PHI_NODE_GIVEN; }

// The links a walk of the potential-formulation blocks takes: A_EDGE on
// edges; PHI, given PHI and the formulation's own node code on nodes.
struct VariantLinks {
  int32_t node_code;  // GAUGE_NODE or CHARGE_NODE
  bool operator()(int32_t block, bool node, int32_t code) const {
    if (block != BLOCK_NODE_NODE && potential_option_c) return false;
    return node ? (phi_code(code) || code == node_code) : code == A_EDGE;
  }
};

// A node-node pair of one formulation node and one PHI node, the
// formulation node's unknown first whichever of the two the walk met first.
struct MixedPair {
  int32_t special, other;
};
bool mixed_pair(const _UNKNOWN_LINK& a, const _UNKNOWN_LINK& b, int32_t code, MixedPair* out) {
  if (a.code == code && phi_code(b.code))
    *out = {a.unknown, b.unknown};
  else if (b.code == code && phi_code(a.code))
    *out = {b.unknown, a.unknown};
  else
    return false;
  return true;
}

// The side of a coupling between a formulation unknown s and another
// unknown o held at (row o, column s): the lower triangle (values) when o
// is the higher number, the upper when it is the lower.
int8_t side_of_column(int32_t s, int32_t o) { return o > s ? TARGET_VALUES : TARGET_UPPER; }

// Variant 4, gauge terms of the conductors (C2): the edge-gauge couplings
// sit in the A rows (AC) or the gauge rows (transient), the gauge-PHI
// couplings in the PHI rows, gauge-gauge on both sides; edge-edge and
// PHI-PHI pairs are only located.
void scatter_c2(int32_t number, int32_t count, const double* K, _ASSEMBLY_SINK* sink,
                const void* context) {
  const Context& c = *static_cast<const Context*>(context);
  const _V_ELEMENT* e = conductor_of_record(number, count);
  if (e == nullptr) return;
  const ElementLists lists(e);
  const bool node_rows = potential_without_phi == 0;
  const double factor = conductivity_factor(e);
  const bool ac = analysis_type.analysis_ac != 0;
  walk_element_matrix(
      K, lists.dofs, node_rows, VariantLinks{GAUGE_NODE}, VariantLinks{GAUGE_NODE},
      [&](int32_t block, const _UNKNOWN_LINK& a, const _UNKNOWN_LINK& b, double x, double d) {
        const int32_t p = position(c, a.unknown, b.unknown);
        MixedPair m{};
        if (block == BLOCK_NODE_EDGE) {
          if (a.code != GAUGE_NODE) return;
          // AC: row edge, column gauge; transient: the transpose.
          int8_t side = side_of_column(a.unknown, b.unknown);
          if (!ac) side = side == TARGET_VALUES ? TARGET_UPPER : TARGET_VALUES;
          sink_add(sink, p, side, side == TARGET_VALUES ? 2 : -2, x * factor);
        } else if (block == BLOCK_NODE_NODE) {
          if (a.code == GAUGE_NODE && b.code == GAUGE_NODE)
            sink_add(sink, p, TARGET_BOTH, 1, x * d * factor);
          else if (mixed_pair(a, b, GAUGE_NODE, &m))
            sink_add(sink, p, side_of_column(m.special, m.other), -1, x * d * factor);
        }
      });
}

// Variants 2 to 5, gauge terms of the dielectrics (E2); variants 2 and 3
// leave the conductors to the PHI formulation. A non-symmetric AC system
// keeps both sides of the edge-gauge terms; of variant 4 only the
// conductors' gauge terms (C2) couple one way.
void scatter_e2(int32_t number, int32_t count, const double* K, _ASSEMBLY_SINK* sink,
                const void* context) {
  if (count == 0 || potential_without_phi != 0) return;
  const Context& c = *static_cast<const Context*>(context);
  const _V_ELEMENT* e = &v_elements[number - 1];
  const int32_t variant = analysis_type.analysis_variant;
  const bool conductor = mesh_settings.materials.has_conductivity(e->material) != 0;
  if ((variant == 2 || variant == 3) && conductor) return;
  const ElementLists lists(e);
  require_count(count, packed_size(lists.dofs.ne + lists.dofs.nn));
  const int8_t both_if_pair = c.asymmetric ? TARGET_BOTH : TARGET_VALUES;
  const bool edge_both = variant == 3 || variant == 5 || c.mirrored;
  const int8_t edge_side = edge_both ? both_if_pair : int8_t{TARGET_VALUES};
  int8_t mixed_side = TARGET_NONE, mixed_member = 0;
  if (variant == 3 || variant == 4) mixed_side = TARGET_BOTH, mixed_member = variant == 3 ? 3 : -1;
  if (variant == 5 && c.asymmetric && !c.mirrored) mixed_side = TARGET_UPPER, mixed_member = -1;
  int8_t gauge_side = both_if_pair;
  if (variant == 4) gauge_side = conductor ? TARGET_NONE : TARGET_BOTH;
  // A single block (a symmetric system, or the companion of a complex
  // material) keeps only its lower side.
  if (!c.asymmetric) {
    if (mixed_side == TARGET_BOTH) mixed_side = TARGET_VALUES;
    if (gauge_side == TARGET_BOTH) gauge_side = TARGET_VALUES;
  }
  walk_element_matrix(
      K, lists.dofs, true, VariantLinks{GAUGE_NODE}, VariantLinks{GAUGE_NODE},
      [&](int32_t block, const _UNKNOWN_LINK& a, const _UNKNOWN_LINK& b, double x, double d) {
        const int32_t p = position(c, a.unknown, b.unknown);
        MixedPair m{};
        if (block == BLOCK_NODE_EDGE) {
          if (a.code == GAUGE_NODE) sink_add(sink, p, edge_side, 2, x);
        } else if (block == BLOCK_NODE_NODE) {
          if (a.code == GAUGE_NODE && b.code == GAUGE_NODE) {
            if (gauge_side != TARGET_NONE) sink_add(sink, p, gauge_side, 1, x * d);
          } else if (mixed_side != TARGET_NONE && mixed_pair(a, b, GAUGE_NODE, &m)) {
            sink_add(sink, p, mixed_side, mixed_member, x * d);
          }
        }
      });
}

// Variant 6, charge terms of the dielectrics (E3): the edge-charge and
// PHI-charge couplings on the values side, mirrored in a non-symmetric
// system.
void scatter_e3(int32_t number, int32_t count, const double* K, _ASSEMBLY_SINK* sink,
                const void* context) {
  if (count == 0 || potential_without_phi != 0) return;
  const Context& c = *static_cast<const Context*>(context);
  const _V_ELEMENT* e = &v_elements[number - 1];
  const ElementLists lists(e);
  require_count(count, packed_size(lists.dofs.ne + lists.dofs.nn));
  const int8_t both = c.mirrored ? TARGET_BOTH : TARGET_VALUES;  // E3 is always a pair
  walk_element_matrix(
      K, lists.dofs, true, VariantLinks{CHARGE_NODE}, VariantLinks{CHARGE_NODE},
      [&](int32_t block, const _UNKNOWN_LINK& a, const _UNKNOWN_LINK& b, double x, double d) {
        const int32_t p = position(c, a.unknown, b.unknown);
        MixedPair m{};
        if (block == BLOCK_NODE_EDGE) {
          if (a.code == CHARGE_NODE) sink_add(sink, p, both, -2, x);
        } else if (block == BLOCK_NODE_NODE && mixed_pair(a, b, CHARGE_NODE, &m)) {
          sink_add(sink, p, both, -3, x * d);
        }
      });
}

// Variant 6, the charge node matrices (Q): charge-charge on both sides,
// charge-PHI on the upper side, which the AC system of a symmetric run
// never reads: a non-symmetric run leaves it out to solve that same system.
void scatter_q(int32_t number, int32_t count, const double* K, _ASSEMBLY_SINK* sink,
               const void* context) {
  if (count == 0) return;
  const Context& c = *static_cast<const Context*>(context);
  const _V_ELEMENT* e = &v_elements[number - 1];
  const ElementLists lists(e);
  _ELEMENT_DOFS nodal = lists.dofs;
  nodal.ne = 0;
  require_count(count, packed_size(nodal.nn));
  auto ok = [](int32_t, bool, int32_t code) { return phi_code(code) || code == CHARGE_NODE; };
  walk_element_matrix(
      K, nodal, true, ok, ok,
      [&](int32_t, const _UNKNOWN_LINK& a, const _UNKNOWN_LINK& b, double x, double d) {
        const int32_t p = position(c, a.unknown, b.unknown);
        MixedPair m{};
        if (a.code == CHARGE_NODE && b.code == CHARGE_NODE)
          sink_add(sink, p, TARGET_BOTH, 1, x * d);
        else if (!c.mirrored && mixed_pair(a, b, CHARGE_NODE, &m))
          sink_add(sink, p, TARGET_UPPER, -1, x * d);
      });
}

int32_t element_rows_capacity() { return ELEMENT_C_BUFFER; }

void assemble_with(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile, double* values,
                   double* upper, int32_t* members, int32_t threads, int32_t capacity,
                   RECORD_SCATTER scatter) {
  _ASSEMBLY_TARGETS targets{profile->nnz, values, upper, members};
  zero_assembly_targets(&targets, threads);
  const Context context{profile, upper != nullptr,
                        matrix_asymmetric != 0 && analysis_type.analysis_ac != 0};
  assemble_element_section(file, no_v_elements, capacity, scatter, &context, &targets, threads,
                           nullptr);
}

}  // namespace

double* assemble_h_matrix_from(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile, int32_t threads,
                               std::vector<_SPARSE_VECTOR*>* given_columns_out) {
  double* values = double_calloc(static_cast<size_t>(profile->nnz), __FILE__, __LINE__);
  _ASSEMBLY_TARGETS targets{profile->nnz, values, nullptr, nullptr};
  zero_assembly_targets(&targets, threads);
  const std::vector<int32_t> sole = sole_edge_unknowns(std::max(threads, 1));
  Context context{profile, false, false};
  if (!sole.empty()) context.sole_unknown = sole.data();
  std::vector<_GIVEN_CONTRIBUTION> given;
  try {
    assemble_element_section(file, no_v_elements, ELEMENT_H_BUFFER, scatter_h, &context, &targets, threads, &given);
  } catch (...) {
    free_and_null(&values);
    throw;
  }
  if (given_columns_out != nullptr) *given_columns_out = given_columns(no_given_potentials, &given);
  else if (!given.empty())
    fail_logic_error("Given edge potentials need a receiver of their columns.\n");
  return values;
}

void assemble_c_matrix_from(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile, double* values, double* upper,
                            int32_t* members, int32_t threads) {
  assemble_with(file, profile, values, upper, members, threads, element_rows_capacity(), scatter_c);
}

void assemble_c_matrix_3_from(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile, double* values,
                              double* upper, int32_t threads) {
  QVX_CHECK(upper != nullptr);
  assemble_with(file, profile, values, upper, nullptr, threads, element_rows_capacity(),
                scatter_c3);
}

void assemble_e_matrix_from(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile, double* values,
                            double* upper, int32_t* members, int32_t threads) {
  assemble_with(file, profile, values, upper, members, threads, element_rows_capacity(), scatter_e);
}

void assemble_c_matrix_2_from(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile, double* values,
                              double* upper, int32_t* members, int32_t threads) {
  QVX_CHECK(upper != nullptr);
  assemble_with(file, profile, values, upper, members, threads, element_rows_capacity(),
                scatter_c2);
}

void assemble_e_matrix_2_from(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile, double* values,
                              double* upper, int32_t* members, int32_t threads) {
  assemble_with(file, profile, values, upper, members, threads, element_rows_capacity(),
                scatter_e2);
}

void assemble_e_matrix_3_from(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile, double* values,
                              double* upper, int32_t* members, int32_t threads) {
  QVX_CHECK(upper != nullptr);
  assemble_with(file, profile, values, upper, members, threads, element_rows_capacity(),
                scatter_e3);
}

void assemble_q_matrix_from(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile, double* values,
                            double* upper, int32_t* members, int32_t threads) {
  QVX_CHECK(upper != nullptr);
  assemble_with(file, profile, values, upper, members, threads, ELEMENT_Q_BUFFER, scatter_q);
}

// Section 3 of "element_h_matrices": record k couples the edges of
// generated surface element k (signed by its own bits) to its nodes' OMEGA
// links. Surface elements are few; this runs on the job thread.
static void add_surface_couplings(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile, double* values) {
  double M[MAX_ELEMENT_EDGES * MAX_ELEMENT_NODES];
  int32_t number = 0, count = 0;
  while (read_element_matrix_record(file, no_s_elements, M, MAX_ELEMENT_EDGES * MAX_ELEMENT_NODES, &number, &count)) {
    const _S_ELEMENT* s = &s_elements[number - 1];
    const int32_t ne = s->edges != nullptr ? s->type->edge_count : 0, nn = s->type->node_count;
    require_count(count, static_cast<int64_t>(ne) * nn);
    for (int32_t i = 0; i < ne; ++i) {
      const _UNKNOWN_LIST* el = s->edges[i]->unknowns;
      if (!list_present(el)) continue;
      const double si = edge_sign(&s->edge_directions, i);
      for (int32_t j = 0; j < nn; ++j) {
        const _UNKNOWN_LIST* nl = s->nodes[j]->unknowns;
        if (!list_present(nl)) continue;
        for (uint32_t a = 0; a < el->count; ++a) {
          if (el->links[a].code != A_EDGE) continue;
          for (uint32_t b = 0; b < nl->count; ++b)
            if (nl->links[b].code == OMEGA_NODE)
              values[locate_matrix_entry(el->links[a].unknown, nl->links[b].unknown, profile->row_start,
                                         profile->columns)] +=
                  M[i * nn + j] * si * el->links[a].coefficient * nl->links[b].coefficient;
        }
      }
    }
  }
}

static _BLOCKED_FILE* open_element_file(_BLOCKED_FILE* file, int32_t kind) {
  open_file(file, "r");
  read_element_matrix_head(file, kind, no_v_elements);
  return file;
}

double* assemble_h_matrix(const _MATRIX_PROFILE* profile, int32_t kind,
                          std::vector<_SPARSE_VECTOR*>* given_columns_out) {
  _BLOCKED_FILE* file =
      open_element_file(kind == ELEMENT_MATRIX_HI ? element_hi_matrices_file : element_h_matrices_file, kind);
  double* values = assemble_h_matrix_from(file, profile, parallel_threads, given_columns_out);
  if (gap_elements_used() && kind == ELEMENT_MATRIX_H)
    assemble_gap_element_matrices(file, profile, values);
  if (potential_option_b && kind == ELEMENT_MATRIX_H) add_surface_couplings(file, profile, values);
  close_file(file);
  return values;
}

void assemble_c_matrix(const _MATRIX_PROFILE* profile, double* values, double* upper, int32_t* members) {
  _BLOCKED_FILE* file = open_element_file(element_c_matrices_file, ELEMENT_MATRIX_C);
  assemble_c_matrix_from(file, profile, values, upper, members, parallel_threads);
  close_file(file);
}

void assemble_e_matrix(const _MATRIX_PROFILE* profile, double* values, double* upper,
                       int32_t* members, int32_t kind) {
  _BLOCKED_FILE* file = open_element_file(
      kind == ELEMENT_MATRIX_EI ? element_ei_matrices_file : element_e_matrices_file, kind);
  assemble_e_matrix_from(file, profile, values, upper, members, parallel_threads);
  close_file(file);
}

void assemble_c_matrix_3(const _MATRIX_PROFILE* profile, double* values, double* upper) {
  _BLOCKED_FILE* file = open_element_file(element_c_matrices_file, ELEMENT_MATRIX_C);
  assemble_c_matrix_3_from(file, profile, values, upper, parallel_threads);
  close_file(file);
}

void assemble_c_matrix_2(const _MATRIX_PROFILE* profile, double* values, double* upper,
                         int32_t* members) {
  _BLOCKED_FILE* file = open_element_file(element_c_matrices_file, ELEMENT_MATRIX_C);
  assemble_c_matrix_2_from(file, profile, values, upper, members, parallel_threads);
  close_file(file);
}

void assemble_e_matrix_2(const _MATRIX_PROFILE* profile, double* values, double* upper,
                         int32_t* members, int32_t kind) {
  _BLOCKED_FILE* file = open_element_file(
      kind == ELEMENT_MATRIX_EI ? element_ei_matrices_file : element_e_matrices_file, kind);
  assemble_e_matrix_2_from(file, profile, values, upper, members, parallel_threads);
  close_file(file);
}

void assemble_e_matrix_3(const _MATRIX_PROFILE* profile, double* values, double* upper,
                         int32_t* members) {
  _BLOCKED_FILE* file = open_element_file(element_e_matrices_file, ELEMENT_MATRIX_E);
  assemble_e_matrix_3_from(file, profile, values, upper, members, parallel_threads);
  close_file(file);
}

void assemble_q_matrix(const _MATRIX_PROFILE* profile, double* values, double* upper,
                       int32_t* members) {
  _BLOCKED_FILE* file = open_element_file(element_q_matrices_file, ELEMENT_MATRIX_Q);
  assemble_q_matrix_from(file, profile, values, upper, members, parallel_threads);
  close_file(file);
}
