// The iron block in a four-leg coil of examples/iron-block-coil, tagged as
// Gmsh users tag it: one surface group per kind of coil face, shared by the
// legs and declared as surface materials. Its magnetic energy equals that of
// the same mesh with each leg's faces given their own ids, and a face order
// whose faces 1 and 3 are not opposite is refused instead of giving a wrong
// field.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/job_fixture.h"

namespace {

const std::string example = std::string(QVX_SOURCE_DIR) + "/examples/iron-block-coil/";

// The coil leg (11 +x, 12 +y, 13 -x, 14 -y) whose side holds (x, y).
int leg_of(double x, double y) {
  if (std::fabs(x) >= std::fabs(y)) return x > 0.0 ? 11 : 13;
  return y > 0.0 ? 12 : 14;
}

// The Gmsh 4.1 mesh with each coil face entity of the groups 111 to 114
// moved to its leg's own group 100 * leg + (group - 100), chosen by the
// centre of the entity's bounding box.
std::string split_per_leg(const std::string& mesh) {
  std::istringstream in(mesh);
  std::ostringstream out;
  std::string line;
  while (std::getline(in, line) && line != "$Entities") out << line << '\n';
  out << line << '\n';
  int points = 0, curves = 0, surfaces = 0, volumes = 0;
  std::getline(in, line);
  std::istringstream(line) >> points >> curves >> surfaces >> volumes;
  out << line << '\n';
  for (int i = 0; i < points + curves && std::getline(in, line); ++i) out << line << '\n';
  for (int i = 0; i < surfaces && std::getline(in, line); ++i) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string word; fields >> word;) f.push_back(word);
    if (f.size() > 8 && f[7] == "1") {
      const int group = std::stoi(f[8]);
      if (group >= 111 && group <= 114) {
        const double x = 0.5 * (std::stod(f[1]) + std::stod(f[4]));
        const double y = 0.5 * (std::stod(f[2]) + std::stod(f[5]));
        f[8] = std::to_string(100 * leg_of(x, y) + group - 100);
      }
    }
    for (size_t k = 0; k < f.size(); ++k) out << (k > 0 ? " " : "") << f[k];
    out << '\n';
  }
  out << in.rdbuf();
  return out.str();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class SharedCoilFacesJobTest : public JobFolderTest {
 protected:
  int run(const std::string& mesh, const std::string& job) {
    write_text_file(path("pre_geom.msh"), mesh);
    write_text_file(path("job.json"), job);
    const char* program = std::getenv("QVX_BATCH");
    EXPECT_NE(program, nullptr);
    const std::string command =
        "cd '" + folder() + "' && '" + program + "' -f job.json > console 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The total of the magnetic energy table of "output".
  double total_energy() {
    const std::string output = read_text_file(path("output"));
    const size_t table = output.find("*** Total magnetic energy in regions");
    EXPECT_NE(table, std::string::npos) << output;
    const size_t total = output.find("Total", table + 10);
    if (table == std::string::npos || total == std::string::npos) return 0.0;
    return std::stod(output.substr(total + 5, 20));
  }
};

TEST_F(SharedCoilFacesJobTest, LegsSharingFaceGroupsGiveTheEnergyOfFacesSplitPerLeg) {
  const std::string mesh = read_text_file(example + "pre_geom.msh");
  const std::string job = read_text_file(example + "job.json");
  ASSERT_FALSE(mesh.empty());
  ASSERT_NE(job.find(R"("SMAT_IDS": [111, 114, 112, 113])"), std::string::npos);

  ASSERT_EQ(run(mesh, job), 0) << read_text_file(path("stderr"));
  const double shared = total_energy();

  std::string split_job = job;
  for (int leg = 11; leg <= 14; ++leg) {
    const std::string l = std::to_string(leg);
    split_job = replaced(split_job, R"("MAT_ID": )" + l + R"(, "SMAT_IDS": [111, 114, 112, 113])",
                         R"("MAT_ID": )" + l + R"(, "SMAT_IDS": [)" + l + "11, " + l + "14, " + l +
                             "12, " + l + "13]");
  }
  ASSERT_EQ(split_job.find("[111, 114, 112, 113]"), std::string::npos);
  ASSERT_EQ(run(split_per_leg(mesh), split_job), 0) << read_text_file(path("stderr"));
  const double split = total_energy();
  EXPECT_GT(split, 0.7);
  EXPECT_NEAR(shared, split, 2e-3 * split);
}

TEST_F(SharedCoilFacesJobTest, FacesGivenInnerOuterBottomTopAreRefused) {
  const std::string job = replaced(read_text_file(example + "job.json"), "[111, 114, 112, 113]",
                                   "[111, 112, 113, 114]");
  EXPECT_EQ(run(read_text_file(example + "pre_geom.msh"), job), 2);
  const std::string text = read_text_file(path("stderr"));
  EXPECT_NE(text.find("SDEFCOIL( 1-th series, 1-th part, 1-th face)"), std::string::npos) << text;
  EXPECT_NE(text.find("Faces 1 and 3 (SMAT_IDs 111 and 113) share node"), std::string::npos)
      << text;
  EXPECT_NE(text.find("inner, top, outer, bottom"), std::string::npos) << text;
  EXPECT_EQ(read_text_file(path("output")).find("*** Total magnetic energy in regions"),
            std::string::npos);
}

}  // namespace
