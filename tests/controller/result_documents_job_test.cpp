// The bundled example jobs: "mesh_info.json" holds for every meshed model
// the counts that the listing "output" prints under "Summary of mesh", it,
// "output.json" and "convergence_history.json" describe the analysis the job
// asked for, and "output.json" holds every value of the listing's result
// tables at every output step. The examples print no forces and no B_INTEG
// points: one case runs the busbar with those requests added.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

// Runs each bundled example as a batch job in the test's folder and compares the JSON and CSV
// files it wrote with the text listing it printed. A case names the example, the text changes to
// make and the analysis expected of it. The listing serves as the reference: listed_count finds
// mesh counts, listed_rows turns result tables into rows, and tables_in_document tells where such
// a row sits in the JSON. The job has to finish first, as the checks read its files. A last test
// compares the example folders with the list of cases.
struct EXAMPLE_CASE {
  const char* name;
  const char* control;  // the control input, run as "job.json"
  const char* analysis_type;
  const char* nonlinear;
  const char* circuit_type;
  const char* label = nullptr;  // the test's name when the example is changed
  // Texts of the control input and what replaces them.
  std::vector<std::pair<const char*, const char*>> changes = {};
  // Last in the struct, so a case that sets it has to spell out nullptr for label and {} for
  // changes first; cases that stop earlier get NONE.
  const char* motion_type = "NONE";
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EXAMPLE_CASE. Without it a failing case would be shown as raw bytes instead of its name.
void PrintTo(const EXAMPLE_CASE& example, std::ostream* out) {
  *out << (example.label != nullptr ? example.label : example.name);
}

// One row of a result table of the listing: the table's title, the output
// step (0: the first printed), the row's number (-1: the "Total" row) and
// its values.
struct LISTED_ROW {
  // Holds the matching entry of titles, not the whole printed line, so it can be compared with the
  // title of a TABLE_IN_DOCUMENT by equality.
  std::string title;
  int step;
  int number;
  std::vector<double> values;
};

// The rows of the tables whose title line holds one of titles.
std::vector<LISTED_ROW> listed_rows(const std::string& listing,
                                    const std::vector<std::string>& titles) {
  std::vector<LISTED_ROW> rows;
  // Starts at the first step heading, which the loop then counts as step 0. Without a heading find
  // gives npos, which min turns into the listing's length, so the text is empty and no rows come
  // back; substr would throw on npos itself.
  std::istringstream lines(listing.substr(std::min(listing.find("Step No."), listing.size())));
  std::string line, title;
  int step = -1;
  while (std::getline(lines, line)) {
    if (line.find("Step No.") != std::string::npos) {
      // A new step closes the open table, so rows are not carried on under a title of the step
      // before. The first heading raises step from -1 to 0.
      ++step, title.clear();
      continue;
    }
    // A line that is empty or holds only spaces ends the table; numbers printed further down are
    // ignored until a wanted title comes up.
    if (line.find_first_not_of(' ') == std::string::npos) {
      title.clear();
      continue;
    }
    if (line[0] == '*') {
      // Such a line leaves title as it is, so a rule between a title and its rows does not end the
      // table.
      if (line.find_first_not_of("* ") == std::string::npos) continue;  // a rule
      // Starred text is a new title whether or not it is a wanted one. Clearing first keeps the
      // rows of an unwanted table from being added to the table before it. If several entries
      // match, the last one in titles wins.
      title.clear();
      for (const std::string& t : titles)
        if (line.find(t) != std::string::npos) title = t;
      continue;
    }
    if (title.empty()) continue;
    std::istringstream words(line);
    std::string first;
    words >> first;
    char* rest = nullptr;
    const long number = std::strtol(first.c_str(), &rest, 10);
    // strtol leaves rest at the first character it could not use. The word 3 is used up and counts
    // as row 3, while 0.02 stops at the point and a heading word stops at once, so both are passed
    // over.
    if (first != "Total" && (rest == first.c_str() || *rest != '\0')) continue;  // a heading
    LISTED_ROW row{title, step, first == "Total" ? -1 : static_cast<int>(number), {}};
    // Reading ends at the first word that is not a number, so the count of values depends on the
    // line; the comparison with the document checks that count before it indexes.
    double v;
    while (words >> v) row.values.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

// Where the rows of a listed table are kept in "output.json": the block,
// its data member, the member of the row number, how the "Total" row is
// numbered, and the members of the row's values in the listing's order.
struct TABLE_IN_DOCUMENT {
  // Has to match the listing character for character, doubled blanks and spelling included,
  // because listed_rows looks for it as a substring.
  const char* title;
  const char* block;
  const char* data;
  const char* number_key;
  bool total_as_text;  // "total", else 0
  // Value k of a listed row is compared with member k, so the order here decides which printed
  // column is checked against which member.
  std::vector<const char*> members;
};

// The three forces come first and the three torques after them. expect_force_tables counts on the
// same order of the printed columns when it takes values 0 to 2 or 3 to 5.
const std::vector<const char*> six = {"forceX",  "forceY",  "forceZ",
                                      "forceMX", "forceMY", "forceMZ"};
// listed_rows is given these titles, and a row is matched back to its table by the exact title.
// One block can serve several tables: both nodal force tables are kept in forceNodal, but under
// different data members. Apart from B_INTEG, a table without an entry here is not compared with
// the document.
const std::vector<TABLE_IN_DOCUMENT> tables_in_document = {
    {"*** J x B force and torque in regions", "forceJB", "forceJBData", "propertyNum", true, six},
    {"*** Nodal force and torque in regions", "forceNodal", "forceNodalData", "propertyNum", true,
     six},
    {"*** Nodal force and torque of force regions", "forceNodal", "forceNodalExtendData",
     "propertyNum", true, six},
    {"*** Total magnetic energy in regions",
     "magneticEnergy",
     "magneticEnergyData",
     "propertyNum",
     false,
     {"energy"}},
    {"*** Average magnetic energy in regions",
     "magneticEnergy",
     "magneticEnergyData",
     "propertyNum",
     false,
     {"energy"}},
    {"*** Total Joule heatin loss in regions", "heat", "heatData", "propertyNum", true, {"heat"}},
    {"Total Joule heatin loss ( 1 cycle average ) in regions",
     "heat",
     "heatData",
     "propertyNum",
     true,
     {"heat"}},
    {"*** Joule loss in sources", "heat", "sourceHeatData", "sourceNum", false, {"heat"}},
    {"( 1 cycle average ) in impedance_elements regions",
     "heat",
     "impedanceHeatData",
     "surfacePropertyNum",
     true,
     {"heat"}},
    {"*** Magnetic fluxes of flux loops", "magFlux", "fluxData", "loopNum", false, {"flux"}},
    {"Total iron loss  in regions  ( 1 cycle average )",
     "ironLoss",
     "ironLossData",
     "propertyNum",
     false,
     {"jouleLoss"}},
    {"*** Total iron loss in regions",
     "ironLoss",
     "ironLossData",
     "propertyNum",
     false,
     {"jouleLoss", "hysteresisLoss"}},
};

// The listing prints five digits.
bool same_as_listed(double document, double listed) {
  // Rounding to five digits moves a value by at most 5e-5 of itself, so 1e-4 leaves some room:
  // 1.23456 against a listed 1.2346 is off by 4e-5 where about 1.2e-4 is allowed. A listed 0
  // allows no difference at all, and NaN never matches.
  return std::fabs(document - listed) <= 1e-4 * std::fabs(listed);
}

// The record of data whose number member is number (-1: the total).
const Json::Value* record_of(const Json::Value& data, const TABLE_IN_DOCUMENT& table, int number) {
  for (const Json::Value& record : data) {
    // Reading a missing member of a const Json::Value gives null, which matches neither form of
    // the total and is no int, so a record without the key is passed over.
    const Json::Value& key = record[table.number_key];
    if (number == -1 && (table.total_as_text ? key == "total" : key == 0)) return &record;
    // isInt has to come first, because asInt throws on a text key such as "total".
    if (number != -1 && key.isInt() && key.asInt() == number) return &record;
  }
  // The caller decides what a missing record means: for a heat table it tries the sheets,
  // otherwise it fails. A record that is found is a pointer into data and must not outlive it.
  return nullptr;
}

// Every row of every listed table, and every B_INTEG point, in
// "output.json" with its values at its step.
void expect_listed_rows_in_document(const std::string& listing, const Json::Value& post_data) {
  // The B_INTEG title goes first so that titles[0] can pick it out below. Its data are arrays
  // indexed by point, not records with a number member, so tables_in_document cannot describe it.
  std::vector<std::string> titles = {"*** B by v_element integration (T)"};
  for (const TABLE_IN_DOCUMENT& t : tables_in_document) titles.push_back(t.title);
  for (const LISTED_ROW& row : listed_rows(listing, titles)) {
    SCOPED_TRACE(row.title + ", step " + std::to_string(row.step) + ", row " +
                 std::to_string(row.number));
    if (row.title == titles[0]) {
      const Json::Value& b = post_data["binteg"];
      // Three coordinates, three field components and the absolute value. A failed ASSERT leaves
      // only this helper: the remaining rows are skipped, but the calling test goes on.
      ASSERT_EQ(row.values.size(), 7u);
      // The listing numbers points from 1 and the arrays start at 0, so row 1 reads index 0. The
      // coordinates are stored once, while magneticDensity is indexed by output step first.
      const Json::ArrayIndex i = static_cast<Json::ArrayIndex>(row.number - 1);
      const Json::Value& step = b["magneticDensity"][static_cast<Json::ArrayIndex>(row.step)];
      const double document[7] = {b["points"]["x"][i].asDouble(), b["points"]["y"][i].asDouble(),
                                  b["points"]["z"][i].asDouble(), step["bx"][i].asDouble(),
                                  step["by"][i].asDouble(),       step["bz"][i].asDouble(),
                                  step["absB"][i].asDouble()};
      for (int k = 0; k < 7; ++k) EXPECT_PRED2(same_as_listed, document[k], row.values[k]) << k;
      continue;
    }
    for (const TABLE_IN_DOCUMENT& table : tables_in_document) {
      if (row.title != table.title) continue;
      // A missing block would read as null and show up further down only as a missing record; this
      // check names the block itself.
      ASSERT_TRUE(post_data.isMember(table.block));
      const Json::Value* record = record_of(post_data[table.block][table.data], table, row.number);
      // The heat tables list the sheets (thin conductors) by SMAT_ID after
      // the volume materials: the document keeps them apart.
      if (record == nullptr && std::string(table.block) == "heat") {
        // Title and members stay the same, but the lookup moves to surfaceHeatData and smatNum. A
        // row found in neither place ends in the ASSERT below. The record points into post_data,
        // so it stays valid after sheets is gone.
        const TABLE_IN_DOCUMENT sheets{table.title, "heat", "surfaceHeatData",
                                       "smatNum",   false,  table.members};
        record = record_of(post_data["heat"]["surfaceHeatData"], sheets, row.number);
      }
      ASSERT_NE(record, nullptr);
      ASSERT_EQ(row.values.size(), table.members.size());
      for (size_t k = 0; k < table.members.size(); ++k) {
        const Json::Value& values = (*record)[table.members[k]];
        // Steps count from 0, so step 2 needs at least three values. Without this check an index
        // past the end would read as null, convert to 0 and agree with a listed 0.
        ASSERT_GT(values.size(), static_cast<Json::ArrayIndex>(row.step)) << table.members[k];
        EXPECT_PRED2(same_as_listed, values[static_cast<Json::ArrayIndex>(row.step)].asDouble(),
                     row.values[k])
            << table.members[k];
      }
    }
  }
}

// "force.csv" and "torque.csv": per output step the time and the listed
// force-region rows and "Total" row of the nodal forces.
void expect_force_tables(const std::string& folder, const std::string& listing) {
  // Both tables are needed, as the region columns of the CSV files are checked against one and the
  // total columns against the other.
  const std::vector<LISTED_ROW> rows = listed_rows(
      listing,
      {"*** Nodal force and torque in regions", "*** Nodal force and torque of force regions"});
  // The two files are laid out alike. torque selects the file and the header and, times 3, the
  // first of the three values taken from a row.
  for (int torque = 0; torque < 2; ++torque) {
    std::istringstream csv(read_text_file(folder + (torque ? "torque.csv" : "force.csv")));
    std::string line;
    // Takes the header off the stream, so that the first line of the loop below is step 0.
    ASSERT_TRUE(std::getline(csv, line));
    EXPECT_EQ(line.rfind(torque ? "time (s),region 1 Tx (N m)," : "time (s),region 1 Fx (N),", 0),
              0u)
        << line;
    int step = 0;
    while (std::getline(csv, line)) {
      std::vector<double> values;
      std::istringstream cells(line);
      std::string cell;
      while (std::getline(cells, cell, ',')) values.push_back(std::atof(cell.c_str()));
      std::vector<double> listed;
      // Builds the expected columns in the order of the file: first the numbered rows of the force
      // regions, then the Total row of the table over regions. The test on title[0] keeps Total
      // out of the first pass and lets nothing but Total into the second.
      for (const char* title : {"of force regions", "in regions"})
        for (const LISTED_ROW& row : rows)
          if (row.step == step && row.title.find(title) != std::string::npos &&
              (row.number == -1) == (title[0] == 'i'))
            listed.insert(listed.end(), row.values.begin() + 3 * torque,
                          row.values.begin() + 3 * torque + 3);
      // One cell more than listed, for the time in front: two force regions and the total make 9
      // values and 10 cells. The time itself is not compared here.
      ASSERT_EQ(values.size(), listed.size() + 1) << line;
      for (size_t k = 0; k < listed.size(); ++k)
        EXPECT_PRED2(same_as_listed, values[k + 1], listed[k])
            << "step " << step << " column " << k;
      ++step;
    }
    // A file with nothing but its header would pass the loop without a single comparison.
    EXPECT_GT(step, 0);
  }
}

Json::Value read_json(const std::string& file) {
  Json::Value root;
  std::istringstream text(read_text_file(file));
  // EXPECT and not ASSERT, since ASSERT returns without a value and this function has one to give
  // back. After a failed parse the caller goes on with whatever root holds.
  EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &root, nullptr)) << file;
  return root;
}

// The count printed after label in one model's block of the listing; -1
// when the line is missing.
int listed_count(const std::string& block, const std::string& label) {
  // The run of blanks in front and the blank behind pin the label at both ends, so a line with
  // another word directly before it, or with a longer last word, is not taken for it.
  const size_t at = block.find("                         " + label + " ");
  // A count missing from the JSON reads as 0, so -1 cannot agree with it, and a line lost from the
  // listing fails the comparison.
  if (at == std::string::npos) return -1;
  const size_t equals = block.find('=', at);
  return equals == std::string::npos ? -1 : std::atoi(block.c_str() + equals + 1);
}

// Sum of the per-type members of a summary (the region counts start "in_").
int type_total(const Json::Value& summary) {
  // Region members count the same elements again and are left out: with types of 8 and 4 and an
  // "in_" member of 12 the total is 12, not 24.
  int total = 0;
  for (const std::string& key : summary.getMemberNames())
    if (key.rfind("in_", 0) != 0) total += summary[key].asInt();
  return total;
}

// WithParamInterface adds the parameter alone. JobFolderTest already brings the ::testing::Test
// base, and TestWithParam would add a second one.
class ResultDocumentsJobTest : public JobFolderTest,
                               public ::testing::WithParamInterface<EXAMPLE_CASE> {};

// Copies the example, runs it and then checks in turn the mesh counts, the analysis data of the
// documents, the motion record, the output steps and the result tables. The later parts need
// post-processing and are left out for jobs without it.
TEST_P(ResultDocumentsJobTest, DescribeTheListedMeshAndTheAnalysis) {
  const EXAMPLE_CASE& example = GetParam();
  const std::filesystem::path from =
      std::filesystem::path(QVX_SOURCE_DIR "/examples") / example.name;
  for (const auto& entry : std::filesystem::directory_iterator(from)) {
    const std::string name = entry.path().filename().string();
    std::string text = read_text_file(entry.path().string());
    for (const auto& [from, to] : example.changes) {
      if (name != example.control) break;
      // A change whose text is no longer in the example stops the test here; otherwise find would
      // give npos and replace would throw.
      ASSERT_NE(text.find(from), std::string::npos) << from;
      // Replaces the first occurrence only, and each change works on the result of the one before.
      // The new text may repeat the old: the changes to 11_Print_Output put the same opening back
      // with more requests behind it.
      text.replace(text.find(from), std::string(from).size(), to);
    }
    // run_batch_job is told only the folder, so the control input needs one fixed name; the case
    // "minimal" brings it as "input.json".
    write_text_file(path(name == example.control ? "job.json" : name), text);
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
    // Starting one past at keeps the search from finding the current block again. For the last
    // block next is npos, and substr then takes everything to the end.
    const size_t next = listing.find(block_start, at + 1);
    const std::string block = listing.substr(at, next == std::string::npos ? next : next - at);
    at = next;
    ++models;
    // The model's name follows a run of stars and a blank, which the 40 steps over. The loop below
    // reads up to the blank and star that close the name and drops blanks inside it, because label
    // is used as a JSON key: "A B" becomes "AB".
    const size_t name_at = block.find("*************************************** ") + 40;
    std::string label;
    for (size_t i = name_at; i < block.size() && block.compare(i, 2, " *") != 0; ++i)
      if (block[i] != ' ') label += block[i];
    SCOPED_TRACE(label);
    // Has to come before the lookups, for a missing label would read as null and its counts as 0.
    ASSERT_TRUE(meshes.isMember(label)) << Json::writeString(Json::StreamWriterBuilder(), meshes);
    const Json::Value& totals = meshes[label]["meshSummary"];
    EXPECT_EQ(totals["no_nodes"].asInt(), listed_count(block, "total number of nodes"));
    EXPECT_EQ(totals["no_volume_elements"].asInt(),
              listed_count(block, "total number of volume elements"));
    EXPECT_EQ(totals["no_surface_elements"].asInt(),
              listed_count(block, "total number of surface elements"));
    EXPECT_EQ(totals["no_edges"].asInt(), listed_count(block, "total number of edges"));
    // The comparisons above would also hold if both sides were 0.
    EXPECT_GT(totals["no_nodes"].asInt(), 0);
    // Every element has one type.
    EXPECT_EQ(type_total(meshes[label]["volumeElementSummary"]),
              totals["no_volume_elements"].asInt());
    EXPECT_EQ(type_total(meshes[label]["surfaceElementSummary"]),
              totals["no_surface_elements"].asInt());
    // listed_count takes the first line that matches, so the text before the "Edges" heading is
    // cut off; a line with the same label earlier in the block would be read otherwise.
    EXPECT_EQ(meshes[label]["edgeSummary"]["on_far_boundaries"].asInt(),
              listed_count(block.substr(block.find("**  Edges  **")), "on far boundaries"));
  }
  EXPECT_GT(models, 0u);
  // The loop goes from the listing to the document only. This count catches the other direction, a
  // model in the document that the listing does not have.
  EXPECT_EQ(meshes["no_meshes"].asUInt(), models);

  const Json::Value history = read_json(path("convergence_history.json"));
  // A job without post-processing prints no output step or averaging
  // interval and writes no "output.json".
  const bool post_processed = listing.find("Step No.") != std::string::npos ||
                              listing.find("Averages over steps") != std::string::npos;
  // Works both ways: the file must be there for a post-processed job and must not be there for
  // another.
  EXPECT_EQ(std::filesystem::exists(path("output.json")), post_processed);
  // Without "output.json" the history takes its place, so the loop below still has three documents
  // to go through and checks that one twice.
  const Json::Value output = post_processed ? read_json(path("output.json")) : history;
  for (const Json::Value* document : {&mesh_info, &history, &output}) {
    const Json::Value& condition = (*document)["analysisCondition"];
    EXPECT_EQ(condition["analysisType"].asString(), example.analysis_type);
    EXPECT_EQ(condition["nonlinear"].asString(), example.nonlinear);
    EXPECT_EQ(condition["motionType"].asString(), example.motion_type);
    EXPECT_EQ(condition["circuitType"].asString(), example.circuit_type);
    const Json::Value& meta = (*document)["metaData"];
    EXPECT_EQ(meta["comments"].asString(),
              "This file is converted from the Velquorant output data.");
    // A date in the form of ctime without its newline, such as "Mon Jan  5 10:00:00 2026", has 24
    // characters.
    EXPECT_EQ(meta["creationDate"].asString().size(), 24u);
    EXPECT_FALSE(meta["VelquorantVersion"].asString().empty());
  }
  EXPECT_TRUE(history["convergenceHistory"]["convergence"].isArray());
  // Parts driven by the field force: one row per step, step 0 included, for every motion.
  if (std::filesystem::exists(path("motion.json"))) {
    const Json::Value motion = read_json(path("motion.json"));
    const Json::ArrayIndex rows = motion["timeStep"]["stepNo"].size();
    // The history has no entry for step 0: 12 steps there mean 13 rows here.
    EXPECT_EQ(rows, history["timeStep"]["step"].size() + 1);
    // With no motions in the document the loop below would check nothing.
    ASSERT_GT(motion["motionData"].size(), 0u);
    for (const Json::Value& m : motion["motionData"])
      for (const char* list : {"position", "velocity", "force"}) EXPECT_EQ(m[list].size(), rows) << list;
    EXPECT_EQ(motion["analysisCondition"]["motionType"].asString(), example.motion_type);
  }
  // From here on output has to be the real "output.json", not the history put in its place.
  if (!post_processed) return;

  // The output steps: their numbers and times, or in averaged AC output the
  // frequency of the one printed period; a transient run's averaging
  // intervals by their last steps and lengths.
  const Json::Value& steps = output["timeStep"];
  // The two lists run in parallel, one entry per heading, and are compared with the document by
  // index.
  std::vector<double> listed_steps, listed_times;
  for (size_t at = listing.find("Step No."); at != std::string::npos;
       at = listing.find("Step No.", at + 1)) {
    // Steps over the 8 characters of "Step No." and reads the number behind them; atof skips the
    // blanks. The time is read in the same way, 4 characters past the start of the next "Time".
    listed_steps.push_back(std::atof(listing.c_str() + at + 8));
    listed_times.push_back(std::atof(listing.c_str() + listing.find("Time", at) + 4));
  }
  // Averages of a transient run: one entry per interval, at its last step
  // and of its length.
  for (size_t at = listing.find("Averages over steps"); at != std::string::npos;
       at = listing.find("Averages over steps", at + 1)) {
    // In a heading such as "Averages over steps 1 to 12" the number behind " to " is the last
    // step, 12. The length is read behind the next "Period" and takes the place of the time.
    const size_t to = listing.find(" to ", at);
    listed_steps.push_back(std::atof(listing.c_str() + to + 4));
    listed_times.push_back(std::atof(listing.c_str() + listing.find("Period", at) + 6));
  }
  ASSERT_FALSE(listed_steps.empty());
  if (steps.isMember("frequency")) {
    ASSERT_EQ(listed_times.size(), 1u);
    // The listed time is the period here, so its product with the frequency has to be 1, as for 50
    // Hz and 0.02 s.
    EXPECT_NEAR(steps["frequency"].asDouble() * listed_times[0], 1.0, 1e-9);
  } else {
    // The loop runs over the document's steps but also indexes the listed ones, so the lengths
    // must agree first.
    ASSERT_EQ(steps["stepNo"].size(), listed_steps.size());
    for (Json::ArrayIndex k = 0; k < steps["stepNo"].size(); ++k) {
      EXPECT_EQ(steps["stepNo"][k].asDouble(), listed_steps[k]);
      // The tolerance scales with the time, so at time 0 the two have to be equal.
      EXPECT_NEAR(steps["time"][k].asDouble(), listed_times[k], 1e-9 * std::fabs(listed_times[k]));
    }
  }
  // Every block holds one value per output step in each of its rows.
  const Json::Value& post_data = output["postData"];
  // Walks the blocks by their member names, so a block is covered without being named here.
  // Entries that are plain numbers or arrays are passed over by the isObject test.
  for (const std::string& block : post_data.getMemberNames())
    for (const std::string& member : post_data[block].getMemberNames())
      for (const Json::Value& record : post_data[block][member])
        if (record.isObject()) {
          // forceX and forceMZ, the first and the last of the six force members, stand for the
          // rest. A record has only some of these lists, hence the isMember test.
          for (const char* list :
               {"energy", "coenergy", "bh2", "heat", "flux", "forceX", "forceMZ", "jouleLoss"}) {
            if (record.isMember(list)) {
              EXPECT_EQ(record[list].size(), listed_steps.size()) << block << " " << member;
            }
          }
        }
  // A linear law stores its energy as co-energy too.
  if (std::string(example.nonlinear) == "LINEAR") {
    // With B proportional to H both integrals come to half of B times H. Where the document has no
    // energy block the const lookups give null, the loop runs zero times and the case passes.
    for (const Json::Value& record : post_data["magneticEnergy"]["magneticEnergyData"]) {
      for (Json::ArrayIndex k = 0; k < record["coenergy"].size(); ++k) {
        EXPECT_NEAR(record["coenergy"][k].asDouble(), record["energy"][k].asDouble(),
                    1e-9 * std::fabs(record["energy"][k].asDouble()));
      }
    }
  }
  expect_listed_rows_in_document(listing, post_data);
  // The CSV columns are checked against the force-region rows, so the comparison is skipped for a
  // job that lists none.
  if (listing.find("*** Nodal force and torque of force regions") != std::string::npos)
    expect_force_tables(folder(), listing);
}

// Every job of examples/.
const std::vector<EXAMPLE_CASE> kExampleCases = {
    EXAMPLE_CASE{"ac-rod", "job.json", "AC", "LINEAR", "CIRCUIT"},
    EXAMPLE_CASE{"split-ring-charges", "job.json", "AC", "LINEAR", "CIRCUIT"},
    EXAMPLE_CASE{"split-ring-open-space", "job.json", "AC", "LINEAR", "CIRCUIT"},
    EXAMPLE_CASE{"split-ring-gauge-ac", "job.json", "AC", "LINEAR", "CIRCUIT"},
    EXAMPLE_CASE{"split-ring-transient", "job.json", "TRANSIENT", "LINEAR", "CIRCUIT"},
    EXAMPLE_CASE{"busbar", "job.json", "STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"busbar-bh", "job.json", "STATIC", "NONLINEAR", "NONE"},
    EXAMPLE_CASE{"busbar-expanded", "job.json", "STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"busbar-json", "job.json", "STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"coax-capacitor", "job.json", "ELECTRO_STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"coil-network-step", "job.json", "TRANSIENT", "LINEAR", "NETWORK"},
    EXAMPLE_CASE{"conductor-pull", "job.json", "STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"conductor-pull-ac", "job.json", "AC", "LINEAR", "CIRCUIT"},
    EXAMPLE_CASE{"dc-conductor", "job.json", "STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"dravk-conductor", "job.json", "STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"far-boundary-solenoid", "job.json", "STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"fft-solenoid", "job.json", "TRANSIENT", "LINEAR", "CIRCUIT"},
    EXAMPLE_CASE{"fft-moving-coil", "job.json", "TRANSIENT", "LINEAR", "NONE", nullptr, {},
                 "COIL_MOTION"},
    EXAMPLE_CASE{"gapped-c-core", "job.json", "STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"gmsh-busbar", "job.json", "STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"heated-slab", "job.json", "STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"heating-bar", "job.json", "TRANSIENT", "LINEAR", "CIRCUIT"},
    EXAMPLE_CASE{"iron-block-coil", "job.json", "STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"lossy-capacitor-ac", "job.json", "ELECTRO_STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"lossy-capacitor-ac-average", "job.json", "ELECTRO_STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"hot-plate", "job.json", "STATIC", "NONLINEAR", "NONE"},
    EXAMPLE_CASE{"magnet-ac", "job.json", "AC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"magnet-gapped-core", "job.json", "STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"magnet-scalar-air", "job.json", "STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"magnet-demagnetization", "job.json", "STATIC", "NONLINEAR", "NONE"},
    EXAMPLE_CASE{"magnet-magnetizing", "job.json", "STATIC", "NONLINEAR", "NONE"},
    EXAMPLE_CASE{"magnet-temperature", "job.json", "STATIC", "NONLINEAR", "NONE"},
    EXAMPLE_CASE{"marc-split-bar", "job.json", "ELECTRO_STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"impedance-plate", "job.json", "AC", "LINEAR", "CIRCUIT"},
    EXAMPLE_CASE{"steady-current-strip", "job.json", "STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"turning-ring", "job.json", "STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"steady-current-restart", "job.json", "STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"steady-current-switch-on", "job.json", "TRANSIENT", "LINEAR", "NONE"},
    EXAMPLE_CASE{"turning-ring-circuit", "job.json", "TRANSIENT", "LINEAR", "CIRCUIT"},
    EXAMPLE_CASE{"turning-ring-network", "job.json", "TRANSIENT", "LINEAR", "NETWORK"},
    EXAMPLE_CASE{"nastran-busbar", "job.json", "STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"minimal", "input.json", "STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"quarter-ring-conduction", "job.json", "ELECTRO_STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"race-track-plate", "job.json", "AC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"race-track-disc-ramp", "job.json", "TRANSIENT", "LINEAR", "NONE"},
    EXAMPLE_CASE{"race-track-disc-ac", "job.json", "AC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"race-track-disc-moving", "job.json", "TRANSIENT", "LINEAR", "NONE", nullptr, {},
                 "COIL_MOTION"},
    EXAMPLE_CASE{"race-track-iron", "job.json", "STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"race-track-iron-scalar", "job.json", "STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"race-track-regularized", "job.json", "STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"meshed-ring-plate", "job.json", "AC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"coil-circuit", "job.json", "AC", "LINEAR", "CIRCUIT"},
    EXAMPLE_CASE{"network-switch", "job.json", "STATIC", "LINEAR", "NETWORK"},
    EXAMPLE_CASE{"moving-coil-plate", "job.json", "TRANSIENT", "LINEAR", "NONE", nullptr, {},
                 "COIL_MOTION"},
    EXAMPLE_CASE{"sliding-motor", "job.json", "STATIC", "LINEAR", "NONE", nullptr, {},
                 "SLIDE_MOTION"},
    EXAMPLE_CASE{"sliding-ac-rotor", "job.json", "AC", "LINEAR", "NONE", nullptr, {},
                 "SLIDE_MOTION"},
    EXAMPLE_CASE{"sliding-linear-mover", "job.json", "STATIC", "LINEAR", "NONE", nullptr, {},
                 "SLIDE_MOTION"},
    EXAMPLE_CASE{"sliding-iron-loss", "job.json", "TRANSIENT", "LINEAR", "NONE", nullptr, {},
                 "SLIDE_MOTION"},
    EXAMPLE_CASE{"sliding-circuit-coil", "job.json", "TRANSIENT", "LINEAR", "CIRCUIT", nullptr, {},
                 "SLIDE_MOTION"},
    EXAMPLE_CASE{"sliding-node-potentials", "job.json", "TRANSIENT", "LINEAR", "CIRCUIT", nullptr,
                 {}, "SLIDE_MOTION"},
    EXAMPLE_CASE{"sliding-scalar-coil-region", "job.json", "TRANSIENT", "LINEAR", "CIRCUIT",
                 nullptr, {}, "SLIDE_MOTION"},
    EXAMPLE_CASE{"sliding-fft-rotor", "job.json", "TRANSIENT", "LINEAR", "NONE", nullptr, {},
                 "SLIDE_MOTION"},
    EXAMPLE_CASE{"sliding-force-fft", "job.json", "TRANSIENT", "LINEAR", "NONE", nullptr, {},
                 "SLIDE_MOTION"},
    EXAMPLE_CASE{"sliding-gap-b-fft", "job.json", "TRANSIENT", "LINEAR", "NONE", nullptr, {},
                 "SLIDE_MOTION"},
    EXAMPLE_CASE{"sliding-rotor-correction", "job.json", "TRANSIENT", "LINEAR", "NONE", nullptr,
                 {}, "SLIDE_MOTION"},
    EXAMPLE_CASE{"sliding-locked-rotor-correction", "job.json", "TRANSIENT", "LINEAR", "NONE",
                 nullptr, {}, "SLIDE_MOTION"},
    EXAMPLE_CASE{"sliding-locked-rotor-full-correction", "job.json", "TRANSIENT", "LINEAR",
                 "NONE", nullptr, {}, "SLIDE_MOTION"},
    EXAMPLE_CASE{"moving-coil-ac", "job.json", "AC", "LINEAR", "NONE", nullptr, {},
                 "COIL_MOTION"},
    EXAMPLE_CASE{"moving-coil-actuator", "job.json", "TRANSIENT", "LINEAR", "NONE", nullptr, {},
                 "COIL_MOTION"},
    EXAMPLE_CASE{"moving-coil-iron", "job.json", "TRANSIENT", "LINEAR", "NONE", nullptr, {},
                 "COIL_MOTION"},
    EXAMPLE_CASE{"moving-coil-iron-scalar", "job.json", "TRANSIENT", "LINEAR", "NONE", nullptr,
                 {}, "COIL_MOTION"},
    EXAMPLE_CASE{"turning-coil", "job.json", "TRANSIENT", "LINEAR", "NONE", nullptr, {},
                 "COIL_MOTION"},
    EXAMPLE_CASE{"moving-coil-generator", "job.json", "TRANSIENT", "LINEAR", "CIRCUIT", nullptr, {},
                 "COIL_MOTION"},
    EXAMPLE_CASE{"deforming-gap", "job.json", "STATIC", "LINEAR", "NONE", nullptr, {},
                 "DEFORM_MOTION"},
    EXAMPLE_CASE{"moving-armature", "job.json", "TRANSIENT", "LINEAR", "NONE", nullptr, {},
                 "DEFORM_MOTION"},
    EXAMPLE_CASE{"plunger-actuator", "job.json", "TRANSIENT", "LINEAR", "NONE", nullptr, {},
                 "DEFORM_MOTION"},
    EXAMPLE_CASE{"aligning-rotor", "job.json", "TRANSIENT", "LINEAR", "NONE", nullptr, {},
                 "DEFORM_MOTION"},
    EXAMPLE_CASE{"cogging-rotor",
                 "job.json",
                 "TRANSIENT",
                 "LINEAR",
                 "NONE",
                 nullptr,
                 {{R"("NO_STEPS": [120])", R"("NO_STEPS": [12])"},
                  {R"("OUTPUT_STEP_SET": [[1, 120, 1]])", R"("OUTPUT_STEP_SET": [[1, 12, 1]])"}},
                 "SLIDE_MOTION"},
    EXAMPLE_CASE{"hexa-tetra-joint", "job.json", "STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"nonconformal-block", "job.json", "STATIC", "LINEAR", "NONE"},
    EXAMPLE_CASE{"surface-current-bar", "job.json", "TRANSIENT", "LINEAR", "CIRCUIT"},
    EXAMPLE_CASE{"surface-current-circuit", "job.json", "AC", "LINEAR", "CIRCUIT"},
    EXAMPLE_CASE{"ring-core-hysteresis",
                 "job.json",
                 "TRANSIENT",
                 "NONLINEAR",
                 "CIRCUIT",
                 nullptr,
                 {{R"("NO_STEPS": [40])", R"("NO_STEPS": [4])"},
                  {R"("OUTPUT_STEP_SET": [[1, 40, 1]])", R"("OUTPUT_STEP_SET": [[1, 4, 1]])"}}},
    EXAMPLE_CASE{"ring-core-play",
                 "job.json",
                 "TRANSIENT",
                 "NONLINEAR",
                 "CIRCUIT",
                 nullptr,
                 {{R"("NO_STEPS": [40])", R"("NO_STEPS": [4])"},
                  {R"("OUTPUT_STEP_SET": [[1, 40, 1]])", R"("OUTPUT_STEP_SET": [[1, 4, 1]])"}}},
    EXAMPLE_CASE{"switch-on", "job.json", "TRANSIENT", "LINEAR", "CIRCUIT"},
    EXAMPLE_CASE{"thin-sheet-ramp", "job.json", "TRANSIENT", "LINEAR", "CIRCUIT"},
    EXAMPLE_CASE{"transient-full-periodic-correction", "job.json", "TRANSIENT", "LINEAR",
                 "CIRCUIT"},
    EXAMPLE_CASE{"transient-periodic-correction", "job.json", "TRANSIENT", "LINEAR", "CIRCUIT"},
    EXAMPLE_CASE{"transient-network-correction", "job.json", "TRANSIENT", "LINEAR", "NETWORK"},
    EXAMPLE_CASE{"transient-periodic-roll-back", "job.json", "TRANSIENT", "LINEAR", "CIRCUIT"},
    EXAMPLE_CASE{"transient-periodic-start-value", "job.json", "TRANSIENT", "LINEAR", "CIRCUIT"},
    EXAMPLE_CASE{"transient-three-phase-correction", "job.json", "TRANSIENT", "LINEAR", "CIRCUIT"},
    EXAMPLE_CASE{"transient-step", "job.json", "TRANSIENT", "LINEAR", "NONE"},
    EXAMPLE_CASE{"waveguide-port", "job.json", "AC", "LINEAR", "CIRCUIT"},
    EXAMPLE_CASE{"busbar",
                 "job.json",
                 "STATIC",
                 "LINEAR",
                 "NONE",
                 "busbar-forces",
                 {{"\"11_Print_Output\": {",
                   R"("11_Print_Output": {"HEAT": 1, "FORCE_J_B": 1,
                                        "FORCE_NODAL": {"TYPE": 2, "FORCE_REGIONS": [[3], [1]]},
                                        "B_INTEG": {"POINTS": [[0.02, 0.03, 0.02],
                                                               [0.03, 0.045, 0.035]],
                                                    "MAT_IDS": [3]},)"}}},
    EXAMPLE_CASE{"ac-rod",
                 "job.json",
                 "AC",
                 "LINEAR",
                 "CIRCUIT",
                 "ac-rod-iron-loss",
                 {{"\"11_Print_Output\": {",
                   R"("11_Print_Output": {"IRON_LOSS": {"TYPE": 1, "FREQUENCY": 50,
                                        "ALPHA": 2, "BETA": 2, "GAMMA": 2},)"},
                  {R"("MagneticProperty": {"MU": 1},
     "ElectricProperty")",
                   R"("MagneticProperty": {"MU": 1, "IRON_LOSS": {"KE": 0.5, "KH": 0.02}},
     "ElectricProperty")"}}},
    // Without AVERAGE the cycle-average iron loss is listed once, after the
    // last phase, and holds for every output step of the document.
    EXAMPLE_CASE{"ac-rod",
                 "job.json",
                 "AC",
                 "LINEAR",
                 "CIRCUIT",
                 "ac-rod-iron-loss-phases",
                 {{R"("AVERAGE": 1)", R"("AVERAGE": 0)"},
                  {"\"11_Print_Output\": {",
                   R"("11_Print_Output": {"IRON_LOSS": {"TYPE": 1, "FREQUENCY": 50,
                                        "ALPHA": 2, "BETA": 2, "GAMMA": 2},)"},
                  {R"("MagneticProperty": {"MU": 1},
     "ElectricProperty")",
                   R"("MagneticProperty": {"MU": 1, "IRON_LOSS": {"KE": 0.5, "KH": 0.02}},
     "ElectricProperty")"}}}};

// Makes each case a test of its own. Names must be unique within the suite, which is why the
// changed busbar and ac-rod cases carry labels: their example names are already taken.
INSTANTIATE_TEST_SUITE_P(Examples, ResultDocumentsJobTest, ::testing::ValuesIn(kExampleCases),
                         [](const ::testing::TestParamInfo<EXAMPLE_CASE>& info) {
                           std::string name =
                               info.param.label != nullptr ? info.param.label : info.param.name;
                           // GoogleTest accepts only letters, digits and underscores in such a
                           // name, so busbar-json runs as busbar_json.
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// A new example cannot slip past the documents' check.
TEST(ResultDocumentsExamples, EveryBundledExampleHasACase) {
  // Looks one way, from folders to cases. A case whose folder is gone fails in its own run, where
  // directory_iterator throws.
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(QVX_SOURCE_DIR "/examples"))) {
    // Plain files that lie beside the example folders need no case.
    if (!entry.is_directory()) continue;
    const std::string name = entry.path().filename().string();
    // Compares with name and not with label, so a changed case counts for the example it is based
    // on. name is a std::string, so the texts are compared and not the pointers.
    EXPECT_TRUE(std::any_of(kExampleCases.begin(), kExampleCases.end(),
                            [&](const EXAMPLE_CASE& c) { return name == c.name; }))
        << "examples/" << name << " has no case in kExampleCases";
  }
}

}  // namespace
