// A thin conducting sheet in the uniform AC field of the long coil of
// examples/ac-rod: the rod's end face at z = 0 (a quarter disk of radius
// a = 2 cm) made a THIN_CONDUCTOR, the rod itself air.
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

class ThinSheetJob : public JobFolderTest {
 protected:
  const std::string from = QVX_SOURCE_DIR "/examples/ac-rod/";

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
    int32_t last = 0;
    size_t end = conc + 1;
    for (; end < lines.size() && lines[end] != "-1"; ++end) {
      std::istringstream row(lines[end]);
      int32_t number = 0, type = 0, material = 0, n[4];
      row >> number >> type >> material;
      last = std::max(last, number);
      if (type == 308 && material == 3 && row >> n[0] >> n[1] >> n[2] >> n[3])
        faces.push_back(" 204 20 " + std::to_string(n[0]) + " " + std::to_string(n[1]) + " " +
                        std::to_string(n[2]) + " " + std::to_string(n[3]));
    }
    ASSERT_LT(end, lines.size());
    if (!sheet) faces.clear();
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

  Json::Value job = example_job();
  Json::Value& materials = job["16_Material_Properties"];
  Json::Value rod = materials["16_1_3D_Element_Properties"][2];
  materials["16_1_3D_Element_Properties"][2].removeMember("ElectricProperty");
  Json::Value thin;
  thin["SMAT_ID"] = 20;
  thin["THIN_CONDUCTOR"]["THICKNESS"] = d;
  thin["THIN_CONDUCTOR"]["SIGMA"] = sigma;
  materials["16_2_2D_Element_Properties"].append(thin);
  write_mesh(true);
  const double sheet = loss(job);
  ASSERT_FALSE(std::isnan(sheet)) << read_text_file(path("stderr"));
  // The rod's rim is a polygon of node rings: about 1 % less area.
  EXPECT_NEAR(sheet, expected, 0.03 * expected);
  EXPECT_NE(read_text_file(path("output")).find("           20       "), std::string::npos)
      << "no row of the sheet's surface material";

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
  auto transient = [](Json::Value job) {
    job["2_Analysis_Type"] = Json::Value(Json::objectValue);
    job["2_Analysis_Type"]["TRANSIENT"] = 1;
    job.removeMember("8_2_Calculation_Frequency");
    job["5_Convergence_Conditions"]["THETA"] = 1;
    job["8_Calculation_Step"]["INITIAL_TIME"] = 0.0;
    job["8_Calculation_Step"]["NO_STEPS"].append(2);
    job["8_Calculation_Step"]["DELTA_TIME"].append(0.001);
    job["9_Output_Step"]["OUTPUT_STEP_SET"][0][1] = 2;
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
  };
  const std::string heading = "Total Joule heatin loss in regions";

  Json::Value job = transient(example_job());
  Json::Value& materials = job["16_Material_Properties"];
  materials["16_1_3D_Element_Properties"][2].removeMember("ElectricProperty");
  Json::Value thin;
  thin["SMAT_ID"] = 20;
  thin["THIN_CONDUCTOR"]["THICKNESS"] = d;
  thin["THIN_CONDUCTOR"]["SIGMA"] = sigma;
  materials["16_2_2D_Element_Properties"].append(thin);
  write_mesh(true);
  const std::vector<double> steps = totals(job, heading);
  ASSERT_EQ(steps.size(), 2u) << read_text_file(path("stderr"));
  const double sheet = steps[1];
  EXPECT_NEAR(sheet, expected, 0.03 * expected);

  // Averaged over the stored steps 1 and 2: the mean of the two.
  Json::Value averaged = job;
  averaged["10_2_Output_Files"]["AVERAGE"] = 1;
  averaged["9_Output_Step"]["OUTPUT_STEP_SET"][0][2] = 2;
  const double mean = loss(averaged, heading);
  EXPECT_NEAR(mean, (steps[0] + steps[1]) / 2, 1e-4 * sheet);

  Json::Value layer = transient(example_job());
  layer["16_Material_Properties"]["16_1_3D_Element_Properties"][2]["ElectricProperty"]
       ["conductivity"]["SIGMA"] = sigma * d / 0.01;
  write_mesh(false);
  const double volume = loss(layer, heading);
  ASSERT_FALSE(std::isnan(volume)) << read_text_file(path("stderr"));
  EXPECT_NEAR(sheet, volume, 1e-3 * volume);
}

// The sheet's J x B forces are not built: asking for forces in a run with
// sheet currents ends the job instead of listing a zero force for the sheet.
TEST_F(ThinSheetJob, ForcesOnASheetAreRefused) {
  Json::Value job = example_job();
  job["16_Material_Properties"]["16_1_3D_Element_Properties"][2].removeMember("ElectricProperty");
  Json::Value thin;
  thin["SMAT_ID"] = 20;
  thin["THIN_CONDUCTOR"]["THICKNESS"] = 1e-5;
  thin["THIN_CONDUCTOR"]["SIGMA"] = 3.5e7;
  job["16_Material_Properties"]["16_2_2D_Element_Properties"].append(thin);
  job["11_Print_Output"]["FORCE_J_B"] = 1;
  write_mesh(true);
  write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), job));
  EXPECT_EQ(run_batch_job(folder()), 2);
  EXPECT_EQ(
      read_text_file(path("stderr"))
          .rfind(
              "The forces on thin conductors (FORCE_J_B, FORCE_NODAL) in AC and transient runs is "
              "not available in this build.\n",
              0),
      0u)
      << read_text_file(path("stderr"));
}

}  // namespace
