// Flux linkages of the pick-up paths of COIL sources and the inductance
// matrix between COIL series.
//
// A pick-up path is integrated over a parameter box per division: two
// cross-section coordinates and one along the path. With a fixed rule every
// point of the entry is gathered first and the field evaluated in one
// threaded pass (the sum then runs in a fixed order, so the result does not
// depend on the thread count); INT_Z 0 asks for a rule adaptive along the
// path, which evaluates point by point.
#include "source/coil/coil_inductance.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/coordinate_system.h"
#include "basic/failure.h"
#include "circuit/circuit_data.h"
#include "fem/gauss_tables.h"
#include "fem/integrators.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/time_axis.h"
#include "io/potential_gauge.h"
#include "io/shape_function_order.h"
#include "io/thread_settings.h"
#include "matrix/sparse_vector.h"
#include "option/dynamic_motion/motion.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "source/coil/coil_assemblies.h"
#include "source/coil/coil_field.h"
#include "source/coil/coil_source.h"
#include "source/coil/coil_source_vector.h"
#include "source/coil/meshed_coil.h"
#include "source/coil/source_edge_matrix.h"
#include "source/field_sources.h"
#include "source/network/network_model.h"
#include "source/source_services.h"
#include "time_function/time_function.h"

namespace {

// One division of a path: the global point and the global tangent (dx/dc,
// c the path parameter in [0, 1]) at parameters (a, b, c); a and b span the
// cross-section box, whose area the rule's weights are divided by.
struct PathDivision {
  virtual ~PathDivision() = default;
  virtual void at(double a, double b, double c, double x[3], double t[3]) const = 0;
  double box_half = 1.0;  // a, b in [-box_half, box_half]
};

struct BarDivision : PathDivision {
  const _COORDINATE_SYSTEM* cs = nullptr;
  double base[3] = {0, 0, 0}, step[3] = {0, 0, 0}, w1[3] = {0, 0, 0}, w2[3] = {0, 0, 0};
  void at(double a, double b, double c, double x[3], double t[3]) const override {
    double p[3];
    for (int k = 0; k < 3; ++k) p[k] = base[k] + a * w1[k] + b * w2[k] + c * step[k];
    point_to_global(cs, p, x);
    vector_to_global(cs, step, t, nullptr);
  }
};

// An arc division about the arc frame turned by alpha about z and beta
// about the new x axis, from angle phi0 over dphi.
struct ArcDivision : PathDivision {
  const _COORDINATE_SYSTEM* cs = nullptr;
  double center[3] = {0, 0, 0};
  double radius = 0.0, radial_w = 0.0, axial_w = 0.0;
  double ca = 1, sa = 0, cb = 1, sb = 0;
  double phi0 = 0.0, dphi = 0.0;
  void turn(const double v[3], double out[3]) const {
    const double y0 = v[1] * cb - v[2] * sb;
    out[2] = v[1] * sb + v[2] * cb;
    out[0] = v[0] * ca - y0 * sa;
    out[1] = v[0] * sa + y0 * ca;
  }
  void at(double a, double b, double c, double x[3], double t[3]) const override {
    const double r = radius + a * radial_w, phi = phi0 + c * dphi;
    const double q[3] = {r * std::cos(phi), r * std::sin(phi), b * axial_w};
    const double dq[3] = {-r * std::sin(phi) * dphi, r * std::cos(phi) * dphi, 0.0};
    double p[3], d[3];
    turn(q, p);
    turn(dq, d);
    for (int k = 0; k < 3; ++k) p[k] += center[k];
    point_to_global(cs, p, x);
    vector_to_global(cs, d, t, nullptr);
  }
};

// One hexahedron of a meshed pick-up path: A . J det integrated over the
// reference cube (J det the flowing current times the volume measure), the cube's third coordinate w = 2 c - 1; the factor 8
// turns the mean over (a, b) and the integral over c in [0, 1] into the
// integral over the cube. The coil-mesh coordinates are global ones.
struct MeshDivision : PathDivision {
  const _COIL_MESH_ELEMENT* element = nullptr;
  void at(double a, double b, double c, double x[3], double t[3]) const override {
    const double det = coil_hexahedron_point(*element, a, b, 2 * c - 1, x);
    t[0] = 8 * det * element->J.x;
    t[1] = 8 * det * element->J.y;
    t[2] = 8 * det * element->J.z;
  }
};

const GAUSS_LEGENDRE_ROW& rule_of(int32_t n, uint32_t series_id) {
  if (n < 1 || n > GAUSS_LEGENDRE_MAX_POINTS)
    fail_invalid_argument("COIL SERIES_ID " + std::to_string(series_id) + ": the INTEG point count " +
                          std::to_string(n) + " of a pick-up path is outside 1 to " +
                          std::to_string(GAUSS_LEGENDRE_MAX_POINTS) + ": give INT_XYZ counts in that range.\n");
  return gauss_legendre_table[n - 1];
}

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The motion of the winding whose linkage is integrated: its path is given at rest, so each
// point and tangent is carried to where the motion puts them. The pass runs in the job
// thread only.
const _MOTION* winding_motion = nullptr;

void path_point(const PathDivision* d, double a, double b, double c, double x[3], double t[3]) {
  d->at(a, b, c, x, t);
  move_point(x, winding_motion);
  rotate_vector(t, winding_motion);
}

double field_a_dot(const _COIL_SOURCE* field, int64_t count, const std::vector<double>& points,
                   const std::vector<double>& weighted_tangents) {
  std::vector<double> A(points.size());
  // The field of a moved coil where its motion puts it.
  moved_coil_entries_field(field->entries, field->element_types, field->element_count,
                           field->motion, count, points.data(), A.data(), nullptr,
                           parallel_threads);
  double sum = 0.0;
  for (int64_t i = 0; i < count; ++i) sum += dot(&A[3 * i], &weighted_tangents[3 * i]);
  return sum;
}

// The integral of A . dx/dc over the divisions, averaged over the
// cross-section box (fixed rule).
double fixed_rule_integral(const _COIL_SOURCE* field, const std::vector<const PathDivision*>& divisions,
                           const _FIELD_PARAMETER& entry, uint32_t series_id, int64_t* evaluations) {
  const GAUSS_LEGENDRE_ROW& rx = rule_of(entry.int_x, series_id);
  const GAUSS_LEGENDRE_ROW& ry = rule_of(entry.int_y, series_id);
  const GAUSS_LEGENDRE_ROW& rz = rule_of(entry.int_z, series_id);
  std::vector<double> points, tangents;
  const size_t per = static_cast<size_t>(rx.n) * ry.n * rz.n;
  points.reserve(3 * per * divisions.size());
  tangents.reserve(points.capacity());
  for (const PathDivision* d : divisions)
    for (int32_t i = 0; i < rx.n; ++i)
      for (int32_t j = 0; j < ry.n; ++j)
        for (int32_t k = 0; k < rz.n; ++k) {
          // Weights of the mean over the section (each direction's rule
          // sums to 2) and of c in [0, 1].
          const double w = rx.weights[i] / 2 * ry.weights[j] / 2 * rz.weights[k] / 2;
          double x[3], t[3];
          path_point(d, d->box_half * rx.abscissae[i], d->box_half * ry.abscissae[j],
                     (1 + rz.abscissae[k]) / 2, x, t);
          points.insert(points.end(), x, x + 3);
          for (double& v : t) v *= w;
          tangents.insert(tangents.end(), t, t + 3);
        }
  const int64_t count = static_cast<int64_t>(points.size() / 3);
  *evaluations += count;
  return count > 0 ? field_a_dot(field, count, points, tangents) : 0.0;
}

// The adaptive rule's integrand reads its division and field from here:
// the inductance pass runs in the job thread only.
struct AdaptiveContext {
  const _COIL_SOURCE* field;
  const PathDivision* division;
  int64_t* evaluations;
};
AdaptiveContext adaptive_context{nullptr, nullptr, nullptr};

void adaptive_integrand(const MY_POINT* p, double* out) {
  const AdaptiveContext& c = adaptive_context;
  double x[3], t[3], A[3];
  path_point(c.division, p->x, p->y, p->z, x, t);
  moved_coil_entries_field(c.field->entries, c.field->element_types, c.field->element_count,
                           c.field->motion, 1, x, A, nullptr, 1);
  ++*c.evaluations;
  out[0] = dot(A, t);
}

double adaptive_integral(const _COIL_SOURCE* field, const std::vector<const PathDivision*>& divisions,
                         const _FIELD_PARAMETER& entry, uint32_t series_id, int64_t* evaluations) {
  rule_of(entry.int_x, series_id);
  rule_of(entry.int_y, series_id);
  double sum = 0.0;
  for (const PathDivision* d : divisions) {
    adaptive_context = {field, d, evaluations};
    const MY_POINT lo{-d->box_half, -d->box_half, 0.0}, hi{d->box_half, d->box_half, 1.0};
    double r = 0.0;
    adaptive_integral_2d(1, adaptive_integrand, &lo, &hi, 1e-4, 6, entry.int_x, entry.int_y, &r);
    sum += r / (4 * d->box_half * d->box_half);
  }
  adaptive_context = {nullptr, nullptr, nullptr};
  return sum;
}

double path_integral(const _COIL_SOURCE* field, const std::vector<const PathDivision*>& divisions,
                     const _FIELD_PARAMETER& entry, uint32_t series_id, int64_t* evaluations) {
  return entry.int_z == 0 ? adaptive_integral(field, divisions, entry, series_id, evaluations)
                          : fixed_rule_integral(field, divisions, entry, series_id, evaluations);
}

double bar_linkage(const _COIL_SOURCE* field, const GENERAL_CURRENT_ELEMENT& bar, const _FIELD_PARAMETER& entry,
                   uint32_t series_id, int64_t* evaluations) {
  const int32_t n = entry.ndiv;
  std::vector<BarDivision> parts(static_cast<size_t>(n));
  std::vector<const PathDivision*> divisions;
  for (int32_t k = 0; k < n; ++k) {
    BarDivision& d = parts[static_cast<size_t>(k)];
    d.cs = entry.coordinate_system;
    for (int c = 0; c < 3; ++c) {
      d.step[c] = (bar.end[c] - bar.start[c]) / n;
      d.base[c] = bar.start[c] + k * d.step[c];
      d.w1[c] = bar.w1[c];
      d.w2[c] = bar.w2[c];
    }
    divisions.push_back(&d);
  }
  return bar.current * path_integral(field, divisions, entry, series_id, evaluations);
}

double arc_linkage(const _COIL_SOURCE* field, const ArcDivision& shape, double phi1, double phi2, double current,
                   const _FIELD_PARAMETER& entry, uint32_t series_id, int64_t* evaluations) {
  const int32_t n = entry.ndiv;
  const double step = (phi2 - phi1) / n;
  std::vector<ArcDivision> parts(static_cast<size_t>(n), shape);
  std::vector<const PathDivision*> divisions;
  for (int32_t k = 0; k < n; ++k) {
    ArcDivision& d = parts[static_cast<size_t>(k)];
    d.box_half = 0.5;
    d.phi0 = phi1 + k * step;
    d.dphi = step;
    divisions.push_back(&d);
  }
  return current * path_integral(field, divisions, entry, series_id, evaluations);
}

// The current is in the elements' J: no further factor.
double mesh_linkage(const _COIL_SOURCE* field, const MESHED_COIL& coil, const _FIELD_PARAMETER& entry,
                    uint32_t series_id, int64_t* evaluations) {
  std::vector<MeshDivision> parts(coil.elements.size());
  std::vector<const PathDivision*> divisions;
  for (size_t k = 0; k < coil.elements.size(); ++k) {
    parts[k].element = &coil.elements[k];
    divisions.push_back(&parts[k]);
  }
  return path_integral(field, divisions, entry, series_id, evaluations);
}

double element_linkage(const _COIL_SOURCE* field, const COIL_ELEMENT* element, const _FIELD_PARAMETER& entry,
                       uint32_t series_id, int64_t* evaluations) {
  if (const auto* meshed = dynamic_cast<const MESHED_COIL*>(element))
    return mesh_linkage(field, *meshed, entry, series_id, evaluations);
  if (const auto* bar = dynamic_cast<const GENERAL_CURRENT_ELEMENT*>(element))
    return bar_linkage(field, *bar, entry, series_id, evaluations);
  if (const auto* arc = dynamic_cast<const ARC_ELEMENT*>(element)) {
    ArcDivision s;
    s.cs = entry.coordinate_system;
    for (int c = 0; c < 3; ++c) s.center[c] = arc->center[c];
    s.radius = arc->radius;
    s.radial_w = arc->radial_w;
    s.axial_w = arc->axial_w;
    s.ca = std::cos(arc->alpha);
    s.sa = std::sin(arc->alpha);
    s.cb = std::cos(arc->beta);
    s.sb = std::sin(arc->beta);
    return arc_linkage(field, s, arc->phi1, arc->phi2, arc->current, entry, series_id, evaluations);
  }
  if (const auto* loop = dynamic_cast<const Z_SYMMETRIC_LOOP*>(element)) {
    ArcDivision s;
    s.cs = entry.coordinate_system;
    s.center[2] = loop->center_z;
    s.radius = loop->radius;
    s.radial_w = loop->radial_w;
    s.axial_w = loop->axial_w;
    return arc_linkage(field, s, -M_PI, M_PI, loop->current, entry, series_id, evaluations);
  }
  return 0.0;
}

}  // namespace

