// A flat conducting plate under a uniform tangential AC field: a column of
// hexahedra of L x L in x and y, a flat winding (material 1) from z = g to
// z = g + w carrying the current I along -y, air (material 2) from the
// plate's face z = 0 up to the winding, and the plate below z = 0, either
// meshed (material 3, down to z = -6 delta) or replaced by impedance faces
// on z = 0 (surface material 30). H.t = 0 on the outer faces and B.n = 0 on
// the planes y = 0 and y = L make the field one-dimensional: between the
// winding and the plate H_x = I / L whatever lies below, and the plate's
// cycle-average loss is
//   P = |H0|^2 / 2 Re(Z) L^2,  Re(Z) = 1 / (sigma delta) = sqrt(omega mu / (2 sigma)).
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

constexpr double MU0 = 1.2566370614359173e-6;
constexpr double L = 1e-3, GAP = 2e-3, WINDING = 1e-3;
constexpr double FREQUENCY = 1e4, DELTA = 1e-3, CURRENT = 1.0;
const double OMEGA = 2 * M_PI * FREQUENCY;
// The conductivity whose skin depth at FREQUENCY is DELTA.
const double SIGMA = 2 / (OMEGA * MU0 * DELTA * DELTA);
const double H0 = CURRENT / L;

double plate_loss(double sigma, double mu) {
  return H0 * H0 / 2 * std::sqrt(OMEGA * mu / (2 * sigma)) * L * L;
}

class SurfaceImpedanceJob : public JobFolderTest {
 protected:
  // The column's mesh: plate_cells cells through the meshed plate (none:
  // impedance faces on z = 0 instead).
  void write_mesh(int32_t plate_cells) {
    std::vector<double> z;
    std::vector<int32_t> material;
    const double plate = 6 * DELTA;
    for (int32_t k = 0; k < plate_cells; ++k) {
      z.push_back(-plate + plate * k / plate_cells);
      material.push_back(3);
    }
    const int32_t air_cells = 4, winding_cells = 2;
    for (int32_t k = 0; k < air_cells; ++k) {
      z.push_back(GAP * k / air_cells);
      material.push_back(2);
    }
    for (int32_t k = 0; k < winding_cells; ++k) {
      z.push_back(GAP + WINDING * k / winding_cells);
      material.push_back(1);
    }
    z.push_back(GAP + WINDING);
    const int32_t plate_face = plate_cells, winding_bottom = plate_cells + air_cells;
    const int32_t top = static_cast<int32_t>(z.size()) - 1;
    auto node = [](int32_t k, int32_t corner) { return 4 * k + corner + 1; };
    std::ostringstream out;
    out.precision(17);
    out << "GRID\n";
    const double xy[4][2] = {{0, 0}, {L, 0}, {L, L}, {0, L}};
    for (int32_t k = 0; k <= top; ++k)
      for (int32_t c = 0; c < 4; ++c)
        out << node(k, c) << " " << xy[c][0] << " " << xy[c][1] << " " << z[k] << "\n";
    out << "-1\nCONC\n";
    int32_t number = 0;
    for (int32_t k = 0; k < top; ++k) {
      out << ++number << " 308 " << material[k];
      for (int32_t layer : {k, k + 1})
        for (int32_t c = 0; c < 4; ++c) out << " " << node(layer, c);
      out << "\n";
    }
    auto layer_face = [&](int32_t id, int32_t k) {
      out << ++number << " 204 " << id << " " << node(k, 0) << " " << node(k, 1) << " "
          << node(k, 2) << " " << node(k, 3) << "\n";
    };
    auto side_face = [&](int32_t id, int32_t k, int32_t a, int32_t b) {
      out << ++number << " 204 " << id << " " << node(k, a) << " " << node(k, b) << " "
          << node(k + 1, b) << " " << node(k + 1, a) << "\n";
    };
    // The winding's faces: 11 inner (towards the plate), 13 outer, 12 and 14
    // its ends x = L and x = 0.
    layer_face(11, winding_bottom);
    layer_face(13, top);
    for (int32_t k = winding_bottom; k < top; ++k) {
      side_face(12, k, 1, 2);
      side_face(14, k, 0, 3);
    }
    if (plate_cells == 0) layer_face(30, plate_face);
    out << "-1\n";
    write_text_file(path("pre_geom"), out.str());
  }

