// Meshed coils: the closed-form field of a hexahedron of uniform current
// against the straight bar of the same section and against curl A = B, the
// prism path and a reversed bottom face, a thick loop meshed into sectors
// converging to the loop kernel at second order, the same sums on any
// thread count, the classification, and the coil mesh read through the
// source block with its refusals.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/analysis_type.h"
#include "io/mesh_input_settings.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/json_input.h"
#include "source/coil/coil_source.h"
#include "source/coil/meshed_coil.h"
#include "source/field_sources.h"
#include "source/source_input.h"
#include "support/input_fixture.h"

namespace {

using V = std::vector<double>;

double norm3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
double rel_err(const double* got, const double* ref) {
  const double d[3] = {got[0] - ref[0], got[1] - ref[1], got[2] - ref[2]};
  return norm3(d) / norm3(ref);
}

// The brick of a straight bar: bottom nodes s -+ w1 -+ w2 counter-clockwise
// about the axis, the top nodes the same at e.
_COIL_MESH_ELEMENT brick(const double s[3], const double e[3], const double w1[3],
                         const double w2[3], double current, bool reversed = false) {
  _COIL_MESH_ELEMENT r{};
  const double signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int k = 0; k < 4; ++k) {
    const int at = reversed ? (4 - k) % 4 : k;
    const double a = signs[at][0], b = signs[at][1];
    r.node[k] = {s[0] + a * w1[0] + b * w2[0], s[1] + a * w1[1] + b * w2[1],
                 s[2] + a * w1[2] + b * w2[2]};
    r.node[k + 4] = {e[0] + a * w1[0] + b * w2[0], e[1] + a * w1[1] + b * w2[1],
                     e[2] + a * w1[2] + b * w2[2]};
  }
  r.kind = classify_coil_hexahedron(r.node);
  r.J = uniform_coil_current_density(r.node, current);
  return r;
}

MESHED_COIL coil_of(std::vector<_COIL_MESH_ELEMENT> elements, double current) {
  MESHED_COIL c;
  c.current = current;
  c.elements = std::move(elements);
  return c;
}

struct AB {
  double a[3], b[3];
};
AB field(const MESHED_COIL& c, const double p[3], int32_t threads = 1) {
  AB r;
  meshed_COIL_field(c, p, r.a, r.b, threads);
  return r;
}

GENERAL_CURRENT_ELEMENT tilted_bar() {
  GENERAL_CURRENT_ELEMENT bar;
  bar.current = 300;
  const double s[3] = {0.01, 0.02, 0.03}, e[3] = {0.21, 0.12, -0.05};
  const double w1[3] = {0.005, -0.01, 0.0}, w2[3] = {0.0, 0.0, 0.008};
  for (int k = 0; k < 3; ++k) {
    bar.start[k] = s[k];
    bar.end[k] = e[k];
    bar.w1[k] = w1[k];
    bar.w2[k] = w2[k];
  }
  EXPECT_TRUE(complete_gce_geometry(&bar));
  return bar;
}

_COIL_MESH_ELEMENT brick_of(const GENERAL_CURRENT_ELEMENT& bar, bool reversed = false) {
  double w1[3], w2[3];
  for (int k = 0; k < 3; ++k) {
    w1[k] = bar.half_w1 * bar.frame[k];
    w2[k] = bar.half_w2 * bar.frame[3 + k];
  }
  return brick(bar.start, bar.end, w1, w2, bar.current, reversed);
}

const double bar_points[][3] = {{0.11, 0.07, 0.0},  {0.3, -0.2, 0.1},   {0.0, 0.0, 0.0},
                                {0.12, 0.075, 0.02}, {0.112, 0.07, -0.01}, {0.5, 0.4, -0.3}};

