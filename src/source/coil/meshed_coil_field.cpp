// The field of meshed coils: the classification and current density of
// their hexahedra, the closed-form field of a polyhedron of uniform current
// density, and the sum over a coil's elements on the job's threads.
#include <omp.h>

#include <algorithm>
#include <cmath>

#include "io/thread_settings.h"
#include "source/coil/meshed_coil.h"

namespace {

constexpr double kParallelTolerance = 0.001;

MY_POINT sub(const MY_POINT& a, const MY_POINT& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
MY_POINT cross(const MY_POINT& a, const MY_POINT& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const MY_POINT& a, const MY_POINT& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double norm(const MY_POINT& a) { return std::sqrt(dot(a, a)); }
MY_POINT unit(const MY_POINT& a) {
  const double l = norm(a);
  return {a.x / l, a.y / l, a.z / l};
}

bool parallel(const MY_POINT& a, const MY_POINT& b) {
  return norm(cross(a, b)) <= kParallelTolerance;
}

bool plane_quad(const MY_POINT& a, const MY_POINT& b, const MY_POINT& c, const MY_POINT& d) {
  return parallel(unit(cross(sub(b, a), sub(c, a))), unit(cross(sub(c, a), sub(d, a))));
}

// Faces with outward normals when the bottom nodes run counter-clockwise
// seen from the top face.
const int32_t hexahedron_faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                        {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
const int32_t prism_faces[5][4] = {{0, 2, 1, -1}, {3, 4, 5, -1}, {0, 1, 4, 3},
                                   {1, 2, 5, 4},  {2, 0, 3, 5}};
// The prisms of a warped hexahedron.
const int32_t warped_prisms[2][6] = {{0, 1, 2, 4, 5, 6}, {0, 2, 3, 4, 6, 7}};

// The term of edge (x1, y1) -> (x2, y2) (in-plane, relative to the foot of
// the point at distance |z| from the plane) of the integral of 1/R.
double polygon_edge_term(double x1, double y1, double x2, double y2, double z) {
  const double dx = x2 - x1, dy = y2 - y1;
  const double L = std::sqrt(dx * dx + dy * dy);
  const double s1 = (x1 * dx + y1 * dy) / L, s2 = (x2 * dx + y2 * dy) / L;
  const double f = (dx * y1 - dy * x1) / L;
  const double R1 = std::sqrt(z * z + x1 * x1 + y1 * y1);
  const double R2 = std::sqrt(z * z + x2 * x2 + y2 * y2);
  double u = 0.0;
  if (s1 > 0.0)
    u = std::log((R2 + s2) / (R1 + s1));
  else if (R2 - s2 > 0.0)
    u = std::log((R1 - s1) / (R2 - s2));
  else if (s1 * s2 > 0.0)
    u = std::log(s1 / s2);
  if (f == 0.0) return 0.0;
  const double h = std::fabs(z);
  return h * (std::atan2(f, s1) - std::atan2(f, s2) - std::atan2(f * R1, s1 * h) +
              std::atan2(f * R2, s2 * h)) -
         f * u;
}

}  // namespace

int32_t classify_coil_hexahedron(const MY_POINT n[8]) {
  MY_POINT d[4];
  for (int k = 0; k < 4; ++k) d[k] = unit(sub(n[k + 4], n[k]));
  if (!parallel(d[0], d[1]) || !parallel(d[0], d[2]) || !parallel(d[0], d[3]))
    return COIL_HEX_SKEW;
  const bool plane = plane_quad(n[0], n[1], n[2], n[3]) && plane_quad(n[4], n[5], n[6], n[7]);
  return plane ? COIL_HEX_PLANE : COIL_HEX_WARPED;
}

// With the bottom nodes in the plane normal to e, in the frame (u, v): the
// shoelace sum of N0 N1 N2 N3.
MY_POINT uniform_coil_current_density(const MY_POINT n[8], double current) {
  const MY_POINT e = unit(sub(n[4], n[0]));
  const MY_POINT r1 = sub(n[1], n[0]);
  const double along = dot(r1, e);
  const MY_POINT u = unit({r1.x - along * e.x, r1.y - along * e.y, r1.z - along * e.z});
  const MY_POINT v = cross(e, u);
  double x[4], y[4];
  for (int k = 0; k < 4; ++k) {
    const MY_POINT r = sub(n[k], n[0]);
    x[k] = dot(r, u);
    y[k] = dot(r, v);
  }
  double twice = 0.0;
  for (int k = 0; k < 4; ++k) twice += x[k] * y[(k + 1) % 4] - x[(k + 1) % 4] * y[k];
  const double s = current / (0.5 * twice);
  return {s * e.x, s * e.y, s * e.z};
}

double coil_hexahedron_point(const _COIL_MESH_ELEMENT& e, double u, double v, double w,
                             double x[3]) {
  // Trilinear map of the reference cube, corner k at (s_k, t_k, r_k):
  // bottom nodes 0-3 at w = -1 counter-clockwise from (-1, -1), the top
  // nodes 4-7 above them.
  static const double su[8] = {-1, 1, 1, -1, -1, 1, 1, -1};
  static const double sv[8] = {-1, -1, 1, 1, -1, -1, 1, 1};
  static const double sw[8] = {-1, -1, -1, -1, 1, 1, 1, 1};
  double d[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  x[0] = x[1] = x[2] = 0.0;
  for (int k = 0; k < 8; ++k) {
    const double fu = 1 + su[k] * u, fv = 1 + sv[k] * v, fw = 1 + sw[k] * w;
    const double N = fu * fv * fw / 8;
    const double dN[3] = {su[k] * fv * fw / 8, sv[k] * fu * fw / 8, sw[k] * fu * fv / 8};
    const double p[3] = {e.node[k].x, e.node[k].y, e.node[k].z};
    for (int i = 0; i < 3; ++i) {
      x[i] += N * p[i];
      for (int j = 0; j < 3; ++j) d[j][i] += dN[j] * p[i];
    }
  }
  const double det = d[0][0] * (d[1][1] * d[2][2] - d[1][2] * d[2][1]) -
                     d[0][1] * (d[1][0] * d[2][2] - d[1][2] * d[2][0]) +
                     d[0][2] * (d[1][0] * d[2][1] - d[1][1] * d[2][0]);
  return det;
}

bool coil_hexahedron_has_zero_edge(const MY_POINT n[8]) {
  double longest = 0.0, shortest = HUGE_VAL;
  for (const auto& face : hexahedron_faces)
    for (int k = 0; k < 4; ++k) {
      const double l = norm(sub(n[face[(k + 1) % 4]], n[face[k]]));
      longest = std::max(longest, l);
      shortest = std::min(shortest, l);
    }
  return !(shortest > 1e-6 * longest);
}

// In-plane frame: e1 along the first edge, n = e1 x (last vertex - c0).
double polygon_inverse_distance_integral(const MY_POINT* c, int32_t count, const MY_POINT& p,
                                         MY_POINT* normal, double* height) {
  const MY_POINT e1 = unit(sub(c[1], c[0]));
  const MY_POINT n = unit(cross(e1, sub(c[count - 1], c[0])));
  const MY_POINT e2 = cross(n, e1);
  const MY_POINT rp = sub(p, c[0]);
  const double px = dot(rp, e1), py = dot(rp, e2), h = dot(rp, n);
  double x[4], y[4];
  for (int32_t k = 0; k < count; ++k) {
    const MY_POINT r = sub(c[k], c[0]);
    x[k] = dot(r, e1) - px;
    y[k] = dot(r, e2) - py;
  }
  double I = 0.0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t m = (k + 1) % count;
    I += polygon_edge_term(x[k], y[k], x[m], y[m], h);
  }
  *normal = n;
  *height = h;
  return I;
}

void uniform_current_polyhedron_field(int32_t shape, const MY_POINT* nodes, const MY_POINT& J,
                                      const MY_POINT& p, double* A, double* B) {
  const int32_t faces = shape == COIL_POLY_HEXAHEDRON ? 6 : 5;
  double hI = 0.0;
  MY_POINT nI = {0.0, 0.0, 0.0};
  for (int32_t f = 0; f < faces; ++f) {
    const int32_t* list = shape == COIL_POLY_HEXAHEDRON ? hexahedron_faces[f] : prism_faces[f];
    const int32_t count = list[3] < 0 ? 3 : 4;
    MY_POINT c[4];
    for (int32_t k = 0; k < count; ++k) c[k] = nodes[list[k]];
    MY_POINT n;
    double h = 0.0;
    const double I = polygon_inverse_distance_integral(c, count, p, &n, &h);
    hI += h * I;
    nI.x += n.x * I;
    nI.y += n.y * I;
    nI.z += n.z * I;
  }
  // A = -mu0/(8 pi) J sum h_f I_f; B = mu0/(4 pi) J x sum n_f I_f.
  if (A != nullptr) {
    A[0] += -5e-8 * J.x * hI;
    A[1] += -5e-8 * J.y * hI;
    A[2] += -5e-8 * J.z * hI;
  }
  if (B != nullptr) {
    const MY_POINT b = cross(J, nI);
    B[0] += 1e-7 * b.x;
    B[1] += 1e-7 * b.y;
    B[2] += 1e-7 * b.z;
  }
}

namespace {

void element_field(const _COIL_MESH_ELEMENT& e, const MY_POINT& p, double* A, double* B) {
  if (e.kind == COIL_HEX_PLANE) {
    uniform_current_polyhedron_field(COIL_POLY_HEXAHEDRON, e.node, e.J, p, A, B);
    return;
  }
  for (const auto& prism : warped_prisms) {
    MY_POINT nodes[6];
    for (int k = 0; k < 6; ++k) nodes[k] = e.node[prism[k]];
    uniform_current_polyhedron_field(COIL_POLY_PRISM, nodes, e.J, p, A, B);
  }
}

// The elements are cut into this many contiguous slots whatever the team,
// so that the order of the sums is fixed.
constexpr int32_t kSlots = 32;

}  // namespace

void meshed_COIL_field(const MESHED_COIL& coil, const double point[3], double* A, double* B,
                       int32_t threads) {
  const MY_POINT p = {point[0], point[1], point[2]};
  const int32_t n = static_cast<int32_t>(coil.elements.size());
  double partial_a[kSlots][3] = {}, partial_b[kSlots][3] = {};
  const int32_t chunk = n / kSlots + 1;
  const int team = omp_in_parallel() || threads < 2 ? 1 : threads;
#pragma omp parallel for schedule(static) num_threads(team)
  for (int32_t s = 0; s < kSlots; ++s) {
    const int32_t end = std::min((s + 1) * chunk, n);
    for (int32_t i = s * chunk; i < end; ++i)
      element_field(coil.elements[static_cast<size_t>(i)], p, A != nullptr ? partial_a[s] : nullptr,
                    B != nullptr ? partial_b[s] : nullptr);
  }
  for (int k = 0; k < 3; ++k) {
    if (A != nullptr) A[k] = 0.0;
    if (B != nullptr) B[k] = 0.0;
  }
  for (int32_t s = 0; s < kSlots; ++s)
    for (int k = 0; k < 3; ++k) {
      if (A != nullptr) A[k] += partial_a[s][k];
      if (B != nullptr) B[k] += partial_b[s][k];
    }
}

void MESHED_COIL::A_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const {
  meshed_COIL_field(*this, p, r, nullptr, processor_count);
}

void MESHED_COIL::B_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const {
  meshed_COIL_field(*this, p, nullptr, r, processor_count);
}
