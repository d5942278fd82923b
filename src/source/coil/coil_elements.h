// The coil element family: current-carrying elements in free space (and
// prescribed fields) whose vector potential A and flux density B come from
// closed-form or numerically integrated Biot-Savart kernels, the per-entry
// record of a COIL source's element list, and the process-wide kernel
// settings.
//
// Units are SI: m, A, T, T m; angles are kept in radians. Every field
// operation takes a point in the local frame of its entry's coordinate
// system, overwrites all three components of its result, keeps its state on
// its own stack and writes nothing else, so that any number of threads may
// call it on the same element at once.
#pragma once

#include <cstdint>

#include "basic/coordinate_system.h"

struct _FIELD_PARAMETER;

// Type ids of the entries (the element list's "type" keywords).
enum COIL_ELEMENT_TYPE : int32_t {
  COIL_TYPE_UNIF = 0,
  COIL_TYPE_DIPO = 1,
  COIL_TYPE_LINE = 2,
  COIL_TYPE_LOOP = 3,
  COIL_TYPE_GCE = 4,
  COIL_TYPE_ARC = 5,
  COIL_TYPE_FGCE = 6,
  COIL_TYPE_FARC = 7,
  COIL_TYPE_CONSTA = 8,
  COIL_TYPE_MESH = 9,
  COIL_TYPE_RECT = 10,
  COIL_TYPE_RACE = 11,
  COIL_TYPE_BRICK = 12,
  COIL_TYPE_EXMAG = 13,
  COIL_TYPE_COUNT = 14
};

class COIL_ELEMENT {
 public:
  // False only for the integration parts of an assembly, which take no
  // part in its field.
  bool own_part = true;
  virtual ~COIL_ELEMENT() = default;
  virtual const char* type_name() const = 0;
  // result := A (T m) / B (T) at point (entry's local frame).
  virtual void A_Field(const double point[3], double result[3],
                       const _FIELD_PARAMETER* parameter) const = 0;
  virtual void B_Field(const double point[3], double result[3],
                       const _FIELD_PARAMETER* parameter) const = 0;
  virtual bool is_integration_part() const { return !own_part; }
};

// One entry of a COIL source's element list.
struct _FIELD_PARAMETER {
  COIL_ELEMENT* element;                        // owned by the source's kind data
  const _COORDINATE_SYSTEM* coordinate_system;  // never null once read
  // Divisions of a pick-up path (the "-" forms and assemblies with an
  // integration record); 0 for a field entry.
  int32_t ndiv;
  int32_t int_x, int_y, int_z;
};

// ---- Simple fields ----

class UNIFORM_FIELD : public COIL_ELEMENT {
 public:
  double b[3] = {0, 0, 0};
  int32_t a_form = 0;  // 0: A = B x p / 2; 1: (By z, Bz x, Bx y); 2: -(Bz y, Bx z, By x)
  const char* type_name() const override { return "UINF"; }
  void A_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const override;
  void B_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const override;
};

class CONST_A_FIELD : public COIL_ELEMENT {
 public:
  double a[3] = {0, 0, 0};
  const char* type_name() const override { return "CONSTA"; }
  void A_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const override;
  void B_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const override;
};

// A = (0, G (x^2 - z^2)/2, 0), B = (G z, 0, G x).
class DIPOLE_FIELD : public COIL_ELEMENT {
 public:
  double dbz_dx = 0.0;
  const char* type_name() const override { return "DIPO"; }
  void A_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const override;
  void B_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const override;
};

class INFINITE_LINE : public COIL_ELEMENT {
 public:
  double current = 0.0;
  double origin[3] = {0, 0, 0};
  double direction[3] = {0, 0, 1};  // unit vector
  const char* type_name() const override { return "LINE"; }
  void A_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const override;
  void B_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const override;
};

// ---- Straight bars (current_bars.cpp) ----

// A bar of rectangular section with uniform current density from start to
// end; w1, w2 are half-width vectors. complete_gce_geometry derives the
// members after them.
class GENERAL_CURRENT_ELEMENT : public COIL_ELEMENT {
 public:
  double current = 0.0;
  double start[3] = {0, 0, 0}, end[3] = {0, 0, 0};
  double w1[3] = {0, 0, 0}, w2[3] = {0, 0, 0};
  double length = 0.0, area = 0.0;
  double mid[3] = {0, 0, 0};
  double frame[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};  // e1, e2, e3 (e3 along the axis)
  double half_w1 = 0.0, half_w2 = 0.0;
  const char* type_name() const override { return "GCE"; }
  void A_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const override;
  void B_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const override;
};

