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
#include "source/scalar_sources.h"
#include "source/network/network_model.h"
#include "source/source_services.h"
#include "source/surface_sources.h"
#include "source/waveguide_port.h"
#include "support/input_fixture.h"

namespace {

// The values choose flags in set_analysis and nothing else. The tables of refusals carry one in
// each row, because several source kinds are accepted only under certain analyses.
enum ANALYSIS { MAGNETOSTATIC, TRANSIENT, ELECTROSTATIC, THERMAL, FULL_WAVE_AC };

// The whole flag record is reset first, because the tests switch kinds within one body: without
// the reset, analysis_electric from an ELECTROSTATIC row would still be set in a following
// MAGNETOSTATIC row and its entries would be judged under the wrong kind.
void set_analysis(ANALYSIS kind) {
  analysis_type = _ANALYSIS_TYPE{};
  switch (kind) {
    case MAGNETOSTATIC:
      // The static flag alone stands for magnetostatics; the electrostatic and thermal cases set
      // the same flag and add one of their own.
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

// Each read goes through read_cards or read_json, which choose the analysis, write an input file
// into the job folder and run read_field_sources on it. The result lands in globals
// (field_sources, region_factor, no_given_potentials), so a test that reads twice must call
// restart in between, or use card_failure and json_failure, which call it themselves.
class SourceInputTest : public ControlInputTest {
 protected:
  void SetUp() override {
    ControlInputTest::SetUp();
    // The source table is global, so it is emptied here as well as in TearDown; a test then starts
    // from count 0 whatever ran before it.
    free_field_sources();
  }
  void TearDown() override {
    // The sources go before the base fixture takes down the control input, the reverse of the
    // order in SetUp.
    free_field_sources();
    ControlInputTest::TearDown();
  }
  // The entries are placed between the SOURCE card and the closing END, so they must end with a
  // newline or END would join the last card. Entries with a block of their own, such as NETWORK or
  // CIRCUIT, bring their own END, and the one added here still closes SOURCE.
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
    // ASSERT_TRUE leaves only this helper, not the test that called it: if loading fails, the
    // reader is not run and the caller goes on with the table as it was.
    ASSERT_TRUE(load_json_input("in.json"));
    read_field_sources();
  }
  // A fresh start between two reads in one test.
  void restart() {
    // The order matters at the end: the echo is directed to the check stream only after the
    // control input has been freed, so that the next read again writes the echo and warnings that
    // check_text looks for.
    free_field_sources();
    input_card_file = delete_file(input_card_file);
    free_control_input();
    set_echo_file(check_file->stream);
  }
  // The restart comes before the read and not after it, so what a refused read leaves behind, such
  // as the check text or region_factor, can still be examined by the caller. E is the exception
  // type expected; a read that ends normally gives the text "no failure".
  template <typename E>
  std::string card_failure(ANALYSIS kind, const std::string& entries) {
    restart();
    return failure_of<E>([&] { read_cards(kind, entries); });
  }
  // The block must be well-formed JSON, since the text returned is meant to come from the reader's
  // own refusal and not from loading the file.
  template <typename E>
  std::string json_failure(ANALYSIS kind, const std::string& block) {
    restart();
    return failure_of<E>([&] { read_json(kind, block); });
  }

  // Every field of every record, the surface kind data and the flags the
  // block sets.
  static std::string table_dump() {
    // The dump is compared as one string, so pointers are written as 0 or 1 for null or set;
    // addresses would differ between two reads of the same block. Doubles use the stream's default
    // format, so 1.0 appears as "1" and 2.5 as "2.5".
    std::ostringstream out;
    out << "count=" << field_sources.count << " given=" << no_given_potentials
        << " without_phi=" << potential_without_phi << " factor=" << region_factor << "\n";
    for (int32_t i = 0; i < field_sources.count; ++i) {
      const _FIELD_SOURCE* s = field_source_at(i);
      out << source_kind_name(s->kind) << " id=" << s->series_id << " index=" << s->index
          << " time=" << s->time_id << " rotor=" << s->in_rotor << " state=" << (s->state != nullptr)
          << " driven=" << s->circuit_driven << " ops=" << (s->ops != nullptr);
      // The kind decides what kind_data points to, so it has to be tested before the cast. Other
      // kinds print only the common fields, and their data are checked field by field in the tests
      // that need them.
      if (s->kind == SOURCE_SUFCUR) {
        const auto* d = static_cast<const _SURFACE_CURRENT_SOURCE*>(s->kind_data);
        for (int32_t k = 0; k < d->part_count; ++k) {
          const _SURFACE_CURRENT_PART& p = d->parts[k];
          // Volume ids are written out after their count, surface ids only counted:
          // "part(3,2.5,v1:4,s0)" is surface 3 with 2.5 A, one volume id, 4, and no surface ids.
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
    // The file is read back by its path, so text still in the stream's buffer would be missed
    // without the flush.
    std::fflush(check_file->stream);
    return read_text_file(path("check"));
  }
};

// The first card gives series 5, time 2, surface 3, current 2.5, rotor 1 and conductor volume 4.
// The third is in lower case and stops after the surface, which covers keyword case and the
// default current. The two MPOTSUF cards differ in their time id, 1 and 0, and so in whether they
// count as given.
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
  // This is a copy, not a reference, because restart frees the control input before the block is
  // written out as JSON and compared again.
  const Json::Value converted = input_json_root()["17_Field_Source"];
  // The time id decides whether an MPOTSUF is a given potential: series 7 has time 1 and shows
  // given=1, series 8 has time 0 and shows given=0, so the header counts one. The omitted current
  // of series 6 appears as 1.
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
  // Five keys for the five numbers before the conductor volume; a sixth would mean that the
  // converter had begun to write something the JSON form does not get back from here.
  EXPECT_EQ(converted[0]["SUFCUR"].size(), 5u);
  // The card left the current out, yet the document states it, so the default is fixed at
  // conversion and does not depend on the JSON reader having the same one.
  EXPECT_EQ(converted[2]["SUFCUR"]["CURRENT"].asDouble(), 1.0);

  restart();
  Json::StreamWriterBuilder writer;
  read_json(TRANSIENT, Json::writeString(writer, converted));
  // Only the conductor material of the card's seventh value differs.
  std::string expected = from_cards;
  // The first match is the part of series 5, the only one with a volume id. The length 4 covers
  // "v1:4" exactly, so the rest of the expected line stays as the cards gave it.
  expected.replace(expected.find("v1:4"), 4, "v0");
  EXPECT_EQ(table_dump(), expected);
  EXPECT_EQ(echo_json["17_Field_Source"], converted);
}

// The two forms leave different traces of an empty block: the cards produce an empty array in the
// document, while the JSON read never writes to the echo, whose key therefore stays null.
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
  // The refusals list the kinds in this order, and the last row depends on it too: MPOTSUF is
  // written first in the entry, but the message names SUFCUR first, as the list does. A new source
  // kind has to be added here at its place in the list.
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
    // rfind with start 0 is zero only if the text begins with the message, so rows may leave out
    // the excerpt of the input that follows. Entries are counted from 1: the null in second place
    // is reported as entry 2.
    EXPECT_EQ(text.rfind(row.message, 0), 0u) << text;
  }
}

TEST_F(SourceInputTest, JsonSurfaceEntriesTakeDefaultsAndFormulas) {
  // The rows cover a whole number written as a real (2.0 is taken as id 2), a formula ("3*0.5"
  // gives 1.5), and absent keys: surface 0, time 0 and current 1. The echo keeps the formula as
  // text and not its value.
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
  // The fourth number is the current, so the dump must show surface 3 with 1 and not 0.
  read_cards(TRANSIENT, "SUFCUR 1 0 3 0\n");
  EXPECT_NE(table_dump().find("part(3,1,"), std::string::npos);
  EXPECT_NE(
      check_text().find(" *** warning *** CURRENT 0 of SUFCUR SERIES_ID=1 is taken as 1 A.\n"),
      std::string::npos);
  restart();
  // The JSON form goes through the same substitution, with its own series id in the warning so
  // that the two reads cannot be confused in the check text.
  read_json(TRANSIENT, R"([{"SUFCUR": {"SERIES_ID": 2, "CURRENT": 0, "SMAT_ID": 1}}])");
  EXPECT_NE(table_dump().find("part(1,1,"), std::string::npos);
  EXPECT_NE(check_text().find("CURRENT 0 of SUFCUR SERIES_ID=2"), std::string::npos);
}

const std::string kCardError = "Error in card No.";

// Each row is refused in both forms (a form left empty has no such entry).
TEST_F(SourceInputTest, RefusalsHoldInBothForms) {
  // Each row picks an analysis that admits its entry unless the analysis itself is what is
  // refused; a WGMODE range row under TRANSIENT, for example, could fail for the wrong reason.
  // Series ids are shared by all kinds: SUFCUR 4 followed by MPOTSUF 4 is a duplicate. Where
  // card_text is empty, only the general card error and the file name are checked.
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
        // The specific reason goes to the check file and not into the exception, and it must stand
        // directly before the card error there, which ties it to the card that was refused.
        EXPECT_NE(check_text().find(std::string(row.card_text) + kCardError), std::string::npos);
      }
    }
    if (row.json[0] != '\0') {
      const std::string text = json_failure<std::invalid_argument>(row.analysis, row.json);
      // The JSON form has no card number to point at, so the exception text itself has to carry
      // the reason or the offending key.
      EXPECT_NE(text.find(row.json_text), std::string::npos) << text;
    }
  }
}

