// Regularization of the prescribed current densities of ELMCUR and SDEFCOIL
// sources: the divergent part of J is removed by a scalar potential psi on
// the conductor's nodes,
//   integral grad N_k . grad psi = integral grad N_k . J  for every free node k,
// and J - grad psi enters the load vector and every later evaluation.
#include <cstdio>
#include <string>
#include <vector>

#include "basic/blocked_array.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/files.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "source/claim_team.h"
#include "source/conduction_problem.h"
#include "source/conductor_sources.h"
#include "source/field_sources.h"
#include "source/source_services.h"

namespace {

bool regularized_kind(const _FIELD_SOURCE* source) {
  return (source->kind == SOURCE_ELMCUR || source->kind == SOURCE_SDEFCOIL) && source->kind_data != nullptr;
}

int32_t regularization_tag(const _FIELD_SOURCE* source) {
  return CONDUCTOR_REGULARIZATION_BASE + source->index;
}

// (element, part) pairs of the source's conductor, element-table order.
struct CLAIM {
  const _V_ELEMENT* element;
  int32_t part;
};

std::vector<CLAIM> conductor_claims(const _FIELD_SOURCE* source) {
  const _CONDUCTOR_SOURCE* data = conductor_source(source);
  std::vector<CLAIM> claims;
  for (int32_t e = 0; e < no_v_elements; ++e)
    for (int32_t k = 0; k < data->part_count; ++k)
      if (v_elements[e].material.property == data->list.entries[k].key_material)
        claims.push_back({&v_elements[e], k});
  return claims;
}

bool held(const _NODE* node) {
  return node->Bn0 != 0 || ((node->flags & NODE_BND) != 0 && mesh_settings.far_boundary_condition == 0);
}

// Where each claim's slots start: one per node (or edge) of its element.
std::vector<size_t> slot_offsets(const std::vector<CLAIM>& claims, bool edges) {
  std::vector<size_t> at(claims.size() + 1, 0);
  for (size_t i = 0; i < claims.size(); ++i) {
    const _V_ELEMENT_TYPE* type = claims[i].element->type;
    at[i + 1] = at[i] + static_cast<size_t>(edges ? type->edge_count : type->node_count);
  }
  return at;
}

// rhs[u - 1] += c x integral grad N_k . J over the conductor. The team
// integrates every claim into its own node slots; the slots are added in
// claim order.
void regularization_rhs(_FIELD_SOURCE* source, const std::vector<CLAIM>& claims, int32_t tag,
                        int32_t n, double* rhs) {
  const std::vector<size_t> at = slot_offsets(claims, false);
  std::vector<double> slots(at.back(), 0.0);
  // The element current's face areas use shared scratch: it stays serial.
  const bool team = source->kind == SOURCE_SDEFCOIL;
  for_each_item_in_team(static_cast<int64_t>(claims.size()), team, [&](int64_t i) {
    const CLAIM& claim = claims[static_cast<size_t>(i)];
    const _V_ELEMENT* element = claim.element;
    const void* part = conductor_part(source, claim.part);
    double edge_values[MAX_ELEMENT_EDGES];
    MY_POINT gradients[MAX_ELEMENT_NODES];
    double* node_sums = &slots[at[static_cast<size_t>(i)]];
    conductor_part_joule_switch(source, part, element, edge_values);
    const _GAUSS_RULE* rule = *element->type->gauss_rule;
    for (int32_t p = 0; p < rule->point_count; ++p) {
      const double a = rule->coordinates[0][p], b = rule->coordinates[1][p], c = rule->coordinates[2][p];
      double J[3], q = 0.0;
      source->ops->point(source, part, 1.0, element, a, b, c, edge_values, J, &q, 0);
      const double f = element_global_gradients_ws(element, a, b, c, gradients) * rule->weights[p];
      for (int32_t k = 0; k < element->type->node_count; ++k)
        node_sums[k] += f * (gradients[k].x * J[0] + gradients[k].y * J[1] + gradients[k].z * J[2]);
    }
  });
  add_items_in_order(
      static_cast<int64_t>(claims.size()), n,
      [&](int64_t i, auto& add) {
        const _V_ELEMENT* element = claims[static_cast<size_t>(i)].element;
        const double* node_sums = &slots[at[static_cast<size_t>(i)]];
        for (int32_t k = 0; k < element->type->node_count; ++k) {
          const _UNKNOWN_LIST* list = element->nodes[k]->unknowns;
          if (list == nullptr) continue;
          for (uint32_t j = 0; j < list->count; ++j)
            if (list->links[j].code == tag)
              add(list->links[j].unknown - 1, list->links[j].coefficient * node_sums[k]);
        }
      },
      [&](int64_t index) -> double& { return rhs[index]; });
}

// load[edge unknown - 1] -= s_j c_e c_k psi_k integral E_j . grad N_k: the
// load of -grad psi (the coupling between edge and node unknowns). The team
// integrates every claim into its own edge slots; the slots are added in
// claim order.
void subtract_gradient_load(const std::vector<CLAIM>& claims, int32_t tag, const double* psi,
                            int32_t size, double* load) {
  const std::vector<size_t> at = slot_offsets(claims, true);
  std::vector<double> slots(at.back(), 0.0);
  for_each_item_in_team(static_cast<int64_t>(claims.size()), true, [&](int64_t i) {
    const _V_ELEMENT* element = claims[static_cast<size_t>(i)].element;
    const _V_ELEMENT_TYPE* type = element->type;
    if (element->edges == nullptr) return;
    MY_POINT gradients[MAX_ELEMENT_NODES];
    _ELEMENT_POINT_DATA point;
    double* edge_sums = &slots[at[static_cast<size_t>(i)]];
    const _GAUSS_RULE* rule = *type->gauss_rule;
    for (int32_t p = 0; p < rule->point_count; ++p) {
      const double a = rule->coordinates[0][p], b = rule->coordinates[1][p], c = rule->coordinates[2][p];
      const double f = element_jacobian_det(element, a, b, c, &point) * rule->weights[p];
      type->edge_basis(a, b, c, point.inverse_jacobian, point.edge_basis_values);
      element_global_gradients_ws(element, a, b, c, gradients);
      // grad psi at the point
      double G[3] = {0.0, 0.0, 0.0};
      for (int32_t k = 0; k < type->node_count; ++k) {
        const _UNKNOWN_LIST* list = element->nodes[k]->unknowns;
        if (list == nullptr) continue;
        for (uint32_t j = 0; j < list->count; ++j)
          if (list->links[j].code == tag) {
            const double v = list->links[j].coefficient * psi[list->links[j].unknown - 1];
            G[0] += v * gradients[k].x;
            G[1] += v * gradients[k].y;
            G[2] += v * gradients[k].z;
          }
      }
      for (int32_t k = 0; k < type->edge_count; ++k) {
        const MY_POINT& E = point.edge_basis_values[k];
        edge_sums[k] += f * (E.x * G[0] + E.y * G[1] + E.z * G[2]);
      }
    }
  });
  add_items_in_order(
      static_cast<int64_t>(claims.size()), size,
      [&](int64_t i, auto& add) {
        const _V_ELEMENT* element = claims[static_cast<size_t>(i)].element;
        if (element->edges == nullptr) return;
        const double* edge_sums = &slots[at[static_cast<size_t>(i)]];
        for (int32_t k = 0; k < element->type->edge_count; ++k) {
          const _UNKNOWN_LIST* list = element->edges[k]->unknowns;
          if (list == nullptr) continue;
          const double value = (bit_test(element->edge_directions, k) != 0 ? 1.0 : -1.0) * edge_sums[k];
          for (uint32_t j = 0; j < list->count; ++j)
            if (list->links[j].code == A_EDGE)
              add(list->links[j].unknown - 1, -(value * list->links[j].coefficient));
        }
      },
      [&](int64_t index) -> double& { return load[index]; });
}

}  // namespace

