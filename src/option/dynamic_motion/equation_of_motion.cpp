// The equation of motion of a dynamic motion: the applied force of its springs, dampers and
// loads, and one theta-weighted time step with friction, limits and a position-dependent mass.
#include <cmath>
#include <string>

#include "basic/failure.h"
#include "basic/polynomial.h"
#include "basic/xy_table.h"
#include "option/dynamic_motion/dynamic_motion.h"
#include "io/theta_weights.h"
#include "parser/formula.h"
#include "time_function/time_function.h"

namespace {

constexpr double PI = 3.141592653589793;
constexpr int NEWTON_LIMIT = 50;

bool in_range(double x, double lower, double upper) { return x >= lower && x <= upper; }

double sign_of(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

int32_t index_of(const _DYNAMIC_MOTION* motion) {
  for (size_t i = 0; i < dynamic_motions.size(); ++i)
    if (dynamic_motions[i] == motion) return static_cast<int32_t>(i) + 1;
  return 0;
}

[[noreturn]] void step_failed(const _DYNAMIC_MOTION* motion, double t, const char* why) {
  fail_runtime_error("ERROR: the equation of motion of dynamic motion " +
                     std::to_string(index_of(motion)) + " " + why + " at t = " +
                     std::to_string(t) +
                     " s. Check MASS, the springs and dampers and the time step.\n");
}

}  // namespace

// The table mass at x and its slope. Beyond the table the end values hold: extending the
// end segments could give a mass of zero or below.
static double table_mass(const _DYNAMIC_MOTION* motion, double x, double* slope) {
  const _DYNAMIC_MOTION_PARAMETER* p = motion->parameters;
  const _XY_TABLE* t = p->mass_table;
  const double lo = t->x[0], hi = t->x[t->points - 1];
  const double xc = x < lo ? lo : (x > hi ? hi : x);
  int32_t hint = p->mass_table_hint;
  double s = 0.0;
  double m = xy_table_value(t, &hint, xc, &s, 2);
  if (x < lo || x > hi || t->points < 2) s = 0.0;
  // A rotation's moment of inertia enters per degree, as the constant mass does once bound.
  const double unit = motion->direction == 4 ? PI / 180.0 : 1.0;
  if (slope != nullptr) *slope = s * unit;
  return m * unit;
}

double motion_mass(const _DYNAMIC_MOTION* motion, double x) {
  const _DYNAMIC_MOTION_PARAMETER* p = motion->parameters;
  if (p->mass_mode == 0 || p->mass_table == nullptr) return p->mass;
  return table_mass(motion, x, nullptr);
}

double motion_applied_force(const _DYNAMIC_MOTION* motion, double t, double x, double v,
                            double* dfdx, double* dfdv) {
  const _DYNAMIC_MOTION_PARAMETER* p = motion->parameters;
  double f = 0.0, fx = 0.0, fv = 0.0;
  if (p->time_const_force_id != 0) {
    if (p->time_const_force == nullptr)
      fail_logic_error("The TIME_CONST_FORCE of a dynamic motion was used before it was bound.\n");
    f = time_function_value(t, p->time_const_force, 0);
  } else {
    f = p->const_force;
  }
  if (p->mass_acceleration != 0.0) {
    if (p->mass_mode != 0 && p->mass_table != nullptr) {
      double slope = 0.0;
      f += p->mass_acceleration * table_mass(motion, x, &slope);
      fx += p->mass_acceleration * slope;
    } else {
      f += p->mass_acceleration * p->mass;
    }
  }
  for (int32_t i = 0; i < p->spring_count; ++i) {
    const _MOTION_SPRING& s = p->springs[i];
    if (!in_range(x, s.lower_range, s.upper_range)) continue;
    if (s.kind == SPRING_LINEAR) {
      // -k (x - x0)
      f -= s.spring_constant * (x - s.equilibrium);
      fx -= s.spring_constant;
    } else {
      int32_t hint = s.force_table_hint;
      double slope = 0.0;
      f += xy_table_value(s.force_table, &hint, x, &slope, 2);
      fx += slope;
    }
  }
  for (int32_t i = 0; i < p->damper_count; ++i) {
    const _MOTION_DAMPER& d = p->dampers[i];
    if (!in_range(x, d.lower_range, d.upper_range)) continue;
    if (d.kind == DAMPER_POLYNOMIAL) {
      // Opposes the motion with magnitude C0 + C1 |v| + C2 v^2 + C3 |v|^3.
      const double speed = std::fabs(v);
      f -= sign_of(v) * polynomial_value(d.polynomial, speed);
      fv -= polynomial_derivative(d.polynomial, speed);
    } else if (d.kind == DAMPER_POSITION) {
      // -c(x) v
      int32_t hint = d.position_table_hint;
      double slope = 0.0;
      const double c = xy_table_value(d.position_table, &hint, x, &slope, 2);
      f -= c * v;
      fx -= slope * v;
      fv -= c;
    } else {
      int32_t hint = d.velocity_table_hint;
      double slope = 0.0;
      f += xy_table_value(d.velocity_table, &hint, v, &slope, 2);
      fv += slope;
    }
  }
  if (p->math_eq_on != 0) {
    double gx = 0.0, gv = 0.0;
    f += evaluate_parsed_function(p->math_eq, &x, &v, nullptr, nullptr, "x", &gx);
    evaluate_parsed_function(p->math_eq, &x, &v, nullptr, nullptr, "v", &gv);
    fx += gx;
    fv += gv;
  }
  if (dfdx != nullptr) *dfdx = fx;
  if (dfdv != nullptr) *dfdv = fv;
  return f;
}

double dynamic_motion_step(_DYNAMIC_MOTION* motion, double t, double dt, double theta) {
  const double before = motion->position;
  // A part driven by the outside simulator is not stepped here.
  if (motion->psim_in != 0) return 0.0;
  _DYNAMIC_MOTION_PARAMETER* p = motion->parameters;
  const double x0 = motion->old_position, v0 = motion->old_velocity;
  const double t0 = t - dt;
  const double m = motion_mass(motion, x0);
  const double f_old = motion_applied_force(motion, t0, x0, v0, nullptr, nullptr) +
                       motion->old_force;

  double x1 = x0, v1 = v0;
  bool stuck = false;
  if (v0 == 0.0 && p->static_friction > 0.0) {
    const double at_rest = motion_applied_force(motion, t, x0, 0.0, nullptr, nullptr) +
                           motion->force;
    stuck = std::fabs(at_rest) <= p->static_friction;
  }
  if (!stuck) {
    // Newton on R1 = m (v1 - v0) - dt [theta F(t, x1, v1) + (1 - theta) F0] and
    // R2 = x1 - x0 - dt [theta v1 + (1 - theta) v0].
    x1 = x0 + dt * v0;
    bool settled = false;
    for (int k = 0; k < NEWTON_LIMIT && !settled; ++k) {
      double fx = 0.0, fv = 0.0;
      const double f_new = motion_applied_force(motion, t, x1, v1, &fx, &fv) + motion->force;
      const double r1 = m * (v1 - v0) - dt * (theta * f_new + (1.0 - theta) * f_old);
      const double r2 = x1 - x0 - dt * (theta * v1 + (1.0 - theta) * v0);
      // J = [[-dt theta fx, m - dt theta fv], [1, -dt theta]] applied to (dx, dv).
      const double a = -dt * theta * fx, b = m - dt * theta * fv, c = 1.0, d = -dt * theta;
      const double det = a * d - b * c;
      if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) step_failed(motion, t, "has no solution");
      const double dx = (-r1 * d + r2 * b) / det;
      const double dv = (-r2 * a + r1 * c) / det;
      x1 += dx;
      v1 += dv;
      if (!std::isfinite(x1) || !std::isfinite(v1)) step_failed(motion, t, "gave a state that is not finite");
      const double scale = std::fabs(x1) + std::fabs(dt * v1) + 1e-300;
      settled = std::fabs(dx) <= 1e-13 * scale &&
                std::fabs(dv) * dt <= 1e-13 * (scale + std::fabs(dt * v0));
    }
    if (!settled) step_failed(motion, t, "did not settle within 50 Newton iterations");
  } else {
    v1 = 0.0;
  }

