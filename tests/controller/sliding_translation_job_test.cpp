// A mover that slides along a straight face, the mover of a linear motor:
// a slab of cells periodic along x, its lower row holding an iron tooth in
// one cell, under a stator slab of equal cells in the uniform field of a
// coil (UNIF) across the gap. The two meshes meet on the plane y = gap and
// are joined by a sliding face whose moving direction is x (the periodic
// condition's DXYZ).
//  - The mover shifted by one sliding pitch gives the field of the unshifted
//    mover shifted by the pitch: the same energy, B of a mover element that
//    of the same element unshifted, B of a stator cell that of the cell a
//    pitch behind.
//  - Shifted by half a pitch, the interface no longer joins matching nodes,
//    and the energy stays that of the aligned mover to the discretisation
//    (5.6e-6 of it on this mesh).
#include <gtest/gtest.h>
#include <json/json.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

constexpr int32_t cells = 12;  // cells along x: the pitch is period / cells
constexpr int32_t layers = 2;  // along z: the face's middle cross point carries edges along x
constexpr double period = 0.06, pitch = period / cells, depth = 0.01, gap = 0.02;
const std::vector<double> mover_rows = {0.0, 0.01, gap}, stator_rows = {gap, 0.03, 0.04};

// Mover: the lower row iron (3) in cell 1 of the first layer and air (2)
// elsewhere, the row at the face air; the tooth in one layer makes the
// field three-dimensional, so the face's edges along x carry it too.
// Stator: an air lining (2) at the face, then the coil's region (1, air).
int32_t mover_material(int32_t i, int32_t j, int32_t l) {
  return i == 0 && j == 1 && l == 0 ? 3 : 2;
}
int32_t stator_material(int32_t i, int32_t, int32_t) { return i == 0 ? 2 : 1; }

// Hexahedra on the rows across y, cells along x, layers along z; element
// (i, j) of the first layer is j nr + i + 1, a layer adds cells nr. With
// line the cross line of the sliding face at x = 0 on the gap plane (line
// elements of material 9, one a layer).
std::string slab_mesh(const std::vector<double>& rows,
                      int32_t (*material)(int32_t, int32_t, int32_t), bool line) {
  const int32_t ny = static_cast<int32_t>(rows.size());
  auto node = [&](int32_t i, int32_t j, int32_t k) { return (k * (cells + 1) + j) * ny + i + 1; };
  std::ostringstream out;
  out.precision(17);
  out << "GRID\n";
  for (int32_t k = 0; k <= layers; ++k)
    for (int32_t j = 0; j <= cells; ++j)
      for (int32_t i = 0; i < ny; ++i)
        out << node(i, j, k) << " " << pitch * j << " " << rows[static_cast<size_t>(i)] << " "
            << depth * k / layers << "\n";
  out << "-1\nCONC\n";
  int32_t e = 0;
  for (int32_t l = 0; l < layers; ++l)
    for (int32_t j = 0; j < cells; ++j)
      for (int32_t i = 0; i + 1 < ny; ++i) {
        out << ++e << " 308 " << material(i, j, l);
        for (int32_t k = l; k <= l + 1; ++k)
          for (const auto& [di, dj] : {std::pair{0, 0}, {0, 1}, {1, 1}, {1, 0}})
            out << " " << node(i + di, j + dj, k);
        out << "\n";
      }
  for (int32_t l = 0; line && l < layers; ++l)
    out << ++e << " 102 9 " << node(ny - 1, 0, l) << " " << node(ny - 1, 0, l + 1) << "\n";
  out << "-1\n";
  return out.str();
}

std::string job(double shift) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {"STATIC": 1},
    "5_Convergence_Conditions": {"ICCG_CONV": 1e-11},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2, "NO_MESH": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "JSON"},
    "10_3_Post_Files": {"MAGNETIC": 1},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-7},
    "14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [{"CYCLIC": 1, "DXYZ": [)"
      << period << R"(, 0, 0],
      "SLIDE_CONDITION": [{"SLIDE_NDIV": )"
      << cells << R"(, "SLIDE_MAT_ID": 9}]}]},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "POTENTIAL": 1, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 2, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, "MagneticProperty": {"MU": 500}}]},
    "17_Field_Source": [{"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "data": [{"type": "UNIF",
      "B_XYZ": [0.1, 0, 0]}]}}],
    "18_Time_Function": [{"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0},
                         {"TIME_ID": 2, "OPTION": 0, "C0": )"
      << shift << R"(, "TEXP": 0}],
    "19_Motion": [{"type": "SLIDE_MOTION", "motion_data": {"MOTION_ID": 1, "X_TIME_ID": 2}}]})";
  return out.str();
}

