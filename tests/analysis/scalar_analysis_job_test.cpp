// Whole jobs of the scalar-potential analyses through the console program,
// against closed forms: a parallel-plate and a coaxial capacitor (electro-
// static), a straight bar and a quarter ring (conduction), a heated slab
// with a convective face and a heated cylinder (steady heat); and the
// refusals of inputs these analyses cannot honour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "scalar_job_fixture.h"
#include "support/batch_job.h"
#include "support/conductor_bar.h"
#include "support/job_fixture.h"
#include "support/ogrid_mesh.h"

namespace {

// Plates held at 1 V and 0 V over a dielectric of EPS 4 whose side faces are
// natural: the field is uniform, so the charge is eps A V / d to round-off
// with any mesh, and the two plates carry opposite charges.
TEST_F(ScalarJobTest, ParallelPlateChargeIsEpsAOverD) {
  const std::vector<ROW> rows = run(
      box_mesh(4, 3, 5, 0.01),
      job(2, 1, R"({"MAT_ID": 1, "ElectricProperty": {"permittivity": {"EPS": 4}}})",
          R"({"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "POT_OR_CHARGE": 1, "TIME_ID": 1}},
             {"EPOTSUF": {"SERIES_ID": 2, "SMAT_ID": 8, "POT_OR_CHARGE": 1, "TIME_ID": 2}})"));
  ASSERT_EQ(rows.size(), 2u);
  const double expected = 4 * kEps0 * 0.04 * 0.03 / 0.05;
  EXPECT_NEAR(rows[0].flow / expected, 1.0, 1e-5);  // the listing's 6 digits
  EXPECT_NEAR(rows[1].flow / expected, -1.0, 1e-5);
  EXPECT_DOUBLE_EQ(rows[0].value, 1.0);

  // The permittivity along z doubled by its axis factors: twice the charge.
  const std::vector<ROW> axes = run(
      box_mesh(4, 3, 5, 0.01),
      job(2, 1,
          R"({"MAT_ID": 1, "ElectricProperty": {"permittivity": {"EPS": 4,
              "EPS_XYZ": {"COORD_ID": 0, "FACTOR_XYZ": [1, 3, 2]}}}})",
          R"({"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "POT_OR_CHARGE": 1, "TIME_ID": 1}},
             {"EPOTSUF": {"SERIES_ID": 2, "SMAT_ID": 8, "POT_OR_CHARGE": 1, "TIME_ID": 2}})"));
  ASSERT_EQ(axes.size(), 2u);
  EXPECT_NEAR(axes[0].flow / (2 * expected), 1.0, 1e-5);
}

// A floating plate with a given charge against a grounded one: its
// potential is Q d / (eps A).
TEST_F(ScalarJobTest, FloatingPlateTakesThePotentialOfItsCharge) {
  const double q = 1e-10;
  const std::vector<ROW> rows = run(
      box_mesh(2, 2, 4, 0.01),
      job(2, 1, R"({"MAT_ID": 1})",
          R"({"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "POT_OR_CHARGE": 0, "TIME_ID": 3}},
             {"EPOTSUF": {"SERIES_ID": 2, "SMAT_ID": 8, "POT_OR_CHARGE": 1, "TIME_ID": 2}},
             {"EPOTVOL": {"SERIES_ID": 3, "TIME_ID": 2, "ELEM_IDS": [1], "CHARGES": [5]}})",
          {q}));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_NEAR(rows[0].value / (q * 0.04 / (kEps0 * 0.0004)), 1.0, 1e-5);
  EXPECT_NEAR(rows[0].flow / q, 1.0, 1e-5);
  EXPECT_NEAR(rows[1].flow / -q, 1.0, 1e-5);
  EXPECT_EQ(rows[2].flow, 0.0);  // amplitude 0: no volume charge
}