double coil_entry_flux_linkage(const _COIL_SOURCE* field, const _FIELD_PARAMETER& entry, int32_t type,
                               uint32_t series_id, int64_t* evaluations) {
  if (entry.ndiv == 0 || entry.element == nullptr) return 0.0;
  switch (type) {
    case COIL_TYPE_LOOP:
    case COIL_TYPE_GCE:
    case COIL_TYPE_ARC:
    case COIL_TYPE_MESH:
      return element_linkage(field, entry.element, entry, series_id, evaluations);
    case COIL_TYPE_RECT:
    case COIL_TYPE_RACE: {
      const auto* c = static_cast<const EM_COIL_Assembly*>(entry.element);
      double sum = 0.0;
      for (int32_t i = 0; i < c->part_count; ++i)
        if (!c->parts[i]->own_part) sum += element_linkage(field, c->parts[i], entry, series_id, evaluations);
      return sum;
    }
    default:
      return 0.0;
  }
}

double coil_winding_flux_linkage(const _COIL_SOURCE* field, const _COIL_SOURCE* winding, uint32_t series_id,
                                 int64_t* evaluations) {
  winding_motion = winding->motion;
  const ScopeExit at_rest([] { winding_motion = nullptr; });
  double sum = 0.0;
  for (int32_t e = 0; e < winding->element_count; ++e) {
    const double v = coil_entry_flux_linkage(field, winding->entries[e], winding->element_types[e], series_id,
                                             evaluations);
    if (v != 0.0) sum += v;
  }
  return sum;
}

