// The field of a COIL source on the mesh and its load vector. The points of
// a pass (face rule points, edge rule points) are gathered first and the
// coil evaluated at all of them on the job's threads; the sums that follow
// run in a fixed order, so the vector does not depend on the thread count.
#include "source/coil/coil_source_vector.h"

#include "io/potential_gauge.h"

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "basic/blocked_array.h"
#include "basic/failure.h"
#include "fem/element_faces.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/potential_gauge.h"
#include "io/thread_settings.h"
#include "mesh/meshed_model.h"
#include "option/dynamic_motion/motion.h"
#include "potential/unknown_list.h"
#include "source/coil/coil_field.h"
#include "source/coil/coil_source.h"
#include "source/coil/source_edge_matrix.h"
#include "source/coil/source_regularization.h"
#include "source/field_sources.h"

namespace {

constexpr double MU0 = 4e-7 * 3.141592653589793;
constexpr int32_t MAX_FACE_NODES = 9;
constexpr int32_t MAX_FACE_EDGES = 12;

int32_t team() { return parallel_threads > 1 ? parallel_threads : 1; }

void field_at(const _COIL_SOURCE* s, int64_t count, const double* points, double* a, double* b) {
  if (count == 0) return;
  moved_coil_entries_field(s->entries, s->element_types, s->element_count, s->motion, count,
                           points, a, b, team());
}

const _GAUSS_RULE* line_rule() { return active_gauss_rules[GAUSS_SLOT_LINE]; }

// The reference geometry of one face at rule point k.
struct FacePoint {
  double N[MAX_FACE_NODES];
  double dN[MAX_FACE_NODES][2];
  double W[MAX_FACE_EDGES][2];
  double x[3], tu[3], tv[3];
};

void face_point(const _S_ELEMENT* face, const _GAUSS_RULE* rule, int32_t k, FacePoint* p) {
  const _S_ELEMENT_TYPE* t = face->type;
  const double u = rule->coordinates[0][k], v = rule->coordinates[1][k];
  double derivatives[2 * MAX_FACE_NODES];
  t->shape_functions(u, v, p->N);
  t->shape_derivatives(u, v, derivatives);
  t->edge_basis(u, v, &p->W[0][0]);
  for (int32_t m = 0; m < t->node_count; ++m) p->dN[m][0] = derivatives[2 * m], p->dN[m][1] = derivatives[2 * m + 1];
  for (int32_t c = 0; c < 3; ++c) p->x[c] = p->tu[c] = p->tv[c] = 0.0;
  for (int32_t m = 0; m < t->node_count; ++m) {
    const MY_POINT& X = face->nodes[m]->position;
    const double X3[3] = {X.x, X.y, X.z};
    for (int32_t c = 0; c < 3; ++c) {
      p->x[c] += p->N[m] * X3[c];
      p->tu[c] += p->dN[m][0] * X3[c];
      p->tv[c] += p->dN[m][1] * X3[c];
    }
  }
}

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// e, g, o of one face from B at its rule points (algorithm of the surface
// terms): e_m = sum w (W_m^u B.t_v - W_m^v B.t_u) / mu0, the tangential
// field (H_s x n) . W; g_m the same with the node gradient; o_m = sum w N_m
// B.(t_u x t_v) / mu0, the normal flux.
void face_terms(const _S_ELEMENT* face, const double* B, double* e, double* g, double* o) {
  const _S_ELEMENT_TYPE* t = face->type;
  const _GAUSS_RULE* rule = *t->gauss_rule;
  const int32_t ne = face->edges != nullptr ? t->edge_count : 0, nn = t->node_count;
  for (int32_t m = 0; m < ne; ++m) e[m] = 0.0;
  for (int32_t m = 0; m < nn; ++m) {
    if (g != nullptr) g[m] = 0.0;
    if (o != nullptr) o[m] = 0.0;
  }
  FacePoint p;
  for (int32_t k = 0; k < rule->point_count; ++k) {
    face_point(face, rule, k, &p);
    const double w = rule->weights[k];
    const double* b = B + 3 * k;
    const double bu = dot(b, p.tu), bv = dot(b, p.tv);
    for (int32_t m = 0; m < ne; ++m) e[m] += w * (p.W[m][0] * bv - p.W[m][1] * bu);
    if (g != nullptr)
      for (int32_t m = 0; m < nn; ++m) g[m] += w * (p.dN[m][0] * bv - p.dN[m][1] * bu);
    if (o != nullptr) {
      const double n[3] = {p.tu[1] * p.tv[2] - p.tu[2] * p.tv[1], p.tu[2] * p.tv[0] - p.tu[0] * p.tv[2],
                           p.tu[0] * p.tv[1] - p.tu[1] * p.tv[0]};
      const double bn = dot(b, n);
      for (int32_t m = 0; m < nn; ++m) o[m] += w * p.N[m] * bn;
    }
  }
  for (int32_t m = 0; m < ne; ++m) e[m] /= MU0;
  for (int32_t m = 0; m < nn; ++m) {
    if (g != nullptr) g[m] /= MU0;
    if (o != nullptr) o[m] /= MU0;
  }
}

// The rule points of a line integral along an edge: x_k and dx/dxi at xi_k.
void edge_rule_point(const MY_POINT& P1, const MY_POINT& P2, const MY_POINT& Pm, int32_t order,
                     double xi, double* x, double* dx) {
  const double p1[3] = {P1.x, P1.y, P1.z}, p2[3] = {P2.x, P2.y, P2.z}, pm[3] = {Pm.x, Pm.y, Pm.z};
  for (int32_t c = 0; c < 3; ++c) {
    if (order == 1) {
      x[c] = 0.5 * (1 - xi) * p1[c] + 0.5 * (1 + xi) * p2[c];
      dx[c] = 0.5 * (p2[c] - p1[c]);
    } else {
      const double n1 = -0.5 * xi * (1 - xi), n2 = 0.5 * xi * (1 + xi), nm = 1 - xi * xi;
      x[c] = n1 * p1[c] + n2 * p2[c] + nm * pm[c];
      dx[c] = (xi - 0.5) * p1[c] + (xi + 0.5) * p2[c] - 2 * xi * pm[c];
    }
  }
}

int32_t geometric_order(const _V_ELEMENT* e) {
  return e->type->linear_type != nullptr && e->type->linear_type != e->type ? 2 : 1;
}

// A face of an element of the coil's region on the outside of the mesh:
// its corners all lie on the outer boundary and no other element has it.
struct OuterFace {
  const _V_ELEMENT* element;
  int32_t face;
};

std::array<const _NODE*, 4> corner_key(const _S_ELEMENT& face) {
  std::array<const _NODE*, 4> key = {nullptr, nullptr, nullptr, nullptr};
  const int32_t c = face.type->corner_count < 4 ? face.type->corner_count : 4;
  for (int32_t i = 0; i < c; ++i) key[static_cast<size_t>(i)] = face.nodes[i];
  for (int32_t i = 1; i < c; ++i)  // at most four corners: insertion sort
    for (int32_t j = i; j > 0 && key[static_cast<size_t>(j)] < key[static_cast<size_t>(j - 1)]; --j)
      std::swap(key[static_cast<size_t>(j)], key[static_cast<size_t>(j - 1)]);
  return key;
}

bool on_outer_boundary(const _S_ELEMENT& face) {
  for (int32_t i = 0; i < face.type->corner_count; ++i)
    if ((face.nodes[i]->flags & NODE_BND) == 0) return false;
  return true;
}

// Under POTENTIAL 1 or 3 the outer faces of the coil's region bound its
// scalar potential: the whole B . n is 0 there (the reaction's -grad omega
// . n cancels the coil's), which also keeps the node rows' flux balance,
// the condition of the singular omega system. Serial (face scratch).
std::vector<OuterFace> outer_faces_of_region(int32_t region) {
  std::map<std::array<const _NODE*, 4>, int32_t> shared;
  _S_ELEMENT face{};
  for (int32_t i = 0; i < no_v_elements; ++i)
    for (int32_t k = 0; k < v_elements[i].type->face_count; ++k) {
      make_s_element_from_face(&face, &v_elements[i], k, 0, 0);
      if (on_outer_boundary(face)) ++shared[corner_key(face)];
    }
  std::vector<OuterFace> faces;
  for (int32_t i = 0; i < no_v_elements; ++i) {
    if (v_element_rgn(&v_elements[i]) != region) continue;
    for (int32_t k = 0; k < v_elements[i].type->face_count; ++k) {
      make_s_element_from_face(&face, &v_elements[i], k, 0, 0);
      if (on_outer_boundary(face) && shared[corner_key(face)] == 1) faces.push_back({&v_elements[i], k});
    }
  }
  return faces;
}

// vector[u - 1] += o_m c over the OMEGA_NODE links of the face's nodes.
void scatter_omega_terms(const _S_ELEMENT* face, const double* o, double* vector) {
  for (int32_t m = 0; m < face->type->node_count; ++m) {
    const _UNKNOWN_LIST* list = face->nodes[m]->unknowns;
    if (o[m] == 0.0 || list == nullptr) continue;
    for (uint32_t l = 0; l < list->count; ++l)
      if (list->links[l].code == OMEGA_NODE)
        vector[list->links[l].unknown - 1] += o[m] * list->links[l].coefficient;
  }
}

// The root of node i in the union-find forest parent.
int32_t root_of(std::vector<int32_t>& parent, int32_t i) {
  while (parent[static_cast<size_t>(i)] != i) {
    parent[static_cast<size_t>(i)] = parent[parent[static_cast<size_t>(i)]];
    i = parent[static_cast<size_t>(i)];
  }
  return i;
}

// With no held node a connected part of a scalar region leaves omega free
// up to a constant, and its node rows must balance: the coil's flux into
// the part, integrated by the face rules, misses zero by the rules' error,
// which stalls the solver. Each free part's rows lose their mean so that
// they balance exactly (the least change that does).
void balance_free_scalar_parts(int32_t n, int32_t region, double* vector) {
  std::vector<int32_t> parent(static_cast<size_t>(no_nodes));
  for (int32_t i = 0; i < no_nodes; ++i) parent[static_cast<size_t>(i)] = i;
  std::vector<char> in_region(static_cast<size_t>(no_nodes), 0);
  for (int32_t e = 0; e < no_v_elements; ++e) {
    const _V_ELEMENT& element = v_elements[e];
    if (v_element_rgn(&element) != region) continue;
    const int32_t first = static_cast<int32_t>(element.nodes[0] - nodes);
    for (int32_t k = 0; k < element.type->node_count; ++k) {
      const int32_t i = static_cast<int32_t>(element.nodes[k] - nodes);
      in_region[static_cast<size_t>(i)] = 1;
      parent[static_cast<size_t>(root_of(parent, i))] = root_of(parent, first);
    }
  }
  // Per part: held (a node without an OMEGA_NODE link of coefficient 1,
  // whose constant would not be free) and its unknowns, each once.
  std::map<int32_t, std::vector<int32_t>> part_unknowns;
  std::map<int32_t, bool> held;
  std::vector<char> seen(static_cast<size_t>(n), 0);
  for (int32_t i = 0; i < no_nodes; ++i) {
    if (!in_region[static_cast<size_t>(i)]) continue;
    const int32_t r = root_of(parent, i);
    const _UNKNOWN_LINK* link = find_unknown_link(nodes[i].unknowns, OMEGA_NODE);
    if (link == nullptr || link->coefficient != 1.0 || link->unknown < 1 || link->unknown > n) {
      held[r] = true;
      continue;
    }
    if (seen[static_cast<size_t>(link->unknown - 1)]) continue;
    seen[static_cast<size_t>(link->unknown - 1)] = 1;
    part_unknowns[r].push_back(link->unknown - 1);
  }
  for (const auto& part : part_unknowns) {
    if (held.count(part.first) != 0) continue;
    double sum = 0.0;
    for (int32_t u : part.second) sum += vector[u];
    const double mean = sum / static_cast<double>(part.second.size());
    for (int32_t u : part.second) vector[u] -= mean;
  }
}

}  // namespace

