// A thin conducting sheet in the uniform AC field of the long coil of
// examples/ac-rod: the rod's end face at z = 0 (a quarter disk of radius
// a = 2 cm) made a THIN_CONDUCTOR, the rod itself air.
#include <gtest/gtest.h>
#include <json/json.h>

#include <array>
#include <cmath>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "post/result_mesh.h"
#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

constexpr double MU0 = 1.2566370614359173e-6;

using ROWS = std::map<int32_t, std::vector<double>>;

// The rows of a native record file at its stored step, element rows
// ("EVAL") or node rows ("STRE" and the like): id -> values.
ROWS native_rows(const std::string& text, int32_t step, const std::string& block = "EVAL") {
  ROWS rows;
  size_t at = 0;
  for (int32_t k = 0; k < step && at != std::string::npos; ++k)
    at = text.find("STEP", k == 0 ? 0 : at + 1);
  if (at == std::string::npos) return rows;
  std::istringstream in(text.substr(text.find("\n" + block, at) + 1));
  std::string line;
  std::getline(in, line);
  for (int32_t id; std::getline(in, line) && (std::istringstream(line) >> id) && id > 0;) {
    std::istringstream values(line);
    values >> id;
    for (double v; values >> v;) rows[id].push_back(v);
  }
  return rows;
}

// The element views of a Gmsh result file at time: id -> the values of
// every view side by side, in the file's order.
ROWS gmsh_rows(const std::string& text, double time) {
  ROWS rows;
  for (size_t at = text.find("$ElementData"); at != std::string::npos;
       at = text.find("$ElementData", at + 1)) {
    std::istringstream in(text.substr(at + 13, text.find("$EndElementData", at) - at - 13));
    int32_t strings = 0, reals = 0, integers = 0;
    std::string tag;
    in >> strings;
    for (int32_t k = 0; k < strings; ++k) in >> std::quoted(tag);
    in >> reals;
    double t = NAN, real;
    for (int32_t k = 0; k < reals; ++k) in >> real, t = k == 0 ? real : t;
    in >> integers;
    std::vector<int32_t> ints(static_cast<size_t>(integers));
    for (int32_t& v : ints) in >> v;
    if (integers < 3 || std::fabs(t - time) > 1e-12) continue;
    for (int32_t k = 0, id; k < ints[2] && in >> id; ++k)
      for (int32_t c = 0; c < ints[1]; ++c) {
        double v;
        in >> v;
        rows[id].push_back(v);
      }
  }
  return rows;
}

class ThinSheetJob : public JobFolderTest {
 protected:
  const std::string from = QVX_SOURCE_DIR "/examples/ac-rod/";
  // The sheet faces of the last write_mesh by their numbers: their centres.
  std::map<int32_t, std::array<double, 3>> sheet_centres;
  std::set<int32_t> sheet_nodes;  // and the nodes of its faces

