// One job, the busbar of the examples, post-processed in a native format and
// in each outside post format; the outside files, read back by their own
// readers (Python json, meshio), hold the same nodes, elements, properties
// and values per element and node as the native record of the same step.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/wait.h>

#include <sstream>

#include <cstdlib>
#include <string>

#include "post/result_mesh.h"
#include "support/job_fixture.h"

namespace {

const std::string source_dir = QVX_SOURCE_DIR;

class PostFormatsJobTest : public JobFolderTest {
 protected:
  // The busbar job in sub-folder name with POST_DATA_FILE format.
  int run(const std::string& name, const std::string& format, const std::string& post_files) {
    const std::string dir = path(name);
    std::string out;
    run_tool("mkdir -p '" + dir + "' && cp '" + source_dir + "/examples/busbar/pre_geom' '" + dir + "/'", &out);
    std::string job = read_text_file(source_dir + "/examples/busbar/job.json");
    const std::string from = R"("POST_DATA_FILE": "HDF5")";
    job.replace(job.find(from), from.size(), R"("POST_DATA_FILE": ")" + format + "\"");
    const std::string files = R"("MESH": 1, "MAGNETIC": 1, "CURRENT": 1)";
    job.replace(job.find(files), files.size(), post_files);
    write_text_file(dir + "/job.json", job);
    const char* program = std::getenv("QVX_BATCH");
    EXPECT_NE(program, nullptr);
    const std::string command = "cd '" + dir + "' && '" + program + "' -f job.json > console 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(PostFormatsJobTest, OutsideFormatsHoldTheNativeMeshAndValues) {
  const std::string all = R"("MESH": 1, "MAGNETIC": 1, "CURRENT": 1, "HEAT": 1)";
  ASSERT_EQ(run("native", "NATIVE", all), 0) << read_text_file(path("native/console"));
  const struct {
    const char* format;
    const char* reader;  // argument of the comparison script
    const char* modules;  // Python modules the reader needs
    const char* post_files;
    const char* records;
  } formats[] = {
      {"JSON", "json", "json, numpy", all.c_str(), "magnetic current heat"},
      // The bulk data holds the mesh and the heat loads (QVOL, TEMP).
      {"NASTRAN", "nastran", "meshio, numpy", R"("MESH": 1, "HEAT": 1)", "heat"},
      {"ABAQUS", "abaqus", "meshio, numpy", all.c_str(), "magnetic current heat"},
      {"HYPERVIEW", "hyperview", "meshio, numpy", all.c_str(), "magnetic current heat"},
      // No outside reader: the neutral blocks are read by the script itself.
      {"FEMAP", "femap", "numpy", all.c_str(), "magnetic current heat"},
  };
  for (const auto& f : formats) {
    SCOPED_TRACE(f.format);
    ASSERT_EQ(run(f.reader, f.format, f.post_files), 0) << read_text_file(path(std::string(f.reader) + "/console"));
    if (!python_has(f.modules)) {
      std::printf("%s is not installed: the %s files are not read back\n", f.modules, f.format);
      continue;
    }
    std::string out;
    EXPECT_EQ(run_tool("cd / && /usr/bin/python3 " + source_dir + "/tests/post/compare_post_formats.py " +
                           path("native") + " " + path(f.reader) + " " + f.reader + " " + f.records,
                       &out),
              0)
        << out;
    // The readers without meshio compare numbers; meshio compares cells.
    const bool numbered = std::string(f.reader) == "json" || std::string(f.reader) == "femap";
    EXPECT_NE(out.find(numbered ? "elements 96" : "cells 96"), std::string::npos) << out;
    EXPECT_NE(out.find("heat elements 8"), std::string::npos) << out;
  }
}

// The bar of 2 cm^2 carries 100 A: J = I / A = 5e5 A/m^2 along -x in each of
// its elements, and the heat density J^2 / sigma (sigma 5.8e7 S/m), as the
// JSON post files hold them.
TEST_F(PostFormatsJobTest, JsonPostFilesHoldTheBarsCurrentDensityAndHeat) {
  ASSERT_EQ(run("json", "JSON", R"("MESH": 1, "CURRENT": 1, "HEAT": 1)"), 0) << read_text_file(path("json/console"));
  Json::Value current, heat;
  std::istringstream c(read_text_file(path("json/current.json"))), h(read_text_file(path("json/heat.json")));
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), c, &current, nullptr));
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), h, &heat, nullptr));
  const double J = 100.0 / 2e-4, q = J * J / 5.8e7;
  const Json::Value& e = current["postData"][0]["elementalData"];
  ASSERT_EQ(e["elementID"].size(), 8u);
  for (Json::ArrayIndex i = 0; i < 8; ++i) {
    EXPECT_NEAR(e["vectorPostData"][0]["vector"][i][0].asDouble(), -J, 1e-5 * J);
    EXPECT_NEAR(e["vectorPostData"][0]["absolute"][i].asDouble(), J, 1e-5 * J);
    EXPECT_NEAR(e["scalarPostData"][0]["scalar"][i].asDouble(), q, 1e-5 * q);
    EXPECT_NEAR(heat["postData"][0]["elementalData"]["scalarPostData"][0]["scalar"][i][0].asDouble(), q, 1e-5 * q);
  }
}

}  // namespace
