// Coil geometry as bricks: the arc segment rule, the decomposition of each
// kind with its counts, and TO_MESHED_COIL, whose meshed coils keep the
// field of the elements they replace (a bar exactly, a thick loop as its
// 24-sided polygon).
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/analysis_type.h"
#include "mesh/meshed_model.h"
#include "post/post_writers.h"
#include "property/mat_property.h"
#include "io/control_input.h"
#include "io/json_input.h"
#include "source/coil/coil_assemblies.h"
#include "source/coil/coil_bricks.h"
#include "source/coil/coil_field.h"
#include "source/coil/coil_list_common.h"
#include "source/coil/coil_source.h"
#include "source/coil/meshed_coil.h"
#include "source/field_sources.h"
#include "source/source_input.h"
#include "support/input_fixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double rel_err(const double* got, const double* ref) {
  const double d[3] = {got[0] - ref[0], got[1] - ref[1], got[2] - ref[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) /
         std::sqrt(ref[0] * ref[0] + ref[1] * ref[1] + ref[2] * ref[2]);
}

TEST(CoilBricks, ArcSegmentsFollowTheFifteenDegreeRule) {
  const struct {
    double degrees;
    int32_t segments;
  } rows[] = {{90, 6}, {180, 12}, {360, 24}, {45, 6}, {30, 8}, {10, 8}, {0, 0}, {-5, 0}};
  for (const auto& row : rows)
    EXPECT_EQ(arc_segment_count(row.degrees * kPi / 180), row.segments) << row.degrees;
}

TEST(CoilBricks, EachKindTakesItsCellsAndNodes) {
  Z_SYMMETRIC_LOOP loop;
  loop.radius = 0.1;
  loop.radial_w = 0.02;
  loop.axial_w = 0.01;
  ARC_ELEMENT quarter;
  quarter.radius = 0.1;
  quarter.axial_w = quarter.radial_w = 0.01;
  quarter.phi2 = kPi / 2;
  ARC_ELEMENT narrow = quarter;
  narrow.phi2 = 10 * kPi / 180;
  FGENERAL_CURRENT_ELEMENT filament;
  filament.end[0] = 1;
  const double P[3] = {0, 0, 0}, abr[3] = {0.1, 0.05, 0.02};
  EM_COIL_Assembly* rect = make_assembly(COIL_TYPE_RECT, 100, false, P, abr, 0.02, 0.02, nullptr);
  BRICK_ELEMENT brick;
  const struct {
    const char* name;
    const COIL_ELEMENT* element;
    int32_t type;
    size_t nodes, cells;
    bool lines;
  } rows[] = {{"LOOP", &loop, COIL_TYPE_LOOP, 100, 24, false},
              {"ARC of 90 degrees", &quarter, COIL_TYPE_ARC, 28, 6, false},
              {"ARC of 10 degrees", &narrow, COIL_TYPE_ARC, 36, 8, false},
              {"FGCE", &filament, COIL_TYPE_FGCE, 2, 1, true},
              {"RECT", rect, COIL_TYPE_RECT, 4 * 8 + 4 * 28, 4 + 4 * 6, false},
              {"BRICK", &brick, COIL_TYPE_BRICK, 8, 1, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    _COIL_BRICKS b;
    coil_entry_bricks(row.element, row.type, &b);
    EXPECT_EQ(b.nodes.size(), row.nodes);
    EXPECT_EQ(b.cells.size(), row.cells);
    EXPECT_EQ(b.lines, row.lines);
  }
  delete rect;
  // A bar's brick: S - w1 - w2 first, E + w1 + w2 seventh.
  GENERAL_CURRENT_ELEMENT bar;
  bar.end[0] = 1;
  bar.w1[1] = 0.1;
  bar.w2[2] = 0.2;
  ASSERT_TRUE(complete_gce_geometry(&bar));
  _COIL_BRICKS b;
  coil_entry_bricks(&bar, COIL_TYPE_GCE, &b);
  ASSERT_EQ(b.nodes.size(), 8u);
  EXPECT_NEAR(b.nodes[0].y, -0.1, 1e-15);
  EXPECT_NEAR(b.nodes[0].z, -0.2, 1e-15);
  EXPECT_NEAR(b.nodes[6].x, 1.0, 1e-15);
  EXPECT_NEAR(b.nodes[6].y, 0.1, 1e-15);
  EXPECT_NEAR(b.nodes[6].z, 0.2, 1e-15);
  // The corners of a loop's sections lie on its section's rectangle.
  _COIL_BRICKS l;
  coil_entry_bricks(&loop, COIL_TYPE_LOOP, &l);
  for (const MY_POINT& p : l.nodes) {
    const double r = std::hypot(p.x, p.y);
    EXPECT_TRUE(std::fabs(r - 0.09) < 1e-12 || std::fabs(r - 0.11) < 1e-12) << r;
    EXPECT_NEAR(std::fabs(p.z), 0.005, 1e-15);
  }
}

class ToMeshedCoilTest : public ControlInputTest {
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
    ControlInputTest::TearDown();
  }
  void read_json(const std::string& elements, int32_t to_meshed) {
    free_field_sources();
    free_control_input();
    write_text_file(path("in.json"),
                    R"({"17_Field_Source": [{"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "TO_MESHED_COIL": )" +
                        std::to_string(to_meshed) + R"(, "data": [)" + elements + "]}}]}");
    ASSERT_TRUE(load_json_input("in.json"));
    read_field_sources();
  }
  static const _COIL_SOURCE& coil() {
    return *static_cast<const _COIL_SOURCE*>(field_source_at(0)->kind_data);
  }
};

