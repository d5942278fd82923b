// The magnet quantity of the MAGNETIZATION post output, element by element.
#include "source/magnet/magnetization_output.h"

#include <cmath>
#include <cstdio>

#include "basic/coordinate_system.h"
#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "io/files.h"
#include "io/gauss_points.h"
#include "io/post_settings.h"
#include "mesh/meshed_model.h"
#include "post/rotor_frame.h"
#include "post/coil_region_field.h"
#include "post/field_values.h"
#include "post/post_writers.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "property/property_tensor.h"
#include "source/magnet/magnet_input.h"
#include "source/magnet/magnet_states.h"
#include "source/magnet/magnetization_curve.h"
#include "source/magnet/nonlinear_magnet.h"
#include "source/magnet/tdep_magnet.h"

namespace {

constexpr double MU0_VALUE = 4e-7 * 3.14159265358979323846;

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool magnet_material(const _MAT_PROPERTY* m) { return m->source_kind == MATERIAL_SOURCE_MAGNET; }

// T (3 x 3 by rows) of element e's own axes in the fixed frame, R T R^T: a
// rotor's tensor turns with it, as its vectors do.
void tensor_to_fixed_frame(const _V_ELEMENT& e, double T[9]) {
  if (!rotor_results_turned()) return;
  double RT[9];
  for (int32_t k = 0; k < 3; ++k) {
    double column[3] = {T[k], T[3 + k], T[6 + k]};
    element_vector_to_fixed_frame(e, column);
    RT[k] = column[0], RT[3 + k] = column[1], RT[6 + k] = column[2];
  }
  // Row r of (R T) R^T is R times row r of R T.
  for (int32_t r = 0; r < 3; ++r) {
    double row[3] = {RT[3 * r], RT[3 * r + 1], RT[3 * r + 2]};
    element_vector_to_fixed_frame(e, row);
    T[3 * r] = row[0], T[3 * r + 1] = row[1], T[3 * r + 2] = row[2];
  }
}

// Q of one point by mode (modes -1, 1, 3); the indicators of mode 2 are
// added to sum instead. Returns false when the mode gives nothing here.
bool point_value(int32_t mode, const _V_ELEMENT* e, double a, double b, double c, bool at_centre,
                 double Q[3], double* rate) {
  const _MAT_PROPERTY* m = e->material.property;
  const _MAGNETIC_PROPERTY* law = m->magnetic;
  if (law == nullptr || law->h_and_coenergy == nullptr) return false;
  double B[3], H[3], w = 0.0;
  element_B_at_local_point(e, a, b, c, B);
  add_coil_field_in_element(e, a, b, c, B);
  law->h_and_coenergy(B, e, a, b, c, H, &w);
  switch (mode) {
    case -1:
      for (int k = 0; k < 3; ++k) Q[k] = H[k];
      return true;
    case 1:
      for (int k = 0; k < 3; ++k) Q[k] = B[k] - MU0_VALUE * H[k];
      return true;
    case 3:
      Q[0] = dot(B, H) - w, Q[1] = w, Q[2] = 0.5 * dot(B, H);
      return true;
    case 4: {
      // The magnetization a magnetizing field leaves in a material with a
      // B-H curve: the part RATE of B - mu0 mu_rec H reached at |H|.
      if (law->kind != MAGNETIC_BH_CURVE) return false;
      double recoil = 1.0;
      *rate = magnetization_curve_rate(static_cast<const _CURVE_REF*>(law->payload)->id, H, &recoil);
      for (int k = 0; k < 3; ++k) Q[k] = *rate * (B[k] - MU0_VALUE * recoil * H[k]);
      return true;
    }
    case 2: {
      if (!magnet_material(m)) return false;
      double M[3];
      double lost = 0.0;
      if (law->kind == MAGNETIC_NONLINEAR_MAGNET) {
        // The magnetization of the magnet's record at the point, and the
        // remanence its state lost.
        const auto* p = static_cast<const _NONLINEAR_MAGNET_PARAMETERS*>(law->payload);
        const _COORDINATE_SYSTEM* frame = nullptr;
        double local[3], P[3] = {0.0, 0.0, 0.0};
        magnetization_at_point(e, p->magnet_part, local, &frame);
        if (frame != nullptr && frame->type == COORDINATE_CYLINDRICAL)
          magnetic_law_point(e, a, b, c, P);
        vector_to_global(frame, local, M, P);
        const _MAGNET_STATE* state = magnet_state_record(e, a, b, c);
        if (state != nullptr) lost = state->remanence_loss;
      } else if (law->kind == MAGNETIC_TDEP_MAGNET) {
        // Br(T) e at the element temperature, and the remanence lost.
        const auto* p = static_cast<const _TDEP_MAGNET_PARAMETERS*>(law->payload);
        const _COORDINATE_SYSTEM* frame = p->magnet_part->frame;
        double local[3], P[3] = {0.0, 0.0, 0.0};
        temperature_dependent_magnetization(e, local);
        if (frame != nullptr && frame->type == COORDINATE_CYLINDRICAL)
          magnetic_law_point(e, a, b, c, P);
        vector_to_global(frame, local, M, P);
        const _MAGNET_STATE* state = magnet_state_record(e, a, b, c);
        if (state != nullptr) lost = state->remanence_loss;
      } else if (law->kind == MAGNETIC_LINEAR) {
        // M = B - mu H with the magnet's recoil permeability.
        const double mu = static_cast<const _PROPERTY_TENSOR*>(law->payload)->value;
        for (int k = 0; k < 3; ++k) M[k] = B[k] - mu * H[k];
      } else {
        return false;
      }
      const double M2 = dot(M, M);
      double X = dot(B, M);
      if (at_centre && X < 0.0) X = M2 - X;
      Q[0] = at_centre ? (M2 - X) / M2 : 1.0 - X / M2;
      Q[1] = -X / (MU0_VALUE * dot(H, M));
      Q[2] = lost / std::sqrt(M2);  // a linear magnet loses no remanence
      return true;
    }
    case 5: {
      if (law->kind == MAGNETIC_LINEAR || law->h_and_tensor == nullptr) return false;
      double T[9];
      law->h_and_tensor(B, e, a, b, c, H, T);
      tensor_to_fixed_frame(*e, T);
      Q[0] = T[0], Q[1] = T[4], Q[2] = T[8];
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

void element_magnetization_quantity(const _V_ELEMENT* e, double values[4]) {
  values[0] = values[1] = values[2] = values[3] = 0.0;
  const int32_t mode = post_file_magnetization;
  if (mode == 0 || mode < -1 || mode > 5) return;
  if (e->material.property == nullptr) return;
  if (mat_points == 0) {
    const double* c = e->type->center;
    double Q[3], rate = 0.0;
    if (point_value(mode, e, c[0], c[1], c[2], true, Q, &rate)) {
      for (int k = 0; k < 3; ++k) values[k] = Q[k];
      values[3] = rate;
    }
    return;
  }
  const _GAUSS_RULE* rule = *e->type->gauss_rule;
  _ELEMENT_POINT_DATA point;
  int32_t points = 0;
  for (int32_t g = 0; g < rule->point_count; ++g) {
    const double a = rule->coordinates[0][g], b = rule->coordinates[1][g];
    const double c = rule->coordinates[2][g], w = rule->weights[g];
    double Q[3], rate = 0.0;
    if (!point_value(mode, e, a, b, c, false, Q, &rate)) continue;
    ++points;
    // The indicators and the tensor diagonal are point values; the others
    // are integrated over the element.
    const double f = mode == 2 || mode == 5 ? 1.0 : w * element_jacobian_det(e, a, b, c, &point);
    for (int k = 0; k < 3; ++k) values[k] += Q[k] * f;
    values[3] += rate * f;
  }
  if (mode == 2 && points > 0)
    for (int k = 0; k < 3; ++k) values[k] /= points;
  else if (mode != 5 && e->volume > 0.0)
    for (int k = 0; k < 4; ++k) values[k] /= e->volume;
}

namespace {

// The file a later job reads as the initial magnetization of INPUT_TYPE 1
// magnets (READ_OPTION 1): replaced whole at every output step, so that a
// failed write keeps the one before.
void write_initial_magnetization_file(double time) {
  struct Record {
    _BLOCKED_FILE* file = new_file("initial_magnetization.dat", 0);
    ~Record() { delete_file(file); }
  } record;
  FILE* out = open_file_replacing(record.file);
  std::fprintf(out, "Time=%12.5e\n", time);
  std::fputs("   No   Prop.No        Mx(T)        My(T)        Mz(T)        |M|(T)      Rate\n", out);
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    const _MAT_PROPERTY* m = e.material.property;
    if (m == nullptr || (m->flags & MAT_OUTPUT) == 0 || (m->flags & MAT_MAGNETIC) == 0) continue;
    double q[4];
    element_magnetization_quantity(&e, q);
    const double norm = std::sqrt(dot(q, q));
    if (norm == 0.0) continue;
    std::fprintf(out, "%12d %12d%16.8e%16.8e%16.8e%16.8e%16.8e\n", e.number, m->mat_id, q[0], q[1],
                 q[2], norm, q[3]);
  }
  close_file_replacing(record.file);
}

}  // namespace

void write_magnetization_record(_BLOCKED_FILE* file, int32_t step, double time) {
  const _POST_WRITERS& w = post_writers;
  const int32_t mode = post_file_magnetization;
  const int32_t columns = mode == 2 || mode == 3 ? 3 : mode == 4 ? 5 : 4;
  FILE* S = file->stream;
  if (mode == 4) write_initial_magnetization_file(time);
  w.alloc_step_buffers(no_v_elements, columns, 0, 0);
  w.begin_step(file, step, 5, time);
  if (elem_out == 1) {
    w.begin_element_results(S, step, 5, time,
                            mode == 4 ? "MAGNETIZATION - MX, MY, MZ, |M|, RATE"
                                      : "MAGNETIZATION - MX, MY, MZ, |M|",
                            columns);
    for (int32_t i = 0; i < no_v_elements; ++i) {
      const _V_ELEMENT& e = v_elements[i];
      const _MAT_PROPERTY* m = e.material.property;
      if (m == nullptr || (m->flags & MAT_OUTPUT) == 0) continue;
      double q[4] = {0.0, 0.0, 0.0, 0.0};
      if ((m->flags & MAT_MAGNETIC) != 0) {
        element_magnetization_quantity(&e, q);
      } else if (mode == -1) {
        // H of a non-magnetic element is B / mu0.
        element_B_at_local_point(&e, e.type->center[0], e.type->center[1], e.type->center[2], q);
        add_coil_field_in_element(&e, e.type->center[0], e.type->center[1], e.type->center[2], q);
        for (int k = 0; k < 3; ++k) q[k] /= MU0_VALUE;
      } else {
        continue;
      }
      // H, M and the magnetization left behind are vectors of the element's
      // own frame: a rotor's are turned into the fixed frame.
      if (mode == -1 || mode == 1 || mode == 4) element_vector_to_fixed_frame(e, q);
      if ((mode == -1 || mode == 1) && post_coordinate != nullptr && post_coordinate_id != 0) {
        double P[3], local[3];
        magnetic_law_point(&e, e.type->center[0], e.type->center[1], e.type->center[2], P);
        const MY_POINT moved = element_point_in_fixed_frame(e, MY_POINT{P[0], P[1], P[2]});
        P[0] = moved.x, P[1] = moved.y, P[2] = moved.z;
        vector_to_local(post_coordinate, q, local, P);
        for (int k = 0; k < 3; ++k) q[k] = local[k];
      }
      const double row[5] = {q[0], q[1], q[2], std::sqrt(dot(q, q)), q[3]};
      if (row[3] == 0.0 || (mode == 2 && row[0] == 0.0)) continue;
      w.write_values_with_property(S, e.number, columns, row, e.type->native_code);
    }
    w.end_result_block(S);
  }
  w.write_step(file, step, "MAGNET", 50, 2, time);
  if (S != nullptr) std::fflush(S);
}
