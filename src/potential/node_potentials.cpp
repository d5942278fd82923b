// Node scalar potentials from the unknown lists and the solution vectors.
#include "potential/node_potentials.h"

#include <cmath>

#include "io/analysis_type.h"
#include "io/potential_gauge.h"
#include "io/solver_settings.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"

namespace {

// A null settings pointer counts as the mode being off. When it is on, node_scalar_potential and
// node_potential_complex leave the PHI_NODE links out.
bool separate_node_mode() { return cg_iteration != nullptr && cg_iteration->reduced_system != 0; }

// Sum of c x vector[u - 1] over the links of code.
double sum_of(const _UNKNOWN_LIST* list, int32_t code, const double* vector) {
  double sum = 0.0;
  if (list == nullptr) return sum;
  // One list mixes links of several codes, and some codes number another vector, so the code is
  // tested before the unknown is used as an index. Unknowns count from 1: unknown 1 reads element
  // 0.
  for (uint32_t k = 0; k < list->count; ++k)
    if (list->links[k].code == code)
      sum += list->links[k].coefficient * vector[list->links[k].unknown - 1];
  return sum;
}

// Takes a bare link array rather than a list, so that node_potential_for_output can sum the second
// link set of a list as well as the first.
double sum_over_links(const _UNKNOWN_LINK* links, uint32_t count, const double* vector) {
  double sum = 0.0;
  for (uint32_t k = 0; k < count; ++k)
    if (links[k].code == PHI_NODE) sum += links[k].coefficient * vector[links[k].unknown - 1];
  return sum;
}

}  // namespace

bool gauge_variable_in_potential() {
  return analysis_type.analysis_variant == 3 || analysis_type.analysis_variant == 4;
}

std::vector<uint8_t> present_potential_mask(int32_t n) {
  std::vector<uint8_t> mask;
  // An empty mask tells the caller that no unknown needs separate treatment.
  if (phi_option == 0 || analysis_type.analysis_steady_current != 0) return mask;
  // At least one element is kept, so that even with n = 0 the mask differs from the empty one of
  // the other runs.
  mask.assign(size_t(n > 0 ? n : 1), 1);
  const bool with_gauge = gauge_variable_in_potential();
  for (int32_t i = 0; i < no_nodes; ++i) {
    const _UNKNOWN_LIST* list = nodes[i].unknowns;
    // Unknowns outside 1 .. n are passed over, since the mask has no element for them. With n = 4
    // a PHI_NODE link on unknown 3 clears element 2.
    for (uint32_t k = 0; list != nullptr && k < list->count; ++k)
      if ((list->links[k].code == PHI_NODE || (with_gauge && list->links[k].code == GAUGE_NODE)) &&
          list->links[k].unknown >= 1 && list->links[k].unknown <= n)
        mask[static_cast<size_t>(list->links[k].unknown - 1)] = 0;
  }
  return mask;
}

double node_scalar_potential(const _NODE* node, double velocity) {
  const _UNKNOWN_LIST* list = node->unknowns;
  if (list == nullptr) return 0.0;
  double v = 0.0;
  if (analysis_type.analysis_steady_current != 0) {
    // PHI_OPTION 0: V = o (phi - phi_image), the sign of the shift rate o
    // included, as the assembly couples it. A time step adds the rate of
    // the node unknowns: with PHI_OPTION 0 o (phi - phi_image) is
    // -(v . grad) phi moving backward, and there the rate counts against.
    const double s = phi_option != 0 ? 1.0 : velocity;
    // With PHI_OPTION 0, coefficient 1, value 3 and rate 0.5, velocity 2 gives 6 + 0.5 = 6.5 and
    // velocity -2 gives -6 - 0.5 = -6.5. At velocity 0 only the rate is left, with a plus sign.
    const double rate_sign = phi_option == 0 && velocity < 0.0 ? -1.0 : 1.0;
    // The sign of the velocity picks which side's image is subtracted, also with PHI_OPTION where
    // s is 1. At velocity 0 neither UPWIND nor DOWNWIND links count.
    for (uint32_t k = 0; k < list->count; ++k) {
      const _UNKNOWN_LINK& link = list->links[k];
      const double x = solution[link.unknown - 1];
      if (link.code == PHI_NODE) {
        v += link.coefficient * s * x;
        if (analysis_type.analysis_transient != 0)
          v += rate_sign * link.coefficient * second_solution[link.unknown - 1];
      } else if ((link.code == UPWIND && velocity > 0.0) ||
                 (link.code == DOWNWIND && velocity < 0.0)) {
        v -= link.coefficient * s * x;
      }
    }
    return v;
  }
  // The given part is added in both modes; only the PHI_NODE part depends on the separate-node
  // mode.
  if (!separate_node_mode()) v += sum_of(list, PHI_NODE, second_solution);
  return v + sum_of(list, PHI_NODE_GIVEN, second_solution);
}

