// Rectangle and race-track coils: their parts, the integration parts under
// the symmetry codes, and the sums over the parts.
#include "source/coil/coil_assemblies.h"

#include <cmath>

#include "basic/allocation.h"
#include "mesh/mesh_records.h"

namespace {
// Builds rectangle and race-track coils from straight bars and arcs and sums the fields of those
// parts. The parts array holds two groups: first the full coil, used for the field sums, then,
// when integral is set, the pieces that the symmetry codes leave for integration. One selection
// function picks the builder for both the counting and the building of the second group, so the
// array size and the slots filled agree. The derived coil classes supply the part counts and the
// geometry for each builder.
enum BUILDER : int32_t {
  BUILD_NONE = -1,
  BUILD_FULL = 0,
  BUILD_X_HALF,
  BUILD_Y_HALF,
  BUILD_QUARTER
};
constexpr double PI = M_PI;
}  // namespace

// The assembly owns its parts: each element is deleted first, then the pointer array is freed.
EM_COIL_Assembly::~EM_COIL_Assembly() {
  for (int32_t i = 0; i < part_count && parts != nullptr; ++i) delete parts[i];
  free_and_null(&parts);
}

void EM_COIL_Assembly::A_Field(const double p[3], double r[3], const _FIELD_PARAMETER* e) const {
  r[0] = r[1] = r[2] = 0.0;
  for (int32_t i = 0; i < part_count; ++i) {
    // Integration parts cover the same winding as the field parts, so adding them would count that
    // current twice.
    if (!parts[i]->own_part) continue;
    double v[3];
    parts[i]->A_Field(p, v, e);
    for (int k = 0; k < 3; ++k) r[k] += v[k];
  }
}

void EM_COIL_Assembly::B_Field(const double p[3], double r[3], const _FIELD_PARAMETER* e) const {
  r[0] = r[1] = r[2] = 0.0;
  for (int32_t i = 0; i < part_count; ++i) {
    // Same filter as in A_Field: only the full-coil group contributes.
    if (!parts[i]->own_part) continue;
    double v[3];
    parts[i]->B_Field(p, v, e);
    for (int k = 0; k < 3; ++k) r[k] += v[k];
  }
}

namespace {
// Which builder the integration parts take under the codes (none: 0 parts).
// Without a symmetry record the whole coil lies in the analysed region.
int32_t integration_builder(const EM_COIL_Assembly& c) {
  if (!c.integral) return BUILD_NONE;
  const int32_t none[3] = {0, 0, 0};
  const int32_t* s = c.symmetry != nullptr ? c.symmetry : none;
  const double e = distance_judge, X = c.center[0], Y = c.center[1], Z = c.center[2];
  // These codes rule out integration parts wherever the coil lies, so they are tested before its
  // position.
  if (s[0] == -1 || s[1] == -1 || s[2] == 1) return BUILD_NONE;
  // The tolerance e keeps a coil whose centre is at z = 0 up to rounding from being dropped as
  // lying below the plane.
  if (s[2] == -1 && Z < -e) return BUILD_NONE;
  if (s[0] == 1 && s[1] == 1) {
    if (X < -e || Y < -e) return BUILD_NONE;
    return X > e && Y > e ? BUILD_FULL : BUILD_QUARTER;
  }
  // With code 1 in x alone, a centre at X = 0.5 takes the full coil, X = 0 the half with x >= 0,
  // and X = -0.5 nothing, given a tolerance e well below 0.5.
  if (s[0] == 1) return X < -e ? BUILD_NONE : (X > e ? BUILD_FULL : BUILD_X_HALF);
  if (s[1] == 1) return Y < -e ? BUILD_NONE : (Y > e ? BUILD_FULL : BUILD_Y_HALF);
  return BUILD_FULL;
}
}  // namespace

// Must give the number of slots that build_integration_parts fills, because build_assembly_parts
// sizes the array from it.
int32_t EM_COIL_Assembly::count_integration_parts() const {
  const int32_t b = integration_builder(*this);
  return b == BUILD_NONE ? 0 : builder_part_count(b);
}

void EM_COIL_Assembly::build_integration_parts() {
  const int32_t b = integration_builder(*this);
  if (b == BUILD_NONE) return;
  double P[3] = {center[0], center[1], center[2]};
  double H = height, I = current;
  // Mirrored in z at the coil's own plane: the upper half of the winding,
  // carrying half the current.
  if (symmetry != nullptr && symmetry[2] == -1 && center[2] == 0.0) {
    // For height 0.04 the part is centred at z = 0.01 with height 0.02, so it spans z = 0 to 0.02.
    // Halving current and height together keeps the current density unchanged.
    P[2] = height / 4;
    H = height / 2;
    I = current / 2;
  }
  // The integration group starts right behind the field parts; the builders index their slots from
  // zero within it.
  COIL_ELEMENT** d = parts + field_part_count;
  switch (b) {
    case BUILD_FULL:
      build_full_parts(P, I, H, d);
      break;
    case BUILD_X_HALF:
      build_x_half_parts(P, I, H, d);
      break;
    case BUILD_Y_HALF:
      build_y_half_parts(P, I, H, d);
      break;
    default:
      build_quarter_parts(P, I, H, d);
  }
}

