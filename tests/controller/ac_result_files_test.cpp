// The result files of the AC example's eddy-current rod: the field at phase
// 0 opens in ParaView with the field the coil drives, alone or as the first
// of several phases, and an averaged run writes the cycle-average heat of
// the rod and of a resistive winding.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "post/result_mesh.h"
#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

const std::string example = std::string(QVX_SOURCE_DIR) + "/examples/ac-rod/";

class AcResultFilesTest : public JobFolderTest {
 protected:
  // The example's job in its own folder "name/" with HDF5 results of the
  // given records, AVERAGE and phases (degrees); returns the exit code.
  // winding_sigma, when not 0, is the SIGMA of the winding's Joule loss;
  // supply_phase the PHASE (degrees) of the supply's time function.
  int32_t run_rod(const std::string& name, const Json::Value& records, int32_t average,
                  double last_phase, double winding_sigma = 0.0, double supply_phase = 0.0) {
    const std::string folder = path(name + "/");
    std::filesystem::create_directories(folder);
    write_text_file(folder + "pre_geom", read_text_file(example + "pre_geom"));
    Json::Value job;
    std::istringstream text(read_text_file(example + "job.json"));
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &job, nullptr));
    job["10_2_Output_Files"]["POST_DATA_FILE"] = "HDF5";
    job["10_2_Output_Files"]["AVERAGE"] = average;
    job["10_3_Post_Files"] = records;
    Json::Value& phases = job["8_2_Calculation_Frequency"];
    phases["INITIAL_PHASE"] = 0.0;
    phases["LAST_PHSE"] = last_phase;
    phases["PHASE_INTERVAL"] = 90.0;
    if (winding_sigma != 0.0)
      job["17_Field_Source"][0]["SDEFCOIL"]["data"][0]["SIGMA"] = winding_sigma;
    job["18_Time_Function"][0]["PHASE"] = supply_phase;
    write_text_file(folder + "job.json", Json::writeString(Json::StreamWriterBuilder(), job));
    return run_batch_job(folder);
  }

  static Json::Value records(bool fields) {
    Json::Value r;
    r["MESH"] = 1;
    if (fields) {
      r["MAGNETIC"] = 1;
      r["CURRENT"] = 1;
    }
    return r;
  }
};

// The part of the output of check_series.py about the file "file".
std::string file_part(const std::string& out, const std::string& file) {
  const size_t at = out.find("FILE " + file + "\n");
  if (at == std::string::npos) return "";
  return out.substr(at, out.find("FILE ", at + 1) - at);
}

// The largest |B| ParaView finds in the cells of the step at time "step" of
// the file "file" in the output of check_series.py; -1 when it finds none.
double largest_b(const std::string& out, const std::string& file, const std::string& step) {
  const std::string part = file_part(out, file);
  const size_t at = part.find("STEP " + step + "\n");
  if (at == std::string::npos) return -1.0;
  const std::string marker = "RANGE cell magnetic_magnitude ";
  const size_t range = part.find(marker, at);
  if (range == std::string::npos || range > part.find("STEP ", at + 1)) return -1.0;
  double low = 0.0, high = -1.0;
  std::sscanf(part.c_str() + range + marker.size(), "%lf %lf", &low, &high);
  return high;
}

// At phase 0 the coil carries its peak 1000 A, once round per 1 cm: between
// rod and winding |B| = mu0 1000 A / 1 cm. ParaView finds that field in the
// step at time 0, written alone (one step of time 0) or as the first of the
// phases 0 and 90 degrees (time 1/4 period of 50 Hz), where the coil
// current has gone. ParaView's Python takes a time of 0 for no time unless
// asked the right way; the series' step 0 then reads as empty.
TEST_F(AcResultFilesTest, FieldAtPhaseZeroOpensInParaview) {
  const std::string paraview = paraview_runner(false);
  if (paraview.empty())
    GTEST_SKIP() << "ParaView is not installed (Debian package python3-paraview)";
  ASSERT_EQ(run_rod("one", records(true), 0, 0.0), 0) << read_text_file(path("one/console_err"));
  ASSERT_EQ(run_rod("two", records(true), 0, 90.0), 0) << read_text_file(path("two/console_err"));
  const std::string one = path("one/post.xmf"), two = path("two/post.xmf");
  std::string out;
  ASSERT_EQ(
      run_tool(paraview + " " + QVX_SOURCE_DIR + "/tests/post/check_series.py " + one + " " + two,
               &out),
      0)
      << out;
  const double gap_b = 4e-7 * M_PI * 1000.0 / 0.01;
  EXPECT_NEAR(largest_b(out, one, "0"), gap_b, 0.05 * gap_b) << out;
  EXPECT_NEAR(largest_b(out, two, "0"), gap_b, 0.05 * gap_b) << out;
  // A quarter period later only the eddy currents of the rod, lagging the
  // coil's, keep a field.
  const double later = largest_b(out, two, "0.0050000000000000001");
  EXPECT_GT(later, 0.1 * gap_b) << out;
  EXPECT_LT(later, 0.9 * gap_b) << out;
  EXPECT_EQ(file_part(out, one).find("STEP 0.005"), std::string::npos) << out;
  EXPECT_NE(out.find("ARRAY cell current_vector 3 144"), std::string::npos) << out;
}