  // Limits: a part that reaches one while moving towards it rebounds by its reflection; a
  // part that was not moving towards it stops there.
  if (p->lower_limit != MOTION_NO_LOWER_BOUND && x1 < p->lower_limit) {
    if (v0 < 0.0) {
      x1 = p->lower_limit + p->lower_reflection * (p->lower_limit - x1);
      v1 = -p->lower_reflection * v1;
    } else {
      x1 = p->lower_limit;
      v1 = 0.0;
    }
  }
  if (p->upper_limit != MOTION_NO_UPPER_BOUND && x1 > p->upper_limit) {
    if (v0 > 0.0) {
      x1 = p->upper_limit - p->upper_reflection * (x1 - p->upper_limit);
      v1 = -p->upper_reflection * v1;
    } else {
      x1 = p->upper_limit;
      v1 = 0.0;
    }
  }
  if (p->mass_mode != 0) {
    const double mass = motion_mass(motion, x1);
    // Mode 2 keeps the momentum across a change of mass.
    if (p->mass_mode == 2 && p->previous_mass > 0.0 && mass != p->previous_mass)
      v1 *= p->previous_mass / mass;
    p->mass = mass;
  }
  motion->position = x1;
  motion->velocity = v1;
  return x1 - before;
}

double dynamic_motion_iterate(_DYNAMIC_MOTION* motion, int32_t, double t, double dt) {
  // Each iterate starts from the accepted state, so the iteration count changes nothing.
  return dynamic_motion_step(motion, t, dt, theta_motion);
}

void accept_motion_step(_DYNAMIC_MOTION* motion) {
  motion->old_position = motion->position;
  motion->old_velocity = motion->velocity;
  motion->old_force = motion->force;
  motion->parameters->previous_mass = motion->parameters->mass;
}

void bind_dynamic_motion_forces() {
  for (_DYNAMIC_MOTION* m : dynamic_motions) {
    _DYNAMIC_MOTION_PARAMETER* p = m->parameters;
    if (p->time_const_force_id != 0)
      p->time_const_force = find_time_function(p->time_const_force_id);
  }
}
