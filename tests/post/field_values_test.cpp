// Field kernels against known answers: a uniform flux density B0 from the
// edge values of A = 1/2 B0 x r on every element type, its magnetic energy
// against 1/2 B0^2/mu V and against 1/2 x^T K x of the element matrix, and
// the largest flux-density increment; the electric energy of an induced
// field.
#include "post/field_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fem/element_geometry.h"
#include "fem/gauss_tables.h"
#include "field_fixture.h"
#include "matrix/element_matrices.h"
#include "mesh/meshed_model.h"
#include "post/element_energy.h"
#include "potential/node_potentials.h"
#include "potential/unknown_list.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "property/property_tensor.h"

namespace {

using namespace field_fixture;

class FieldValuesTest : public ElementLibraryTest {
 protected:
  void TearDown() override {
    solution = nullptr;
    free_unknown_list_pools();
    ElementLibraryTest::TearDown();
  }
};

TEST_F(FieldValuesTest, UniformFieldOnEveryElementType) {
  const double points[3][3] = {{0.1, 0.2, 0.3}, {0.25, 0.1, 0.05}, {-0.3, 0.4, 0.2}};
  for (int i = 0; i < v_element_type_count; i++) {
    _V_ELEMENT_TYPE* type = v_element_types[i];
    FieldElement f(type);
    solution = f.x.data();
    double B[3];
    element_B_from_values(&f.element, f.x.data(), B);
    for (int s = 0; s < 3; s++) EXPECT_NEAR(B[s], B0[s], 1e-10) << type->name << " centre";
    for (const auto& p : points) {
      // Keep the points inside the reference shapes of the simplices and pyramids.
      element_B_at_local_point(&f.element, std::fabs(p[0]) / 2, std::fabs(p[1]) / 2,
                               std::fabs(p[2]) / 2, B);
      for (int s = 0; s < 3; s++) EXPECT_NEAR(B[s], B0[s], 1e-10) << type->name;
    }
  }
}

// Energy of the uniform field: 1/2 B0^2/mu V for vacuum and for a linear
// material, and 1/2 x^T K x with the element's curl-curl matrix.
// The edge value table gives the values of the edge lists of the solution
// it was built from, leaves an edge outside its array to its list, and
// after free (or a rebuild) the solution in place counts.
TEST_F(FieldValuesTest, EdgeValueTableHoldsTheSolutionItWasBuiltFrom) {
  FieldElement f(v_element_types[0]);
  const int32_t n = f.element.type->edge_count;
  // Local edge 0 runs backwards; the last edge lies outside the table.
  bit_set(f.element.edge_directions, 0, 0);
  _EDGE outside = f.edges[n - 1];
  f.edge_ptrs[n - 1] = &outside;
  std::vector<double> x(f.x.size());
  for (size_t k = 0; k < x.size(); ++k) x[k] = 1.0 + 0.25 * static_cast<double>(k);
  solution = x.data();
  _EDGE* const saved_edges = edges;
  const int32_t saved_count = no_edges;
  edges = f.edges.data();
  no_edges = n - 1;
  auto expected = [&](int32_t k) { return (k == 0 ? -1.0 : 1.0) * x[static_cast<size_t>(k)]; };
  std::vector<double> values(static_cast<size_t>(n));
  build_edge_value_table();
  element_edge_values(&f.element, 0, values.data());
  for (int32_t k = 0; k < n; ++k) EXPECT_EQ(values[static_cast<size_t>(k)], expected(k)) << k;
  // The table keeps the values it was built from; the edge outside follows.
  x[1] = -7.0;
  x[static_cast<size_t>(n - 1)] = 9.0;
  element_edge_values(&f.element, 0, values.data());
  EXPECT_EQ(values[1], 1.25);
  EXPECT_EQ(values[static_cast<size_t>(n - 1)], 9.0);
  build_edge_value_table();
  element_edge_values(&f.element, 0, values.data());
  EXPECT_EQ(values[1], -7.0);
  x[1] = 3.0;
  free_edge_value_table();
  element_edge_values(&f.element, 0, values.data());
  for (int32_t k = 0; k < n; ++k) EXPECT_EQ(values[static_cast<size_t>(k)], expected(k)) << k;
  edges = saved_edges;
  no_edges = saved_count;
}

TEST_F(FieldValuesTest, MagneticEnergyOfAUniformField) {
  const double b2 = B0[0] * B0[0] + B0[1] * B0[1] + B0[2] * B0[2];
  _MAT_PROPERTY iron{};
  iron.magnetic = create_magnetic_property(MAGNETIC_LINEAR);
  static_cast<_PROPERTY_TENSOR*>(iron.magnetic->payload)->value = 500.0 * MU0;
  for (int i = 0; i < v_element_type_count; i++) {
    _V_ELEMENT_TYPE* type = v_element_types[i];
    FieldElement f(type);
    solution = f.x.data();
    const double nu[9] = {1 / MU0, 0, 0, 0, 1 / MU0, 0, 0, 0, 1 / MU0};
    _ELEMENT_TENSORS tensors{};
    tensors.nu = nu;
    std::vector<double> H(ELEMENT_H_BUFFER);
    const double volume = integrate_element_matrices(&f.element, tensors, H.data(), nullptr,
                                                     nullptr, nullptr, nullptr, nullptr);
    double W, Wc;
    element_magnetic_energy(&f.element, &W, &Wc);
    const double expected = 0.5 * b2 / MU0 * volume;
    EXPECT_NEAR(W, expected, 1e-9 * expected) << type->name;
    EXPECT_NEAR(Wc, expected, 1e-9 * expected) << type->name;
    double xKx = 0.0;
    const int n = type->edge_count;
    for (int r = 0; r < n; r++)
      for (int c = 0; c < n; c++)
        xKx += f.x[r] * H[packed_index(std::max(r, c), std::min(r, c))] * f.x[c];
    EXPECT_NEAR(W, 0.5 * xKx, 1e-9 * expected) << type->name;

    f.element.material.property = &iron;
    element_magnetic_energy(&f.element, &W, &Wc);
    EXPECT_NEAR(W, expected / 500.0, 1e-9 * expected / 500.0) << type->name;
  }
  free_magnetic_property(iron.magnetic);
  std::free(iron.magnetic);
}

MY_POINT centred_cube(const double* x) { return {0.005 * x[0], 0.005 * x[1], 0.005 * x[2]}; }

// The electric energy 1/2 int eps |E|^2 dV of the induced field E = -dA/dt
// with dA/dt = 1/2 B0 x r on the cube [-h, h]^3: int |B0 x r|^2 dV =
// |B0|^2 (8 h^5 - 8 h^5 / 3), so W = 2/3 eps h^5 |B0|^2 (the edge space
// and the Gauss rule hold this field exactly). No permittivity, no energy.
TEST_F(FieldValuesTest, ElectricEnergyOfAnInducedField) {
  FieldElement f(v_element_types[HEXA_N8E12], centred_cube);
  solution = f.x.data();
  second_solution = f.x.data();
  _MAT_PROPERTY dielectric{};
  _PROPERTY_TENSOR eps{};
  eps.value_type = PROPERTY_REAL;
  eps.value = 4.0 * 8.854e-12;
  dielectric.permittivity = &eps;
  f.element.material.property = &dielectric;
  const double h = 0.005, b2 = B0[0] * B0[0] + B0[1] * B0[1] + B0[2] * B0[2];
  const double expected = 2.0 / 3.0 * eps.value * std::pow(h, 5) * b2;
  EXPECT_NEAR(element_electric_energy(&f.element), expected, 1e-9 * expected);
  dielectric.permittivity = nullptr;
  EXPECT_EQ(element_electric_energy(&f.element), 0.0);
  second_solution = nullptr;
}

TEST_F(FieldValuesTest, LargestIncrementAmongNonlinearElements) {
  _MAT_PROPERTY air{}, iron{};
  air.magnetic = create_magnetic_property(MAGNETIC_LINEAR);
  iron.magnetic = create_magnetic_property(MAGNETIC_BH_CURVE);
  _V_ELEMENT_TYPE* type = v_element_types[HEXA_N8E12];
  FieldElement a(type), b(type), c(type);
  a.element.material.property = &air;
  b.element.material.property = &iron;
  c.element.material.property = &iron;
  a.element.number = 1, b.element.number = 2, c.element.number = 3;
  for (double& v : c.x) v *= 2.0;  // 2 B0
  std::vector<_V_ELEMENT> elements = {a.element, b.element, c.element};
  // Each element reads its increment through its own edges' unknowns 1..12;
  // give c a vector of its own by scaling its links.
  for (auto& e : c.edges) e.unknowns->links[0].coefficient = 2.0;
  int32_t count = 0, element = 0;
  double max = 0.0;
  const double b0 = std::sqrt(B0[0] * B0[0] + B0[1] * B0[1] + B0[2] * B0[2]);
  max_delta_B(elements.data(), 3, b.x.data(), 0.5, 0.6 * b0, &count, &max, &element);
  EXPECT_NEAR(max, b0, 1e-12);  // 0.5 |2 B0| of element 3
  EXPECT_EQ(element, 3);
  EXPECT_EQ(count, 1);  // element 2 gives 0.5 b0 < 0.6 b0; air is not counted
  FILE* s = std::tmpfile();
  print_max_delta_B(s, count, 0.0, 0);
  std::rewind(s);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, s), nullptr);
  EXPECT_STREQ(line, "Max delta B = 0.0\n");
  std::fclose(s);
  for (_MAT_PROPERTY* m : {&air, &iron}) {
    free_magnetic_property(m->magnetic);
    std::free(m->magnetic);
  }
}

}  // namespace
