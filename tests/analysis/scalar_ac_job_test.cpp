// Whole jobs of the AC variant of the electro-static and conduction
// analyses (STATIC 2 or 3 with AC 1) against closed forms: a lossy
// parallel-plate capacitor carries V (G + j w C), its phase leads by
// atan(w eps / sigma); at low frequency a curved conductor carries its
// static conduction current, without conductivity a curved capacitor its
// static charge times j w V; the result documents follow Re(X e^(j phase));
// and the inputs the variant refuses.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "scalar_job_fixture.h"
#include "support/batch_job.h"

namespace {

using COMPLEX = std::complex<double>;

// One row of the AC sources listing: the phasors of the potential and of
// the current (charge), with the amplitude and phase (degrees) listed.
struct AC_ROW {
  int id;
  COMPLEX potential, flow;
  double amplitude, phase;
};

std::vector<AC_ROW> ac_rows(const std::string& output) {
  std::vector<AC_ROW> rows;
  size_t at = output.find("***  Sources (phasors)");
  if (at == std::string::npos) return rows;
  for (int skip = 0; skip < 3; ++skip) at = output.find('\n', at) + 1;
  std::istringstream in(output.substr(at));
  std::string line;
  while (std::getline(in, line)) {
    AC_ROW r{};
    double v[6];
    if (std::sscanf(line.c_str(), "%d %lf %lf %lf %lf %lf %lf", &r.id, &v[0], &v[1], &v[2], &v[3],
                    &v[4], &v[5]) != 7)
      break;
    r.potential = {v[0], v[1]};
    r.flow = {v[2], v[3]};
    r.amplitude = v[4];
    r.phase = v[5];
    rows.push_back(r);
  }
  return rows;
}

const std::string plates =
    R"({"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "POT_OR_CHARGE": 1, "TIME_ID": 3}},
       {"EPOTSUF": {"SERIES_ID": 2, "SMAT_ID": 8, "POT_OR_CHARGE": 1}})";

std::string lossy(double eps, double sigma) {
  char text[200];
  std::snprintf(text, sizeof text,
                R"({"MAT_ID": 1, "ElectricProperty": {"permittivity": {"EPS": %.17g}, "conductivity": {"SIGMA": %.17g}}})",
                eps, sigma);
  return text;
}

class ScalarAcJobTest : public ScalarJobTest {
 protected:
  std::vector<AC_ROW> run_ac(const std::string& mesh, const std::string& input) {
    run(mesh, input);
    return ac_rows(read_text_file(path("output")));
  }
};

// Plates 1.2e-3 m2 apart by d = 5 cm with natural side faces: the field is
// uniform, so with any mesh the driven plate carries V (G + j w C), G =
// sigma A / d, C = eps A / d, leading V by atan(w eps / sigma); the
// grounded plate carries the opposite. The electro-static kind lists the
// charge I / (j w) of the same plates.
TEST_F(ScalarAcJobTest, LossyPlateCapacitorCarriesItsAdmittance) {
  const double A = 0.04 * 0.03, d = 0.05, f = 1e6, w = 2 * kPi * f;
  const double eps = 4 * kEps0, sigma = 2e-4, V = 3.0, phase = 30.0;
  const COMPLEX volts = std::polar(V, phase * kPi / 180);
  const COMPLEX current = volts * COMPLEX(sigma * A / d, w * eps * A / d);
  for (int statik : {3, 2}) {
    SCOPED_TRACE(statik);
    const std::vector<AC_ROW> rows =
        run_ac(box_mesh(4, 3, 5, 0.01), ac_job(statik, f, lossy(4, sigma), plates, {{V, phase}}));
    ASSERT_EQ(rows.size(), 2u);
    const COMPLEX expected = statik == 3 ? current : current / COMPLEX(0, w);
    EXPECT_NEAR(std::abs(rows[0].potential - volts), 0.0, 1e-5 * V);
    EXPECT_NEAR(std::abs(rows[0].flow - expected) / std::abs(expected), 0.0, 1e-5);
    EXPECT_NEAR(std::abs(rows[1].flow + expected) / std::abs(expected), 0.0, 1e-5);
    EXPECT_NEAR(rows[0].amplitude / std::abs(expected), 1.0, 1e-5);
    EXPECT_NEAR(rows[0].phase, std::arg(expected) * 180 / kPi, 1e-3);
    if (statik == 3) {
      EXPECT_NEAR(rows[0].phase - phase, std::atan(w * eps / sigma) * 180 / kPi, 1e-3);
    }
  }
  EXPECT_NE(read_text_file(path("output")).find("Charge(C)"), std::string::npos);
}

