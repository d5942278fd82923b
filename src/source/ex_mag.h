// The external magnetization source EXMAG: a magnetized body outside the
// finite-element mesh, a mesh "EXMAG_mesh" with one magnetization vector per
// element (uniform from the input, or per element from the file
// "EXMAG_magnetization"), whose A and B are sums of point dipoles over the
// Gauss points of its elements:
//   A = sum w detJ (M x r) / (4 pi |r|^3),
//   B = sum w detJ (3 (M . r) r / |r|^5 - M / |r|^3) / (4 pi),   r = p - x.
// The formulas carry no mu0: B has the unit of M (T for a polarization).
#pragma once

#include <cstdint>
#include <vector>

#include "fem/point.h"
#include "source/coil/coil_elements.h"

class EXMAG_FIELD : public COIL_ELEMENT {
 public:
  double scale = 1.0;
  const char* type_name() const override { return "EXMAG"; }
  void A_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const override;
  void B_Field(const double p[3], double r[3], const _FIELD_PARAMETER*) const override;
};

// The one distribution of the job (the last EXMAG entry read defines it):
// per Gauss point of every selected element its position, its weight
// w detJ (m^3) and its element's magnetization.
struct _EXMAG_POINT {
  MY_POINT x;
  double weight;
  MY_POINT m;
};
struct _EXMAG_DATA {
  int32_t read_option;  // 1 uniform from the input, 0 from "EXMAG_magnetization"
  double m[3];          // the uniform magnetization
  int32_t element_count;
  std::vector<_EXMAG_POINT> points;
};
extern _EXMAG_DATA exmag_data;

// Reads "EXMAG_mesh" (native format, the input's unit) and, for READ_OPTION
// 0, "EXMAG_magnetization", and replaces the distribution; integrates with
// the first Gauss rule of each element type. Refused (the failure
// protocol, naming what to fix): a mesh input of another format than the
// native one; a mesh without volume elements; an element of a type
// without a rule; a magnetization file whose records do not follow the
// mesh order or name an element twice ("EXMAG: The number of elements in
// the mesh and magnetization do not match.").
void load_exmag(int32_t read_option, const double m[3]);

// Releases the distribution (the start state).
void free_exmag_data();
