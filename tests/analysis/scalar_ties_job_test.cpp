// Whole jobs of the scalar analyses whose nodes are tied to others: a
// conduction bar meshed as two MARC meshes joined only by servo links, and
// a quarter of a ring closed on itself by a periodic (and an antiperiodic)
// condition against the whole ring; the refusals of links the analyses
// cannot honour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "scalar_job_fixture.h"
#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

constexpr double kSigma = 2e6, kW = 0.01, kL = 0.04;

// A bar kW x kW x kL along z of 2 x 2 x 4 hexahedra, as two MARC meshes:
// z < kL / 2 (nodes 1..) and z > kL / 2 (nodes 101..), each with its own
// nodes on the joint z = kL / 2; the quads of z = 0 are SMAT 7, of z = kL
// SMAT 8. links: the "servo link" block (empty: none).
std::string split_bar_marc(const std::string& links) {
  const int n = 2;
  auto id = [&](int half, int i, int j, int k) { return 100 * half + (k * (n + 1) + j) * (n + 1) + i + 1; };
  std::ostringstream out;
  out.precision(17);
  out << "title split bar\nconnectivity\n 0 0 1 0 0 1\n";
  int e = 0;
  for (int half = 0; half < 2; ++half)
    for (int k = 0; k < 2; ++k)
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
          out << ++e << " 113 " << id(half, i, j, k) << " " << id(half, i + 1, j, k) << " "
              << id(half, i + 1, j + 1, k) << " " << id(half, i, j + 1, k) << " " << id(half, i, j, k + 1)
              << " " << id(half, i + 1, j, k + 1) << " " << id(half, i + 1, j + 1, k + 1) << " "
              << id(half, i, j + 1, k + 1) << "\n";
  for (int side = 0; side < 2; ++side) {
    out << "connectivity\n 0 0 1 0 0 " << 7 + side << "\n";
    const int k = side == 0 ? 0 : 2;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        out << ++e << " 111 " << id(side, i, j, k) << " " << id(side, i + 1, j, k) << " "
            << id(side, i + 1, j + 1, k) << " " << id(side, i, j + 1, k) << "\n";
  }
  out << "coordinates\n 3 " << 2 * 3 * (n + 1) * (n + 1) << "\n";
  for (int half = 0; half < 2; ++half)
    for (int k = 0; k <= 2; ++k)
      for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
          out << id(half, i, j, k) << " " << i * kW / n << " " << j * kW / n << " "
              << (half * 2 + k) * kL / 4 << "\n";
  return out.str() + links;
}

// Ties every joint node of the upper mesh to its twin of the lower one
// with coefficient c.
std::string joint_links(double c) {
  std::ostringstream out;
  out << "servo link\n 9\n";
  for (int j = 0; j <= 2; ++j)
    for (int i = 0; i <= 2; ++i) {
      const int lower = (2 * 3 + j) * 3 + i + 1;
      out << " 1 1 " << 100 + j * 3 + i + 1 << " 1 " << lower << "\n " << c << "\n";
    }
  return out.str();
}

std::string periodic_block(int symmetry) {
  return R"("14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [{"CYCLIC": 2, "ANGLE": 90, "SYMMETRY": )" +
         std::to_string(symmetry) + "}]},";
}

std::string marc_input(const std::string& extra) {
  std::string input = job(3, 1, R"({"MAT_ID": 1, "ElectricProperty": {"conductivity": {"SIGMA": 2e6}}})",
                          R"({"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "POT_OR_CHARGE": 1, "TIME_ID": 1}},
                             {"EPOTSUF": {"SERIES_ID": 2, "SMAT_ID": 8, "POT_OR_CHARGE": 1, "TIME_ID": 2}})",
                          {}, extra);
  const std::string from = R"("INPUT_MESH_FILE": 2)";
  input.replace(input.find(from), from.size(), R"("INPUT_MESH_FILE": 8)");
  return input;
}

class ScalarTiesJobTest : public ScalarJobTest {
 protected:
  int run_marc(const std::string& mesh, const std::string& input, std::vector<ROW>* rows) {
    write_text_file(path("pre_geom.dat"), mesh);
    write_text_file(path("job.json"), input);
    const int code = run_batch_job(folder());
    *rows = source_rows(read_text_file(path("output")));
    return code;
  }
};

