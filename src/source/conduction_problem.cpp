// The conduction problem of one meshed conductor with one electrode.
#include "source/conduction_problem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "fem/s_element_geometry.h"
#include "io/files.h"
#include "io/solver_settings.h"
#include "io/thread_settings.h"
#include "matrix/element_matrices.h"
#include "matrix/matrix_profile.h"
#include "matrix/scatter_kernels.h"
#include "matrix/solve_dispatcher.h"
#include "matrix/sparse_matrix.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "property/mat_property.h"
#include "property/property_tensor.h"
#include "solver/system_equation.h"
#include "solver/unconverged_solve.h"
#include "source/claim_team.h"

namespace {

bool plain_surface_kind(int32_t kind) {
  return kind != S_KIND_IMPEDANCE && kind != S_KIND_GAP && kind != S_KIND_THIN_CONDUCTOR &&
         kind != S_KIND_SHELL_COIL;
}

size_t node_index(const _NODE* node) {
  const ptrdiff_t i = node - nodes;
  QVX_CHECK(i >= 0 && i < no_nodes);
  return static_cast<size_t>(i);
}

bool has_link(const _NODE* node, int32_t code) {
  return find_unknown_link(node->unknowns, code) != nullptr;
}

int32_t region_surface_id(const _S_REGION& region) {
  const _S_ELEMENT* s = region.surface;
  if (s == nullptr) return 0;
  if (plain_surface_kind(s->kind)) return s->material.code;
  return s->material.property != nullptr ? s->material.property->smat_id : 0;
}

void add_electrode_link(_NODE* node, int32_t e) {
  node->unknowns = add_unknown_link_entry(node->unknowns, ELECTRODE_LINK, e, 1.0);
}

// An electrode node holds the unit potential; a periodic partner would share
// its node unknowns with it (or their negatives), which no potential can
// honour unless the partner is an electrode node of the same sign, as where
// an electrode along the stack of a moving conductor crosses the periodic
// planes. Ends the job naming the electrode and the periodic condition.
void refuse_periodic_electrode(const _CONDUCTION_PROBLEM& p, const std::vector<_NODE*>& conductor) {
  for (const _NODE* node : conductor) {
    if (!has_link(node, ELECTRODE_LINK) || node->related == nullptr) continue;
    for (uint32_t i = 0; i < node->related->count; ++i) {
      const _RELATED_ENTRY& entry = node->related->entries[i];
      if (entry.partner == nullptr) continue;
      const uint32_t index = entry.code & RELATED_CONDITION_MASK;
      const bool anti = static_cast<int32_t>(index) < mesh_settings.periodic_condition_count &&
                        mesh_settings.periodic_conditions[index].symmetry == 1;
      if (!anti && has_link(static_cast<const _NODE*>(entry.partner), ELECTRODE_LINK)) continue;
      const uint32_t condition = (entry.code & RELATED_CONDITION_MASK) + 1;
      fail_logic_error(p.name + ": the electrode (SMAT " + std::to_string(p.electrode) +
                       ") lies on a face of periodic condition " + std::to_string(condition) +
                       " (node " + std::to_string(node->number) +
                       "), which cannot hold the electrode potential and repeat it on the "
                       "partner face. Place the periodic planes so that they do not pass through "
                       "the electrode.\n");
    }
  }
}

// Links the electrode and numbers the free nodes 1..n; returns n.
int32_t number_unknowns(const _CONDUCTION_PROBLEM& p, const std::vector<_NODE*>& conductor,
                        std::vector<unsigned char>& mark) {
  int32_t last = 0;
  bool found = false, two_sided = false;
  // Two-sided electrode interfaces: the side-A nodes are unknowns of the
  // conductor, the side-B nodes their potential plus the unit step.
  for (int32_t r = 0; r < no_s_regions; ++r) {
    const _S_REGION& region = s_regions[r];
    if (region_surface_id(region) != p.electrode) continue;
    found = true;
    if (region.element_a == nullptr || region.element_b == nullptr) continue;
    two_sided = true;
    for (int32_t j = 0; j < region.surface->type->node_count; ++j)
      if (mark[node_index(region.nodes_b[j])])
        last = add_unknown_link(region.nodes_a[j], last, p.tag);
  }
  const int32_t e = last + 1;
  for (int32_t r = 0; r < no_s_regions; ++r) {
    const _S_REGION& region = s_regions[r];
    if (region_surface_id(region) != p.electrode) continue;
    const int32_t count = region.surface->type->node_count;
    if (region.element_a != nullptr) {
      for (int32_t j = 0; j < count; ++j) {
        _NODE* b = region.nodes_b[j];
        if (!mark[node_index(b)]) continue;
        if (region.element_b != nullptr) {
          const _UNKNOWN_LINK* a = find_unknown_link(region.nodes_a[j]->unknowns, p.tag);
          if (a != nullptr)
            b->unknowns =
                merge_unknown_link(b->unknowns, a->unknown, a->coefficient, p.tag, nullptr);
        }
        add_electrode_link(b, e);
        mark[node_index(b)] = 0;
      }
    } else if (region.element_b != nullptr) {
      for (int32_t j = 0; j < count; ++j) {
        _NODE* a = region.nodes_a[j];
        if (!mark[node_index(a)]) continue;
        add_electrode_link(a, e);
        mark[node_index(a)] = 0;
      }
    }
  }
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT& s = input_s_elements[i];
    if (!plain_surface_kind(s.kind) || s.material.code != p.electrode) continue;
    found = true;
    for (int32_t j = 0; j < s.type->node_count; ++j) {
      _NODE* node = s.nodes[j];
      if (!mark[node_index(node)]) continue;
      add_electrode_link(node, e);
      mark[node_index(node)] = 0;
    }
  }
  if (!found)
    fail_logic_error(p.name + ": the electrode SMAT_ID " + std::to_string(p.electrode) +
                     " is on no surface element of the mesh. Give the SMAT_ID of the surface "
                     "group that holds the electrode faces.\n");
  refuse_periodic_electrode(p, conductor);
  const bool far = mesh_settings.far_boundary_condition != 0;
  bool grounded = false;
  for (_NODE* node : conductor) {
    if (node->Bn0 != 0 || (node->flags & NODE_GAP) != 0 ||
        ((node->flags & NODE_BND) != 0 && !far)) {
      grounded = grounded || !has_link(node, ELECTRODE_LINK);
      continue;
    }
    // An electrode node keeps the electrode's value: a free unknown of its
    // own would let it float. Side-B nodes of a two-sided electrode already
    // hold their side-A unknown, which add_unknown_link would only reuse.
    if (has_link(node, ELECTRODE_LINK)) continue;
    last = add_unknown_link(node, last, p.tag);
  }
  // A one-sided electrode drives its current to the grounded nodes; without
  // one the conductance is round-off and the current density nonsense. A
  // two-sided electrode closes the loop by itself.
  if (!grounded && !two_sided)
    fail_logic_error(p.name + ": no node of the conductor fed through the electrode (SMAT " +
                     std::to_string(p.electrode) +
                     ") is grounded, so its current cannot leave it. The current leaves through "
                     "nodes on the outer boundary (with FAR_BOUNDARY_CONDITION 0) or on a Bn = 0 "
                     "plane.\n");
  return last;
}

