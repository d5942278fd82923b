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
#include <cstdlib>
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
  // impedance faces on z = 0 instead, or on the node layer impedance_layer
  // above it).
  void write_mesh(int32_t plate_cells, int32_t impedance_layer = 0) {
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
    if (plate_cells == 0) layer_face(30, plate_face + impedance_layer);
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
    if (plate_cells > 0) value["16_Material_Properties"].removeMember("16_2_2D_Element_Properties");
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

// The column's air and winding as tetrahedra (Gmsh), the faces named as in
// write_mesh: the impedance faces are triangles.
bool write_tetrahedral_mesh(const std::string& folder) {
  std::ostringstream geo;
  geo.precision(17);
  geo << "SetFactory(\"OpenCASCADE\");\nL = " << L << "; g = " << GAP << "; w = " << WINDING
      << "; e = 1e-7;\n"
      << "Box(1) = {0, 0, 0, L, L, g};\nBox(2) = {0, 0, g, L, L, w};\n"
      << "v() = BooleanFragments{ Volume{1}; Delete; }{ Volume{2}; Delete; };\n"
      << "Mesh.CharacteristicLengthMax = L / 3;\n"
      << "Physical Volume(2) = {Volume In BoundingBox{-e, -e, -e, L + e, L + e, g + e}};\n"
      << "Physical Volume(1) = {Volume In BoundingBox{-e, -e, g - e, L + e, L + e, g + w + e}};\n"
      << "Physical Surface(11) = {Surface In BoundingBox{-e, -e, g - e, L + e, L + e, g + e}};\n"
      << "Physical Surface(13) = {Surface In BoundingBox{-e, -e, g + w - e, L + e, L + e, g + w + "
         "e}};\n"
      << "Physical Surface(12) = {Surface In BoundingBox{L - e, -e, g - e, L + e, L + e, g + w + "
         "e}};\n"
      << "Physical Surface(14) = {Surface In BoundingBox{-e, -e, g - e, e, L + e, g + w + e}};\n"
      << "Physical Surface(30) = {Surface In BoundingBox{-e, -e, -e, L + e, L + e, e}};\n";
  write_text_file(folder + "plate.geo", geo.str());
  const std::string command =
      "cd '" + folder + "' && gmsh -3 -format msh41 plate.geo -o pre_geom.msh >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The impedance faces carry the plane-wave relation exactly: the listed loss
// is the closed form to the listing's digits, for a non-magnetic and a
// magnetic conductor (MU 100 halves the skin depth and raises Re(Z) ten
// times), on quadrilateral faces of hexahedra and on triangles of
// tetrahedra. The loss is in "output.json" too, by SMAT_ID and as a total.
TEST_F(SurfaceImpedanceJob, LossOfAPlateUnderAUniformTangentialField) {
  for (const bool tetrahedra : {false, true}) {
    if (tetrahedra) {
      ASSERT_TRUE(write_tetrahedral_mesh(folder()));
    } else {
      write_mesh(0);
    }
    for (const double mu : {1.0, 100.0}) {
      SCOPED_TRACE(std::string(tetrahedra ? "tetrahedra" : "hexahedra") + ", MU " +
                   std::to_string(mu));
      Json::Value control = job(0, SIGMA);
      control["16_Material_Properties"]["16_2_2D_Element_Properties"][0]["SURFACE_IMPEDANCE"]
             ["MU"] = mu;
      if (tetrahedra) control["10_1_Input_Files"]["INPUT_MESH_FILE"] = "GMSH";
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

// NON_LINEAR 2: the impedance follows the face's B-H curve at the working
// point. Between the winding and the plate H_x = H0 whatever the impedance,
// so at the converged iterate the face works at H = H0 and the loss is
//   P = |H0|^2 / 2 Re(Z(B(H0), H0)) L^2
// with the model's Z. A linear material in the same run keeps the linear
// loss (its terms enter once, not again at every iteration); IMP_TYPE 3
// with K = 0 is the linear impedance; on a straight curve B = mu0 H with
// AGARWAL 1 the saturated model 1 is 16 / (3 pi) times the linear loss at
// any drive; on a saturating curve through (H0, 1.4 T) models 1 and 2 give
// their closed forms there.
TEST_F(SurfaceImpedanceJob, NonlinearImpedanceAtItsWorkingPoint) {
  struct CASE {
    const char* name;
    int32_t imp_type;
    double k;
    bool saturating;
    double expected;
  };
  const double linear = plate_loss(SIGMA, MU0);
  // Re(Z) of the saturated models at (H, B): c / (sigma delta_nl), delta_nl
  // = sqrt(2 H / (omega sigma B)) with AGARWAL 1.
  auto saturated = [](double c, double h, double b) {
    return H0 * H0 / 2 * c / (SIGMA * std::sqrt(2 * h / (OMEGA * SIGMA * b))) * L * L;
  };
  const double c1 = 16 / (3 * M_PI);
  const CASE cases[] = {
      {"linear_material", 0, 0.0, false, linear},
      {"blend_with_k_0", 3, 0.0, true, linear},
      {"model_1_straight_curve", 1, 0.0, false, c1 * linear},
      {"model_1_saturating_curve", 1, 0.0, true, saturated(c1, H0, 1.4)},
      {"model_2_saturating_curve", 2, 0.0, true, saturated(1.786, H0, 1.4)},
  };
  write_mesh(0);
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value control = job(0, SIGMA);
    control["2_Analysis_Type"]["NON_LINEAR"] = 2;
    Json::Value& convergence =
        control["5_Convergence_Conditions"]["5_2_Nonlinear_Convergence_Condition"];
    convergence["NON_LINEAR_CONV"] = 1e-8;
    convergence["NO_ITERATIONS"] = 60;
    Json::Value& impedance =
        control["16_Material_Properties"]["16_2_2D_Element_Properties"][0]["SURFACE_IMPEDANCE"];
    impedance["IMP_TYPE"] = c.imp_type;
    Json::Value bh;
    bh["BH_CURVE_ID"] = 1;
    const std::vector<double> h = c.saturating ? std::vector<double>{0, 500, H0, 2000, 1e5}
                                               : std::vector<double>{0, 1e4, 1e7};
    const std::vector<double> b = c.saturating ? std::vector<double>{0, 1.0, 1.4, 1.6, 2.0}
                                               : std::vector<double>{0, MU0 * 1e4, MU0 * 1e7};
    for (size_t i = 0; i < h.size(); ++i) {
      bh["data"]["H"].append(h[i]);
      bh["data"]["B"].append(b[i]);
    }
    control["20_BH_Curve"].append(bh);
    if (c.imp_type != 0) {
      Json::Value& p = impedance["Nonlinear_Parameters"];
      p["BH_CURVE_ID"] = 1;
      p["AGARWAL"] = 1.0;
      p["K"] = c.k;
      p["HK"] = 1.0;
    }
    ASSERT_EQ(run(control), 0) << read_text_file(path("stderr"));
    const std::string output = read_text_file(path("output"));
    EXPECT_EQ(output.find("Max non_linear iteration."), std::string::npos) << output;
    EXPECT_NEAR(impedance_loss(), c.expected, 3e-4 * c.expected) << output;
  }
}

// What the impedance faces cannot be: faces inside the mesh (the air's
// face z = 0.5 mm), faces of a run that is not AC, and faces whose surface
// currents, heat or forces a post file would have to hold.
TEST_F(SurfaceImpedanceJob, FacesTheModelCannotHoldAreRefused) {
  struct CASE {
    const char* name;
    int32_t layer;
    int32_t exit_code;
    const char* message;
  };
  const CASE cases[] = {
      {"inside_the_mesh", 1, 2,
       "SURFACE_IMPEDANCE of surface material SMAT_ID 30: surface element 13 is not an outer "
       "face of the mesh."},
      {"transient_run", 0, 1,
       "SURFACE_IMPEDANCE of surface material SMAT_ID 30 acts in AC analyses only"},
      {"current_post_file", 0, 2,
       "The CURRENT post file of impedance faces (the surface-current record SCUR"},
      {"heat_post_file_and_forces", 0, 2, "The HEAT post file, forces of impedance faces"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    write_mesh(0, c.layer);
    Json::Value control = job(0, SIGMA);
    const std::string name = c.name;
    if (name == "transient_run") {
      control["2_Analysis_Type"] = Json::Value(Json::objectValue);
      control["2_Analysis_Type"]["TRANSIENT"] = 1;
      control.removeMember("8_2_Calculation_Frequency");
      control["8_Calculation_Step"]["INITIAL_TIME"] = 0.0;
      control["8_Calculation_Step"]["NO_STEPS"].append(1);
      control["8_Calculation_Step"]["DELTA_TIME"].append(1e-5);
      Json::Value ramp;
      ramp["TIME_ID"] = 1;
      ramp["OPTION"] = 1;
      for (const double t : {0.0, 1e-3}) ramp["TIME"].append(t);
      for (const double v : {0.0, 1.0}) ramp["VALUE"].append(v);
      control["18_Time_Function"][0] = ramp;
    } else if (name != "inside_the_mesh") {
      control["10_2_Output_Files"]["POST_DATA_FILE"] = "GMSH";
      control["10_3_Post_Files"][name == "current_post_file" ? "CURRENT" : "HEAT"] = 1;
      if (name != "current_post_file") control["11_Print_Output"]["FORCE_J_B"] = 1;
    }
    EXPECT_EQ(run(control), c.exit_code);
    const std::string error = read_text_file(path("stderr"));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
