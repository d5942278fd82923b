// Lamination packing: reading the direction, the operating point of the
// iron and the kind-2 callbacks.
#include "property/packing.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "basic/allocation.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "property/curve_services.h"

// Turns a packing direction into a frame whose third axis is the lamination normal, and evaluates
// the magnetic law of the packed iron in that frame. read_packing must have filled the record, and
// its curve must be resolved, before a callback runs. Each callback goes through packing_start,
// which resolves B into in-plane and normal parts and solves for the iron's operating point;
// packing_h then forms H, and the callback adds its tensor, reluctivity or coenergy. The point
// data live on the caller's stack, so evaluations share only the read-only record.
void read_packing(_PACKING* P, double factor, const Json::Value& object, Json::Value& echo) {
  int32_t coord_id = 0;
  std::vector<double> d;
  if (is_json_input()) {
    if (!object.isObject() || !object.isMember("PACKING"))
      json_fatal_error("No PACKING key found.", object);
    const Json::Value& member = object["PACKING"];
    if (!member.isObject() || !member["COORD_ID"].isInt())
      json_fatal_error("No PACKING key found.", member);
    coord_id = member["COORD_ID"].asInt();
    if (coord_id < 0) json_block_error("COORD_ID");
    json_double_array(member, "PACKING_DIRECTION", d);
    if (d.empty()) json_fatal_error("No PACKING key found.", member);
    // The size is tested first because the sum reads three elements. The negated comparison also
    // rejects a NaN, which a test for <= 0 would let through.
    if (d.size() != 3 || !(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > 0.0))
      json_block_error("PACKING_DIRECTION");
    if (!(factor > 0.0 && factor <= 1.0)) json_block_error("PACKING_FACTOR");
    echo["PACKING"]["PACKING_FACTOR"] = factor;
    echo["PACKING"]["COORD_ID"] = member["COORD_ID"];
    echo["PACKING"]["PACKING_DIRECTION"] = member["PACKING_DIRECTION"];
  } else {
    write_card_heading("* COORD_ID  *  DX(DR)   *  DY(DT)  *  DZ  *\n");
    d.assign(3, 0.0);
    read_card_values(input_card_file, "%d %lf %lf %lf", &coord_id, &d[0], &d[1], &d[2]);
    if (coord_id < 0 || !(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > 0.0) ||
        !(factor > 0.0 && factor <= 1.0))
      card_error(input_card_file);
    Json::Value& out = echo["PACKING"];
    out["PACKING_FACTOR"] = factor;
    out["COORD_ID"] = coord_id;
    out["PACKING_DIRECTION"] = Json::Value(Json::arrayValue);
    for (double x : d) out["PACKING_DIRECTION"].append(x);
  }
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // Finite components can still overflow when squared: 1e200 gives an infinite length, and the
  // division below would turn the direction into zeros.
  if (!std::isfinite(length)) {
    if (is_json_input()) json_block_error("PACKING_DIRECTION");
    card_error(input_card_file);
  }
  // Releases a frame from an earlier read before the pointer is overwritten. P must therefore
  // arrive initialized, with owns_coordinate 0 if it has no frame yet.
  free_packing(P);
  P->factor = factor;
  for (int i = 0; i < 3; ++i) P->direction[i] = d[i] / length;
  const _COORDINATE_SYSTEM* c = find_coordinate(coord_id);
  // In a cylindrical system the normal turns with the position, so no single frame fits. The input
  // system is kept, and packing_start builds the frame at each point.
  if (c->type == COORDINATE_CYLINDRICAL) {
    P->coordinate = c;
    return;
  }
  double direction[3] = {P->direction[0], P->direction[1], P->direction[2]};
  P->coordinate = frame_for_direction(c, direction);
  // Only a frame that differs from the looked-up system is owned; freeing the looked-up one would
  // destroy a shared record.
  P->owns_coordinate = P->coordinate != c ? 1 : 0;
}

void free_packing(_PACKING* P) {
  if (P->owns_coordinate == 1) std::free(const_cast<_COORDINATE_SYSTEM*>(P->coordinate));
  P->coordinate = nullptr;
  P->owns_coordinate = 0;
}

// Newton on nu = nu_iron(k^2 bt^2 + bn^2), k = nu_t(nu) / nu: the iron
// carries bn unchanged and the in-plane flux concentrated by k.
void packing_effective_reluctivity(const _PACKING* P, double bt, double bn, double* nu, double* dnu,
                                   double* nu_n, double* nu_t) {
  const double d = P->factor;
  const _BH_CURVE* curve = P->curve.curve;
  // The first guess takes the iron at the average flux density, as if there were no gaps.
  double x = 0.0;
  double dx = 0.0;
  bh_curve_reluctivity_of_b2(bt * bt + bn * bn, curve, &x, &dx);
  for (int32_t iteration = 0; iteration < PACKING_MAX_ITERATIONS; ++iteration) {
    const double t = 1.0 / (MU0 * (1.0 - d) + d / x);
    // With d = 0.95 and iron of relative permeability 1000, t is 1 / (950.05 mu0) and k is about
    // 1.053: the iron carries some 5 percent more in-plane flux than the average.
    const double k = t / x;
    double nu_c = 0.0;
    bh_curve_reluctivity_of_b2(k * k * bt * bt + bn * bn, curve, &nu_c, &dx);
    // D is minus the derivative of x - nu_c with respect to x, including the change of k with x,
    // so delta is the full Newton step. For d = 1, k is 1 and D is -1, and the loop ends after one
    // pass.
    const double D = (k * d - 1.0) * (2.0 * k * k * dx / x) * bt * bt - 1.0;
    const double delta = (x - nu_c) / D;
    x += delta;
    // Stops at a relative step of 0.001 or less, and also when the step is NaN. Reaching the
    // iteration limit raises no error; the last x is used.
    if (!(std::fabs(delta / x) > 0.001)) break;
  }
  *nu = x;
  *dnu = dx;
  *nu_t = 1.0 / (MU0 * (1.0 - d) + d / x);
  *nu_n = (1.0 - d) / MU0 + d * x;
}

