// The schema and the input reference of the control input against the key
// tables: the schema file is the one the tables make, the bundled jobs
// validate against it, and the reference names every key under its block.
#include "io/input_schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "io/input_keys.h"
#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

const std::string source_dir = QVX_SOURCE_DIR;
const std::string schema_path = source_dir + "/docs/control-input.schema.json";
const std::string reference_path = source_dir + "/docs/input-reference.md";

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A JSON text as the program parses a control input (comments allowed).
bool parse_json(const std::string& text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
}

TEST(InputSchema, FileIsTheOneTheKeyTablesMake) {
  const std::string made = control_input_schema_text();
  if (std::getenv("QVX_WRITE_INPUT_SCHEMA") != nullptr) {
    std::ofstream(schema_path, std::ios::binary) << made;
  }
  EXPECT_TRUE(file_text(schema_path) == made)
      << "docs/control-input.schema.json differs from the key tables; remake it with\n"
         "  QVX_WRITE_INPUT_SCHEMA=1 build/tests/io/test_io --gtest_filter=InputSchema.*";
}

// The part of JSON Schema the schema uses: "type", "properties",
// "additionalProperties": false, "items", "anyOf" and local "$ref".
// Appends to errors one line per violation, naming the place.
class SchemaCheck {
 public:
  explicit SchemaCheck(const Json::Value& root) : root_(root) {}

  void check(const Json::Value& value, const Json::Value& schema, const std::string& place,
             std::vector<std::string>& errors) const {
    if (schema.isMember("$ref")) {
      const std::string ref = schema["$ref"].asString();
      const std::string prefix = "#/$defs/";
      if (ref.compare(0, prefix.size(), prefix) != 0 ||
          !root_["$defs"].isMember(ref.substr(prefix.size()))) {
        errors.push_back(place + ": unknown reference " + ref);
        return;
      }
      check(value, root_["$defs"][ref.substr(prefix.size())], place, errors);
    }
    if (schema.isMember("type") && !type_matches(value, schema["type"])) {
      errors.push_back(place + ": wrong JSON type");
      return;
    }
    if (schema.isMember("anyOf")) {
      // None matching: the faults of the form of the value's JSON type.
      std::vector<std::string> closest;
      bool any = false;
      for (const Json::Value& option : schema["anyOf"]) {
        std::vector<std::string> option_errors;
        check(value, option, place, option_errors);
        any = any || option_errors.empty();
        if (closest.empty() || closest.front() == place + ": wrong JSON type")
          closest = option_errors;
      }
      if (!any) errors.insert(errors.end(), closest.begin(), closest.end());
    }
    if (value.isObject() && schema.isMember("properties")) {
      for (const std::string& name : value.getMemberNames()) {
        if (schema["properties"].isMember(name)) {
          check(value[name], schema["properties"][name], place + " / " + name, errors);
        } else if (schema.isMember("additionalProperties") &&
                   !schema["additionalProperties"].asBool()) {
          errors.push_back(place + ": key " + name + " not allowed");
        }
      }
    }
    if (value.isArray() && schema.isMember("items")) {
      for (Json::ArrayIndex i = 0; i < value.size(); ++i)
        check(value[i], schema["items"], place + " [" + std::to_string(i) + "]", errors);
    }
  }

 private:
  static bool one_type(const Json::Value& value, const std::string& type) {
    // An integral real counts as an integer, as in JSON Schema.
    if (type == "integer") return value.isIntegral();
    if (type == "number") return value.isNumeric();
    if (type == "string") return value.isString();
    if (type == "object") return value.isObject();
    if (type == "array") return value.isArray();
    if (type == "boolean") return value.isBool();
    return false;
  }
  static bool type_matches(const Json::Value& value, const Json::Value& type) {
    if (type.isString()) return one_type(value, type.asString());
    for (const Json::Value& t : type)
      if (one_type(value, t.asString())) return true;
    return false;
  }
  const Json::Value& root_;
};

std::vector<std::string> schema_errors(const Json::Value& document) {
  static Json::Value schema;
  if (schema.isNull()) {
    EXPECT_TRUE(parse_json(file_text(schema_path), schema));
  }
  std::vector<std::string> errors;
  SchemaCheck(schema).check(document, schema, "document", errors);
  return errors;
}

std::vector<std::string> example_jobs() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(source_dir + "/examples"))
    if (entry.is_regular_file() && entry.path().extension() == ".json")
      names.push_back(entry.path().string());
  return names;
}

TEST(InputSchema, EveryBundledJobValidates) {
  const std::vector<std::string> jobs = example_jobs();
  ASSERT_GE(jobs.size(), 7u);
  for (const std::string& path : jobs) {
    Json::Value document;
    ASSERT_TRUE(parse_json(file_text(path), document)) << path;
    const std::vector<std::string> errors = schema_errors(document);
    EXPECT_TRUE(errors.empty()) << path << ": " << errors.front();
  }
}

// The minimal job the README shows (indented by four spaces).
std::string readme_minimal_job() {
  const std::string readme = file_text(source_dir + "/README.md");
  const size_t start = readme.find("    {\n      \"0_Release_Number\"");
  const size_t end = readme.find("\n    }\n", start);
  if (start == std::string::npos || end == std::string::npos) return "";
  return readme.substr(start, end + 6 - start);
}

