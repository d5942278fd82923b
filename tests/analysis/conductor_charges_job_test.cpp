// Whole jobs of the analysis variants with electric-field terms: the rod of
// examples/ac-rod loses in AC 3, -2, -3, -5 and -6 what AC 1 and the closed
// form give,
// its conductor gets the faces where it meets the dielectric, the halves of
// a split ring carry equal and opposite charges whatever the tree gauge, and
// what stays refused says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <map>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/coil_inductance_forms.h"
#include "support/gauss_legendre.h"
#include "support/job_fixture.h"
#include "support/ogrid_mesh.h"

namespace {

const std::string EXAMPLES = std::string(QVX_SOURCE_DIR) + "/examples/";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The number after marker on the first line that holds it, or NaN.
double number_after(const std::string& text, const std::string& marker) {
  const size_t at = text.find(marker);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(text.c_str() + at + marker.size(), nullptr);
}

// Cycle-average loss of a rod of radius a per length in a long coil of
// H0 = 1e5 A/m: pi a H0^2 / sigma Re(k J1(k a) / J0(k a)), k = (1 - j) / delta.
double rod_loss_per_length(double sigma, double radius) {
  const auto bessel_j = [](int order, std::complex<double> z) {
    std::complex<double> term = order == 0 ? 1.0 : z / 2.0, sum = term;
    for (int m = 1; m < 60; ++m) {
      term *= -(z * z / 4.0) / (static_cast<double>(m) * (m + order));
      sum += term;
    }
    return sum;
  };
  const double mu0 = 4e-7 * M_PI, w = 2.0 * M_PI * 50.0;
  const std::complex<double> k = std::complex<double>(1.0, -1.0) / std::sqrt(2.0 / (w * mu0 * sigma));
  return std::fabs(M_PI * radius * 1e10 / sigma *
                   (k * bessel_j(1, k * radius) / bessel_j(0, k * radius)).real());
}

class ConductorChargeJobTest : public JobFolderTest {
 protected:
  int32_t run(const std::string& mesh, const std::string& job) {
    write_text_file(path("pre_geom"), mesh);
    write_text_file(path("job.json"), job);
    return run_batch_job(folder());
  }
};

// The potential block and the outer boundary the charge listing needs:
// node potentials, free on the natural outer boundary.
std::string with_node_potentials(std::string job, const std::string& ac) {
  job = replaced(job, R"("AC": 1})", std::string(R"("AC": )") + ac + "}");
  job = replaced(job, R"("10_1_Input_Files")",
                 "\"3_Potential_Gauge_Conditions\": {\"POTENTIAL\": 2},\n  \"10_1_Input_Files\"");
  return replaced(job, R"("FAR_BOUNDARY_CONDITION": 1,)",
                  R"("FAR_BOUNDARY_CONDITION": 1, "PHI_BOUNDARY_CONDITION": 1,)");
}

struct CHARGE {
  double re = std::nan(""), im = std::nan("");
};

// The phasor rows of the averaged listing "Surface charges on conductors",
// by MAT_ID.
std::map<int, CHARGE> charge_phasors(const std::string& output) {
  std::map<int, CHARGE> charges;
  const size_t at = output.find("******  Surface charges on conductors");
  if (at == std::string::npos) return charges;
  std::istringstream rows(output.substr(output.find("real, imaginary part\n", at) + 21));
  std::string line;
  while (std::getline(rows, line)) {
    int mat = 0;
    CHARGE q;
    if (std::sscanf(line.c_str(), " %d : %lf %lf", &mat, &q.re, &q.im) != 3) break;
    charges[mat] = q;
  }
  return charges;
}

TEST_F(ConductorChargeJobTest, TheListingVariantsLoseTheAcOneLossOfTheRod) {
  const std::string mesh = read_text_file(EXAMPLES + "ac-rod/pre_geom");
  const std::string job = read_text_file(EXAMPLES + "ac-rod/job.json");
  ASSERT_EQ(run(mesh, job), 0) << read_text_file(path("stderr"));
  const double ac1 = number_after(read_text_file(path("output")), "        Total       ");
  // The quarter slice of 1 cm of the rod of radius 2 cm: 2.323 W.
  const double closed = rod_loss_per_length(3.5e7, 0.02) * 0.01 / 4.0;
  EXPECT_NEAR(ac1, closed, 0.005 * closed);
  // AC -6 wrote no permittivity block, so the potential in the air had no
  // equation: its electric energy was 1e10 times AC -2's. AC 3 and -3 (one
  // variant) take their gauge variable into the potential.
  double electric_of_ac_2 = std::nan("");
  for (const char* ac : {"-2", "-5", "-6", "3", "-3"}) {
    SCOPED_TRACE(std::string("AC ") + ac);
    const std::string variant = with_node_potentials(job, ac);
    ASSERT_EQ(run(mesh, variant), 0) << read_text_file(path("stderr"));
    // The integral averages take V as well as A: the rod's loss is the AC 1
    // loss (5 digits listed against 5).
    const std::string output = read_text_file(path("output"));
    const size_t table = output.find("*** Integral average quantities in regions");
    ASSERT_NE(table, std::string::npos);
    std::istringstream row(output.substr(output.find("         Total      ", table)));
    std::string label;
    double magnetic = 0.0, electric = 0.0, joule = 0.0;
    row >> label >> magnetic >> electric >> joule;
    EXPECT_NEAR(joule, ac1, 1e-4 * ac1);
    // The variants differ in their gauge terms only: one electric field,
    // so one electric energy (9.2e-18 J).
    if (std::isnan(electric_of_ac_2)) electric_of_ac_2 = electric;
    EXPECT_GT(electric, 0.0);
    EXPECT_NEAR(electric, electric_of_ac_2, 1e-3 * electric_of_ac_2);
    EXPECT_NEAR(number_after(output, "        Total       "), ac1, 1e-4 * ac1);
    // The rod meets the air on its 8 outer faces; the planes x = 0 and
    // y = 0 and the slice's ends are outer faces, not interfaces.
    EXPECT_NE(read_text_file(path("check")).find("Conductor MAT_ID 3: 8 surface faces for its charge"),
              std::string::npos);
    // The mirror across x = y turns the coil's current round: the whole
    // rod's charge is its own opposite, against some 4e-15 C on each half
    // of the split ring below (it lists 1e-17 C, the solver's tolerance).
    const std::map<int, CHARGE> charges = charge_phasors(output);
    ASSERT_EQ(charges.count(3), 1u) << output;
    EXPECT_LT(std::hypot(charges.at(3).re, charges.at(3).im), 5e-17);
    // Post-processing alone takes the faces from the stored mesh and lists
    // the same charge.
    ASSERT_EQ(run(mesh, replaced(replaced(variant, R"("PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,)",
                                          R"("PRE_PROCESSING": 0, "MAKE_SYSTEM_MATRICES": 0,)"),
                                 R"("SOLVE_EQUATION": 1, "POST_PROCESSING": 1})",
                                 R"("SOLVE_EQUATION": 0, "POST_PROCESSING": 1})")),
              0)
        << read_text_file(path("stderr"));
    EXPECT_NE(read_text_file(path("check")).find("Conductor MAT_ID 3: 8 surface faces for its charge"),
              std::string::npos);
    const std::map<int, CHARGE> again = charge_phasors(read_text_file(path("output")));
    ASSERT_EQ(again.count(3), 1u);
    EXPECT_EQ(again.at(3).re, charges.at(3).re);
    EXPECT_EQ(again.at(3).im, charges.at(3).im);
  }
}

