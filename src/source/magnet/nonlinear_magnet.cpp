// The kind-8 magnet laws and the reading and binding of their payload
// (source/magnet/nonlinear_magnet.h).
#include "source/magnet/nonlinear_magnet.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "basic/coordinate_system.h"
#include "basic/failure.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "mesh/mesh_records.h"
#include "property/magnetic_property.h"
#include "source/magnet/magnet_bh_curve.h"
#include "source/magnet/magnet_input.h"
#include "source/magnet/magnet_law.h"
#include "source/magnet/magnet_states.h"
#include "source/source_values.h"

namespace {

constexpr double MAGNET_MU0 = 4e-7 * 3.14159265358979323846;

// The kind-8 curve step: the part's magnetization M = Br e and the curve's
// values at b.
void magnet_point(const double B[3], const _V_ELEMENT* element, double u, double v, double w,
                  _MAGNET_LAW_POINT* q) {
  const auto* p = static_cast<const _NONLINEAR_MAGNET_PARAMETERS*>(magnetic_payload(element));
  magnet_law_frame(B, element, u, v, w, p->magnet_part, p->direction, p->permeability, p->type, q);
  double M[3];
  const _COORDINATE_SYSTEM* frame = nullptr;
  magnetization_at_point(element, p->magnet_part, M, &frame);
  q->br = std::sqrt(M[0] * M[0] + M[1] * M[1] + M[2] * M[2]);
  q->r_curve = q->br;
  const _MAGNET_BH_CURVE* c = p->curve;
  const int32_t i = magnet_curve_segment(c, q->b);
  q->hc = magnet_curve_h(c, i, q->b, &q->nu_d);
  // On the last segment, which ends at (0, Br), the chord is the segment
  // itself; elsewhere b < Br and the quotient is defined.
  q->nu_c = i == c->no_data - 1 ? q->nu_d : q->hc / (q->b - q->br);
  q->mu_r = c->recoil_slope;
}

// The branch of a TYPE 1 point: on the curve below its knee, else on its
// recoil line. Returns r of the branch; nu and t the secant and tangent
// reluctivities along e.
double branch(const _MAGNET_LAW_POINT& q, const _MAGNET_STATE* s, double* nu, double* t) {
  if (q.b < s->b_along && q.b < s->knee) {
    *nu = q.nu_c;
    *t = q.nu_d;
    return q.r_curve;
  }
  *nu = *t = 1.0 / q.mu_r;
  return q.br - s->remanence_loss;
}

// The commit of an operating point: the knee falls to b when b lies below
// it, and the recoil line through the curve point (Hc, b) meets H = 0 at
// b - Hc mu_r, the new remanence. A point above the remanence lies on the
// last segment, whose line meets H = 0 at Br itself: no remanence is lost,
// though the rounding of b - Hc mu_r would give a loss of -1 ulp, a state
// no magnet can be in.
void commit(const _MAGNET_LAW_POINT& q, _MAGNET_STATE* s) {
  s->b_along = q.b;
  if (q.b < s->knee) {
    s->knee = q.b;
    s->remanence_loss = std::max(0.0, q.br - (q.b - q.hc * q.mu_r));
  }
}

// H in the frame for remanence r and reluctivity nu along e.
void frame_field(const _MAGNET_LAW_POINT& q, double r, double nu, double Hl[3]) {
  for (int a = 0; a < 3; ++a)
    Hl[a] = q.e[a] == 0.0 ? q.nu0 * q.Bl[a] : nu * (q.Bl[a] - r * q.e[a]);
}

_MAGNET_STATE* state_of(const _MAGNET_LAW_POINT& q, const _V_ELEMENT* element, double u, double v,
                        double w) {
  return q.type == MAGNET_DEMAGNETIZABLE ? required_magnet_state(element, u, v, w) : nullptr;
}

}  // namespace

void magnet_law_frame(const double B[3], const _V_ELEMENT* element, double u, double v, double w,
                      const _MAGNET_INPUT* part, const double direction[3], double permeability,
                      int32_t type, _MAGNET_LAW_POINT* q) {
  q->frame = part->frame;
  q->point = nullptr;
  if (q->frame != nullptr && q->frame->type == COORDINATE_CYLINDRICAL) {
    magnetic_law_point(element, u, v, w, q->at);
    q->point = q->at;
  }
  vector_to_local(q->frame, B, q->Bl, q->point);
  q->e = direction;
  q->nu0 = 1.0 / permeability;
  q->type = type;
  q->b = direction[0] * q->Bl[0] + direction[1] * q->Bl[1] + direction[2] * q->Bl[2];
}

void magnet_law_h_and_tensor(const _MAGNET_LAW_POINT& q, const _V_ELEMENT* element, double u,
                             double v, double w, double H[3], double* tensor) {
  double r = q.r_curve, nu = q.nu_c, t = q.nu_d;
  _MAGNET_STATE* s = state_of(q, element, u, v, w);
  if (s != nullptr) {
    if (magnet_state_store.update_mode != 0) commit(q, s);
    r = branch(q, s, &nu, &t);
  }
  double Hl[3];
  frame_field(q, r, nu, Hl);
  double local[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int a = 0; a < 3; ++a) local[4 * a] = q.e[a] == 0.0 ? q.nu0 : t;
  vector_to_global(q.frame, Hl, H, q.point);
  tensor_to_global(q.frame, local, tensor, q.point);
}