// Quarter of a coaxial capacitor a = 1 cm, b = 3 cm: C = (2 pi eps L /
// ln(b/a)) / 4. The circles are polygons, so the error falls as h^2.
TEST_F(ScalarJobTest, CoaxialCapacitanceConvergesAtSecondOrder) {
  const double a = 0.01, b = 0.03, t = 0.005;
  const double exact = 0.25 * 2 * kPi * 2 * kEps0 * t / std::log(b / a);
  std::vector<double> errors;
  double finest = 0.0;
  for (int m : {2, 4, 8}) {
    const std::vector<ROW> rows = run(
        quarter_ring_mesh(a, b, t, m, nullptr),
        job(2, 1, R"({"MAT_ID": 1, "ElectricProperty": {"permittivity": {"EPS": 2}}}, {"MAT_ID": 2})",
            R"({"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "POT_OR_CHARGE": 1, "TIME_ID": 1}},
               {"EPOTSUF": {"SERIES_ID": 2, "SMAT_ID": 8, "POT_OR_CHARGE": 1, "TIME_ID": 2}})"));
    ASSERT_EQ(rows.size(), 2u);
    errors.push_back(std::fabs(rows[0].flow / exact - 1.0));
    finest = rows[0].flow;
    std::printf("coax m=%d C=%.6e exact=%.6e error=%.3e\n", m, rows[0].flow, exact, errors.back());
  }
  EXPECT_LT(errors.back(), 5e-3);
  for (size_t i = 1; i < errors.size(); ++i) {
    const double order = std::log2(errors[i - 1] / errors[i]);
    std::printf("coax order %.2f\n", order);
    EXPECT_GT(order, 1.7);
  }

  // The pair held at +60 V and -40 V: no outer face holds a potential, so
  // only the difference counts, Q = C V with V = 100 V on the inner
  // conductor and -Q on the outer one.
  const std::vector<ROW> pair = run(
      quarter_ring_mesh(a, b, t, 8, nullptr),
      job(2, 1, R"({"MAT_ID": 1, "ElectricProperty": {"permittivity": {"EPS": 2}}}, {"MAT_ID": 2})",
          R"({"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "POT_OR_CHARGE": 1, "TIME_ID": 3}},
             {"EPOTSUF": {"SERIES_ID": 2, "SMAT_ID": 8, "POT_OR_CHARGE": 1, "TIME_ID": 4}})",
          {60.0, -40.0}));
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_DOUBLE_EQ(pair[0].value, 60.0);
  EXPECT_DOUBLE_EQ(pair[1].value, -40.0);
  EXPECT_NEAR(pair[0].flow / (100.0 * exact), 1.0, 5e-3);
  EXPECT_NEAR(pair[1].flow, -pair[0].flow, 1e-5 * pair[0].flow);
  // The same mesh at 1 V and 0 V, times 100 (the listing's 6 digits).
  EXPECT_NEAR(pair[0].flow / (100.0 * finest), 1.0, 2e-5);
}

// The bar of the DCCURR job test (4 cm, 1 cm2, SIGMA 2e6, R = 2e-4 ohm):
// its end face at 0.02 V, the other end on the outer boundary at 0 V,
// carries the DCCURR source's 100 A, so the same current density 1e6 A/m2.
TEST_F(ScalarJobTest, ConductionBarCarriesTheCurrentOfItsResistance) {
  const std::vector<ROW> rows = run(
      conductor_bar_mesh(),
      job(3, 0,
          R"({"MAT_ID": 1, "ElectricProperty": {"conductivity": {"SIGMA": 2e6}}}, {"MAT_ID": 2})",
          R"({"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "POT_OR_CHARGE": 1, "TIME_ID": 3}})",
          {0.02}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NEAR(rows[0].flow / 1e-4, 1e6, 1e6 * 1e-5);
  EXPECT_NE(read_text_file(path("output")).find("Current(A)"), std::string::npos);
}

// A quarter ring a < r < b of thickness t between its two end faces:
// R = (pi / 2) / (sigma t ln(b/a)).
TEST_F(ScalarJobTest, QuarterRingResistanceConvergesToItsClosedForm) {
  const double a = 0.01, b = 0.02, t = 0.004, sigma = 5.8e7;
  const double exact = 0.5 * kPi / (sigma * t * std::log(b / a));
  std::vector<double> errors;
  for (int m : {2, 4, 8}) {
    const std::vector<ROW> rows = run(
        quarter_ring_mesh(a, b, t, m, nullptr),
        job(3, 1,
            R"({"MAT_ID": 1, "ElectricProperty": {"conductivity": {"SIGMA": 5.8e7}}}, {"MAT_ID": 2})",
            R"({"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 9, "POT_OR_CHARGE": 1, "TIME_ID": 1}},
               {"EPOTSUF": {"SERIES_ID": 2, "SMAT_ID": 10, "POT_OR_CHARGE": 1, "TIME_ID": 2}})"));
    ASSERT_EQ(rows.size(), 2u);
    const double R = 1.0 / rows[0].flow;
    EXPECT_NEAR(rows[1].flow, -rows[0].flow, 1e-6 * rows[0].flow);  // what enters leaves
    errors.push_back(std::fabs(R / exact - 1.0));
    std::printf("ring m=%d R=%.6e exact=%.6e error=%.3e\n", m, R, exact, errors.back());
  }
  EXPECT_LT(errors.back(), 5e-3);
  for (size_t i = 1; i < errors.size(); ++i) {
    const double order = std::log2(errors[i - 1] / errors[i]);
    std::printf("ring order %.2f\n", order);
    EXPECT_GT(order, 1.7);
  }
}

