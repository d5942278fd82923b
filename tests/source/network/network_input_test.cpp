// The NETWORK entry of block "17_Field_Source" in card and JSON form: both
// forms give one network (the card form through its converted document),
// the node and ID rules, initial values of either sign, and the refusals of
// both readers, which name the element, node or key at fault.
#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "basic/xy_table.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/json_input.h"
#include "source/field_sources.h"
#include "source/network/network_laws.h"
#include "source/network/network_model.h"
#include "source/source_input.h"
#include "source/source_services.h"
#include "support/input_fixture.h"

namespace {

// Feeds small networks to read_field_sources, once as cards and once as JSON, and checks either
// what was built or how the input was refused. Each read writes a job file into the test folder,
// puts series 5 ahead of the network, and leaves its result in the globals network and
// analysis_type. Because those globals outlive a read, the fixture clears them through restart
// before a further read in the same test. Accepted networks are compared as text made by
// network_dump, and refusals are compared by the message of the exception.
const char* const series_cards = "SUFCUR 5 0 3\n";
// Gives the same series 5 as the card form above, so a FEM element can name SERIES_ID 5 in either
// form; the refusal case with SERIES_ID 8 relies on no such series being here.
const char* const series_json = R"({"SUFCUR": {"SERIES_ID": 5, "SMAT_ID": 3}})";

// Every card kind once, in mixed case, with a comment line, a charged
// capacitor (negative initial voltage) and an initial source current.
const char* const network_cards =
    "NETWORK 2 4\n"
    "TABLE 1\n"
    "7 3\n"
    "-1 1\n"
    "0 0\n"
    "1 -2\n"
    "vps 1 1 2 3\n"
    "R 2 2 3 10.0\n"
    "* a comment\n"
    "L 3 3 4 0.5\n"
    "C 4 4 1 1e-3\n"
    "FEM 5 4 5 5\n"
    "CPS1 6 5 1 2 100 0\n"
    "D1 8 5 6 0.01 1e6\n"
    "D2 9 6 7 0.7 1e-3\n"
    "TAB 10 7 8 7\n"
    "VR 11 8 1 4\n"
    "SWITCH 12 1 3 0.1 1e5\n"
    "1 0.01 0 0\n"
    "0.001 0.002\n"
    "EQ 13 3 8\n"
    "f(I) = -2*I;;\n"
    "M 14 3 5 0.25\n"
    "SETV 4 -5.5\n"
    "SETI 1 2.5\n"
    "END\n";

// Owns the clean-up of the global input state around each test. The helpers that expect a failure
// call restart themselves; a test that calls read_cards or read_json a second time must call it
// first.
class NetworkInputTest : public ControlInputTest {
 protected:
  void SetUp() override {
    ControlInputTest::SetUp();
    restart();
  }
  void TearDown() override {
    free_network();
    free_field_sources();
    ControlInputTest::TearDown();
  }
  // Brings the globals back to the state before any read, so one test can read many inputs in
  // turn. The network goes first, since its FEM elements point at entries of the field sources.
  void restart() {
    free_network();
    free_field_sources();
    input_card_file = delete_file(input_card_file);
    free_control_input();
    set_echo_file(check_file->stream);
    // The readers raise network_non_linear in this global and network_dump prints it, so without
    // the reset a diode of an earlier read would still show as nonlinear=1. The run is then marked
    // transient again.
    analysis_type = _ANALYSIS_TYPE{};
    analysis_type.analysis_transient = 1;
  }
  // The network part must bring its own END; the END added here closes the SOURCE block around it.
  void read_cards(const std::string& network_part) {
    write_text_file(path("in.dat"),
                    std::string("* SOURCE *\nSOURCE\n") + series_cards + network_part + "END\n");
    input_card_file = new_file("in.dat", 0);
    open_file(input_card_file, "r");
    read_field_sources();
  }
  // The text in data is pasted in unparsed as the value of the "data" key. The series is entry 0
  // of the block and the network is entry 1.
  void read_json(const std::string& data) {
    write_text_file(path("in.json"), std::string("{\"17_Field_Source\": [") + series_json +
                                         R"(, {"NETWORK": {"REGION_FACTOR": 1, "data": )" + data +
                                         "}}]}");
    ASSERT_TRUE(load_json_input("in.json"));
    read_field_sources();
  }
  // Returns the message of the expected exception E, or a text holding "no failure" if the cards
  // are accepted. The restart comes before the read and not after it, so an accepted network is
  // still there for the caller to inspect.
  template <typename E>
  std::string card_failure(const std::string& cards) {
    restart();
    return failure_of<E>([&] { read_cards("NETWORK 1 1\n" + cards + "END\n"); });
  }
  template <typename E>
  std::string json_failure(const std::string& data) {
    restart();
    return failure_of<E>([&] { read_json(data); });
  }