  // The example's mesh, with the bottom faces of the rod's hexahedra (their
  // first four nodes) added as surface elements of surface material 20
  // before the end of the element list (sheet), or the given faces alone
  // ("204 20 n1 n2 n3 n4" rows without their numbers).
  void write_mesh(bool sheet, const std::vector<std::string>& given = {}) {
    std::istringstream in(read_text_file(from + "pre_geom"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    size_t conc = 0;
    while (conc < lines.size() && lines[conc] != "CONC") ++conc;
    std::vector<std::string> faces;
    std::map<int32_t, std::array<double, 3>> positions;
    for (size_t k = 1; k < conc; ++k) {
      std::istringstream row(lines[k]);
      int32_t node = 0;
      std::array<double, 3> x{};
      if (row >> node >> x[0] >> x[1] >> x[2]) positions[node] = x;
    }
    std::vector<std::array<double, 3>> centres;
    std::set<int32_t> nodes;
    int32_t last = 0;
    size_t end = conc + 1;
    for (; end < lines.size() && lines[end] != "-1"; ++end) {
      std::istringstream row(lines[end]);
      int32_t number = 0, type = 0, material = 0, n[4];
      row >> number >> type >> material;
      last = std::max(last, number);
      if (type == 308 && material == 3 && row >> n[0] >> n[1] >> n[2] >> n[3]) {
        faces.push_back(" 204 20 " + std::to_string(n[0]) + " " + std::to_string(n[1]) + " " +
                        std::to_string(n[2]) + " " + std::to_string(n[3]));
        std::array<double, 3> c{};
        for (int32_t k : n)
          for (size_t s = 0; s < 3; ++s) c[s] += positions[k][s] / 4;
        centres.push_back(c);
        nodes.insert(n, n + 4);
      }
    }
    ASSERT_LT(end, lines.size());
    if (!sheet) {
      faces.clear();
      centres.clear();
      nodes.clear();
    }
    sheet_nodes = nodes;
    sheet_centres.clear();
    for (size_t k = 0; k < centres.size(); ++k)
      sheet_centres[last + 1 + static_cast<int32_t>(k)] = centres[k];
    for (const std::string& face : given) faces.push_back(" " + face);
    for (size_t k = 0; k < faces.size(); ++k)
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(end + k),
                   std::to_string(last + 1 + static_cast<int32_t>(k)) + faces[k]);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    write_text_file(path("pre_geom"), text);
  }

  // The "Total" rows of the tables under heading in "output", in order;
  // empty when the job fails.
  std::vector<double> totals(const Json::Value& job, const std::string& heading) {
    std::vector<double> values;
    write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), job));
    if (run_batch_job(folder()) != 0) return values;
    const std::string output = read_text_file(path("output")), label = "\n        Total";
    for (size_t at = output.find(heading); at != std::string::npos;
         at = output.find(heading, at + heading.size())) {
      const size_t row = output.find(label, at);
      if (row == std::string::npos) break;
      std::istringstream total(output.substr(row + label.size()));
      double value = NAN;
      total >> value;
      values.push_back(value);
    }
    return values;
  }

  // The Joule loss of the job, the "Total" row of the last table under
  // heading; NaN when the job fails.
  double loss(const Json::Value& job,
              const std::string& heading = "( 1 cycle average ) in regions") {
    const std::vector<double> values = totals(job, heading);
    return values.empty() ? NAN : values.back();
  }

  // The example as a transient run: the winding's current ramps from 0 to
  // 1000 A over 10 ms, two steps of 1 ms, both stored.
  static Json::Value transient(Json::Value job) {
    job["2_Analysis_Type"] = Json::Value(Json::objectValue);
    job["2_Analysis_Type"]["TRANSIENT"] = 1;
    job.removeMember("8_2_Calculation_Frequency");
    job["5_Convergence_Conditions"]["THETA"] = 1;
    job["8_Calculation_Step"]["INITIAL_TIME"] = 0.0;
    job["8_Calculation_Step"]["NO_STEPS"].append(2);
    job["8_Calculation_Step"]["DELTA_TIME"].append(0.001);
    Json::Value set(Json::arrayValue);
    for (int v : {1, 2, 1}) set.append(v);
    job["9_Output_Step"]["OUTPUT_STEP_SET"].append(set);
    // The averages over stored steps difference backwards: so do the steps.
    job["9_Output_Step"]["TIME_DIFF"] = 1;
    job["10_2_Output_Files"].removeMember("AVERAGE");
    Json::Value ramp;
    ramp["TIME_ID"] = 1;
    ramp["OPTION"] = 1;
    ramp["TIME"].append(0.0);
    ramp["TIME"].append(0.01);
    ramp["VALUE"].append(0.0);
    ramp["VALUE"].append(1000.0);
    job["18_Time_Function"] = Json::Value(Json::arrayValue);
    job["18_Time_Function"].append(ramp);
    return job;
  }

  // The example's job with the rod's end face a sheet of thickness d and
  // conductivity sigma (SMAT_ID 20), the rod itself air; mesh written.
  Json::Value sheet_job(Json::Value job, double sigma, double d) {
    Json::Value& materials = job["16_Material_Properties"];
    materials["16_1_3D_Element_Properties"][2].removeMember("ElectricProperty");
    Json::Value thin;
    thin["SMAT_ID"] = 20;
    thin["THIN_CONDUCTOR"]["THICKNESS"] = d;
    thin["THIN_CONDUCTOR"]["SIGMA"] = sigma;
    materials["16_2_2D_Element_Properties"].append(thin);
    write_mesh(true);
    return job;
  }

  // The sheet job under the ramp (results at step 2) or in the AC field at
  // phase 45 degrees alone, with the J x B force record in native files.
  Json::Value force_job(bool ac, double sigma, double d) {
    Json::Value job = sheet_job(ac ? example_job() : transient(example_job()), sigma, d);
    if (ac) {
      job["10_2_Output_Files"].removeMember("AVERAGE");
      job["8_2_Calculation_Frequency"]["INITIAL_PHASE"] = 45;
      job["8_2_Calculation_Frequency"]["LAST_PHSE"] = 45;
    }
    job["10_2_Output_Files"]["POST_DATA_FILE"] = "NATIVE";
    job["10_3_Post_Files"]["MESH"] = 1;
    job["10_3_Post_Files"]["FORCE_J_B"] = 1;
    return job;
  }

  Json::Value example_job() {
    Json::Value job;
    std::istringstream text(read_text_file(from + "job.json"));
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &job, nullptr));
    return job;
  }
};