namespace {

const _COIL_SOURCE* coil_data(const _FIELD_SOURCE* s) { return static_cast<const _COIL_SOURCE*>(s->kind_data); }

std::vector<const _FIELD_SOURCE*> coil_sources() {
  std::vector<const _FIELD_SOURCE*> coils;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (s->kind == SOURCE_COIL && s->kind_data != nullptr) coils.push_back(s);
  }
  return coils;
}

// The linkage of i's winding in j's field, or, when that is exactly 0 for
// two different series (i has no winding), of j's winding in i's field.
double pair_linkage(const _FIELD_SOURCE* i, const _FIELD_SOURCE* j, int64_t* evaluations) {
  double v = coil_winding_flux_linkage(coil_data(j), coil_data(i), i->series_id, evaluations);
  if (i != j && v == 0.0) v = coil_winding_flux_linkage(coil_data(i), coil_data(j), j->series_id, evaluations);
  return v;
}

using Clock = std::chrono::steady_clock;

void start_pass(const char* header, int64_t* evaluations) {
  *evaluations = 0;
  std::fputs(header, output_file->stream);
  std::fflush(output_file->stream);
}

void print_entry(const _FIELD_SOURCE* i, const _FIELD_SOURCE* j, double value) {
  std::fprintf(output_file->stream, "      Series No. %d -- No. %d : %15.5e (H) ***\n", i->index + 1,
               j->index + 1, value);
  std::fflush(output_file->stream);
}