// The first number after "heading" in the listing; -1 when there is none.
double listed_after(const std::string& output, const std::string& heading, const std::string& row) {
  const size_t at = output.find(heading);
  if (at == std::string::npos) return -1.0;
  const size_t line = output.find(row, at);
  if (line == std::string::npos) return -1.0;
  return std::strtod(output.c_str() + line + row.size(), nullptr);
}

// An averaged run with a resistive winding (a copper winding's SIGMA for its
// Joule loss only): the winding's cycle-average loss is listed and reaches
// "output.json" and the total of the heat table, and the HEAT record of the
// period, read back with h5py, holds the rod's and the winding's heat,
// element by element.
// The winding carries 1000 A (peak) round a quarter annulus (radii 3 and
// 4 cm, height h 1 cm); the least loss that current can have is that of the
// resistive distribution J ~ 1/r, I^2 R / 2 with R = (pi/2) / (sigma h
// ln(4/3)) (Thomson's theorem); the coil's distribution lies within 2 % of it.
TEST_F(AcResultFilesTest, AveragedRunWritesTheCycleAverageHeatOfRodAndWinding) {
  if (!python_has("h5py")) GTEST_SKIP() << "h5py is not installed (Debian package python3-h5py)";
  Json::Value heat;
  heat["MESH"] = 1;
  heat["HEAT"] = 1;
  const double sigma = 5.8e7;
  ASSERT_EQ(run_rod("heat", heat, 1, 90.0, sigma), 0) << read_text_file(path("heat/console_err"));
  const std::string output = read_text_file(path("heat/output"));
  // The total holds the rod's heat and the winding's loss.
  const double listed_total =
      listed_after(output, "Total Joule heatin loss ( 1 cycle average )", "Total      ");
  const double winding =
      listed_after(output, "*** Joule loss in sources ( 1 cycle average )", "            1 ");
  const double rod = listed_total - winding;
  EXPECT_NEAR(rod, 2.32, 0.01) << output;
  const double least = 0.5 * 1000.0 * 1000.0 * (M_PI / 2.0) / (sigma * 0.01 * std::log(4.0 / 3.0));
  EXPECT_GE(winding, least) << output;
  EXPECT_LE(winding, 1.02 * least) << output;

  Json::Value document;
  std::istringstream json_text(read_text_file(path("heat/output.json")));
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), json_text, &document, nullptr));
  const Json::Value& source = document["postData"]["heat"]["sourceHeatData"][0];
  EXPECT_EQ(source["sourceNum"].asInt(), 1);
  EXPECT_NEAR(source["heat"][0].asDouble(), winding, 1e-4 * winding);

  // One step at one period, 1/50 s; rows {h / V, h} of every heated element.
  std::string rows;
  const std::string h5 = path("heat/heat.h5");
  ASSERT_EQ(run_tool("/usr/bin/python3 " + std::string(QVX_SOURCE_DIR) + "/tests/post/h5_rows.py " +
                         h5 + " /postData/step_1/elementalData scalar/HeatDensity scalar/Heat",
                     &rows),
            0)
      << rows;
  std::istringstream in(rows);
  double total = 0.0;
  int32_t heated = 0;
  for (int32_t id; in >> id;) {
    double density = 0.0, h = 0.0;
    in >> density >> h;
    total += h;
    if (h == 0.0) continue;
    ++heated;
    EXPECT_GT(density, 0.0) << id;
  }
  EXPECT_NEAR(total, rod + winding, 1e-4 * (rod + winding)) << rows;
  EXPECT_EQ(heated, 48 + 32) << rows;  // the cells of the rod and of the winding
  std::string time;
  ASSERT_EQ(run_tool("/usr/bin/python3 -c \"import h5py; print(h5py.File('" + h5 +
                         "')['/postData/step_1/time'][()])\"",
                     &time),
            0)
      << time;
  EXPECT_NEAR(std::strtod(time.c_str(), nullptr), 0.02, 1e-12) << time;

  // The averages do not depend on the supply's phase: a supply at 60
  // degrees puts the current partly into the phasor's imaginary part, which
  // the quarter-period state of the sources carries.
  ASSERT_EQ(run_rod("phase", heat, 1, 90.0, sigma, 60.0), 0)
      << read_text_file(path("phase/console_err"));
  const std::string shifted = read_text_file(path("phase/output"));
  EXPECT_NEAR(listed_after(shifted, "Total Joule heatin loss ( 1 cycle average )", "Total      "),
              listed_total, 1e-4 * listed_total)
      << shifted;
  EXPECT_NEAR(
      listed_after(shifted, "*** Joule loss in sources ( 1 cycle average )", "            1 "),
      winding, 1e-4 * winding)
      << shifted;
}

}  // namespace