double node_field_potential(const _NODE* node, double velocity) {
  const double v = node_scalar_potential(node, velocity);
  // Steady-current runs return the plain potential, even in the variants whose gauge variable is
  // part of it.
  if (!gauge_variable_in_potential() || analysis_type.analysis_steady_current != 0) return v;
  return v + sum_of(node->unknowns, GAUGE_NODE, second_solution);
}

double node_potential_for_output(const _NODE* node, double velocity) {
  if (analysis_type.analysis_steady_current != 0) return node_scalar_potential(node, velocity);
  const _UNKNOWN_LIST* list = node->unknowns;
  if (list == nullptr) return 0.0;
  const _OUTPUT_STEP_VECTORS& step = output_step_vectors;
  // Outside steady current the velocity is not used. Mode 3 needs the second link set because the
  // two kept steps can tie the node to different unknowns.
  if (step.mode == 2) return sum_over_links(list->links, list->count, step.vectors[1]);
  if (step.mode == 3)
    return (sum_over_links(list->second_links, list->second_count, step.vectors[2]) +
            sum_over_links(list->links, list->count, step.vectors[1])) /
           2.0;
  return 0.0;
}

// The given values are added without their coefficient, so sum_of cannot serve for them; it
// handles only the PHI_NODE part and returns 0 for a null list.
double node_potential_value(const _NODE* node) {
  const _UNKNOWN_LIST* list = node->unknowns;
  double v = sum_of(list, PHI_NODE, solution);
  if (list == nullptr) return v;
  for (uint32_t k = 0; k < list->count; ++k)
    if (list->links[k].code == PHI_NODE_GIVEN) v += given_potentials[list->links[k].unknown - 1];
  return v;
}

void node_potential_complex(double omega, const double* vector, const _NODE* node, double* re,
                            double* im) {
  *re = 0.0;
  *im = 0.0;
  // Both results are cleared before this test, so a node without a list yields 0 + j 0.
  const _UNKNOWN_LIST* list = node->unknowns;
  if (list == nullptr) return;
  const bool given_only = separate_node_mode();
  const bool with_gauge = gauge_variable_in_potential();
  for (uint32_t k = 0; k < list->count; ++k) {
    const _UNKNOWN_LINK& link = list->links[k];
    const bool v_link = link.code == PHI_NODE || (with_gauge && link.code == GAUGE_NODE);
    if (!(link.code == PHI_NODE_GIVEN || (v_link && !given_only))) continue;
    const double c = link.coefficient;
    const int32_t u = link.unknown - 1;
    if (vector != nullptr) {
      const double r = vector[2 * u], i = vector[2 * u + 1];
      // For r = 3, i = 4 and omega = 2, (3 + 4j) / (2j) is 2 - 1.5j, which the two lines below add
      // for c = 1. Given links take the same path, and omega must not be 0.
      if (phi_option != 0) {
        // With PHI_OPTION the unknown is V itself (E = -j w A - grad V):
        // its part of the time integral P (E = -j w P) is V / (j w).
        *re += c * i / omega;
        *im -= c * r / omega;
      } else {
        *re += c * r;
        *im += c * i;
      }
    } else {
      *re += c * solution[u];
      *im += c * second_solution[u] / (-omega);
    }
  }
}

double omega_node_value(const _NODE* node) {
  // Later OMEGA_NODE links of the node are ignored here, while omega_node_value_and_rate sums them
  // all.
  const _UNKNOWN_LINK* link = find_unknown_link(node->unknowns, OMEGA_NODE);
  return link == nullptr ? 0.0 : link->coefficient * solution[link->unknown - 1];
}

void omega_node_value_and_rate(double omega, const double* vector, const _NODE* node, double* a,
                               double* b) {
  // The sums are added to what a and b already hold, so the caller sets their start values;
  // node_potential_complex clears its results itself. A null list leaves both as they were.
  const _UNKNOWN_LIST* list = node->unknowns;
  if (list == nullptr) return;
  for (uint32_t k = 0; k < list->count; ++k) {
    const _UNKNOWN_LINK& link = list->links[k];
    if (link.code != OMEGA_NODE) continue;
    const int32_t u = link.unknown - 1;
    if (vector != nullptr) {
      *a += link.coefficient * vector[2 * u];
      *b += link.coefficient * vector[2 * u + 1];
    } else {
      *a += link.coefficient * solution[u];
      *b += link.coefficient * second_solution[u] / (-omega);
    }
  }
}

double gauge_node_value(const _NODE* node) { return sum_of(node->unknowns, GAUGE_NODE, solution); }

// Uses the same links as gauge_node_value but takes the values from the second vector.
double gauge_node_value_2(const _NODE* node) {
  return sum_of(node->unknowns, GAUGE_NODE, second_solution);
}

double charge_node_value(const _NODE* node) {
  return sum_of(node->unknowns, CHARGE_NODE, solution);
}