TEST_F(SourceInputTest, MissingJsonBlockAndCardsBeforeSourceAreRefused) {
  // Three inputs that fail outside any entry: a JSON document without the block, a card before
  // SOURCE, and cards that run out. They are written by hand because read_cards and read_json
  // would supply the frame that is missing here.
  set_analysis(TRANSIENT);
  write_text_file(path("in.json"), "{\"16_Material_Properties\": []}");
  ASSERT_TRUE(load_json_input("in.json"));
  EXPECT_EQ(failure_of<std::invalid_argument>([] {
              read_field_sources();
            }).rfind("ERROR:  No 17_Field_Source keys found.\n check below", 0),
            0u);
  restart();
  // LIST is the first card of the file, so the refusal must carry card number 1.
  write_text_file(path("in.dat"), "LIST 2\nSOURCE\nEND\n");
  input_card_file = new_file("in.dat", 0);
  open_file(input_card_file, "r");
  EXPECT_EQ(
      failure_of<std::invalid_argument>([] { read_field_sources(); }).rfind(kCardError + "1 ", 0),
      0u);
  // The file ending before END.
  EXPECT_EQ(card_failure<std::invalid_argument>(TRANSIENT, "").size() > 0, true);
  restart();
  // With no END the reader reaches the end of the file while looking for the next entry. The
  // message is compared whole: it names no card, since there is none to blame.
  write_text_file(path("in.dat"), "SOURCE\nMPOTSUF 1 2 0\n");
  input_card_file = new_file("in.dat", 0);
  open_file(input_card_file, "r");
  set_analysis(TRANSIENT);
  EXPECT_EQ(failure_of<std::invalid_argument>([] { read_field_sources(); }),
            "input is insufficient.\n");
}