void count_conductor_regularization_unknowns() {
  for (int32_t s = 0; s < field_sources.count; ++s) {
    _FIELD_SOURCE* source = field_source_at(s);
    if (!regularized_kind(source)) continue;
    const int32_t tag = regularization_tag(source);
    const std::vector<CLAIM> claims = conductor_claims(source);
    // A conductor without a held node has a potential fixed only up to a
    // constant: its first node is held at psi = 0.
    bool any_held = false;
    const _NODE* pinned = nullptr;
    for (const CLAIM& claim : claims)
      for (int32_t i = 0; i < claim.element->type->node_count; ++i) {
        const _NODE* node = claim.element->nodes[i];
        if (held(node)) any_held = true;
        if (pinned == nullptr) pinned = node;
      }
    int32_t last = 0;
    // A node is met once per element that holds it; after the first meeting
    // it and its images hold their link, and the others change nothing.
    std::vector<uint8_t> met(static_cast<size_t>(nodes != nullptr ? no_nodes : 0), 0);
    const uintptr_t table = reinterpret_cast<uintptr_t>(nodes);
    for (const CLAIM& claim : claims)
      for (int32_t i = 0; i < claim.element->type->node_count; ++i) {
        _NODE* node = claim.element->nodes[i];
        const uintptr_t at = (reinterpret_cast<uintptr_t>(node) - table) / sizeof(_NODE);
        if (at < met.size()) {
          if (met[at] != 0) continue;
          met[at] = 1;
        }
        if (held(node) || (!any_held && node == pinned)) continue;
        last = add_unknown_link(node, last, tag);
      }
    source->regularization_unknowns = static_cast<uint32_t>(last);
  }
}