// A closed-form brick is the bar: the same A and B outside and inside it,
// whichever sense its bottom face runs, and split into two prisms.
TEST(MeshedCoil, BrickIsTheBarOfTheSameSection) {
  const GENERAL_CURRENT_ELEMENT bar = tilted_bar();
  const _COIL_MESH_ELEMENT e = brick_of(bar);
  ASSERT_EQ(e.kind, COIL_HEX_PLANE);
  // |J| = I / section.
  EXPECT_NEAR(std::sqrt(e.J.x * e.J.x + e.J.y * e.J.y + e.J.z * e.J.z) * bar.area / bar.current, 1.0,
              1e-12);
  const MESHED_COIL plain = coil_of({e}, bar.current);
  const MESHED_COIL reversed = coil_of({brick_of(bar, true)}, bar.current);
  _COIL_MESH_ELEMENT split = e;
  split.kind = COIL_HEX_WARPED;
  const MESHED_COIL prisms = coil_of({split}, bar.current);
  for (const auto& p : bar_points) {
    SCOPED_TRACE(testing::Message() << p[0] << " " << p[1] << " " << p[2]);
    double a[3], b[3];
    bar.A_Field(p, a, nullptr);
    bar.B_Field(p, b, nullptr);
    const AB m = field(plain, p);
    EXPECT_LT(rel_err(m.a, a), 1e-9);
    EXPECT_LT(rel_err(m.b, b), 1e-9);
    for (const MESHED_COIL* other : {&reversed, &prisms}) {
      const AB o = field(*other, p);
      // To rounding: near the brick the face sums cancel to a few digits.
      EXPECT_LT(rel_err(o.a, m.a), 1e-10);
      EXPECT_LT(rel_err(o.b, m.b), 1e-10);
    }
  }
}

// curl A = B by central differences, outside and inside a skewed brick.
TEST(MeshedCoil, CurlOfAIsB) {
  const double s[3] = {0, 0, 0}, e[3] = {0.02, 0.01, 0.1};
  const double w1[3] = {0.01, 0, 0}, w2[3] = {0.002, 0.015, 0};
  const MESHED_COIL c = coil_of({brick(s, e, w1, w2, 50)}, 50);
  const double h = 1e-6;
  for (const auto& p : {V{0.05, -0.03, 0.04}, V{0.011, 0.006, 0.05}, V{0.0, 0.0, 0.15}}) {
    double d[3][2][3];
    for (int k = 0; k < 3; ++k)
      for (int side = 0; side < 2; ++side) {
        double q[3] = {p[0], p[1], p[2]};
        q[k] += side == 0 ? h : -h;
        meshed_COIL_field(c, q, d[k][side], nullptr, 1);
      }
    auto dA = [&](int i, int k) { return (d[k][0][i] - d[k][1][i]) / (2 * h); };
    const double curl[3] = {dA(2, 1) - dA(1, 2), dA(0, 2) - dA(2, 0), dA(1, 0) - dA(0, 1)};
    const AB m = field(c, p.data());
    EXPECT_LT(rel_err(curl, m.b), 1e-6) << p[0] << " " << p[1] << " " << p[2];
  }
}

// A ring of n sector hexahedra (each with its chords parallel and its end
// faces plane) is a polygonal thick loop: its field tends to the loop
// kernel's as 1 / n^2.
std::vector<_COIL_MESH_ELEMENT> meshed_ring(int n, double R, double dr, double dz, double I) {
  std::vector<_COIL_MESH_ELEMENT> out;
  const double r[2] = {R - dr / 2, R + dr / 2}, z[2] = {-dz / 2, dz / 2};
  for (int k = 0; k < n; ++k) {
    _COIL_MESH_ELEMENT e{};
    for (int side = 0; side < 2; ++side) {
      const double t = 2 * M_PI * (k + side) / n;
      const int corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (int j = 0; j < 4; ++j)
        e.node[4 * side + j] = {r[corner[j][0]] * std::cos(t), r[corner[j][0]] * std::sin(t),
                                z[corner[j][1]]};
    }
    e.kind = classify_coil_hexahedron(e.node);
    e.J = uniform_coil_current_density(e.node, I);
    out.push_back(e);
  }
  return out;
}

