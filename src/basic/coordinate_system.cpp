// Local coordinate systems: table, look-up and transforms.
#include "basic/coordinate_system.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"

// Keeps a table of local frames and carries points, vectors and 3 x 3 tensors between them and the
// global axes. A record holds an origin and three axes in global components: projecting onto the
// axes leads to local components, summing the scaled axes leads back. For cylindrical systems,
// vectors and tensors are also turned by the polar angle of a supplied point. The transforms rely
// on orthonormal axes, which set_coordinate_axes and frame_from_axis build, since the inverse
// rotation is taken as the transpose.
const _COORDINATE_SYSTEM global_coordinate = {
    0, COORDINATE_GLOBAL, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};

int32_t coordinate_count = 0;
_COORDINATE_SYSTEM* coordinate_systems = nullptr;

void create_coordinate_table(int32_t count) {
  free_coordinates();
  QVX_CHECK(count >= 0);
  // The count is set after the allocation, so a failure here leaves an empty table with count 0. A
  // count of 0 gives a null table.
  coordinate_systems = QVX_CALLOC(_COORDINATE_SYSTEM, static_cast<size_t>(count));
  coordinate_count = count;
}

void free_coordinates() {
  free_and_null(&coordinate_systems);
  coordinate_count = 0;
}

static double dot(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// out must be a different array from a and b, because their components are still read after out[0]
// is written.
static void cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

static void copy3(const double in[3], double out[3]) {
  for (int k = 0; k < 3; ++k) out[k] = in[k];
}

bool set_coordinate_axes(_COORDINATE_SYSTEM* system, const double ex[3], const double ez[3]) {
  const double ez_norm = std::sqrt(dot(ez, ez));
  // Written as a negated comparison so that a NaN length is rejected along with zero.
  if (!(ez_norm > 0.0) || !std::isfinite(ez_norm)) return false;
  double e3[3], e1[3], e2[3];
  for (int k = 0; k < 3; ++k) e3[k] = ez[k] / ez_norm;
  // e1 = EX - (EX.e3) e3: the part of EX normal to the cylinder axis.
  const double along = dot(ex, e3);
  for (int k = 0; k < 3; ++k) e1[k] = ex[k] - along * e3[k];
  const double e1_norm = std::sqrt(dot(e1, e1));
  const double ex_norm = std::sqrt(dot(ex, ex));
  // Round-off leaves a tiny normal part of an EX parallel to EZ; such a
  // remainder has no direction worth the name.
  if (!(e1_norm > 1e-12 * ex_norm) || !std::isfinite(e1_norm)) return false;
  for (int k = 0; k < 3; ++k) e1[k] /= e1_norm;
  // e3 x e1 makes the frame right-handed. EZ = (0,0,2) with EX = (1,0,1) gives e3 = (0,0,1), e1 =
  // (1,0,0), e2 = (0,1,0).
  cross(e3, e1, e2);
  // The record is written after both checks have passed, so a false return leaves its old axes in
  // place.
  copy3(e1, system->e1);
  copy3(e2, system->e2);
  copy3(e3, system->e3);
  return true;
}

// Id 0 works without a table. Other ids are searched in order, so the first of two equal ids wins.
// The result points into the table and becomes stale once free_coordinates or
// create_coordinate_table runs.
const _COORDINATE_SYSTEM* find_coordinate(int32_t id) {
  if (id == 0) return &global_coordinate;
  for (int32_t i = 0; i < coordinate_count; ++i)
    if (coordinate_systems[i].coord_id == id) return &coordinate_systems[i];
  fail_invalid_argument("Coordinate ID " + std::to_string(id) + " is not found.");
}

// A null system counts as global, so the transforms that ask here accept null and copy their input
// unchanged, without round-off.
static bool is_identity(const _COORDINATE_SYSTEM* system) {
  return system == nullptr || system->type == COORDINATE_GLOBAL;
}

// R v: components along e1, e2, e3.
static void rotate_to_local(const _COORDINATE_SYSTEM* s, const double v[3], double out[3]) {
  // Built in a temporary so that out may be the same array as v.
  const double u[3] = {dot(s->e1, v), dot(s->e2, v), dot(s->e3, v)};
  copy3(u, out);
}

// R^T v = v0 e1 + v1 e2 + v2 e3.
static void rotate_to_global(const _COORDINATE_SYSTEM* s, const double v[3], double out[3]) {
  double g[3];
  for (int k = 0; k < 3; ++k) g[k] = v[0] * s->e1[k] + v[1] * s->e2[k] + v[2] * s->e3[k];
  copy3(g, out);
}

// The components are lengths along e1, e2, e3 even for a cylindrical system; radius and angle go
// through cylindrical_point_to_global.
void point_to_global(const _COORDINATE_SYSTEM* system, const double local[3], double out[3]) {
  if (is_identity(system)) return copy3(local, out);
  double g[3];
  rotate_to_global(system, local, g);
  for (int k = 0; k < 3; ++k) out[k] = system->origin[k] + g[k];
}

void point_to_local(const _COORDINATE_SYSTEM* system, const double point[3], double out[3]) {
  if (is_identity(system)) return copy3(point, out);
  double d[3];
  for (int k = 0; k < 3; ++k) d[k] = point[k] - system->origin[k];
  rotate_to_local(system, d, out);
}

// Cosine and sine of the polar angle of point about the system's axis; the
// radial direction is e1 on the axis itself.
static void polar_direction(const _COORDINATE_SYSTEM* s, const double point[3], double* c,
                            double* sn) {
  double d[3];
  for (int k = 0; k < 3; ++k) d[k] = point[k] - s->origin[k];
  const double x = dot(d, s->e1), y = dot(d, s->e2);
  const double rho = std::sqrt(x * x + y * y);
  // On the axis the angle is undefined and the divisions below would give NaN.
  if (rho == 0.0) {
    *c = 1.0;
    *sn = 0.0;
    return;
  }
  *c = x / rho;
  *sn = y / rho;
}

void vector_to_local(const _COORDINATE_SYSTEM* system, const double vector[3], double out[3],
                     const double* point) {
  if (is_identity(system)) return copy3(vector, out);
  double u[3];
  rotate_to_local(system, vector, u);
  // Without a point there is no polar angle, and a cylindrical system then acts as a Cartesian one
  // with the same axes.
  if (system->type == COORDINATE_CYLINDRICAL && point != nullptr) {
    double c, s;
    polar_direction(system, point, &c, &s);
    // radial = u c + v s, tangential = -u s + v c.
    const double radial = u[0] * c + u[1] * s;
    const double tangential = -u[0] * s + u[1] * c;
    u[0] = radial;
    u[1] = tangential;
  }
  copy3(u, out);
}

void vector_to_global(const _COORDINATE_SYSTEM* system, const double local[3], double out[3],
                      const double* point) {
  if (is_identity(system)) return copy3(local, out);
  double u[3];
  copy3(local, u);
  // The turn is undone before the rotation, the reverse of the order in vector_to_local, and with
  // the same point the two are inverses.
  if (system->type == COORDINATE_CYLINDRICAL && point != nullptr) {
    double c, s;
    polar_direction(system, point, &c, &s);
    // u = radial c - tangential s, v = radial s + tangential c.
    const double x = local[0] * c - local[1] * s;
    const double y = local[0] * s + local[1] * c;
    u[0] = x;
    u[1] = y;
  }
  rotate_to_global(system, u, out);
}

// Rows of A: the global images of the local unit axes.
static void local_axes(const _COORDINATE_SYSTEM* system, const double* point, double a[3][3]) {
  const double unit[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
  // Going through vector_to_global gives the tensor functions the cylindrical turn at point
  // without code of their own.
  for (int i = 0; i < 3; ++i) vector_to_global(system, unit[i], a[i], point);
}

void tensor_to_global(const _COORDINATE_SYSTEM* system, const double local[9], double out[9],
                      const double* point) {
  if (is_identity(system)) {
    for (int k = 0; k < 9; ++k) out[k] = local[k];
    return;
  }
  double a[3][3];
  local_axes(system, point, a);
  // G_kl = sum_ij A_ik T_ij A_jl.
  double g[9];
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < 3; ++l) {
      // Summed into g rather than out, since each entry needs the whole input and out may be the
      // same array as local.
      double sum = 0.0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) sum += a[i][k] * local[3 * i + j] * a[j][l];
      g[3 * k + l] = sum;
    }
  for (int k = 0; k < 9; ++k) out[k] = g[k];
}