// The converted entries are MESH entries in the global frame; their field
// is the bar's (one brick) and the loop's within its polygon's error.
TEST_F(ToMeshedCoilTest, ConvertedCoilsKeepTheirField) {
  const std::string elements =
      R"({"type": "GCE", "CURRENT": 300, "S_XYZ": [0.01, 0.02, 0.03], "E_XYZ": [0.21, 0.12, -0.05],
          "W1_XYZ": [0.005, -0.01, 0], "W2_XYZ": [0, 0, 0.008]},
         {"type": "LOOP", "CURRENT": 1000, "RADIUS": 0.1, "CENTER_Z": 0.02, "RADIAL_W": 0.02,
          "AXIAL_W": 0.03},
         {"type": "LINE", "CURRENT": 5, "XYZ0": [0, 0, 0], "D_XYZ": [0, 0, 1]})";
  const double points[][3] = {{0.3, -0.2, 0.1}, {0.0, 0.0, 0.06}, {0.05, 0.01, 0.0}};
  double reference[3][2][3];
  read_json(elements, 0);
  for (int e = 0; e < 2; ++e)
    for (int p = 0; p < 3; ++p) coil().entries[e].element->B_Field(points[p], reference[p][e], nullptr);
  read_json(elements, 1);
  EXPECT_EQ(coil().element_types[0], COIL_TYPE_MESH);
  EXPECT_EQ(coil().element_types[1], COIL_TYPE_MESH);
  EXPECT_EQ(coil().element_types[2], COIL_TYPE_LINE);
  EXPECT_EQ(static_cast<const MESHED_COIL*>(coil().entries[1].element)->elements.size(), 24u);
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    double bar[3], loop[3];
    coil().entries[0].element->B_Field(points[p], bar, nullptr);
    coil().entries[1].element->B_Field(points[p], loop, nullptr);
    EXPECT_LT(rel_err(bar, reference[p][0]), 1e-9);
    // A 24-sided polygon inscribed in the section's circles (1 - cos 7.5
    // degrees = 0.9 per cent): within about as much of the loop.
    EXPECT_LT(rel_err(loop, reference[p][1]), 2e-2);
  }
}