// Clique c of the conduction matrix: the conductor's unknowns of the nodes of
// element c, the surface elements after the volume elements.
void collect_conduction_clique(int64_t c, _INT_LIST* list, const void* context) {
  const _CONDUCTION_PROBLEM& p = *static_cast<const _CONDUCTION_PROBLEM*>(context);
  const int64_t volume = static_cast<int64_t>(p.elements.size());
  _NODE* const* element_nodes = c < volume ? p.elements[static_cast<size_t>(c)]->nodes
                                           : p.surfaces[static_cast<size_t>(c - volume)]->nodes;
  const int32_t count = c < volume ? p.elements[static_cast<size_t>(c)]->type->node_count
                                   : p.surfaces[static_cast<size_t>(c - volume)]->type->node_count;
  for (int32_t k = 0; k < count; ++k) {
    const _UNKNOWN_LIST* l = element_nodes[k]->unknowns;
    if (l == nullptr) continue;
    for (uint32_t j = 0; j < l->count; ++j)
      if (l->links[j].code == p.tag) int_list_append(list, l->links[j].unknown);
  }
}

// The lower pattern of the conduction matrix (diagonal last in each row,
// 1-based columns) into matrix, which is created for its size. The row counts
// count the entries left of the diagonal, as the solvers read them.
_SPARSE_MATRIX* create_conduction_matrix(const _CONDUCTION_PROBLEM& p, int32_t n) {
  _MATRIX_PROFILE* pattern = create_matrix_profile(n);
  const ScopeExit release([&] { free_matrix_profile(&pattern); });
  pattern->kind = PROFILE_LOWER;
  fill_profile_from_cliques(pattern, static_cast<int64_t>(p.elements.size() + p.surfaces.size()),
                            collect_conduction_clique, &p, parallel_threads);
  _SPARSE_MATRIX* matrix = create_node_problem_matrix(n, pattern->nnz);
  _MATRIX_PROFILE* profile = matrix->profile;
  std::memcpy(profile->row_start, pattern->row_start, sizeof(int32_t) * (static_cast<size_t>(n) + 1));
  std::memcpy(profile->columns, pattern->columns, sizeof(int32_t) * static_cast<size_t>(pattern->nnz));
  set_profile_offdiagonal_counts(profile);
  return matrix;
}