bool coil_region_face(const _S_ELEMENT& face, int32_t region) {
  // Generated faces keep their region code as their material code (kind 0
  // while the mesh is defined, 1 once read back from "mesh_data").
  return (face.kind == S_KIND_PLAIN || face.kind == S_KIND_GENERATED) &&
         face.material.code == region && face.type != nullptr && face.nodes != nullptr;
}

int32_t coil_source_region(const _COIL_SOURCE* source) {
  return static_cast<int32_t>(source->region & 3u);
}

namespace {

struct _COIL_PLACES {
  const _COIL_SOURCE* source;
  std::vector<_MOTION> places, mesh_places;
  std::vector<double> weights;
};

std::vector<_COIL_PLACES> coil_places;

const _COIL_PLACES* places_of(const _COIL_SOURCE* source) {
  for (const _COIL_PLACES& p : coil_places)
    if (p.source == source) return &p;
  return nullptr;
}

// A (want_a) or B of the source at p: where its motion stands, or the weighted sum over its
// places.
void coil_field_at(const _COIL_SOURCE* source, const double p[3], bool want_a, double out[3]) {
  out[0] = out[1] = out[2] = 0.0;
  const _COIL_PLACES* set = places_of(source);
  if (set == nullptr) {
    moved_coil_entries_field(source->entries, source->element_types, source->element_count,
                             source->motion, 1, p, want_a ? out : nullptr,
                             want_a ? nullptr : out, 1);
    return;
  }
  for (size_t n = 0; n < set->weights.size(); ++n) {
    if (set->weights[n] == 0.0) continue;
    double v[3] = {0, 0, 0};
    moved_coil_entries_field_in_mesh(
        source->entries, source->element_types, source->element_count,
        set->places.empty() ? nullptr : &set->places[n],
        set->mesh_places.empty() ? nullptr : &set->mesh_places[n], 1, p, want_a ? v : nullptr,
        want_a ? nullptr : v, 1);
    for (int c = 0; c < 3; ++c) out[c] += set->weights[n] * v[c];
  }
}

}  // namespace