// A floating plate fed by the current phasor I over the same dielectric
// takes the potential I / (G + j w C).
TEST_F(ScalarAcJobTest, FloatingPlateTakesThePotentialOfItsCurrent) {
  const double A = 0.04 * 0.03, d = 0.05, w = 2 * kPi * 1e6, sigma = 2e-4;
  const COMPLEX I = std::polar(1e-4, -0.3);
  const std::vector<AC_ROW> rows = run_ac(
      box_mesh(4, 3, 5, 0.01),
      ac_job(3, 1e6, lossy(4, sigma),
             R"({"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "POT_OR_CHARGE": 0, "TIME_ID": 3}},
                {"EPOTSUF": {"SERIES_ID": 2, "SMAT_ID": 8, "POT_OR_CHARGE": 1}})",
             {{std::abs(I), std::arg(I) * 180 / kPi}}));
  ASSERT_EQ(rows.size(), 2u);
  const COMPLEX V = I / COMPLEX(sigma * A / d, w * 4 * kEps0 * A / d);
  EXPECT_NEAR(std::abs(rows[0].potential - V) / std::abs(V), 0.0, 1e-5);
  EXPECT_NEAR(std::abs(rows[0].flow - I) / std::abs(I), 0.0, 1e-5);
  EXPECT_NEAR(std::abs(rows[1].flow + I) / std::abs(I), 0.0, 1e-5);
}

// A quarter of a lossy coaxial line a = 1 cm, b = 3 cm, held at V between
// its conductors: I = V (sigma + j w eps) (pi / 2) L / ln(b/a), the
// polygonal circles converging at second order in both parts.
TEST_F(ScalarAcJobTest, LossyCoaxialLineConvergesAtSecondOrder) {
  const double a = 0.01, b = 0.03, t = 0.005, f = 2e6, w = 2 * kPi * f, sigma = 3e-4;
  const COMPLEX exact = COMPLEX(sigma, w * 2 * kEps0) * (0.5 * kPi * t / std::log(b / a));
  std::vector<double> errors;
  for (int m : {2, 4, 8}) {
    const std::vector<AC_ROW> rows = run_ac(
        quarter_ring_mesh(a, b, t, m, nullptr),
        ac_job(3, f, lossy(2, sigma) + R"(, {"MAT_ID": 2})",
               R"({"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "POT_OR_CHARGE": 1, "TIME_ID": 3}},
                  {"EPOTSUF": {"SERIES_ID": 2, "SMAT_ID": 8, "POT_OR_CHARGE": 1}})",
               {{1, 0}}));
    ASSERT_EQ(rows.size(), 2u);
    errors.push_back(std::abs(rows[0].flow / exact - 1.0));
    std::printf("lossy coax m=%d I=%.6e%+.6ej exact=%.6e%+.6ej error=%.3e\n", m, rows[0].flow.real(),
                rows[0].flow.imag(), exact.real(), exact.imag(), errors.back());
  }
  EXPECT_LT(errors.back(), 5e-3);
  for (size_t i = 1; i < errors.size(); ++i) {
    const double order = std::log2(errors[i - 1] / errors[i]);
    std::printf("lossy coax order %.2f\n", order);
    EXPECT_GT(order, 1.7);
  }
}

