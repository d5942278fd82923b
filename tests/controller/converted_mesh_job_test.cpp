// Whole jobs on converted meshes: the busbar of the Gmsh example solved on
// its mesh given as NASTRAN bulk data (the example nastran-busbar) and, when
// meshio is there, as an ABAQUS file and free-field NASTRAN written from the
// same Gmsh mesh, gives the resistance of the closed form and the energies
// of the Gmsh job.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

class ConvertedMeshJob : public JobFolderTest {
 protected:
  // The busbar job with INPUT_MESH_FILE format and no result files; the
  // printed resistance (I^2 R at 100 A) and the total energy.
  void solve(const std::string& format, double* resistance, double* energy) {
    Json::Value job;
    std::istringstream text(read_text_file(QVX_SOURCE_DIR "/examples/gmsh-busbar/job.json"));
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &job, nullptr));
    job["10_1_Input_Files"]["INPUT_MESH_FILE"] = format;
    job["10_2_Output_Files"]["POST_DATA_FILE"] = "NONE";
    job.removeMember("10_3_Post_Files");
    write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), job));
    ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
    const std::string output = read_text_file(path("output"));
    const std::string marker = "of source series ID 1 is ";
    const size_t at = output.find(marker);
    ASSERT_NE(at, std::string::npos) << output;
    *resistance = std::atof(output.c_str() + at + marker.size());
    const std::vector<double> energies = total_energies(output);
    ASSERT_EQ(energies.size(), 1u);
    *energy = energies[0];
  }
};

TEST_F(ConvertedMeshJob, BusbarOnEveryConvertedMeshEqualsTheGmshJob) {
  const std::string gmsh_mesh = read_text_file(QVX_SOURCE_DIR "/examples/gmsh-busbar/pre_geom.msh");
  write_text_file(path("pre_geom.msh"), gmsh_mesh);
  double gmsh_r = 0, gmsh_energy = 0;
  solve("GMSH", &gmsh_r, &gmsh_energy);
  // R = L / (sigma A) = 0.1 / (5.8e7 x 4e-4); printed as I^2 R at 100 A.
  EXPECT_NEAR(gmsh_r, 1e4 * 0.1 / (5.8e7 * 4e-4), 1e-6);
  ASSERT_GT(gmsh_energy, 0.0);

  struct FORM {
    const char* format;
    const char* file;  // in the job folder after the script, or the example's
    const char* extension;
  };
  std::vector<FORM> forms = {
      {"NASTRAN", QVX_SOURCE_DIR "/examples/nastran-busbar/pre_geom.nas", ".nas"}};
  if (std::system("/usr/bin/python3 -c 'import meshio' >/dev/null 2>&1") == 0) {
    const std::string write = "/usr/bin/python3 '" QVX_SOURCE_DIR
                              "/tests/mesh/write_foreign_meshes.py' '" +
                              path("pre_geom.msh") + "' '" + path("foreign") + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(write.c_str()), 0);
    forms.push_back({"ABAQUS", "foreign.inp", ".inp"});
    forms.push_back({"NASTRAN", "foreign_free.nas", ".nas"});
  }
  for (const FORM& form : forms) {
    SCOPED_TRACE(form.file);
    const std::string source = form.file[0] == '/' ? form.file : path(form.file);
    write_text_file(path(std::string("pre_geom") + form.extension), read_text_file(source));
    double r = 0, energy = 0;
    solve(form.format, &r, &energy);
    EXPECT_EQ(r, gmsh_r);
    EXPECT_NEAR(energy, gmsh_energy, 1e-4 * gmsh_energy);
  }
}

}  // namespace