// The packed node matrix of a shell element at unit sheet conductance:
//   K_ij = sum over the Gauss points of w J grad_s N_i . grad_s N_j,
// grad_s the in-surface gradients, J the surface Jacobian.
void s_element_gradient_matrix(const _S_ELEMENT* s, double* K) {
  const int32_t nn = s->type->node_count;
  for (int64_t k = 0; k < packed_size(nn); ++k) K[k] = 0.0;
  const _GAUSS_RULE* rule = *s->type->gauss_rule;
  const _S_ELEMENT_SCRATCH& at = s_element_scratch;
  for (int32_t g = 0; g < rule->point_count; ++g) {
    s_element_shape_and_normal(s, rule->coordinates[0][g], rule->coordinates[1][g], 1);
    const double wJ = rule->weights[g] * at.s_jacobian;
    for (int32_t i = 0; i < nn; ++i) {
      const MY_POINT& gi = at.node_gradients[i];
      for (int32_t j = 0; j <= i; ++j) {
        const MY_POINT& gj = at.node_gradients[j];
        K[packed_index(i, j)] += (gi.x * gj.x + gi.y * gj.y + gi.z * gj.z) * wJ;
      }
    }
  }
}

// One element's packed node matrix K over its nodes, through add(index,
// value) on the sums of assemble: K_uu into values (index: its position),
// -K_ue 1 into rhs (nnz + unknown - 1), K_ee into g_ee (nnz + n).
template <typename Add>
void scatter_node_matrix(const _CONDUCTION_PROBLEM& p, _NODE* const* element_nodes, int32_t nn,
                         const double* K, const _MATRIX_PROFILE* profile, Add& add) {
  const int64_t nnz = profile->nnz, g_ee = nnz + profile->n;
  for (int32_t i = 0; i < nn; ++i) {
    const _UNKNOWN_LIST* li = element_nodes[i]->unknowns;
    if (li == nullptr) continue;
    for (int32_t j = 0; j <= i; ++j) {
      const _UNKNOWN_LIST* lj = element_nodes[j]->unknowns;
      if (lj == nullptr) continue;
      const double kij = K[packed_index(i, j)];
      for (uint32_t x = 0; x < li->count; ++x) {
        const _UNKNOWN_LINK& a = li->links[x];
        if (a.code != p.tag && a.code != ELECTRODE_LINK) continue;
        const uint32_t y_end = i == j ? x + 1 : lj->count;
        for (uint32_t y = 0; y < y_end; ++y) {
          const _UNKNOWN_LINK& b = lj->links[y];
          if (b.code != p.tag && b.code != ELECTRODE_LINK) continue;
          const double v = kij * a.coefficient * b.coefficient;
          // Two distinct links of one unknown meet on the diagonal twice.
          const double w =
              (i == j && x != y && a.unknown == b.unknown && a.code == b.code) ? 2.0 : 1.0;
          if (a.code == p.tag && b.code == p.tag) {
            const double mult = (i != j && a.unknown == b.unknown) ? 2.0 : w;
            add(locate_matrix_entry(a.unknown, b.unknown, profile->row_start, profile->columns),
                v * mult);
          } else if (a.code == p.tag) {
            add(nnz + a.unknown - 1, -v);
          } else if (b.code == p.tag) {
            add(nnz + b.unknown - 1, -v);
          } else {
            add(g_ee, v * ((i != j) ? 2.0 : w));
          }
        }
      }
    }
  }
}

