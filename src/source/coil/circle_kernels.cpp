// The circle kernels: the filament loop and arc from elliptic integrals,
// and the closed-form integral over a rectangular ring section, integrated
// numerically over the azimuth.
#include "source/coil/circle_kernels.h"

#include <cmath>

#include "fem/integrators.h"
#include "source/coil/elliptic_integrals.h"

namespace {
// Below this parameter the filament formulas take their leading-order
// forms, whose error (of order m) is then below the round-off that the
// full forms lose in their differences (of order 1e-16 / m).
constexpr double M_SMALL = 1e-8;
constexpr double PATTERSON_TOLERANCE = 1e-10;
}  // namespace

void set_circle_point(double rho, double Z, double R, _CIRCLE_POINT* p) {
  p->rho = rho;
  p->Z = Z;
  p->R = R;
  p->d2 = (R - rho) * (R - rho) + Z * Z;
  p->D2 = (R + rho) * (R + rho) + Z * Z;
  p->m = 4 * R * rho / p->D2;
  p->m1 = p->d2 / p->D2;
  p->S2 = R * R + rho * rho + Z * Z;
}

void filament_loop(const _CIRCLE_POINT& p, double current, double* psi_a, double* b_rad,
                   double* b_z) {
  *psi_a = *b_rad = *b_z = 0.0;
  if (p.d2 == 0.0) return;  // on the filament
  const double R = p.R, rho = p.rho, Z = p.Z;
  if (p.m < M_SMALL) {
    // The dipole forms: A_az = 1e-7 pi I R^2 rho / S^3,
    // B_z = 2e-7 pi I R^2 / S^3, B_rad = 3e-7 pi I R^2 rho Z / S^5.
    const double S = std::sqrt(p.S2), S3 = S * p.S2;
    const double f = 1e-7 * M_PI * current * R * R / S3;
    *psi_a = f * rho * rho;
    *b_z = 2 * f;
    *b_rad = 3 * f * rho * Z / p.S2;
    return;
  }
  double K, E, P;
  complete_elliptic(p.m, p.m1, &K, &E, &P);
  // A_az = (4e-7 I / sqrt(m)) sqrt(R / rho) ((1 - m/2) K - E).
  *psi_a = std::sqrt(R * rho) * 4e-7 * current / std::sqrt(p.m) * P;
  const double f = 2e-7 * current / std::sqrt(p.D2);
  *b_rad = f * (Z / rho) * ((p.S2 / p.d2) * E - K);
  *b_z = f * (K + ((R * R - rho * rho - Z * Z) / p.d2) * E);
}

void add_filament_arc(const _CIRCLE_POINT& p, double a, double b, double scale, bool doubled,
                      _CIRCLE_FIELD* out) {
  const double ta = (a - M_PI) / 2, tb = (b - M_PI) / 2;
  const double ca = std::cos(ta), sa = std::sin(ta), cb = std::cos(tb), sb = std::sin(tb);
  const double Ma = ca * sa, Mb = cb * sb, Sa = sa * sa, Sb = sb * sb;
  const double sD = std::sqrt(p.D2);
  const double rho = p.rho, Z = p.Z, R = p.R;
  const double odd = doubled ? 0.0 : 1.0;
  const double s = doubled ? 2 * scale : scale;
  // Both amplitudes are moved by the same whole number of half periods,
  // which leaves the differences as they are, so that no complete integral
  // enters unless the range passes the point's own azimuth (where K is
  // infinite on the filament).
  const double shift = M_PI * std::nearbyint(ta / M_PI);
  double Fa, Ea, Fb, Eb;
  incomplete_elliptic(ta - shift, p.m, p.m1, &Fa, &Ea);
  incomplete_elliptic(tb - shift, p.m, p.m1, &Fb, &Eb);
  const double Fd = Fb - Fa, Ed = Eb - Ea;
  if (p.m < M_SMALL) {
    // Leading order in m, exact on the axis (Ed = (b - a)/2 there).
    const double h = 2 * R * s / sD;
    const double P = (Sb - Sa) * h;
    out->a_rad += odd * P;
    out->a_az += (Ma - Mb) * h;
    out->b_z += h * (R + rho) * Ed / p.D2;
    out->b_az -= odd * P * Z / p.D2;
    out->b_rad += (Ma - Mb) * h * Z / p.D2;
    return;
  }
  const double Wa = std::sqrt(1 - p.m * Sa), Wb = std::sqrt(1 - p.m * Sb);
  out->a_rad += odd * (Wa - Wb) * (sD / rho) * s;
  out->a_az += (sD / rho) * s * ((p.S2 / p.D2) * Fd - Ed);
  double G = Ed - p.m * (Mb / Wb - Ma / Wa);
  if (Z != 0.0) {
    out->b_az += odd * (1 / Wa - 1 / Wb) * (Z / rho) * s / sD;
    out->b_rad += (Z / rho) * (s / sD) * ((p.S2 / p.d2) * G - Fd);
  }
  if (std::fabs(1 - rho * rho / (R * R)) > 1e-10) G *= (rho * rho + Z * Z - R * R) / p.d2;
  out->b_z += (s / sD) * (Fd - G);
}

