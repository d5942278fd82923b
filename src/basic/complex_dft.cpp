// Radix-4 complex DFT with a caller-owned cos/sin table: bit reversal, one
// radix-2 stage when log2 n is odd, then radix-4 stages.
#include <cmath>
#include <utility>

#include "basic/failure.h"
#include "basic/fft.h"

// w holds (cos, sin) of 2 pi k / nt for k < nt / 4, nt = 2 ip[0] the size
// the table was built for. exp(i 2 pi m / nt) for any m in [0, nt) follows
// from its quadrant: exp(i (q pi/2 + a)) = i^q exp(i a).
static void make_twiddle_table(int32_t n, int32_t* ip, double* w) {
  const int32_t pairs = n / 4;
  const double step = 2.0 * M_PI / n;
  for (int32_t k = 0; k < pairs; ++k) {
    w[2 * k] = std::cos(step * k);
    w[2 * k + 1] = std::sin(step * k);
  }
  ip[0] = n / 2;
  ip[1] = 1;
}

struct _TWIDDLE {
  const double* w;
  int32_t table_n;  // nt
  double sign;      // -1 forward (exp(-i..)), +1 reverse
};

// exp(sign i 2 pi m / nt) for 0 <= m < nt.
static inline void twiddle(const _TWIDDLE& t, int32_t m, double* re, double* im) {
  const int32_t quarter = t.table_n / 4;
  double c = 1.0, s = 0.0;
  if (quarter > 0) {
    const int32_t q = m / quarter;
    const int32_t r = m - q * quarter;
    const double c0 = t.w[2 * r], s0 = t.w[2 * r + 1];
    switch (q & 3) {
      case 0:
        c = c0;
        s = s0;
        break;
      case 1:
        c = -s0;
        s = c0;
        break;
      case 2:
        c = -c0;
        s = -s0;
        break;
      default:
        c = s0;
        s = -c0;
        break;
    }
  } else if (m != 0) {  // nt = 2: exp(i pi)
    c = -1.0;
  }
  *re = c;
  *im = t.sign * s;
}

static inline void multiply(double* z, double c, double s) {
  const double re = z[0] * c - z[1] * s;
  z[1] = z[0] * s + z[1] * c;
  z[0] = re;
}

void complex_dft(int32_t n2, int32_t sign, double* a, int32_t* ip, double* w) {
  const int32_t n = n2 / 2;
  if (n < 2) return;
  QVX_CHECK((n & (n - 1)) == 0);
  if (ip[0] * 4 < n2) make_twiddle_table(n, ip, w);
  const _TWIDDLE t = {w, 2 * ip[0], sign >= 0 ? 1.0 : -1.0};
  const int32_t stride = t.table_n / n;  // table entries per step of 2 pi / n

  for (int32_t i = 0, r = 0; i < n; ++i) {
    if (i < r) {
      std::swap(a[2 * i], a[2 * r]);
      std::swap(a[2 * i + 1], a[2 * r + 1]);
    }
    int32_t bit = n / 2;
    while (r & bit) {
      r ^= bit;
      bit >>= 1;
    }
    r |= bit;
  }

  int32_t m = 1;  // size of the sub-transforms already done
  int32_t log2n = 0;
  while ((1 << log2n) < n) ++log2n;
  if (log2n & 1) {
    for (int32_t i = 0; i < n; i += 2) {
      double* u = a + 2 * i;
      double* v = u + 2;
      const double re = v[0], im = v[1];
      v[0] = u[0] - re;
      v[1] = u[1] - im;
      u[0] += re;
      u[1] += im;
    }
    m = 2;
  }
  // Four consecutive sub-transforms of size m hold, after bit reversal, the
  // DFTs A0..A3 of x_{4r}, x_{4r+2}, x_{4r+1}, x_{4r+3}. With W = exp(s i 2pi/4m)
  // and t0 = A0_j, t1 = W^2j A1_j, t2 = W^j A2_j, t3 = W^3j A3_j:
  //   X_j = t0 + t1 + t2 + t3,        X_j+2m = t0 + t1 - t2 - t3,
  //   X_j+m = t0 - t1 + s i (t2 - t3), X_j+3m = t0 - t1 - s i (t2 - t3).
  for (; m < n; m *= 4) {
    const int32_t span = 4 * m;
    const int32_t step = (n / span) * stride;
    for (int32_t j = 0; j < m; ++j) {
      double c1, s1, c2, s2, c3, s3;
      twiddle(t, j * step, &c1, &s1);
      twiddle(t, 2 * j * step, &c2, &s2);
      twiddle(t, 3 * j * step, &c3, &s3);
      for (int32_t base = j; base < n; base += span) {
        double* p0 = a + 2 * base;
        double* p1 = a + 2 * (base + m);
        double* p2 = a + 2 * (base + 2 * m);
        double* p3 = a + 2 * (base + 3 * m);
        double t1[2] = {p1[0], p1[1]}, t2[2] = {p2[0], p2[1]}, t3[2] = {p3[0], p3[1]};
        if (j != 0) {
          multiply(t1, c2, s2);
          multiply(t2, c1, s1);
          multiply(t3, c3, s3);
        }
        const double sum_re = p0[0] + t1[0], sum_im = p0[1] + t1[1];
        const double dif_re = p0[0] - t1[0], dif_im = p0[1] - t1[1];
        const double hi_re = t2[0] + t3[0], hi_im = t2[1] + t3[1];
        // s i (t2 - t3)
        const double rot_re = -t.sign * (t2[1] - t3[1]);
        const double rot_im = t.sign * (t2[0] - t3[0]);
        p0[0] = sum_re + hi_re;
        p0[1] = sum_im + hi_im;
        p2[0] = sum_re - hi_re;
        p2[1] = sum_im - hi_im;
        p1[0] = dif_re + rot_re;
        p1[1] = dif_im + rot_im;
        p3[0] = dif_re - rot_re;
        p3[1] = dif_im - rot_im;
      }
    }
  }
}