// The rod of ac-rod cut into a ring of two halves with a dielectric gap at
// 45 degrees and air inside: elements of material 3 whose centre lies
// within hole (1 cm) of both planes become air (2), those at angles from
// 33.75 to 56.25 degrees the gap (6), those above 56.25 degrees the second
// half (5).
std::string split_ring(const std::string& mesh, double hole = 0.01) {
  std::istringstream in(mesh);
  std::ostringstream out;
  std::string line;
  std::vector<double> x, y;
  bool grid = false, conc = false;
  while (std::getline(in, line)) {
    if (line == "GRID") grid = true, conc = false;
    else if (line == "CONC") grid = false, conc = true;
    else if (line == "-1") grid = false;
    else if (grid) {
      int id;
      double px, py, pz;
      if (std::sscanf(line.c_str(), "%d %lf %lf %lf", &id, &px, &py, &pz) == 4) {
        if (static_cast<size_t>(id) >= x.size()) x.resize(id + 1), y.resize(id + 1);
        x[id] = px, y[id] = py;
      }
    } else if (conc) {
      std::istringstream fields(line);
      int id, type, mat, n;
      fields >> id >> type >> mat;
      if (type == 308 && mat == 3) {
        double cx = 0.0, cy = 0.0;
        std::vector<int> ns;
        while (fields >> n) ns.push_back(n), cx += x[n] / 8.0, cy += y[n] / 8.0;
        const double angle = std::atan2(cy, cx) * 180.0 / M_PI;
        const int to = cx < hole && cy < hole ? 2 : angle < 33.75 ? 3 : angle > 56.25 ? 5 : 6;
        std::ostringstream edited;
        edited << id << " 308 " << to;
        for (int k : ns) edited << " " << k;
        line = edited.str();
      }
    }
    out << line << "\n";
  }
  return out.str();
}

// examples/split-ring-charges: the halves are mirror images across x = y,
// where the coil's current runs the other way round, so Q5 = -Q3; the tree
// gauge is no physics, so every gauge gives the same charges (the listed
// ones before the node potentials entered the tree and the averages: ten
// times apart between TREE_GAUGE -1 and 0, and of one sign on both halves).
// AC 3 (the Darwin variant) once listed charges that followed the tree
// (1.9e-14 and 6e-15 C, one sign, for TREE_GAUGE 0), and with its gauge
// variable in the potential 50 times too little, as the conductor nodes of
// the slice's faces took a gauge variable of their own there.
// FAR_BOUNDARY_CONDITION 3 leaves A and V free on the outer faces as 1
// with PHI_BOUNDARY_CONDITION 1 does and only keeps the outer edges out of
// the tree: the same charges. With every permittivity doubled the field
// outside the conductors stays and every charge doubles.
TEST_F(ConductorChargeJobTest, TheHalvesOfASplitRingCarryOppositeChargesWhateverTheGauge) {
  const std::string mesh = read_text_file(EXAMPLES + "split-ring-charges/pre_geom");
  const std::string job = read_text_file(EXAMPLES + "split-ring-charges/job.json");
  CHARGE first;
  double first_loss = std::nan("");
  for (const char* ac : {"-2", "-5", "-6", "3"}) {
    for (const char* gauge : {"-1", "0", "1", "3", "far 3"}) {
      SCOPED_TRACE(std::string("AC ") + ac + ", TREE_GAUGE " + gauge);
      std::string variant = replaced(job, R"("AC": -2})", std::string(R"("AC": )") + ac + "}");
      if (std::string(gauge) == "far 3")
        variant = replaced(variant, R"("FAR_BOUNDARY_CONDITION": 1,)", R"("FAR_BOUNDARY_CONDITION": 3,)");
      else
        variant = replaced(variant, R"("TREE_GAUGE": 0})", std::string(R"("TREE_GAUGE": )") + gauge + "}");
      ASSERT_EQ(run(mesh, variant), 0) << read_text_file(path("stderr"));
      // Each half: 3 sectors of 4 rings: 3 faces to the air inside, 3 to
      // the air outside, 4 to the gap.
      const std::string check = read_text_file(path("check"));
      EXPECT_NE(check.find("Conductor MAT_ID 3: 10 surface faces for its charge"),
                std::string::npos);
      EXPECT_NE(check.find("Conductor MAT_ID 5: 10 surface faces for its charge"),
                std::string::npos);
      EXPECT_EQ(check.find("Conductor MAT_ID 6"), std::string::npos);
      const std::string output = read_text_file(path("output"));
      const std::map<int, CHARGE> q = charge_phasors(output);
      ASSERT_EQ(q.size(), 2u) << output;
      const CHARGE q3 = q.at(3), q5 = q.at(5);
      const double size = std::hypot(q3.re, q3.im);
      EXPECT_GT(size, 1e-15);
      EXPECT_NEAR(q5.re, -q3.re, 0.01 * size);
      EXPECT_NEAR(q5.im, -q3.im, 0.01 * size);
      if (std::isnan(first.re)) first = q3, first_loss = number_after(output, "        Total       ");
      EXPECT_NEAR(q3.re, first.re, 0.01 * size);
      EXPECT_NEAR(q3.im, first.im, 0.01 * size);
      EXPECT_NEAR(number_after(output, "        Total       "), first_loss, 1e-4 * first_loss);
    }
  }
  std::string doubled = replaced(job, R"("EPS": 4)", R"("EPS": 8)");
  for (const char* mat : {"1", "2"})
    doubled = replaced(doubled, std::string(R"({"MAT_ID": )") + mat + R"(, "MagneticProperty": {"MU": 1}})",
                       std::string(R"({"MAT_ID": )") + mat +
                           R"(, "MagneticProperty": {"MU": 1}, "ElectricProperty": {"permittivity": {"EPS": 2}}})");
  for (int k = 0; k < 2; ++k)
    doubled = replaced(doubled, R"({"conductivity": {"SIGMA": 3.5e7}}})",
                       R"({"conductivity": {"SIGMA": 3.5e7}, "permittivity": {"EPS": 2}}})");
  ASSERT_EQ(run(mesh, doubled), 0) << read_text_file(path("stderr"));
  const std::map<int, CHARGE> q = charge_phasors(read_text_file(path("output")));
  ASSERT_EQ(q.size(), 2u);
  EXPECT_NEAR(q.at(3).im, 2.0 * first.im, 2e-3 * std::fabs(first.im));
  EXPECT_NEAR(q.at(5).im, -2.0 * first.im, 2e-3 * std::fabs(first.im));
}

// A non-symmetric AC system of the variants holds their symmetric system in
// both triangles, so it lists the symmetric charges and loss; AC -4, whose
// conductor gauge terms couple one way, lists them too. It once kept
// the permittivity couplings of A and V (and of A and the gauge variable)
// on one side of the pattern: whether a coupling entered the A row or the
// V row followed the numbering, and AC -2 listed Q3 = -2.3e-14 and Q5 =
// -1.2e-14 C, AC -5 -2.2e-14 and -6.8e-15 C, against -3.96e-15 and
// +3.96e-15 C (imaginary parts). AC -4 lost 154 W with its gauge variable
// in the V rows of the conductors taken real (a term among terms over j w).
TEST_F(ConductorChargeJobTest, NonSymmetricAcSystemsListTheSymmetricCharges) {
  const std::string mesh = read_text_file(EXAMPLES + "split-ring-charges/pre_geom");
  const std::string job = read_text_file(EXAMPLES + "split-ring-charges/job.json");
  ASSERT_EQ(run(mesh, job), 0) << read_text_file(path("stderr"));
  const std::string symmetric = read_text_file(path("output"));
  const std::map<int, CHARGE> expected = charge_phasors(symmetric);
  ASSERT_EQ(expected.size(), 2u);
  const double size = std::hypot(expected.at(3).re, expected.at(3).im);
  const double loss = number_after(symmetric, "        Total       ");
  for (const char* ac : {"-2", "-5", "-6", "3", "-4"}) {
    SCOPED_TRACE(std::string("AC ") + ac);
    const std::string variant =
        replaced(replaced(job, R"("AC": -2})", std::string(R"("AC": )") + ac + "}"),
                 R"("TREE_GAUGE": 0})", R"("TREE_GAUGE": 0, "MATRIX_ASYMMETRICITY": 1})");
    ASSERT_EQ(run(mesh, variant), 0) << read_text_file(path("stderr"));
    const std::string output = read_text_file(path("output"));
    const std::map<int, CHARGE> q = charge_phasors(output);
    ASSERT_EQ(q.size(), 2u) << output;
    for (int mat : {3, 5}) {
      EXPECT_NEAR(q.at(mat).re, expected.at(mat).re, 1e-3 * size) << mat;
      EXPECT_NEAR(q.at(mat).im, expected.at(mat).im, 1e-3 * size) << mat;
    }
    EXPECT_NEAR(number_after(output, "        Total       "), loss, 1e-5 * loss);
  }
  // The whole rod under AC -4 loses the closed form's 2.323 W.
  const std::string rod = with_node_potentials(read_text_file(EXAMPLES + "ac-rod/job.json"), "-4");
  ASSERT_EQ(run(read_text_file(EXAMPLES + "ac-rod/pre_geom"),
                replaced(rod, R"("POTENTIAL": 2})", R"("POTENTIAL": 2, "MATRIX_ASYMMETRICITY": 1})")),
            0)
      << read_text_file(path("stderr"));
  const double closed = rod_loss_per_length(3.5e7, 0.02) * 0.01 / 4.0;
  EXPECT_NEAR(number_after(read_text_file(path("output")), "        Total       "), closed, 0.005 * closed);
}