// The network factors are set before the network reader runs (0 reads as 1
// on the card).
TEST_F(SourceInputTest, NetworkFactorsAreSetBeforeTheNetworkReaderRuns) {
  // The END in the entries closes the NETWORK block and the one added by read_cards closes SOURCE.
  // Both factors are written as 0, so reading them as 1 also keeps their inverses finite.
  EXPECT_EQ(card_failure<std::logic_error>(TRANSIENT, "NETWORK 0 0\nEND\n"), "no failure");
  EXPECT_EQ(region_factor, 1.0);
  EXPECT_EQ(region_parallel_inverse, 1.0);
  EXPECT_EQ(json_failure<std::logic_error>(
                TRANSIENT, R"([{"NETWORK": {"REGION_FACTOR": 2, "REGION_PARALLEL": 4}}])"),
            "no failure");
  // The globals hold the inverses of the values read: REGION_FACTOR 2 gives 1/2 = 0.5 and
  // REGION_PARALLEL 4 gives 1/4 = 0.25. The results differ, so swapped factors would be noticed.
  EXPECT_EQ(region_factor, 0.5);
  EXPECT_EQ(region_parallel_inverse, 0.25);
  // The NETWORK entries above leave a global network behind, which is released here before the
  // next read.
  free_network();
  // "COIL_LINE_APPROX_LIMIT": 0 keeps the limit: nothing is called.
  restart();
  read_json(TRANSIENT, R"([{"COIL_LINE_APPROX_LIMIT": 0}])");
  EXPECT_EQ(echo_json["17_Field_Source"][0]["COIL_LINE_APPROX_LIMIT"].asInt(), 0);
}

