// The gapped C-core of examples/gapped-c-core, run as users run it: the
// flux through the gap against the magnetic circuit, and the gap element
// against the same gap meshed as a layer of air elements.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/solenoid_job.h"

namespace {

constexpr double MU0 = 1.2566370614359173e-6;

struct Point3 {
  double x, y, z;
};

// Node tags and positions of a Gmsh 4.1 ASCII mesh.
std::map<int32_t, Point3> msh_nodes(const std::string& text) {
  std::map<int32_t, Point3> nodes;
  std::istringstream in(text.substr(text.find("$Nodes")));
  std::string heading;
  int64_t blocks = 0, count = 0, low = 0, high = 0;
  in >> heading >> blocks >> count >> low >> high;
  for (int64_t b = 0; b < blocks; ++b) {
    int32_t dim = 0, entity = 0, parametric = 0;
    int64_t n = 0;
    in >> dim >> entity >> parametric >> n;
    std::vector<int32_t> tags(static_cast<size_t>(n));
    for (auto& t : tags) in >> t;
    for (int32_t t : tags) in >> nodes[t].x >> nodes[t].y >> nodes[t].z;
  }
  return nodes;
}

// The closed loop of mesh nodes around the rim of the rectangle x in
// [4, 6] cm, z in [6.5, 8] cm of the plane y = y0 (the gap face, or the
// face of the gap layer): ordered by angle, the first node repeated.
Json::Value rim_loop(const std::map<int32_t, Point3>& nodes, double y0) {
  const double e = 1e-7;
  std::vector<std::pair<double, int32_t>> rim;
  for (const auto& [tag, p] : nodes) {
    if (std::fabs(p.y - y0) > e || p.x < 0.04 - e || p.x > 0.06 + e || p.z < 0.065 - e ||
        p.z > 0.08 + e)
      continue;
    const double edge = std::min({std::fabs(p.x - 0.04), std::fabs(p.x - 0.06),
                                  std::fabs(p.z - 0.065), std::fabs(p.z - 0.08)});
    if (edge < e) rim.push_back({std::atan2(p.z - 0.0725, p.x - 0.05), tag});
  }
  std::sort(rim.begin(), rim.end());
  Json::Value loop(Json::arrayValue);
  for (const auto& r : rim) loop.append(r.second);
  if (!rim.empty()) loop.append(rim.front().second);
  return loop;
}

// Tokens of the Gmsh section that starts with heading.
std::istringstream gmsh_section(const std::string& text, const std::string& heading) {
  const size_t at = text.find(heading);
  return std::istringstream(at == std::string::npos ? "" : text.substr(at + heading.size()));
}

class GappedCCoreJob : public JobFolderTest {
 protected:
  const std::string from = QVX_SOURCE_DIR "/examples/gapped-c-core/";

  // A coarser mesh than the example's, to keep the jobs quick: the gap a
  // face (layer false; the mesh does not depend on d then) or a layer of air
  // elements of thickness d.
  // h_gap the mesh size at a gap face; order 2 makes second-order
  // tetrahedra.
  bool mesh(bool layer, double d, double h_gap = 0.003, int32_t order = 1) {
    std::ostringstream command;
    command << "cd '" << folder() << "' && gmsh -3 -order " << order
            << " -format msh41 -setnumber d " << d << " -setnumber gap_layer " << (layer ? 1 : 0)
            << " -setnumber h_core 0.009 -setnumber h_gap " << (layer ? d : h_gap)
            << " -setnumber h_air 0.02 '" << from << "c_core.geo' -o pre_geom.msh >/dev/null 2>&1";
    return std::system(command.str().c_str()) == 0;
  }

