// Field values of the present solution: edge and node values, B, E and J.
#include "post/field_values.h"

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <vector>

#include "analysis/dc_work_vector.h"
#include "analysis/driver_services.h"
#include "analysis/regular_mesh_region.h"
#include "basic/blocked_array.h"
#include "fem/element_geometry.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "io/thread_settings.h"
#include "mesh/meshed_model.h"
#include "post/coil_region_field.h"
#include "post/rotor_frame.h"
#include "fem/element_types.h"
#include "potential/node_potentials.h"
#include "potential/potentials_file.h"
#include "potential/unknown_list.h"
#include "property/mat_property.h"
#include "property/property_tensor.h"
#include "property/temperature_depend/sigma_curves.h"
#include "source/source_services.h"

namespace {

// Bit k of edge_directions is set when local edge k runs the same way as the shared _EDGE record.
// With directions 0b101, edges 0 and 2 keep the sign of the edge value and edge 1 has it reversed.
bool edge_forward(const _V_ELEMENT* element, int32_t k) {
  return bit_test(element->edge_directions, k) != 0;
}

// c vector[u-1] summed over the node's OMEGA_NODE links; 0 for a held node.
double omega_node_value_of(const double* vector, const _NODE* node) {
  // Unknown numbers in the links count from 1, so unknown 3 is vector[2]. Links with a code other
  // than OMEGA_NODE are passed over, and vector must not be null once a node has OMEGA_NODE links.
  const _UNKNOWN_LIST* list = node->unknowns;
  if (list == nullptr) return 0.0;
  double sum = 0.0;
  for (uint32_t i = 0; i < list->count; ++i)
    if (list->links[i].code == OMEGA_NODE)
      sum += list->links[i].coefficient * vector[list->links[i].unknown - 1];
  return sum;
}

// omega_k of every node of a scalar-potential element: the "values" of such
// an element, in node order.
template <class VALUE>
void node_omega_values(const _V_ELEMENT* element, double* values, VALUE value) {
  for (int32_t k = 0; k < element->type->node_count; ++k) values[k] = value(element->nodes[k]);
}

// The global gradients of the element's node functions at (a, b, c) in
// rec->node_gradients; returns det J.
double node_gradients_at(const _V_ELEMENT* element, double a, double b, double c,
                         _ELEMENT_POINT_DATA* rec) {
  const _V_ELEMENT_TYPE* type = element->type;
  type->shape_derivatives(a, b, c, &rec->shape_derivatives[0][0]);
  // The inverse Jacobian has to be in rec before transform_vectors, which uses it to turn the
  // reference derivatives gathered below into global gradients.
  const double det = element_inverse_jacobian_cached(element, a, b, c, rec);
  MY_POINT reference[MAX_ELEMENT_NODES];
  for (int32_t i = 0; i < type->node_count; ++i)
    reference[i] = {rec->shape_derivatives[i][0], rec->shape_derivatives[i][1],
                    rec->shape_derivatives[i][2]};
  transform_vectors(type->node_count, reference, rec->inverse_jacobian, rec->node_gradients);
  return det;
}

// Turns a per-edge value, which belongs to the edge's own direction, into the value along the
// element's local edge. A missing edge table or a null entry counts as zero, so value is called
// with real edges only.
template <class VALUE>
void signed_edge_values(const _V_ELEMENT* element, double* values, VALUE value) {
  const int32_t n = element->type->edge_count;
  for (int32_t k = 0; k < n; ++k) {
    const _EDGE* edge = element->edges != nullptr ? element->edges[k] : nullptr;
    const double v = edge != nullptr ? value(edge) : 0.0;
    values[k] = edge_forward(element, k) ? v : -v;
  }
}

// An element without a material, or whose material has no magnetic law, counts as linear and is
// left out of the max_delta_B passes.
bool nonlinear_material(const _V_ELEMENT& e) {
  const _MAT_PROPERTY* m = e.material.property;
  return m != nullptr && m->magnetic != nullptr && m->magnetic->kind != MAGNETIC_LINEAR;
}

// Holds pointers into the edge array given to build_edge_index, so that array must stay in place
// until free_edge_index. Null means no index, and find_edge_by_nodes then finds nothing.
std::unordered_map<uint64_t, _EDGE*>* edge_index = nullptr;

// The key ignores the direction of the pair: the smaller number goes into the upper 32 bits, so
// nodes (7, 3) and (3, 7) both give 3 << 32 | 7. The cast through uint32_t keeps a sign extension
// from spilling into the upper half. The direction lost here is recovered by find_edge_by_nodes
// from the edge's start node.
uint64_t node_pair_key(const _NODE* p, const _NODE* q) {
  uint64_t a = static_cast<uint32_t>(p->number), b = static_cast<uint32_t>(q->number);
  if (a > b) std::swap(a, b);
  return a << 32 | b;
}

// One thread's best of a max_delta_B pass, on a cache line of its own.
struct alignas(64) DeltaB {
  double max = 0.0;
  int32_t element = 0;
  int32_t position = -1;  // table position, for a thread-independent tie break
  int32_t count = 0;
};

// Every thread scans one contiguous block of the table and keeps its own count and maximum in its
// slot; the slots are merged serially afterwards. b_of is called from several threads at once, so
// it may write only to its own locals.
template <class B_OF>
void max_delta_B_pass(const _V_ELEMENT* elements, int32_t n, double tau, double check_b,
                      int32_t* count, double* max, int32_t* element, B_OF b_of) {
  std::vector<DeltaB> slots(static_cast<size_t>(omp_get_max_threads()));
  // An exception must not leave an OpenMP parallel region. The first one caught is kept here and
  // thrown again after the region, before the output arguments are written.
  std::exception_ptr failure = nullptr;
#pragma omp parallel
  {
    const int32_t t = omp_get_thread_num();
    const int32_t threads = omp_get_num_threads();
    // The chunk is rounded up and both limits are clamped to n. For n = 10 and 4 threads the chunk
    // is 3 and the ranges are 0-3, 3-6, 6-9 and 9-10; with more threads than elements the last
    // ranges are empty.
    const int32_t chunk = (n + threads - 1) / threads;
    const int32_t begin = std::min(t * chunk, n), end = std::min((t + 1) * chunk, n);
    DeltaB& mine = slots[static_cast<size_t>(t)];
    try {
      for (int32_t i = begin; i < end; ++i) {
        if (!nonlinear_material(elements[i])) continue;
        const double v = tau * b_of(&elements[i]);
        // The count is raised before the maximum is replaced, because the replacement below
        // overwrites the whole slot and carries mine.count over. The strict comparison there keeps
        // the first of equal values within a block.
        if (v >= check_b) ++mine.count;
        if (v > mine.max) mine = DeltaB{v, elements[i].number, i, mine.count};
      }
    } catch (...) {
#pragma omp critical(max_delta_b_failure)
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  DeltaB best;
  for (const DeltaB& s : slots) {
    best.count += s.count;
    // Equal maxima go to the lower table position, so positions 5 and 12 with the same value
    // report 5 however the table was divided. The test s.max > 0 keeps slots that found nothing,
    // with position -1, from winning the tie; if no value is positive, the element number stays 0.
    if (s.max > best.max || (s.max == best.max && s.max > 0 && s.position < best.position)) {
      best.max = s.max;
      best.element = s.element;
      best.position = s.position;
    }
  }
  *count = best.count;
  *max = best.max;
  *element = best.element;
}

}  // namespace

double edge_unknown_value(int32_t mode, const _EDGE* edge) {
  const _UNKNOWN_LIST* list = edge->unknowns;
  if (list == nullptr) return 0.0;
  double sum = 0.0;
  for (uint32_t i = 0; i < list->count; ++i) {
    const _UNKNOWN_LINK& l = list->links[i];
    // Links with other codes add nothing. second_solution is read only for a non-zero mode, so
    // mode 0 also works while that vector is null. An edge may mix codes: a link of 0.5 to unknown
    // 3 under A_EDGE adds 0.5 solution[2], and a given link adds its share on top.
    if (l.code == A_EDGE)
      sum += l.coefficient * solution[l.unknown - 1];
    else if (l.code == A_EDGE_GIVEN)
      sum += l.coefficient * given_potentials[l.unknown - 1];
    else if (l.code == A_EDGE_SOURCE && mode != 0)
      sum += l.coefficient * second_solution[l.unknown - 1];
  }
  return sum;
}

void edge_unknown_value_complex(double omega, const double* vector, const _EDGE* edge, double* re,
                                double* im) {
  *re = 0.0;
  *im = 0.0;
  // Both results are zero before this test, so an edge without links returns a complex zero and
  // not stale values.
  const _UNKNOWN_LIST* list = edge->unknowns;
  if (list == nullptr) return;
  for (uint32_t i = 0; i < list->count; ++i) {
    const _UNKNOWN_LINK& l = list->links[i];
    if (l.code != A_EDGE) continue;
    const size_t u = static_cast<size_t>(l.unknown - 1);
    // vector is interleaved: unknown 3 has u = 2 and reads vector[4] and vector[5]. The other
    // branch recovers the imaginary part from the stored rate, which is -omega times it: with
    // omega = 100 and a rate of -50 the part is 0.5. That branch needs a non-zero omega and both
    // solution vectors.
    if (vector != nullptr) {
      *re += l.coefficient * vector[2 * u];
      *im += l.coefficient * vector[2 * u + 1];
    } else {
      *re += l.coefficient * solution[u];
      *im += l.coefficient * second_solution[u] / -omega;
    }
  }
}

// Takes an edge in spite of its name, and ignores the second argument. Without second_solution the
// rate is zero, so dA/dt then drops out of E.
double node_unknown_value(const _EDGE* edge, double) {
  const _UNKNOWN_LIST* list = edge->unknowns;
  if (list == nullptr || second_solution == nullptr) return 0.0;
  double sum = 0.0;
  for (uint32_t i = 0; i < list->count; ++i)
    if (list->links[i].code == A_EDGE)
      sum += list->links[i].coefficient * second_solution[list->links[i].unknown - 1];
  return sum;
}

double edge_vector_value(const double* vector, const _EDGE* edge) {
  const _UNKNOWN_LIST* list = edge->unknowns;
  if (list == nullptr) return 0.0;
  double sum = 0.0;
  for (uint32_t i = 0; i < list->count; ++i)
    if (list->links[i].code == A_EDGE)
      sum += list->links[i].coefficient * vector[list->links[i].unknown - 1];
  return sum;
}

namespace {

// The edge value table (owner: build_edge_value_table / free_edge_value_table).
struct EdgeValueTable {
  std::vector<double> values;  // by position in the edge array
  // A non-null base is the mark that the table is built; element_edge_values tests it before
  // reading values. It also serves as the origin for turning an edge pointer into a position.
  const _EDGE* base = nullptr;
  int32_t count = 0;
};
EdgeValueTable edge_value_table;

}  // namespace

void build_edge_value_table() {
  free_edge_value_table();
  // With no edges the table stays unbuilt, and readers fall back to walking the unknown lists.
  if (edges == nullptr || no_edges <= 0) return;
  std::vector<double>& values = edge_value_table.values;
  values.resize(static_cast<size_t>(no_edges));
  const int32_t count = no_edges;
#pragma omp parallel for schedule(static) num_threads(parallel_threads > 0 ? parallel_threads : 1)
  // Each iteration writes its own entry and only reads the solution vectors, so no locking is
  // needed. base and count are set after the loop, once all the values are in place.
  for (int32_t i = 0; i < count; ++i)
    values[static_cast<size_t>(i)] = edge_unknown_value(0, &edges[i]);
  edge_value_table.base = edges;
  edge_value_table.count = count;
}

void free_edge_value_table() {
  // Swapping with an empty vector gives the memory back, whereas clear() would keep the capacity.
  std::vector<double>().swap(edge_value_table.values);
  edge_value_table.base = nullptr;
  edge_value_table.count = 0;
}

// Decides what an element's value array means: node omegas when true, signed edge values when
// false. The routines that fill the array and those that turn it into B both ask here, so the
// options must not change between the two.
bool scalar_potential_element(const _V_ELEMENT* element) {
  return potential_option_b != 0 && v_element_rgn(element) != 0;
}

void element_edge_values(const _V_ELEMENT* element, int32_t mode, double* values) {
  if (scalar_potential_element(element)) {
    node_omega_values(element, values, [](const _NODE* n) { return omega_node_value(n); });
    return;
  }
  const EdgeValueTable& table = edge_value_table;
  if (mode == 0 && table.base != nullptr) {
    // An edge outside the table's array (none in a mesh view) is evaluated.
    const uintptr_t base = reinterpret_cast<uintptr_t>(table.base);
    // Unsigned arithmetic lets one comparison test both ends of the array. An edge two records
    // past base gives 2 * sizeof(_EDGE) and reads values[2]; an edge before base wraps round to a
    // huge offset, fails the test and is evaluated directly.
    const uintptr_t size = static_cast<uintptr_t>(table.count) * sizeof(_EDGE);
    signed_edge_values(element, values, [&](const _EDGE* e) {
      const uintptr_t offset = reinterpret_cast<uintptr_t>(e) - base;
      return offset < size ? table.values[offset / sizeof(_EDGE)] : edge_unknown_value(0, e);
    });
  } else {
    signed_edge_values(element, values, [mode](const _EDGE* e) { return edge_unknown_value(mode, e); });
  }
  // This applies to mode 0 whether the values came from the table or from the lists, since the
  // table holds the uncorrected edge values. It runs after the signing, on values in the element's
  // local directions.
  if (mode == 0) remove_coil_part_on_region_boundary(element, values);
}

// Reads neither the edge value table nor the coil correction, because vector is an arbitrary set
// of unknowns and not the present solution. Given potentials add nothing here either, as suits an
// increment.
void element_edge_values_of(const _V_ELEMENT* element, const double* vector, double* values) {
  if (scalar_potential_element(element)) {
    node_omega_values(element, values, [vector](const _NODE* n) { return omega_node_value_of(vector, n); });
    return;
  }
  signed_edge_values(element, values, [vector](const _EDGE* e) { return edge_vector_value(vector, e); });
}

void element_edge_values_complex(const _V_ELEMENT* element, double omega, const double* vector,
                                 double* re, double* im) {
  if (scalar_potential_element(element)) {
    for (int32_t k = 0; k < element->type->node_count; ++k) {
      re[k] = im[k] = 0.0;
      omega_node_value_and_rate(omega, vector, element->nodes[k], &re[k], &im[k]);
    }
    return;
  }
  const int32_t n = element->type->edge_count;
  for (int32_t k = 0; k < n; ++k) {
    const _EDGE* edge = element->edges != nullptr ? element->edges[k] : nullptr;
    double r = 0.0, i = 0.0;
    if (edge != nullptr) edge_unknown_value_complex(omega, vector, edge, &r, &i);
    // Reversing an edge negates both parts, so the phase relation between them is kept.
    const double s = edge_forward(element, k) ? 1.0 : -1.0;
    re[k] = s * r;
    im[k] = s * i;
  }
}

// values must come from one of the element value routines for this same element, since the array
// holds node or edge values depending on its kind. The point can differ from call to call while
// values stays the same, so sampling several points needs the values only once.
double element_B_from_values_at(const _V_ELEMENT* element, const double* values, double a,
                                double b, double c, double B[3]) {
  _ELEMENT_POINT_DATA rec;
  B[0] = B[1] = B[2] = 0.0;
  if (scalar_potential_element(element)) {
    // B = -grad omega = -sum omega_k grad N_k
    const double det = node_gradients_at(element, a, b, c, &rec);
    for (int32_t k = 0; k < element->type->node_count; ++k) {
      const MY_POINT& G = rec.node_gradients[k];
      B[0] -= values[k] * G.x;
      B[1] -= values[k] * G.y;
      B[2] -= values[k] * G.z;
    }
    return det;
  }
  const double det = element_edge_curls_cached(element, a, b, c, &rec);
  for (int32_t k = 0; k < element->type->edge_count; ++k) {
    const MY_POINT& C = rec.edge_curl_values[k];
    B[0] += values[k] * C.x;
    B[1] += values[k] * C.y;
    B[2] += values[k] * C.z;
  }
  return det;
}

void element_B_from_values(const _V_ELEMENT* element, const double* values, double B[3]) {
  const double* p = element->type->center;
  element_B_from_values_at(element, values, p[0], p[1], p[2], B);
}

void element_B_pair(const _V_ELEMENT* element, const double* re, const double* im, double B_re[3],
                    double B_im[3]) {
  const double* p = element->type->center;
  if (scalar_potential_element(element)) {
    element_B_from_values_at(element, re, p[0], p[1], p[2], B_re);
    element_B_from_values_at(element, im, p[0], p[1], p[2], B_im);
    return;
  }
  // The curls depend on geometry alone, so one evaluation serves both the real and the imaginary
  // sum.
  _ELEMENT_POINT_DATA rec;
  element_edge_curls_cached(element, p[0], p[1], p[2], &rec);
  for (int32_t s = 0; s < 3; ++s) B_re[s] = B_im[s] = 0.0;
  for (int32_t k = 0; k < element->type->edge_count; ++k) {
    const MY_POINT& C = rec.edge_curl_values[k];
    B_re[0] += re[k] * C.x, B_re[1] += re[k] * C.y, B_re[2] += re[k] * C.z;
    B_im[0] += im[k] * C.x, B_im[1] += im[k] * C.y, B_im[2] += im[k] * C.z;
  }
}

void element_B_at_local_point(const _V_ELEMENT* element, double a, double b, double c,
                              double B[3]) {
  // The values are collected afresh on each call. For several points in one element it is cheaper
  // to call element_edge_values once and then element_B_from_values_at per point.
  double values[MAX_ELEMENT_EDGES];
  element_edge_values(element, 0, values);
  element_B_from_values_at(element, values, a, b, c, B);
}

namespace {

// E -= grad V at the point of rec (its shape derivatives and inverse
// Jacobian filled), V(node) the node's potential.
template <class Potential>
void subtract_node_gradient(const _V_ELEMENT* element, _ELEMENT_POINT_DATA& rec, Potential potential,
                            double E[3]) {
  // The potential is passed in as a function because the three formulations read different node
  // values: the steady-current, the POTENTIAL 4 and the eddy-current branch each supply their own.
  // The gradients are left in rec->node_gradients.
  const _V_ELEMENT_TYPE* type = element->type;
  MY_POINT reference[MAX_ELEMENT_NODES];
  for (int32_t i = 0; i < type->node_count; ++i)
    reference[i] = {rec.shape_derivatives[i][0], rec.shape_derivatives[i][1],
                    rec.shape_derivatives[i][2]};
  transform_vectors(type->node_count, reference, rec.inverse_jacobian, rec.node_gradients);
  for (int32_t i = 0; i < type->node_count; ++i) {
    const double V = potential(element->nodes[i]);
    if (V == 0.0) continue;
    E[0] -= V * rec.node_gradients[i].x;
    E[1] -= V * rec.node_gradients[i].y;
    E[2] -= V * rec.node_gradients[i].z;
  }
}

// The electric field a moving conductor of a steady-current run sees:
// -(v . grad) A taken up-wind, t (A - A_image) per edge with t the layers
// passed per second, minus the gradient of the node potentials; a
// time-stepped run adds -dA/dt (the node potentials take their rate in
// node_scalar_potential).
void steady_current_E(const _V_ELEMENT* element, _ELEMENT_POINT_DATA& rec, double E[3]) {
  const _V_ELEMENT_TYPE* type = element->type;
  // The sign of o picks which image links to subtract, and its size is the rate. The caller must
  // already have filled rec.edge_basis_values when the element has edges.
  const double o = regular_mesh_shift_rate(element);
  const double t = std::fabs(o);
  const int32_t image = o > 0.0 ? UPWIND : DOWNWIND;
  const double* rate = analysis_type.analysis_transient != 0 ? second_solution : nullptr;
  if (element->edges != nullptr && (o != 0.0 || rate != nullptr)) {
    for (int32_t k = 0; k < type->edge_count; ++k) {
      const _UNKNOWN_LIST* list = element->edges[k]->unknowns;
      if (list == nullptr) continue;
      // v collects A - A_image and dv the rate of A. With unit coefficients, o = -50, A = 0.02 and
      // a DOWNWIND image of 0.018, v is 0.002 and v * t is 0.1; a rate of 0.3 makes the edge's
      // total 0.4. When o is 0, v is multiplied by 0 and only dv counts.
      double v = 0.0, dv = 0.0;
      for (uint32_t i = 0; i < list->count; ++i) {
        const _UNKNOWN_LINK& link = list->links[i];
        if (link.code == A_EDGE) v += link.coefficient * solution[link.unknown - 1];
        if (link.code == A_EDGE && rate != nullptr) dv += link.coefficient * rate[link.unknown - 1];
        if (link.code == image && o != 0.0) v -= link.coefficient * solution[link.unknown - 1];
      }
      const double s = (edge_forward(element, k) ? 1.0 : -1.0) * (v * t + dv);
      E[0] -= s * rec.edge_basis_values[k].x;
      E[1] -= s * rec.edge_basis_values[k].y;
      E[2] -= s * rec.edge_basis_values[k].z;
    }
  }
  if (potential_without_phi != 0) return;
  subtract_node_gradient(element, rec, [o](const _NODE* n) { return node_scalar_potential(n, o); }, E);
}

// POTENTIAL 4: E = -dA_s/dt - grad V, dA_s/dt the work vector on the
// element's edges and V the node potentials of the solution itself (the
// formulation solves for V, not for its time integral).
void dc_work_field_at_point(const _V_ELEMENT* element, _ELEMENT_POINT_DATA& rec, double a, double b,
                            double c, double E[3]) {
  const _V_ELEMENT_TYPE* type = element->type;
  if (element->edges != nullptr && dc_work_vector != nullptr) {
    type->edge_basis(a, b, c, rec.inverse_jacobian, rec.edge_basis_values);
    for (int32_t k = 0; k < type->edge_count; ++k) {
      // dc_work_vector is indexed by position in the global edge array, so the position is found
      // from the pointer. Edges outside that array have no entry and are skipped.
      const ptrdiff_t index = element->edges[k] - edges;
      if (index < 0 || index >= no_edges) continue;
      const double w = dc_work_vector[index];
      if (w == 0.0) continue;
      const double s = edge_forward(element, k) ? w : -w;
      E[0] -= s * rec.edge_basis_values[k].x;
      E[1] -= s * rec.edge_basis_values[k].y;
      E[2] -= s * rec.edge_basis_values[k].z;
    }
  }
  // Without a solution only the work-vector part of E is returned.
  if (solution == nullptr) return;
  subtract_node_gradient(element, rec, [](const _NODE* n) { return node_potential_value(n); }, E);
}

// dA/dt of an edge as an element with the frequency factor slip sees it.
// The rate vector holds a rotor's own unknowns at its slip already; the
// sliding interface's unknowns, which the stator's elements read too, hold
// the run's frequency, so a rotor's element at the face takes them at its
// slip here.
double element_edge_rate(const _EDGE* edge, double slip) {
  // For a slip of exactly 1 no unknown needs rescaling, so the plain sum is used, which also
  // handles a missing list or rate vector.
  const _UNKNOWN_LIST* list = edge->unknowns;
  if (slip == 1.0 || list == nullptr || second_solution == nullptr)
    return node_unknown_value(edge, 0.0);
  double sum = 0.0;
  for (uint32_t i = 0; i < list->count; ++i) {
    const _UNKNOWN_LINK& l = list->links[i];
    if (l.code != A_EDGE) continue;
    const double rate = second_solution[l.unknown - 1];
    // Unknowns numbered above no_unknowns are the sliding interface's. With no_unknowns = 1000,
    // slip = 0.05 and unit links to unknown 800 (rate 4) and 1002 (rate 10), the result is 4 +
    // 0.05 * 10 = 4.5.
    sum += l.coefficient * (l.unknown > no_unknowns ? slip * rate : rate);
  }
  return sum;
}

}  // namespace

void element_E_at_point(const _V_ELEMENT* element, double a, double b, double c, double E[3]) {
  const _V_ELEMENT_TYPE* type = element->type;
  _ELEMENT_POINT_DATA rec;
  // All branches below depend on these two calls: the edge basis needs the inverse Jacobian, and
  // the node gradients need both it and the shape derivatives.
  type->shape_derivatives(a, b, c, &rec.shape_derivatives[0][0]);
  element_inverse_jacobian_cached(element, a, b, c, &rec);
  E[0] = E[1] = E[2] = 0.0;
  // The order of the tests decides the formulation: POTENTIAL 4 comes first, then a steady-current
  // run with a solution, then the eddy-current form. Each of the first two returns, so their
  // contributions are never added to those of a later branch.
  if (potential_option_c != 0) {
    dc_work_field_at_point(element, rec, a, b, c, E);
    return;
  }
  if (analysis_type.analysis_steady_current != 0 && solution != nullptr) {
    if (element->edges != nullptr) type->edge_basis(a, b, c, rec.inverse_jacobian, rec.edge_basis_values);
    steady_current_E(element, rec, E);
    return;
  }
  if (element->edges != nullptr) {
    type->edge_basis(a, b, c, rec.inverse_jacobian, rec.edge_basis_values);
    const double slip = rotor_frequency_factor(*element);
    for (int32_t k = 0; k < type->edge_count; ++k) {
      const double v = element_edge_rate(element->edges[k], slip);
      const double s = edge_forward(element, k) ? v : -v;
      E[0] -= s * rec.edge_basis_values[k].x;
      E[1] -= s * rec.edge_basis_values[k].y;
      E[2] -= s * rec.edge_basis_values[k].z;
    }
  }
  // Without second_solution the edge rates above were zero too, so E is exactly zero here.
  if (second_solution == nullptr) return;
  subtract_node_gradient(element, rec, [](const _NODE* n) { return node_field_potential(n, 0.0); }, E);
}

const _PROPERTY_TENSOR* element_eddy_conductivity(const _V_ELEMENT* element,
                                                  _PROPERTY_TENSOR* scratch) {
  // Null means no eddy current, which covers a missing material, a missing conductivity and one
  // lent by a DCCURR source. Keep scratch alive for as long as the returned tensor is used, since
  // the result may refer to it.
  const _MAT_PROPERTY* m = element->material.property;
  if (m == nullptr || m->conductivity == nullptr || conductivity_lent_by_dccurr(m)) return nullptr;
  return element_conductivity_tensor(element, scratch);
}

void element_J_at_point(const _V_ELEMENT* element, double a, double b, double c, double J[3],
                        double* Q) {
  // Both outputs are cleared first, so an element without eddy conductivity reports zero current
  // and zero loss, and the costlier E is not evaluated for it.
  J[0] = J[1] = J[2] = 0.0;
  *Q = 0.0;
  _PROPERTY_TENSOR scratch;
  const _PROPERTY_TENSOR* sigma = element_eddy_conductivity(element, &scratch);
  if (sigma == nullptr) return;
  double E[3];
  element_E_at_point(element, a, b, c, E);
  double point[3] = {0.0, 0.0, 0.0};
  // The axes of a cylindrical tensor turn with the position, so it needs the global coordinates of
  // the point. Other tensors get the origin, which saves the mapping.
  if (sigma->cylindrical != 0) {
    MY_POINT p;
    _ELEMENT_POINT_DATA rec;
    element_local_to_global_ws(element, a, b, c, &p, &rec);
    point[0] = p.x, point[1] = p.y, point[2] = p.z;
  }
  apply_material_tensor(sigma, E, point, J);
  *Q = J[0] * E[0] + J[1] * E[1] + J[2] * E[2];
}

double element_joule_density(const _V_ELEMENT* element, double a, double b, double c) {
  double J[3], Q;
  element_J_at_point(element, a, b, c, J, &Q);
  return Q;
}

void build_edge_index(_EDGE* edges, int32_t count) {
  free_edge_index();
  edge_index = new std::unordered_map<uint64_t, _EDGE*>();
  edge_index->reserve(static_cast<size_t>(count));
  // If two edges join the same pair of nodes, the later one in the array replaces the earlier. The
  // parameter edges hides the global array of that name, so any edge table can be indexed.
  for (int32_t i = 0; i < count; ++i) (*edge_index)[node_pair_key(edges[i].start, edges[i].end)] = &edges[i];
}

void free_edge_index() {
  delete edge_index;
  edge_index = nullptr;
}

_EDGE* find_edge_by_nodes(const _NODE* p, const _NODE* q, int32_t* sign) {
  *sign = 0;
  // *sign is already 0 here, so a failed lookup leaves null and 0 together. The key compares node
  // numbers but the direction test below compares pointers, so p must be the same node record the
  // edge refers to, not a copy.
  if (edge_index == nullptr || p == nullptr || q == nullptr) return nullptr;
  const auto it = edge_index->find(node_pair_key(p, q));
  if (it == edge_index->end()) return nullptr;
  *sign = it->second->start == p ? 1 : -1;
  return it->second;
}

void max_delta_B(const _V_ELEMENT* elements, int32_t count_elements, const double* d, double tau,
                 double check_b, int32_t* count, double* max, int32_t* element) {
  max_delta_B_pass(elements, count_elements, tau, check_b, count, max, element,
                   [d](const _V_ELEMENT* e) {
                     // The scratch arrays are inside the lambda so that each call has its own. B
                     // is linear in the unknowns, so feeding in the increment d gives the change
                     // of B directly, without a difference of two fields.
                     double values[MAX_ELEMENT_EDGES], B[3];
                     element_edge_values_of(e, d, values);
                     element_B_from_values(e, values, B);
                     return std::sqrt(B[0] * B[0] + B[1] * B[1] + B[2] * B[2]);
                   });
}

void max_delta_B_complex(const _V_ELEMENT* elements, int32_t count_elements, double omega,
                         const double* d, double tau, double check_b, int32_t* count, double* max,
                         int32_t* element) {
  max_delta_B_pass(elements, count_elements, tau, check_b, count, max, element,
                   [omega, d](const _V_ELEMENT* e) {
                     double re[MAX_ELEMENT_EDGES], im[MAX_ELEMENT_EDGES], Br[3], Bi[3];
                     element_edge_values_complex(e, omega, d, re, im);
                     element_B_pair(e, re, im, Br, Bi);
                     // The magnitude joins both parts under one root: Br = (3, 0, 0) and Bi = (0,
                     // 4, 0) give 5. It is a time-independent measure, not the peak of the
                     // rotating vector.
                     double s = 0.0;
                     for (int32_t k = 0; k < 3; ++k) s += Br[k] * Br[k] + Bi[k] * Bi[k];
                     return std::sqrt(s);
                   });
}

void print_max_delta_B(FILE* stream, int32_t count, double max, int32_t element) {
  // A maximum of exactly 0 also arises when the model has no nonlinear element, and then there is
  // no element number worth printing.
  if (max == 0.0) {
    std::fprintf(stream, "Max delta B = 0.0\n");
    return;
  }
  std::fprintf(stream, "Max delta B = %11.2e, Element No.= %d, Number of unsatisfied elements= %d\n",
               max, element, count);
}

void max_delta_B(const double* d, double tau, double check_b, double* max_b, int32_t* element,
                 int32_t* unsatisfied) {
  // Runs the pass over the current global element table. The outputs are in a different order from
  // the longer overload, with the count last. The results are set even when there is no output
  // file to print to.
  max_delta_B(v_elements, no_v_elements, d, tau, check_b, unsatisfied, max_b, element);
  if (output_file != nullptr && output_file->stream != nullptr)
    print_max_delta_B(output_file->stream, *unsatisfied, *max_b, *element);
}