  // Everything the readers set, element by element in input order.
  static std::string network_dump() {
    // The stream keeps its default six significant digits, so two dumps agree only to that
    // precision: the D2 law shows as -4.35162.
    std::ostringstream out;
    out << "present=" << network_present << " nodes=" << network->nodes.size()
        << " variable=" << network->has_variable_resistance
        << " nonlinear=" << analysis_type.network_non_linear << " tables=" << network->tables.size()
        << "\n";
    for (const _NETWORK_ELEMENT* e : network->elements) {
      out << e->id << " " << network_type_name(e->type) << " #" << e->index << " "
          << e->node1->node_id << "-" << e->node2->node_id << " flags=" << e->flags
          << " value=" << e->value << " time=" << e->time_id << " current=" << e->current;
      // An unset voltage is left out while a set zero prints as v0=0, so the dump tells the two
      // apart.
      if (e->initial_voltage != NETWORK_VOLTAGE_UNSET) out << " v0=" << e->initial_voltage;
      if (e->source != nullptr) out << " series=" << e->source->series_id;
      if (e->nonlinear != nullptr) {
        double v = 0.0, s = 0.0;
        call_nonlinear_element(e->nonlinear, 0.5, &v, &s);
        out << " law(0.5)=" << v << "," << s;
      }
      if (e->switch_data != nullptr)
        out << " switch=" << e->switch_data->on_resistance << "/" << e->switch_data->off_resistance
            << " at 0.0015: " << switch_resistance_at(e->switch_data, 0.0015, 0);
      out << "\n";
    }
    for (const _MUTUAL_INDUCTANCE* m : network->mutual_inductances)
      out << "M " << m->value << " " << m->element1->id << " " << m->element2->id << "\n";
    return out.str();
  }
};

TEST_F(NetworkInputTest, CardAndJsonFormsGiveTheSameNetwork) {
  read_cards(network_cards);
  const std::string from_cards = network_dump();
  // The laws carry a minus sign: D1 gives -0.01 * 0.5 = -0.005, and D2 gives -0.7 * ln(1 + 0.5 /
  // 1e-3) = -4.35162 with slope -0.7 / 0.501 = -1.39721. SETI turns the flags of element 1 from 16
  // into 20. The switch is on from 0.001 to 0.002, hence 0.1 ohm at 0.0015.
  EXPECT_EQ(from_cards,
            "present=1 nodes=8 variable=1 nonlinear=1 tables=1\n"
            "1 VPS #0 1-2 flags=20 value=0 time=3 current=2.5 v0=0\n"
            "2 R #1 2-3 flags=16 value=10 time=0 current=0\n"
            "3 L #2 3-4 flags=16 value=0.5 time=0 current=0 v0=0\n"
            "4 C #3 4-1 flags=16 value=0.001 time=0 current=0 v0=-5.5\n"
            "5 FEM #4 4-5 flags=16 value=0 time=0 current=0 v0=0 series=5\n"
            "6 CPS #5 5-1 flags=16 value=0 time=2 current=0 v0=0\n"
            "-6 R #6 5-1 flags=0 value=100 time=0 current=0\n"
            "8 NONLINEAR #7 5-6 flags=16 value=0 time=0 current=0 law(0.5)=-0.005,-0.01\n"
            "9 NONLINEAR #8 6-7 flags=16 value=0 time=0 current=0 law(0.5)=-4.35162,-1.39721\n"
            "10 NONLINEAR #9 7-8 flags=16 value=0 time=0 current=0 law(0.5)=-1,-2\n"
            "11 VR #10 8-1 flags=16 value=0 time=4 current=0\n"
            "12 SWITCH #11 1-3 flags=16 value=0 time=0 current=0 switch=0.1/100000 at "
            "0.0015: 0.1\n"
            "13 NONLINEAR #12 3-8 flags=16 value=0 time=0 current=0 law(0.5)=-1,-2\n"
            "M 0.25 3 5\n");
  EXPECT_EQ(find_network_element(-6)->type, NETWORK_R);
  // The converted document, read back, builds the same network.
  const Json::Value converted = input_json_root()["17_Field_Source"][1]["NETWORK"];
  EXPECT_EQ(converted["REGION_PARALLEL"].asDouble(), 4.0);
  EXPECT_EQ(converted["data"][0]["type"].asString(), "TABLE");
  EXPECT_EQ(converted["data"][1]["type"].asString(), "VPS");
  // Entries 0 to 4 are TABLE, VPS, R, L and C: the comment card takes no entry, and the later SETV
  // card has been folded into the entry of the capacitor it names.
  EXPECT_EQ(converted["data"][4]["SETV"]["INITIAL_VOLTAGE"].asDouble(), -5.5);
  restart();
  Json::StreamWriterBuilder writer;
  // Only the data array is read back, under a fixed REGION_FACTOR of 1. The dumps can still be
  // equal because network_dump does not print the region factors.
  read_json(Json::writeString(writer, converted["data"]));
  EXPECT_EQ(network_dump(), from_cards);
}

// Node numbers shared between elements give one node; the node list keeps
// each number once.
TEST_F(NetworkInputTest, ElementsShareNodesByNumber) {
  // A resistance may be an expression in a string, here 2*1.5 = 3, and zero is accepted where a
  // negative value is refused.
  read_json(R"([{"type": "R", "ID": 1, "START": 1, "END": 2, "RESISTANCE": 1},
                {"type": "R", "ID": 2, "START": 2, "END": 3, "RESISTANCE": "2*1.5"},
                {"type": "R", "ID": 3, "START": 3, "END": 1, "RESISTANCE": 0}])");
  ASSERT_EQ(network->nodes.size(), 3u);
  EXPECT_EQ(network->elements[1]->value, 3.0);
  // Compares node pointers, not numbers: elements that meet at a node must hold the same node
  // object.
  EXPECT_EQ(network->elements[0]->node2, network->elements[1]->node1);
  EXPECT_EQ(network->elements[2]->node2, network->elements[0]->node1);
}