void tensor_to_local(const _COORDINATE_SYSTEM* system, const double tensor[9], double out[9],
                     const double* point) {
  if (is_identity(system)) {
    for (int k = 0; k < 9; ++k) out[k] = tensor[k];
    return;
  }
  double a[3][3];
  local_axes(system, point, a);
  // T_ij = sum_kl A_ik G_kl A_jl.
  double t[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) sum += a[i][k] * tensor[3 * k + l] * a[j][l];
      t[3 * i + j] = sum;
    }
  for (int k = 0; k < 9; ++k) out[k] = t[k];
}

void point_to_local_cylindrical(const _COORDINATE_SYSTEM* system, double point[3]) {
  double d[3];
  for (int k = 0; k < 3; ++k) d[k] = point[k] - system->origin[k];
  const double x = dot(d, system->e1), y = dot(d, system->e2);
  point[0] = std::sqrt(x * x + y * y);
  // Becomes radius, angle in radians from atan2 (-pi to pi) and height along e3. The offset d was
  // taken beforehand, so overwriting point is harmless. Unlike the transforms above, system must
  // not be null.
  point[1] = std::atan2(y, x);
  point[2] = dot(d, system->e3);
}

void cylindrical_point_to_global(const _COORDINATE_SYSTEM* system, double point[3]) {
  // All three inputs are used up before the loop overwrites point.
  const double x = point[0] * std::cos(point[1]);
  const double y = point[0] * std::sin(point[1]);
  const double z = point[2];
  for (int k = 0; k < 3; ++k)
    point[k] = system->origin[k] + x * system->e1[k] + y * system->e2[k] + z * system->e3[k];
}

