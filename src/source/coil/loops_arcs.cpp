// Loops, thick arcs and filament arcs: the choice between the filament
// formulas and the section integral, the azimuth ranges, and the frames of
// the arc and of the point.
#include <cmath>

#include "source/coil/circle_kernels.h"
#include "source/coil/coil_elements.h"

namespace {

constexpr double TWO_DEGREES = 0.0349065850398866;
constexpr double QUARTER_TURN = M_PI / 2;

// The settings of one evaluation: widths (full), far limit T2 on the
// squared distance, and whether a far part prints its note.
struct THICK_SETTINGS {
  double radial_w, axial_w, far2;
  bool notes;
};

// The radius of the filament that stands for a whole thick ring far away:
// the current-weighted mean of r^2 over the section, so that the filament
// has the dipole moment pi (R^2 + w^2/12) I of the ring. The mean radius
// itself would leave a relative error w^2 / (12 R^2) at any distance, a
// step in the field where the filament takes over. (An open arc keeps the
// mean radius: its leading far term, the current moment, is that of the
// filament at R exactly.)
double filament_radius(double R, double radial_w) {
  return std::sqrt(R * R + radial_w * radial_w / 12);
}

// ---- Loop ----

THICK_SETTINGS loop_settings(const Z_SYMMETRIC_LOOP& loop) {
  if (coil_integral_method == 0) {
    const double t = std::fmax(loop.radial_w, loop.axial_w) * line_approx_limit / 2;
    return {loop.radial_w, loop.axial_w, t * t, true};
  }
  // Direct kernel: sections shrunk by a micrometre (0.1 % below 1 mm) and a
  // fixed far ratio.
  const double rw = loop.radial_w - std::fmin(1e-6, 0.001 * loop.radial_w);
  const double aw = loop.axial_w - std::fmin(1e-6, 0.001 * loop.axial_w);
  const double t = 10000 * std::fmax(rw, aw);
  return {rw, aw, t * t, false};
}

// psi_A = rho A_az, B_rad, B_z of a loop at cylindrical (rho, z).
void loop_kernel(const Z_SYMMETRIC_LOOP& loop, double rho, double z, bool want_a, double* psi_a,
                 double* b_rad, double* b_z) {
  const double R = loop.radius, Z = z - loop.center_z;
  _CIRCLE_POINT p;
  if (loop.radial_w == 0.0 || loop.axial_w == 0.0) {
    set_circle_point(rho, Z, R, &p);
    filament_loop(p, loop.current, psi_a, b_rad, b_z);
    return;
  }
  const THICK_SETTINGS st = loop_settings(loop);
  // A point within 1e-5 |Z| of the axis counts as on it.
  const double rho_e = Z * Z * 1e-10 < rho * rho ? rho : 0.0;
  set_circle_point(rho_e, Z, R, &p);
  *psi_a = *b_rad = *b_z = 0.0;
  _CIRCLE_POINT pf;
  set_circle_point(rho_e, Z, filament_radius(R, st.radial_w), &pf);
  if (p.d2 >= st.far2) {
    filament_loop(pf, loop.current, psi_a, b_rad, b_z);
    return;
  }
  const double area = st.radial_w * st.axial_w, k = 1e-7 * loop.current / area;
  const double r_in = R - st.radial_w / 2, r_out = R + st.radial_w / 2;
  const double z_lo = Z - st.axial_w / 2, z_hi = Z + st.axial_w / 2;
  if (rho_e == 0.0) {
    if (want_a) return;
    auto ring = [&](double zz) {
      return zz * std::log((std::sqrt(r_out * r_out + zz * zz) + r_out) /
                           (std::sqrt(r_in * r_in + zz * zz) + r_in));
    };
    *b_z = k * 2 * M_PI * (ring(z_hi) - ring(z_lo));
    return;
  }
  // The ring is symmetric about the point's azimuth: [0, pi] doubled.
  const _RING_SECTION s{rho_e, Z, r_in, r_out, z_lo, z_hi, want_a};
  _CIRCLE_FIELD f{0, 0, 0, 0, 0};
  add_section_integral(s, TWO_DEGREES, QUARTER_TURN, 1.0, true, &f);
  add_section_integral(s, 0.0, TWO_DEGREES, 1.0, true, &f);
  // The far half turn is integrated as well: the field of a ring is the
  // small difference of its two halves, so a filament for one half alone
  // would carry that half's section error of order (w/R)^2 into it whole.
  add_section_integral(s, QUARTER_TURN, M_PI, 1.0, true, &f);
  *psi_a = k * f.a_az * rho;
  *b_rad = k * f.b_rad;
  *b_z = k * f.b_z;
}

// ---- Arcs ----

struct ARC_FRAME {
  double ca, sa, cb, sb;
};

ARC_FRAME arc_frame(double alpha, double beta) {
  return {std::cos(alpha), std::sin(alpha), std::cos(beta), std::sin(beta)};
}

// d (entry frame, relative to the centre) into the arc frame: turned by
// alpha about z, then by beta about the new x axis.
void to_arc_frame(const ARC_FRAME& f, const double d[3], double out[3]) {
  const double y0 = -d[0] * f.sa + d[1] * f.ca;
  out[0] = d[0] * f.ca + d[1] * f.sa;
  out[1] = y0 * f.cb + d[2] * f.sb;
  out[2] = -y0 * f.sb + d[2] * f.cb;
}

void from_arc_frame(const ARC_FRAME& f, const double v[3], double out[3]) {
  const double y0 = v[1] * f.cb - v[2] * f.sb;
  out[2] = v[1] * f.sb + v[2] * f.cb;
  out[0] = v[0] * f.ca - y0 * f.sa;
  out[1] = v[0] * f.sa + y0 * f.ca;
}

// The point in the arc frame, its distance rho from the arc axis and its
// azimuth (cos, sin); on the axis rho = 0 and the azimuth is 0.
struct ARC_POINT {
  double rho, Z, cpsi, spsi, psi;
};

ARC_POINT arc_point(const double q[3]) {
  ARC_POINT a{0, q[2], 1, 0, 0};
  const double rho2 = q[0] * q[0] + q[1] * q[1];
  if (rho2 > 1e-10 * q[2] * q[2] && rho2 > 0.0) {
    a.rho = std::sqrt(rho2);
    a.psi = std::atan2(q[1], q[0]);
    a.cpsi = q[0] / a.rho;
    a.spsi = q[1] / a.rho;
  }
  return a;
}

// The squared distance from the point to the nearest point of the circle
// between relative azimuths a and b.
double nearest2(const _CIRCLE_POINT& p, double a, double b) {
  if (a <= 0.0 && b >= 0.0) return p.d2;
  const double c = std::fmax(std::cos(a), std::cos(b));
  return p.d2 + 2 * p.R * p.rho * (1 - c);
}

// A piece [pa, pb] of at most a quarter turn, brought next to azimuth 0
// (the integrand has period 2 pi): the filament formula when all of it lies
// beyond the far limit, else the section integral, split at 0 and +-2
// degrees where the point's own azimuth is near.
void add_arc_piece(const _CIRCLE_POINT& p, const _RING_SECTION& s, double area, double far2,
                   bool notes, double pa, double pb, _CIRCLE_FIELD* f) {
  const double shift = 2 * M_PI * std::nearbyint((pa + pb) / (4 * M_PI));
  pa -= shift;
  pb -= shift;
  if (nearest2(p, pa, pb) >= far2) {
    if (notes) write_coil_conversion_note(NOTE_ARC, "*** ARC is converted by FARC\n");
    add_filament_arc(p, pa, pb, area, false, f);
    return;
  }
  const double cuts[3] = {-TWO_DEGREES, 0.0, TWO_DEGREES};
  double lo = pa;
  for (double cut : cuts) {
    if (cut <= lo || cut >= pb) continue;
    add_section_integral(s, lo, cut, 1.0, false, f);
    lo = cut;
  }
  add_section_integral(s, lo, pb, 1.0, false, f);
}

// The five point-aligned components of a thick arc of the given section
// between relative azimuths a < b, in units of 1e-7 I / area.
void thick_arc(const _CIRCLE_POINT& p, double Z, double radial_w, double axial_w, double far2,
               bool notes, double a, double b, bool want_a, _CIRCLE_FIELD* f) {
  const double R = p.R;
  const double r_in = R - radial_w / 2, r_out = R + radial_w / 2;
  const double z_lo = Z - axial_w / 2, z_hi = Z + axial_w / 2;
  const double area = radial_w * axial_w;
  if (nearest2(p, a, b) >= far2) {
    if (notes) write_coil_conversion_note(NOTE_ARC, "*** ARC is converted by FARC\n");
    add_filament_arc(p, a, b, area, false, f);
    return;
  }
  if (p.rho == 0.0) {
    const double Ro_l = std::sqrt(r_out * r_out + z_lo * z_lo);
    const double Ri_l = std::sqrt(r_in * r_in + z_lo * z_lo);
    const double Ro_h = std::sqrt(r_out * r_out + z_hi * z_hi);
    const double Ri_h = std::sqrt(r_in * r_in + z_hi * z_hi);
    if (want_a) {
      const double H =
          (r_out * r_out * std::log((Ro_l + z_lo) / (Ro_h + z_hi)) + z_lo * (Ro_l - Ri_l) -
           z_hi * (Ro_h - Ri_h) - r_in * r_in * std::log((Ri_l + z_lo) / (Ri_h + z_hi))) /
          2;
      f->a_rad = (std::cos(a) - std::cos(b)) * H;
      f->a_az = -(std::sin(b) - std::sin(a)) * H;
    } else {
      const double H = (Ro_l - Ri_l) - (Ro_h - Ri_h);
      f->b_rad = (std::sin(b) - std::sin(a)) * H;
      f->b_az = (std::cos(a) - std::cos(b)) * H;
      f->b_z = (z_hi * std::log((Ro_h + r_out) / (Ri_h + r_in)) -
                z_lo * std::log((Ro_l + r_out) / (Ri_l + r_in))) *
               (b - a);
    }
    return;
  }
  const _RING_SECTION s{p.rho, Z, r_in, r_out, z_lo, z_hi, want_a};
  // Pieces of at most a quarter turn, so that each is either near or far.
  const double length = b - a;
  int n = static_cast<int>(length / QUARTER_TURN);
  if (length - n * QUARTER_TURN > 1e-4) ++n;
  if (n < 1) n = 1;
  for (int i = 0; i < n; ++i) {
    const double pa = a + length * i / n, pb = a + length * (i + 1) / n;
    add_arc_piece(p, s, area, far2, notes, pa, pb, f);
  }
}

// Relative azimuths of an arc from phi1 to phi2 seen from azimuth psi,
// brought within a turn of the point.
void relative_range(double phi1, double phi2, double psi, double* a, double* b) {
  *a = phi1 - psi;
  *b = phi2 - psi;
  if (*b < -M_PI) {
    *a += 2 * M_PI;
    *b += 2 * M_PI;
  } else if (*a > M_PI) {
    *a -= 2 * M_PI;
    *b -= 2 * M_PI;
  }
}

// Turns the point-aligned components back to the arc frame and then the
// entry frame.
void arc_result(const ARC_FRAME& fr, const ARC_POINT& ap, const _CIRCLE_FIELD& f, double k,
                bool want_a, double out[3]) {
  const double rad = k * (want_a ? f.a_rad : f.b_rad);
  const double az = k * (want_a ? f.a_az : f.b_az);
  const double v[3] = {rad * ap.cpsi - az * ap.spsi, az * ap.cpsi + rad * ap.spsi,
                       want_a ? 0.0 : k * f.b_z};
  from_arc_frame(fr, v, out);
}

// The point seen from an arc: its frame, the point in it, and the
// relative range of the arc and the circle point of radius R.
struct ARC_VIEW {
  ARC_FRAME frame;
  ARC_POINT point;
  double a, b;
  _CIRCLE_POINT circle;
};

ARC_VIEW view_arc(const double center[3], double radius, double alpha, double beta, double phi1,
                  double phi2, const double p[3]) {
  ARC_VIEW v;
  v.frame = arc_frame(alpha, beta);
  const double d[3] = {p[0] - center[0], p[1] - center[1], p[2] - center[2]};
  double q[3];
  to_arc_frame(v.frame, d, q);
  v.point = arc_point(q);
  relative_range(phi1, phi2, v.point.psi, &v.a, &v.b);
  set_circle_point(v.point.rho, v.point.Z, radius, &v.circle);
  return v;
}

void arc_kernel(const ARC_ELEMENT& arc, const double p[3], bool want_a, double out[3]) {
  const ARC_VIEW v = view_arc(arc.center, arc.radius, arc.alpha, arc.beta, arc.phi1, arc.phi2, p);
  double rw = arc.radial_w, aw = arc.axial_w, limit = line_approx_limit;
  bool notes = true;
  if (coil_integral_method != 0) {
    rw -= std::fmin(1e-5, 0.01 * rw);
    aw -= std::fmin(1e-5, 0.01 * aw);
    limit = 100.0;
    notes = false;
  }
  const double t = std::fmax(aw / 2, rw / 2) * limit;
  _CIRCLE_FIELD f{0, 0, 0, 0, 0};
  thick_arc(v.circle, v.point.Z, rw, aw, t * t, notes, v.a, v.b, want_a, &f);
  arc_result(v.frame, v.point, f, 1e-7 * arc.current / (rw * aw), want_a, out);
}

void farc_kernel(const FARC_ELEMENT& arc, const double p[3], bool want_a, double out[3]) {
  const ARC_VIEW v = view_arc(arc.center, arc.radius, arc.alpha, arc.beta, arc.phi1, arc.phi2, p);
  _CIRCLE_FIELD f{0, 0, 0, 0, 0};
  const double eps = 1e-10 * arc.radius;
  // On the filament itself the field is left at zero.
  if (nearest2(v.circle, v.a, v.b) > eps * eps)
    add_filament_arc(v.circle, v.a, v.b, 1.0, false, &f);
  arc_result(v.frame, v.point, f, 1e-7 * arc.current, want_a, out);
}

}  // namespace