void set_coil_places(const _COIL_SOURCE* source, const std::vector<_MOTION>& places,
                     const std::vector<_MOTION>& mesh_places, const std::vector<double>& weights) {
  QVX_CHECK(places.empty() || places.size() == weights.size());
  QVX_CHECK(mesh_places.empty() || mesh_places.size() == weights.size());
  for (_COIL_PLACES& p : coil_places)
    if (p.source == source) {
      p.places = places;
      p.mesh_places = mesh_places;
      p.weights = weights;
      return;
    }
  coil_places.push_back({source, places, mesh_places, weights});
}

void clear_coil_places() { std::vector<_COIL_PLACES>().swap(coil_places); }

void coil_source_a_at(const _COIL_SOURCE* source, const MY_POINT* point, MY_POINT* result) {
  const double p[3] = {point->x, point->y, point->z};
  double a[3];
  coil_field_at(source, p, true, a);
  *result = {a[0], a[1], a[2]};
}

MY_POINT* coil_source_b_at(const _COIL_SOURCE* source, const MY_POINT* point, MY_POINT* result) {
  const double p[3] = {point->x, point->y, point->z};
  double b[3];
  coil_field_at(source, p, false, b);
  *result = {b[0], b[1], b[2]};
  return result;
}

double coil_source_edge_line_integral(const _COIL_SOURCE* source, const MY_POINT* P1,
                                      const MY_POINT* P2, const MY_POINT* Pm, int32_t order,
                                      const _GAUSS_RULE* rule) {
  if (rule == nullptr || rule->point_count <= 0) return 0.0;
  const MY_POINT mid = Pm != nullptr ? *Pm : MY_POINT{0, 0, 0};
  double sum = 0.0;
  for (int32_t k = 0; k < rule->point_count; ++k) {
    double x[3], dx[3];
    edge_rule_point(*P1, *P2, mid, order, rule->coordinates[0][k], x, dx);
    const MY_POINT q{x[0], x[1], x[2]};
    MY_POINT A;
    coil_source_a_at(source, &q, &A);
    sum += rule->weights[k] * (A.x * dx[0] + A.y * dx[1] + A.z * dx[2]);
  }
  return sum;
}