// Fills length, area, mid, frame, half_w1 and half_w2 from start, end, w1
// and w2. Returns false (members as far as computed) when the bar has no
// frame or no section: start equal to end, w1 along the axis, or w2 with no
// part normal to the axis and w1.
bool complete_gce_geometry(GENERAL_CURRENT_ELEMENT* bar);

class FGENERAL_CURRENT_ELEMENT : public COIL_ELEMENT {
 public:
  double current = 0.0;
  double start[3] = {0, 0, 0}, end[3] = {0, 0, 0};
  const char* type_name() const override { return "FGCE"; }
  void A_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const override;
  void B_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const override;
};

// ---- Loops and arcs (loops_arcs.cpp) ----

// A ring about the local z axis in the plane z = center_z; a filament when
// either width is 0.
class Z_SYMMETRIC_LOOP : public COIL_ELEMENT {
 public:
  double current = 0.0;
  double radius = 0.0;
  double center_z = 0.0;
  double radial_w = 0.0;  // full radial width
  double axial_w = 0.0;   // full axial width
  const char* type_name() const override { return "LOOP"; }
  void A_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const override;
  void B_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const override;
};

// A thick circular sector from phi1 to phi2 (counterclockwise about the
// arc frame's z axis) about center; the arc frame is the entry frame turned
// by alpha about z and then by beta about the new x axis. The height along
// the arc axis (axial_w) is stored before the radial width.
class ARC_ELEMENT : public COIL_ELEMENT {
 public:
  double current = 0.0;
  double center[3] = {0, 0, 0};
  double radius = 0.0;
  double axial_w = 0.0;
  double radial_w = 0.0;
  double alpha = 0.0, beta = 0.0, phi1 = 0.0, phi2 = 0.0;
  const char* type_name() const override { return "ARC"; }
  void A_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const override;
  void B_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const override;
};

class FARC_ELEMENT : public COIL_ELEMENT {
 public:
  double current = 0.0;
  double center[3] = {0, 0, 0};
  double radius = 0.0;
  double alpha = 0.0, beta = 0.0, phi1 = 0.0, phi2 = 0.0;
  const char* type_name() const override { return "FARC"; }
  void A_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const override;
  void B_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const override;
};

// ---- Bricks ----

// A hexahedral conductor given by its eight corners, the current flowing
// from the start face to the end face. It has no field kernel of its own:
// its source always becomes a meshed coil of it (TO_MESHED_COIL), and
// until then its field is zero.
class BRICK_ELEMENT : public COIL_ELEMENT {
 public:
  double current = 0.0;
  double corner_s[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // four points of the start face
  double corner_e[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // the four facing them
  const char* type_name() const override { return "BRICK"; }
  void A_Field(const double*, double r[3], const _FIELD_PARAMETER*) const override {
    r[0] = r[1] = r[2] = 0.0;
  }
  void B_Field(const double*, double r[3], const _FIELD_PARAMETER*) const override {
    r[0] = r[1] = r[2] = 0.0;
  }
};

// ---- Process-wide kernel settings ----

// A thick element is taken as its filament at points whose distance from
// its axis segment or mean circle is at least this many times the larger
// half width of its section (1000 at the start of a job).
extern double line_approx_limit;
// Set by the card option LINE_APPROX.
extern int32_t line_approx_given;
// 0: the converted evaluation of GCE, ARC and thick LOOP; any other value
// the direct kernels (shrunk sections, fixed far ratios).
extern int32_t coil_integral_method;

// The three settings and the once-only conversion notes to their start
// state.
void reset_coil_kernel_settings();
void reset_arc_conversion_note();
void reset_gce_conversion_note();
void reset_loop_conversion_note();

// Writes text once per process flag to "output" and "check" (flag: the
// note's own atomic flag; the first caller that raises it writes).
void write_coil_conversion_note(int32_t which, const char* text);
enum COIL_CONVERSION_NOTE : int32_t { NOTE_GCE = 0, NOTE_ARC = 1, NOTE_LOOP = 2 };