// A plate held by a phasor, POTNODE nodes on the other plate at half of it
// and a volume source inside: what the volume source puts in leaves
// through the two held sources, in real and imaginary part.
TEST_F(ScalarAcJobTest, HeldSourcesTakeWhatAVolumeSourcePutsIn) {
  const std::vector<AC_ROW> rows = run_ac(
      box_mesh(4, 3, 5, 0.01),
      ac_job(3, 1e6, lossy(4, 2e-4),
             R"({"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "POT_OR_CHARGE": 1, "TIME_ID": 3}},
                {"POTNODE": {"SERIES_ID": 2, "SMAT_ID": 8, "TIME_ID": 3, "NODE_IDS": [101, 102, 106],
                             "POTENTIALS": [0.5, 0.5, 0.5]}},
                {"EPOTVOL": {"SERIES_ID": 3, "TIME_ID": 4, "ELEM_IDS": [30], "CHARGES": [1e-5]}})",
             {{10, 0}, {1, 40}}));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_NEAR(std::abs(rows[1].potential - COMPLEX(5, 0)), 0.0, 1e-9);
  EXPECT_NEAR(std::abs(rows[2].flow - std::polar(1e-5, 40 * kPi / 180)), 0.0, 1e-11);
  EXPECT_NEAR(std::abs(rows[0].flow + rows[1].flow + rows[2].flow), 0.0, 1e-5 * std::abs(rows[0].flow));
}

// A quarter ring a < r < b (curved: no mesh carries its field exactly). At
// 1 mHz the displacement current is 1e-18 of the conduction current: the
// AC current is the static conduction run's, in phase with V. Without
// conductivity it is j w V times the static electro-static charge per volt.
TEST_F(ScalarAcJobTest, LimitsAreTheStaticAnalysesOfTheSameMesh) {
  const double a = 0.01, b = 0.02, t = 0.004;
  const std::string mesh = quarter_ring_mesh(a, b, t, 4, nullptr);
  const std::string ends =
      R"({"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 9, "POT_OR_CHARGE": 1, "TIME_ID": 1}},
         {"EPOTSUF": {"SERIES_ID": 2, "SMAT_ID": 10, "POT_OR_CHARGE": 1, "TIME_ID": 2}})";
  const std::string ac_ends =
      R"({"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 9, "POT_OR_CHARGE": 1, "TIME_ID": 3}},
         {"EPOTSUF": {"SERIES_ID": 2, "SMAT_ID": 10, "POT_OR_CHARGE": 1}})";
  const std::string other = R"(, {"MAT_ID": 2})";

  const std::vector<ROW> conduction = run(mesh, job(3, 1, lossy(3, 5.8e7) + other, ends));
  ASSERT_EQ(conduction.size(), 2u);
  const std::vector<AC_ROW> slow = run_ac(mesh, ac_job(3, 1e-3, lossy(3, 5.8e7) + other, ac_ends, {{1, 0}}));
  ASSERT_EQ(slow.size(), 2u);
  EXPECT_NEAR(slow[0].flow.real() / conduction[0].flow, 1.0, 1e-5);
  EXPECT_NEAR(slow[0].phase, 0.0, 1e-6);

  const double f = 5e4, w = 2 * kPi * f;
  const std::vector<ROW> charge = run(mesh, job(2, 1, lossy(3, 0) + other, ends));
  ASSERT_EQ(charge.size(), 2u);
  const std::vector<AC_ROW> dielectric = run_ac(mesh, ac_job(3, f, lossy(3, 0) + other, ac_ends, {{2, 0}}));
  ASSERT_EQ(dielectric.size(), 2u);
  EXPECT_NEAR(std::abs(dielectric[0].flow - COMPLEX(0, w * 2 * charge[0].flow)) /
                  (w * 2 * std::fabs(charge[0].flow)),
              0.0, 1e-5);
  EXPECT_NEAR(dielectric[0].phase, 90.0, 1e-3);
}