  // The example's job for the mesh in the folder, its flux loop round the
  // rim of the gap face (or of the layer's face towards y = 0).
  Json::Value job(bool layer, double d) {
    Json::Value job;
    std::istringstream text(read_text_file(from + "job.json"));
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &job, nullptr));
    Json::Value& materials = job["16_Material_Properties"];
    if (layer) {
      Json::Value air;
      air["MAT_ID"] = 4;
      air["MagneticProperty"]["MU"] = 1;
      materials["16_1_3D_Element_Properties"].append(air);
      materials["16_2_2D_Element_Properties"].resize(1);
    } else {
      materials["16_2_2D_Element_Properties"][1]["GAP_ELEMENT"]["THICKNESS"] = d;
    }
    const Json::Value loop =
        rim_loop(msh_nodes(read_text_file(path("pre_geom.msh"))), layer ? 0.05 - d / 2 : 0.05);
    EXPECT_GE(loop.size(), 5u);
    // The example's own loop names nodes of its committed mesh.
    job["11_Print_Output"]["MAG_FLUX"]["LOOP_NODES"] = Json::Value(Json::arrayValue);
    job["11_Print_Output"]["MAG_FLUX"]["LOOP_NODES"].append(loop);
    return job;
  }

  // |flux| of the loop; NaN when the job fails.
  double flux(const Json::Value& job) {
    write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), job));
    if (run_batch_job(folder()) != 0) return NAN;
    const std::vector<double> loop = flux_loop_table(read_text_file(path("output")));
    return loop.size() == 1 ? std::fabs(loop[0]) : NAN;
  }

  // Runs the job and gives the pull on the far side of the gap (the force
  // region of material 5, along -y) over the pull of the layer for the loop's
  // flux, Phi^2 / (2 mu0 A); *phi the flux. Checks that the near side (the
  // region of material 3) takes the opposite force and that neither is
  // pushed across the leg. NaN when the job fails.
  double pull_share(const Json::Value& job, double* phi) {
    *phi = flux(job);
    if (std::isnan(*phi)) return NAN;
    const std::vector<std::vector<double>> rows = region_force_rows(read_text_file(path("output")));
    if (rows.size() != 2 || rows[0].size() != 6 || rows[1].size() != 6) return NAN;
    const double A = 0.02 * 0.015, pull = *phi * *phi / (2 * MU0 * A);
    // Equal and opposite but for the small pull of the bar on the core.
    EXPECT_NEAR(rows[0][1], -rows[1][1], 0.02 * pull);
    for (const auto& row : rows) {
      EXPECT_NEAR(row[0], 0.0, 0.01 * pull);
      EXPECT_NEAR(row[2], 0.0, 0.02 * pull);
    }
    return -rows[1][1] / pull;
  }

  // Sum over the gap rows of the flux-density record ("magnetic", Gmsh) of
  // |B.S|, S the area vector of the face in "post_geom", whose surface
  // cells are the gap faces (the only surfaces of a surface material);
  // checks that every face has its row and that B is normal to the face.
  double gap_rows_flux() {
    const std::string geometry = read_text_file(path("post_geom"));
    std::map<int32_t, Point3> nodes = msh_nodes(geometry);
    std::map<int32_t, std::vector<int32_t>> faces;
    std::istringstream cells = gmsh_section(geometry, "$Elements\n");
    int64_t blocks = 0, count = 0, low = 0, high = 0;
    cells >> blocks >> count >> low >> high;
    for (int64_t b = 0; b < blocks; ++b) {
      int32_t dim = 0, entity = 0, type = 0;
      int64_t n = 0;
      cells >> dim >> entity >> type >> n;
      const int32_t per = type == 2 ? 3 : type == 3 ? 4 : type == 4 ? 4 : type == 5 ? 8 : 6;
      for (int64_t e = 0; e < n; ++e) {
        int32_t tag = 0;
        std::vector<int32_t> v(static_cast<size_t>(per));
        cells >> tag;
        for (auto& x : v) cells >> x;
        if (dim == 2) faces[tag] = v;
      }
    }
    EXPECT_GT(faces.size(), 10u);

    std::istringstream rows =
        gmsh_section(read_text_file(path("magnetic")), "\"BMAG-elemental-vector\"");
    std::string line;
    for (int32_t k = 0; k < 6; ++k) std::getline(rows, line);  // time, integer tags
    int64_t n = 0;
    rows >> n;
    double flux = 0.0;
    size_t found = 0;
    for (int64_t r = 0; r < n; ++r) {
      int32_t tag = 0;
      double B[3];
      rows >> tag >> B[0] >> B[1] >> B[2];
      const auto face = faces.find(tag);
      if (face == faces.end()) continue;
      ++found;
      const Point3 &a = nodes[face->second[0]], &b = nodes[face->second[1]],
                   &c = nodes[face->second[2]];
      // Area vector of the triangle (the gap faces lie in the plane y = 5 cm).
      const double u[3] = {b.x - a.x, b.y - a.y, b.z - a.z},
                   v[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
      const double S[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                           u[0] * v[1] - u[1] * v[0]};
      flux += 0.5 * std::fabs(B[0] * S[0] + B[1] * S[1] + B[2] * S[2]);
      EXPECT_NEAR(std::hypot(B[0], B[2]), 0.0, 1e-9) << "B of face " << tag << " is not normal";
    }
    EXPECT_EQ(found, faces.size());
    return flux;
  }
};