// A port's mode in both forms: the converted block of the cards holds the
// mode under the key the JSON reader takes, so that it reads back to the
// same port.
TEST_F(SourceInputTest, WaveguidePortModesReadInBothFormsAndBack) {
  // On the first card the fourth number is the type and the fifth the matching; the second card
  // holds mode, A, B, M and N. The key depends on the type: a rectangular port uses "TE(0)_T(1)"
  // and a coaxial one the longer key that also allows TEM.
  const struct {
    const char* card;
    const char* key;
    int32_t type, mode;
    double A, B;
    int32_t M, N;
  } rows[] = {
      {"WGMODE 3 5 0 1 1\n0 0.02 0.01 1 0\n", "TE(0)_T(1)", PORT_RECTANGULAR, MODE_TE, 0.02, 0.01,
       1, 0},
      {"WGMODE 4 6 0 1 0\n1 0.03 0.02 2 1\n", "TE(0)_T(1)", PORT_RECTANGULAR, MODE_TM, 0.03, 0.02,
       2, 1},
      {"WGMODE 5 7 0 2 1\n2 0.001 0.0023 0 0\n", "TE(0)_T(1)_TEM(2)", PORT_COAXIAL, MODE_TEM,
       0.001, 0.0023, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.card);
    restart();
    // A port's current comes from a CIRCUIT supply.
    const std::string series = std::string(row.card).substr(7, 1);
    // The CIRCUIT must name the port's series id, which is cut from the card as the single
    // character after "WGMODE ", so a row with a two-digit id would be tied to the wrong port.
    read_cards(FULL_WAVE_AC,
               std::string(row.card) + "CIRCUIT\n1 1 1 2 2 1 1\n" + series + "\n1 0 1 0\nEND\n");
    // Pass 0 checks the port read from the cards, then converts and reads the block as JSON; pass
    // 1 runs the same checks on that result. The port is fetched anew in each pass because restart
    // frees the record it belongs to.
    for (int32_t pass = 0; pass < 2; ++pass) {
      // The CIRCUIT entry adds no record of its own to the table, hence one source from two
      // entries.
      ASSERT_EQ(field_sources.count, 1);
      const auto* port = static_cast<const _WAVEGUIDE_PORT*>(field_source_at(0)->kind_data);
      ASSERT_NE(port, nullptr);
      EXPECT_EQ(port->type, row.type);
      EXPECT_EQ(port->mode->mode, row.mode);
      EXPECT_EQ(port->mode->A, row.A);
      EXPECT_EQ(port->mode->B, row.B);
      EXPECT_EQ(port->mode->M, row.M);
      EXPECT_EQ(port->mode->N, row.N);
      EXPECT_NE(port->field, nullptr);
      EXPECT_NE(port->impedance, nullptr);
      if (pass == 1) break;
      const Json::Value converted = input_json_root()["17_Field_Source"];
      EXPECT_EQ(converted[0]["WGMODE"][row.key].asInt(), row.mode);
      restart();
      Json::StreamWriterBuilder writer;
      read_json(FULL_WAVE_AC, Json::writeString(writer, converted));
      EXPECT_EQ(echo_json["17_Field_Source"][0], converted[0]);
    }
  }
}