// The slice with its one layer of elements split in two at mid-height: the
// interface nodes at z = 0.005 lie on no outer face (on one layer every
// node does). Hexahedra and the vertical coil faces (11, 13) split; the
// faces at z = 0 and 0.01 stay.
std::string two_layers(const std::string& mesh) {
  std::istringstream in(mesh);
  std::map<int, std::array<double, 3>> grid;
  std::vector<std::vector<int>> conc;
  std::string line, part = "";
  while (std::getline(in, line)) {
    if (line == "GRID" || line == "CONC") { part = line; continue; }
    if (line == "-1") { part = ""; continue; }
    std::istringstream f(line);
    if (part == "GRID") {
      int id;
      std::array<double, 3> x{};
      if (f >> id >> x[0] >> x[1] >> x[2]) grid[id] = x;
    } else if (part == "CONC") {
      std::vector<int> e;
      for (int v; f >> v;) e.push_back(v);
      if (!e.empty()) conc.push_back(e);
    }
  }
  std::map<int, int> mid;  // bottom node -> the node above it at mid-height
  int next = grid.rbegin()->first + 1;
  for (const auto& e : conc)
    if (e[1] == 308)
      for (int k = 3; k < 7; ++k)
        if (!mid.count(e[k])) {
          const auto& b = grid[e[k]];
          grid[next] = {b[0], b[1], (b[2] + grid[e[k + 4]][2]) / 2.0};
          mid[e[k]] = next++;
        }
  std::map<int, int> below;
  for (const auto& e : conc)
    if (e[1] == 308)
      for (int k = 3; k < 7; ++k) below[e[k + 4]] = e[k];
  int id = 0;
  for (const auto& e : conc) id = std::max(id, e[0]);
  std::ostringstream out;
  out.precision(17);
  out << "GRID\n";
  for (const auto& [n, x] : grid) out << n << " " << x[0] << " " << x[1] << " " << x[2] << "\n";
  out << "-1\nCONC\n";
  const auto row = [&out](int number, const std::vector<int>& e, const std::vector<int>& nodes) {
    out << number << " " << e[1] << " " << e[2];
    for (int n : nodes) out << " " << n;
    out << "\n";
  };
  for (const auto& e : conc) {
    std::vector<int> lower, upper;
    if (e[1] == 308) {
      for (int k = 3; k < 7; ++k) lower.push_back(e[k]);
      for (int k = 3; k < 7; ++k) lower.push_back(mid[e[k]]);
      for (int k = 3; k < 7; ++k) upper.push_back(mid[e[k]]);
      for (int k = 7; k < 11; ++k) upper.push_back(e[k]);
    } else if (e[1] == 204 && (e[2] == 11 || e[2] == 13)) {
      for (int k = 3; k < 7; ++k) {
        const bool bottom = mid.count(e[k]) != 0;
        lower.push_back(bottom ? e[k] : mid[below[e[k]]]);
        upper.push_back(bottom ? mid[e[k]] : e[k]);
      }
    } else {
      row(e[0], e, std::vector<int>(e.begin() + 3, e.end()));
      continue;
    }
    row(e[0], e, lower);
    row(++id, e, upper);
  }
  out << "-1\n";
  return out.str();
}

// The ring is long in z (H x n = 0 on the slice's faces): two layers give
// the one layer's charges, in every variant.
TEST_F(ConductorChargeJobTest, TwoLayersOfTheSplitRingListItsCharges) {
  const std::string mesh = read_text_file(EXAMPLES + "split-ring-charges/pre_geom");
  const std::string job = read_text_file(EXAMPLES + "split-ring-charges/job.json");
  ASSERT_EQ(run(mesh, job), 0) << read_text_file(path("stderr"));
  const CHARGE one = charge_phasors(read_text_file(path("output"))).at(3);
  const std::string doubled = two_layers(mesh);
  for (const char* ac : {"-2", "-5", "-6", "3"}) {
    SCOPED_TRACE(std::string("AC ") + ac);
    ASSERT_EQ(run(doubled, replaced(job, R"("AC": -2})", std::string(R"("AC": )") + ac + "}")), 0)
        << read_text_file(path("stderr"));
    EXPECT_NE(read_text_file(path("check")).find("Conductor MAT_ID 3: 20 surface faces for its charge"),
              std::string::npos);
    const std::map<int, CHARGE> q = charge_phasors(read_text_file(path("output")));
    ASSERT_EQ(q.size(), 2u);
    const double size = std::hypot(one.re, one.im);
    EXPECT_NEAR(q.at(3).im, one.im, 0.01 * size);
    EXPECT_NEAR(q.at(5).im, -one.im, 0.01 * size);
    EXPECT_NEAR(q.at(3).re, one.re, 0.01 * size);
  }
}

// The halves close no loop of current, so every gauge leaves them the same
// eddy currents: the axis tree once fixed air paths between nodes of one
// half, a physical line integral when the conductors keep all their edge
// unknowns, and gave five times the loss. The whole rod is the closed form
// with every gauge.
TEST_F(ConductorChargeJobTest, EveryTreeGaugeGivesTheSplitRingOneLoss) {
  const std::string rod = read_text_file(EXAMPLES + "ac-rod/pre_geom");
  const std::string whole = read_text_file(EXAMPLES + "ac-rod/job.json");
  const std::string split = replaced(
      whole, R"("ElectricProperty": {"conductivity": {"SIGMA": 3.5e7}}}]},)",
      R"("ElectricProperty": {"conductivity": {"SIGMA": 3.5e7}}},
    {"MAT_ID": 5, "MagneticProperty": {"MU": 1},
     "ElectricProperty": {"conductivity": {"SIGMA": 3.5e7}}},
    {"MAT_ID": 6, "MagneticProperty": {"MU": 1},
     "ElectricProperty": {"permittivity": {"EPS": 4}}}]},)");
  const double closed = rod_loss_per_length(3.5e7, 0.02) * 0.01 / 4.0;
  double first_split = std::nan("");
  for (const char* gauge : {"-1", "0", "1", "2", "3"}) {
    SCOPED_TRACE(std::string("TREE_GAUGE ") + gauge);
    const std::string block = std::string(R"("3_Potential_Gauge_Conditions": {"TREE_GAUGE": )") +
                              gauge + "},\n  \"10_1_Input_Files\"";
    ASSERT_EQ(run(rod, replaced(whole, R"("10_1_Input_Files")", block)), 0)
        << read_text_file(path("stderr"));
    EXPECT_NEAR(number_after(read_text_file(path("output")), "        Total       "), closed,
                0.005 * closed);
    ASSERT_EQ(run(split_ring(rod), replaced(split, R"("10_1_Input_Files")", block)), 0)
        << read_text_file(path("stderr"));
    const double loss = number_after(read_text_file(path("output")), "        Total       ");
    if (std::isnan(first_split)) first_split = loss;
    // The listing holds 5 digits.
    EXPECT_NEAR(loss, first_split, 1e-4 * first_split);
    EXPECT_LT(loss, 0.2 * closed);
  }
}

// The listing of a transient run: per output step its time, the charge of
// each conductor and the total Joule loss.
struct STEP_CHARGES {
  double time = std::nan("");
  std::map<int, double> charge;
  double loss = std::nan("");
};