namespace {

double edge_integral_of_coils(const _EDGE* edge, int32_t region) {
  double sum = 0.0;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (s->kind != SOURCE_COIL || s->kind_data == nullptr || s->amplitude == 0.0) continue;
    const auto* coil = static_cast<const _COIL_SOURCE*>(s->kind_data);
    if (region >= 0 && coil_source_region(coil) != region) continue;
    sum += s->amplitude * coil_source_edge_line_integral(coil, &edge->start->position,
                                                         &edge->end->position, nullptr, 1, line_rule());
  }
  return sum;
}

}  // namespace

double coil_source_edge_integral(const _EDGE* edge) { return edge_integral_of_coils(edge, -1); }

double coil_source_edge_integral_in_region(const _EDGE* edge, int32_t region) {
  return edge_integral_of_coils(edge, region);
}

void edge_midpoint_global(const _V_ELEMENT* element, int32_t j, MY_POINT* result) {
  const _V_ELEMENT_TYPE* t = element->type;
  const double* a = t->node_coords[t->edge_nodes[j][0]];
  const double* b = t->node_coords[t->edge_nodes[j][1]];
  _ELEMENT_POINT_DATA scratch;
  element_local_to_global_ws(element, 0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2]),
                             result, &scratch);
}

void coil_source_field_on_element(const _COIL_SOURCE* source, const _S_ELEMENT* face, double* e,
                                  double* g, double* o) {
  const _GAUSS_RULE* rule = *face->type->gauss_rule;
  std::vector<double> points(3 * static_cast<size_t>(rule->point_count)), B(points.size());
  FacePoint p;
  for (int32_t k = 0; k < rule->point_count; ++k) {
    face_point(face, rule, k, &p);
    for (int32_t c = 0; c < 3; ++c) points[3 * static_cast<size_t>(k) + c] = p.x[c];
  }
  field_at(source, rule->point_count, points.data(), nullptr, B.data());
  face_terms(face, B.data(), e, g, o);
}