  static Json::Value job(int32_t plate_cells, double sigma) {
    std::ostringstream text;
    text.precision(17);
    text << R"({
      "0_Release_Number": {"RLS_NO": "R2025.11"},
      "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                              "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
      "2_Analysis_Type": {"AC": 1},
      "8_2_Calculation_Frequency": {"FREQUENCY": )"
         << FREQUENCY << R"(, "INITIAL_PHASE": 0, "LAST_PHSE": 90,
                                    "PHASE_INTERVAL": 90},
      "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},
      "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
      "10_2_Output_Files": {"POST_DATA_FILE": "NONE", "AVERAGE": 1},
      "11_Print_Output": {"HEAT": 1},
      "12_Geometry": {"GEOMETRY": 0},
      "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 1, "DISTANCE_JUDGE": 1e-8,
        "DIRICHLET_PLANE": {"CXYZ": [[0, 1, 0, 0, 0], [0, 1, 0, )"
         << L << R"(, 0]]}},
      "16_Material_Properties": {"16_1_3D_Element_Properties": [
        {"MAT_ID": 1, "MagneticProperty": {"MU": 1}},
        {"MAT_ID": 2, "MagneticProperty": {"MU": 1}},
        {"MAT_ID": 3, "MagneticProperty": {"MU": 1},
         "ElectricProperty": {"conductivity": {"SIGMA": )"
         << sigma << R"(}}}],
        "16_2_2D_Element_Properties": [{"SMAT_ID": 30,
          "SURFACE_IMPEDANCE": {"SIGMA": )"
         << sigma << R"(, "MU": 1}}]},
      "17_Field_Source": [
        {"SDEFCOIL": {"SERIES_ID": 1,
                      "data": [{"MAT_ID": 1, "SMAT_IDS": [11, 12, 13, 14], "CURRENT": 1}]}},
        {"CIRCUIT": {"SERIES_IDS": [1],
                     "INDUCTANCE_MATRIX": {"IN_IND": 2}, "RESISTANCE_MATRIX": {"IN_RES": 2},
                     "CONNECTION_MATRIX": {"IN_CON": 1},
                     "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 0, "TIME_ID": 1}]}}],
      "18_Time_Function": [{"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": )"
         << CURRENT << R"(, "PHASE": 0}]
    })";
    Json::Value value;
    std::istringstream in(text.str());
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &value, nullptr));
    if (plate_cells > 0)
      value["16_Material_Properties"].removeMember("16_2_2D_Element_Properties");
    return value;
  }

  // Runs the job; the exit code.
  int32_t run(const Json::Value& control) {
    write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), control));
    return run_batch_job(folder());
  }

  // The "Total" row of the last table whose title holds heading; NaN when
  // there is none.
  double listed_total(const std::string& heading) {
    const std::string output = read_text_file(path("output"));
    const size_t at = output.rfind(heading);
    if (at == std::string::npos) return NAN;
    const std::string label = "\n        Total";
    const size_t row = output.find(label, at);
    if (row == std::string::npos) return NAN;
    std::istringstream total(output.substr(row + label.size()));
    double value = NAN;
    total >> value;
    return value;
  }

  double impedance_loss() { return listed_total("in impedance_elements regions"); }
  double plate_loss_meshed() { return listed_total("( 1 cycle average ) in regions"); }
};

// The impedance faces carry the plane-wave relation exactly: the listed loss
// is the closed form to the listing's digits, for a non-magnetic and a
// magnetic conductor (MU 100 halves the skin depth and raises Re(Z) ten
// times). The loss is in "output.json" too, by SMAT_ID and as a total.
TEST_F(SurfaceImpedanceJob, LossOfAPlateUnderAUniformTangentialField) {
  write_mesh(0);
  for (const double mu : {1.0, 100.0}) {
    SCOPED_TRACE(mu);
    Json::Value control = job(0, SIGMA);
    control["16_Material_Properties"]["16_2_2D_Element_Properties"][0]["SURFACE_IMPEDANCE"]["MU"] =
        mu;
    ASSERT_EQ(run(control), 0) << read_text_file(path("stderr"));
    const double expected = plate_loss(SIGMA, mu * MU0);
    EXPECT_NEAR(impedance_loss(), expected, 2e-4 * expected) << read_text_file(path("output"));
    Json::Value document;
    std::istringstream text(read_text_file(path("output.json")));
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &document, nullptr));
    const Json::Value& rows = document["postData"]["heat"]["impedanceHeatData"];
    ASSERT_EQ(rows.size(), 2u) << document["postData"]["heat"];
    EXPECT_EQ(rows[0]["surfacePropertyNum"], 30);
    EXPECT_NEAR(rows[0]["heat"][0].asDouble(), expected, 2e-4 * expected);
    EXPECT_EQ(rows[1]["surfacePropertyNum"], "total");
  }
}

// The same plate meshed through six skin depths: its Joule loss closes on
// the impedance faces' loss at second order in the cell size (the field
// beyond the plate's bottom is e^-6 of the surface field; its reflection
// changes the loss by e^-12).
TEST_F(SurfaceImpedanceJob, MeshedPlateConvergesToTheImpedanceModel) {
  write_mesh(0);
  ASSERT_EQ(run(job(0, SIGMA)), 0) << read_text_file(path("stderr"));
  const double impedance = impedance_loss();
  std::vector<double> errors;
  for (const int32_t cells : {24, 48, 96}) {
    SCOPED_TRACE(cells);
    write_mesh(cells);
    ASSERT_EQ(run(job(cells, SIGMA)), 0) << read_text_file(path("stderr"));
    const double meshed = plate_loss_meshed();
    ASSERT_FALSE(std::isnan(meshed)) << read_text_file(path("output"));
    errors.push_back(std::fabs(meshed - impedance) / impedance);
  }
  EXPECT_LT(errors[0], 0.03);
  EXPECT_LT(errors[2], 0.003);
  // Halving the cells divides the error by about four.
  EXPECT_GT(errors[0] / errors[1], 3.0);
  EXPECT_GT(errors[1] / errors[2], 3.0);
}

}  // namespace