// The joint tied with coefficient c (turned by SYMMETRY 1): each half is a
// conductance G = 2 sigma A / L, the joint value phi_j = 1 / (1 + c^2) of
// G (phi_j - 1) + c G (c phi_j) = 0, so 1 V drives G c^2 / (1 + c^2) in at
// z = 0 and the held top takes -G c / (1 + c^2): with c = 1 the current
// sigma A / L of the whole bar. The fields are linear, so hexahedra are
// exact.
TEST_F(ScalarTiesJobTest, BarJoinedByServoLinksHasTheResistanceOfTheWholeBar) {
  const double G = 2 * kSigma * kW * kW / kL;
  struct CASE {
    double coefficient;
    int symmetry;
  };
  for (const CASE& c : {CASE{1.0, 0}, CASE{1.0, 1}, CASE{0.5, 0}}) {
    const double k = c.symmetry == 1 ? -c.coefficient : c.coefficient;
    std::vector<ROW> rows;
    ASSERT_EQ(run_marc(split_bar_marc(joint_links(c.coefficient)), marc_input(periodic_block(c.symmetry)), &rows),
              0)
        << read_text_file(path("stderr"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NEAR(rows[0].flow / (G * k * k / (1 + k * k)), 1.0, 1e-5) << c.coefficient << " " << c.symmetry;
    EXPECT_NEAR(rows[1].flow / (-G * k / (1 + k * k)), 1.0, 1e-5) << c.coefficient << " " << c.symmetry;
  }
  EXPECT_NE(read_text_file(path("check")).find("no nodes in servo link = 9"), std::string::npos);
}

TEST_F(ScalarTiesJobTest, ServoLinksTheJobCannotHonourAreRefused) {
  struct CASE {
    std::string mesh, input, expected;
  };
  std::string magnetic = job(1, 1, R"({"MAT_ID": 1, "MagneticProperty": {"MU": 1}})", "", {}, periodic_block(0));
  magnetic.replace(magnetic.find(R"("INPUT_MESH_FILE": 2)"), 20, R"("INPUT_MESH_FILE": 8)");
  std::string joint_and_held_links = joint_links(1.0);
  joint_and_held_links.replace(joint_and_held_links.find(" 9\n"), 3, " 10\n");
  joint_and_held_links += " 1 1 119 1 2\n 1\n";
  const CASE cases[] = {
      {split_bar_marc(joint_links(1.0)), marc_input(""), "and no periodic condition"},
      {split_bar_marc(joint_links(1.0)), magnetic, "the magnetic analyses with servo links are not available"},
      {split_bar_marc(""), marc_input(periodic_block(0)), "pairs nothing in the MARC mesh"},
      // A tied node on the held face, beside the links of the joint.
      {split_bar_marc(joint_and_held_links), marc_input(periodic_block(0)),
       "node 119 is tied by a servo link and held by a source"},
      // Without links the halves would not touch: the upper one would carry
      // no current.
      {split_bar_marc(""), marc_input(""), "meet without matching faces"},
  };
  for (const CASE& c : cases) {
    std::vector<ROW> rows;
    EXPECT_NE(run_marc(c.mesh, c.input, &rows), 0);
    const std::string err = read_text_file(path("stderr"));
    EXPECT_NE(err.find(c.expected), std::string::npos) << err;
  }
}

// A ring a < r < b of one layer, cells m across and q per quarter turn over
// `quarters` quarters (4: closed on itself). Inner quads of the first half
// of every quarter are SMAT 7 (even quarters) or 9 (odd ones), outer quads
// of the second half SMAT 8: the electrodes alternate round the ring, and
// no mirror of a quarter maps them onto themselves.
std::string ring_mesh(int quarters, int m, int q) {
  const double a = 0.01, b = 0.02, t = 0.004;
  const int cells = quarters * q;
  const int columns = quarters == 4 ? cells : cells + 1;  // node columns round the ring
  auto id = [&](int i, int j, int k) { return (k * columns + j % columns) * (m + 1) + i + 1; };
  std::ostringstream out;
  out.precision(17);
  out << "GRID\n";
  for (int k = 0; k <= 1; ++k)
    for (int j = 0; j < columns; ++j)
      for (int i = 0; i <= m; ++i) {
        const double r = a + (b - a) * i / m, th = 0.5 * kPi * j / q;
        out << id(i, j, k) << " " << r * std::cos(th) << " " << r * std::sin(th) << " " << k * t << "\n";
      }
  out << "-1\nCONC\n";
  int e = 0;
  for (int j = 0; j < cells; ++j)
    for (int i = 0; i < m; ++i)
      out << ++e << " 308 1 " << id(i, j, 0) << " " << id(i + 1, j, 0) << " " << id(i + 1, j + 1, 0) << " "
          << id(i, j + 1, 0) << " " << id(i, j, 1) << " " << id(i + 1, j, 1) << " " << id(i + 1, j + 1, 1)
          << " " << id(i, j + 1, 1) << "\n";
  for (int j = 0; j < cells; ++j) {
    const int quarter = j / q;
    const bool first_half = j % q < q / 2;
    const int i = first_half ? 0 : m;
    const int smat = first_half ? (quarter % 2 == 0 ? 7 : 9) : 8;
    out << ++e << " 204 " << smat << " " << id(i, j, 0) << " " << id(i, j + 1, 0) << " " << id(i, j + 1, 1)
        << " " << id(i, j, 1) << "\n";
  }
  return out.str() + "-1\n";
}

// The quarter closed by a rotation of 90 degrees carries a quarter of the
// whole ring's current; antiperiodic (SYMMETRY 1), a quarter of the ring
// whose inner electrodes alternate +1 V and -1 V. Left open (natural ends)
// the quarter carries another current, so the partners are what makes it.
TEST_F(ScalarTiesJobTest, PeriodicQuarterCarriesAQuarterOfTheWholeRing) {
  const std::string material = R"({"MAT_ID": 1, "ElectricProperty": {"conductivity": {"SIGMA": 2e6}}})";
  const std::string quarter_sources =
      R"({"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "POT_OR_CHARGE": 1, "TIME_ID": 1}},
         {"EPOTSUF": {"SERIES_ID": 2, "SMAT_ID": 8, "POT_OR_CHARGE": 1, "TIME_ID": 2}})";
  double open_current = 0.0;
  {
    const std::vector<ROW> open = run(ring_mesh(1, 3, 8), job(3, 1, material, quarter_sources));
    ASSERT_EQ(open.size(), 2u);
    open_current = open[0].flow;
  }
  for (int symmetry : {0, 1}) {
    const std::vector<ROW> part =
        run(ring_mesh(1, 3, 8), job(3, 1, material, quarter_sources, {}, periodic_block(symmetry)));
    ASSERT_EQ(part.size(), 2u);
    const std::vector<ROW> whole = run(
        ring_mesh(4, 3, 8),
        job(3, 1, material,
            quarter_sources + R"(, {"EPOTSUF": {"SERIES_ID": 3, "SMAT_ID": 9, "POT_OR_CHARGE": 1, "TIME_ID": 3}})",
            {symmetry == 1 ? -1.0 : 1.0}));
    ASSERT_EQ(whole.size(), 3u);
    const double I = part[0].flow;
    std::printf("symmetry %d: quarter %.6e, ring %.6e %.6e, open quarter %.6e\n", symmetry, I, whole[0].flow,
                whole[2].flow, open_current);
    EXPECT_NEAR(whole[0].flow / (2 * I), 1.0, 1e-5);
    EXPECT_NEAR(whole[2].flow / (symmetry == 1 ? -2 * I : 2 * I), 1.0, 1e-5);
    EXPECT_GT(std::fabs(I / open_current - 1.0), 0.01);
  }
}