// A slab 0 < z < L heated by q, insulated at z = 0, cooled at z = L by h to
// T_out: T = T_out + q L / h + q (L^2 - z^2) / (2 k). The convective face
// gives off q L A; its mean temperature is T_out + q L / h, and the heated
// volume's mean T_out + q L / h + q L^2 / (3 k). Linear elements are exact
// at the nodes in one dimension, so only the mean carries the h^2 error of
// the quadratic between them.
TEST_F(ScalarJobTest, HeatedSlabWithConvectiveFaceMatchesItsClosedForm) {
  const double q = 2e6, k = 15.0, h = 500.0, T_out = 20.0, L = 0.05, A = 0.02 * 0.02;
  std::vector<double> errors;
  for (int nz : {5, 10, 20}) {
    const double cell = L / nz;
    const int nx = static_cast<int>(std::lround(0.02 / cell));
    const std::vector<ROW> rows = run(
        box_mesh(nx, nx, nz, cell),
        job(4, 1, R"({"MAT_ID": 1, "thermal_properties": {"THERMAL_CONDUCTIVITY": 15}})",
            R"({"TEMPSUF": {"SERIES_ID": 1, "SMAT_ID": 8, "TYPE": 1, "TRANSFER_COEFF": 500,
                            "OUT_TEMPERATURE": 20}},
               {"HEATVOL": {"SERIES_ID": 2, "TIME_ID": 3, "TYPE": 0, "ELEM_IDS": )" +
                id_list(nx * nx * nz) + R"(, "HEATS": )" + ones(nx * nx * nz) + "}}",
            {q}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NEAR(rows[0].flow / (q * L * A), 1.0, 1e-5);  // heat balance
    EXPECT_NEAR(rows[0].value, T_out + q * L / h, 1e-4 * (q * L / h));
    EXPECT_NEAR(rows[1].flow / (q * L * A), 1.0, 1e-5);
    const double mean = T_out + q * L / h + q * L * L / (3 * k);
    errors.push_back(std::fabs(rows[1].value - mean) / (mean - T_out));
    std::printf("slab nz=%d mean=%.6e exact=%.6e error=%.3e\n", nz, rows[1].value, mean, errors.back());
  }
  for (size_t i = 1; i < errors.size(); ++i) EXPECT_GT(std::log2(errors[i - 1] / errors[i]), 1.8);
}

// A solid cylinder of radius R heated by q and held at T_s on its surface:
// T = T_s + q (R^2 - r^2) / (4 k), whose volume mean is T_s + q R^2 / (8 k);
// the surface gives off the whole heat.
TEST_F(ScalarJobTest, HeatedCylinderMeanTemperatureConverges) {
  const double R = 0.01, t = 0.002, q = 1e7, k = 50.0, T_s = 300.0;
  std::vector<double> errors;
  for (int m : {2, 4, 8}) {
    OGRID g;
    g.core = 0.45 * R;
    g.core_cells = m;
    g.blend_cells = m;
    g.radii = {R};
    g.heights = {0.0, t};
    g.material = [](double, double) { return 1; };
    const int elements = m * m + 2 * m * (ogrid_ring_count(g) - 1);
    const std::vector<ROW> rows = run(
        ogrid_mesh_text(g, {{1, 0, 0, 8, 0}}),
        job(4, 1, R"({"MAT_ID": 1, "thermal_properties": {"THERMAL_CONDUCTIVITY": 50}})",
            R"({"TEMPSUF": {"SERIES_ID": 1, "SMAT_ID": 8, "TYPE": 0, "TIME_ID": 4}},
               {"HEATVOL": {"SERIES_ID": 2, "TIME_ID": 3, "ELEM_IDS": )" +
                id_list(elements) + R"(, "HEATS": )" + ones(elements) + "}}",
            {q, T_s}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_DOUBLE_EQ(rows[0].value, T_s);
    EXPECT_NEAR(rows[0].flow / rows[1].flow, 1.0, 1e-6);  // all the heat leaves
    const double rise = q * R * R / (8 * k);
    errors.push_back(std::fabs(rows[1].value - T_s - rise) / rise);
    std::printf("cylinder m=%d mean rise=%.6e exact=%.6e error=%.3e\n", m, rows[1].value - T_s,
                rise, errors.back());
  }
  EXPECT_LT(errors.back(), 5e-3);
  for (size_t i = 1; i < errors.size(); ++i) {
    const double order = std::log2(errors[i - 1] / errors[i]);
    std::printf("cylinder order %.2f\n", order);
    EXPECT_GT(order, 1.7);
  }
}

// Five POTNODE sources hold the top plate node by node at 0 V: each keeps
// its own couplings, so together they carry the plate's whole charge.
TEST_F(ScalarJobTest, EveryPotnodeSourceKeepsItsCharge) {
  const int nx = 2, ny = 2, nz = 3;
  auto top = [&](int i, int j) { return (nz * (ny + 1) + j) * (nx + 1) + i + 1; };
  std::vector<int> ids;
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) ids.push_back(top(i, j));
  std::string sources =
      R"({"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "POT_OR_CHARGE": 1, "TIME_ID": 1}})";
  // Nine top nodes over five sources: 2, 2, 2, 2 and 1 nodes.
  for (int k = 0; k < 5; ++k) {
    std::string list, values;
    for (size_t n = 2 * static_cast<size_t>(k); n < std::min(ids.size(), 2 * static_cast<size_t>(k) + 2); ++n) {
      list += (list.empty() ? "" : ", ") + std::to_string(ids[n]);
      values += values.empty() ? "1" : ", 1";
    }
    sources += R"(, {"POTNODE": {"SERIES_ID": )" + std::to_string(10 + k) +
               R"(, "TIME_ID": 2, "NODE_IDS": [)" + list + R"(], "POTENTIALS": [)" + values + "]}}";
  }
  const std::vector<ROW> rows =
      run(box_mesh(nx, ny, nz, 0.01), job(2, 1, R"({"MAT_ID": 1})", sources));
  ASSERT_EQ(rows.size(), 6u);
  const double plate = kEps0 * 0.02 * 0.02 / 0.03;
  double sum = 0.0;
  for (size_t k = 1; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].id, 9 + static_cast<int>(k));
    EXPECT_LT(rows[k].flow, 0.0) << "source " << rows[k].id;
    sum += rows[k].flow;
  }
  EXPECT_NEAR(rows[0].flow / plate, 1.0, 1e-5);
  EXPECT_NEAR(sum / -plate, 1.0, 1e-4);
}

