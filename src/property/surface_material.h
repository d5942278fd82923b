// The payloads of surface materials (surface impedance, gap element, thin
// conductor, shell coil) and the presence flags of their kinds. Every
// permeability is absolute (MU0 times the relative value).
#pragma once

#include <cstdint>

#include "property/magnetic_property.h"
#include "property/mat_property.h"

struct _LINEAR_IMPEDANCE {
  double sigma;
  double mu;
};

struct _NONLINEAR_IMPEDANCE {
  double sigma;
  double mu;
  double k;
  double hk;
  double agarwal;
  int32_t imp_type;    // the nonlinear model, 1 to 4
  int32_t table_flag;  // the surface-impedance code's
  _CURVE_REF curve;
};

struct _GAP_PROPERTY {
  double mu;
  double thickness;
};

constexpr int32_t THIN_CONDUCTOR_TEMPERATURE = 1;

struct _THIN_CONDUCTOR_PROPERTY {
  double mu;
  _PROPERTY_TENSOR* sigma;  // owned
  double thickness;
  int32_t flags;                   // THIN_CONDUCTOR_TEMPERATURE
  _SIGMA_CURVE_LINK* temperature;  // owned, when the flag is set
};

struct _SHELL_COIL_PROPERTY {
  double sigma;
  double mu;
  double thickness;
};

// Set by the first surface material of the kind, for the whole job.
extern int32_t surface_impedance_used;
extern int32_t gap_element_used;
extern int32_t thin_conductor_used;
extern int32_t shell_coil_used;

// The surface stage of the material reader: no_smat_ids entries of
// "16_2_2D_Element_Properties" or of the card block. echo receives the
// entries read (the converted array in card mode).
void read_surface_materials(Json::Value& input_entries, Json::Value& echo_entries);

// The presence flags to 0.
void reset_surface_material_flags();
