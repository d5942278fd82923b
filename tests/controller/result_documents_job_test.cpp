// The bundled example jobs: "mesh_info.json" holds for every meshed model
// the counts that the listing "output" prints under "Summary of mesh", and
// it and "convergence_history.json" describe the analysis the job asked for.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>

#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

struct EXAMPLE_CASE {
  const char* name;
  const char* control;  // the control input, run as "job.json"
  const char* analysis_type;
  const char* nonlinear;
  const char* circuit_type;
};

void PrintTo(const EXAMPLE_CASE& example, std::ostream* out) { *out << example.name; }

Json::Value read_json(const std::string& file) {
  Json::Value root;
  std::istringstream text(read_text_file(file));
  EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &root, nullptr)) << file;
  return root;
}

// The count printed after label in one model's block of the listing; -1
// when the line is missing.
int listed_count(const std::string& block, const std::string& label) {
  const size_t at = block.find("                         " + label + " ");
  if (at == std::string::npos) return -1;
  const size_t equals = block.find('=', at);
  return equals == std::string::npos ? -1 : std::atoi(block.c_str() + equals + 1);
}

// Sum of the per-type members of a summary (the region counts start "in_").
int type_total(const Json::Value& summary) {
  int total = 0;
  for (const std::string& key : summary.getMemberNames())
    if (key.rfind("in_", 0) != 0) total += summary[key].asInt();
  return total;
}

class ResultDocumentsJobTest : public JobFolderTest,
                               public ::testing::WithParamInterface<EXAMPLE_CASE> {};

TEST_P(ResultDocumentsJobTest, DescribeTheListedMeshAndTheAnalysis) {
  const EXAMPLE_CASE& example = GetParam();
  const std::filesystem::path from =
      std::filesystem::path(QVX_SOURCE_DIR "/examples") / example.name;
  for (const auto& entry : std::filesystem::directory_iterator(from)) {
    const std::string name = entry.path().filename().string();
    write_text_file(path(name == example.control ? "job.json" : name),
                    read_text_file(entry.path().string()));
  }
  ASSERT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));

  const std::string listing = read_text_file(path("output"));
  const Json::Value mesh_info = read_json(path("mesh_info.json"));
  const Json::Value& meshes = mesh_info["meshInfo"];
  // One block per meshed model, from its "No. of Parallel" line on.
  const std::string block_start = "      No. of Parallel = ";
  size_t at = listing.find(block_start);
  unsigned models = 0;
  while (at != std::string::npos) {
    const size_t next = listing.find(block_start, at + 1);
    const std::string block = listing.substr(at, next == std::string::npos ? next : next - at);
    at = next;
    ++models;
    const size_t name_at = block.find("*************************************** ") + 40;
    std::string label;
    for (size_t i = name_at; i < block.size() && block.compare(i, 2, " *") != 0; ++i)
      if (block[i] != ' ') label += block[i];
    SCOPED_TRACE(label);
    ASSERT_TRUE(meshes.isMember(label)) << Json::writeString(Json::StreamWriterBuilder(), meshes);
    const Json::Value& totals = meshes[label]["meshSummary"];
    EXPECT_EQ(totals["no_nodes"].asInt(), listed_count(block, "total number of nodes"));
    EXPECT_EQ(totals["no_volume_elements"].asInt(),
              listed_count(block, "total number of volume elements"));
    EXPECT_EQ(totals["no_surface_elements"].asInt(),
              listed_count(block, "total number of surface elements"));
    EXPECT_EQ(totals["no_edges"].asInt(), listed_count(block, "total number of edges"));
    EXPECT_GT(totals["no_nodes"].asInt(), 0);
    // Every element has one type.
    EXPECT_EQ(type_total(meshes[label]["volumeElementSummary"]),
              totals["no_volume_elements"].asInt());
    EXPECT_EQ(type_total(meshes[label]["surfaceElementSummary"]),
              totals["no_surface_elements"].asInt());
    EXPECT_EQ(meshes[label]["edgeSummary"]["on_far_boundaries"].asInt(),
              listed_count(block.substr(block.find("**  Edges  **")), "on far boundaries"));
  }
  EXPECT_GT(models, 0u);
  EXPECT_EQ(meshes["no_meshes"].asUInt(), models);

  const Json::Value history = read_json(path("convergence_history.json"));
  for (const Json::Value* document : {&mesh_info, &history}) {
    const Json::Value& condition = (*document)["analysisCondition"];
    EXPECT_EQ(condition["analysisType"].asString(), example.analysis_type);
    EXPECT_EQ(condition["nonlinear"].asString(), example.nonlinear);
    EXPECT_EQ(condition["motionType"].asString(), "NONE");
    EXPECT_EQ(condition["circuitType"].asString(), example.circuit_type);
    const Json::Value& meta = (*document)["metaData"];
    EXPECT_EQ(meta["comments"].asString(),
              "This file is converted from the Velquorant output data.");
    EXPECT_EQ(meta["creationDate"].asString().size(), 24u);
    EXPECT_FALSE(meta["VelquorantVersion"].asString().empty());
  }
  EXPECT_TRUE(history["convergenceHistory"]["convergence"].isArray());
}

// Every job of examples/.
INSTANTIATE_TEST_SUITE_P(
    Examples, ResultDocumentsJobTest,
    ::testing::Values(EXAMPLE_CASE{"ac-rod", "job.json", "AC", "LINEAR", "CIRCUIT"},
                      EXAMPLE_CASE{"busbar", "job.json", "STATIC", "LINEAR", "NONE"},
                      EXAMPLE_CASE{"busbar-bh", "job.json", "STATIC", "NONLINEAR", "NONE"},
                      EXAMPLE_CASE{"dc-conductor", "job.json", "STATIC", "LINEAR", "NONE"},
                      EXAMPLE_CASE{"gmsh-busbar", "job.json", "STATIC", "LINEAR", "NONE"},
                      EXAMPLE_CASE{"iron-block-coil", "job.json", "STATIC", "LINEAR", "NONE"},
                      EXAMPLE_CASE{"minimal", "input.json", "STATIC", "LINEAR", "NONE"},
                      EXAMPLE_CASE{"switch-on", "job.json", "TRANSIENT", "LINEAR", "CIRCUIT"},
                      EXAMPLE_CASE{"transient-step", "job.json", "TRANSIENT", "LINEAR", "NONE"}),
    [](const ::testing::TestParamInfo<EXAMPLE_CASE>& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

}  // namespace