namespace {

// by_edge: the values by the edges' places in the edge table (every edge
// of every element), else by source-edge number.
void edge_values_along(const _COIL_SOURCE* source, double* edge_values, int32_t* marks, bool every_edge,
                       bool by_edge) {
  const int32_t region = coil_source_region(source);
  const _GAUSS_RULE* rule = line_rule();
  const int32_t q = rule != nullptr ? rule->point_count : 0;
  for (int32_t i = 0; i < no_edges; ++i) marks[i] = 1;
  // Each source edge once, with the geometry of the first element that
  // reaches it.
  struct Job {
    int32_t source_edge;
    int64_t first_point;
  };
  std::vector<Job> jobs;
  std::vector<double> points, tangents;
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT* e = &v_elements[i];
    if (e->edges == nullptr) continue;
    if (!every_edge && (v_element_rgn(e) != region || (e->flags & V_ELEMENT_INT_MASK) == 0)) continue;
    const int32_t order = geometric_order(e);
    for (int32_t j = 0; j < e->type->edge_count; ++j) {
      _EDGE* edge = e->edges[j];
      const size_t index = static_cast<size_t>(edge - edges);
      if ((!every_edge && (edge->flags & EDGE_INT_MASK) == 0) || marks[index] == 0) continue;
      marks[index] = 0;
      const _UNKNOWN_LIST* list = edge->unknowns;
      if (list == nullptr && !by_edge) continue;
      MY_POINT mid{0, 0, 0};
      if (order != 1) edge_midpoint_global(e, j, &mid);
      const uint32_t links = by_edge ? 1 : list->count;
      for (uint32_t l = 0; l < links; ++l) {
        if (!by_edge && list->links[l].code != A_EDGE_SOURCE) continue;
        const int32_t slot = by_edge ? static_cast<int32_t>(index) + 1 : list->links[l].unknown;
        jobs.push_back({slot, static_cast<int64_t>(points.size() / 3)});
        for (int32_t k = 0; k < q; ++k) {
          double x[3], dx[3];
          edge_rule_point(edge->start->position, edge->end->position, mid, order,
                          rule->coordinates[0][k], x, dx);
          points.insert(points.end(), x, x + 3);
          tangents.insert(tangents.end(), dx, dx + 3);
        }
      }
    }
  }
  std::vector<double> A(points.size());
  field_at(source, static_cast<int64_t>(points.size() / 3), points.data(), A.data(), nullptr);
  for (const Job& job : jobs) {
    double sum = 0.0;
    for (int32_t k = 0; k < q; ++k) {
      const size_t at = 3 * static_cast<size_t>(job.first_point + k);
      sum += rule->weights[k] * dot(&A[at], &tangents[at]);
    }
    edge_values[job.source_edge - 1] = sum;
  }
}

}  // namespace

void coil_source_edge_values(const _COIL_SOURCE* source, double* edge_values, int32_t* marks) {
  // Under POTENTIAL 4 the conductors are driven by the coil's potential on
  // every edge of the mesh, each of which is a source edge.
  edge_values_along(source, edge_values, marks, potential_option_c != 0, false);
}

void coil_source_values_by_edge(const _COIL_SOURCE* source, double* values, int32_t* marks) {
  edge_values_along(source, values, marks, true, true);
}