void end_pass(Clock::time_point start, int64_t evaluations) {
  std::fputs("\n", output_file->stream);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::fprintf(check_file->stream, "*** Time for Inductance calculation  %15.5e (sec) , Evaluation points: %lld ***\n",
               seconds, static_cast<long long>(evaluations));
  std::fflush(check_file->stream);
}

bool same_region(const _FIELD_SOURCE* i, const _FIELD_SOURCE* j) {
  return coil_source_region(coil_data(i)) == coil_source_region(coil_data(j));
}

}  // namespace

void calculate_coil_inductances(double* L) {
  const Clock::time_point start = Clock::now();
  int64_t evaluations = 0;
  start_pass("\n ************ Inductance between COIL series ***************************\n", &evaluations);
  const int32_t n = field_sources.count;
  const std::vector<const _FIELD_SOURCE*> coils = coil_sources();
  for (size_t a = 0; a < coils.size(); ++a)
    for (size_t b = 0; b <= a; ++b) {
      const _FIELD_SOURCE* i = coils[a];
      const _FIELD_SOURCE* j = coils[b];
      if (!same_region(i, j)) continue;
      const double value = region_factor * pair_linkage(i, j, &evaluations);
      std::fflush(check_file->stream);
      print_entry(i, j, value);
      L[static_cast<size_t>(i->index) * n + j->index] += value;
    }
  end_pass(start, evaluations);
}