// Core of mu_r 1000, section A = 2 x 1.5 cm, mean path l = 18 cm, around a
// bar of 1000 A: Phi = I / (d / (mu0 A) + l / (mu0 mu_r A)). The gap element
// follows the law as d changes (the iron's share, l / mu_r = 0.18 mm, is
// small); the meshed layer agrees within the fringing flux that a layer of
// d = 2 mm beside a leg of 15 mm lets pass around the gap (a few per cent).
// The gap rows of the flux-density record carry B normal to each face,
// constant over a first-order face, so the sum of B.n times the face areas
// is the flux that the loop round the rim gives by Stokes' theorem.
TEST_F(GappedCCoreJob, GapElementCarriesTheReluctanceOfTheLayer) {
  if (std::system("command -v gmsh >/dev/null 2>&1") != 0) GTEST_SKIP() << "gmsh is not installed";
  const double A = 0.02 * 0.015, l = 0.18, mu_r = 1000, I = 1000;
  auto circuit = [&](double d) { return I / (d / (MU0 * A) + l / (MU0 * mu_r * A)); };
  ASSERT_TRUE(mesh(false, 0.002));
  double face_2mm = 0.0;
  for (const double d : {0.002, 0.001}) {
    SCOPED_TRACE(d);
    Json::Value with_records = job(false, d);
    if (d == 0.002) {
      with_records["10_2_Output_Files"]["POST_DATA_FILE"] = "GMSH";
      with_records["10_3_Post_Files"]["MESH"] = 1;
      with_records["10_3_Post_Files"]["MAGNETIC"] = 1;
    }
    const double phi = flux(with_records);
    ASSERT_FALSE(std::isnan(phi)) << read_text_file(path("stderr"));
    EXPECT_NEAR(phi, circuit(d), 0.06 * circuit(d));
    if (d == 0.002) {
      face_2mm = phi;
      EXPECT_NEAR(gap_rows_flux(), phi, 1e-4 * phi);
    }
  }
  ASSERT_TRUE(mesh(true, 0.002));
  const double layer_2mm = flux(job(true, 0.002));
  ASSERT_FALSE(std::isnan(layer_2mm)) << read_text_file(path("stderr"));
  EXPECT_NEAR(layer_2mm, face_2mm, 0.05 * face_2mm);
}

// The gap's share of the curl-curl matrix sits in its linear part, which
// the Newton iterations reload: a core on a straight B-H line of slope
// mu0 mu_r gives the flux of the linear core.
TEST_F(GappedCCoreJob, NonlinearCoreKeepsTheGapReluctance) {
  if (std::system("command -v gmsh >/dev/null 2>&1") != 0) GTEST_SKIP() << "gmsh is not installed";
  ASSERT_TRUE(mesh(false, 0.002));
  Json::Value linear = job(false, 0.002), nonlinear = linear;
  nonlinear["2_Analysis_Type"]["NON_LINEAR"] = 1;
  nonlinear["5_Convergence_Conditions"]["5_2_Nonlinear_Convergence_Condition"]["NON_LINEAR_CONV"] =
      1e-6;
  for (const int32_t half : {2, 3}) {
    Json::Value& core = nonlinear["16_Material_Properties"]["16_1_3D_Element_Properties"][half];
    core["MagneticProperty"] = Json::Value(Json::objectValue);
    core["MagneticProperty"]["BH_CURVE_ID"] = 1;
  }
  Json::Value curve;
  curve["BH_CURVE_ID"] = 1;
  for (const double H : {0.0, 1000.0, 1e5}) {
    curve["data"]["H"].append(H);
    curve["data"]["B"].append(MU0 * 1000 * H);
  }
  nonlinear["20_BH_Curve"].append(curve);
  const double expected = flux(linear);
  ASSERT_FALSE(std::isnan(expected)) << read_text_file(path("stderr"));
  EXPECT_NEAR(flux(nonlinear), expected, 1e-4 * expected) << read_text_file(path("stderr"));
}

// The torsion constant of an a x b rectangle (a >= b):
//   (a b^3 / 3) (1 - (192 b / (pi^5 a)) sum over odd n of tanh(n pi a / (2 b)) / n^5).
double torsion_constant(double a, double b) {
  if (a < b) std::swap(a, b);
  double sum = 0.0;
  for (int32_t n = 1; n < 200; n += 2) sum += std::tanh(n * M_PI * a / (2 * b)) / std::pow(n, 5);
  return a * b * b * b / 3 * (1 - 192 * b / (std::pow(M_PI, 5) * a) * sum);
}