// The result document and the listing show every output phase as a step:
// the sources at Re(X e^(j phase)), and their phasors once.
TEST_F(ScalarAcJobTest, ResultDocumentFollowsThePhases) {
  const double f = 1e6, w = 2 * kPi * f, A = 0.04 * 0.03, d = 0.05, sigma = 2e-4;
  const COMPLEX current = std::polar(2.0, 0.5) * COMPLEX(sigma * A / d, w * 4 * kEps0 * A / d);
  run(box_mesh(4, 3, 5, 0.01),
      ac_job(3, f, lossy(4, sigma), plates, {{2.0, 0.5 * 180 / kPi}}, "",
             R"("INITIAL_PHASE": 0, "LAST_PHSE": 180, "PHASE_INTERVAL": 45)"));
  Json::Value doc;
  std::istringstream text(read_text_file(path("output.json")));
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &doc, nullptr));
  const Json::Value& source = doc["postData"]["electrostatic"]["sourceData"][0];
  ASSERT_EQ(source["current"].size(), 5u) << doc.toStyledString();
  for (Json::ArrayIndex i = 0; i < 5; ++i) {
    const double phase = kPi / 4 * i;
    EXPECT_NEAR(source["current"][i].asDouble(), (current * std::polar(1.0, phase)).real(),
                1e-5 * std::abs(current));
  }
  EXPECT_NEAR(source["currentPhasor"][1].asDouble(), current.imag(), 1e-5 * std::abs(current));
  // The listing's rows of phase 90 degrees, the third step.
  const std::string output = read_text_file(path("output"));
  size_t at = output.find("Step No.");
  for (int k = 0; k < 2; ++k) at = output.find("Step No.", at + 1);
  ASSERT_NE(at, std::string::npos);
  const std::vector<ROW> rows = source_rows(output.substr(at));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NEAR(rows[0].flow, (current * COMPLEX(0, 1)).real(), 1e-5 * std::abs(current));
  EXPECT_NEAR(rows[0].value, (std::polar(2.0, 0.5) * COMPLEX(0, 1)).real(), 1e-5);
}


// base with its first from replaced by to.
std::string with(std::string base, const std::string& from, const std::string& to) {
  const size_t at = base.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) base.replace(at, from.size(), to);
  return base;
}

// The plain heat tables (HEAT 2) of the file "heat": per table its time
// and the element densities Q (W/m3) by element number.
struct HEAT_TABLE {
  double time;
  std::vector<std::pair<int, double>> density;
};

std::vector<HEAT_TABLE> heat_tables(const std::string& text) {
  std::vector<HEAT_TABLE> tables;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    double time = 0.0, x = 0.0, y = 0.0, z = 0.0, q = 0.0;
    int id = 0, mat = 0;
    if (std::sscanf(line.c_str(), "Time=%lf", &time) == 1) {
      tables.push_back({time, {}});
    } else if (!tables.empty() &&
               std::sscanf(line.c_str(), "%d %d %lf %lf %lf %lf", &id, &mat, &x, &y, &z, &q) == 6) {
      tables.back().density.emplace_back(id, q);
    }
  }
  return tables;
}

// The total of the listing "Total Joule heatin loss ( 1 cycle average )".
double listed_average_loss(const std::string& output) {
  const size_t at = output.find("Total Joule heatin loss ( 1 cycle average )");
  if (at == std::string::npos) return -1.0;
  const size_t total = output.find("Total ", at + 10);
  double q = -1.0;
  if (total != std::string::npos) std::sscanf(output.c_str() + total, "Total %lf", &q);
  return q;
}

std::string with_heat_table(const std::string& input, const char* output_files) {
  std::string s = input;
  const std::string none = R"("POST_DATA_FILE": "NONE")";
  s.replace(s.find(none), none.size(),
            std::string(R"("POST_DATA_FILE": "GMSH")") + output_files +
                R"(}, "10_3_Post_Files": {"MESH": 1, "HEAT": 2)");
  return s;
}