namespace {

// The frame at the point (a cylindrical system turns the normal with it),
// B in it, and the effective reluctivities.
struct _PACKING_POINT {
  _COORDINATE_SYSTEM local_frame;
  // May point at local_frame of the same object, so the structure must not be copied once
  // packing_start has filled it.
  const _COORDINATE_SYSTEM* frame;
  double b[3];
  double bt, bn;
  double nu, dnu, nu_n, nu_t;
};

const _PACKING* packing_start(const double B[3], const _V_ELEMENT* element, double u, double v,
                              double w, _PACKING_POINT* s) {
  const _PACKING* P = static_cast<const _PACKING*>(magnetic_payload(element));
  s->frame = P->coordinate;
  if (P->coordinate->type == COORDINATE_CYLINDRICAL) {
    double p[3];
    magnetic_law_point(element, u, v, w, p);
    s->local_frame = *P->coordinate;
    frame_from_axis(P->coordinate, P->direction, &s->local_frame, p);
    // The axes are now fixed for this point, so the frame is used as a constant rotation from here
    // on.
    s->local_frame.type = COORDINATE_CARTESIAN;
    s->frame = &s->local_frame;
  }
  vector_to_local(s->frame, B, s->b, nullptr);
  // bn keeps its sign, which the mixed tensor terms need; bt is a magnitude.
  s->bn = s->b[2];
  s->bt = std::sqrt(s->b[0] * s->b[0] + s->b[1] * s->b[1]);
  packing_effective_reluctivity(P, s->bt, s->bn, &s->nu, &s->dnu, &s->nu_n, &s->nu_t);
  return P;
}

void packing_h(const _PACKING_POINT& s, double H[3]) {
  const double h[3] = {s.nu_t * s.b[0], s.nu_t * s.b[1], s.nu_n * s.b[2]};
  vector_to_global(s.frame, h, H, nullptr);
}

}  // namespace

void packing_h_and_tensor(const double B[3], const _V_ELEMENT* element, double u, double v,
                          double w, double H[3], double* tensor) {
  _PACKING_POINT s;
  const _PACKING* P = packing_start(B, element, u, v, w, &s);
  packing_h(s, H);
  const double d = P->factor;
  const double k = s.nu_t / s.nu;
  // g carries the change of the operating point with B; its denominator is the Newton derivative
  // of the solver. For d = 1 it reduces to 2 dnu, and the tensor becomes the isotropic nu I + 2
  // dnu B B^T.
  const double g =
      2.0 * d * s.dnu / (1.0 + 2.0 * (1.0 - k * d) * (k * k / s.nu) * s.bt * s.bt * s.dnu);
  const double k2 = k * k;
  const double k4 = k2 * k2;
  const double b1 = s.b[0], b2 = s.b[1], bn = s.bn;
  const double local[9] = {
      s.nu_t + g * k4 * b1 * b1, g * k4 * b1 * b2,          g * k2 * b1 * bn,
      g * k4 * b1 * b2,          s.nu_t + g * k4 * b2 * b2, g * k2 * b2 * bn,
      g * k2 * b1 * bn,          g * k2 * b2 * bn,          s.nu_n + g * bn * bn};
  tensor_to_global(s.frame, local, tensor, nullptr);
}

void packing_h_and_reluctivity(const double B[3], const _V_ELEMENT* element, double u, double v,
                               double w, double H[3], double* nu) {
  _PACKING_POINT s;
  packing_start(B, element, u, v, w, &s);
  packing_h(s, H);
  const double local[3] = {s.nu_t, s.nu_t, s.nu_n};
  rotated_reluctivity_diagonal(s.frame, local, nullptr, nu);
}

void packing_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double u, double v,
                            double w, double H[3], double* coenergy) {
  _PACKING_POINT s;
  const _PACKING* P = packing_start(B, element, u, v, w, &s);
  packing_h(s, H);
  const double d = P->factor;
  const double k = s.nu_t / s.nu;
  double h_iron = 0.0;
  double w_iron = 0.0;
  // Evaluated at the iron's own flux density, not the average. h_iron is not used, since H already
  // comes from the effective reluctivities.
  bh_curve_h_and_coenergy_of_b2(k * k * s.bt * s.bt + s.bn * s.bn, P->curve.curve, &h_iron,
                                &w_iron);
  // In-plane H is the same in iron and gap, so the gap's in-plane flux density is mu0 times it.
  // The normal part bn is common to both, and the energies are weighted by volume fraction.
  const double gap_t = MU0 * s.nu_t * s.bt;
  *coenergy = d * w_iron + (1.0 - d) * (gap_t * gap_t + s.bn * s.bn) / (2.0 * MU0);
}
