// The element routine of the conductor sources against the identity of
// first-order edge elements: they reproduce a constant field v from its edge
// values v . l_k, so for a uniform current density J the element values
// f_k = integral of N_k . J satisfy sum_k (v . l_k) f_k = volume x (v . J).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fem/element_fixture.h"
#include "fem/element_geometry.h"
#include "source/field_sources.h"
#include "source/source_vectors.h"

namespace {

const double kJ[3] = {1.5, -2.0, 0.75};
const double kQ = 3.0;

void uniform_current(_FIELD_SOURCE*, const void*, double scale, const _V_ELEMENT*, double, double,
                     double, const double*, double* J, double* q, int32_t) {
  for (int i = 0; i < 3; ++i) J[i] = scale * kJ[i];
  *q = kQ;
}

using ConductorElementTest = ElementLibraryTest;

TEST_F(ConductorElementTest, UniformCurrentDensityGivesTheVolumeIntegralOfItsProjection) {
  _SOURCE_OPS ops = {nullptr, uniform_current};
  _FIELD_SOURCE source{};
  source.ops = &ops;
  // An affine map with shear: first-order edge elements stay exact.
  auto map = [](const double* r) {
    return MY_POINT{0.3 + 2.0 * r[0] + 0.4 * r[1], -1.0 + 1.5 * r[1] + 0.2 * r[2],
                    0.5 + 0.7 * r[2] - 0.3 * r[0]};
  };
  const MY_POINT v = {0.4, 1.1, -0.6};
  int tested = 0;
  for (int t = 0; t < v_element_type_count; ++t) {
    _V_ELEMENT_TYPE* type = v_element_types[t];
    if (type->edge_order != 1 || type->edge_count == 0) continue;
    SCOPED_TRACE(type->name);
    TestElement te(type, map);
    double f[MAX_ELEMENT_EDGES];
    double joule = 0.0;
    double edge_values[MAX_ELEMENT_EDGES] = {};
    integrate_conductor_element(&source, nullptr, &te.element, edge_values, 1.0, f, &joule);
    double volume = 0.0;
    const _GAUSS_RULE* rule = *type->gauss_rule;
    _ELEMENT_POINT_DATA point;
    for (int p = 0; p < rule->point_count; ++p)
      volume += rule->weights[p] * element_jacobian_det(&te.element, rule->coordinates[0][p],
                                                        rule->coordinates[1][p],
                                                        rule->coordinates[2][p], &point);
    // edge_nodes are 1-based local node numbers.
    double sum = 0.0;
    for (int k = 0; k < type->edge_count; ++k) {
      const MY_POINT& a = te.nodes[type->edge_nodes[k][0] - 1].position;
      const MY_POINT& b = te.nodes[type->edge_nodes[k][1] - 1].position;
      sum += (v.x * (b.x - a.x) + v.y * (b.y - a.y) + v.z * (b.z - a.z)) * f[k];
    }
    const double expected = volume * (v.x * kJ[0] + v.y * kJ[1] + v.z * kJ[2]);
    EXPECT_NEAR(sum, expected, 1e-12 * std::fabs(volume) * 10);
    EXPECT_NEAR(joule, kQ * volume, 1e-12 * std::fabs(volume) * 10);
    // Without conductivity the part has no Joule power.
    joule = 0.0;
    integrate_conductor_element(&source, nullptr, &te.element, edge_values, 0.0, f, &joule);
    EXPECT_EQ(joule, 0.0);
    ++tested;
  }
  EXPECT_GE(tested, 3);
}

}  // namespace