// Each refusal names what to fix: the key (and the element that holds it),
// the element ID, or the card.
TEST_F(NetworkInputTest, JsonRefusalsNameTheElementOrKey) {
  struct CASE {
    const char* data;
    const char* says;
  };
  // JSON types are matched in exact case, so "r" is refused although the card reader takes "vps".
  // A TABLE has to precede the TAB that names it.
  const CASE cases[] = {
      {R"([{"type": "R", "ID": 0, "START": 1, "END": 2}])", "check key ID of NETWORK R ID 0"},
      {R"([{"type": "R", "ID": "3", "START": 1, "END": 2}])", " No ID keys found."},
      {R"([{"type": "R", "ID": 3, "START": 1, "END": 1}])", "check key END of NETWORK R ID 3"},
      {R"([{"type": "L", "ID": 3, "END": 1}])", "check key START of NETWORK L ID 3"},
      {R"([{"type": "R", "ID": 3, "START": 1, "END": 2, "RESISTANCE": -1}])",
       "check key RESISTANCE of NETWORK R ID 3"},
      {R"([{"type": "L", "ID": 3, "START": 1, "END": 2, "SETV": {"INITIAL_VOLTAGE": 1}}])",
       "check key SETV of NETWORK L ID 3"},
      {R"([{"type": "C", "ID": 3, "START": 1, "END": 2, "RESISTANCE": 1}])",
       "check key RESISTANCE of NETWORK C ID 3"},
      {R"([{"type": "r", "ID": 3, "START": 1, "END": 2}])", "has no \"type\" of a network entry"},
      {R"([{"type": "CPS1", "ID": 3, "START": 1, "END": 2, "TIME_ID": 1}])",
       "check key INTERNAL_RESISTANCE of NETWORK CPS1 ID 3"},
      {R"([{"type": "CPS1", "ID": 3, "START": 1, "END": 2, "INTERNAL_RESISTANCE": 1,
            "WRITE_OPTION": 2}])",
       "check key WRITE_OPTION"},
      {R"([{"type": "D2", "ID": 4, "START": 1, "END": 2, "V0": 0.7, "I0": 0}])", "check key I0"},
      {R"([{"type": "TAB", "ID": 4, "START": 1, "END": 2, "TABLE_ID": 9}])",
       "TAB element ID=4 names TABLE_ID 9, which no TABLE entry before it holds."},
      {R"([{"type": "TABLE", "data": [{"TABLE_ID": 9, "CURRENT": [0, 1], "VOLTAGE": [0]}]}])",
       "check key VOLTAGE of TABLE_ID 9"},
      {R"([{"type": "M", "ID": 1, "L1_ID": 2, "L2_ID": 3}])",
       "Network element ID=2 cannot be found."},
      {R"([{"type": "L", "ID": 2, "START": 1, "END": 2},
           {"type": "M", "ID": 1, "L1_ID": 2, "L2_ID": 2}])",
       "check key L2_ID of NETWORK M ID 1"},
      {R"([{"type": "FEM", "ID": 2, "START": 1, "END": 2, "SERIES_ID": 8}])", "series_no 8"},
      {R"([{"type": "FEM", "ID": 2, "START": 1, "END": 2, "SERIES_ID": 5},
           {"type": "FEM", "ID": 3, "START": 2, "END": 1, "SERIES_ID": 5}])",
       "FEM element ID=3 names series 5, which FEM element ID=2 already takes"},
      {R"([{"type": "SWITCH", "ID": 2, "START": 1, "END": 2, "ON_RES": 1, "OFF_RES": 2,
            "ON_TIME": [1], "OFF_TIME": []}])",
       "ON_TIME and OFF_TIME is not the same array length."},
      {R"([{"type": "SWITCH", "ID": 2, "START": 1, "END": 2, "ON_RES": 5, "OFF_RES": 2}])",
       "check key OFF_RES of NETWORK SWITCH ID 2"},
      {R"([{"type": "VPS", "ID": 2, "START": 1, "END": 2, "SETI": {"INITIAL_CURRENT": "x"}}])",
       "INITIAL_CURRENT"},
  };
  // The second json_failure is evaluated only when the expectation fails, to print the message
  // actually given.
  for (const CASE& c : cases)
    EXPECT_NE(json_failure<std::invalid_argument>(c.data).find(c.says), std::string::npos)
        << c.data << "\n"
        << json_failure<std::invalid_argument>(c.data);
  // A repeated ID is expected as std::logic_error, so it cannot join the table above, whose loop
  // asks for std::invalid_argument. IDs are shared across types: an R and an L clash.
  EXPECT_EQ(json_failure<std::logic_error>(R"([{"type": "R", "ID": 2, "START": 1, "END": 2},
                                              {"type": "L", "ID": 2, "START": 2, "END": 1}])"),
            "NETWORK ID 2 is overlapped in input file!");
}

