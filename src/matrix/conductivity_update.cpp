// Conductivity terms exchanged per time step, and the gradient matrix of
// the reduced AC system.
#include "matrix/conductivity_update.h"

#include <cstdio>
#include <cstdlib>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "io/solver_settings.h"
#include "matrix/element_matrices.h"
#include "matrix/element_walk.h"
#include "matrix/lamination_matrices.h"
#include "matrix/matrix_profile.h"
#include "matrix/scatter_kernels.h"
#include "matrix/step_services.h"
#include "mesh/meshed_model.h"
#include "property/mat_property.h"
#include "property/property_tensor.h"
#include "property/temperature_depend/sigma_curves.h"
#include "solver/system_equation.h"
#include "source/source_services.h"

namespace {

// Adds the conductivity matrices of conductors whose value changes to sparse matrices, and builds
// the matrix linking edge unknowns to node potentials. Both conductivity routines take the same
// path: they pick an element, integrate its matrix, collect its unknown lists, and let
// walk_element_matrix hand each accepted pair to a lambda that scales it and adds it at the place
// locate_matrix_entry gives. update_c_matrix needs T as its previous call left it, while
// form_temperature_conductivity_matrix starts T from zero. gradient_matrix must finish its profile
// before gradient_matrix_values can fill it.
bool on_slide_edge(const _V_ELEMENT* e, int32_t i) { return e->edges[i]->slide != 0; }
bool on_slide_node(const _V_ELEMENT* e, int32_t k) { return e->nodes[k]->sliding_face != 0; }

// The conductivity of an element whose value changes during the run, or
// null: temperature-dependent materials after their update, deforming
// conductors as they are.
const _PROPERTY_TENSOR* changing_conductivity(const _V_ELEMENT* e) {
  const _MAT_PROPERTY* m = e->material.property;
  if (m == nullptr) return nullptr;
  // Temperature dependence is tested first, so a material that is also deforming still gets its
  // update. The result points to the material's own tensor, not to a copy for the element.
  if (m->temperature_flags != 0) {
    update_temperature_dependent_sigma(e);
    return m->conductivity;
  }
  const uint32_t motion = (m->flags & MAT_MOTION_MASK) >> MAT_MOTION_SHIFT;
  return motion == 2 ? m->conductivity : nullptr;
}

// The factor of dt a conductivity block takes in the step: 1/dt edge-edge;
// 1/dt edge-node and node-node while the node unknown is the potential's
// time integral, 1 and dt when it is the potential itself (PHI_OPTION).
// d doubles an entry whose row and column share one unknown.
double conductivity_block_factor(int32_t block, double dt, double d) {
  // With dt = 0.01 and d = 1, PHI_OPTION gives 100, 1 and 0.01 for edge-edge, node-edge and
  // node-node, and without it all three are 100. Each node side thus brings one factor dt under
  // PHI_OPTION. The node-edge block ignores d.
  if (block == BLOCK_EDGE_EDGE) return d / dt;
  if (block == BLOCK_NODE_EDGE) return phi_option ? 1.0 : 1.0 / dt;
  return (phi_option ? dt : 1.0 / dt) * d;
}

}  // namespace