// The counts come first because the allocation depends on them. field_part_count must already be
// set and match what build_full_parts fills, or the two groups would overlap or leave a gap.
void EM_COIL_Assembly::build_assembly_parts() {
  integration_part_count = count_integration_parts();
  part_count = field_part_count + integration_part_count;
  parts = QVX_CALLOC(COIL_ELEMENT*, part_count);
  // The field group is the whole coil with its full current and height, whatever the symmetry
  // codes say.
  build_full_parts(center, current, height, parts);
  if (!integral) return;
  build_integration_parts();
  // Takes the integration group out of the sums in A_Field and B_Field.
  for (int32_t i = field_part_count; i < part_count; ++i) parts[i]->own_part = false;
}

// The end points are offsets from P in the coil's plane. Their order sets the current direction,
// and they must differ because the unit tangent t divides by their distance.
COIL_ELEMENT* EM_COIL_Assembly::new_bar(const double P[3], double I, double H, double sx, double sy,
                                        double ex, double ey) const {
  auto* bar = new GENERAL_CURRENT_ELEMENT();
  bar->current = I;
  const double S[3] = {P[0] + sx, P[1] + sy, P[2]}, E[3] = {P[0] + ex, P[1] + ey, P[2]};
  const double L = std::hypot(ex - sx, ey - sy);
  const double t[2] = {(ex - sx) / L, (ey - sy) / L};
  for (int k = 0; k < 3; ++k) {
    bar->start[k] = S[k];
    bar->end[k] = E[k];
  }
  // w1 = (W/2) e_z x t, w2 = (H/2) e_z.
  bar->w1[0] = -width / 2 * t[1];
  // For a bar running along -x, t = (-1, 0) and w1 = (0, -W/2, 0). On a counterclockwise coil w1
  // thus points to the inside of the winding.
  bar->w1[1] = width / 2 * t[0];
  bar->w2[2] = H / 2;
  // Comes last, once the ends and both half-width vectors are in place.
  complete_gce_geometry(bar);
  return bar;
}

// cx and cy are offsets from P, and the angles are in radians. Unlike the half vectors of new_bar,
// the arc takes the full height and the full width.
COIL_ELEMENT* EM_COIL_Assembly::new_arc(const double P[3], double I, double H, double cx, double cy,
                                        double r, double phi1, double phi2) const {
  auto* arc = new ARC_ELEMENT();
  arc->current = I;
  arc->center[0] = P[0] + cx;
  arc->center[1] = P[1] + cy;
  arc->center[2] = P[2];
  arc->radius = r;
  arc->axial_w = H;
  arc->radial_w = width;
  arc->phi1 = phi1;
  arc->phi2 = phi2;
  return arc;
}

// ---- Rectangle: straight sides 2A (along x) and 2B (along y), corners of
// radius R; counterclockwise seen from +z.

int32_t EM_RectangleCOIL::builder_part_count(int32_t which) const {
  // Indexed by BUILDER, so the order must follow that enum, and each count must equal the slots
  // its builder fills. BUILD_NONE (-1) is no valid index; count_integration_parts handles it
  // beforehand.
  const int32_t counts[4] = {8, 5, 5, 3};
  return counts[which];
}

// Each part runs counterclockwise and ends where a neighbour starts. With A = 2, B = 1, R = 0.5,
// arc d[4] about (2, 1) goes from (2.5, 1) to (2, 1.5), where bar d[0] begins.
void EM_RectangleCOIL::build_full_parts(const double P[3], double I, double H, COIL_ELEMENT** d) {
  const double A = straight_half_x, B = straight_half_y, R = corner_radius;
  d[0] = new_bar(P, I, H, A, B + R, -A, B + R);
  d[1] = new_bar(P, I, H, -A - R, B, -A - R, -B);
  d[2] = new_bar(P, I, H, -A, -B - R, A, -B - R);
  d[3] = new_bar(P, I, H, A + R, -B, A + R, B);
  d[4] = new_arc(P, I, H, A, B, R, 0, PI / 2);
  d[5] = new_arc(P, I, H, -A, B, R, PI / 2, PI);
  // Written as -PI to -PI / 2 so that phi1 stays below phi2, as in the other arcs.
  d[6] = new_arc(P, I, H, -A, -B, R, -PI, -PI / 2);
  d[7] = new_arc(P, I, H, A, -B, R, -PI / 2, 0);
}

