// The material table in the "output" listing: one row per material with
// its potential region, conductivity and permeability or curve, and two
// more rows for the y and z values of per-axis tensors.
#include <cstdio>

#include "io/files.h"
#include "mesh/mesh_listing.h"
#include "property/bh_curve.h"
#include "property/mat_property.h"
#include "property/packing.h"

namespace {

// Writes the material rows from mat_properties to the listing stream as fixed-width text. The main
// row is built left to right from id, region and conductivity, and print_magnetic_column then adds
// the last column and the line end. When the conductivity or the linear permeability is per-axis,
// two further rows follow for y and z. The tables are only read, and output_file must be open
// before the call.
const char* const BANNER_RULE =
    "**********************************************************************************************"
    "***\n";

// The real value of axis k (0 isotropic or x, 1 y, 2 z) of a tensor.
double axis_value(const _PROPERTY_TENSOR* P, int k) {
  if (P->anisotropic == 0) return P->value;
  // value_type decides which of the two axis records may be read, so it is tested before either
  // pointer is used.
  if (P->value_type == PROPERTY_COMPLEX) {
    const _AXIS_PROPERTY_COMPLEX* a = P->axes_complex;
    return k == 0 ? a->x_re : k == 1 ? a->y_re : a->z_re;
  }
  const _AXIS_PROPERTY* a = P->axes;
  return k == 0 ? a->x : k == 1 ? a->y : a->z;
}

// The payload is a tensor only for the linear kind. Other kinds give null here, so their payload
// is not cast to the wrong record.
const _PROPERTY_TENSOR* linear_tensor(const _MAT_PROPERTY& m) {
  if (m.magnetic == nullptr || m.magnetic->kind != MAGNETIC_LINEAR) return nullptr;
  return static_cast<const _PROPERTY_TENSOR*>(m.magnetic->payload);
}

// Works before and after the ids are resolved: a reference without a record still has its own id
// to show.
int32_t curve_id(const _CURVE_REF& reference) {
  return reference.curve != nullptr ? reference.curve->id : reference.id;
}

// Each branch writes the newline, so this column must stay the last of its row. Kinds without a
// case leave the column blank but still end the line.
void print_magnetic_column(FILE* out, const _MAT_PROPERTY& m) {
  const double mu0 = 4e-07 * 3.141592653589793;
  if (m.magnetic == nullptr) {
    std::fputs("\n", out);
    return;
  }
  const void* payload = m.magnetic->payload;
  switch (m.magnetic->kind) {
    case MAGNETIC_LINEAR:
      // The payload holds the absolute permeability: a relative value of 1000 is stored as about
      // 1.2566e-3, and the division by mu0 prints 1.00000e+03.
      std::fprintf(out, "            %12.5e\n",
                   axis_value(static_cast<const _PROPERTY_TENSOR*>(payload), 0) / mu0);
      break;
    case MAGNETIC_BH_CURVE:
      std::fprintf(out, "            Iso B_H %4d\n",
                   curve_id(*static_cast<const _CURVE_REF*>(payload)));
      break;
    case MAGNETIC_PACKING:
      std::fprintf(out, "           Pack B_H %4d\n",
                   curve_id(static_cast<const _PACKING*>(payload)->curve));
      break;
    case MAGNETIC_TDEP_BH:
      std::fprintf(out, "       T depend B_H %4d\n", static_cast<const _TDEP_BH_REF*>(payload)->id);
      break;
    default:
      std::fputs("\n", out);
      break;
  }
}

}  // namespace

void print_material_table() {
  FILE* out = output_file->stream;
  const double mu0 = 4e-07 * 3.141592653589793;
  std::fputs(BANNER_RULE, out);
  std::fprintf(out, "*%95s*\n", "");
  std::fprintf(out,
               "*                     Material properties           no_mat_propertie = %5d        "
               "            *\n",
               no_mat_ids);
  std::fprintf(out, "*%95s*\n", "");
  std::fprintf(out, "%s\n", BANNER_RULE);
  std::fputs("                           Potential            Electric                Relative \n",
             out);
  std::fputs(
      "             No.           Region No            conductivity            permeability \n",
      out);
  for (int32_t i = 0; i < no_mat_ids; ++i) {
    const _MAT_PROPERTY& m = mat_properties[i];
    std::fprintf(out, "            %3d:", m.mat_id);
    std::fprintf(out, "              %2d",
                 static_cast<int>((m.flags & MAT_POTENTIAL_MASK) >> MAT_POTENTIAL_SHIFT));
    // A curve's conductivity holds 1.0, the factor the curve's values
    // multiply at run time: the listing names the curve instead.
    if (m.sigma_curve_link != nullptr)
      std::fprintf(out, "           sigma curve %4d", m.sigma_curve_link->id);
    else if (m.conductivity != nullptr)
      std::fprintf(out, "               %12.5e", axis_value(m.conductivity, 0));
    else
      std::fprintf(out, "%27s", "");
    print_magnetic_column(out, m);
    const _PROPERTY_TENSOR* mu = linear_tensor(m);
    const bool sigma_axes = m.conductivity != nullptr && m.conductivity->anisotropic == 1;
    const bool mu_axes = mu != nullptr && mu->anisotropic == 1;
    if (!sigma_axes && !mu_axes) continue;
    // The main row already shows k = 0. If only one tensor is per-axis, the other column stays
    // blank; the conductivity filler is 27 wide, as 15 spaces and a 12-character number are.
    for (int k = 1; k <= 2; ++k) {
      std::fprintf(out, "%31s", "");
      if (sigma_axes)
        std::fprintf(out, "               %12.5e", axis_value(m.conductivity, k));
      else
        std::fprintf(out, "%27s", "");
      if (mu_axes)
        std::fprintf(out, "            %12.5e\n", axis_value(mu, k) / mu0);
      else
        std::fputs("\n", out);
    }
  }
  std::fputs("\n\n", out);
}