void form_temperature_conductivity_matrix(_SPARSE_MATRIX* T, double dt) {
  // The block factors divide by dt, so a zero step has to be stopped here.
  QVX_CHECK(T != nullptr && T->profile != nullptr && dt > 0.0);
  const int32_t nnz = T->nnz;
  for (int32_t p = 0; p < nnz; ++p) T->values[p] = 0.0;
  if (T->upper_values != nullptr)
    for (int32_t p = 0; p < nnz; ++p) T->upper_values[p] = 0.0;
  const bool node_rows = potential_without_phi == 0;
  const _MATRIX_PROFILE* profile = T->profile;
  // In the reduced system the lambda below drops node-node pairs whose codes differ, that is a
  // PHI_NODE paired with a PHI_NODE_GIVEN.
  const bool reduced = cg_iteration != nullptr && cg_iteration->reduced_system != 0;
  double K[ELEMENT_C_BUFFER];
  const _UNKNOWN_LIST* edge_lists[MAX_ELEMENT_EDGES];
  const _UNKNOWN_LIST* node_lists[MAX_ELEMENT_NODES];
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT* e = &v_elements[i];
    const _MAT_PROPERTY* m = e->material.property;
    if (m == nullptr || m->conductivity == nullptr ||
        (m->temperature_flags & MAT_TEMPERATURE_MASK) != MAT_TEMPERATURE_SIGMA)
      continue;
    // The element matrix is linear in an isotropic conductivity: the
    // difference to the stored value is one element matrix.
    _PROPERTY_TENSOR change = *m->conductivity;
    // Only the local copy is altered, so the material keeps its tensor. If the curve gives 0.8 of
    // the reference, the change is -0.2 of it, and the stored C plus T comes to 0.8. A change can
    // therefore be negative.
    change.value = element_curve_conductivity(e) - TEMPERATURE_SIGMA_REFERENCE;
    conductivity_element_matrix(e, &change, K, ELEMENT_C_BUFFER);
    // An element without edges gives ne = 0 and contributes node terms only.
    const int32_t ne = e->edges != nullptr ? e->type->edge_count : 0, nn = e->type->node_count;
    for (int32_t k = 0; k < ne; ++k) edge_lists[k] = e->edges[k]->unknowns;
    for (int32_t k = 0; k < nn; ++k) node_lists[k] = e->nodes[k]->unknowns;
    const _ELEMENT_DOFS dofs{edge_lists, node_lists, e->edge_directions, ne, nn};
    // The rows and columns the stored C block takes (the scatter of the
    // matrix phase): edge unknowns and the free node potentials.
    auto ok = [](int32_t, bool node, int32_t code) {
      return node ? (code == PHI_NODE || code == PHI_NODE_GIVEN) : code == A_EDGE;
    };
    walk_element_matrix(
        K, dofs, node_rows, ok, ok,
        [&](int32_t block, const _UNKNOWN_LINK& a, const _UNKNOWN_LINK& b, double x, double d) {
          if (block == BLOCK_NODE_NODE && reduced && a.code != b.code) return;
          const double v = x * conductivity_block_factor(block, dt, d) * region_factor;
          const int32_t p =
              locate_matrix_entry(a.unknown, b.unknown, profile->row_start, profile->columns);
          T->values[p] += v;
          // The same value goes to both halves at the same index, so upper_values must follow the
          // order of values.
          if (T->upper_values != nullptr) T->upper_values[p] += v;
        });
  }
}

void add_stored_c_values(_SPARSE_MATRIX* R, const _SPARSE_MATRIX* T) {
  // Entries are paired by position alone, so R and T must have the same profile. Without a T there
  // is no share to add and R stays as it is.
  if (R == nullptr || T == nullptr) return;
  for (int32_t p = 0; p < R->nnz; ++p) R->values[p] += T->values[p];
}

// S -= T; T = 0; then for every changing conductor K_c (the block factors
// above): S += K_c, T += K_c, M += K_c.
void update_c_matrix(_SPARSE_MATRIX* M, _SPARSE_MATRIX* S, _SPARSE_MATRIX* T, double dt) {
  // The terms of the last call are exchanged in place, without reassembling S. If an entry of S is
  // 13, of which T holds 3, and the new term is 5, S becomes 13 - 3 + 5 = 15 and T becomes 5. M
  // only gains the new terms; nothing here takes earlier ones out of it.
  if (analysis_type.analysis_electric != 0 || S == nullptr) return;
  QVX_CHECK(M != nullptr && T != nullptr);
  const int32_t nnz = S->nnz;
  for (int32_t p = 0; p < nnz; ++p) {
    // T must be read before it is cleared, or the old terms would stay in S for good.
    S->values[p] -= T->values[p];
    T->values[p] = 0.0;
  }
  const bool node_rows = potential_without_phi == 0;
  const bool reduced = false;
  double K[ELEMENT_C_BUFFER];
  const _UNKNOWN_LIST* edge_lists[MAX_ELEMENT_EDGES];
  const _UNKNOWN_LIST* node_lists[MAX_ELEMENT_NODES];
  const _MATRIX_PROFILE* profile = S->profile;
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT* e = &v_elements[i];
    const _PROPERTY_TENSOR* sigma = changing_conductivity(e);
    // Elements with constant conductivity are passed over; their share of S is not touched.
    if (sigma == nullptr) continue;
    conductivity_element_matrix(e, sigma, K, ELEMENT_C_BUFFER);
    const int32_t ne = e->edges != nullptr ? e->type->edge_count : 0, nn = e->type->node_count;
    // Sliding-face dofs keep the terms the sliding interface assembles.
    for (int32_t k = 0; k < ne; ++k)
      edge_lists[k] = on_slide_edge(e, k) ? nullptr : e->edges[k]->unknowns;
    for (int32_t k = 0; k < nn; ++k)
      node_lists[k] = on_slide_node(e, k) ? nullptr : e->nodes[k]->unknowns;
    const _ELEMENT_DOFS dofs{edge_lists, node_lists, e->edge_directions, ne, nn};
    auto ok = [](int32_t block, bool node, int32_t code) {
      // Under potential_option_c only the node-node block is exchanged.
      if (block != BLOCK_NODE_NODE && potential_option_c) return false;
      return node ? (code == PHI_NODE || code == PHI_NODE_GIVEN) : code == A_EDGE;
    };
    walk_element_matrix(
        K, dofs, node_rows, ok, ok,
        [&](int32_t block, const _UNKNOWN_LINK& a, const _UNKNOWN_LINK& b, double x, double d) {
          if (block == BLOCK_NODE_NODE && reduced && a.code != b.code) return;
          const double v = x * conductivity_block_factor(block, dt, d) * region_factor;
          // The position is looked up in the profile of S but also indexes T and M, so all three
          // need the same pattern.
          const int32_t p =
              locate_matrix_entry(a.unknown, b.unknown, profile->row_start, profile->columns);
          S->values[p] += v;
          T->values[p] += v;
          M->values[p] += v;
          if (M->asymmetric && M->upper_values != nullptr) M->upper_values[p] += v;
          if (S->asymmetric && S->upper_values != nullptr) S->upper_values[p] += v;
        });
  }
}