// Keeps the half at x >= 0 of the coil's centre: the bars along x are cut at x = 0, and the left
// side with its two corners is left out.
void EM_RectangleCOIL::build_x_half_parts(const double P[3], double I, double H, COIL_ELEMENT** d) {
  const double A = straight_half_x, B = straight_half_y, R = corner_radius;
  d[0] = new_bar(P, I, H, A, B + R, 0, B + R);
  d[1] = new_bar(P, I, H, 0, -B - R, A, -B - R);
  d[2] = new_bar(P, I, H, A + R, -B, A + R, B);
  d[3] = new_arc(P, I, H, A, B, R, 0, PI / 2);
  d[4] = new_arc(P, I, H, A, -B, R, -PI / 2, 0);
}

// Keeps the half at y >= 0: both side bars are cut at y = 0, so the left one ends there and the
// right one starts there.
void EM_RectangleCOIL::build_y_half_parts(const double P[3], double I, double H, COIL_ELEMENT** d) {
  const double A = straight_half_x, B = straight_half_y, R = corner_radius;
  d[0] = new_bar(P, I, H, A, B + R, -A, B + R);
  d[1] = new_bar(P, I, H, -A - R, B, -A - R, 0);
  d[2] = new_bar(P, I, H, A + R, 0, A + R, B);
  d[3] = new_arc(P, I, H, A, B, R, 0, PI / 2);
  d[4] = new_arc(P, I, H, -A, B, R, PI / 2, PI);
}

// Both cuts together leave one corner arc and the half bars that meet it.
void EM_RectangleCOIL::build_quarter_parts(const double P[3], double I, double H,
                                           COIL_ELEMENT** d) {
  const double A = straight_half_x, B = straight_half_y, R = corner_radius;
  d[0] = new_bar(P, I, H, A, B + R, 0, B + R);
  d[1] = new_bar(P, I, H, A + R, 0, A + R, B);
  d[2] = new_arc(P, I, H, A, B, R, 0, PI / 2);
}

// ---- Race-track: straight sides 2A along x, semicircular ends of radius R.

int32_t EM_RaceTrackCOIL::builder_part_count(int32_t which) const {
  // Same BUILDER order as for the rectangle; here a full coil is two bars and two end arcs.
  const int32_t counts[4] = {4, 3, 3, 2};
  return counts[which];
}

void EM_RaceTrackCOIL::build_full_parts(const double P[3], double I, double H, COIL_ELEMENT** d) {
  const double A = straight_half_x, R = end_radius;
  d[0] = new_bar(P, I, H, A, R, -A, R);
  d[1] = new_bar(P, I, H, -A, -R, A, -R);
  d[2] = new_arc(P, I, H, A, 0, R, -PI / 2, PI / 2);
  // Runs on to 3 * PI / 2 instead of wrapping to -PI / 2, which keeps phi1 < phi2 across the
  // azimuth PI.
  d[3] = new_arc(P, I, H, -A, 0, R, PI / 2, 3 * PI / 2);
}

// The cut at x = 0 halves both bars and leaves the right end arc whole.
void EM_RaceTrackCOIL::build_x_half_parts(const double P[3], double I, double H, COIL_ELEMENT** d) {
  const double A = straight_half_x, R = end_radius;
  d[0] = new_bar(P, I, H, A, R, 0, R);
  d[1] = new_bar(P, I, H, 0, -R, A, -R);
  d[2] = new_arc(P, I, H, A, 0, R, -PI / 2, PI / 2);
}

// The cut at y = 0 halves the end arcs instead: each keeps a quarter turn, and the bar at y = -R
// drops out.
void EM_RaceTrackCOIL::build_y_half_parts(const double P[3], double I, double H, COIL_ELEMENT** d) {
  const double A = straight_half_x, R = end_radius;
  d[0] = new_bar(P, I, H, A, R, -A, R);
  d[1] = new_arc(P, I, H, A, 0, R, 0, PI / 2);
  d[2] = new_arc(P, I, H, -A, 0, R, PI / 2, PI);
}

// Half of the upper bar and the quarter turn that leads into it at (A, R).
void EM_RaceTrackCOIL::build_quarter_parts(const double P[3], double I, double H,
                                           COIL_ELEMENT** d) {
  const double A = straight_half_x, R = end_radius;
  d[0] = new_bar(P, I, H, A, R, 0, R);
  d[1] = new_arc(P, I, H, A, 0, R, 0, PI / 2);
}
