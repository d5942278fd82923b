// Block "17_Field_Source" in card and JSON form: the twin fixtures and the
// round trip through the converted document, the refusals of both forms,
// the entries whose readers belong to other subsystems, and the rule for
// file names taken from the input.
#include "source/source_input.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/job_folder_names.h"
#include "io/json_input.h"
#include "io/potential_gauge.h"
#include "potential/unknown_numbering.h"
#include "source/field_sources.h"
#include "source/source_services.h"
#include "source/surface_sources.h"
#include "support/input_fixture.h"

namespace {

enum ANALYSIS { MAGNETOSTATIC, TRANSIENT, ELECTROSTATIC, THERMAL, FULL_WAVE_AC };

void set_analysis(ANALYSIS kind) {
  analysis_type = _ANALYSIS_TYPE{};
  switch (kind) {
    case MAGNETOSTATIC:
      analysis_type.analysis_static = 1;
      break;
    case TRANSIENT:
      analysis_type.analysis_transient = 1;
      break;
    case ELECTROSTATIC:
      analysis_type.analysis_static = 1;
      analysis_type.analysis_electric = 1;
      break;
    case THERMAL:
      analysis_type.analysis_static = 1;
      analysis_type.analysis_thermal = 1;
      break;
    case FULL_WAVE_AC:
      analysis_type.analysis_ac = 1;
      analysis_type.analysis_ac_4 = 1;
      break;
  }
}

class SourceInputTest : public ControlInputTest {
 protected:
  void SetUp() override {
    ControlInputTest::SetUp();
    free_field_sources();
  }
  void TearDown() override {
    free_field_sources();
    ControlInputTest::TearDown();
  }
  void read_cards(ANALYSIS kind, const std::string& entries) {
    set_analysis(kind);
    write_text_file(path("in.dat"), "* SOURCE *\nSOURCE\n" + entries + "END\n");
    input_card_file = new_file("in.dat", 0);
    open_file(input_card_file, "r");
    read_field_sources();
  }
  void read_json(ANALYSIS kind, const std::string& block) {
    set_analysis(kind);
    write_text_file(path("in.json"), "{\"17_Field_Source\": " + block + "}");
    ASSERT_TRUE(load_json_input("in.json"));
    read_field_sources();
  }
  // A fresh start between two reads in one test.
  void restart() {
    free_field_sources();
    input_card_file = delete_file(input_card_file);
    free_control_input();
    set_echo_file(check_file->stream);
  }
  template <typename E>
  std::string card_failure(ANALYSIS kind, const std::string& entries) {
    restart();
    return failure_of<E>([&] { read_cards(kind, entries); });
  }
  template <typename E>
  std::string json_failure(ANALYSIS kind, const std::string& block) {
    restart();
    return failure_of<E>([&] { read_json(kind, block); });
  }

