// Rectangle and race-track coils: whole coils in one plane built of straight
// bars and corner or end arcs with one current, whose field is the sum of
// their field parts. With INTEGRAL set they also hold integration parts,
// the portion of the coil inside the analysed region under the source's
// symmetry codes, for the force and flux passes.
#pragma once

#include <cstdint>

#include "source/coil/coil_elements.h"

class EM_COIL_Assembly : public COIL_ELEMENT {
 public:
  int32_t part_count = 0;
  int32_t field_part_count = 0;
  int32_t integration_part_count = 0;
  double current = 0.0;
  double center[3] = {0, 0, 0};
  double width = 0.0;              // radial width W of the winding
  double height = 0.0;             // axial height H of the winding
  COIL_ELEMENT** parts = nullptr;  // owned, with the parts
  bool integral = false;
  // XSYM, YSYM, ZSYM in force when the assembly was read; null without a
  // SYMMETRY record (then the whole coil is in the analysed region).
  const int32_t* symmetry = nullptr;  // points to symmetry_codes or is null
  int32_t symmetry_codes[3] = {0, 0, 0};

  ~EM_COIL_Assembly() override;
  // Sums over the field parts (own_part true).
  void A_Field(const double p[3], double r[3], const _FIELD_PARAMETER* e) const override;
  void B_Field(const double p[3], double r[3], const _FIELD_PARAMETER* e) const override;

  // Counts, allocates and builds the parts once the members are filled.
  void build_assembly_parts();
  int32_t count_integration_parts() const;
  void build_integration_parts();

  // Builders: their parts about P with current I' and height H' into
  // consecutive positions from destination.
  virtual void build_full_parts(const double P[3], double I, double H, COIL_ELEMENT** d) = 0;
  virtual void build_x_half_parts(const double P[3], double I, double H, COIL_ELEMENT** d) = 0;
  virtual void build_y_half_parts(const double P[3], double I, double H, COIL_ELEMENT** d) = 0;
  virtual void build_quarter_parts(const double P[3], double I, double H, COIL_ELEMENT** d) = 0;
  // Part counts of the four builders: full, x half, y half, quadrant.
  virtual int32_t builder_part_count(int32_t which) const = 0;

  // A bar from P + s to P + e and an arc about P + c (phi in radians).
  COIL_ELEMENT* new_bar(const double P[3], double I, double H, double sx, double sy, double ex,
                        double ey) const;
  COIL_ELEMENT* new_arc(const double P[3], double I, double H, double cx, double cy, double r,
                        double phi1, double phi2) const;
};

class EM_RectangleCOIL : public EM_COIL_Assembly {
 public:
  double straight_half_x = 0.0;  // A
  double straight_half_y = 0.0;  // B
  double corner_radius = 0.0;    // R, to the middle of the winding
  const char* type_name() const override { return "RECT"; }
  void build_full_parts(const double P[3], double I, double H, COIL_ELEMENT** d) override;
  void build_x_half_parts(const double P[3], double I, double H, COIL_ELEMENT** d) override;
  void build_y_half_parts(const double P[3], double I, double H, COIL_ELEMENT** d) override;
  void build_quarter_parts(const double P[3], double I, double H, COIL_ELEMENT** d) override;
  int32_t builder_part_count(int32_t which) const override;
};

class EM_RaceTrackCOIL : public EM_COIL_Assembly {
 public:
  double straight_half_x = 0.0;  // A
  double end_radius = 0.0;       // R, to the middle of the winding
  const char* type_name() const override { return "RACE"; }
  void build_full_parts(const double P[3], double I, double H, COIL_ELEMENT** d) override;
  void build_x_half_parts(const double P[3], double I, double H, COIL_ELEMENT** d) override;
  void build_y_half_parts(const double P[3], double I, double H, COIL_ELEMENT** d) override;
  void build_quarter_parts(const double P[3], double I, double H, COIL_ELEMENT** d) override;
  int32_t builder_part_count(int32_t which) const override;
};