// B0 = mu0 N I / h = 0.126 T (amplitude) at 50 Hz; a sheet with
// sigma d = 350 S (d = 10 um, far below the skin depth, and
// mu0 sigma d omega a << 1, so its own field is negligible) carries
// E = omega B0 r / 2 round the axis and loses on average
//   P = sigma d omega^2 B0^2 pi a^4 / 64
// in the quarter disk. The same conductance meshed as a volume layer (the
// rod, 1 cm high, sigma 3.5e4 S/m) gives the same discrete loss: the sheet's
// face matrix is the volume matrix of the layer per unit height.
TEST_F(ThinSheetJob, LossOfASheetInAUniformAcFieldNormalToIt) {
  const double sigma = 3.5e7, d = 1e-5, omega = 2 * M_PI * 50, a = 0.02, B0 = MU0 * 1000 / 0.01;
  const double expected = sigma * d * omega * omega * B0 * B0 * M_PI * std::pow(a, 4) / 64;

  Json::Value job = sheet_job(example_job(), sigma, d);
  job["10_2_Output_Files"]["POST_DATA_FILE"] = "NATIVE";
  job["10_3_Post_Files"]["MESH"] = 1;
  job["10_3_Post_Files"]["HEAT"] = 1;
  const double sheet = loss(job);
  ASSERT_FALSE(std::isnan(sheet)) << read_text_file(path("stderr"));
  // The rod's rim is a polygon of node rings: about 1 % less area.
  EXPECT_NEAR(sheet, expected, 0.03 * expected);
  EXPECT_NE(read_text_file(path("output")).find("           20       "), std::string::npos)
      << "no row of the sheet's surface material";
  // The cycle-average HEAT record: the faces' powers add up to the loss.
  double faces = 0.0;
  for (const auto& [id, v] : native_rows(read_text_file(path("heat")), 1))
    if (sheet_centres.count(id) != 0) faces += v.at(1);
  EXPECT_NEAR(faces, sheet, 1e-4 * sheet);

  Json::Value layer = example_job();
  layer["16_Material_Properties"]["16_1_3D_Element_Properties"][2]["ElectricProperty"]
       ["conductivity"]["SIGMA"] = sigma * d / 0.01;
  write_mesh(false);
  const double volume = loss(layer);
  ASSERT_FALSE(std::isnan(volume)) << read_text_file(path("stderr"));
  EXPECT_NEAR(sheet, volume, 1e-3 * volume);
}

