// The fields of one closed-form line (uniform field, constant vector
// potential, gradient field, infinite line) and the kernel settings with the
// once-only conversion notes.
#include <atomic>
#include <cmath>
#include <cstdio>

#include "basic/failure.h"
#include "io/files.h"
#include "source/coil/coil_elements.h"
#include "source/source_services.h"

double line_approx_limit = 1000.0;
int32_t line_approx_given = 0;
int32_t coil_integral_method = 0;

namespace {
std::atomic<bool> conversion_notes[3];
}

void reset_arc_conversion_note() { conversion_notes[NOTE_ARC] = false; }
void reset_gce_conversion_note() { conversion_notes[NOTE_GCE] = false; }
void reset_loop_conversion_note() { conversion_notes[NOTE_LOOP] = false; }

void reset_coil_kernel_settings() {
  line_approx_limit = 1000.0;
  line_approx_given = 0;
  coil_integral_method = 0;
  for (auto& note : conversion_notes) note = false;
}

void write_coil_conversion_note(int32_t which, const char* text) {
  // Kernels run on many threads: exchange lets exactly one of them write.
  if (conversion_notes[which].exchange(true)) return;
#pragma omp critical(qvx_coil_conversion_note)
  {
    if (output_file != nullptr && output_file->stream != nullptr)
      std::fputs(text, output_file->stream);
    write_check_message(text);
  }
}

void set_coil_line_approx_limit(double limit) {
  if (limit != 0.0) line_approx_limit = limit;
}

double coil_line_approx_limit() { return line_approx_given != 0 ? line_approx_limit : 0.0; }

// B and the A of the symmetric gauge share one body with CONST_A_FIELD's A.
void UNIFORM_FIELD::B_Field(const double*, double r[3], const _FIELD_PARAMETER*) const {
  r[0] = b[0];
  r[1] = b[1];
  r[2] = b[2];
}

void UNIFORM_FIELD::A_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const {
  const double x = p[0], y = p[1], z = p[2];
  switch (a_form) {
    case 0:  // A = B x p / 2
      r[0] = (b[1] * z - b[2] * y) / 2;
      r[1] = (b[2] * x - b[0] * z) / 2;
      r[2] = (b[0] * y - b[1] * x) / 2;
      return;
    case 1:
      r[0] = b[1] * z;
      r[1] = b[2] * x;
      r[2] = b[0] * y;
      return;
    case 2:
      r[0] = -b[2] * y;
      r[1] = -b[0] * z;
      r[2] = -b[1] * x;
      return;
    default:
      r[0] = r[1] = r[2] = 0.0;
  }
}

void CONST_A_FIELD::A_Field(const double*, double r[3], const _FIELD_PARAMETER*) const {
  r[0] = a[0];
  r[1] = a[1];
  r[2] = a[2];
}

void CONST_A_FIELD::B_Field(const double*, double r[3], const _FIELD_PARAMETER*) const {
  r[0] = r[1] = r[2] = 0.0;
}

void DIPOLE_FIELD::A_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const {
  r[0] = 0.0;
  r[1] = dbz_dx * (p[0] * p[0] - p[2] * p[2]) / 2;
  r[2] = 0.0;
}

void DIPOLE_FIELD::B_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const {
  r[0] = dbz_dx * p[2];
  r[1] = 0.0;
  r[2] = dbz_dx * p[0];
}

// B = mu0 I / (2 pi rho) around the line: 2e-7 I (d x r) / |d x r|^2.
void INFINITE_LINE::B_Field(const double p[3], double res[3], const _FIELD_PARAMETER*) const {
  const double r[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
  const double* d = direction;
  const double c[3] = {d[1] * r[2] - d[2] * r[1], d[2] * r[0] - d[0] * r[2],
                       d[0] * r[1] - d[1] * r[0]};
  double s = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
  if (s < 1e-20) s = 1e-20;
  const double f = 2e-7 * current / s;
  for (int k = 0; k < 3; ++k) res[k] = f * c[k];
}

// A = -2e-7 I ln(rho) d, parallel to the line.
void INFINITE_LINE::A_Field(const double p[3], double res[3], const _FIELD_PARAMETER*) const {
  const double r[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
  const double t = direction[0] * r[0] + direction[1] * r[1] + direction[2] * r[2];
  const double rr = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] - t * t;
  double rho = std::sqrt(rr > 0.0 ? rr : 0.0);
  if (rho < 1e-10) rho = 1e-10;
  const double f = -2e-7 * current * std::log(rho);
  for (int k = 0; k < 3; ++k) res[k] = f * direction[k];
}
