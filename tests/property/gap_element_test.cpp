// The gap-element matrix against the energy of a uniform field in the layer.
#include "property/gap_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "basic/allocation.h"
#include "mesh/mesh_records.h"
#include "mesh/mesh_settings.h"
#include "property/mat_property.h"
#include "property/surface_material.h"

namespace {

class GapElementMatrix : public ::testing::Test {
 protected:
  void SetUp() override {
    create_gauss_integration(3, 7, 5);
    set_v_element_types(1, 1, 0);
  }
  void TearDown() override {
    free_v_element_types();
    free_gauss_integration();
  }
};

MY_POINT cross(const MY_POINT& a, const MY_POINT& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const MY_POINT& a, const MY_POINT& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
MY_POINT minus(const MY_POINT& a, const MY_POINT& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// For A = B x r / 2 (curl A = B), the edge values a_i = integral of A along
// local edge i give a^T M a = (d / mu) (B.n)^2 S for a flat face of area S
// and unit normal n: twice the energy of the layer per unit of 1/2.
TEST_F(GapElementMatrix, GivesTheEnergyOfAUniformNormalFluxDensity) {
  const MY_POINT B{0.3, -0.7, 1.1};
  struct Case {
    int32_t type;
    std::vector<MY_POINT> corners;
  };
  // Edge nodes are numbered from 1. Tilted faces; the quadrilateral a parallelogram (on
  // others the normal curl of the lowest-order space varies as 1/J).
  const MY_POINT o{0.1, 0.2, 0.3}, u{0.02, 0.005, -0.01}, v{-0.004, 0.015, 0.012};
  auto at = [&](double a, double b) {
    return MY_POINT{o.x + a * u.x + b * v.x, o.y + a * u.y + b * v.y, o.z + a * u.z + b * v.z};
  };
  const Case cases[] = {{TRIANGLE_N3E3, {at(0, 0), at(1, 0), at(0, 1)}},
                        {QUAD_N4E4, {at(0, 0), at(1.2, 0.1), at(1.0, 0.9), at(-0.2, 0.8)}}};
  for (const Case& c : cases) {
    const _S_ELEMENT_TYPE* type = s_element_types[c.type];
    SCOPED_TRACE(type->name);
    std::vector<_NODE> nodes(c.corners.size());
    std::vector<_NODE*> refs;
    for (size_t k = 0; k < nodes.size(); ++k)
      nodes[k].position = c.corners[k], refs.push_back(&nodes[k]);
    _GAP_PROPERTY gap{1.2566370614359173e-6 * 3.0, 1e-3};
    _SMAT_PROPERTY smat{40, SMAT_GAP_ELEMENT, &gap, 0};
    _S_ELEMENT face{};
    face.type = const_cast<_S_ELEMENT_TYPE*>(type);
    face.nodes = refs.data();
    face.material.property = &smat;
    _S_REGION region{};
    region.surface = &face;

    const int32_t E = type->edge_count;
    std::vector<double> M(static_cast<size_t>(E * (E + 1) / 2), -1.0);
    int32_t count = 0;
    gap_element_matrix(&region, M.data(), &count);
    ASSERT_EQ(count, E * (E + 1) / 2);
    std::vector<double> a(static_cast<size_t>(E));
    for (int32_t i = 0; i < E; ++i) {
      const MY_POINT& p = c.corners[static_cast<size_t>(type->edge_nodes[i][0] - 1)];
      const MY_POINT& q = c.corners[static_cast<size_t>(type->edge_nodes[i][1] - 1)];
      const MY_POINT mid{(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2};
      const MY_POINT A = cross(B, mid);
      a[static_cast<size_t>(i)] = 0.5 * dot(A, minus(q, p));
    }
    double form = 0.0;
    for (int32_t i = 0; i < E; ++i)
      for (int32_t j = 0; j <= i; ++j)
        form += (i == j ? 1.0 : 2.0) * M[static_cast<size_t>(i * (i + 1) / 2 + j)] *
                a[static_cast<size_t>(i)] * a[static_cast<size_t>(j)];
    // Area and normal of the plane polygon.
    MY_POINT S2{0, 0, 0};
    for (size_t k = 0; k < c.corners.size(); ++k) {
      const MY_POINT w = cross(c.corners[k], c.corners[(k + 1) % c.corners.size()]);
      S2 = {S2.x + w.x, S2.y + w.y, S2.z + w.z};
    }
    const double area = 0.5 * std::sqrt(dot(S2, S2));
    const double Bn = dot(B, S2) / std::sqrt(dot(S2, S2));
    const double expected = gap.thickness / gap.mu * Bn * Bn * area;
    EXPECT_NEAR(form, expected, 1e-10 * expected);

    // Zero thickness: no gap terms at all.
    gap.thickness = 0.0;
    gap_element_matrix(&region, M.data(), &count);
    for (double m : M) EXPECT_EQ(m, 0.0);
  }
}

// The far side of a face in a periodic boundary lies at the partner face:
// a rotation by 90 degrees about z turns vectors of the face into that
// side's frame (the face at the source: +90; at the image: -90), a
// translation keeps them, and an antiperiodic condition gives the field
// there the opposite sign. A side at the face itself is near, unturned.
TEST(GapSideTurn, FarSidesTakeTheTurnAndSignOfThePeriodicCondition) {
  const double c = std::cos(3.141592653589793 / 2), s = std::sin(3.141592653589793 / 2);
  auto turn = [&](const MY_POINT& p, double sign) {
    return MY_POINT{c * p.x - sign * s * p.y, sign * s * p.x + c * p.y, p.z};
  };
  // A face on x = 0 (source) whose partner lies on y = 0 (image).
  const MY_POINT face_points[4] = {{0, 0.01, 0}, {0, 0.02, 0}, {0, 0.02, 0.01}, {0, 0.01, 0.01}};
  const struct {
    int32_t kind, symmetry;
    bool at_image;
    double expected_sign, turned;
  } rows[] = {{2, 0, false, 1, 1}, {2, 1, false, -1, 1}, {2, 0, true, 1, -1}, {1, 1, false, -1, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.kind) + " " + std::to_string(row.symmetry) +
                 (row.at_image ? " image" : " source"));
    reset_mesh_settings();
    mesh_settings.periodic_condition_count = 1;
    mesh_settings.periodic_conditions = QVX_CALLOC(_PERIODIC_CONDITION, 1);
    _PERIODIC_CONDITION& condition = mesh_settings.periodic_conditions[0];
    condition.kind = row.kind;
    condition.symmetry = row.symmetry;
    condition.angle = 3.141592653589793 / 2;
    condition.dy = 0.05;
    _NODE near[4], far[4];
    _NODE* near_refs[4];
    _NODE* far_refs[4];
    for (int32_t k = 0; k < 4; ++k) {
      MY_POINT p = face_points[k], q = row.kind == 2 ? turn(p, 1) : MY_POINT{p.x, p.y + 0.05, p.z};
      if (row.at_image) std::swap(p, q);
      near[k].position = p, far[k].position = q;
      near_refs[k] = &near[k], far_refs[k] = &far[k];
    }
    _S_ELEMENT face{};
    face.nodes = near_refs;
    _V_ELEMENT a{}, b{};
    _S_REGION region{};
    region.surface = &face;
    region.element_a = &a, region.nodes_a = near_refs;
    region.element_b = &b, region.nodes_b = far_refs;
    _GAP_SIDE_TURN side;
    gap_side_turn(&region, 0, &side);
    EXPECT_FALSE(side.far);
    gap_side_turn(&region, 1, &side);
    EXPECT_TRUE(side.far);
    EXPECT_EQ(side.sign, row.expected_sign);
    const MY_POINT v{0.3, -0.4, 0.5};
    const MY_POINT expected = row.turned == 0 ? v : turn(v, row.turned);
    const double Rv[3] = {side.R[0][0] * v.x + side.R[0][1] * v.y + side.R[0][2] * v.z,
                          side.R[1][0] * v.x + side.R[1][1] * v.y + side.R[1][2] * v.z,
                          side.R[2][0] * v.x + side.R[2][1] * v.y + side.R[2][2] * v.z};
    EXPECT_NEAR(Rv[0], expected.x, 1e-12);
    EXPECT_NEAR(Rv[1], expected.y, 1e-12);
    EXPECT_NEAR(Rv[2], expected.z, 1e-12);
  }
  reset_mesh_settings();
}

}  // namespace