void frame_from_axis(const _COORDINATE_SYSTEM* system, const double direction[3],
                     _COORDINATE_SYSTEM* out, const double* point) {
  double e3[3];
  // The direction is given in the system's local components, and a cylindrical system reads it at
  // point.
  vector_to_global(system, direction, e3, point);
  const double norm = std::sqrt(dot(e3, e3));
  if (!(norm > 0.0) || !std::isfinite(norm))
    fail_invalid_argument("A zero direction defines no coordinate frame.");
  for (int k = 0; k < 3; ++k) e3[k] /= norm;
  const double a = e3[0], b = e3[1], c = e3[2];
  double e1[3];
  // The branch keeps the divisor away from zero: here n exceeds 0.5, and otherwise a^2 + b^2 is at
  // least 0.75. Both forms are normal to e3. Direction (0,0,1) gives e1 = (1,0,0), and (1,0,0)
  // gives e1 = (0,1,0).
  if (std::fabs(c) > 0.5) {
    const double n = std::sqrt(c * c + a * a);
    e1[0] = c / n;
    e1[1] = 0.0;
    e1[2] = -a / n;
  } else {
    const double n = std::sqrt(a * a + b * b);
    e1[0] = -b / n;
    e1[1] = a / n;
    e1[2] = 0.0;
  }
  out->type = COORDINATE_CARTESIAN;
  copy3(e1, out->e1);
  cross(e3, e1, out->e2);
  copy3(e3, out->e3);
}

const _COORDINATE_SYSTEM* frame_for_direction(const _COORDINATE_SYSTEM* system,
                                              double direction[3]) {
  // A cylindrical system is returned as it is, with direction untouched. Otherwise the result is a
  // new heap record that the caller has to release, so the two cases must be told apart before
  // freeing.
  if (system != nullptr && system->type == COORDINATE_CYLINDRICAL) return system;
  _COORDINATE_SYSTEM* record = QVX_CALLOC(_COORDINATE_SYSTEM, 1);
  try {
    frame_from_axis(system, direction, record, nullptr);
  } catch (...) {
    // A zero direction makes frame_from_axis fail, and the record would leak if the error passed
    // straight through.
    std::free(record);
    throw;
  }
  // frame_from_axis sets the type and the axes but not the origin, so it is filled in here.
  copy3(system != nullptr ? system->origin : global_coordinate.origin, record->origin);
  direction[0] = 1.0;
  return record;
}