void Z_SYMMETRIC_LOOP::A_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const {
  const double rho = std::sqrt(p[0] * p[0] + p[1] * p[1]);
  r[0] = r[1] = r[2] = 0.0;
  if (rho < 1e-10) return;
  double psi_a, b_rad, b_z;
  loop_kernel(*this, rho, p[2], true, &psi_a, &b_rad, &b_z);
  const double t = psi_a / (rho * rho);
  r[0] = -t * p[1];
  r[1] = t * p[0];
}

void Z_SYMMETRIC_LOOP::B_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const {
  const double rho = std::sqrt(p[0] * p[0] + p[1] * p[1]);
  double psi_a, b_rad, b_z;
  loop_kernel(*this, rho, p[2], false, &psi_a, &b_rad, &b_z);
  r[0] = rho < 1e-10 ? 0.0 : p[0] * b_rad / rho;
  r[1] = rho < 1e-10 ? 0.0 : p[1] * b_rad / rho;
  r[2] = b_z;
}

void ARC_ELEMENT::A_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const {
  arc_kernel(*this, p, true, r);
}
void ARC_ELEMENT::B_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const {
  arc_kernel(*this, p, false, r);
}
void FARC_ELEMENT::A_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const {
  farc_kernel(*this, p, true, r);
}
void FARC_ELEMENT::B_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const {
  farc_kernel(*this, p, false, r);
}