std::vector<STEP_CHARGES> step_charges(const std::string& output) {
  std::vector<STEP_CHARGES> steps;
  for (size_t at = output.find("Step No."); at != std::string::npos;
       at = output.find("Step No.", at + 1)) {
    STEP_CHARGES s;
    int step = 0;
    std::sscanf(output.c_str() + at, "Step No. %d Time %lf", &step, &s.time);
    const size_t end = output.find("Step No.", at + 1);
    const std::string block = output.substr(at, end == std::string::npos ? end : end - at);
    const size_t table = block.find("Surface charges on conductors");
    if (table != std::string::npos) {
      std::istringstream rows(block.substr(block.find("Surface charge (C)", table)));
      std::string line;
      std::getline(rows, line);
      int mat = 0;
      double q = 0.0;
      while (std::getline(rows, line) && std::sscanf(line.c_str(), " %d : %lf", &mat, &q) == 2)
        s.charge[mat] = q;
    }
    s.loss = number_after(block.substr(block.find("Total Joule heatin loss in regions")),
                          "        Total       ");
    steps.push_back(s);
  }
  return steps;
}

// Each listed step of got against the same step of expected: the time, and
// each charge and the loss to the relative tolerance.
void expect_same_steps(const std::vector<STEP_CHARGES>& got,
                       const std::vector<STEP_CHARGES>& expected, double tolerance) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE("t = " + std::to_string(expected[k].time));
    EXPECT_NEAR(got[k].time, expected[k].time, 1e-12);
    ASSERT_EQ(got[k].charge.size(), 2u);
    for (const int mat : {3, 5}) {
      const double q = expected[k].charge.at(mat);
      EXPECT_NEAR(got[k].charge.at(mat), q, tolerance * std::fabs(q));
    }
    EXPECT_NEAR(got[k].loss, expected[k].loss, tolerance * expected[k].loss);
  }
}

// The split ring under a coil current of 1000 sin(w t) A, 50 Hz, stepped
// from rest in the time domain (TRANSIENT 3 and 5) with 40 steps a period:
// by the third period the charges of the halves follow the AC variant's
// phasor, Q(t) = Re(Q e^(j w t)), and their mean Joule loss is its
// cycle average. The step's A difference pairs with the potential of the
// step it ends at: the stored steps' central difference of A with the
// potential of its start step gave each half an extra charge that
// followed the current, of one sign on both (half the listed charge; half
// again with half the step).
TEST_F(ConductorChargeJobTest, TransientVariantsSettleToTheAcChargesAndLoss) {
  const std::string mesh = read_text_file(EXAMPLES + "split-ring-charges/pre_geom");
  const std::string job = replaced(read_text_file(EXAMPLES + "split-ring-charges/job.json"),
                                   R"("AMPLITUDE": 1000, "PHASE": 0})",
                                   R"("AMPLITUDE": 1000, "PHASE": -90, "TCYCLE": 0.02})");
  ASSERT_EQ(run(mesh, job), 0) << read_text_file(path("stderr"));
  const std::string ac_output = read_text_file(path("output"));
  const std::map<int, CHARGE> phasor = charge_phasors(ac_output);
  ASSERT_EQ(phasor.size(), 2u);
  const double ac_loss = number_after(ac_output.substr(ac_output.find("1 cycle average")),
                                      "        Total       ");
  const double size = std::hypot(phasor.at(3).re, phasor.at(3).im);
  const double w = 2.0 * M_PI * 50.0;
  for (const char* transient : {"3", "5"}) {
    SCOPED_TRACE(std::string("TRANSIENT ") + transient);
    std::string stepped = replaced(job, R"("AC": -2},)",
                                   std::string(R"("TRANSIENT": )") + transient + "},");
    stepped = replaced(stepped, R"("8_2_Calculation_Frequency": {"FREQUENCY": 50, "INITIAL_PHASE": 0, "LAST_PHSE": 90,
                                "PHASE_INTERVAL": 90},)",
                       R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [120], "DELTA_TIME": [0.0005]},
  "9_Output_Step": {"OUTPUT_STEP_SET": [[85, 120, 5]]},)");
    stepped = replaced(stepped, R"("AVERAGE": 1)", R"("AVERAGE": 0)");
    ASSERT_EQ(run(mesh, stepped), 0) << read_text_file(path("stderr"));
    const std::vector<STEP_CHARGES> steps = step_charges(read_text_file(path("output")));
    ASSERT_EQ(steps.size(), 8u);
    double mean_loss = 0.0;
    for (const STEP_CHARGES& s : steps) {
      SCOPED_TRACE("t = " + std::to_string(s.time));
      ASSERT_EQ(s.charge.size(), 2u);
      // Mirror images: opposite charges, to the solver's tolerance.
      EXPECT_NEAR(s.charge.at(5), -s.charge.at(3), 1e-3 * size);
      for (const int mat : {3, 5}) {
        const CHARGE& q = phasor.at(mat);
        EXPECT_NEAR(s.charge.at(mat), q.re * std::cos(w * s.time) - q.im * std::sin(w * s.time),
                    0.01 * size);
      }
      mean_loss += s.loss / 8.0;  // eight points of a period: exact for the loss's 2 w
    }
    EXPECT_NEAR(mean_loss, ac_loss, 0.02 * ac_loss);
  }
}

// The split ring's job stepped by TRANSIENT 3 under 1000 sin(w t) A, 40
// steps a period, with steps of the listing given by edits.
std::string stepped_split_ring(const std::string& steps) {
  std::string job = replaced(read_text_file(EXAMPLES + "split-ring-charges/job.json"),
                             R"("AMPLITUDE": 1000, "PHASE": 0})",
                             R"("AMPLITUDE": 1000, "PHASE": -90, "TCYCLE": 0.02})");
  job = replaced(job, R"("AC": -2},)", R"("TRANSIENT": 3},)");
  job = replaced(job, R"("8_2_Calculation_Frequency": {"FREQUENCY": 50, "INITIAL_PHASE": 0, "LAST_PHSE": 90,
                                "PHASE_INTERVAL": 90},)",
                 steps);
  job = replaced(job, R"("10_1_Input_Files")",
                 R"("5_Convergence_Conditions": {"ICCG_CONV": 1e-12},
  "10_1_Input_Files")");
  return replaced(job, R"("AVERAGE": 1)", R"("AVERAGE": 0, "WIDE": 1)");
}

// A run of 2N steps and a run of N steps continued from its stored step N
// for N more give the same charges and losses: the continued run's first
// step takes the permittivity terms' previous-step part, the masked R2
// product of step N - 1, from the step before the stored one (DATA_TYPE 0
// moves both through the unknown links, DATA_TYPE 3 takes them as stored).
// Without that part the continued halves both carried some -1.8e-13 and
// -1.3e-13 C against the run's 4e-15 C; with R1 y + R2 y in its place the
// first step lost 27 W against 2.3e-3 W. The two agree to 5e-7 here.
TEST_F(ConductorChargeJobTest, TransientVariantsContinuedFromAStoredStepGoOnAsTheRun) {
  const std::string mesh = read_text_file(EXAMPLES + "split-ring-charges/pre_geom");
  ASSERT_EQ(run(mesh, stepped_split_ring(
                          R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [20], "DELTA_TIME": [0.0005]},
  "9_Output_Step": {"OUTPUT_STEP_SET": [[11, 20, 3]]},)")),
            0)
      << read_text_file(path("stderr"));
  const std::vector<STEP_CHARGES> whole = step_charges(read_text_file(path("output")));
  ASSERT_EQ(whole.size(), 4u);
  // DATA_TYPE 3 takes each step's start value from the stored run's steps.
  const std::string whole_solutions = read_text_file(path("solutions"));
  ASSERT_EQ(run(mesh, stepped_split_ring(
                          R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [10], "DELTA_TIME": [0.0005]},
  "9_Output_Step": {"OUTPUT_STEP_SET": [[9, 10, 1]]},)")),
            0)
      << read_text_file(path("stderr"));
  const std::string first_half = read_text_file(path("solutions"));
  for (const char* data_type : {"0", "3"}) {
    SCOPED_TRACE(std::string("DATA_TYPE ") + data_type);
    write_text_file(path("old_solutions"), data_type[0] == '0' ? first_half : whole_solutions);
    ASSERT_EQ(run(mesh, stepped_split_ring(std::string(R"("7_Initial_Conditions": {"INITIAL_STEP": 10, "DATA_TYPE": )") +
                                           data_type + R"(},
  "8_Calculation_Step": {"INITIAL_TIME": 0.005, "NO_STEPS": [10], "DELTA_TIME": [0.0005]},
  "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 10, 3]]},)")),
              0)
        << read_text_file(path("stderr"));
    expect_same_steps(step_charges(read_text_file(path("output"))), whole, 1e-5);
  }
}