// A sheet between two conductors would double their conduction: the face
// shared by the rod's first two hexahedra is refused, naming the key and
// the surface material.
TEST_F(ThinSheetJob, SheetBetweenTwoConductorsIsRefused) {
  Json::Value job = example_job();
  Json::Value thin;
  thin["SMAT_ID"] = 20;
  thin["THIN_CONDUCTOR"]["THICKNESS"] = 1e-5;
  thin["THIN_CONDUCTOR"]["SIGMA"] = 3.5e7;
  job["16_Material_Properties"]["16_2_2D_Element_Properties"].append(thin);
  write_mesh(false, {"204 20 2 7 176 171"});
  write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), job));
  EXPECT_EQ(run_batch_job(folder()), 2);
  const std::string message = read_text_file(path("stderr"));
  EXPECT_NE(message.find("THIN_CONDUCTOR of surface material SMAT_ID 20: surface element "),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("lies between two conducting elements"), std::string::npos) << message;
}

// Transient: a current ramp of 1000 A in 10 ms gives dB/dt = mu0 N dI/dt / h
// = 12.6 T/s, E = (dB/dt) r / 2, and the sheet's Joule power
//   P = d integral of sigma |E|^2 = sigma d (dB/dt)^2 pi a^4 / 32
// in the quarter disk at every step (backward Euler differentiates the ramp
// exactly; the sheet's own time constant mu0 sigma d a = 9 us is far below
// the step of 1 ms). The same conductance as a volume layer agrees, and
// the average over the stored steps is the mean of the steps' powers.
TEST_F(ThinSheetJob, JoulePowerOfASheetUnderACurrentRamp) {
  const double sigma = 3.5e7, d = 1e-5, a = 0.02, rate = MU0 * 1e5 / 0.01;
  const double expected = sigma * d * rate * rate * M_PI * std::pow(a, 4) / 32;
  const std::string heading = "Total Joule heatin loss in regions";

  Json::Value job = sheet_job(transient(example_job()), sigma, d);
  const std::vector<double> steps = totals(job, heading);
  ASSERT_EQ(steps.size(), 2u) << read_text_file(path("stderr"));
  const double sheet = steps[1];
  EXPECT_NEAR(sheet, expected, 0.03 * expected);

  // Averaged over the stored steps 1 and 2: the mean of the two.
  Json::Value averaged = job;
  averaged["10_2_Output_Files"]["AVERAGE"] = 1;
  averaged["9_Output_Step"]["OUTPUT_STEP_SET"][0][2] = 2;
  averaged["10_2_Output_Files"]["POST_DATA_FILE"] = "NATIVE";
  averaged["10_3_Post_Files"]["MESH"] = 1;
  averaged["10_3_Post_Files"]["HEAT"] = 1;
  const double mean = loss(averaged, heading);
  EXPECT_NEAR(mean, (steps[0] + steps[1]) / 2, 1e-4 * sheet);
  // Its HEAT record: the faces' mean powers add up to the mean loss.
  double faces = 0.0;
  for (const auto& [id, v] : native_rows(read_text_file(path("heat")), 1))
    if (sheet_centres.count(id) != 0) faces += v.at(1);
  EXPECT_NEAR(faces, mean, 1e-4 * mean);

  Json::Value layer = transient(example_job());
  layer["16_Material_Properties"]["16_1_3D_Element_Properties"][2]["ElectricProperty"]
       ["conductivity"]["SIGMA"] = sigma * d / 0.01;
  write_mesh(false);
  const double volume = loss(layer, heading);
  ASSERT_FALSE(std::isnan(volume)) << read_text_file(path("stderr"));
  EXPECT_NEAR(sheet, volume, 1e-3 * volume);
}