// Ports without a pattern or with sizes that define none, and ports that no
// CIRCUIT drives, are refused in both forms; the JSON form names the key.
TEST_F(SourceInputTest, WaveguidePortsWithoutAPatternAreRefused) {
  // The raw strings need the delimiter j because keys such as "TE(0)_T(1)" contain a closing
  // parenthesis followed by a quote, which would end a plain raw string. The rows fix the rules of
  // a pattern: a TE mode needs M or N above 0, a TM mode both, a coaxial port takes only TEM, and
  // its inner radius A must be below B, so 0.005 with 0.002 is refused.
  const struct {
    const char* card;
    const char* json;  // the WGMODE object after SERIES_ID 1, SMAT_ID 5
    const char* json_text;
  } rows[] = {
      {"WGMODE 1 5 0 3 0\n", R"j("TYPE": 3)j", "check key TYPE"},
      {"WGMODE 1 5 0 0 0\n", R"j("TYPE": 0)j", "check key TYPE"},
      {"", R"j("TYPE": 1, "A": 0.02, "B": 0.01, "M": 1)j", " No TE(0) keys found."},
      {"", R"j("TYPE": 1, "TE(0)_T(1)": 2, "A": 0.02, "B": 0.01, "M": 1)j", "check key TE(0)_T(1)"},
      {"", R"j("TYPE": 1, "TE(0)_T(1)_TEM(2)": 0, "A": 0.02, "B": 0.01, "M": 1)j",
       "check key TE(0)_T(1)_TEM(2)"},
      {"WGMODE 1 5 0 1 0\n0 0.02 0.01 0 0\n",
       R"j("TYPE": 1, "TE(0)_T(1)": 0, "A": 0.02, "B": 0.01)j", "M and N are both 0"},
      {"WGMODE 1 5 0 1 0\n1 0.02 0.01 1 0\n",
       R"j("TYPE": 1, "TE(0)_T(1)": 1, "A": 0.02, "B": 0.01, "M": 1)j", "a TM mode needs M and N"},
      {"WGMODE 1 5 0 1 0\n0 0 0.01 1 0\n", R"j("TYPE": 1, "TE(0)_T(1)": 0, "B": 0.01, "M": 1)j",
       " No A keys found."},
      {"WGMODE 1 5 0 1 0\n0 0.02 -1 1 0\n",
       R"j("TYPE": 1, "TE(0)_T(1)": 0, "A": 0.02, "B": -1, "M": 1)j", "check key B"},
      {"WGMODE 1 5 0 1 0\n0 0.02 0.01 -1 0\n",
       R"j("TYPE": 1, "TE(0)_T(1)": 0, "A": 0.02, "B": 0.01, "M": -1)j", "check key M"},
      {"WGMODE 1 5 0 2 0\n2 0.005 0.002 0 0\n",
       R"j("TYPE": 2, "TE(0)_T(1)_TEM(2)": 2, "A": 0.005, "B": 0.002)j", "inner radius A"},
      {"WGMODE 1 5 0 2 0\n0 0.001 0.002 0 0\n",
       R"j("TYPE": 2, "TE(0)_T(1)_TEM(2)": 0, "A": 0.001, "B": 0.002)j", "only its TEM mode"},
      {"WGMODE 1 5 0 1 0\n0 0.02 x 1 0\n", "", ""},
      {"WGMODE 1 5 0 1 0\n0 0.02 0.01 1 0\n",
       R"j("TYPE": 1, "TE(0)_T(1)": 0, "A": 0.02, "B": 0.01, "M": 1)j",
       "WGMODE SERIES_ID 1 is driven by no CIRCUIT"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.card) + " | " + row.json);
    if (row.card[0] != '\0') {
      const std::string text = card_failure<std::invalid_argument>(FULL_WAVE_AC, row.card);
      // A missing CIRCUIT cannot be seen while the WGMODE card is read, as the supply may come
      // later. That refusal therefore starts with the port's own text, while the other rows stop
      // at a numbered card.
      if (std::string(row.json_text).rfind("WGMODE SERIES_ID", 0) == 0)
        EXPECT_EQ(text.rfind(row.json_text, 0), 0u) << text;
      else
        EXPECT_EQ(text.rfind(kCardError, 0), 0u) << text;
    }
    if (row.json[0] != '\0') {
      const std::string text = json_failure<std::invalid_argument>(
          FULL_WAVE_AC,
          std::string(R"([{"WGMODE": {"SERIES_ID": 1, "SMAT_ID": 5, )") + row.json + "}}]");
      EXPECT_NE(text.find(row.json_text), std::string::npos) << text;
    }
  }
}