void regularize_conductor_source_vector(_FIELD_SOURCE* source, double* dense, int32_t size) {
  if (!regularized_kind(source)) return;
  const int32_t n = static_cast<int32_t>(source->regularization_unknowns);
  if (n == 0) return;
  const int32_t tag = regularization_tag(source);
  const std::vector<CLAIM> claims = conductor_claims(source);
  _CONDUCTION_PROBLEM problem;
  problem.name = source_kind_name(source->kind);
  problem.tag = tag;
  for (const CLAIM& claim : claims) {
    problem.elements.push_back(claim.element);
    problem.sigma.push_back(nullptr);
  }
  std::vector<double> rhs(static_cast<size_t>(n), 0.0), psi(static_cast<size_t>(n), 0.0);
  regularization_rhs(source, claims, tag, n, rhs.data());
  if (output_file != nullptr) std::fputs("--- Calculation of regularization potential -----\n", output_file->stream);
  solve_node_problem(problem, n, rhs.data(), psi.data(), "the regularization potential");
  if (output_file != nullptr) std::fputs("\n", output_file->stream);
  subtract_gradient_load(claims, tag, psi.data(), size, dense);
  // psi stays in the node links for every later evaluation of J.
  for (int32_t i = 0; i < no_nodes; ++i) {
    _UNKNOWN_LIST* list = nodes[i].unknowns;
    if (list == nullptr) continue;
    for (uint32_t j = 0; j < list->count; ++j)
      if (list->links[j].code == tag) list->links[j].coefficient *= psi[static_cast<size_t>(list->links[j].unknown - 1)];
  }
}

void subtract_regularization_gradient(const _FIELD_SOURCE* source, const _V_ELEMENT* element, double a,
                                      double b, double c, double scale, double J[3]) {
  if (!regularized_kind(source)) return;
  const _CONDUCTOR_SOURCE* data = conductor_source(source);
  const int32_t tag = regularization_tag(source);
  for (int32_t k = 0; k < data->part_count; ++k) {
    if (element->material.property != data->list.entries[k].key_material) continue;
    MY_POINT gradients[MAX_ELEMENT_NODES];
    element_global_gradients_ws(element, a, b, c, gradients);
    for (int32_t i = 0; i < element->type->node_count; ++i) {
      const _UNKNOWN_LIST* list = element->nodes[i]->unknowns;
      if (list == nullptr) continue;
      for (uint32_t j = 0; j < list->count; ++j)
        if (list->links[j].code == tag) {
          const double v = scale * list->links[j].coefficient;
          J[0] -= v * gradients[i].x;
          J[1] -= v * gradients[i].y;
          J[2] -= v * gradients[i].z;
        }
    }
  }
}

void clear_regularization_links() {
  for (int32_t i = 0; i < no_nodes; ++i) clear_link_code(nodes[i].unknowns, REGULARIZATION_NODE);
}