// The sheet's eddy current K = -sigma d (dB/dt) r / 2 round the axis (Lenz)
// in the field B of the coil: K x B is radial, and on the quarter disk it sums
// to Fx = Fy = -sigma d (dB/dt) B a^3 / 6 in its face rows of the FORCE_J_B
// record, none along the axis; the faces' node shares add up to the same.
// Under the ramp, at step 2 (I = 200 A), the rising field pulls the sheet
// inward. In the AC field B0 cos(wt) the current lags B by 90 degrees: at
// phase 45 degrees the field is falling and the sheet is pushed outward by
// sigma d w B0^2 a^3 / 12 (the cycle average is 0 in this thin-sheet limit).
TEST_F(ThinSheetJob, SheetFeelsTheRadialForceOfItsEddyCurrent) {
  const double sigma = 3.5e7, d = 1e-5, a = 0.02, omega = 2 * M_PI * 50;
  const double rate = MU0 * 1e5 / 0.01, B = MU0 * 200 / 0.01, B0 = MU0 * 1000 / 0.01;
  const struct {
    const char* name;
    bool ac;
    double expected;
  } cases[] = {
      {"ramp, step 2", false, -sigma * d * rate * B * std::pow(a, 3) / 6},
      {"AC, phase 45 degrees", true, sigma * d * omega * B0 * B0 * std::pow(a, 3) / 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json::Value job = force_job(c.ac, sigma, d);
    write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), job));
    ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
    const std::string text = read_text_file(path("force_J_B"));
    const int32_t step = c.ac ? 1 : 2;
    double F[3] = {0.0, 0.0, 0.0}, shares[3] = {0.0, 0.0, 0.0};
    int32_t faces = 0;
    for (const auto& [id, v] : native_rows(text, step)) {
      if (sheet_centres.count(id) == 0) continue;
      ASSERT_GE(v.size(), 3u);
      for (size_t s = 0; s < 3; ++s) F[s] += v[s];
      ++faces;
    }
    for (const auto& [id, v] : native_rows(text, step, "STRE"))
      if (sheet_nodes.count(id) != 0)
        for (size_t s = 0; s < 3; ++s) shares[s] += v.at(s);
    EXPECT_EQ(faces, 48);
    const double e = c.expected;
    EXPECT_NEAR(F[0], e, 0.03 * std::fabs(e));
    EXPECT_NEAR(F[1], e, 0.03 * std::fabs(e));
    // The flux density at the faces, on an H x n = 0 plane, keeps a small
    // tangential error.
    EXPECT_LT(std::fabs(F[2]), 1e-2 * std::fabs(e));
    for (size_t s = 0; s < 3; ++s) EXPECT_NEAR(shares[s], F[s], 1e-4 * std::fabs(e)) << s;
  }
}

// The sheet's current and heat at step 2 of the ramp in the CURRENT and HEAT
// records of each post format: on every face J = sigma (dB/dt) r / 2 round
// the axis, clockwise seen from +z (against the rising B), with Q = |J|^2 /
// sigma; the faces' heats Q*V add up to the sheet's listed loss.
TEST_F(ThinSheetJob, SheetsCurrentAndHeatAreInTheRecordsOfEachFormat) {
  const double sigma = 3.5e7, d = 1e-5, rate = MU0 * 1e5 / 0.01;
  const std::string scripts = std::string(QVX_SOURCE_DIR) + "/tests/post/";
  for (const char* format : {"NATIVE", "GMSH", "HDF5"}) {
    SCOPED_TRACE(format);
    const std::string f = format;
    if (f == "HDF5" && !python_has("h5py")) {
      ADD_FAILURE() << "h5py is not installed (python3-h5py)";
      continue;
    }
    std::string out;
    run_tool("rm -rf '" + folder() + "'/*", &out);
    Json::Value job = sheet_job(transient(example_job()), sigma, d);
    job["10_2_Output_Files"]["POST_DATA_FILE"] = format;
    job["10_3_Post_Files"]["MESH"] = 1;
    job["10_3_Post_Files"]["CURRENT"] = 1;
    job["10_3_Post_Files"]["HEAT"] = 1;
    const std::vector<double> listed = totals(job, "Total Joule heatin loss in regions");
    ASSERT_EQ(listed.size(), 2u) << read_text_file(path("stderr"));
    ROWS current, heat;
    if (f == "NATIVE") {
      current = native_rows(read_text_file(path("current")), 2);
      heat = native_rows(read_text_file(path("heat")), 2);
    } else if (f == "GMSH") {
      current = gmsh_rows(read_text_file(path("current")), 0.002);
      heat = gmsh_rows(read_text_file(path("heat")), 0.002);
    } else {
      for (auto [file, datasets, rows] :
           {std::make_tuple("current.h5", "vector scalar/JouleLoss", &current),
            std::make_tuple("heat.h5", "scalar/HeatDensity scalar/Heat", &heat)}) {
        std::string text;
        ASSERT_EQ(run_tool("/usr/bin/python3 " + scripts + "h5_rows.py " + path(file) +
                               " /postData/step_2/elementalData2D " + datasets,
                           &text),
                  0)
            << text;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
          std::istringstream values(line);
          int32_t id;
          values >> id;
          for (double v; values >> v;) (*rows)[id].push_back(v);
        }
      }
    }
    int32_t faces = 0;
    double sum = 0.0;
    for (const auto& [id, centre] : sheet_centres) {
      SCOPED_TRACE(id);
      ASSERT_EQ(current.count(id), 1u);
      ASSERT_EQ(heat.count(id), 1u);
      const std::vector<double>& J = current.at(id);
      ASSERT_GE(J.size(), 4u);
      const double r = std::hypot(centre[0], centre[1]);
      // The azimuthal component along (-y, x) / r; Q is the last column in
      // every format (only some carry |J| before it).
      const double along = (-centre[1] * J[0] + centre[0] * J[1]) / r;
      EXPECT_NEAR(along, -sigma * rate * r / 2, 0.02 * sigma * rate * r / 2);
      EXPECT_LT(std::fabs(J[2]), 1e-6 * std::fabs(along));
      const double Q = J.back();
      EXPECT_NEAR(Q, (J[0] * J[0] + J[1] * J[1] + J[2] * J[2]) / sigma, 1e-4 * Q);
      sum += heat.at(id).at(1);
      ++faces;
    }
    EXPECT_EQ(faces, 48);  // the rod's bottom faces
    // The listing prints five digits.
    EXPECT_NEAR(sum, listed[1], 1e-4 * listed[1]);
  }
}

