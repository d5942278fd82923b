// Property tensors: a conductivity, linear permeability or permittivity that
// is one value for every direction or three values along the axes of a
// local coordinate system, each real or complex; the four products through
// which the element, source and post-processing code applies one, and the
// two readers that fill one from the control input.
//
// Stored values are absolute: H/m, F/m, S/m. A complex value a, b is the
// material value mu = a - jb (the lossy sign convention of the complex
// formulation): the inverse products use 1/mu = (a + jb) / (a^2 + b^2).
//
// The products only read the tensor and may run in any thread at once; the
// readers run in the job thread while the control input is read.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

#include "basic/coordinate_system.h"

constexpr double MU0 = 4e-07 * 3.141592653589793;  // H/m
constexpr double EPS0 = 8.854187817e-12;           // F/m

// Per-axis values of a tensor, owned by it; the form follows the tensor's
// value_type. The coordinate system is shared (the coordinate table's).
struct _AXIS_PROPERTY {
  const _COORDINATE_SYSTEM* coordinate;
  double x, y, z;  // real form
};
struct _AXIS_PROPERTY_COMPLEX {
  const _COORDINATE_SYSTEM* coordinate;
  double x_re, x_im, y_re, y_im, z_re, z_im;
};

constexpr int32_t PROPERTY_REAL = 1;
constexpr int32_t PROPERTY_COMPLEX = 2;

struct _PROPERTY_TENSOR {
  int32_t anisotropic;  // 1: axes holds the per-axis record
  int32_t cylindrical;  // per-axis record in a cylindrical system
  int32_t value_type;   // PROPERTY_REAL, PROPERTY_COMPLEX
  union {
    double value;  // isotropic value (real part when complex)
    _AXIS_PROPERTY* axes;
    _AXIS_PROPERTY_COMPLEX* axes_complex;
  };
  double value_im;  // isotropic imaginary part
};

// The four products, out = f v per axis: apply_material_tensor f = a;
// _imag f = b (0 for a real tensor); _inverse f = 1/a (real) or
// a/(a^2+b^2); _inverse_imag f = b/(a^2+b^2) (0 for a real tensor).
// point (global) is read only for a cylindrical per-axis tensor and must
// then be given. Every component of out is written; out may not alias v.
void apply_material_tensor(const _PROPERTY_TENSOR* P, const double v[3], const double point[3],
                           double out[3]);
void apply_material_tensor_imag(const _PROPERTY_TENSOR* P, const double v[3], const double point[3],
                                double out[3]);
void apply_material_tensor_inverse(const _PROPERTY_TENSOR* P, const double v[3],
                                   const double point[3], double out[3]);
void apply_material_tensor_inverse_imag(const _PROPERTY_TENSOR* P, const double v[3],
                                        const double point[3], double out[3]);

// The real part of the tensor as a 3x3 matrix in global components at
// point (row by row): R^T diag(a) R for per-axis values.
void material_tensor_matrix(const _PROPERTY_TENSOR* P, const double point[3], double out[9]);

// Fills a real tensor. value >= 0: isotropic value, nothing read. A
// negative (or NaN) value asks for per-axis factors: in JSON the member
// named key of object ({"COORD_ID", "FACTOR_XYZ"}), in card input the card
// "COORD_ID FX FY FZ"; the axis values are |value| times the factors.
// Exactly three non-negative factors are required in both forms. The echo
// object receives what was read under key. An earlier per-axis record is
// freed first. Failures end the job (json_fatal_error "No linear anisotropy
// key found.", card_error, or the coordinate look-up).
void read_property_tensor(_PROPERTY_TENSOR* P, double value, const Json::Value& object,
                          const std::string& key, Json::Value& echo);

// Fills a complex tensor; type 1 / 11: one value ("MU_Re", "MU_Im" /
// "EPS_Re", "EPS_Im"), 2 / 12: per axis ("..._Re_XYZ", "..._Im_XYZ" and
// "COORD_ID"); permeabilities are scaled by MU0, permittivities by EPS0.
// Card input knows types 1 and 2 only. Any other type only marks the tensor
// complex. Failures: json_fatal_error "No Complex Data key found.",
// json_block_error "COORD_ID", card_error.
void read_complex_property_tensor(_PROPERTY_TENSOR* P, int32_t type, const Json::Value& object,
                                  const std::string& key, Json::Value& echo);

// Frees the per-axis record, if any, and leaves the tensor isotropic 0.
void free_property_tensor_axes(_PROPERTY_TENSOR* P);
