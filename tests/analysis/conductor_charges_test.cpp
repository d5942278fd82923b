// The face flux of the conductor-charge kernel against the divergence
// theorem: over all faces of an element, with the outward normals, the flux
// of F = (x^2, y^2, z^2) is the volume integral of 2 (x + y + z), for
// first- and second-order elements of every shape, sheared and turned.
#include "analysis/conductor_charges.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fem/element_fixture.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"

namespace {

class ConductorChargeKernel : public ElementLibraryTest {};

void squares(const _V_ELEMENT*, const double*, const double point[3], double out[3],
             const void*) {
  for (int i = 0; i < 3; ++i) out[i] = point[i] * point[i];
}

// An affine map with shear and a turn, det 1.3 x 0.9 x 1.1.
MY_POINT mapped(const double* r) {
  const double x = 1.3 * r[0] + 0.4 * r[1], y = 0.9 * r[1] + 0.2 * r[2], z = 1.1 * r[2];
  return MY_POINT{0.8 * x - 0.6 * y + 2.0, 0.6 * x + 0.8 * y - 1.0, z + 0.5};
}

TEST_F(ConductorChargeKernel, FaceFluxesOfAnElementAddUpToItsDivergence) {
  for (int32_t index : {HEXA_N8E12, HEXA_N20E12, PRISM_N6E9, PRISM_N15E9, TETRA_N4E6, TETRA_N10E6,
                        PYRAMID_N5E8, PYRAMID_N13E8}) {
    _V_ELEMENT_TYPE* type = v_element_types[index];
    TestElement te(type, mapped);
    double flux = 0.0;
    for (int32_t k = 0; k < type->face_count; ++k)
      flux += element_face_flux(&te.element, k, squares, nullptr);
    // int 2 (x + y + z) dV over the element's own volume rule.
    const _GAUSS_RULE& rule = **type->gauss_rule;
    double divergence = 0.0, volume = 0.0;
    for (int32_t g = 0; g < rule.point_count; ++g) {
      const double a = rule.coordinates[0][g], b = rule.coordinates[1][g], c = rule.coordinates[2][g];
      _ELEMENT_POINT_DATA rec;
      const double det = std::fabs(element_jacobian_det(&te.element, a, b, c, &rec));
      MY_POINT p;
      v_element_local_to_global(&te.element, a, b, c, &p);
      divergence += rule.weights[g] * det * 2.0 * (p.x + p.y + p.z);
      volume += rule.weights[g] * det;
    }
    ASSERT_GT(volume, 0.0) << type->name;
    EXPECT_NEAR(flux, divergence, 1e-12 * std::fabs(divergence)) << type->name;
  }
}

TEST_F(ConductorChargeKernel, FluxOfAFacePointsOutOfItsElement) {
  // The unit cube [0, 1]^3 from the reference cube [-1, 1]^3: F = (x, 0, 0)
  // leaves through the face x = 1 only, with its area 1.
  _V_ELEMENT_TYPE* type = v_element_types[HEXA_N8E12];
  TestElement te(type, [](const double* r) {
    return MY_POINT{(r[0] + 1.0) / 2.0, (r[1] + 1.0) / 2.0, (r[2] + 1.0) / 2.0};
  });
  const auto along_x = [](const _V_ELEMENT*, const double*, const double point[3], double out[3],
                          const void*) { out[0] = point[0], out[1] = out[2] = 0.0; };
  int32_t out_faces = 0;
  for (int32_t k = 0; k < type->face_count; ++k) {
    const double flux = element_face_flux(&te.element, k, along_x, nullptr);
    EXPECT_GE(flux, -1e-14) << "face " << k;
    if (flux > 0.5) {
      ++out_faces;
      EXPECT_NEAR(flux, 1.0, 1e-14);
    }
  }
  EXPECT_EQ(out_faces, 1);
  // No element (a face the set-up found no dielectric side for): no charge.
  EXPECT_EQ(element_surface_charge(nullptr, 0), 0.0);
}

}  // namespace
