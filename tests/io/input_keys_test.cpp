// The key tables of the JSON control input: documents the system runs or
// writes hold only keys of the tables, and the tables hold the keys that the
// block readers take.
#include "io/input_keys.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/input_fixture.h"

namespace {

std::vector<std::string> files_in(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(folder + "/" + name);
  }
  closedir(dir);
  return names;
}

// A JSON document as the program parses it (comments allowed); null when
// it does not parse.
Json::Value parse_document(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  try {
    if (!reader->parse(s.data(), s.data() + s.size(), &root, &errors)) return Json::Value();
  } catch (const Json::Exception&) {
    return Json::Value();
  }
  return root;
}

class InputKeysTest : public ControlInputTest {};

TEST_F(InputKeysTest, BundledExamplesAndFuzzSeedsHoldOnlyKnownKeys) {
  const std::string source = QVX_SOURCE_DIR;
  std::vector<std::string> documents = files_in(source + "/fuzz/corpus/json_input", ".json");
  for (const char* example : {"ac-rod", "busbar", "busbar-bh", "dc-conductor", "gmsh-busbar",
                              "minimal", "transient-step"})
    for (const std::string& name : files_in(source + "/examples/" + example, ".json"))
      documents.push_back(name);
  // Seeds the fuzzer made of unknown blocks and keys, kept as bad inputs.
  const std::set<std::string> refused = {"arrays.json", "blocks_45329ebe64.json",
                                         "blocks_6a55246547.json", "blocks_ceecede888.json"};
  for (const std::string& path : documents) {
    const Json::Value document = parse_document(path);
    const std::string failure =
        failure_of<std::invalid_argument>([&] { check_input_keys(document); });
    const std::string name = path.substr(path.find_last_of('/') + 1);
    if (refused.count(name) != 0) {
      EXPECT_NE(failure.find("ERROR: unknown "), std::string::npos) << path;
    } else {
      EXPECT_EQ(failure, "no failure") << path;
    }
  }
}


// Texts in the readers' sources that look like keys but are none: card
// keywords and card-only columns, values and message words.
const std::set<std::string> not_keys = {
    "COORD", "END", "ITER", "SOURCE",         // card keywords
    "STEP", "MOTION", "TEMP_DEPEND",          // card columns of block 2 that JSON derives
    "COIL_MOTION", "MESH_MOTION_for_COIL",    // values of a motion's "type"
    "SLIDE_MOTION", "DEFORM_MOTION",
    "type",                                   // a motion's kind, read by block 2 before the
                                              // motion block, whose reader is not built
    "DC_CURRENT", "electro_static", "thermal_static",  // words of messages
    "t", "r", "w",                            // a formula's variable, file modes
};

void collect_names(const _INPUT_KEY_TABLE& table, bool top, std::set<std::string>& read,
                   std::set<std::string>& unread_nested, std::set<std::string>& all,
                   std::set<const _INPUT_KEY_TABLE*>& seen) {
  if (!seen.insert(&table).second) return;
  for (int32_t i = 0; i < table.count; ++i) {
    const _INPUT_KEY& key = table.keys[i];
    all.insert(key.name);
    if (key.role == INPUT_KEY_READ) read.insert(key.name);
    if (key.role == INPUT_KEY_UNREAD && !top) unread_nested.insert(key.name);
    if (key.nested != nullptr) collect_names(*key.nested, false, read, unread_nested, all, seen);
  }
}

// The identifier-like string literals of the block readers: the sources of
// src/ that take values from a JSON document, comments left out, the
// writers of result documents excepted.
std::map<std::string, std::string> reader_literals() {
  namespace fs = std::filesystem;
  const std::set<std::string> writers = {"result_json.cpp", "mesh_info_json.cpp",
                                         "output_json.cpp", "convergence_history.cpp",
                                         "json_input.cpp", "converted_json.cpp", "h5_writer.cpp"};
  const std::regex comment("//[^\n]*");
  const std::regex literal("\"([A-Za-z0-9_]*[A-Za-z][A-Za-z0-9_]*)\"");
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(std::string(QVX_SOURCE_DIR) + "/src")) {
    const fs::path& path = entry.path();
    if (path.extension() != ".cpp" || writers.count(path.filename().string()) != 0) continue;
    std::ifstream in(path);
    std::ostringstream whole;
    whole << in.rdbuf();
    const std::string text = std::regex_replace(whole.str(), comment, "");
    if (text.find("Json::") == std::string::npos && text.find("_BLOCK_KEY") == std::string::npos)
      continue;
    for (std::sregex_iterator m(text.begin(), text.end(), literal), end; m != end; ++m)
      found.emplace((*m)[1].str(), path.filename().string());
  }
  return found;
}

// Each key a reader looks up is in a table (so the check does not refuse
// what a reader takes, and a description made from the tables misses no
// key); each key a table says is read has a reader; a nested key the table
// calls unread has none.
TEST(InputKeyTables, NameTheKeysTheReadersTake) {
  std::set<std::string> read, unread_nested, all;
  std::set<const _INPUT_KEY_TABLE*> seen;
  collect_names(control_input_keys(), true, read, unread_nested, all, seen);
  const std::map<std::string, std::string> literals = reader_literals();
  ASSERT_GT(literals.size(), 100u);
  for (const auto& [text, file] : literals)
    EXPECT_TRUE(all.count(text) != 0 || text == input_comment_key || not_keys.count(text) != 0)
        << "\"" << text << "\" of " << file << " is in no key table";
  for (const std::string& name : read)
    EXPECT_TRUE(literals.count(name) != 0) << name << " is marked read, but no reader takes it";
  for (const std::string& name : unread_nested) {
    if (read.count(name) == 0) {
      EXPECT_TRUE(literals.count(name) == 0)
          << name << " is marked unread, but " << literals.at(name) << " takes it";
    }
  }
}

// Within one table every key is named once, an object key has its table
// or is a subsystem's unread object, and the types are known.
TEST(InputKeyTables, AreWellFormed) {
  std::set<std::string> read, unread_nested, all;
  std::set<const _INPUT_KEY_TABLE*> seen;
  collect_names(control_input_keys(), true, read, unread_nested, all, seen);
  for (const _INPUT_KEY_TABLE* table : seen) {
    std::set<std::string> names;
    for (int32_t i = 0; i < table->count; ++i) {
      const _INPUT_KEY& key = table->keys[i];
      EXPECT_TRUE(names.insert(key.name).second) << key.name << " twice in " << table->name;
      EXPECT_TRUE(key.type >= 0 && key.type < INPUT_KEY_TYPE_COUNT) << key.name;
      const bool holds_objects = key.type == INPUT_KEY_OBJECT || key.type == INPUT_KEY_OBJECT_ARRAY;
      if (key.nested != nullptr) {
        EXPECT_TRUE(holds_objects) << key.name << " of " << table->name;
      }
      EXPECT_NE(std::string(key.name), input_comment_key) << table->name;
    }
  }
}

}  // namespace