class GapCutJob : public JobFolderTest {
 protected:
  // The Joule loss of the solenoid's conducting rod in a slow AC field;
  // with cut, a gap face of zero thickness on the plane x = 4 units from
  // y = 2 to 6 units (across the rod and the winding, so that its rim lies
  // in the winding, which does not conduct).
  // The job of rod_loss in the folder; with dangling, one more face of the
  // gap's surface material that crosses a cell of the rod along its
  // diagonal, so that it is the side of no element. The exit code.
  int32_t run_rod_job(const SOLENOID_GRID& g, double sigma, double frequency, double current,
                      bool cut, bool dangling = false) {
    std::string mesh = solenoid_mesh(g);
    if (cut) {
      std::ostringstream faces;
      int32_t e = 900000;
      const int32_t i = 4 * g.m;
      for (int32_t k = 0; k < g.m; ++k)
        for (int32_t j = 2 * g.m; j < 6 * g.m; ++j)
          faces << ++e << " 204 40 " << g.node(i, j, k) << " " << g.node(i, j + 1, k) << " "
                << g.node(i, j + 1, k + 1) << " " << g.node(i, j, k + 1) << "\n";
      if (dangling)
        faces << ++e << " 204 40 " << g.node(i - 1, 3 * g.m, 0) << " " << g.node(i, 3 * g.m + 1, 0)
              << " " << g.node(i, 3 * g.m + 1, 1) << " " << g.node(i - 1, 3 * g.m, 1) << "\n";
      mesh.insert(mesh.rfind("-1\n"), faces.str());
    }
    write_text_file(path("pre_geom"), mesh);
    SOLENOID_SETTINGS s;
    s.analysis = R"("AC": 1)";
    std::ostringstream rod;
    rod << R"("MagneticProperty": {"MU": 1}, "ElectricProperty": {"conductivity": {"SIGMA": )"
        << sigma << "}}";
    s.rod = rod.str();
    use_solenoid_ac_supply(&s, frequency, current);
    std::string job = solenoid_job(g, s);
    // The z planes hold H x n = 0 as the natural outer faces do; named as
    // planes they carry the gap surface across them, so that its rim is
    // only where it ends in the winding.
    std::ostringstream planes;
    planes << R"("NEUMANN_PLANE": {"CXYZ": [[0, 0, 1, 0, 0], [0, 0, 1, )" << g.unit
           << R"(, 0]]}, "DISTANCE_JUDGE")";
    job.replace(job.find("\"DISTANCE_JUDGE\""), 16, planes.str());
    const std::string gap = R"(], "16_2_2D_Element_Properties": [{"SMAT_ID": 40,
        "GAP_ELEMENT": {"THICKNESS": 0, "MU": 1}}]},
    "17_Field_Source")";
    const std::string materials_end = "]},\n    \"17_Field_Source\"";
    if (cut) job.replace(job.find(materials_end), materials_end.size(), gap);
    write_text_file(path("job.json"), job);
    return run_batch_job(folder());
  }

  double rod_loss(const SOLENOID_GRID& g, double sigma, double frequency, double current,
                  bool cut) {
    EXPECT_EQ(run_rod_job(g, sigma, frequency, current, cut), 0)
        << read_text_file(path("console_err"));
    return listed_joule_loss(read_text_file(path("output")));
  }
};

// A gap across a conductor insulates: no current crosses it. The eddy
// currents of a slow axial field in a rod of square section a x a close in
// the section; their stream function solves the torsion problem, so the
// cycle-average loss is sigma w^2 B^2 h T / 8 with T the torsion constant of
// the section (B the amplitude, h the height). Cut along the middle, the
// rod is two rods of a x a/2 with their own loops: the loss falls by
// 2 T(a, a/2) / T(a, a) = 0.41, which no current across the cut would allow.
TEST_F(GapCutJob, EddyCurrentsDoNotCrossAGapAcrossTheConductor) {
  const double unit = 0.01, sigma = 1e6, f = 1.0, current = 100.0;
  const double B = 4e-7 * M_PI * current / unit, w = 2 * M_PI * f, a = 2 * unit;
  const double exact = sigma * w * w * B * B * unit * torsion_constant(a, a) / 8;
  const double ratio = 2 * torsion_constant(a, a / 2) / torsion_constant(a, a);
  // Four cells across the rod: the loss is 5 % high and the ratio 3 % (both
  // errors fall at the elements' second order as the mesh is refined).
  const SOLENOID_GRID g{2, unit};
  const double whole = rod_loss(g, sigma, f, current, false);
  const double halves = rod_loss(g, sigma, f, current, true);
  ASSERT_FALSE(std::isnan(whole) || std::isnan(halves)) << read_text_file(path("output"));
  EXPECT_NEAR(whole / exact, 1.0, 0.07);
  EXPECT_NEAR(halves / whole / ratio, 1.0, 0.04);
}