// Node 1 (r = a on the y = 0 end) is held at 1 V by the inner electrode;
// its partner on the x = 0 end, node 33, held at 0.5 V by a POTNODE source,
// cannot take the same value: the job ends naming both.
TEST_F(ScalarTiesJobTest, PartnersHeldToTwoValuesAreRefused) {
  std::string message;
  EXPECT_NE(refused(ring_mesh(1, 3, 8),
                    job(3, 1, R"({"MAT_ID": 1, "ElectricProperty": {"conductivity": {"SIGMA": 2e6}}})",
                        R"({"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "POT_OR_CHARGE": 1, "TIME_ID": 1}},
                           {"EPOTSUF": {"SERIES_ID": 2, "SMAT_ID": 8, "POT_OR_CHARGE": 1, "TIME_ID": 2}},
                           {"POTNODE": {"SERIES_ID": 3, "TIME_ID": 1, "NODE_IDS": [33], "POTENTIALS": [0.5]}})",
                        {}, periodic_block(0)),
                    &message),
            0);
  EXPECT_NE(message.find("Periodic partners node 1 and node 33 are held to values"), std::string::npos)
      << message;
}

}  // namespace

namespace {

// The matrix phase alone, then the solve and post of an input whose
// periodic condition differs (the sign of the links): the solve refuses the
// matrices of the other ties; with the same input it solves.
TEST_F(ScalarTiesJobTest, TiesChangedAfterTheMatrixPhaseAreRefused) {
  auto phases = [](std::string input, bool matrices) {
    const std::string all = R"("PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 1,
                            "POST_PROCESSING": 1)";
    const std::string some = matrices ? R"("PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1, "SOLVE_EQUATION": 0,
                            "POST_PROCESSING": 0)"
                                      : R"("PRE_PROCESSING": 0, "MAKE_SYSTEM_MATRICES": 0, "SOLVE_EQUATION": 1,
                            "POST_PROCESSING": 1)";
    const size_t at = input.find(all);
    EXPECT_NE(at, std::string::npos);
    return input.replace(at, all.size(), some);
  };
  struct CASE {
    const char* name;
    double coefficient;
    int symmetry;
  };
  for (const CASE& c : {CASE{"unchanged", 1.0, 0}, CASE{"antiperiodic sign", 1.0, 1}}) {
    SCOPED_TRACE(c.name);
    std::vector<ROW> rows;
    ASSERT_EQ(run_marc(split_bar_marc(joint_links(1.0)), phases(marc_input(periodic_block(0)), true), &rows), 0)
        << read_text_file(path("stderr"));
    const int code = run_marc(split_bar_marc(joint_links(c.coefficient)),
                              phases(marc_input(periodic_block(c.symmetry)), false), &rows);
    const std::string errors = read_text_file(path("stderr"));
    if (c.symmetry == 0 && c.coefficient == 1.0) {
      EXPECT_EQ(code, 0) << errors;
      ASSERT_EQ(rows.size(), 2u);
      continue;
    }
    EXPECT_TRUE(code == 2 || code == 3) << code << "\n" << errors;
    EXPECT_NE(errors.find("File system_matrices was made of other materials, sources or mesh than this input gives"),
              std::string::npos)
        << errors;
  }
}

}  // namespace