TEST(InputSchema, ReadmeMinimalJobValidates) {
  Json::Value document;
  ASSERT_TRUE(parse_json(readme_minimal_job(), document)) << "no minimal job in README.md";
  const std::vector<std::string> errors = schema_errors(document);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

class ReadmeJobTest : public JobFolderTest {};

// The README's minimal job is the bundled busbar job stripped to what it
// needs: run on the busbar mesh it ends normally with the busbar's energy.
TEST_F(ReadmeJobTest, RunsOnTheBusbarMeshWithTheBusbarEnergy) {
  const std::string mesh = file_text(source_dir + "/examples/busbar/pre_geom");
  write_text_file(path("pre_geom"), mesh);
  write_text_file(path("job.json"), file_text(source_dir + "/examples/busbar/job.json"));
  ASSERT_EQ(run_batch_job(folder()), 0) << file_text(path("console_err"));
  const std::vector<double> busbar = total_energies(file_text(path("output")));
  ASSERT_EQ(busbar.size(), 1u);

  write_text_file(path("job.json"), readme_minimal_job());
  ASSERT_EQ(run_batch_job(folder()), 0) << file_text(path("console_err"));
  const std::vector<double> minimal = total_energies(file_text(path("output")));
  ASSERT_EQ(minimal.size(), 1u);
  EXPECT_GT(minimal[0], 0.0);
  EXPECT_NEAR(minimal[0], busbar[0], 1e-12 * busbar[0]);
}

// The busbar job with one fault each: the schema refuses it where the key
// check or a reader would (a misspelt key, a switch given as true, a text
// where a list stands, a material given as a number).
TEST(InputSchema, RefusesAJobWithAWrongKeyOrType) {
  const std::string job = file_text(source_dir + "/examples/busbar/job.json");
  const struct {
    const char* from;
    const char* to;
    const char* error;
  } rows[] = {
      {R"("MU": 1000})", R"("MU_R": 1000})", "key MU_R not allowed"},
      {R"("STATIC": 1)", R"("STATIC": true)", "2_Analysis_Type / STATIC: wrong JSON type"},
      {R"("NO_STEPS": [1])", R"("NO_STEPS": "1")", "NO_STEPS: wrong JSON type"},
      {R"("12_Geometry")", R"("12_Geometrie")", "key 12_Geometrie not allowed"},
      {R"("MU": 1000})", R"("MU": 1000, "comment": "steel"})", nullptr},
      // A TYPE 1 curve of a set gives its one temperature as a number.
      {R"("18_Time_Function": [])",
       R"("18_Time_Function": [], "20_5_TempDepend_Magnet_BH_Curve": [{"TYPE": 1, "CURVE_ID": 1,
          "BH_curve": [{"BH_CURVE_ID": 1, "TEMPERATURE": 20, "data": {"H": [-1, 0], "B": [0, 1]}}]}])",
       nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.to);
    std::string text = job;
    const size_t at = text.find(row.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string(row.from).size(), row.to);
    Json::Value document;
    ASSERT_TRUE(parse_json(text, document));
    const std::vector<std::string> errors = schema_errors(document);
    if (row.error == nullptr) {
      EXPECT_TRUE(errors.empty()) << errors.front();
    } else {
      ASSERT_FALSE(errors.empty());
      EXPECT_NE(errors.front().find(row.error), std::string::npos) << errors.front();
    }
  }
}

// The keys of table and of the tables under it.
void keys_under(const _INPUT_KEY_TABLE& table, std::set<std::string>& names) {
  for (int32_t i = 0; i < table.count; ++i) {
    names.insert(table.keys[i].name);
    if (table.keys[i].nested != nullptr) keys_under(*table.keys[i].nested, names);
  }
}

// Each block has a section "### `BLOCK`" in reading order, and each key of
// the block's tables stands in it as `KEY`.
TEST(InputReference, DocumentsEveryKeyUnderItsBlock) {
  const std::string text = file_text(reference_path);
  ASSERT_FALSE(text.empty()) << reference_path;
  const _INPUT_KEY_TABLE& document = control_input_keys();
  size_t previous = 0;
  for (int32_t b = 0; b < document.count; ++b) {
    const _INPUT_KEY& block = document.keys[b];
    const size_t start = text.find("\n### `" + std::string(block.name) + "`");
    if (start == std::string::npos) {
      ADD_FAILURE() << "no section \"### `" << block.name << "`\" in docs/input-reference.md";
      continue;
    }
    EXPECT_GT(start, previous) << block.name << " stands before a block read before it";
    previous = start;
    size_t end = text.find("\n## ", start + 1);
    end = std::min(end, text.find("\n### ", start + 1));
    const std::string section = text.substr(start, end == std::string::npos ? end : end - start);
    std::set<std::string> names;
    if (block.nested != nullptr) keys_under(*block.nested, names);
    std::string missing;
    for (const std::string& name : names)
      if (section.find("`" + name + "`") == std::string::npos) missing += " " + name;
    EXPECT_EQ(missing, "") << "keys of " << block.name
                           << " read or named by the tables but not documented in its section";
  }
}

}  // namespace