  // Every field of every record, the surface kind data and the flags the
  // block sets.
  static std::string table_dump() {
    std::ostringstream out;
    out << "count=" << field_sources.count << " given=" << no_given_potentials
        << " without_phi=" << potential_without_phi << " factor=" << region_factor << "\n";
    for (int32_t i = 0; i < field_sources.count; ++i) {
      const _FIELD_SOURCE* s = field_source_at(i);
      out << source_kind_name(s->kind) << " id=" << s->series_id << " index=" << s->index
          << " time=" << s->time_id << " rotor=" << s->in_rotor << " state=" << (s->state != nullptr)
          << " driven=" << s->circuit_driven << " ops=" << (s->ops != nullptr);
      if (s->kind == SOURCE_SUFCUR) {
        const auto* d = static_cast<const _SURFACE_CURRENT_SOURCE*>(s->kind_data);
        for (int32_t k = 0; k < d->part_count; ++k) {
          const _SURFACE_CURRENT_PART& p = d->parts[k];
          out << " part(" << p.surface_id << "," << p.current << ",v" << p.volume_id_count;
          for (int32_t j = 0; j < p.volume_id_count; ++j) out << ":" << p.volume_ids[j];
          out << ",s" << p.surface_id_count << ")";
        }
      } else if (s->kind == SOURCE_MPOTSUF) {
        const auto* d = static_cast<const _SURFACE_POTENTIAL_SOURCE*>(s->kind_data);
        out << " surface=" << d->surface_id << " given=" << d->given;
      }
      out << "\n";
    }
    return out.str();
  }
  std::string check_text() {
    std::fflush(check_file->stream);
    return read_text_file(path("check"));
  }
};

const char* const kTwinCards =
    "SUFCUR 5 2 3 2.5 1 4\n"
    "MPOTSUF 7 9 1\n"
    "sufcur 6 0 8\n"
    "MPOTSUF 8 10 0\n";

// The card block, its converted document read back as JSON, and the echo of
// that read give one table and one document.
TEST_F(SourceInputTest, CardAndJsonFormsGiveTheSameTableEchoAndConvertedBlock) {
  read_cards(TRANSIENT, kTwinCards);
  const std::string from_cards = table_dump();
  const Json::Value converted = input_json_root()["17_Field_Source"];
  EXPECT_EQ(from_cards,
            "count=4 given=1 without_phi=0 factor=1\n"
            "SUFCUR id=5 index=0 time=2 rotor=1 state=1 driven=0 ops=0 part(3,2.5,v1:4,s0)\n"
            "MPOTSUF id=7 index=1 time=1 rotor=0 state=0 driven=0 ops=0 surface=9 given=1\n"
            "SUFCUR id=6 index=2 time=0 rotor=0 state=1 driven=0 ops=0 part(8,1,v0,s0)\n"
            "MPOTSUF id=8 index=3 time=0 rotor=0 state=0 driven=0 ops=0 surface=10 given=0\n");
  ASSERT_TRUE(converted.isArray());
  ASSERT_EQ(converted.size(), 4u);
  // The seventh SUFCUR value is not carried into the document.
  EXPECT_FALSE(converted[0]["SUFCUR"].isMember("CONDUCTOR"));
  EXPECT_EQ(converted[0]["SUFCUR"].size(), 5u);
  EXPECT_EQ(converted[2]["SUFCUR"]["CURRENT"].asDouble(), 1.0);

  restart();
  Json::StreamWriterBuilder writer;
  read_json(TRANSIENT, Json::writeString(writer, converted));
  // Only the conductor material of the card's seventh value differs.
  std::string expected = from_cards;
  expected.replace(expected.find("v1:4"), 4, "v0");
  EXPECT_EQ(table_dump(), expected);
  EXPECT_EQ(echo_json["17_Field_Source"], converted);
}

TEST_F(SourceInputTest, EmptyBlocksGiveAnEmptyTable) {
  read_cards(MAGNETOSTATIC, "");
  EXPECT_EQ(field_sources.count, 0);
  EXPECT_EQ(input_json_root()["17_Field_Source"], Json::Value(Json::arrayValue));
  restart();
  read_json(MAGNETOSTATIC, "[]");
  EXPECT_EQ(field_sources.count, 0);
  EXPECT_TRUE(echo_json["17_Field_Source"].isNull());
}

// An entry that would create no source, or which of two, is refused
// naming the entry; a lone COIL_LINE_APPROX_LIMIT entry is one the card
// form writes and is not refused for its shape.
TEST_F(SourceInputTest, EntriesWithoutOneSourceKindAreRefusedNamingTheEntry) {
  const std::string kinds =
      "(COIL, ELMCUR, SDEFCOIL, PHICOIL, DCCURR, MAGNET, SUFCUR2, SUFCUR, MPOTSUF, EPOTSUF, "
      "EPOTVOL, POTNODE, TEMPSUF, HEATVOL, WGMODE, CIRCUIT, NETWORK)";
  const struct {
    const char* block;
    std::string message;
  } rows[] = {
      {"[3]", "ERROR: 17_Field_Source entry 1 is not an object holding a source kind " + kinds +
                  ".\n check below\n 3\n"},
      {R"([{"MPOTSUF": {"SERIES_ID": 1}}, null])",
       "ERROR: 17_Field_Source entry 2 is not an object holding a source kind " + kinds + "."},
      {"[{}]", "ERROR: 17_Field_Source entry 1 holds no source kind " + kinds + "."},
      {R"([{"PHICOILX": {"SERIES_ID": 1}}])",
       "ERROR: 17_Field_Source entry 1 holds no source kind " + kinds + "."},
      {R"([{"MPOTSUF": {"SERIES_ID": 1}, "SUFCUR": {"SERIES_ID": 2}}])",
       "ERROR: 17_Field_Source entry 1 holds SUFCUR and MPOTSUF: one entry holds one source "
       "kind."},
  };
  for (const auto& row : rows) {
    restart();
    const std::string text = json_failure<std::invalid_argument>(TRANSIENT, row.block);
    EXPECT_EQ(text.rfind(row.message, 0), 0u) << text;
  }
}

TEST_F(SourceInputTest, JsonSurfaceEntriesTakeDefaultsAndFormulas) {
  read_json(TRANSIENT, R"([
    {"SUFCUR": {"SERIES_ID": 2.0, "CURRENT": "3*0.5", "SMAT_ID": 4}},
    {"SUFCUR": {"SERIES_ID": 3}},
    {"MPOTSUF": {"SERIES_ID": 4, "TIME_ID": 3}}])");
  EXPECT_EQ(table_dump(),
            "count=3 given=1 without_phi=0 factor=1\n"
            "SUFCUR id=2 index=0 time=0 rotor=0 state=1 driven=0 ops=0 part(4,1.5,v0,s0)\n"
            "SUFCUR id=3 index=1 time=0 rotor=0 state=1 driven=0 ops=0 part(0,1,v0,s0)\n"
            "MPOTSUF id=4 index=2 time=3 rotor=0 state=0 driven=0 ops=0 surface=0 given=1\n");
  // Absent keys are echoed as null; IN_ROTOR only when given.
  const Json::Value& echo = echo_json["17_Field_Source"][1]["SUFCUR"];
  EXPECT_TRUE(echo.isMember("TIME_ID"));
  EXPECT_TRUE(echo["TIME_ID"].isNull());
  EXPECT_FALSE(echo.isMember("IN_ROTOR"));
  EXPECT_EQ(echo_json["17_Field_Source"][0]["SUFCUR"]["CURRENT"].asString(), "3*0.5");
}