void magnet_law_h_and_coenergy(const _MAGNET_LAW_POINT& q, const double B[3],
                               const _V_ELEMENT* element, double u, double v, double w,
                               double H[3], double* coenergy) {
  double r = q.r_curve, nu = q.nu_c, t = q.nu_d;
  _MAGNET_STATE* s = state_of(q, element, u, v, w);
  if (s != nullptr) {
    r = branch(q, s, &nu, &t);
    if (magnet_state_store.update_mode != 0) commit(q, s);
  }
  double Hl[3];
  frame_field(q, r, nu, Hl);
  vector_to_global(q.frame, Hl, H, q.point);
  // B . H / 2, the density the linear magnet gives: the energy and force
  // passes of a magnet on a straight recoil line then agree with those of
  // the same linear magnet, and the energies of a circuit without currents
  // sum to zero.
  *coenergy = 0.5 * (B[0] * H[0] + B[1] * H[1] + B[2] * H[2]);
}

int32_t read_nonlinear_magnet_materials(_NONLINEAR_MAGNET_PARAMETERS* payload, Json::Value& item,
                                        Json::Value& echo) {
  int32_t mat_id = 0, type = 0, curve = 0, input_type = 0;
  double mu = 0.0;
  if (is_json_input()) {
    if (!item.isObject() || !json_int_member(item, "MAT_ID", &mat_id))
      json_fatal_error(" No MAT_ID keys found.", item);
    if (mat_id < 1) json_block_error("MAT_ID");
    if (item.isMember("TYPE") && !json_int_member(item, "TYPE", &type)) json_block_error("TYPE");
    if (item.isMember("BH_MAGNET_CURVE_ID") &&
        !json_int_member(item, "BH_MAGNET_CURVE_ID", &curve))
      json_block_error("BH_MAGNET_CURVE_ID");
    if (item.isMember("INPUT_TYPE") && !json_int_member(item, "INPUT_TYPE", &input_type))
      json_block_error("INPUT_TYPE");
    if (item.isMember("MU")) mu = json_expression_value(item, "MU");
    for (const char* key : {"MAT_ID", "TYPE", "BH_MAGNET_CURVE_ID", "MU", "INPUT_TYPE"})
      if (item.isMember(key)) echo[key] = item[key];
  } else {
    write_card_heading("* MAT_ID * TYPE * BH_MAGNET_CURVE_ID * MU * INPUT_TYPE *\n");
    read_card_values(input_card_file, "%d %d %d %lf %d", &mat_id, &type, &curve, &mu, &input_type);
    if (mat_id < 1 || type < 0 || curve < 0) card_error(input_card_file);
    item["MAT_ID"] = mat_id;
    item["TYPE"] = type;
    item["BH_MAGNET_CURVE_ID"] = curve;
    item["MU"] = mu;
    item["INPUT_TYPE"] = input_type;
  }
  const std::string name = "Nonlinear magnet MAT_ID " + std::to_string(mat_id);
  // The laws are defined for these values only; a curve id of 0 and MU 0
  // would leave the magnet without a curve or with an infinite reluctivity.
  if (type != MAGNET_REVERSIBLE && type != MAGNET_DEMAGNETIZABLE)
    fail_invalid_argument(name + ": TYPE is " + std::to_string(type) +
                          "; give 0 (always on the curve) or 1 (demagnetizable).\n");
  if (curve < 1)
    fail_invalid_argument(name + " names no magnet B-H curve: give BH_MAGNET_CURVE_ID of a curve "
                                 "of \"20_4_Magnet_BH_Curve\".\n");
  if (!(mu > 0.0) || !std::isfinite(mu))
    fail_invalid_argument(name + ": MU (the relative permeability across the magnetization) "
                                 "must be above 0.\n");
  if (input_type != 0)
    fail_logic_error(name + ": INPUT_TYPE " + std::to_string(input_type) +
                     " (per-element coercivities) is not available in this build. Give the "
                     "magnetization vector (INPUT_TYPE 0).\n");
  payload->type = type;
  payload->curve_id = curve;
  payload->permeability = MAGNET_MU0 * mu;
  payload->input_type = input_type;
  return mat_id;
}

void resolve_nonlinear_magnet_curve(_NONLINEAR_MAGNET_PARAMETERS* payload) {
  payload->curve = find_magnet_bh_curve(payload->curve_id);
}

void init_nonlinear_magnet_direction(_NONLINEAR_MAGNET_PARAMETERS* payload, int32_t mat_id) {
  double* m = payload->magnet_part->vector;
  const double norm = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
  if (!(norm > 0.0) || !std::isfinite(norm))
    fail_invalid_argument("Nonlinear magnet MAT_ID " + std::to_string(mat_id) +
                          ": MXYZ is zero; give the direction of magnetization.\n");
  const _MAGNET_BH_CURVE* c = payload->curve;
  const double br = c->b_values[c->no_data - 1];
  for (int k = 0; k < 3; ++k) {
    payload->direction[k] = m[k] / norm;
    m[k] = payload->direction[k] * br;
  }
}

void nonlinear_magnet_h_and_tensor(const double B[3], const _V_ELEMENT* element, double u,
                                   double v, double w, double H[3], double* tensor) {
  _MAGNET_LAW_POINT q;
  magnet_point(B, element, u, v, w, &q);
  magnet_law_h_and_tensor(q, element, u, v, w, H, tensor);
}

void nonlinear_magnet_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double u,
                                     double v, double w, double H[3], double* coenergy) {
  _MAGNET_LAW_POINT q;
  magnet_point(B, element, u, v, w, &q);
  magnet_law_h_and_coenergy(q, B, element, u, v, w, H, coenergy);
}

size_t nonlinear_magnet_payload_size() { return sizeof(_NONLINEAR_MAGNET_PARAMETERS); }

void nonlinear_magnet_callbacks(_MAGNETIC_PROPERTY* property) {
  property->h_and_tensor = nonlinear_magnet_h_and_tensor;
  property->h_and_reluctivity = nullptr;
  property->b_and_tensor = nullptr;
  property->h_and_coenergy = nonlinear_magnet_h_and_coenergy;
}
