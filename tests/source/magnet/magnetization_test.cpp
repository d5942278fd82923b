// The magnetization of a magnet element on the tetrahedra of a block
// centred on the axis: sine series and formulas at the element's centre in
// a cylindrical frame, and the element tables with their look-up.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "basic/coordinate_system.h"
#include "fem/element_fixture.h"
#include "parser/formula.h"
#include "potential/unknown_list.h"
#include "source/magnet/magnet_input.h"
#include "support/tetra_mesh.h"

namespace {

constexpr double PI = 3.14159265358979323846;

class Magnetization : public ElementLibraryTest {
 protected:
  void SetUp() override {
    ElementLibraryTest::SetUp();
    build_tetra_mesh(&mesh_, 2, 2, 1, 0.1);
    for (_NODE& n : mesh_.nodes) n.position.x -= 0.1, n.position.y -= 0.1;
    cylinder_ =
        _COORDINATE_SYSTEM{3, COORDINATE_CYLINDRICAL, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  }
  void TearDown() override {
    clear_tetra_mesh_view();
    free_unknown_list_pools();
    ElementLibraryTest::TearDown();
  }
  static double centre_angle(const _V_ELEMENT& e) {
    double x = 0, y = 0;
    for (int k = 0; k < 4; ++k) x += e.nodes[k]->position.x / 4, y += e.nodes[k]->position.y / 4;
    return std::atan2(y, x);
  }
  TetraMesh mesh_;
  _COORDINATE_SYSTEM cylinder_{};
};

// M = vector x sum AMPLITUDE sin(ORDER p (theta - ANGLE)), p = NO_POLES / 2
// rounded down, theta the angle of the element's centre.
TEST_F(Magnetization, SineSeriesTakesTheAngleOfTheElementCentre) {
  _MAGNET_SINE_ORDER terms[2] = {{1, 1.0}, {3, -0.25}};
  const struct {
    int32_t poles;
    double angle;
    int32_t orders;
  } rows[] = {{4, 0.0, 1}, {3, 0.0, 1}, {4, 90.0, 2}, {6, 30.0, 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.poles);
    _MAGNET_SINE_SERIES series{row.orders, row.poles, {0, 1, 0}, row.angle, terms};
    _MAGNET_INPUT input{};
    input.input_type = MAGNET_SINE_SERIES;
    input.frame = &cylinder_;
    input.series = &series;
    const int32_t p = row.poles / 2;
    for (const _V_ELEMENT& e : mesh_.elements) {
      double M[3];
      const _COORDINATE_SYSTEM* frame = nullptr;
      magnetization_at_point(&e, &input, M, &frame);
      EXPECT_EQ(frame, &cylinder_);
      const double t = centre_angle(e) - row.angle * PI / 180;
      double s = 0;
      for (int32_t k = 0; k < row.orders; ++k)
        s += terms[k].amplitude * std::sin(terms[k].order * p * t);
      EXPECT_NEAR(M[1], s, 1e-12);
      EXPECT_EQ(M[0], 0.0);
    }
  }
}

// In a cylindrical frame the formulas see (r, theta, z), theta in radians.
TEST_F(Magnetization, FormulasSeeTheCylindricalCoordinatesOfTheCentre) {
  _PARSED_FUNCTIONS* f[3] = {
      parse_function_definition_text("f(x,y,z) = y;;", "x", "y", "z", nullptr),
      parse_function_definition_text("f(x,y,z) = x;;", "x", "y", "z", nullptr),
      parse_function_definition_text("f(x,y,z) = z;;", "x", "y", "z", nullptr)};
  _MAGNET_INPUT input{};
  input.input_type = MAGNET_FORMULAS;
  input.frame = &cylinder_;
  input.functions = f;
  for (const _V_ELEMENT& e : mesh_.elements) {
    double M[3], c[3] = {0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      c[0] += e.nodes[k]->position.x / 4, c[1] += e.nodes[k]->position.y / 4;
      c[2] += e.nodes[k]->position.z / 4;
    }
    const _COORDINATE_SYSTEM* frame = nullptr;
    magnetization_at_point(&e, &input, M, &frame);
    EXPECT_NEAR(M[0], centre_angle(e), 1e-12);
    EXPECT_NEAR(M[1], std::hypot(c[0], c[1]), 1e-12);
    EXPECT_NEAR(M[2], c[2], 1e-12);
  }
  for (auto& g : f) free_parsed_functions(&g);
}

// Each table gives its own entry for an element that lies in two; an
// element without an entry ends the job naming it.
TEST_F(Magnetization, ElementTablesGiveTheirOwnEntries) {
  const _V_ELEMENT& first = mesh_.elements[0];
  const _V_ELEMENT& second = mesh_.elements[1];
  _MAGNET_ELEMENT_VALUE a[2] = {{second.number, {0, 0, 2}}, {first.number, {0, 0, 1}}};
  _MAGNET_ELEMENT_VALUE b[1] = {{first.number, {0, 0, -1}}};
  _MAGNET_ELEMENT_TABLE ta{2, a, 0}, tb{1, b, 0};
  _MAGNET_INPUT ia{}, ib{};
  ia.input_type = ib.input_type = MAGNET_ELEMENT_VECTORS;
  ia.table = &ta, ib.table = &tb;
  double M[3];
  const _COORDINATE_SYSTEM* frame = nullptr;
  for (int repeat = 0; repeat < 2; ++repeat) {
    magnetization_at_point(&first, &ia, M, &frame);
    EXPECT_EQ(M[2], 1.0);
    magnetization_at_point(&first, &ib, M, &frame);
    EXPECT_EQ(M[2], -1.0);
  }
  magnetization_at_point(&second, &ia, M, &frame);
  EXPECT_EQ(M[2], 2.0);
  try {
    magnetization_at_point(&second, &ib, M, &frame);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("Element " + std::to_string(second.number)),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