// A written CURRENT 0 keeps standing for the unit current, with a warning.
TEST_F(SourceInputTest, ZeroSurfaceCurrentIsTakenAsOneAmpereWithAWarning) {
  read_cards(TRANSIENT, "SUFCUR 1 0 3 0\n");
  EXPECT_NE(table_dump().find("part(3,1,"), std::string::npos);
  EXPECT_NE(
      check_text().find(" *** warning *** CURRENT 0 of SUFCUR SERIES_ID=1 is taken as 1 A.\n"),
      std::string::npos);
  restart();
  read_json(TRANSIENT, R"([{"SUFCUR": {"SERIES_ID": 2, "CURRENT": 0, "SMAT_ID": 1}}])");
  EXPECT_NE(table_dump().find("part(1,1,"), std::string::npos);
  EXPECT_NE(check_text().find("CURRENT 0 of SUFCUR SERIES_ID=2"), std::string::npos);
}

const std::string kCardError = "Error in card No.";

// Each row is refused in both forms (a form left empty has no such entry).
TEST_F(SourceInputTest, RefusalsHoldInBothForms) {
  const struct {
    ANALYSIS analysis;
    const char* card;
    const char* json;
    const char* card_text;  // besides the card error
    const char* json_text;
  } rows[] = {
      {MAGNETOSTATIC, "SUFCUR 1 0 3 1\n", R"([{"SUFCUR": {"SERIES_ID": 1}}])",
       "SUFCUR cannot be used in static calculation.", "ERROR: SUFCUR cannot be used in static"},
      {ELECTROSTATIC, "SUFCUR2 1 1 0\n", R"([{"SUFCUR2": {"SERIES_ID": 1}}])",
       "SUFCUR2 cannot be used in static calculation.", "ERROR: SUFCUR2 cannot be used in static"},
      {ELECTROSTATIC, "MPOTSUF 1 2 0\n", R"([{"MPOTSUF": {"SERIES_ID": 1}}])",
       "MPOTSUF can be used only in magnetic calculation.",
       "ERROR: MPOTSUF can be used only in magnetic calculation."},
      {MAGNETOSTATIC, "EPOTSUF 1\n", R"([{"EPOTSUF": {"SERIES_ID": 1}}])",
       "EPOTSUF can be used only in electro_static calculation.",
       "ERROR: EPOTSUF can be used only in electro_static calculation."},
      {MAGNETOSTATIC, "POTNODE 1\n", R"([{"POTNODE": {}}])",
       "POTNODE can be used only in electro_static calculation.", "POTNODE can be used only"},
      {ELECTROSTATIC, "HEATVOL 1\n", R"([{"HEATVOL": {}}])",
       "HEATVOL can be used only in thermal_static calculation.", "HEATVOL can be used only"},
      {TRANSIENT, "WGMODE 1 1 0 0 0\n", R"([{"WGMODE": {"SERIES_ID": 1}}])",
       "WGMODE can be used only in microwave calculation.", "WGMODE can be used only in microwave"},
      // Two sources with one series id.
      {TRANSIENT, "SUFCUR 4 0 3 1\nMPOTSUF 4 2 0\n",
       R"([{"SUFCUR": {"SERIES_ID": 4}}, {"MPOTSUF": {"SERIES_ID": 4}}])",
       "Field source series_no 4 is defined twice.",
       "ERROR: Field source series_no 4 is defined twice.\n check key SERIES_ID"},
      // Values outside their ranges.
      {TRANSIENT, "SUFCUR 0 0 3 1\n", R"([{"SUFCUR": {"SERIES_ID": 0}}])", "",
       "\n check key SERIES_ID"},
      {TRANSIENT, "SUFCUR 1 -1 3 1\n", R"([{"SUFCUR": {"SERIES_ID": 1, "TIME_ID": -1}}])", "",
       "\n check key TIME_ID"},
      {TRANSIENT, "SUFCUR 1 0 3 1 2\n", R"([{"SUFCUR": {"SERIES_ID": 1, "IN_ROTOR": 2}}])", "",
       "\n check key IN_ROTOR"},
      {TRANSIENT, "SUFCUR 1 0 3 1 0 -1\n", "", "", ""},
      {TRANSIENT, "MPOTSUF 1 0 0\n", R"([{"MPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 0}}])", "",
       "\n check key SMAT_ID"},
      {TRANSIENT, "ELMCUR 1 1 2 0\n", R"([{"ELMCUR": {"SERIES_ID": 1, "OPTION": 2}}])", "",
       "\n check key OPTION"},
      {TRANSIENT, "SDEFCOIL 5 0 0\n", R"([{"SDEFCOIL": {"SERIES_ID": 5, "IN_ROTOR": -1}}])", "",
       "\n check key IN_ROTOR"},
      {TRANSIENT, "PHICOIL 5 2 2\n", R"([{"PHICOIL": {"SERIES_ID": 2, "data": []}}])", "",
       "ERROR:  No data keys found."},
      {TRANSIENT, "DCCURR 0 1 0\n", R"([{"DCCURR": {"IN_ROTOR": 1}}])", "",
       "ERROR:  No SERIES_ID keys found."},
      {FULL_WAVE_AC, "WGMODE 1 0 0 0 0\n", R"([{"WGMODE": {"SMAT_ID": 1}}])", "",
       "ERROR:  No SERIES_ID keys found."},
      {FULL_WAVE_AC, "WGMODE 1 1 0 0 2\n", R"([{"WGMODE": {"SERIES_ID": 1, "MATCHING": 2}}])", "",
       "\n check key MATCHING"},
      {TRANSIENT, "", R"([{"NETWORK": {"REGION_FACTOR": 0.5}}])", "", "\n check key REGION_FACTOR"},
      {TRANSIENT, "", R"([{"NETWORK": {"REGION_PARALLEL": 2}}])", "",
       "ERROR:  No REGION_FACTOR keys found."},
      {TRANSIENT, "", R"([{"COIL_LINE_APPROX_LIMIT": -1}])", "",
       "\n check key COIL_LINE_APPROX_LIMIT"},
      // Texts where numbers stand, and keywords outside the list.
      {TRANSIENT, "SUFCUR 1 x 3 1\n", "", "", ""},
      {TRANSIENT, "SUFCUR 1 0 3 1A\n", "", "", ""},
      {TRANSIENT, "NETWORK two\n", "", "", ""},
      {TRANSIENT, "COILS 1 2\n", "", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.card) + " | " + row.json);
    if (row.card[0] != '\0') {
      const std::string text = card_failure<std::invalid_argument>(row.analysis, row.card);
      EXPECT_EQ(text.rfind(kCardError, 0), 0u) << text;
      EXPECT_NE(text.find("in file in.dat"), std::string::npos) << text;
      if (row.card_text[0] != '\0') {
        EXPECT_NE(check_text().find(std::string(row.card_text) + kCardError), std::string::npos);
      }
    }
    if (row.json[0] != '\0') {
      const std::string text = json_failure<std::invalid_argument>(row.analysis, row.json);
      EXPECT_NE(text.find(row.json_text), std::string::npos) << text;
    }
  }
}