// The Joule heat of the lossy plates (uniform field V / d) in both kinds:
// with AVERAGE the one table holds the cycle average 1/2 sigma |V / d|^2 in
// every element and the listing 1/2 G |V|^2, which is also 1/2 Re(V I*) of
// the listed phasors (the displacement current carries none); per phase
// the tables hold sigma Re(V e^(j p) / d)^2, whose mean over four phases a
// quarter period apart is the cycle average again.
TEST_F(ScalarAcJobTest, CycleAverageJouleHeatIsHalfSigmaESquared) {
  const double A = 0.04 * 0.03, d = 0.05, f = 1e6, sigma = 2e-4, V = 3.0, phase = 30.0;
  const double average = 0.5 * sigma * V * V / (d * d);
  for (int statik : {3, 2}) {
    SCOPED_TRACE(statik);
    const std::string base = ac_job(statik, f, lossy(4, sigma), plates, {{V, phase}});
    const std::vector<AC_ROW> rows = run_ac(box_mesh(4, 3, 5, 0.01), with_heat_table(base, R"(, "AVERAGE": 1)"));
    ASSERT_EQ(rows.size(), 2u);
    const std::vector<HEAT_TABLE> tables = heat_tables(read_text_file(path("heat")));
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_NEAR(tables[0].time, 1.0 / f, 1e-6 / f);
    ASSERT_EQ(tables[0].density.size(), 60u);
    for (const auto& [id, q] : tables[0].density) EXPECT_NEAR(q / average, 1.0, 1e-9) << id;
    const std::string output = read_text_file(path("output"));
    const double loss = listed_average_loss(output);
    EXPECT_NEAR(loss / (0.5 * sigma * A / d * V * V), 1.0, 1e-5);
    // The listed flow of STATIC 2 is the charge Q = I / (j w).
    const COMPLEX I = statik == 3 ? rows[0].flow : rows[0].flow * COMPLEX(0, 2 * kPi * f);
    EXPECT_NEAR(loss / (0.5 * (rows[0].potential * std::conj(I)).real()), 1.0, 1e-5);
    EXPECT_EQ(output.find("***  Sources   ***"), std::string::npos) << "no per-phase listing";
  }

  run(box_mesh(4, 3, 5, 0.01),
      with_heat_table(ac_job(3, f, lossy(4, sigma), plates, {{V, phase}}, "",
                             R"("INITIAL_PHASE": 0, "LAST_PHSE": 270, "PHASE_INTERVAL": 90)"),
                      ""));
  const std::vector<HEAT_TABLE> tables = heat_tables(read_text_file(path("heat")));
  ASSERT_EQ(tables.size(), 4u);
  double mean = 0.0;
  for (int k = 0; k < 4; ++k) {
    const double p = (phase + 90.0 * k) * kPi / 180;
    const double E = V * std::cos(p) / d;
    ASSERT_FALSE(tables[k].density.empty());
    EXPECT_NEAR(tables[k].density[7].second, sigma * E * E, 1e-9 * average) << k;
    mean += 0.25 * tables[k].density[7].second;
  }
  EXPECT_NEAR(mean / average, 1.0, 1e-9);
}