void list_moving_coil_inductances() {
  const size_t n = static_cast<size_t>(field_sources.count);
  std::vector<double> L(n * n, 0.0);
  calculate_coil_inductances(L.data());
}

void calculate_mutual_coil_inductances(double* L) {
  const Clock::time_point start = Clock::now();
  int64_t evaluations = 0;
  start_pass("\n ************ Mutual Inductance between COIL series ***************************\n", &evaluations);
  const int32_t n = field_sources.count;
  const std::vector<const _FIELD_SOURCE*> coils = coil_sources();
  for (size_t a = 1; a < coils.size(); ++a)
    for (size_t b = 0; b < a; ++b) {
      const _FIELD_SOURCE* i = coils[a];
      const _FIELD_SOURCE* j = coils[b];
      double& entry = L[static_cast<size_t>(i->index) * n + j->index];
      if (!same_region(i, j)) {
        entry = 0.0;
        continue;
      }
      if (coil_data(i)->motion_id == coil_data(j)->motion_id) continue;
      double v = coil_data(j)->motion_id != 0
                     ? coil_winding_flux_linkage(coil_data(j), coil_data(i), i->series_id, &evaluations)
                     : coil_winding_flux_linkage(coil_data(i), coil_data(j), j->series_id, &evaluations);
      if (v == 0.0) v = coil_winding_flux_linkage(coil_data(i), coil_data(j), j->series_id, &evaluations);
      entry = region_factor * v;
      print_entry(i, j, entry);
    }
  end_pass(start, evaluations);
}

void subtract_edge_flux_from_inductances(int32_t m, double* L) {
  const int32_t n = field_sources.count;
  const std::vector<const _FIELD_SOURCE*> coils = coil_sources();
  if (coils.empty() || coil_source_edge_count() == 0) return;
  double* d = double_calloc(m > 0 ? static_cast<size_t>(m) : 1, __FILE__, __LINE__);
  const ScopeExit release([&] { free_and_null(&d); });
  for (const _FIELD_SOURCE* i : coils) {
    for (int32_t k = 0; k < m; ++k) d[k] = 0.0;
    if (i->load_vector != nullptr) sparse_vector_to_dense(i->load_vector, m, d);
    for (const _FIELD_SOURCE* j : coils) {
      if (j->index < i->index || !same_region(i, j)) continue;
      const double* a = coil_data(j)->edge_values;
      if (a == nullptr)
        fail_logic_error("COIL SERIES_ID " + std::to_string(j->series_id) +
                         " has no source-edge values for its inductance: rerun the matrix phase.\n");
      double x = L[static_cast<size_t>(j->index) * n + i->index];
      for (int32_t e = 0; e < no_edges; ++e) {
        const _EDGE& edge = edges[e];
        const _UNKNOWN_LIST* list = edge.unknowns;
        if ((edge.flags & EDGE_INT_MASK) == 0 || list == nullptr || list->count == 0 || edge.related != nullptr)
          continue;
        const _UNKNOWN_LINK* field_link = nullptr;
        for (uint32_t l = 0; l < list->count && field_link == nullptr; ++l)
          if (list->links[l].code == A_EDGE) field_link = &list->links[l];
        if (field_link == nullptr || field_link->unknown > m) continue;
        for (uint32_t l = 0; l < list->count; ++l) {
          if (list->links[l].code != A_EDGE_SOURCE) continue;
          x -= d[field_link->unknown - 1] * a[list->links[l].unknown - 1] * field_link->coefficient;
        }
      }
      L[static_cast<size_t>(j->index) * n + i->index] = x;
    }
  }
}

