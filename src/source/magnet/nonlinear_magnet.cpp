// The kind-8 magnet laws and the reading and binding of their payload
// (source/magnet/nonlinear_magnet.h).
#include "source/magnet/nonlinear_magnet.h"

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
#include "source/magnet/magnet_states.h"
#include "source/source_values.h"

namespace {

constexpr double MAGNET_MU0 = 4e-7 * 3.14159265358979323846;

// What both laws need at one point, in the part's frame.
struct _MAGNET_POINT {
  const _NONLINEAR_MAGNET_PARAMETERS* p;
  const _COORDINATE_SYSTEM* frame;
  double at[3];
  const double* point;  // at, or null when the frame needs no point
  double Bl[3];         // B in the frame
  double M[3];
  double br;
  double b;     // e . B'
  int32_t i;    // curve segment of b
  double hc;    // the curve's H at b
  double nu_d;  // the segment's dH/dB
  double nu_c;  // chord reluctivity from the remanence point
};

void magnet_point(const double B[3], const _V_ELEMENT* element, double u, double v, double w,
                  _MAGNET_POINT* q) {
  q->p = static_cast<const _NONLINEAR_MAGNET_PARAMETERS*>(magnetic_payload(element));
  const _NONLINEAR_MAGNET_PARAMETERS* p = q->p;
  magnetization_at_point(element, p->magnet_part, q->M, &q->frame);
  q->point = nullptr;
  if (q->frame != nullptr && q->frame->type == COORDINATE_CYLINDRICAL) {
    magnetic_law_point(element, u, v, w, q->at);
    q->point = q->at;
  }
  vector_to_local(q->frame, B, q->Bl, q->point);
  q->br = std::sqrt(q->M[0] * q->M[0] + q->M[1] * q->M[1] + q->M[2] * q->M[2]);
  const double* e = p->direction;
  q->b = e[0] * q->Bl[0] + e[1] * q->Bl[1] + e[2] * q->Bl[2];
  const _MAGNET_BH_CURVE* c = p->curve;
  q->i = magnet_curve_segment(c, q->b);
  q->hc = magnet_curve_h(c, q->i, q->b, &q->nu_d);
  // On the last segment, which ends at (0, Br), the chord is the segment
  // itself; elsewhere b < Br and the quotient is defined.
  q->nu_c = q->i == c->no_data - 1 ? q->nu_d : q->hc / (q->b - q->br);
}

// The branch of a TYPE 1 point: on the curve below its knee, else on its
// recoil line. Returns the remanence of the branch; nu and t the secant
// and tangent reluctivities along e.
double branch(const _MAGNET_POINT& q, const _MAGNET_STATE* s, double* nu, double* t) {
  if (q.b < s->b_along && q.b < s->knee) {
    *nu = q.nu_c;
    *t = q.nu_d;
    return q.br;
  }
  *nu = *t = 1.0 / q.p->curve->recoil_slope;
  return q.br - s->remanence_loss;
}

// The commit of an operating point: the knee falls to b when b lies below
// it, and the recoil line through the curve point (Hc, b) meets H = 0 at
// b - Hc mu_r, the new remanence.
void commit(const _MAGNET_POINT& q, _MAGNET_STATE* s) {
  s->b_along = q.b;
  if (q.b < s->knee) {
    s->knee = q.b;
    s->remanence_loss = q.br - (q.b - q.hc * q.p->curve->recoil_slope);
  }
}

// H in the frame for remanence r and reluctivity nu along e.
void frame_field(const _MAGNET_POINT& q, double r, double nu, double Hl[3]) {
  const double nu0 = 1.0 / q.p->permeability;
  const double* e = q.p->direction;
  for (int a = 0; a < 3; ++a)
    Hl[a] = e[a] == 0.0 ? nu0 * q.Bl[a] : nu * (q.Bl[a] - r * e[a]);
}

_MAGNET_STATE* state_of(const _MAGNET_POINT& q, const _V_ELEMENT* element, double u, double v,
                        double w) {
  return q.p->type == MAGNET_DEMAGNETIZABLE ? required_magnet_state(element, u, v, w) : nullptr;
}

}  // namespace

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
  _MAGNET_POINT q;
  magnet_point(B, element, u, v, w, &q);
  double r = q.br, nu = q.nu_c, t = q.nu_d;
  _MAGNET_STATE* s = state_of(q, element, u, v, w);
  if (s != nullptr) {
    if (magnet_state_store.update_mode != 0) commit(q, s);
    r = branch(q, s, &nu, &t);
  }
  double Hl[3];
  frame_field(q, r, nu, Hl);
  const double nu0 = 1.0 / q.p->permeability;
  const double* e = q.p->direction;
  double local[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int a = 0; a < 3; ++a) local[4 * a] = e[a] == 0.0 ? nu0 : t;
  vector_to_global(q.frame, Hl, H, q.point);
  tensor_to_global(q.frame, local, tensor, q.point);
}

void nonlinear_magnet_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double u,
                                     double v, double w, double H[3], double* coenergy) {
  _MAGNET_POINT q;
  magnet_point(B, element, u, v, w, &q);
  double r = q.br, nu = q.nu_c, t = q.nu_d;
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

size_t nonlinear_magnet_payload_size() { return sizeof(_NONLINEAR_MAGNET_PARAMETERS); }

void nonlinear_magnet_callbacks(_MAGNETIC_PROPERTY* property) {
  property->h_and_tensor = nonlinear_magnet_h_and_tensor;
  property->h_and_reluctivity = nullptr;
  property->b_and_tensor = nullptr;
  property->h_and_coenergy = nonlinear_magnet_h_and_coenergy;
}