TEST_F(NetworkInputTest, CardRefusals) {
  // The last switch has two on-intervals that overlap, 0 to 1 and 0.5 to 2; the one before it has
  // an on-resistance of 5 above its off-resistance of 1.
  const char* const bad_cards[] = {
      "R 1 1 1 10.0\n",
      "R 0 1 2 1.0\n",
      "R 1 1 2 -1.0\n",
      "CPS1 5 1 2 3 100 2\n",
      "D2 4 1 2 0.7 0\n",
      "M 1 2 2 0.1\n",
      "TABLE 1\n7 1\n",
      "XYZ 1 2 3\n",
      "R 1 1 2 ten\n",
      "SWITCH 1 1 2 5 1\n1 0 0 0\n0 1\n",
      "SWITCH 1 1 2 1 5\n2 0 0 0\n0 1\n0.5 2\n",
  };
  for (const char* cards : bad_cards)
    EXPECT_NE(card_failure<std::invalid_argument>(cards).find("Error in card No."),
              std::string::npos)
        << cards;
  EXPECT_EQ(card_failure<std::invalid_argument>("L 3 1 2\nSETV 3 1.0\n"),
            "SETV names the network L element ID=3: an initial voltage is given only to R, C, "
            "D1, D2, EQ and TAB elements.");
  EXPECT_EQ(card_failure<std::invalid_argument>("SETI 9 1.0\n"),
            "Network element ID=9 cannot be found.");
  // A missing resistance is no error and reads as zero.
  EXPECT_NE(card_failure<std::invalid_argument>("R 1 1 2\n").find("no failure"), std::string::npos);
  EXPECT_EQ(network->elements[0]->value, 0.0);
}

// One network per job; a CPS1 makes its internal resistor with minus its ID.
TEST_F(NetworkInputTest, SecondNetworkIsRefused) {
  // The pasted text closes the first NETWORK entry and opens another, whose closing brackets come
  // from read_json.
  EXPECT_NE(
      json_failure<std::invalid_argument>(R"([]}}, {"NETWORK": {"REGION_FACTOR": 1, "data": [])")
          .find("second NETWORK entry"),
      std::string::npos);
}

}  // namespace