TEST_F(SourceInputTest, ItemsOfTheConvertedBlockFollowTheEntries) {
  // The ITER card would take an entry index of its own; its reader is not
  // built, so the block is checked on the entries around a refusal instead.
  read_cards(TRANSIENT, "MPOTSUF 1 2 0\nMPOTSUF 2 3 0\n");
  // A reference is enough here, since nothing restarts or frees the document before the last use.
  const Json::Value& block = input_json_root()["17_Field_Source"];
  ASSERT_EQ(block.size(), 2u);
  EXPECT_EQ(block[1]["MPOTSUF"]["SERIES_ID"].asInt(), 2);
  EXPECT_EQ(block[1]["MPOTSUF"]["SMAT_ID"].asInt(), 3);
  // The heading and the card itself are echoed to "check".
  EXPECT_NE(check_text().find("*MPOTSUF  *  SERIES_NO  * SMAT_ID * TIME_ID *\nMPOTSUF 2 3 0\n"),
            std::string::npos);
}

TEST_F(SourceInputTest, FileNamesOfTheInputStayInsideTheJobFolder) {
  // The names cover absolute paths, climbing out directly or through a folder
  // ("sub/../../loops.dat" ends one level above the job folder), backslashes, a drive letter and a
  // network share. "a\..\b" is refused although it would resolve to b.
  for (const char* name : {"/etc/passwd", "../loops.dat", "sub/../../loops.dat", "..", "a\\..\\b",
                           "C:loops.dat", "\\\\server\\loops"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_job_folder_name(name));
    const std::string text =
        card_failure<std::invalid_argument>(TRANSIENT, std::string("ITER ") + name + "\n");
    EXPECT_EQ(text, std::string("File name ") + name +
                        " of ITER FILE_NAME must name a file inside the job folder.\n");
  }
  // A card without a name is refused by the same rule; the name is missing from the message, which
  // leaves two spaces after "File name".
  EXPECT_EQ(card_failure<std::invalid_argument>(TRANSIENT, "ITER\n"),
            "File name  of ITER FILE_NAME must name a file inside the job folder.\n");
  // Two dots matter only as a whole path component, so "a..b" and "..x/y" are ordinary names.
  for (const char* name : {"loops.dat", "sub/loops.dat", "a..b", "..x/y"})
    EXPECT_TRUE(is_job_folder_name(name)) << name;
  EXPECT_EQ(job_folder_path("sub/loops.dat", "ITER FILE_NAME"), path("sub/loops.dat"));
  // A name inside the folder reaches the loop-file reader.
  EXPECT_NE(card_failure<std::logic_error>(TRANSIENT, "ITER loops.dat\n").find("read_iter_loops"),
            std::string::npos);
}