void coil_source_load_vector(int32_t n, const _COIL_SOURCE* source, double* vector,
                             const _SOURCE_EDGE_MATRIX* matrix, double* edge_values, int32_t* marks,
                             double* regularization_rhs) {
  for (int32_t i = 0; i < n; ++i) vector[i] = 0.0;
  const int32_t region = coil_source_region(source);
  // Surface terms: the rule points of every face of the region at once.
  std::vector<const _S_ELEMENT*> faces;
  std::vector<int64_t> first;
  std::vector<double> points;
  for (int32_t i = 0; i < no_s_elements; ++i) {
    const _S_ELEMENT& face = s_elements[i];
    if (!coil_region_face(face, region) || face.edges == nullptr) continue;
    const _GAUSS_RULE* rule = *face.type->gauss_rule;
    faces.push_back(&face);
    first.push_back(static_cast<int64_t>(points.size() / 3));
    FacePoint p;
    for (int32_t k = 0; k < rule->point_count; ++k) {
      face_point(&face, rule, k, &p);
      points.insert(points.end(), p.x, p.x + 3);
    }
  }
  // The outer faces of a scalar region, normal into their element as the
  // generated faces' normals point into the region.
  const std::vector<OuterFace> outer =
      potential_option_b != 0 ? outer_faces_of_region(region) : std::vector<OuterFace>();
  const int64_t first_outer = static_cast<int64_t>(points.size() / 3);
  _S_ELEMENT scratch{};
  for (const OuterFace& f : outer) {
    make_s_element_from_face(&scratch, f.element, f.face, 0, 0);
    const _GAUSS_RULE* rule = *scratch.type->gauss_rule;
    FacePoint p;
    for (int32_t k = 0; k < rule->point_count; ++k) {
      face_point(&scratch, rule, k, &p);
      points.insert(points.end(), p.x, p.x + 3);
    }
  }
  std::vector<double> B(points.size());
  field_at(source, static_cast<int64_t>(points.size() / 3), points.data(), nullptr, B.data());
  double e[MAX_FACE_EDGES], g[MAX_FACE_NODES], o[MAX_FACE_NODES];
  int64_t at = first_outer;
  for (const OuterFace& f : outer) {
    make_s_element_from_face(&scratch, f.element, f.face, 0, 0);
    face_terms(&scratch, &B[3 * static_cast<size_t>(at)], e, nullptr, o);
    scatter_omega_terms(&scratch, o, vector);
    at += (*scratch.type->gauss_rule)->point_count;
  }
  // Under POTENTIAL 1 or 3 the region carries a scalar potential: the
  // coil's normal flux through the faces enters its node rows.
  const bool scalar = potential_option_b != 0;
  for (size_t f = 0; f < faces.size(); ++f) {
    const _S_ELEMENT* face = faces[f];
    face_terms(face, &B[3 * static_cast<size_t>(first[f])], e, regularization_rhs != nullptr ? g : nullptr,
               scalar ? o : nullptr);
    if (regularization_rhs != nullptr) scatter_regularization_node_values(face, g, regularization_rhs);
    if (scalar) scatter_omega_terms(face, o, vector);
    for (int32_t m = 0; m < face->type->edge_count; ++m) {
      const _UNKNOWN_LIST* list = face->edges[m]->unknowns;
      if (e[m] == 0.0 || list == nullptr) continue;
      const double sigma = bit_test(&face->edge_directions, m) ? 1.0 : -1.0;
      for (uint32_t l = 0; l < list->count; ++l)
        if (list->links[l].code == A_EDGE)
          vector[list->links[l].unknown - 1] += sigma * e[m] * list->links[l].coefficient;
    }
  }
  if (scalar) balance_free_scalar_parts(n, region, vector);
  if (matrix == nullptr || matrix->no_source_edges == 0) return;
  // Source-edge terms: vector -= M a.
  coil_source_edge_values(source, edge_values, marks);
  const int32_t rows = n < matrix->n ? n : matrix->n;
#pragma omp parallel for schedule(static) num_threads(team())
  for (int32_t r = 0; r < rows; ++r) {
    double sum = 0.0;
    for (int32_t p = matrix->row_pointers[r]; p < matrix->row_pointers[r + 1]; ++p)
      sum += matrix->values[p] * edge_values[matrix->columns[p] - 1];
    vector[r] -= sum;
  }
}