// A filament has no section to mesh; a pick-up path becomes a meshed
// pick-up coil of one division that keeps its rule and gives no field.
TEST_F(ToMeshedCoilTest, FilamentsAreRefusedAndPickUpPathsStayPickUpPaths) {
  EXPECT_NE(failure_of<std::logic_error>([&] {
              read_json(R"({"type": "LOOP", "CURRENT": 1, "RADIUS": 0.1})", 1);
            }).find("COIL SERIES_ID 1 element 1: TO_MESHED_COIL cannot mesh a filament LOOP"),
            std::string::npos);
  read_json(R"({"type": "LOOP-", "CURRENT": 1, "RADIUS": 0.1, "RADIAL_W": 0.01,
                "AXIAL_W": 0.01, "INTEG": {"NDIV": 4, "INT_XYZ": [5, 4, 3]}})",
            1);
  const _FIELD_PARAMETER& entry = coil().entries[0];
  EXPECT_EQ(coil().element_types[0], COIL_TYPE_MESH);
  EXPECT_EQ(entry.ndiv, 1);
  EXPECT_EQ(entry.int_y, 4);
  EXPECT_EQ(static_cast<const MESHED_COIL*>(entry.element)->elements.size(), 24u);
  EXPECT_FALSE(coil_entry_is_field_source(entry, COIL_TYPE_MESH));
}

// A BRICK is the uniformly filled bar between its two faces: its meshed
// coil has the field of the GCE of the same corners (the closed form of a
// rectangular bar) at points outside and inside it, whichever sense its
// faces go round; it makes its source a meshed one (TO_MESHED_COIL 0
// given). A brick whose edges from face to face are not parallel is
// refused, naming the entry.
TEST_F(ToMeshedCoilTest, ABrickHasTheFieldOfTheBarBetweenItsFaces) {
  const double S[3] = {0.01, 0.02, 0.03}, E[3] = {0.21, 0.12, -0.05};
  const double w1[3] = {0.005, -0.01, 0}, w2[3] = {-0.0008, -0.0004, -0.0025};
  auto corner = [&](const double* end, double a, double b, std::string* out) {
    char text[128];
    std::snprintf(text, sizeof text, "[%.17g, %.17g, %.17g]", end[0] + a * w1[0] + b * w2[0],
                  end[1] + a * w1[1] + b * w2[1], end[2] + a * w1[2] + b * w2[2]);
    *out = text;
  };
  // Corner signs of (w1, w2) in both senses round the faces. The second
  // point lies inside the bar, half a width off its axis.
  const double senses[2][4][2] = {{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}},
                                  {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}};
  const double points[][3] = {{0.3, -0.2, 0.1}, {0.1125, 0.065, -0.01}, {0.05, 0.0, 0.2}};
  read_json(R"({"type": "GCE", "CURRENT": 300, "S_XYZ": [0.01, 0.02, 0.03], "E_XYZ": [0.21, 0.12, -0.05],
                "W1_XYZ": [0.005, -0.01, 0], "W2_XYZ": [-0.0008, -0.0004, -0.0025]})",
            0);
  double reference[3][3];
  for (int p = 0; p < 3; ++p) coil().entries[0].element->B_Field(points[p], reference[p], nullptr);
  for (const auto& sense : senses) {
    std::string brick = R"({"type": "BRICK", "CURRENT": 300)", c;
    for (int k = 0; k < 4; ++k) {
      corner(S, sense[k][0], sense[k][1], &c);
      brick += ", \"S" + std::to_string(k + 1) + "_XYZ\": " + c;
      corner(E, sense[k][0], sense[k][1], &c);
      brick += ", \"E" + std::to_string(k + 1) + "_XYZ\": " + c;
    }
    read_json(brick + "}", 0);
    EXPECT_EQ(coil().to_meshed_coil, 1u);
    ASSERT_EQ(coil().element_types[0], COIL_TYPE_MESH);
    EXPECT_EQ(static_cast<const MESHED_COIL*>(coil().entries[0].element)->elements.size(), 1u);
    for (int p = 0; p < 3; ++p) {
      SCOPED_TRACE(p);
      double B[3];
      coil().entries[0].element->B_Field(points[p], B, nullptr);
      EXPECT_LT(rel_err(B, reference[p]), 1e-9);
    }
  }
  // One end corner moved along the bar's width: that edge leans.
  const std::string skew =
      R"({"type": "BRICK", "CURRENT": 1, "S1_XYZ": [0, 0, 0], "S2_XYZ": [0.1, 0, 0],
          "S3_XYZ": [0.1, 0.1, 0], "S4_XYZ": [0, 0.1, 0], "E1_XYZ": [0, 0, 1],
          "E2_XYZ": [0.1, 0, 1], "E3_XYZ": [0.15, 0.1, 1], "E4_XYZ": [0, 0.1, 1]})";
  EXPECT_NE(failure_of<std::logic_error>([&] { read_json(skew, 0); })
                .find("COIL SERIES_ID 1 element 1: TO_MESHED_COIL finds a brick"),
            std::string::npos);
}