// Iron on the straight part of its B-H curve is the linear material of
// that slope: the air of the split ring given a curve of mu_r 10 up to
// 2 T, under the coil's 1.26 T, steps as the air of MU 10 does (to 1e-8,
// the listing's digits); the Newton iteration reuses the step's right-hand
// side with its permittivity terms.
TEST_F(ConductorChargeJobTest, TransientVariantsStepIronOnTheLinearPartOfItsCurveAsLinear) {
  const std::string mesh = read_text_file(EXAMPLES + "split-ring-charges/pre_geom");
  const std::string steps =
      R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [8], "DELTA_TIME": [0.0005]},
  "9_Output_Step": {"OUTPUT_STEP_SET": [[2, 8, 3]]},)";
  const std::string air = R"({"MAT_ID": 2, "MagneticProperty": {"MU": 1}})";
  const std::string linear =
      replaced(stepped_split_ring(steps), air, R"({"MAT_ID": 2, "MagneticProperty": {"MU": 10}})");
  ASSERT_EQ(run(mesh, linear), 0) << read_text_file(path("stderr"));
  const std::vector<STEP_CHARGES> expected = step_charges(read_text_file(path("output")));
  ASSERT_EQ(expected.size(), 3u);
  std::string iron = replaced(stepped_split_ring(steps), air,
                              R"({"MAT_ID": 2, "MagneticProperty": {"BH_CURVE_ID": 1}})");
  iron = replaced(iron, R"("TRANSIENT": 3},)", R"("TRANSIENT": 3, "NON_LINEAR": 1},)");
  iron = replaced(iron, R"("ICCG_CONV": 1e-12},)", R"("ICCG_CONV": 1e-12,
    "5_2_Nonlinear_Convergence_Condition":
      {"NON_LINEAR_CONV": 1e-8, "NO_ITERATIONS": 20, "NON_LINEAR_METHOD": 0}},)");
  iron = replaced(iron, R"("18_Time_Function")", R"("20_BH_Curve": [{"BH_CURVE_ID": 1, "data": {
    "H": [0, 159154.94309189535, 400000], "B": [0, 2.0, 2.3]}}],
  "18_Time_Function")");
  ASSERT_EQ(run(mesh, iron), 0) << read_text_file(path("stderr"));
  expect_same_steps(step_charges(read_text_file(path("output"))), expected, 1e-5);
}

// The air of the split ring as a demagnetizable magnet (TYPE 1) of 1.2 T on
// the straight part of its curve, whose recoil line has MU 1.05, steps as the
// plain magnet of that line (INPUT_TYPE 0) at every step, and from the step
// after its switch-on as air of MU 1.05 without a magnet: the magnet's field
// stands still, so it moves no charge (to 1e-5, the solver's digits in the
// small charges of the air's run, whose halves differ by as much). The test
// takes THETA 1: under THETA 2/3 the start from rest weighs the magnet's law
// at B = 0 by 1 - THETA, where the curve (H = -Hc) and the recoil line of
// the plain magnet part, so the two magnets ring differently, in the
// charges as in the magnetic energy of TRANSIENT 1 (the charges alternate
// in sign, 1e-14 and 2e-14 C, against the 3.7e-15 C of the plain air).
TEST_F(ConductorChargeJobTest, TransientVariantsStepADemagnetizableMagnetAsItsRecoilLine) {
  const std::string mesh = read_text_file(EXAMPLES + "split-ring-charges/pre_geom");
  std::string base = stepped_split_ring(
      R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [4], "DELTA_TIME": [0.0005]},
  "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 4, 1]]},)");
  base = replaced(base, R"("ICCG_CONV": 1e-12},)", R"("ICCG_CONV": 1e-12, "THETA": 1,
    "5_2_Nonlinear_Convergence_Condition": {"NON_LINEAR_CONV": 1e-10, "NO_ITERATIONS": 60}},)");
  base = replaced(base, R"({"MAT_ID": 2, "MagneticProperty": {"MU": 1}})",
                  R"({"MAT_ID": 2, "MagneticProperty": {"MU": 1.05}})");
  ASSERT_EQ(run(mesh, base), 0) << read_text_file(path("stderr"));
  const std::vector<STEP_CHARGES> air = step_charges(read_text_file(path("output")));
  ASSERT_EQ(air.size(), 4u);
  const auto with_magnet = [&base](const std::string& magnet) {
    std::string job =
        replaced(base, R"("17_Field_Source": [)",
                 R"("17_Field_Source": [{"MAGNET": {"SERIES_ID": 2, "TIME_ID": 2, )" + magnet +
                     "}}, ");
    job = replaced(job, R"("TCYCLE": 0.02})",
                   R"("TCYCLE": 0.02}, {"TIME_ID": 2, "OPTION": 0, "C0": 1, "TEXP": 0})");
    return replaced(job, R"("TRANSIENT": 3},)", R"("TRANSIENT": 3, "NON_LINEAR": 1},)");
  };
  const std::string plain_job = with_magnet(R"("INPUT_TYPE": 0,
    "data": [{"MAT_ID": 2, "COORD_ID": 0, "MXYZ": [0, 0, 1.2]}])");
  ASSERT_EQ(run(mesh, plain_job), 0) << read_text_file(path("stderr"));
  const std::vector<STEP_CHARGES> plain = step_charges(read_text_file(path("output")));
  const std::string demagnetizable = replaced(
      with_magnet(R"("INPUT_TYPE": 4, "data": [{"MAT_ID": 2, "TYPE": 1, "BH_MAGNET_CURVE_ID": 1,
                                    "MU": 1.05, "MXYZ": [0, 0, 1]}])"),
      R"("18_Time_Function")", R"("20_4_Magnet_BH_Curve": [{"BH_MAGNET_CURVE_ID": 1, "data": {
    "H": [-615359, -515359, -303152, 0], "B": [-0.37699, 0, 0.8, 1.2]}}],
  "18_Time_Function")");
  ASSERT_EQ(run(mesh, demagnetizable), 0) << read_text_file(path("stderr"));
  const std::vector<STEP_CHARGES> demagnetized = step_charges(read_text_file(path("output")));
  expect_same_steps(demagnetized, plain, 1e-5);
  ASSERT_EQ(demagnetized.size(), air.size());
  // The switch-on moves charge; the magnet standing still does not.
  EXPECT_GT(std::fabs(demagnetized[0].charge.at(3)), 10.0 * std::fabs(air[0].charge.at(3)));
  expect_same_steps({demagnetized.begin() + 1, demagnetized.end()}, {air.begin() + 1, air.end()},
                    2e-5);
  // Under THETA 2/3 the first step takes the magnet above its remanence
  // (1.56 T), where its state once lost -1 ulp of remanence and the post
  // phase refused the state file (exit 3). The magnet that always works on
  // its curve (TYPE 0) rings as the demagnetizable one does.
  const std::string ringing = replaced(demagnetizable, R"("THETA": 1,)", "");
  ASSERT_EQ(run(mesh, replaced(ringing, R"("TYPE": 1,)", R"("TYPE": 0,)")), 0)
      << read_text_file(path("stderr"));
  const std::vector<STEP_CHARGES> on_its_curve = step_charges(read_text_file(path("output")));
  ASSERT_EQ(run(mesh, ringing), 0) << read_text_file(path("console_err"));
  expect_same_steps(step_charges(read_text_file(path("output"))), on_its_curve, 1e-5);
}