TEST(MeshedCoil, MeshedThickLoopConvergesToTheLoopAtSecondOrder) {
  Z_SYMMETRIC_LOOP loop;
  loop.current = 1000;
  loop.radius = 0.1;
  loop.radial_w = 0.02;
  loop.axial_w = 0.03;
  const double points[][3] = {{0.0, 0.0, 0.05}, {0.05, 0.01, 0.0}, {0.2, 0.1, 0.1}};
  double previous[3] = {0, 0, 0};
  for (int n : {32, 64, 128}) {
    const MESHED_COIL c = coil_of(meshed_ring(n, 0.1, 0.02, 0.03, 1000), 1000);
    for (const auto& e : c.elements) ASSERT_EQ(e.kind, COIL_HEX_PLANE);
    for (int i = 0; i < 3; ++i) {
      double b[3];
      loop.B_Field(points[i], b, nullptr);
      const double err = rel_err(field(c, points[i]).b, b);
      if (n > 32) {
        SCOPED_TRACE(testing::Message() << "n " << n << " point " << i);
        EXPECT_NEAR(previous[i] / err, 4.0, 0.3);
      }
      previous[i] = err;
    }
  }
  // At n = 128 the polygon is within a few 1e-4 of the circle.
  for (double e : previous) EXPECT_LT(e, 1e-3);
}

TEST(MeshedCoil, SumIsTheSameOnAnyThreadCount) {
  const MESHED_COIL c = coil_of(meshed_ring(100, 0.1, 0.02, 0.03, 1000), 1000);
  const double p[3] = {0.03, -0.02, 0.07};
  const AB one = field(c, p, 1);
  for (int32_t threads : {2, 3, 8}) {
    const AB many = field(c, p, threads);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(many.a[k], one.a[k]);
      EXPECT_EQ(many.b[k], one.b[k]);
    }
  }
}

TEST(MeshedCoil, ClassificationFollowsTheTolerance) {
  const double s[3] = {0, 0, 0}, e[3] = {0, 0, 0.1}, w1[3] = {0.01, 0, 0}, w2[3] = {0, 0.01, 0};
  const _COIL_MESH_ELEMENT base = brick(s, e, w1, w2, 1);
  EXPECT_EQ(base.kind, COIL_HEX_PLANE);
  // One edge from the bottom to the top tilted by the angle (rad).
  for (const auto& [angle, kind] : {std::pair{0.0005, COIL_HEX_PLANE}, {0.002, COIL_HEX_SKEW}}) {
    _COIL_MESH_ELEMENT t = base;
    t.node[6].x += 0.1 * std::tan(angle);
    // The top face stays plane only for the smaller tilt within tolerance.
    EXPECT_EQ(classify_coil_hexahedron(t.node), kind) << angle;
  }
  // Parallel edges, the bottom face warped: two prisms.
  _COIL_MESH_ELEMENT warped = base;
  warped.node[2].z += 0.001;
  warped.node[6].z += 0.001;
  EXPECT_EQ(classify_coil_hexahedron(warped.node), COIL_HEX_WARPED);
}

// ---- The coil mesh through the source block.

// Two bricks of material 5 stacked along z (a bar of 1 x 1 cm, 0..2 cm)
// and one of material 6 beside them.
const char* const coil_geom =
    "GRID\n"
    "1 0 0 0\n2 0.01 0 0\n3 0.01 0.01 0\n4 0 0.01 0\n"
    "5 0 0 0.01\n6 0.01 0 0.01\n7 0.01 0.01 0.01\n8 0 0.01 0.01\n"
    "9 0 0 0.02\n10 0.01 0 0.02\n11 0.01 0.01 0.02\n12 0 0.01 0.02\n"
    "13 0.05 0 0\n14 0.06 0 0\n15 0.06 0.01 0\n16 0.05 0.01 0\n"
    "17 0.05 0 0.01\n18 0.06 0 0.01\n19 0.06 0.01 0.01\n20 0.05 0.01 0.01\n"
    "-1\nCONC\n"
    "1 308 5 1 2 3 4 5 6 7 8\n"
    "2 308 5 5 6 7 8 9 10 11 12\n"
    "3 308 6 13 14 15 16 17 18 19 20\n"
    "-1\n";