namespace {

// R + s without the cancellation of a negative s: rest2 = R^2 - s^2 >= 0.
double r_plus(double r, double s, double rest2) { return s >= 0.0 ? r + s : rest2 / (r - s); }

double atan_diff(double u, double w) { return std::atan2(w - u, 1.0 + u * w); }

double safe_log(double x) { return x > 1e-300 ? std::log(x) : 0.0; }

// The section integrand at relative azimuth phi: A (a_rad, a_az) or B
// (b_rad, b_az, b_z) of the whole rectangular section at that azimuth.
void section_integrand(double phi, double* out, void* data) {
  const _RING_SECTION& s = *static_cast<const _RING_SECTION*>(data);
  const double c = std::cos(phi), sn = std::sin(phi);
  const double rho = s.rho, t = rho * sn;
  const double half = std::sin(phi / 2);
  const double v = 2 * half * half;  // 1 - cos(phi) without cancellation
  const double r_in = s.r_in, r_out = s.r_out, z_lo = s.z_lo, z_hi = s.z_hi;
  const double G_in = (r_in - rho) * (r_in - rho) + 2 * rho * r_in * v;
  const double G_out = (r_out - rho) * (r_out - rho) + 2 * rho * r_out * v;
  const double s_in = r_in - rho * c, s_out = r_out - rho * c;
  const double R_il = std::sqrt(G_in + z_lo * z_lo), R_ih = std::sqrt(G_in + z_hi * z_hi);
  const double R_ol = std::sqrt(G_out + z_lo * z_lo), R_oh = std::sqrt(G_out + z_hi * z_hi);
  const double t2 = t * t;
  const double L_l = safe_log(r_plus(R_ol, s_out, t2 + z_lo * z_lo)) -
                     safe_log(r_plus(R_il, s_in, t2 + z_lo * z_lo));
  const double L_h = safe_log(r_plus(R_oh, s_out, t2 + z_hi * z_hi)) -
                     safe_log(r_plus(R_ih, s_in, t2 + z_hi * z_hi));
  const double zl_il = r_plus(R_il, z_lo, G_in), zh_ih = r_plus(R_ih, z_hi, G_in);
  const double zl_ol = r_plus(R_ol, z_lo, G_out), zh_oh = r_plus(R_oh, z_hi, G_out);
  const double lnJ = safe_log(zl_il) - safe_log(zh_ih);
  const double lnK = safe_log(zl_ol) - safe_log(zh_oh);
  const double Lz = z_lo * L_l - z_hi * L_h;
  const double rc = rho * c;
  if (!s.want_a) {
    const double N = rc * (L_l - L_h) + (R_ol - R_il) - (R_oh - R_ih);
    double bz = -(lnJ - lnK) * rc - Lz;
    if (t != 0.0)
      bz += t * (atan_diff(z_lo * s_in / (t * R_il), z_lo * s_out / (t * R_ol)) -
                 atan_diff(z_hi * s_in / (t * R_ih), z_hi * s_out / (t * R_oh)));
    out[0] = c * N;
    out[1] = sn * N;
    out[2] = bz;
    return;
  }
  double arctan_part = 0.0;
  if (z_lo * t != 0.0)
    arctan_part +=
        atan_diff((s_in * R_il + G_in) / (z_lo * t), (s_out * R_ol + G_out) / (z_lo * t));
  if (z_hi * t != 0.0)
    arctan_part -=
        atan_diff((s_in * R_ih + G_in) / (z_hi * t), (s_out * R_oh + G_out) / (z_hi * t));
  const double X = (Lz - t * arctan_part) * rc + (z_lo * (R_ol - R_il) - z_hi * (R_oh - R_ih)) / 2;
  const double Q = lnK * (G_out / 2 + s_out * rc) - lnJ * (G_in / 2 + s_in * rc) + X;
  out[0] = sn * Q;
  out[1] = -c * Q;
}

}  // namespace

void add_section_integral(const _RING_SECTION& s, double a, double b, double scale, bool doubled,
                          _CIRCLE_FIELD* out) {
  if (!(b > a)) return;
  const int32_t m = s.want_a ? 2 : 3;
  double result[3] = {0, 0, 0};
  double work[131 * 3];
  adaptive_patterson_integral(m, section_integrand, a, b, PATTERSON_TOLERANCE, result, work,
                              const_cast<_RING_SECTION*>(&s));
  const double odd = doubled ? 0.0 : 1.0;
  const double f = doubled ? 2 * scale : scale;
  if (s.want_a) {
    out->a_rad += odd * f * result[0];
    out->a_az += f * result[1];
  } else {
    out->b_rad += f * result[0];
    out->b_az += odd * f * result[1];
    out->b_z += f * result[2];
  }
}