// ---- The split ring in the bore of a finite solenoid in open space --------
//
// The winding of J = 1e6 A/m2 (peak) at 50 Hz between the radii 1 and 2 cm
// and the heights -2 and 2 cm, in air; in its bore a ring between the radii
// a = 6 and b = 8 mm and the heights -h/2 and h/2, h = 2 mm, cut into four
// conductors by four gaps of theta = 22.5 degrees at 45 degrees from the
// planes x = 0 and y = 0, each gap a dielectric of EPS 1000. One eighth is
// meshed (x, y, z >= 0): B.n = 0 and V = 0 on x = 0 and y = 0, the plane
// z = 0 natural. The air reaches only 4 cm.
//
// The ring is thin, so each conductor is one potential to (b - a)^2 / r^2
// and the loop's EMF w Phi(r, z) falls across the four gaps: each gap holds
// eps U h / (r theta) dr per radius, U = w Phi / 4, and the eighth of a
// conductor carries
//   Q = eps w / (4 theta) int_0^(h/2) int_a^b Phi(r, z) / r dr dz,
// Phi the open-space flux of the winding through the circle of radius r at
// height z, summed over its current loops (their mutual inductances).
constexpr double RING_UNIT = 0.01;

double bore_flux(double r, double z) {
  const double J = 1e6, u = RING_UNIT;
  std::vector<double> R, wR;
  gauss_legendre(12, u, 2 * u, R, wR);
  double flux = 0.0;
  // The winding's height in three parts, the middle one finer where the
  // loops pass closest.
  const double ends[4] = {-2 * u, -0.5 * u, 0.5 * u, 2 * u};
  for (int32_t part = 0; part < 3; ++part) {
    std::vector<double> Z, wZ;
    gauss_legendre(12, ends[part], ends[part + 1], Z, wZ);
    for (size_t i = 0; i < R.size(); ++i)
      for (size_t j = 0; j < Z.size(); ++j)
        flux += J * wR[i] * wZ[j] * coaxial_mutual_inductance(R[i], r, z - Z[j]);
  }
  return flux;
}

double ring_gap_charge(double gap_eps) {
  const double u = RING_UNIT, a = 0.6 * u, b = 0.8 * u, h = 0.2 * u, theta = M_PI / 8.0;
  const double eps = gap_eps * 8.854187817e-12, w = 2.0 * M_PI * 50.0;
  std::vector<double> r, wr, z, wz;
  gauss_legendre(6, a, b, r, wr);
  gauss_legendre(4, 0.0, h / 2.0, z, wz);
  double sum = 0.0;
  for (size_t i = 0; i < r.size(); ++i)
    for (size_t j = 0; j < z.size(); ++j) sum += wr[i] * wz[j] * bore_flux(r[i], z[j]) / r[i];
  return eps * w / (4.0 * theta) * sum;
}

// The eighth model's mesh: 8 m cells a quarter turn, so the gap is the 2 m
// cells from 33.75 to 56.25 degrees; the ring split from material 3.
std::string ring_in_bore_mesh(int32_t m) {
  const double u = RING_UNIT;
  OGRID g;
  g.core = 0.2 * u;
  g.core_cells = 4 * m;
  g.blend_cells = m;
  g.radii = subdivided({0.4, 0.6, 0.7, 0.8, 0.9, 1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0}, m);
  g.heights = subdivided({0.0, 0.05, 0.1, 0.2, 0.4, 0.7, 1.0, 1.5, 2.0, 2.5, 3.0, 4.0}, m);
  for (double& x : g.radii) x *= u;
  for (double& x : g.heights) x *= u;
  g.material = [u](double r, double z) {
    if (r > 0.6 * u && r < 0.8 * u && z < 0.1 * u) return 3;
    return r > u && r < 2 * u && z < 2 * u ? 1 : 2;
  };
  return split_ring(ogrid_mesh_text(g, {{1, 11, 12, 13, 14}}), 0.0);
}

// AC -2 of the eighth model under the given outer boundary.
std::string ring_in_bore_job(const std::string& boundary) {
  return R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
  "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                          "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
  "2_Analysis_Type": {"AC": -2},
  "8_2_Calculation_Frequency": {"FREQUENCY": 50, "INITIAL_PHASE": 0, "LAST_PHSE": 90,
                                "PHASE_INTERVAL": 90},
  "3_Potential_Gauge_Conditions": {"POTENTIAL": 2, "TREE_GAUGE": 0},
  "5_Convergence_Conditions": {"ICCG_CONV": 1e-10},
  "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
  "10_2_Output_Files": {"POST_DATA_FILE": "NONE", "AVERAGE": 1},
  "11_Print_Output": {"MAGNETIC_ENERGY": 1, "HEAT": 1},
  "12_Geometry": {"GEOMETRY": 0},
  "13_Boundary_Conditions": {)" +
         boundary + R"(, "DISTANCE_JUDGE": 1e-6,
    "DIRICHLET_PLANE": {"CXYZ": [[1, 0, 0, 0, 0], [0, 1, 0, 0, 0]]}},
  "16_Material_Properties": {"16_1_3D_Element_Properties": [
    {"MAT_ID": 1, "MagneticProperty": {"MU": 1}},
    {"MAT_ID": 2, "MagneticProperty": {"MU": 1}},
    {"MAT_ID": 3, "MagneticProperty": {"MU": 1},
     "ElectricProperty": {"conductivity": {"SIGMA": 1e5}}},
    {"MAT_ID": 5, "MagneticProperty": {"MU": 1},
     "ElectricProperty": {"conductivity": {"SIGMA": 1e5}}},
    {"MAT_ID": 6, "MagneticProperty": {"MU": 1},
     "ElectricProperty": {"permittivity": {"EPS": 1000}}}]},
  "17_Field_Source": [
    {"SDEFCOIL": {"SERIES_ID": 1,
                  "data": [{"MAT_ID": 1, "SMAT_IDS": [11, 12, 13, 14], "CURRENT": 1}]}},
    {"CIRCUIT": {"SERIES_IDS": [1],
                 "INDUCTANCE_MATRIX": {"IN_IND": 2}, "RESISTANCE_MATRIX": {"IN_RES": 2},
                 "CONNECTION_MATRIX": {"IN_CON": 1},
                 "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 0, "TIME_ID": 1}]}}],
  "18_Time_Function": [{"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 200, "PHASE": 0}]
})";
}

// The far boundary opens the small air box: the charges come out as the
// open-space flux gives them (m = 1: 5.6e-3 low, with or without terms on
// the outer nodes; m = 2: 1e-5), where the same box closed lists them 7.7 %
// low (7.2 % at m = 2), as its flux is.
TEST_F(ConductorChargeJobTest, TheFarBoundaryGivesTheChargesOfTheOpenSpace) {
  const double expected = ring_gap_charge(1000.0);
  const std::string mesh = ring_in_bore_mesh(1);
  struct Case {
    const char* name;
    const char* boundary;
    bool open;
  };
  const Case cases[] = {
      {"far boundary, nodes with terms",
       R"("FAR_BOUNDARY_CONDITION": 2,
    "INFINITE_BOUNDARY_CONDITION": {"NO_BE_TERMS": 3, "BE_CENTER": [0, 0, 0]})",
       true},
      {"far boundary, edges only",
       R"("FAR_BOUNDARY_CONDITION": 2,
    "INFINITE_BOUNDARY_CONDITION": {"NO_BE_TERMS": 3, "BE_CENTER": [0, 0, 0], "NORMAL": -1})",
       true},
      {"closed", R"("FAR_BOUNDARY_CONDITION": 0, "PHI_BOUNDARY_CONDITION": 1,
    "NEUMANN_PLANE": {"CXYZ": [[0, 0, 1, 0, 0]]})",
       false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run(mesh, ring_in_bore_job(c.boundary)), 0) << read_text_file(path("stderr"));
    const std::map<int, CHARGE> q = charge_phasors(read_text_file(path("output")));
    ASSERT_EQ(q.size(), 2u) << read_text_file(path("output"));
    const double q3 = std::hypot(q.at(3).re, q.at(3).im);
    std::printf("%s: |Q3| %.6e C, closed form %.6e C, ratio %.5f\n", c.name, q3, expected,
                q3 / expected);
    // The halves are mirror images across x = y.
    EXPECT_NEAR(q.at(5).re, -q.at(3).re, 1e-3 * q3);
    EXPECT_NEAR(q.at(5).im, -q.at(3).im, 1e-3 * q3);
    if (c.open)
      EXPECT_NEAR(q3 / expected, 1.0, 0.01);
    else
      EXPECT_LT(q3 / expected, 0.95);
  }
}