// K_uu into values, -K_ue 1 into rhs, K_ee into *g_ee.
// The element matrices are integrated by the job's threads into their own
// slots and added by the team in element order, so the sums are the same for
// any thread count.
void assemble(const _CONDUCTION_PROBLEM& p, const _MATRIX_PROFILE* profile, double* values,
              double* rhs, double* g_ee) {
  double K[MAX_ELEMENT_NODES * (MAX_ELEMENT_NODES + 1) / 2];
  *g_ee = 0.0;
  std::vector<size_t> at(p.elements.size() + 1, 0);
  for (size_t e = 0; e < p.elements.size(); ++e)
    at[e + 1] = at[e] + static_cast<size_t>(packed_size(p.elements[e]->type->node_count));
  std::vector<double> slots(at.back());
  for_each_item_in_team(static_cast<int64_t>(p.elements.size()), true, [&](int64_t i) {
    const size_t e = static_cast<size_t>(i);
    double* Ke = &slots[at[e]];
    double volume = 0.0;
    const int32_t m = gradient_element_matrix(p.elements[e], Ke, &volume);
    const double sigma = p.sigma[e] != nullptr ? p.sigma[e]->value : 1.0;
    for (int32_t k = 0; k < m; ++k) Ke[k] *= sigma;
  });
  const int64_t nnz = profile->nnz, n = profile->n;
  auto slot = [&](int64_t index) -> double& {
    return index < nnz ? values[index] : (index < nnz + n ? rhs[index - nnz] : *g_ee);
  };
  add_items_in_order(
      static_cast<int64_t>(p.elements.size()), nnz + n + 1,
      [&](int64_t i, auto& add) {
        const _V_ELEMENT* element = p.elements[static_cast<size_t>(i)];
        scatter_node_matrix(p, element->nodes, element->type->node_count,
                            &slots[at[static_cast<size_t>(i)]], profile, add);
      },
      slot);
  // The shell elements' matrices use shared scratch: they stay serial.
  auto add = [&](int64_t index, double value) { slot(index) += value; };
  static_assert(MAX_S_ELEMENT_NODES <= MAX_ELEMENT_NODES,
                "the buffer holds a shell element's matrix");
  for (const _S_ELEMENT* element : p.surfaces) {
    s_element_gradient_matrix(element, K);
    scatter_node_matrix(p, element->nodes, element->type->node_count, K, profile, add);
  }
}

}  // namespace

_CG_ITERATION node_problem_settings(double iccg_conv) {
  _CG_ITERATION s{};
  s.iccg_conv = iccg_conv;
  s.accel_factor = 1.0;
  s.div_factor = 10.0;
  s.div_iterations = 10;
  s.solver = 0;
  s.recompute_reference_norm = 1;
  s.diagonal_scaling = cg_iteration != nullptr ? cg_iteration->diagonal_scaling : 0;
  return s;
}