class MeshedCoilInputTest : public ControlInputTest {
 protected:
  void SetUp() override {
    ControlInputTest::SetUp();
    free_field_sources();
    analysis_type = _ANALYSIS_TYPE{};
    analysis_type.analysis_transient = 1;
  }
  void TearDown() override {
    free_field_sources();
    free_control_input();
    input_mesh_format = 0;
    ControlInputTest::TearDown();
  }
  void read_json(const std::string& elements, const std::string& mesh = coil_geom) {
    free_field_sources();
    free_control_input();
    input_mesh_format = format;
    write_text_file(path("COIL_geom"), mesh);
    write_text_file(path("in.json"), R"({"17_Field_Source": [{"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "data": [)" +
                                         elements + "]}}]}");
    ASSERT_TRUE(load_json_input("in.json"));
    read_field_sources();
  }
  std::string failure(const std::string& elements, const std::string& mesh = coil_geom) {
    return failure_of<std::logic_error>([&] { read_json(elements, mesh); });
  }
  int32_t format = 2;  // the job's INPUT_MESH_FILE
  static const MESHED_COIL& entry(int32_t i) {
    const auto* c = static_cast<const _COIL_SOURCE*>(field_source_at(0)->kind_data);
    EXPECT_EQ(c->element_types[i], COIL_TYPE_MESH);
    return *static_cast<const MESHED_COIL*>(c->entries[i].element);
  }
};

// Each MESH entry takes the hexahedra of its material; the two stacked
// bricks of 1 cm^2 carry J = I / 1e-4 along z, and their field is that of
// the bar of the same section.
TEST_F(MeshedCoilInputTest, MeshEntriesTakeTheHexahedraOfTheirMaterial) {
  read_json(R"({"type": "MESH", "CURRENT": 200, "MESH_ID": 5}, {"type": "MESH", "CURRENT": "2*5", "MESH_ID": 6})");
  const MESHED_COIL& bar = entry(0);
  ASSERT_EQ(bar.elements.size(), 2u);
  EXPECT_EQ(bar.elements[1].number, 2);
  EXPECT_NEAR(bar.elements[0].J.z, 200 / 1e-4, 1e-6);
  EXPECT_EQ(entry(1).elements.size(), 1u);
  EXPECT_EQ(entry(1).current, 10.0);
  GENERAL_CURRENT_ELEMENT gce;
  gce.current = 200;
  const double s[3] = {0.005, 0.005, 0}, e[3] = {0.005, 0.005, 0.02};
  const double w1[3] = {0.005, 0, 0}, w2[3] = {0, 0.005, 0};
  for (int k = 0; k < 3; ++k) gce.start[k] = s[k], gce.end[k] = e[k], gce.w1[k] = w1[k], gce.w2[k] = w2[k];
  ASSERT_TRUE(complete_gce_geometry(&gce));
  const double p[3] = {0.03, 0.02, 0.013};
  double b[3], m[3];
  gce.B_Field(p, b, nullptr);
  bar.B_Field(p, m, nullptr);
  EXPECT_LT(rel_err(m, b), 1e-9);
  EXPECT_EQ(echo_json["17_Field_Source"][0]["COIL"]["data"][0]["MESH_ID"].asInt(), 5);
}

TEST_F(MeshedCoilInputTest, RefusalTable) {
  const std::string mesh = coil_geom;
  const struct {
    const char* name;
    std::string elements, mesh, expected;
  } rows[] = {
      {"no element of the MESH_ID", R"({"type": "MESH", "CURRENT": 1, "MESH_ID": 7})", mesh,
       "no volume element of COIL_geom has MESH_ID 7"},
      {"a tetrahedron of the coil",
       R"({"type": "MESH", "CURRENT": 1, "MESH_ID": 6})",
       "GRID\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n-1\nCONC\n1 304 6 1 2 3 4\n-1\n",
       "Meshed_COIL: Element in COIL mesh is not linear hexahedral."},
      {"a node the file lacks", R"({"type": "MESH", "CURRENT": 1, "MESH_ID": 5})",
       mesh.substr(0, mesh.find("5 0 0 0.01")) + mesh.substr(mesh.find("6 0.01 0 0.01")),
       "element No. 1 of COIL_geom names node 5, which the file lacks."},
      {"skew edges", R"({"type": "MESH", "CURRENT": 1, "MESH_ID": 5})",
       std::string(coil_geom).replace(mesh.find("7 0.01 0.01 0.01"), 16, "7 0.012 0.01 0.01"),
       "are not parallel: meshed coils of such elements are not available"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text = failure(row.elements, row.mesh);
    EXPECT_NE(text.find(row.expected), std::string::npos) << text;
  }
  format = 11;
  EXPECT_NE(failure(R"({"type": "MESH", "CURRENT": 1, "MESH_ID": 5})")
                .find("COIL_geom in the native format only"),
            std::string::npos);
}

}  // namespace