double* gradient_matrix_values(const _MATRIX_PROFILE* profile, int32_t row_count) {
  // At least one value is allocated, so an empty profile still yields an array. The caller takes
  // it over.
  double* values =
      double_calloc(profile->nnz > 0 ? static_cast<size_t>(profile->nnz) : 1, __FILE__, __LINE__);
  FILE* check = check_file != nullptr ? check_file->stream : nullptr;
  for (int32_t i = 0; i < no_edges; ++i) {
    const _EDGE* edge = &edges[i];
    if (edge->unknowns == nullptr) continue;
    // An edge from node 3 to node 7 gets -1 in the column of 3 and +1 in that of 7, so its row
    // times the node potentials is the potential of 7 minus that of 3. An end without unknowns
    // leaves the row with the other entry alone.
    if (edge->start->unknowns != nullptr)
      set_source_matrix_entries(-1.0, values, profile->row_start, profile->columns, edge->unknowns,
                                edge->start->unknowns, A_EDGE, PHI_NODE, row_count);
    // This only reports the direction; the signs still follow start and end as stored.
    if (edge->end->number < edge->start->number && check != nullptr)
      std::fputs("wrong edge direction!\n", check);
    if (edge->end->unknowns != nullptr)
      set_source_matrix_entries(1.0, values, profile->row_start, profile->columns, edge->unknowns,
                                edge->end->unknowns, A_EDGE, PHI_NODE, row_count);
  }
  return values;
}

_GRADIENT_MATRIX* gradient_matrix(int32_t, _SYSTEM_EQUATION* system) {
  QVX_CHECK(system != nullptr && system->matrix != nullptr);
  // The same row count goes to the pattern and to the values, so that both number the node columns
  // alike.
  const int32_t rows = system->matrix->reduced_n;
  _MATRIX_PROFILE* profile = create_matrix_profile(rows);
  profile->kind = PROFILE_AS_COLLECTED;
  _INT_LIST* edge_unknowns = int_list_create(54);
  _INT_LIST* node_columns = int_list_create(27);
  // A pool that already exists is borrowed and left alone; only one created here is freed at the
  // end.
  const bool own_pool = list_node_pool == nullptr;
  if (own_pool) list_node_pool = create_blocked_array(static_cast<int32_t>(sizeof(_INT_KEY_NODE)));
  _PROFILE_ROW_LISTS* row_lists = create_profile_row_lists(rows);
  for (int32_t i = 0; i < no_edges; ++i) {
    const _EDGE* edge = &edges[i];
    // Both lists must start empty for each edge, otherwise nodes of earlier edges would be paired
    // with this one.
    int_list_clear(edge_unknowns);
    int_list_clear(node_columns);
    int_list_add_unknowns(edge->unknowns, A_EDGE, edge_unknowns);
    int_list_add_unknowns_offset(edge->start->unknowns, PHI_NODE, node_columns, rows);
    int_list_add_unknowns_offset(edge->end->unknowns, PHI_NODE, node_columns, rows);
    profile_add_cross_pairs(edge_unknowns, node_columns, row_lists);
  }
  // The profile is filled while the row lists still exist, and the lists are released before the
  // pool.
  fill_matrix_profile(profile, row_lists);
  free_profile_row_lists(&row_lists);
  int_list_free(edge_unknowns);
  int_list_free(node_columns);
  if (own_pool) free_blocked_array(&list_node_pool);
  // "check" has to be open here, as the listings are written unconditionally.
  FILE* check = check_file->stream;
  std::fputs("*** gradient_matrix_profile ***\n", check);
  print_matrix_profile(check, rows, profile);
  std::fflush(check);
  double* values = gradient_matrix_values(profile, rows);
  _GRADIENT_MATRIX* g = create_sparse_matrix_wrapper(profile, values);
  std::fputs("*** gradient_matrix ***\n", check);
  print_matrix_values(check, rows, g);
  std::fflush(check);
  // The system keeps the very object that is returned, so the caller must not free it separately.
  system->matrix->gradient_matrix = g;
  return g;
}