// A conductivity that follows a temperature curve enters the step's R and T
// with the block factors of the node potential (1 edge-node, dt node-node
// beside 1/dt edge-edge): the halves stored at SIGMA 1e6 and brought to
// 3.5e7 S/m by their curve at the given 20 degrees step as the halves of
// SIGMA 3.5e7 do, charges and losses to 1e-6.
TEST_F(ConductorChargeJobTest, TransientVariantsTakeTheConductivityOfTheirTemperatures) {
  const std::string mesh = read_text_file(EXAMPLES + "split-ring-charges/pre_geom");
  const std::string job = stepped_split_ring(
      R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [8], "DELTA_TIME": [0.0005]},
  "9_Output_Step": {"OUTPUT_STEP_SET": [[2, 8, 3]]},)");
  ASSERT_EQ(run(mesh, job), 0) << read_text_file(path("stderr"));
  const std::vector<STEP_CHARGES> expected = step_charges(read_text_file(path("output")));
  ASSERT_EQ(expected.size(), 3u);
  std::string curve = job;
  for (int k = 0; k < 2; ++k)
    curve = replaced(curve, R"({"conductivity": {"SIGMA": 3.5e7}}})",
                     R"({"conductivity": {"SIGMA": 1e6, "TEMP_DEPEND_SIGMA_ID": 1}}})");
  curve = replaced(curve, R"("18_Time_Function")", R"("21_TempDepend_Sigma_Curve": [
    {"SIGMA_CURVE_ID": 1, "data": {"TEMPERATURE": [20, 100], "SIGMA": [3.5e7, 1e7]}}],
  "18_Time_Function")");
  write_text_file(path("temperature.dat"), R"(* The halves at 20 degrees.
* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *
1 1 2 0 0 0
* IDS *
3 5
* TIME * IDS *
0.0 20.0 20.0
)");
  ASSERT_EQ(run(mesh, curve), 0) << read_text_file(path("stderr"));
  expect_same_steps(step_charges(read_text_file(path("output"))), expected, 1e-6);
}

// TRANSIENT 5 started from the AC -5 phasor at 60 degrees goes on with the
// AC charges at the later phases, nearer with the shorter step (worst 1.1e-2
// of the amplitude at 40 steps a period, 3.0e-3 at 80). The node potentials
// start half a step before A, as a step pairs them with the difference of A
// that ends at it: started at the step's own phase, both halves carried a
// lasting charge of one sign (some -1.2e-15 C against the phasor's 4e-15 C);
// started at A times j w, some -4e-12 C.
TEST_F(ConductorChargeJobTest, TransientVariantStartedFromTheAcPhasorGoesOnWithItsCharges) {
  const std::string mesh = read_text_file(EXAMPLES + "split-ring-charges/pre_geom");
  std::string ac = replaced(read_text_file(EXAMPLES + "split-ring-charges/job.json"), R"("AC": -2})",
                            R"("AC": -5})");
  ac = replaced(ac, R"("10_1_Input_Files")", R"("5_Convergence_Conditions": {"ICCG_CONV": 1e-12},
  "10_1_Input_Files")");
  ASSERT_EQ(run(mesh, ac), 0) << read_text_file(path("stderr"));
  const std::map<int, CHARGE> phasor = charge_phasors(read_text_file(path("output")));
  ASSERT_EQ(phasor.size(), 2u);
  write_text_file(path("old_solutions"), read_text_file(path("solutions")));
  const double size = std::hypot(phasor.at(3).re, phasor.at(3).im);
  const double w = 2.0 * M_PI * 50.0;
  // Half a period at 40 and 80 steps a period; the last step, whose listing
  // takes a one-sided difference, is not listed.
  double worst[2] = {0.0, 0.0};
  for (int32_t k = 0; k < 2; ++k) {
    const int32_t count = 20 << k;
    std::ostringstream steps;
    steps << R"("8_Calculation_Step": {"INITIAL_TIME": 0.0033333333333333335, "NO_STEPS": [)"
          << count + 1 << R"(], "DELTA_TIME": [)" << 0.0005 / (1 << k) << R"(]},
  "9_Output_Step": {"OUTPUT_STEP_SET": [[1, )" << count << R"(, 1]]},)";
    std::string stepped = replaced(ac, R"("2_Analysis_Type": {"AC": -5},)",
                                   R"("2_Analysis_Type": {"TRANSIENT": 5},
  "7_Initial_Conditions": {"INITIAL_STEP": 0, "DATA_TYPE": 1, "INITIAL_PHASE": 60, "CYCLE_AC": 0.02},)");
    stepped = replaced(stepped, R"("8_2_Calculation_Frequency": {"FREQUENCY": 50, "INITIAL_PHASE": 0, "LAST_PHSE": 90,
                                "PHASE_INTERVAL": 90},)",
                       steps.str());
    stepped = replaced(stepped, R"("AVERAGE": 1)", R"("AVERAGE": 0, "WIDE": 1)");
    stepped = replaced(stepped, R"("AMPLITUDE": 1000, "PHASE": 0})",
                       R"("AMPLITUDE": 1000, "PHASE": 0, "TCYCLE": 0.02})");
    ASSERT_EQ(run(mesh, stepped), 0) << read_text_file(path("stderr"));
    const std::vector<STEP_CHARGES> listed = step_charges(read_text_file(path("output")));
    ASSERT_EQ(listed.size(), static_cast<size_t>(count));
    for (const STEP_CHARGES& s : listed) {
      ASSERT_EQ(s.charge.size(), 2u);
      for (const int mat : {3, 5}) {
        const CHARGE& q = phasor.at(mat);
        const double expected = q.re * std::cos(w * s.time) - q.im * std::sin(w * s.time);
        worst[k] = std::max(worst[k], std::fabs(s.charge.at(mat) - expected) / size);
      }
    }
  }
  std::printf("ac start worst %.4e %.4e\n", worst[0], worst[1]);
  EXPECT_LT(worst[0], 0.015);
  EXPECT_LT(worst[1], 0.5 * worst[0]);
}

// The winding fed by a NETWORK steps as when fed by the CIRCUIT's supply of
// that kind: a current source, and a voltage source behind a resistor,
// where the field's EMF sets the current. The network's loop rows enter
// each step's right-hand side once, beside the permittivity terms.
TEST_F(ConductorChargeJobTest, TransientVariantsFedThroughANetworkStepAsThroughACircuit) {
  const std::string mesh = read_text_file(EXAMPLES + "split-ring-charges/pre_geom");
  const std::string job = stepped_split_ring(
      R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [8], "DELTA_TIME": [0.0005]},
  "9_Output_Step": {"OUTPUT_STEP_SET": [[2, 8, 3]]},)");
  const std::string circuit = R"({"CIRCUIT": {"SERIES_IDS": [1],
                 "INDUCTANCE_MATRIX": {"IN_IND": 2}, "RESISTANCE_MATRIX": {"IN_RES": 2},
                 "CONNECTION_MATRIX": {"IN_CON": 1},
                 "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 0, "TIME_ID": 1}]}})";
  struct Case {
    const char* name;
    std::string circuit, network;
  };
  const Case cases[] = {
      {"current source", circuit, R"({"NETWORK": {"REGION_FACTOR": 1, "data": [
      {"type": "CPS", "ID": 1, "START": 1, "END": 2, "TIME_ID": 1},
      {"type": "FEM", "ID": 2, "START": 2, "END": 1, "SERIES_ID": 1}]}})"},
      {"voltage source", replaced(replaced(circuit, R"("IN_RES": 2})", R"("IN_RES": 1, "MATRIX": [1e-4]})"),
                                  R"("TYPE": 0,)", R"("TYPE": 1,)"),
       R"({"NETWORK": {"REGION_FACTOR": 1, "data": [
      {"type": "VPS", "ID": 1, "START": 1, "END": 2, "TIME_ID": 1},
      {"type": "R", "ID": 2, "START": 2, "END": 3, "RESISTANCE": 1e-4},
      {"type": "FEM", "ID": 3, "START": 3, "END": 1, "SERIES_ID": 1}]}})"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string base = replaced(job, circuit, c.circuit);
    if (std::string(c.name) == "voltage source")
      base = replaced(base, R"("AMPLITUDE": 1000,)", R"("AMPLITUDE": 0.1,)");
    ASSERT_EQ(run(mesh, base), 0) << read_text_file(path("stderr"));
    const std::vector<STEP_CHARGES> expected = step_charges(read_text_file(path("output")));
    ASSERT_EQ(expected.size(), 3u);
    ASSERT_EQ(run(mesh, replaced(base, c.circuit, c.network)), 0) << read_text_file(path("stderr"));
    expect_same_steps(step_charges(read_text_file(path("output"))), expected, 1e-6);
  }
}

