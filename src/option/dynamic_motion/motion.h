// A prescribed motion of block "19_Motion": a rigid rotation about the
// axis of a coordinate system followed by a translation, each component
// following a time function. The block reader owns the table; coils, meshed
// models and sliding interfaces refer to its records, which stay valid until
// the table is freed.
#pragma once

#include <cstdint>

struct _TIME_FUNCTION;
struct _COORDINATE_SYSTEM;

struct _MOTION {
  int32_t motion_id;  // MOTION_ID of the entry
  int32_t type;       // "type" of the entry, a MOTION_KIND
  // Components of the motion: null when the entry gives none.
  _TIME_FUNCTION* x_function;
  _TIME_FUNCTION* y_function;
  _TIME_FUNCTION* z_function;
  _TIME_FUNCTION* phi_function;
  // The rotation turns about e3 of this system through its origin; the
  // global system when the entry names none.
  const _COORDINATE_SYSTEM* coordinate_system;
  // State at the current time: displacement (m) and angle (degrees).
  double x, y, z;
  double phi;
  // Slip of a rotor in AC runs.
  double suberi;
  // Which components the entry moves: 1 x, 2 y, 3 z, 4 rotation, 5 x and y,
  // 6 y and z, 7 z and x, 8 x, y and z; 0 a rotation with a translation.
  int32_t direction_kind;
  // cos and sin of phi at the current time.
  double cos_phi, sin_phi;
};

enum MOTION_KIND : int32_t {
  MOTION_COIL = 1,           // "COIL_MOTION"
  MOTION_MESH_FOR_COIL = 2,  // "MESH_MOTION_for_COIL"
  MOTION_SLIDE = 3,          // "SLIDE_MOTION"
  MOTION_DEFORM = 4,         // "DEFORM_MOTION"
};

// The direction kind of a motion from the components it has (see
// _MOTION::direction_kind).
int32_t motion_direction_kind(const _MOTION* motion);

// Moves point (global coordinates, in place) by motion: the rotation about
// the axis of the motion's coordinate system by its current angle, then the
// translation by its current displacement. A null motion leaves the point
// as it is.
void move_point(double point[3], const _MOTION* motion);

// Turns vector (in place) by the rotation of motion only; a null motion
// leaves it as it is.
void rotate_vector(double vector[3], const _MOTION* motion);

// Moves point (in place) back by motion: the translation undone, then the
// rotation by minus the current angle. move_point after it gives the point
// back.
void move_point_back(double point[3], const _MOTION* motion);

// Turns vector (in place) by minus the rotation of motion.
void rotate_vector_back(double vector[3], const _MOTION* motion);