TEST_F(SourceInputTest, MissingJsonBlockAndCardsBeforeSourceAreRefused) {
  set_analysis(TRANSIENT);
  write_text_file(path("in.json"), "{\"16_Material_Properties\": []}");
  ASSERT_TRUE(load_json_input("in.json"));
  EXPECT_EQ(failure_of<std::invalid_argument>([] {
              read_field_sources();
            }).rfind("ERROR:  No 17_Field_Source keys found.\n check below", 0),
            0u);
  restart();
  write_text_file(path("in.dat"), "LIST 2\nSOURCE\nEND\n");
  input_card_file = new_file("in.dat", 0);
  open_file(input_card_file, "r");
  EXPECT_EQ(
      failure_of<std::invalid_argument>([] { read_field_sources(); }).rfind(kCardError + "1 ", 0),
      0u);
  // The file ending before END.
  EXPECT_EQ(card_failure<std::invalid_argument>(TRANSIENT, "").size() > 0, true);
  restart();
  write_text_file(path("in.dat"), "SOURCE\nMPOTSUF 1 2 0\n");
  input_card_file = new_file("in.dat", 0);
  open_file(input_card_file, "r");
  set_analysis(TRANSIENT);
  EXPECT_EQ(failure_of<std::invalid_argument>([] { read_field_sources(); }),
            "input is insufficient.\n");
}