using Vector = std::array<double, 3>;

std::map<int32_t, Vector> element_rows(const std::string& text) {
  std::map<int32_t, Vector> rows;
  Json::Value d;
  std::istringstream in(text);
  Json::CharReaderBuilder builder;
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(builder, in, &d, &errors)) << errors;
  EXPECT_EQ(d["postData"].size(), 1u);
  const Json::Value& data = d["postData"][0]["elementalData"];
  const Json::Value& values = data["vectorPostData"][0]["vector"];
  for (Json::ArrayIndex r = 0; r < data["elementID"].size(); ++r)
    rows[data["elementID"][r].asInt()] = {values[r][0].asDouble(), values[r][1].asDouble(),
                                          values[r][2].asDouble()};
  return rows;
}

struct SlidResults {
  std::map<int32_t, Vector> b;
  double energy = 0.0;
};

class SlidingTranslationJobTest : public JobFolderTest {
 protected:
  SlidResults run(double shift) {
    write_text_file(path("pre_geom"), slab_mesh(stator_rows, stator_material, false));
    write_text_file(path("rotor_mesh"), slab_mesh(mover_rows, mover_material, true));
    write_text_file(path("job.json"), job(shift));
    EXPECT_NE(std::getenv("QVX_BATCH"), nullptr);
    EXPECT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
    SlidResults r;
    r.b = element_rows(read_text_file(path("magnetic.json")));
    const std::vector<double> energy = output_json_totals(
        read_text_file(path("output.json")), "magneticEnergy", "magneticEnergyData", "energy");
    EXPECT_EQ(energy.size(), 1u);
    if (!energy.empty()) r.energy = energy[0];
    return r;
  }
};

// The mover's element numbers follow the stator's, shifted by the join to
// the next thousand.
int32_t mover_element(int32_t i, int32_t j) { return 1000 + j * 2 + i + 1; }
int32_t stator_element(int32_t i, int32_t j) { return j * 2 + i + 1; }

TEST_F(SlidingTranslationJobTest, MoverShiftedByOnePitchGivesTheFieldShiftedByThePitch) {
  const SlidResults still = run(0.0);
  const SlidResults moved = run(pitch);
  ASSERT_GT(still.energy, 0.0);
  EXPECT_NEAR(moved.energy, still.energy, 1e-8 * still.energy);
  double scale = 0.0;
  for (const auto& [id, v] : still.b) scale = std::max(scale, std::hypot(v[0], v[1], v[2]));
  ASSERT_GT(scale, 0.0);
  // The tooth bends the field: without it every cell would hold the same B
  // and the comparison below would hold for any shift.
  const Vector& above_tooth = still.b.at(stator_element(0, 1));
  const Vector& away = still.b.at(stator_element(0, 7));
  EXPECT_GT(std::hypot(above_tooth[0] - away[0], above_tooth[1] - away[1]), 1e-2 * scale);
  double along_z = 0.0;
  for (const auto& [id, v] : still.b) along_z = std::max(along_z, std::fabs(v[2]));
  EXPECT_GT(along_z, 1e-2 * scale);
  for (int32_t l = 0; l < layers; ++l)
    for (int32_t j = 0; j < cells; ++j)
      for (int32_t i = 0; i < 2; ++i) {
        const int32_t layer = 2 * cells * l;
        const Vector& mover_got = moved.b.at(layer + mover_element(i, j));
        const Vector& mover_expected = still.b.at(layer + mover_element(i, j));
        const Vector& stator_got = moved.b.at(layer + stator_element(i, j));
        const Vector& stator_expected =
            still.b.at(layer + stator_element(i, (j + cells - 1) % cells));
        for (int32_t k = 0; k < 3; ++k) {
          EXPECT_NEAR(mover_got[k], mover_expected[k], 1e-6 * scale)
              << "mover " << i << " " << j << " " << l;
          EXPECT_NEAR(stator_got[k], stator_expected[k], 1e-6 * scale)
              << "stator " << i << " " << j << " " << l;
        }
      }
  // Half a pitch joins the meshes through the interface grid alone.
  const SlidResults half = run(0.5 * pitch);
  EXPECT_NEAR(half.energy, still.energy, 1e-4 * still.energy);
  std::printf("energy: %.10e J aligned, %.10e J one pitch, %.10e J half a pitch\n", still.energy,
              moved.energy, half.energy);
}

}  // namespace