namespace {

// f(mutual inductance, time function) for every COIL series carrying its own time function
// that links the fed series: its field links the winding as a current supply's series would,
// through the mutual inductances of the matrix phase (0 across regions).
template <typename F>
void for_each_own_current_coil(const _FIELD_SOURCE* series, F f) {
  const double* L = field_sources.coil_inductance;
  if (L == nullptr || series->kind != SOURCE_COIL) return;
  const size_t count = static_cast<size_t>(field_sources.count);
  for (int32_t q = 0; q < field_sources.count; ++q) {
    const _FIELD_SOURCE* other = field_source_at(q);
    if (other->kind != SOURCE_COIL || other->circuit_driven != 0 || other->time_function == nullptr)
      continue;
    const double m = L[static_cast<size_t>(q) * count + static_cast<size_t>(series->index)];
    if (m != 0.0) f(m, other->time_function);
  }
}

}  // namespace

double own_current_coils_linkage(const _FIELD_SOURCE* series, double t) {
  double flux = 0.0;
  for_each_own_current_coil(series, [&](double m, const _TIME_FUNCTION* f) {
    flux += m * time_function_value(t, f, 0);
  });
  return flux;
}

double own_current_coils_linkage_rate(const _FIELD_SOURCE* series, double t,
                                      const _DIFFERENCE_WINDOW* window) {
  double rate = 0.0;
  for_each_own_current_coil(series, [&](double m, const _TIME_FUNCTION* f) {
    rate += m * time_function_rate(t, f, window);
  });
  return rate;
}

void own_current_coils_phasor_linkage(const _FIELD_SOURCE* series, double* re, double* im) {
  *re = *im = 0.0;
  for_each_own_current_coil(series, [&](double m, const _TIME_FUNCTION* f) {
    *re += m * f->amplitude * std::cos(f->phase);
    *im += m * f->amplitude * std::sin(f->phase);
  });
}