// The scalar-potential entries: the records they build in both forms, the
// given values they count, the echo and the converted document; a key whose
// value is of the wrong kind is refused as a value out of its range.
TEST_F(SourceInputTest, ScalarPotentialEntriesBuildTheirRecords) {
  // POT_OR_CHARGE 1 holds a potential, and leaving it out gives 0, a conductor with a charge. The
  // second element id is a formula that also gives 4, so two charges on one element are both kept.
  read_json(ELECTROSTATIC, R"([
    {"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 7, "POT_OR_CHARGE": 1, "TIME_ID": 2}},
    {"EPOTSUF": {"SERIES_ID": 2.0, "SMAT_ID": 8, "UNIT_TYPE": 1}},
    {"EPOTVOL": {"SERIES_ID": 3, "TIME_ID": 1, "UNIT_TYPE": 1, "ELEM_IDS": [4, "2*2"], "CHARGES": [1.5, "3/2"]}},
    {"POTNODE": {"SERIES_ID": 4, "NODE_IDS": [10, 11, 12], "POTENTIALS": [1, 2, 3]}},
    {"POTNODE": {"SERIES_ID": 5}}])");
  ASSERT_EQ(field_sources.count, 5);
  EXPECT_EQ(no_given_potentials, 3);  // one potential-given conductor, one per POTNODE source
  const auto* held = static_cast<const _EPOTSUF_DATA*>(field_source_at(0)->kind_data);
  EXPECT_EQ(held->smat_id, 7);
  EXPECT_EQ(held->pot_or_charge, 1);
  EXPECT_EQ(field_source_at(0)->time_id, 2);
  const auto* floating = static_cast<const _EPOTSUF_DATA*>(field_source_at(1)->kind_data);
  EXPECT_EQ(field_source_at(1)->series_id, 2u);
  EXPECT_EQ(floating->pot_or_charge, 0);
  EXPECT_EQ(floating->charge_unit, 1);
  const auto* charges = static_cast<const _EPOTVOL_DATA*>(field_source_at(2)->kind_data);
  ASSERT_EQ(charges->count, 2);
  EXPECT_EQ(charges->charges[1].elem_id, 4);
  EXPECT_EQ(charges->charges[1].charge, 1.5);
  const auto* pot = static_cast<const _POTNODE_DATA*>(field_source_at(3)->kind_data);
  ASSERT_EQ(pot->count, 3);
  EXPECT_EQ(pot->potentials[2].node_id, 12);
  EXPECT_EQ(pot->potentials[2].potential, 3.0);
  // A POTNODE without nodes is accepted and still counts as one of the three given potentials: the
  // count goes by source, not by node.
  EXPECT_EQ(static_cast<const _POTNODE_DATA*>(field_source_at(4)->kind_data)->count, 0);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(field_source_at(i)->index, i);
  EXPECT_EQ(echo_json["17_Field_Source"][2]["EPOTVOL"]["ELEM_IDS"][1].asString(), "2*2");

  restart();
  // Only the second TEMPSUF counts as given: without TYPE it holds its temperature, while TYPE 1
  // exchanges heat with the outside through the coefficient, 2*5 = 10 here.
  read_json(THERMAL, R"([
    {"TEMPSUF": {"SERIES_ID": 1, "SMAT_ID": 3, "TYPE": 1, "TRANSFER_COEFF": "2*5", "OUT_TEMPERATURE": 20}},
    {"TEMPSUF": {"SERIES_ID": 2, "SMAT_ID": 4, "TIME_ID": 1}},
    {"HEATVOL": {"SERIES_ID": 3, "TIME_ID": 1, "TYPE": 1, "ELEM_IDS": [5], "HEATS": [7]}}])");
  ASSERT_EQ(field_sources.count, 3);
  EXPECT_EQ(no_given_potentials, 1);
  const auto* transfer = static_cast<const _TEMPSUF_DATA*>(field_source_at(0)->kind_data);
  EXPECT_EQ(transfer->type, TEMPSUF_TRANSFER);
  EXPECT_EQ(transfer->transfer_coeff, 10.0);
  EXPECT_EQ(transfer->out_temperature, 20.0);
  const auto* heats = static_cast<const _HEATVOL_DATA*>(field_source_at(2)->kind_data);
  EXPECT_EQ(heats->type, 1);
  EXPECT_EQ(heats->heats[0].heat, 7.0);

  // Besides ranges, the rows cover rules between keys: NODE_IDS and POTENTIALS must have equal
  // lengths, and TRANSFER_COEFF is refused without TYPE 1 instead of being ignored. An absent
  // SMAT_ID and a SMAT_ID of 0 give different messages. TIME_ID 1.5 is refused, though a whole
  // real such as 2.0 passes as an id.
  const struct {
    ANALYSIS analysis;
    const char* json;
    const char* message;
  } refused[] = {
      {ELECTROSTATIC, R"([{"EPOTSUF": {"SMAT_ID": 1}}])", "No SERIES_ID keys found."},
      {ELECTROSTATIC, R"([{"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 0}}])", "check key SMAT_ID"},
      {ELECTROSTATIC, R"([{"EPOTSUF": {"SERIES_ID": 1}}])", "EPOTSUF needs the SMAT_ID"},
      {ELECTROSTATIC, R"([{"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 2, "POT_OR_CHARGE": 2}}])",
       "check key POT_OR_CHARGE"},
      {ELECTROSTATIC, R"([{"EPOTSUF": {"SERIES_ID": 1, "SMAT_ID": 2, "TIME_ID": 1.5}}])",
       "check key TIME_ID"},
      {ELECTROSTATIC, R"([{"POTNODE": {"SERIES_ID": 1, "NODE_IDS": [1, 2], "POTENTIALS": [1]}}])",
       "NODE_IDS and POTENTIALS are not the same array length."},
      {THERMAL, R"([{"TEMPSUF": {"SERIES_ID": 1, "SMAT_ID": 2, "TRANSFER_COEFF": 3}}])",
       "TRANSFER_COEFF is read only with TYPE 1"},
      {THERMAL, R"([{"TEMPSUF": {"SERIES_ID": 1, "SMAT_ID": 2, "TYPE": 1, "TRANSFER_COEFF": -3}}])",
       "check key TRANSFER_COEFF"},
      {THERMAL, R"([{"HEATVOL": {"SERIES_ID": 1, "TIME_ID": 1, "TYPE": 3}}])", "check key TYPE"},
      {MAGNETOSTATIC, R"([{"HEATVOL": {"SERIES_ID": 1}}])",
       "HEATVOL can be used only in thermal_static calculation."},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.json);
    EXPECT_NE(json_failure<std::invalid_argument>(row.analysis, row.json).find(row.message),
              std::string::npos);
  }

  // Cards: the same records, and the converted document holds the entries
  // the JSON form reads back.
  restart();
  // The second number of EPOTVOL announces two charge cards, and the comment card between them is
  // not counted. The node cards of POTNODE work the same way, with the count in third place.
  read_cards(ELECTROSTATIC,
             "EPOTSUF 1 7 1 2 0\nEPOTVOL 3 2 1 1\n4 1.5\n* a comment card\n5 2.5\n"
             "POTNODE 4 0 2 0\n10 1\n11 2\n");
  ASSERT_EQ(field_sources.count, 3);
  EXPECT_EQ(no_given_potentials, 2);
  const auto* card_charges = static_cast<const _EPOTVOL_DATA*>(field_source_at(1)->kind_data);
  ASSERT_EQ(card_charges->count, 2);
  EXPECT_EQ(card_charges->charges[1].elem_id, 5);
  EXPECT_EQ(card_charges->charges[1].charge, 2.5);
  const Json::Value converted = input_json_root()["17_Field_Source"];
  EXPECT_EQ(converted[2]["POTNODE"]["POTENTIALS"][1].asDouble(), 2.0);
  EXPECT_FALSE(converted[2]["POTNODE"].isMember("SMAT_ID"));  // 0: mesh node ids
  restart();
  // TYPE 1 makes TEMPSUF read a second card with the coefficient and the outside temperature, 25
  // and 20.
  read_cards(THERMAL, "TEMPSUF 1 3 1 0\n25 20\nHEATVOL 2 1 1 1\n9 4\n");
  ASSERT_EQ(field_sources.count, 2);
  EXPECT_EQ(static_cast<const _TEMPSUF_DATA*>(field_source_at(0)->kind_data)->transfer_coeff, 25.0);
  EXPECT_EQ(static_cast<const _HEATVOL_DATA*>(field_source_at(1)->kind_data)->heats[0].heat, 4.0);
  // In turn: a surface id of 0, an EPOTVOL announcing no charges, an element id of 0, a POTNODE
  // whose announced node card is missing so that END stands in its place, and a letter where a
  // number belongs.
  for (const char* bad : {"EPOTSUF 1 0 1 2 0\n", "EPOTVOL 3 0 1 1\n", "EPOTVOL 3 1 1 1\n0 1\n",
                          "POTNODE 4 0 1 0\n", "EPOTSUF 1 2 x 0 0\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_NE(card_failure<std::invalid_argument>(ELECTROSTATIC, bad).find("Error in card No."),
              std::string::npos);
  }
  // A transfer coefficient of 0 is refused as well as a negative one.
  EXPECT_NE(card_failure<std::invalid_argument>(THERMAL, "TEMPSUF 1 3 1 0\n0 20\n").find("Error in card No."),
            std::string::npos);
}

}  // namespace