struct REFUSED_CASE {
  const char* label;
  const char* example;
  std::vector<std::pair<std::string, std::string>> edits;
  int32_t code;
  const char* message;
};

// Each refused when the input is read, before anything is solved, except
// the time steps, refused when the solve starts.
TEST_F(ConductorChargeJobTest, WhatTheVariantsCannotRunIsRefusedNamingIt) {
  const std::pair<std::string, std::string> node_potentials = {
      R"("10_1_Input_Files")", "\"3_Potential_Gauge_Conditions\": {\"POTENTIAL\": 2},\n  \"10_1_Input_Files\""};
  const std::pair<std::string, std::string> free_outer_potential = {
      R"("FAR_BOUNDARY_CONDITION": 1,)", R"("FAR_BOUNDARY_CONDITION": 1, "PHI_BOUNDARY_CONDITION": 1,)"};
  const std::vector<REFUSED_CASE> cases = {
      {"current through an electrode", "surface-current-circuit",
       {{R"("AC": 1})", R"("AC": -2})"}, node_potentials}, 2,
       "SUFCUR SERIES_ID 1: a current fed into a conductor through an electrode is not available "
       "with the analysis variants"},
      {"TRANSIENT 3 from an AC solution", "split-ring-charges",
       {{R"("2_Analysis_Type": {"AC": -2},)",
         R"("2_Analysis_Type": {"TRANSIENT": 3},
  "7_Initial_Conditions": {"INITIAL_STEP": 0, "DATA_TYPE": 1, "INITIAL_PHASE": 60, "CYCLE_AC": 0.02},
  "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [2], "DELTA_TIME": [0.001]},
  "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 2, 1]]},)"},
        {R"("AVERAGE": 1)", R"("AVERAGE": 0)"},
        {R"("OPTION": 2, "AMPLITUDE": 1000, "PHASE": 0)", R"("OPTION": 0, "C0": 1000, "TEXP": 0)"}},
       1, "no AC run numbers its unknowns as TRANSIENT 3 does. Start TRANSIENT 5 from a stored "
          "AC -5 solution"},
      {"continued from step 0", "split-ring-charges",
       {{R"("2_Analysis_Type": {"AC": -2},)",
         R"("2_Analysis_Type": {"TRANSIENT": 3},
  "7_Initial_Conditions": {"INITIAL_STEP": 0, "DATA_TYPE": 0},
  "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [2], "DELTA_TIME": [0.001]},
  "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 2, 1]]},)"},
        {R"("AVERAGE": 1)", R"("AVERAGE": 0)"},
        {R"("OPTION": 2, "AMPLITUDE": 1000, "PHASE": 0)", R"("OPTION": 0, "C0": 1000, "TEXP": 0)"}},
       1, "continue from a stored step with the step before it, which step 0 does not have: set "
          "INITIAL_STEP to 1 or more"},
      {"nonlinear time steps", "split-ring-charges",
       {{R"("2_Analysis_Type": {"AC": -2},)",
         R"("2_Analysis_Type": {"TRANSIENT": 5, "NON_LINEAR": 3},
  "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [2], "DELTA_TIME": [0.001]},
  "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 2, 1]]},)"},
        {R"("AVERAGE": 1)", R"("AVERAGE": 0)"},
        {R"("OPTION": 2, "AMPLITUDE": 1000, "PHASE": 0)", R"("OPTION": 0, "C0": 1000, "TEXP": 0)"}},
       2, "The transient analysis variants (TRANSIENT 3 and 5) with NON_LINEAR other than 1, "
          "hysteresis (Jiles-Atherton or play-model materials), motion, Joule heating of "
          "conductivity curves (DENSITY and HEAT_CAPACITY) or the time-periodic correction "
          "(TP_EEC) is not available in this "
          "build."},
      {"stepped without potential in the dielectric", "split-ring-charges",
       {{R"("2_Analysis_Type": {"AC": -2},)",
         R"("2_Analysis_Type": {"TRANSIENT": 3},
  "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [2], "DELTA_TIME": [0.001]},
  "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 2, 1]]},)"},
        {R"("POTENTIAL": 2,)", R"("POTENTIAL": 0,)"},
        {R"("AVERAGE": 1)", R"("AVERAGE": 0)"},
        {R"("OPTION": 2, "AMPLITUDE": 1000, "PHASE": 0)", R"("OPTION": 0, "C0": 1000, "TEXP": 0)"}},
       1, "the analysis variants (AC 3, -2 to -6, TRANSIENT 3 and 5) list at every output step "
          "need the electric scalar potential of the dielectric"},
      {"no potential in the dielectric", "ac-rod", {{R"("AC": 1})", R"("AC": -2})"}}, 1,
       "POTENTIAL 0 and 1 do not have (the field there would be the tree-gauged -dA/dt alone): "
       "set POTENTIAL 2 in '3_Potential_Gauge_Conditions'."},
      {"potential held on a natural boundary", "ac-rod",
       {{R"("AC": 1})", R"("AC": -5})"}, node_potentials}, 1,
       "set PHI_BOUNDARY_CONDITION 1 in '13_Boundary_Conditions'."},
      {"non-symmetric transient system", "split-ring-charges",
       {{R"("TREE_GAUGE": 0})", R"("TREE_GAUGE": 0, "MATRIX_ASYMMETRICITY": 1})"},
        {R"("2_Analysis_Type": {"AC": -2},)",
         R"("2_Analysis_Type": {"TRANSIENT": 5},
  "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [2], "DELTA_TIME": [0.001]},
  "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 2, 1]]},)"},
        {R"("AVERAGE": 1)", R"("AVERAGE": 0)"},
        {R"("OPTION": 2, "AMPLITUDE": 1000, "PHASE": 0)", R"("OPTION": 0, "C0": 1000, "TEXP": 0)"}},
       2, "(TRANSIENT 3 and 5) list at every output step with MATRIX_ASYMMETRICITY 1 (use 0 in "
          "'3_Potential_Gauge_Conditions')"},
      {"AC -4 in a symmetric system", "ac-rod",
       {{R"("AC": 1})", R"("AC": -4})"}, node_potentials, free_outer_potential}, 1,
       "AC -4 needs a non-symmetric system matrix, as its gauge terms in the conductors couple "
       "one way: set MATRIX_ASYMMETRICITY 1 in '3_Potential_Gauge_Conditions'."},
  };
  for (const REFUSED_CASE& c : cases) {
    SCOPED_TRACE(c.label);
    std::string job = read_text_file(EXAMPLES + c.example + "/job.json");
    for (const auto& e : c.edits) job = replaced(job, e.first, e.second);
    ASSERT_EQ(run(read_text_file(EXAMPLES + c.example + "/pre_geom"), job), c.code);
    EXPECT_NE(read_text_file(path("stderr")).find(c.message), std::string::npos)
        << read_text_file(path("stderr"));
    if (std::string(c.label).find("time steps") == std::string::npos) {
      EXPECT_EQ(read_text_file(path("output")).find("Integral average"), std::string::npos);
    }
  }
}

}  // namespace