// Inputs these analyses cannot honour end the job before it solves, with
// the exit code of their failure kind and a message that names them.
TEST_F(ScalarJobTest, RefusesBadMaterialsAndSourcesOnWhatIsNotThere) {
  const std::string plates =
      R"({"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "POT_OR_CHARGE": 1, "TIME_ID": 1}})";
  const std::string heat = R"({"MAT_ID": 1, "thermal_properties": {"THERMAL_CONDUCTIVITY": 1}})";
  struct CASE {
    const char* name;
    int statik;
    std::string materials, sources, extra;
    int code;
    const char* message;
  };
  const CASE cases[] = {
      {"negative EPS", 2, R"({"MAT_ID": 1, "ElectricProperty": {"permittivity": {"EPS": -2}}})",
       plates, "", 1, "check key EPS"},
      {"negative SIGMA", 3, R"({"MAT_ID": 1, "ElectricProperty": {"conductivity": {"SIGMA": -1}}})",
       plates, "", 1, "check key SIGMA"},
      {"SIGMA that is no number", 3,
       R"({"MAT_ID": 1, "ElectricProperty": {"conductivity": {"SIGMA": "5 S/m"}}})", plates, "", 1,
       "neither a number nor an expression"},
      {"complex permittivity", 2,
       R"({"MAT_ID": 1, "ElectricProperty": {"permittivity": {"EPS_COMPLEX": {"EPS_Re": 2}}}})",
       plates, "", 1, "check key EPS_COMPLEX"},
      {"negative thermal conductivity", 4,
       R"({"MAT_ID": 1, "thermal_properties": {"THERMAL_CONDUCTIVITY": -1}})",
       R"({"TEMPSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "TIME_ID": 1}})", "", 1,
       "check key THERMAL_CONDUCTIVITY"},
      {"temperature-dependent conductivity", 3,
       R"({"MAT_ID": 1, "ElectricProperty": {"conductivity": {"SIGMA": 1, "TEMP_DEPEND_SIGMA_ID": 2}}})",
       plates, "", 2, "set TEMP_DEPEND_SIGMA_ID to 0"},
      {"conductor surface not in the mesh", 2, R"({"MAT_ID": 1})",
       R"({"EPOTSUF": {"SERIES_ID": 3, "SMAT_ID": 99, "POT_OR_CHARGE": 1, "TIME_ID": 1}})", "", 2,
       "EPOTSUF SERIES_ID 3: SMAT_ID 99 is on no surface element of the mesh"},
      {"thermal surface not in the mesh", 4, heat,
       R"({"TEMPSUF": {"SERIES_ID": 4, "SMAT_ID": 42, "TIME_ID": 1}})", "", 2,
       "TEMPSUF SERIES_ID 4: SMAT_ID 42 is on no surface element of the mesh"},
      {"node not in the mesh", 2, R"({"MAT_ID": 1})",
       plates + R"(, {"POTNODE": {"SERIES_ID": 5, "TIME_ID": 2, "NODE_IDS": [123456], "POTENTIALS": [1]}})",
       "", 2, "POTNODE SERIES_ID 5: node 123456 is not in the mesh"},
      {"node not on its surface", 2, R"({"MAT_ID": 1})",
       plates + R"(, {"POTNODE": {"SERIES_ID": 5, "SMAT_ID": 8, "TIME_ID": 2, "NODE_IDS": [1], "POTENTIALS": [1]}})",
       "", 2, "POTNODE SERIES_ID 5: node 1 is not on SMAT_ID 8"},
      {"heated element not in the mesh", 4, heat,
       R"({"TEMPSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "TIME_ID": 1}}, {"HEATVOL": {"SERIES_ID": 6, "TIME_ID": 1, "ELEM_IDS": [1, 777], "HEATS": [1, 1]}})",
       "", 2, "HEATVOL SERIES_ID 6: element 777 is not in the mesh"},
      {"heat without a time function", 4, heat,
       R"({"HEATVOL": {"SERIES_ID": 6, "ELEM_IDS": [1], "HEATS": [1]}})", "", 1,
       "HEATVOL needs a TIME_ID"},
      {"ids and values of different lengths", 2, R"({"MAT_ID": 1})",
       plates + R"(, {"EPOTVOL": {"SERIES_ID": 2, "TIME_ID": 1, "ELEM_IDS": [1, 2], "CHARGES": [1]}})",
       "", 1, "ELEM_IDS and CHARGES are not the same array length"},
      {"transfer coefficient 0", 4, heat,
       R"({"TEMPSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "TYPE": 1, "TRANSFER_COEFF": 0}})", "", 1,
       "check key TRANSFER_COEFF"},
      {"TYPE that is no integer", 4, heat,
       R"({"TEMPSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "TYPE": "1"}})", "", 1, "check key TYPE"},
      {"nothing held", 2, R"({"MAT_ID": 1})",
       R"({"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "TIME_ID": 1}})", "", 2,
       "Nothing holds the electro-static potential"},
      {"magnetic listing", 2, R"({"MAT_ID": 1})", plates, R"("11_Print_Output": {"MAGNETIC_ENERGY": 1},)",
       2, "The listing MAGNETIC_ENERGY of \"11_Print_Output\" of the electro-static analysis"},
      {"start from a stored step", 4, heat, R"({"TEMPSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "TIME_ID": 1}})",
       R"("7_Initial_Conditions": {"INITIAL_STEP": 1, "DATA_TYPE": 0},)", 2,
       "A start from a stored step (INITIAL_STEP of \"7_Initial_Conditions\") of the steady "
       "heat-conduction analysis is not available in this build"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = job(c.statik, 1, c.materials, c.sources, {}, c.extra);
    std::string message;
    EXPECT_EQ(refused(box_mesh(1, 1, 1, 0.01), input, &message), c.code) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

}  // namespace
