// The key tables of the JSON control input: documents the system runs or
// writes hold only keys of the tables, and the tables hold the keys that the
// block readers take.
#include "io/input_keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/input_fixture.h"

namespace {

// The files under folder (and its subfolders) whose names end in suffix.
std::vector<std::string> files_in(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().string();
    if (entry.is_regular_file() && name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(name);
  }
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
  for (const std::string& name : files_in(source + "/examples", ".json")) documents.push_back(name);
  ASSERT_GT(documents.size(), 100u);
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
    } else if (path.find("/fuzz/") != std::string::npos &&
               failure.find(", which is not of its type: the key takes ") != std::string::npos) {
      // Seeds the fuzzer made of values of another JSON type: refused as such,
      // never as unknown keys.
      EXPECT_EQ(failure.rfind("ERROR: ", 0), 0u) << path;
    } else {
      EXPECT_EQ(failure, "no failure") << path;
    }
  }
}

// Texts in the readers' sources that look like keys but are none: card
// keywords and card-only columns, values, message words, a formula's
// variable and file modes. "type" is a motion's kind, which block 2 reads
// before the motion block (whose reader is not built); as a coil element's
// kind it is an unread key.
const std::set<std::string> not_keys = {
    // The kinds of a coil element list and its option cards.
    "UNIF", "CONSTA", "DIPO", "MESH", "LINE", "LOOP", "GCE", "FGCE", "ARC", "FARC", "BRICK",
    "EXMAG", "RECT", "RACE", "COORDID", "LINE_APPROX", "INTEGRAL_METHOD", "DELTA", "CONDUCTIVITY",
    "COORD",
    "END",
    "ITER",
    "SOURCE",
    "STEP",
    "MOTION",
    "TEMP_DEPEND",
    "COIL_MOTION",
    "MESH_MOTION_for_COIL",
    "SLIDE_MOTION",
    "DEFORM_MOTION",
    "type",
    "DC_CURRENT",
    "electro_static",
    "thermal_static",
    "t",
    "x",
    "y",
    "z",
    "r",
    "w",
    "v",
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
  const std::set<std::string> writers = {
      "result_json.cpp", "mesh_info_json.cpp", "output_json.cpp", "convergence_history.cpp",
      "json_input.cpp",  "converted_json.cpp", "h5_writer.cpp",    "motion_json.cpp",
      "json_post_writer.cpp", "json_post_files.cpp", "gap_flux_density.cpp"};
  const std::regex comment("//[^\n]*");
  // Keys may hold parentheses (the port mode keys "TE(0)_T(1)", ...).
  const std::regex literal("\"([A-Za-z0-9_()]*[A-Za-z][A-Za-z0-9_()]*)\"");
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
    if (read.count(name) == 0 && not_keys.count(name) == 0) {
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

// The converted document of every card seed the program reads whole holds
// only keys of the tables, so it runs again as a JSON input.
TEST_F(InputKeysTest, ConvertedDocumentsOfCardInputsHoldOnlyKnownKeys) {
  const char* program = std::getenv("QVX_BATCH");
  ASSERT_NE(program, nullptr);
  int32_t converted = 0;
  for (const std::string& seed :
       files_in(std::string(QVX_SOURCE_DIR) + "/fuzz/corpus/card_input", ".dat")) {
    std::remove(path("job.json").c_str());
    write_text_file(path("job.dat"), read_text_file(seed));
    const std::string command =
        "cd '" + folder() + "' && '" + program + "' -f job.dat > console 2> console_err";
    ASSERT_NE(std::system(command.c_str()), -1);
    const Json::Value document = parse_document(path("job.json"));
    if (document.isNull()) continue;
    ++converted;
    EXPECT_EQ(failure_of<std::invalid_argument>([&] { check_input_keys(document); }), "no failure")
        << seed;
  }
  EXPECT_GE(converted, 5);
}

// The bundled busbar job with one change, run by the console program: a key
// no table holds, a source entry without one kind or a value outside its
// key's set ends the job with exit code 1 and a message naming the key and
// where it stands; the system's own "comment" is accepted anywhere.
TEST_F(InputKeysTest, JobWithAnUnknownKeyEndsWithAnInputErrorNamingIt) {
  const std::string source = QVX_SOURCE_DIR;
  const std::string job = read_text_file(source + "/examples/busbar/job.json");
  const std::string mesh = read_text_file(source + "/examples/busbar/pre_geom");
  ASSERT_FALSE(job.empty());
  const struct {
    const char* from;
    const char* to;
    int32_t code;
    const char* message;
  } rows[] = {
      {R"("MU": 1000})", R"("MU_R": 1000})", 1,
       "ERROR: unknown key \"MU_R\" in 16_Material_Properties / 16_1_3D_Element_Properties "
       "entry 3 (MAT_ID 3) / MagneticProperty; the keys accepted there: MU, BH_CURVE_ID, MU_XYZ, "
       "MU_COMPLEX, PACKING, IRON_LOSS, BH_CURVE_XYZ, TEMP_DEPEND_BH_CURVE_ID, ANISOTROPY2D, "
       "HYSTERESIS.\n check key MU_R"},
      {R"("CURRENT": 100)", R"("CURENT": 100)", 1,
       "ERROR: unknown key \"CURENT\" in 17_Field_Source entry 1 / PHICOIL / data entry 1; the "
       "keys accepted there: MAT_IDS, SMAT_ID, CURRENT, SIGMA, CAL_Je.\n check key CURENT"},
      {R"("MAGNETIC_ENERGY": 1)", R"("MAGNETIC_ENERGIE": 1)", 1,
       "ERROR: unknown key \"MAGNETIC_ENERGIE\" in 11_Print_Output; the keys accepted there: "
       "MESH, A, V, HEAT, FORCE_J_B, MAGNETIC_ENERGY, GAP_B, Q_AVERAGE, MAG_FLUX, CUR_FLUX, "
       "B_INTEG, COIL_FORCE, FORCE_NODAL, IRON_LOSS.\n check key MAGNETIC_ENERGIE"},
      {R"("12_Geometry")", R"("12_Geometrie")", 1,
       "ERROR: unknown block \"12_Geometrie\" in the control input; the blocks accepted there: "
       "metaData, 0_Release_Number, "},
      {R"({"PHICOIL")", R"({"PHICOILX")", 1,
       "ERROR: unknown key \"PHICOILX\" in 17_Field_Source entry 1; the keys accepted there: "
       "COIL, ELMCUR, SDEFCOIL, PHICOIL, DCCURR, MAGNET, SUFCUR2, SUFCUR, MPOTSUF, EPOTSUF, "
       "EPOTVOL, POTNODE, TEMPSUF, HEATVOL, WGMODE, CIRCUIT, NETWORK, "
       "COIL_LINE_APPROX_LIMIT.\n check key PHICOILX"},
      {R"("17_Field_Source": [)", R"("17_Field_Source": [{},)", 1,
       "ERROR: 17_Field_Source entry 1 holds no source kind (COIL, ELMCUR, "},
      {R"("MAGNETIC_ENERGY": 1,)", R"("MAGNETIC_ENERGY": 1, "B_INTEG": {"B_INTEG_WIDE": 3},)", 1,
       "ERROR: B_INTEG_WIDE 3 is not allowed: the key takes 0, 1 or 2.\n check key B_INTEG_WIDE"},
      {R"("MU": 1000})", R"("MU": 1000, "comment": "steel"}, "comment": "plate")", 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.to);
    std::string input = job;
    const size_t at = input.find(row.from);
    ASSERT_NE(at, std::string::npos);
    input.replace(at, std::string(row.from).size(), row.to);
    write_text_file(path("job.json"), input);
    write_text_file(path("pre_geom"), mesh);
    EXPECT_EQ(run_batch_job(folder()), row.code);
    const std::string errors = read_text_file(path("console_err"));
    if (row.code == 0) {
      EXPECT_EQ(errors, "");
    } else {
      EXPECT_NE(errors.find(row.message), std::string::npos) << errors;
      EXPECT_NE(read_text_file(path("check")).find(row.message), std::string::npos);
    }
  }
}

}  // namespace