// On the curved lossy coax the listed cycle-average loss is 1/2 Re(V I*)
// of the listed phasors on every mesh (to the digits of WIDE), and converges to the closed form
// 1/2 V^2 sigma (pi / 2) L / ln(b / a) at second order.
TEST_F(ScalarAcJobTest, CoaxialCycleAverageLossConvergesAtSecondOrder) {
  const double a = 0.01, b = 0.03, t = 0.005, f = 2e6, sigma = 3e-4;
  const double exact = 0.5 * sigma * 0.5 * kPi * t / std::log(b / a);
  std::vector<double> errors;
  for (int m : {2, 4, 8}) {
    const std::vector<AC_ROW> rows = run_ac(
        quarter_ring_mesh(a, b, t, m, nullptr),
        with_heat_table(ac_job(3, f, lossy(2, sigma) + R"(, {"MAT_ID": 2})",
                               R"({"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "POT_OR_CHARGE": 1, "TIME_ID": 3}},
                                  {"EPOTSUF": {"SERIES_ID": 2, "SMAT_ID": 8, "POT_OR_CHARGE": 1}})",
                               {{1, 0}}),
                        R"(, "AVERAGE": 1, "WIDE": 1)"));
    ASSERT_EQ(rows.size(), 2u);
    const double loss = listed_average_loss(read_text_file(path("output")));
    EXPECT_NEAR(loss / (0.5 * (rows[0].potential * std::conj(rows[0].flow)).real()), 1.0, 1e-7);
    errors.push_back(std::fabs(loss / exact - 1.0));
    std::printf("lossy coax m=%d average loss %.6e W, closed form %.6e W, error %.3e\n", m, loss, exact,
                errors.back());
  }
  for (size_t i = 1; i < errors.size(); ++i) {
    const double order = std::log2(errors[i - 1] / errors[i]);
    std::printf("lossy coax average loss order %.2f\n", order);
    EXPECT_GT(order, 1.7);
  }
}

// An AC job reads no output steps: a block 9 it holds is passed over and
// named in the check listing.
TEST_F(ScalarAcJobTest, OutputStepsOfAnAcJobAreNamedAsUnread) {
  const std::string input = with(ac_job(3, 1e6, lossy(4, 2e-4), plates, {{1, 0}}), R"("10_1_Input_Files")",
                                 R"("9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]}, "10_1_Input_Files")");
  EXPECT_EQ(run_ac(box_mesh(2, 2, 2, 0.01), input).size(), 2u);
  EXPECT_NE(read_text_file(path("check"))
                .find("MESSAGE: '9_Output_Step' is not read by an AC job: its output phases are those "
                      "of '8_2_Calculation_Frequency'."),
            std::string::npos);
}

// Inputs the AC variant cannot honour, each refused naming what to change.
TEST_F(ScalarAcJobTest, RefusesWhatItCannotHonour) {
  const std::string base = ac_job(3, 50, lossy(4, 1), plates, {{1, 0}});
  const std::string no_post = R"("POST_DATA_FILE": "NONE")";
  const struct {
    const char* what;
    std::string input;
    const char* message;
  } cases[] = {
      {"a source that is no phasor",
       with(base, R"("SMAT_ID": 8, "POT_OR_CHARGE": 1})", R"("SMAT_ID": 8, "POT_OR_CHARGE": 1, "TIME_ID": 1})"),
       "EPOTSUF SERIES_ID 2: TIME_ID 1 is not a harmonic at the AC frequency"},
      {"heat conduction",
       ac_job(4, 50, R"({"MAT_ID": 1, "thermal_properties": {"THERMAL_CONDUCTIVITY": 2}})",
              R"({"TEMPSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "TYPE": 0, "TIME_ID": 3}})", {{1, 0}}),
       "The steady heat-conduction analysis (STATIC 4) has no AC form: set AC 0"},
      {"an analysis variant", with(job(3, 1, lossy(4, 1), plates, {1}), "\"STATIC\": 3}", "\"STATIC\": 3, \"AC\": 3}"),
       "The analysis variant of AC or TRANSIENT in \"2_Analysis_Type\""},
      // An AC job has no output steps for the transform to take.
      {"a transform of stored steps",
       with(base, no_post, R"("POST_DATA_FILE": "GMSH", "POST_FFT": {"FFT_TYPE": 1, "FREQUENCY": 50})"),
       "POST_FFT of \"10_2_Output_Files\" transforms the stored steps of static and transient runs"},
      {"cycle averages of the field's vectors",
       with(base, no_post, R"("POST_DATA_FILE": "GMSH", "AVERAGE": 1}, "10_3_Post_Files": {"MESH": 1, "E": 1)"),
       "The post records E of \"10_3_Post_Files\" have nothing to write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string message;
    EXPECT_NE(refused(box_mesh(2, 2, 2, 0.01), c.input, &message), 0);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

}  // namespace
