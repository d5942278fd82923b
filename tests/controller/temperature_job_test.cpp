// Temperature-dependent jobs end to end: the plate of examples/hot-plate,
// whose B-H curve set gives at each of its temperatures exactly that
// temperature's plain curve, against ../busbar-bh run with that curve; the
// temperatures from a material table, an element table of every plate
// element and a table over time.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

const std::string EXAMPLES = std::string(QVX_SOURCE_DIR) + "/examples/";

class TemperatureJobTest : public JobFolderTest {
 protected:
  // The job text with every occurrence of from replaced by to.
  static std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    return text;
  }
  std::string run(const std::string& job, const std::string& temperatures) {
    write_text_file(path("pre_geom"), read_text_file(EXAMPLES + "busbar-bh/pre_geom"));
    write_text_file(path("job.json"), job);
    if (!temperatures.empty()) write_text_file(path("temperature.dat"), temperatures);
    EXPECT_EQ(run_batch_job(folder()), 0) << read_text_file(path("stderr"));
    EXPECT_EQ(read_text_file(path("stderr")), "");
    return read_text_file(path("output"));
  }
  // The energy of material 3 (the plate) and the flux of the loop.
  static std::vector<double> results(const std::string& output) {
    std::vector<double> r = values_after(output, "Total magnetic energy in regions", 3);
    const std::vector<double> flux = flux_loop_table(output);
    r.insert(r.end(), flux.begin(), flux.end());
    return r;
  }
};

const char* const COLD = "[0, 0.6, 1.0, 1.35, 1.5, 1.7, 1.85, 2.0]";
const char* const HOT = "[0, 0.45, 0.8, 1.1, 1.2, 1.4, 1.6, 1.8]";

TEST_F(TemperatureJobTest, AtEachCurveTemperatureThePlateIsThePlainCurvesPlate) {
  const std::string hot_plate = read_text_file(EXAMPLES + "hot-plate/job.json");
  const std::string plain = read_text_file(EXAMPLES + "busbar-bh/job.json");
  const std::vector<double> cold = results(run(plain, ""));
  ASSERT_EQ(cold.size(), 2u);
  const std::vector<double> hot = results(run(replaced(plain, COLD, HOT), ""));
  const std::string material_table = "1 1 1 0 0 0\n3\n0.0 %T\n";
  EXPECT_EQ(results(run(hot_plate, replaced(material_table, "%T", "20.0"))), cold);
  EXPECT_EQ(results(run(hot_plate, replaced(material_table, "%T", "220.0"))), hot);
  // Between them the plate lies between the two, and the static step at
  // t = 1 reads a table over time at its time: 120 at t = 1.
  const std::vector<double> warm = results(run(hot_plate, replaced(material_table, "%T", "120.0")));
  EXPECT_GT(warm[0], cold[0]);
  EXPECT_LT(warm[0], hot[0]);
  EXPECT_EQ(results(run(hot_plate, "2 1 1 0 0 0\n3\n0.0 20.0\n2.0 220.0\n")), warm);
}

// An element table that gives the plate's eight elements temperatures from
// 20 to 195: each thread blends its own working curve, so four threads give
// the results of one.
TEST_F(TemperatureJobTest, PlateElementsAtManyTemperaturesGiveTheSameResultsOnAnyThreadCount) {
  std::vector<int32_t> plate;
  const std::string mesh = read_text_file(EXAMPLES + "busbar-bh/pre_geom");
  std::istringstream lines(mesh.substr(mesh.find("CONC")));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    if (f.size() == 11 && f[2] == "3") plate.push_back(std::stoi(f[0]));
  }
  ASSERT_EQ(plate.size(), 8u);
  std::string dat = "1 0 " + std::to_string(plate.size()) + " 0 0 0\n";
  for (size_t i = 0; i < plate.size(); ++i)
    dat += std::to_string(plate[i]) + (i % 10 == 9 || i + 1 == plate.size() ? "\n" : " ");
  dat += "0.0";
  for (size_t i = 0; i < plate.size(); ++i)
    dat += " " + std::to_string(20 + 25 * static_cast<int32_t>(i % 9)) + (i % 10 == 9 || i + 1 == plate.size() ? "\n" : "");
  const std::string hot_plate = read_text_file(EXAMPLES + "hot-plate/job.json");
  auto threads = [&](int32_t n) {
    return replaced(hot_plate, R"("2_Analysis_Type": {"STATIC": 1, "NON_LINEAR": 1},)",
                    R"("2_Analysis_Type": {"STATIC": 1, "NON_LINEAR": 1},
                       "4_Shape_Function_Order_Added_Features": {"PARALLEL_NO": )" +
                        std::to_string(n) + "},");
  };
  // The plate's energy and the total; the flux-loop table is left out: it
  // changes with the thread count in ../busbar-bh itself.
  auto energies = [](const std::string& output) {
    std::vector<double> r = values_after(output, "Total magnetic energy in regions", 3);
    const std::vector<double> total = total_energies(output);
    r.insert(r.end(), total.begin(), total.end());
    return r;
  };
  const std::vector<double> one = energies(run(threads(1), dat));
  const std::vector<double> four = energies(run(threads(4), dat));
  ASSERT_EQ(one.size(), 2u);
  ASSERT_EQ(four.size(), 2u);
  for (size_t k = 0; k < 2; ++k) EXPECT_NEAR(four[k], one[k], 1e-9 * std::fabs(one[k])) << k;
  const std::vector<double> uniform = results(run(threads(1), "1 1 1 0 0 0\n3\n0.0 120.0\n"));
  EXPECT_NE(uniform[0], one[0]);
}

TEST_F(TemperatureJobTest, ElementTablesNeedEveryPlateElementAndSayWhichIsMissing) {
  const std::string hot_plate = read_text_file(EXAMPLES + "hot-plate/job.json");
  write_text_file(path("pre_geom"), read_text_file(EXAMPLES + "busbar-bh/pre_geom"));
  write_text_file(path("job.json"), hot_plate);
  write_text_file(path("temperature.dat"), "1 0 1 0 0 0\n1\n0.0 20.0\n");
  EXPECT_EQ(run_batch_job(folder()), 1);
  EXPECT_NE(read_text_file(path("stderr")).find("Number of elements in temperature.dat is not equal "
                                                "to necessary number"),
            std::string::npos)
      << read_text_file(path("stderr"));
}

}  // namespace
