// The records of a part moved by its equation of motion (a DYNAMIC time function), the list
// of them, and the one step of the equation that advances a record over a time step.
//
// Units follow the direction of the motion: m, m/s and N for a translation; degrees,
// degrees per second and the torque about the axis for a rotation.
//
// Records are created while block "18_Time_Function" is read (read_dynamic_motion, declared
// in time_function/motion_services.h), belong to their time function, and are stepped on the
// job thread only.
#pragma once

#include <cstdint>
#include <vector>

struct _XY_TABLE;
struct _POLYNOMIAL;
struct _PARSED_FUNCTIONS;
struct _FORCE_REGION;
struct _COORDINATE_SYSTEM;
struct _TIME_FUNCTION;

// A position range bound that means "no bound".
constexpr double MOTION_NO_LOWER_BOUND = -999.0;
constexpr double MOTION_NO_UPPER_BOUND = 999.0;

enum MOTION_SPRING_KIND : int32_t { SPRING_LINEAR = 0, SPRING_NONLINEAR = 1 };
enum MOTION_DAMPER_KIND : int32_t {
  DAMPER_POLYNOMIAL = 0,  // "AnalysisInput": C0 + C1 v + C2 v^2 + C3 v^3
  DAMPER_POSITION = 1,    // "PositionFunction": coefficient c(x), force -c(x) v
  DAMPER_VELOCITY = 2,    // "VelocityFunction": force f(v) from the table
};

struct _MOTION_SPRING {
  int32_t kind;        // MOTION_SPRING_KIND
  double lower_range;  // the spring acts for lower_range <= x <= upper_range
  double upper_range;
  double spring_constant;    // linear: force -k (x - x0)
  double equilibrium;        // x0
  _XY_TABLE* force_table;    // nonlinear: POSITION -> FORCE; owned
  int32_t force_table_hint;  // interval hint of the lookups
};

struct _MOTION_DAMPER {
  int32_t kind;  // MOTION_DAMPER_KIND
  double lower_range;
  double upper_range;
  _POLYNOMIAL* polynomial;      // kind 0; owned
  _XY_TABLE* velocity_table;    // kind 2: VELOCITY -> FORCE; owned
  int32_t velocity_table_hint;  // interval hint
  _XY_TABLE* position_table;    // kind 1: POSITION -> DAMPING; owned
  int32_t position_table_hint;  // interval hint
};

struct _DYNAMIC_MOTION_PARAMETER {
  double mass;           // moment of inertia for a rotation (times pi/180 once bound)
  double previous_mass;  // mass of the last accepted step
  double const_force;
  double static_friction;   // >= 0
  double lower_limit;       // MOTION_NO_LOWER_BOUND: none
  double upper_limit;       // MOTION_NO_UPPER_BOUND: none
  double lower_reflection;  // [0, 1]
  double upper_reflection;  // [0, 1]
  // 0 constant mass; 1 mass from mass_table at x; 2 as 1 with the momentum kept when the mass
  // changes.
  int32_t mass_mode;
  _XY_TABLE* mass_table;  // POSITION -> MASS; owned; null for a constant mass
  int32_t mass_table_hint;
  double mass_acceleration;  // gravity-like: mass_acceleration * mass joins the applied force
  double const_displacement;
  int32_t spring_count;
  int32_t damper_count;
  int32_t math_eq_on;
  _MOTION_SPRING* springs;  // spring_count records; owned
  _MOTION_DAMPER* dampers;  // damper_count records; owned
  _PARSED_FUNCTIONS* math_eq;          // F(x, v); owned; null unless math_eq_on
  int32_t time_const_force_id;         // TIME_CONST_FORCE; 0 none
  _TIME_FUNCTION* time_const_force;    // resolved by bind_dynamic_motion_forces; not owned
};

struct _DYNAMIC_MOTION {
  _DYNAMIC_MOTION_PARAMETER* parameters;  // owned
  double position;                        // the value of the DYNAMIC time function
  double old_position;                    // of the last accepted step
  double velocity;
  double old_velocity;
  double force;  // field force along the motion, times region_factor
  double old_force;
  double constant_displacement;  // displacement per step in force (0 without sliding surfaces)
  int32_t force_source;          // MOTION_TYPE
  _FORCE_REGION* force_region;   // materials of the nodal force; owned; MOTION_TYPE 0 only
  double region_factor;          // >= 0
  double position_error;         // >= 0; non-zero iterates the position inside a step
  int32_t direction;             // 0 until bound; 1 x, 2 y, 3 z, 4 rotation
  const _COORDINATE_SYSTEM* coordinate_system;  // rotation: origin and axis; not owned
  int32_t psim_in;
  int32_t psim_pos_out;
  int32_t psim_v_out;
  int32_t psim_force_out;
  int32_t psim_const_f_in;
  int32_t force_type;  // FORCE_TYPE
};

// Every record in reading order; the records belong to their time functions.
extern std::vector<_DYNAMIC_MOTION*> dynamic_motions;
// 1 when a record asks for the position to be iterated inside each step (the latest record
// read decides: POSITION_ERROR > 0 sets it, PSIM_IN > 0 clears it).
extern int32_t motion_position_iteration;

// Applied force at time t, position x and velocity v: the TIME_CONST_FORCE function or
// CONST_FORCE, the weight mass_acceleration * m(x), the springs and dampers whose range holds
// x, and F(x, v). Its derivatives go to dfdx and dfdv. Allocates nothing.
double motion_applied_force(const _DYNAMIC_MOTION* motion, double t, double x, double v,
                            double* dfdx, double* dfdv);

// Mass at x: the table value for a position-dependent mass, else the constant mass.
double motion_mass(const _DYNAMIC_MOTION* motion, double x);

// One step of the equation of motion m dv/dt = F(t, x, v) + f, dx/dt = v from the accepted
// state (old_position, old_velocity, old_force) at t - dt to t, with the theta weights
// (theta 1 implicit, 0.5 trapezoidal): v1 = v0 + dt/m [theta F1 + (1 - theta) F0],
// x1 = x0 + dt [theta v1 + (1 - theta) v0]. F1 is solved by Newton's method on the force's
// derivatives; the field force f at the new time is `force`. Static friction, the limits
// with their reflections and the position-dependent mass follow. Writes position, velocity
// and, for a position-dependent mass, parameters->mass; returns the new position minus the
// position before the call (the change that the position iteration tests). A step that does
// not settle, or a non-finite state, ends the job through the failure protocol.
double dynamic_motion_step(_DYNAMIC_MOTION* motion, double t, double dt, double theta);

// Iteration k (from 0) of the position inside the step from t - dt to t: the step of the
// equation again from the accepted state with the present field force and THETA_MOTION, as
// dynamic_motion_step; returns the signed change of position from the last iterate, which
// the iteration tests against POSITION_ERROR.
double dynamic_motion_iterate(_DYNAMIC_MOTION* motion, int32_t k, double t, double dt);

// Copies position, velocity and force into the old values and mass into previous_mass.
void accept_motion_step(_DYNAMIC_MOTION* motion);

// Resolves TIME_CONST_FORCE of every record (an unknown id ends the job as
// find_time_function does).
void bind_dynamic_motion_forces();