namespace {

bool has_pick_up_path(const _COIL_SOURCE* coil) {
  for (int32_t e = 0; e < coil->element_count; ++e) {
    const _FIELD_PARAMETER& entry = coil->entries[e];
    if (entry.ndiv == 0 || entry.element == nullptr) continue;
    switch (coil->element_types[e]) {
      case COIL_TYPE_LOOP:
      case COIL_TYPE_GCE:
      case COIL_TYPE_ARC:
        return true;
      case COIL_TYPE_MESH:
        if (!static_cast<const MESHED_COIL*>(entry.element)->elements.empty()) return true;
        break;
      case COIL_TYPE_RECT:
      case COIL_TYPE_RACE:
        if (static_cast<const EM_COIL_Assembly*>(entry.element)->integration_part_count > 0) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

// What of the run the circuit or network of moving coils does not follow:
// its terms are added to each reloaded step matrix of a linear solve and its
// inductances taken again with each step's right-hand side.
std::string moving_circuit_unbuilt_case() {
  const _ANALYSIS_TYPE& a = analysis_type;
  if (a.analysis_transient == 0) return "an analysis other than TRANSIENT";
  if (potential_option_c != 0) return "POTENTIAL 4";
  if (a.analysis_variant != 0) return "an electric-potential formulation";
  if (a.analysis_non_linear != 0) return "NON_LINEAR";
  if (a.dynamic_motion_on != 0 || a.motion_position_iteration != 0) return "a DYNAMIC time function";
  if (a.motion_sliding != 0 || a.motion_deform != 0) return "a sliding or deforming mesh";
  if (tp_step != 0 || tp_eec != nullptr) return "TP_STEP or TP_EEC";
  if (cycle != 0) return "CYCLE";
  return "";
}

[[noreturn]] void refuse_coil_series(const _FIELD_SOURCE* s, const std::string& why) {
  fail_logic_error("COIL SERIES_ID " + std::to_string(s->series_id) + " is driven by a CIRCUIT or NETWORK: " +
                   why + "\n");
}

}  // namespace

void refuse_unsupported_coil_coupling() {
  // Beside moving coils a circuit's terms are taken again at every step for the coils it
  // feeds; those of other sources would stay where the matrix phase left them.
  if (analysis_type.motion_coil != 0 && circuit_present != 0)
    for (uint32_t j = 0; j < circuit.no_series; ++j)
      if (circuit.series_sources[j]->kind != SOURCE_COIL)
        fail_logic_error("CIRCUIT series SERIES_ID " + std::to_string(circuit.series_sources[j]->series_id) +
                         " is not a COIL: a circuit beside COIL_MOTION feeding other sources is not "
                         "available in this build. Let the circuit feed COIL series only.\n");
  if (analysis_type.motion_coil != 0 && network_present != 0)
    for (int32_t i = 0; i < field_sources.count; ++i) {
      const _FIELD_SOURCE* s = field_source_at(i);
      if (s->circuit_driven != 0 && s->kind != SOURCE_COIL)
        fail_logic_error("NETWORK FEM series SERIES_ID " + std::to_string(s->series_id) +
                         " is not a COIL: a network beside COIL_MOTION feeding other sources is not "
                         "available in this build. Let the network's FEM elements feed COIL series only.\n");
    }
  if (coil_inductance_coupling == 0) return;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (s->kind != SOURCE_COIL || s->circuit_driven == 0 || s->kind_data == nullptr) continue;
    if (calc_ind == 0)
      refuse_coil_series(s, "its circuit equation needs the inductance of its winding, which is computed only "
                            "with CALC_IND 1. Set CALC_IND 1 in block \"4_Shape_Function_Order_Added_Features\".");
    if (!has_pick_up_path(coil_data(s)))
      refuse_coil_series(s, "it has no pick-up path, so its own inductance would be 0. Give its winding as a "
                            "\"-\" element (LOOP-, GCE-, ARC-, MESH-, BRICK- with INTEG) or a RECT or RACE with INTEGRAL 1 "
                            "and an INTEG record.");
    if (analysis_type.motion_coil != 0) {
      const std::string unbuilt = moving_circuit_unbuilt_case();
      if (!unbuilt.empty())
        refuse_coil_series(s, "circuit-driven coils beside COIL_MOTION are built for linear transient runs "
                              "only (their inductances and vectors taken again at every step); " + unbuilt +
                              " with them is not available in this build. Remove it, or feed the coil a "
                              "current (TIME_ID without a CIRCUIT or NETWORK).");
    }
    // The circuit and loop rows beside moving coils take the linkage of the fed windings with
    // each other and, through the solution, the field of the mesh; that of a coil carrying
    // its own time function in the same region would be missed. The rows of still coils
    // take it, as a current supply's or current source's, in transient and AC runs; beside
    // an AC run's sliding rotor too, as both coils stand in the stator (a COIL is never in
    // the rotor) and their supplies and network parts run at the run's frequency. A static
    // run's circuit or network sees resistances only.
    if (analysis_type.analysis_static == 0 && analysis_type.motion_coil != 0)
      for (int32_t k = 0; k < field_sources.count; ++k) {
        const _FIELD_SOURCE* other = field_source_at(k);
        if (other->kind == SOURCE_COIL && other->circuit_driven == 0 && other->kind_data != nullptr &&
            same_region(s, other))
          refuse_coil_series(s, "COIL SERIES_ID " + std::to_string(other->series_id) +
                                    " carries its own time function in the same region, and the flux of its "
                                    "field through this winding would be missed. Feed it through the same "
                                    "CIRCUIT or NETWORK (a current supply or current source).");
      }
  }
}