// The nodal forces of the sheet's nodes against the J x B force of its
// faces in the same run. The Maxwell stress of the air on the sheet's side
// jumps with its tangential B, so the virtual work at its nodes carries the
// sheet's pull; the NFOR face rows share those node forces out to the faces.
// A sheet of sigma d = 3.5e4 S (its own field no longer negligible): the
// pull is then well above the discretisation noise of the field's pressure,
// B^2 / (2 mu0), at each node.
TEST_F(ThinSheetJob, NodalForcesOfTheSheetsNodesCarryItsPull) {
  for (const bool ac : {false, true}) {
    SCOPED_TRACE(ac ? "AC, phase 45 degrees" : "ramp, step 2");
    Json::Value job = force_job(ac, 3.5e9, 1e-5);
    job["10_3_Post_Files"]["FORCE_NODAL"] = 1;
    write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), job));
    ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
    const int32_t step = ac ? 1 : 2;
    // The face rows of each record; the node rows of the sheet's nodes.
    double faces[2][3] = {}, node_sum[3] = {};
    int32_t face_rows[2] = {0, 0};
    const char* files[2] = {"force_J_B", "force"};
    for (int32_t f = 0; f < 2; ++f) {
      const std::string text = read_text_file(path(files[f]));
      for (const auto& [id, v] : native_rows(text, step)) {
        if (sheet_centres.count(id) == 0) continue;
        ASSERT_GE(v.size(), 3u);
        for (size_t s = 0; s < 3; ++s) faces[f][s] += v[s];
        ++face_rows[f];
      }
    }
    for (const auto& [id, v] : native_rows(read_text_file(path("force")), step, "STRE"))
      if (sheet_nodes.count(id) != 0)
        for (size_t s = 0; s < 3; ++s) node_sum[s] += v.at(s);
    EXPECT_EQ(face_rows[1], 48);
    const double pull = std::hypot(faces[0][0], faces[0][1]);
    // In the sheet's plane; along its normal the nodes of the outer
    // boundary z = 0 also take the field's pressure on it. The sheet's rim
    // on the planes x = 0 and y = 0 takes that pressure too, 300 times the
    // pull, unless the mirror half's stress cancels it.
    for (size_t s = 0; s < 2; ++s) {
      EXPECT_NEAR(node_sum[s], faces[0][s], 0.03 * pull) << s;
      EXPECT_NEAR(faces[1][s], node_sum[s], 1e-4 * pull) << s;
    }
  }
}

}  // namespace