// ---- The coil cells of the post files, through a recording writer table.

struct RECORDED {
  std::vector<int32_t> nodes;
  std::vector<MY_POINT> positions;
  std::vector<std::vector<int32_t>> cells;  // element number, group, nodes
  int32_t blocks = 0;
};
RECORDED recorded;

_POST_WRITERS recording_writers() {
  _POST_WRITERS w{};
  w.begin_nodes = [](FILE*) {};
  w.begin_elements = [](FILE*) {};
  w.end_block = [](FILE*) { ++recorded.blocks; };
  w.write_node = [](FILE*, int32_t node, MY_POINT p) {
    recorded.nodes.push_back(node);
    recorded.positions.push_back(p);
  };
  w.write_solid_element = [](FILE*, int32_t e, const _V_ELEMENT_TYPE*, const int32_t* n, int32_t g,
                             double) { recorded.cells.push_back({e, g, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]}); };
  w.write_line_element = [](FILE*, int32_t e, const int32_t* n, int32_t g) {
    recorded.cells.push_back({e, g, n[0], n[1]});
  };
  return w;
}

TEST_F(ToMeshedCoilTest, PostCellsAreNumberedAfterTheMeshAndGroupedPerSource) {
  create_gauss_integration(2, 7, 5);
  set_v_element_types(1, 1, 0);
  _MESHED_MODEL model{};
  model.max_node_number = 12345;
  model.max_element_number = 800;
  _MESHED_MODEL* const kept = meshed_models;
  meshed_models = &model;
  struct RESTORE {
    _MESHED_MODEL* kept;
    ~RESTORE() {
      meshed_models = kept;
      free_material_tables();
      free_v_element_types();
      free_gauss_integration();
    }
  } restore{kept};
  create_material_table(2);
  mat_properties[0].mat_id = 5;
  mat_properties[1].mat_id = 9;
  // Region code 1, the COIL source's.
  for (int32_t i = 0; i < 2; ++i) mat_properties[i].flags = 1u << MAT_POTENTIAL_SHIFT;
  read_json(R"({"type": "LOOP", "CURRENT": 1, "RADIUS": 0.1, "RADIAL_W": 0.02, "AXIAL_W": 0.01},
               {"type": "FGCE", "CURRENT": 1, "S_XYZ": [0, 0, 0], "E_XYZ": [1, 0, 0]})",
            0);
  int32_t cells = 0, nodes = 0;
  count_coil_bricks(&cells, &nodes);
  EXPECT_EQ(cells, 25);
  EXPECT_EQ(nodes, 102);
  std::map<int32_t, int32_t> kinds;
  recorded = RECORDED{};
  write_coil_bricks(nullptr, recording_writers(), 1, 1, &kinds);
  ASSERT_EQ(recorded.nodes.size(), 102u);
  EXPECT_EQ(recorded.nodes.front(), 13001);
  EXPECT_EQ(recorded.nodes.back(), 13102);
  EXPECT_EQ(recorded.blocks, 2);
  ASSERT_EQ(recorded.cells.size(), 25u);
  // Both passes in one call: the group of the one source is 9 + 2.
  EXPECT_EQ(recorded.cells.front(), (std::vector<int32_t>{1001, 11, 13001, 13002, 13003, 13004,
                                                          13005, 13006, 13007, 13008}));
  EXPECT_EQ(recorded.cells.back(), (std::vector<int32_t>{1025, 11, 13101, 13102}));
  EXPECT_EQ(kinds, (std::map<int32_t, int32_t>{{11, 3}}));
  EXPECT_EQ(recorded.positions.back().x, 1.0);
  // Cells alone: the group is 9 + 1.
  recorded = RECORDED{};
  write_coil_bricks(nullptr, recording_writers(), 1, 0, nullptr);
  EXPECT_TRUE(recorded.nodes.empty());
  EXPECT_EQ(recorded.cells.front()[1], 10);
}

}  // namespace