// Headers that pass their checks reach the reader of the subsystem that
// owns the kind's parts, which names itself while it is not built.
TEST_F(SourceInputTest, EntriesOfOtherSubsystemsReachTheirReaders) {
  const struct {
    ANALYSIS analysis;
    const char* card;
    const char* json;
    const char* reader;
  } rows[] = {
      {TRANSIENT, "MAGNET 1\n", R"([{"MAGNET": {}}])", "read_magnet_source"},
      {ELECTROSTATIC, "EPOTVOL 1\n", R"([{"EPOTVOL": {}}])", "read_EPOTVOL"},
      {THERMAL, "TEMPSUF 1\n", R"([{"TEMPSUF": {}}])", "read_TEMPSUF"},
      {FULL_WAVE_AC, "WGMODE 1 1 0 0 1\n", R"([{"WGMODE": {"SERIES_ID": 1}}])",
       "read_waveguide_port"},
      {TRANSIENT, "NETWORK 0 0\n", R"([{"NETWORK": {"REGION_FACTOR": 2, "REGION_PARALLEL": 4}}])",
       "read_network"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reader);
    if (row.card[0] != '\0') {
      EXPECT_NE(card_failure<std::logic_error>(row.analysis, row.card).find(row.reader),
                std::string::npos);
    }
    EXPECT_NE(json_failure<std::logic_error>(row.analysis, row.json).find(row.reader),
              std::string::npos);
  }
  // The network factors are set before the network reader runs.
  card_failure<std::logic_error>(TRANSIENT, "NETWORK 0 0\n");
  EXPECT_EQ(region_factor, 1.0);
  EXPECT_EQ(region_parallel_inverse, 1.0);
  EXPECT_EQ(input_json_root()["17_Field_Source"].isNull(), true);
  json_failure<std::logic_error>(TRANSIENT,
                                 R"([{"NETWORK": {"REGION_FACTOR": 2, "REGION_PARALLEL": 4}}])");
  EXPECT_EQ(region_factor, 0.5);
  EXPECT_EQ(region_parallel_inverse, 0.25);
  // "COIL_LINE_APPROX_LIMIT": 0 keeps the limit: nothing is called.
  restart();
  read_json(TRANSIENT, R"([{"COIL_LINE_APPROX_LIMIT": 0}])");
  EXPECT_EQ(echo_json["17_Field_Source"][0]["COIL_LINE_APPROX_LIMIT"].asInt(), 0);
}