// The layer of thickness d passes the Maxwell stress B^2 / (2 mu0) between
// its sides, so the two halves of the leg (the force regions of materials 3
// and 5 of the example) are pulled together by Phi^2 / (2 mu0 A): the
// derivative of the co-energy I Phi / 2 with respect to d at constant
// current. The nodes on the rim of the gap face belong to both halves, so
// the share of the pull lumped on them counts for neither: an error of
// first order in the mesh size at the gap, which halves with it and which
// the extrapolation of the two meshes removes.
TEST_F(GappedCCoreJob, GapLayerPullsItsTwoSidesTogether) {
  if (std::system("command -v gmsh >/dev/null 2>&1") != 0) GTEST_SKIP() << "gmsh is not installed";
  std::vector<double> share;
  for (const double h : {0.0015, 0.00075}) {
    SCOPED_TRACE(h);
    ASSERT_TRUE(mesh(false, 0.002, h));
    double phi = 0.0;
    share.push_back(pull_share(job(false, 0.002), &phi));
    ASSERT_FALSE(std::isnan(share.back())) << read_text_file(path("stderr"));
  }
  EXPECT_GT(share[0], 0.8);
  EXPECT_LT(share[1], 1.0);
  EXPECT_NEAR((1 - share[1]) / (1 - share[0]), 0.5, 0.1);
  EXPECT_NEAR(2 * share[1] - share[0], 1.0, 0.02);
}

// Second-order tetrahedra (NODE_ORDER and EDGE_ORDER 2), whose gap faces
// have mid-side nodes: the sides' face nodes must follow each side's turn
// of the face, and the mid-side nodes inside the surface must be cut like
// the corners. The flux equals that of the first-order run on the same
// mesh size and the magnetic circuit; the pull equals Phi^2 / (2 mu0 A)
// closely, since the corners on the rim, where the share of the pull is
// lost, carry none of a quadratic face's load. (With the mid-side nodes
// shared by both sides the pull fell to a tenth.)
TEST_F(GappedCCoreJob, SecondOrderGapFacesCarryTheReluctanceAndThePull) {
  if (std::system("command -v gmsh >/dev/null 2>&1") != 0) GTEST_SKIP() << "gmsh is not installed";
  const double A = 0.02 * 0.015, l = 0.18, mu_r = 1000, I = 1000, d = 0.002;
  const double circuit = I / (d / (MU0 * A) + l / (MU0 * mu_r * A));
  ASSERT_TRUE(mesh(false, d));
  double first = 0.0, second = 0.0;
  ASSERT_FALSE(std::isnan(pull_share(job(false, d), &first))) << read_text_file(path("stderr"));
  ASSERT_TRUE(mesh(false, d, 0.003, 2));
  Json::Value quadratic = job(false, d);
  quadratic["4_Shape_Function_Order_Added_Features"]["NODE_ORDER"] = 2;
  quadratic["4_Shape_Function_Order_Added_Features"]["EDGE_ORDER"] = 2;
  const double share = pull_share(quadratic, &second);
  ASSERT_FALSE(std::isnan(share)) << read_text_file(path("stderr"));
  EXPECT_NEAR(second, first, 0.02 * first);
  EXPECT_NEAR(second, circuit, 0.06 * circuit);
  EXPECT_NEAR(share, 1.0, 0.03);
}

// A gap face that is the side of no volume element has no sides to cut
// and no flux of its own: its reluctance would act on edges that no face of
// the mesh joins. The job ends naming the surface material.
TEST_F(GapCutJob, GapFaceOnNoElementSideIsRefused) {
  const SOLENOID_GRID g{2, 0.01};
  EXPECT_EQ(run_rod_job(g, 1e6, 1.0, 100.0, true, true), 2);
  EXPECT_NE(read_text_file(path("stderr"))
                .find("GAP_ELEMENT of surface material SMAT_ID 40: surface element 900017 is the "
                      "side of no volume element"),
            std::string::npos)
      << read_text_file(path("stderr"));
}

}  // namespace