double solve_node_problem(const _CONDUCTION_PROBLEM& p, int32_t n, double* rhs, double* x,
                          const char* what) {
  double g_ee = 0.0;
  if (n == 0) {
    _MATRIX_PROFILE none{};
    assemble(p, &none, nullptr, nullptr, &g_ee);
    return g_ee;
  }
  // The auxiliary solve runs ICCG whatever SOLVER the field solve takes.
  _SPARSE_MATRIX* matrix = create_conduction_matrix(p, n);
  _SYSTEM_EQUATION* system = nullptr;
  try {
    assemble(p, matrix->profile, matrix->values, rhs, &g_ee);
    system = create_system_equation_for(matrix, 0);
    _CG_ITERATION settings =
        node_problem_settings(0.01 * (cg_iteration != nullptr ? cg_iteration->iccg_conv : 1e-6));
    _SOLVE_RESULT result{};
    {
      const _PARALLEL_SOLVE_SCOPE on_the_job_threads;
      solve_sparse_system(matrix, rhs, x, system, &settings, &result);
    }
    // The source current follows from this potential: the job goes on to
    // show its fields and then ends as a failure.
    if (result.converged == 0)
      note_unconverged_solve(p.name + ": " + what, "residual", result.residual, result.iterations,
                             settings.iccg_conv, kConductionSolveAdvice);
  } catch (...) {
    free_system_equation(&system);
    free_sparse_matrix(&matrix);
    throw;
  }
  free_system_equation(&system);
  free_sparse_matrix(&matrix);
  return g_ee;
}

double conductor_node_potential(const _NODE* node, int32_t tag) {
  double phi = 0.0;
  const _UNKNOWN_LIST* list = node->unknowns;
  if (list == nullptr) return 0.0;
  for (uint32_t j = 0; j < list->count; ++j)
    if (list->links[j].code == tag) phi += list->links[j].coefficient;
  return phi;
}

_CONDUCTION_RESULT solve_conduction_problem(const _CONDUCTION_PROBLEM& p) {
  std::vector<unsigned char> mark(static_cast<size_t>(no_nodes > 0 ? no_nodes : 0), 0);
  for (const _V_ELEMENT* element : p.elements)
    for (int32_t k = 0; k < element->type->node_count; ++k) mark[node_index(element->nodes[k])] = 1;
  for (const _S_ELEMENT* element : p.surfaces)
    for (int32_t k = 0; k < element->type->node_count; ++k) mark[node_index(element->nodes[k])] = 1;
  std::vector<_NODE*> conductor;
  for (int32_t i = 0; i < no_nodes; ++i)
    if (mark[static_cast<size_t>(i)]) conductor.push_back(&nodes[i]);
  const int32_t n = number_unknowns(p, conductor, mark);

  std::vector<double> x(static_cast<size_t>(n), 0.0), rhs(static_cast<size_t>(n), 0.0);
  double g_ee = 0.0;
  g_ee = solve_node_problem(p, n, rhs.data(), x.data(), "the conduction potential");
  // G = K_ee + K_eu x, the current through the electrode at unit potential.
  double G = g_ee;
  for (int32_t i = 0; i < n; ++i) G -= rhs[static_cast<size_t>(i)] * x[static_cast<size_t>(i)];
  if (!std::isfinite(G) || !(G > 1e-300))
    fail_logic_error(p.name + ": the conductance between the electrode (SMAT " +
                     std::to_string(p.electrode) + ") and the grounded nodes is not positive (" +
                     std::to_string(G) +
                     "); the conductor needs a grounded node and a positive SIGMA.\n");
  const double s = p.current / G;
  for (_NODE* node : conductor) {
    _UNKNOWN_LIST* list = node->unknowns;
    if (list == nullptr) continue;
    for (uint32_t j = 0; j < list->count; ++j) {
      _UNKNOWN_LINK& link = list->links[j];
      if (link.code == ELECTRODE_LINK) {
        link.code = p.tag;
        link.coefficient = s;
      } else if (link.code == p.tag && link.unknown >= 1 && link.unknown <= n) {
        link.coefficient = x[static_cast<size_t>(link.unknown - 1)] * link.coefficient * s;
      }
    }
  }
  return {n, G, s};
}