TEST_F(SourceInputTest, ItemsOfTheConvertedBlockFollowTheEntries) {
  // The ITER card would take an entry index of its own; its reader is not
  // built, so the block is checked on the entries around a refusal instead.
  read_cards(TRANSIENT, "MPOTSUF 1 2 0\nMPOTSUF 2 3 0\n");
  const Json::Value& block = input_json_root()["17_Field_Source"];
  ASSERT_EQ(block.size(), 2u);
  EXPECT_EQ(block[1]["MPOTSUF"]["SERIES_ID"].asInt(), 2);
  EXPECT_EQ(block[1]["MPOTSUF"]["SMAT_ID"].asInt(), 3);
  // The heading and the card itself are echoed to "check".
  EXPECT_NE(check_text().find("*MPOTSUF  *  SERIES_NO  * SMAT_ID * TIME_ID *\nMPOTSUF 2 3 0\n"),
            std::string::npos);
}

TEST_F(SourceInputTest, FileNamesOfTheInputStayInsideTheJobFolder) {
  for (const char* name : {"/etc/passwd", "../loops.dat", "sub/../../loops.dat", "..", "a\\..\\b",
                           "C:loops.dat", "\\\\server\\loops"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_job_folder_name(name));
    const std::string text =
        card_failure<std::invalid_argument>(TRANSIENT, std::string("ITER ") + name + "\n");
    EXPECT_EQ(text, std::string("File name ") + name +
                        " of ITER FILE_NAME must name a file inside the job folder.\n");
  }
  EXPECT_EQ(card_failure<std::invalid_argument>(TRANSIENT, "ITER\n"),
            "File name  of ITER FILE_NAME must name a file inside the job folder.\n");
  for (const char* name : {"loops.dat", "sub/loops.dat", "a..b", "..x/y"})
    EXPECT_TRUE(is_job_folder_name(name)) << name;
  EXPECT_EQ(job_folder_path("sub/loops.dat", "ITER FILE_NAME"), path("sub/loops.dat"));
  // A name inside the folder reaches the loop-file reader.
  EXPECT_NE(card_failure<std::logic_error>(TRANSIENT, "ITER loops.dat\n").find("read_iter_loops"),
            std::string::npos);
}

}  // namespace
