// Blocks 8 to 12 of the control input: both forms into the same records,
// the round trip through the converted document, and the refused values.
#include <gtest/gtest.h>

#include "io/format_codes.h"

#include <cstdio>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "basic/coordinate_system.h"
#include "fem/element_geometry.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/geometry_input.h"
#include "io/input_files.h"
#include "io/json_input.h"
#include "io/mesh_input_settings.h"
#include "io/post_settings.h"
#include "io/print_output.h"
#include "io/time_axis.h"
#include "post/output_step.h"
#include "support/input_fixture.h"

namespace {

// One output step set of the given interval, or none for 0.
void output_steps_with_interval(int32_t interval) {
  // Interval 0 stands for a job with no output step set at all, which the FFT test at the end
  // needs.
  create_output_step_sets(interval == 0 ? 0 : 1);
  if (interval != 0) output_step_sets.sets[0] = {1, 100, interval};
}

// Every record the readers fill, as text, so that two readings compare whole.
std::string records() {
  std::ostringstream s;
  // Seventeen significant digits tell any two different doubles apart, so equal text means equal
  // values.
  s.precision(17);
  s << "groups " << step_group_count << ":";
  for (int32_t i = 0; i < step_group_count && step_groups != nullptr; ++i)
    s << " " << step_groups[i].no_steps << "/" << step_groups[i].delta_time;
  s << " t0 " << initial_time << " total " << total_steps << " cycle " << cycle << " tp_step "
    << tp_step << " " << tp_step_sign << " " << tp_step_option << "\n";
  // Optional records are printed only when they exist, so a record present in one reading and
  // absent in the other shows up as a difference.
  if (tp_eec != nullptr)
    s << "tp_eec " << tp_eec->period_steps << " " << tp_eec->period_sign << " "
      << tp_eec->back_steps << " " << tp_eec->option << " " << tp_eec->max_corrections << "\n";
  if (frequency != nullptr)
    s << "frequency " << frequency->frequency << " " << frequency->angular_frequency << " "
      << frequency->max_frequency << " " << frequency->no_calculation_points << "\n";
  s << "phases " << post_initial_phase << " " << post_last_phase << " " << post_phase_interval
    << "\n";
  s << "mesh " << input_mesh_format << " " << mesh_unit << " " << mesh_count << " " << meshless
    << " " << mesh_symmetry_factor << "\n";
  s << "post " << post_data_format << " " << elem_out << " " << node_out << " " << post_average
    << " " << post_wide << " " << post_surface_option << " " << post_coil_option << " "
    << post_coordinate_id << " " << post_fft << " mats " << output_mat_count << ":";
  // The count carries a sign that is part of the setting: -2 still means two ids. The signed value
  // is printed above, and only its magnitude bounds the loop.
  const int32_t mats = output_mat_count < 0 ? -output_mat_count : output_mat_count;
  for (int32_t i = 0; i < mats; ++i) s << " " << output_mat_ids[i];
  s << "\n";
  if (fft_output != nullptr) {
    s << "fft " << fft_output->base_frequency << " orders";
    for (int32_t i = 0; i < fft_output->order_count; ++i) s << " " << fft_output->orders[i];
    s << "\n";
  }
  for (int32_t v :
       {post_file_mesh, post_file_elem, post_file_current, post_file_magnetic,
        post_file_magnetization, post_file_e, post_file_force_j_b, post_file_force_nodal,
        post_file_force_nodal_negative, post_file_force_j_b_negative, post_file_disp,
        post_file_heat, post_file_iron_loss, post_file_coil_force})
    s << v << " ";
  s << "\n";
  const _PRINT_OUTPUT& p = print_output;
  s << "print " << p.mesh << p.a << p.v << p.gap_b << p.b_integ << p.q_average << p.heat
    << p.force_j_b << p.force_nodal << p.magnetic_energy << p.b_integ_width << p.iron_loss << "\n";
  s << "loops " << mag_flux_loops.present << " " << mag_flux_loops.read_option << " "
    << mag_flux_loops.loop_count << ":";
  for (int32_t i = 0; i < mag_flux_loops.loop_count; ++i) {
    // Read option 2 keeps its entries in loop_surfaces, the other options in loops, so the option
    // decides which array may be indexed.
    if (mag_flux_loops.read_option == 2) {
      s << " s" << mag_flux_loops.loop_surfaces[i].surface_mat_id;
      continue;
    }
    const _FLUX_LOOP& loop = mag_flux_loops.loops[i];
    s << " m" << loop.line_mat_id << " [";
    for (int32_t k = 0; k < loop.node_count; ++k) s << loop.node_ids[k] << ",";
    s << "]";
  }
  s << "\ncur " << cur_flux_surfaces.write_option << ":";
  for (int32_t i = 0; i < cur_flux_surfaces.surface_count; ++i)
    s << " " << cur_flux_surfaces.surfaces[i].mat_id << "/"
      << cur_flux_surfaces.surfaces[i].positive;
  const _B_INTEG_POINTS& b = b_integ_points;
  s << "\nb_integ " << b.point_count << " " << b.integ_option << " " << b.input_mesh << ":";
  // Points, materials and coil series have separate counts; the m and c prefixes keep equal ids of
  // the two kinds apart in the text.
  for (int32_t i = 0; i < b.point_count; ++i)
    s << " (" << b.points[i].x << "," << b.points[i].y << "," << b.points[i].z << ")";
  for (int32_t i = 0; i < b.mat_count; ++i) s << " m" << b.mat_ids[i];
  for (int32_t i = 0; i < b.coil_series_count; ++i) s << " c" << b.coil_series_ids[i];
  const _PERIODIC_OUTPUT_EXPANSION& e = periodic_output_expansion;
  s << " sym " << e.x_symmetry << e.y_symmetry << e.z_symmetry << " " << e.rotation_count << "\n";
  // Prints the members region by region, so [1,2] and [3] differ from one region holding all
  // three.
  if (const _FORCE_REGION_LIST* list = force_regions.region_list) {
    s << "regions";
    for (int32_t i = 0; i < list->region_count; ++i) {
      s << " [";
      for (int32_t k = 0; k < list->region_table[i].member_count; ++k)
        s << list->region_table[i].members[k].mat_id << ",";
      s << "]";
    }
    s << "\n";
  }
  if (const _SMAT_ID_LIST* list = force_regions.surface_force) {
    s << "surface force";
    for (int32_t i = 0; i < list->smat_count; ++i) s << " " << list->smat_ids[i];
    s << "\n";
  }
  const _IRON_LOSS_SETTINGS& l = iron_loss_settings;
  s << "iron " << l.loss_frequency << " " << l.loss_alpha << " " << l.loss_beta << " "
    << l.loss_gamma << "\n";
  s << "geometry " << geometry_kind << " " << delta_z << " " << delta_theta << " " << no_layers
    << " " << add_symmetry << " " << pitch << " " << pitch_cos << " " << pitch_sin << "\n";
  for (int32_t i = 0; i < coordinate_count; ++i) {
    const _COORDINATE_SYSTEM& c = coordinate_systems[i];
    s << "coordinate " << c.coord_id << " " << c.type;
    // The origin and the three axes are printed as stored, after the reader has worked on them, so
    // both input forms must arrive at the same basis and not just the same input numbers.
    for (const double* v : {c.origin, c.e1, c.e2, c.e3})
      s << " (" << v[0] << "," << v[1] << "," << v[2] << ")";
    s << "\n";
  }
  // Only the id is printed. The address may differ from one reading to the next, and a missing
  // line means that no system was chosen.
  if (post_coordinate != nullptr) s << "post coordinate " << post_coordinate->coord_id << "\n";
  return s.str();
}

// One round-trip case: the analysis it runs in, the readers in block order
// and the card text they read.
struct BlockCase {
  // Shown by SCOPED_TRACE when a case fails.
  const char* name;
  _ANALYSIS_TYPE analysis;
  // Called in this order on one input, so with cards each reader must stop exactly where the next
  // one starts. The return values are not looked at.
  std::vector<int32_t (*)()> readers;
  // Left empty where a test supplies JSON or puts in its own cards.
  const char* cards;
  // Copied to post_coordinate_id before each reader; 0 selects the global system.
  int32_t post_coordinate = 0;
};

// The empty braces set every other flag to 0, so a case runs with just the flags named here.
_ANALYSIS_TYPE transient() {
  _ANALYSIS_TYPE a = {};
  a.analysis_transient = 1;
  return a;
}
_ANALYSIS_TYPE ac() {
  _ANALYSIS_TYPE a = {};
  a.analysis_ac = 1;
  return a;
}
_ANALYSIS_TYPE electric_motion() {
  // Adds to the transient flags. The sliding flag changes what block 10_1 accepts: RefusedValues
  // has a case where NO_MESH 1 is refused for this analysis.
  _ANALYSIS_TYPE a = transient();
  a.analysis_electric = 1;
  a.motion_present = 1;
  a.motion_sliding = 1;
  return a;
}

_ANALYSIS_TYPE static_electric() {
  _ANALYSIS_TYPE a = {};
  a.analysis_static = 1;
  a.analysis_electric = 1;
  return a;
}

// The readers work on global state, so this fixture sets the globals that earlier blocks would
// have filled and puts them back afterwards. read_cards and read_json prepare that state in the
// same way, run the readers of a case and return records(), which makes the two forms comparable
// as strings.
class LaterControlBlocksTest : public ControlInputTest {
 protected:
  // Copied to metric_mod by read_cards only. With -1 a rotational geometry keeps the plain
  // Jacobian; the geometry test sets 0 to get the cylindrical one.
  int32_t metric_for_cards = -1;
  // An interval of 4 passes the FFT check of block 10_2; the last test lowers it to 2 and 0 to
  // fail that check.
  int32_t output_step_interval = 4;  // of the sets block 9 would have read
  // The base is set up first and torn down last, so what this class creates lives entirely within
  // the base fixture's lifetime.
  void SetUp() override {
    ControlInputTest::SetUp();
    analysis_type = _ANALYSIS_TYPE{};
    metric_mod = -1;
    // Created but not opened here. A CUR_FLUX request makes the print output reader open it, which
    // JsonRequestsOfThePrintOutput checks through the stream.
    current_flux_file = new_file("current_flux", 0);
  }
  // Resets the globals changed by the tests, because they outlive the fixture object and would
  // reach the next test.
  void TearDown() override {
    current_flux_file = delete_file(current_flux_file);
    free_output_steps();
    metric_mod = 0;
    analysis_type = _ANALYSIS_TYPE{};
    ControlInputTest::TearDown();
  }
  // Reads cards with the readers of c; returns the records.
  std::string read_cards(const BlockCase& c) {
    // Drops the records of the previous reading first; without this, values left from one case
    // could make a later comparison pass or fail wrongly.
    free_control_input();
    // Must come before the readers run, since the FFT check in block 10_2 looks at the output step
    // sets.
    output_steps_with_interval(output_step_interval);
    metric_mod = metric_for_cards;  // block 4's value, which the job would have read
    analysis_type = c.analysis;
    // Lets go of the card file of an earlier reading before job.dat is written again under the
    // same name.
    input_card_file = delete_file(input_card_file);
    write_text_file(path("job.dat"), c.cards);
    input_card_file = new_file("job.dat", 0);
    open_file(input_card_file, "r");
    for (auto reader : c.readers) {
      clear_card_values();
      // Set again before each reader, so a value stored by the reader before it does not carry
      // over.
      post_coordinate_id = c.post_coordinate;
      reader();
    }
    // The card file stays open on return, so the caller can test whether any value card is left.
    return records();
  }
  // Reads document as the JSON input with the readers of c.
  std::string read_json(const BlockCase& c, const Json::Value& document) {
    // The same preparation as for cards, with one difference: metric_mod is not touched, so it
    // keeps the value left by SetUp, by an earlier read_cards or by the test itself.
    free_control_input();
    output_steps_with_interval(output_step_interval);
    analysis_type = c.analysis;
    // The document goes through a file and the real loader, so the round trip also covers writing
    // the numbers as text and parsing them again.
    write_text_file(path("job.json"), document.toStyledString());
    EXPECT_TRUE(load_json_input("job.json", input_json));
    for (auto reader : c.readers) {
      clear_card_values();
      post_coordinate_id = c.post_coordinate;
      reader();
    }
    return records();
  }
  // Parses the literal first, so a typing error in a test's JSON is reported with the parser's
  // message instead of looking like a refusal by a reader.
  std::string read_json_text(const BlockCase& c, const std::string& text) {
    Json::Value document;
    std::istringstream in(text);
    Json::CharReaderBuilder builder;
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(builder, in, &document, &errors)) << errors;
    return read_json(c, document);
  }
  // Shortens the calls below by fixing the exception type, as the block readers report bad input
  // with std::invalid_argument.
  static std::string invalid_argument_of(const std::function<void()>& call) {
    return failure_of<std::invalid_argument>(call);
  }
};

// Other tests pick cases by position: 0 for step groups, 2 for frequency, 6 for output and post
// files, 11 for rotational geometry. Add new cases at the end, or adjust those indexes.
std::vector<BlockCase> round_trip_cases() {
  return {
      {"step groups and TP-EEC",
       transient(),
       {read_calculation_step},
       "* heading\n10 0.5 1e-3 3 0 -40 2 1 -12 0 5\n20 2e-3\n30 3.5e-3\n"},
      {"one cyclic group", transient(), {read_calculation_step}, "100 0 1e-4 1 36 0 0 0 0 3 0\n"},
      {"frequency", ac(), {read_calculation_frequency}, "50 60 5\n0 180 30\n"},
      {"frequency alone", ac(), {read_calculation_frequency}, "50\n-90 90 15\n"},
      {"input files", transient(), {read_input_files}, "0 1 0 0 4\n"},
      {"sliding input files", electric_motion(), {read_input_files}, "0 2 3 1 0\n"},
      {"output and post files, averaged FFT",
       electric_motion(),
       {read_output_files, read_post_files},
       "0 0 0 -2 1 2 1 3 1 1\n3\n5\n50 2\n1 3\n1 1 2 -2 -1 1 2 1 3 2 2 1\n"},
      {"FFT over phases",
       transient(),
       {read_output_files, read_post_files},
       "0 1 0 2 0 0 0 0 0 -1\n4 2\n60 0\n0 180 10\n0 0 0 0 0 0 0 1 0 0 0 0\n"},
      // B_INTEG 2: the widest format (B_INTEG 3) has no JSON form.
      {"print output with every request",
       transient(),
       {read_print_output},
       "1 1 2 0 2 0\n1 1 1 2\n1 2 1 1\n2 0\n3\n1 2 3\n2\n4 5\n2\n3 -4\n1 0 -1 4\n2 1 1 0 0\n"
       "0 0 0.1\n1.5 -2 0\n1\n8\n2\n2\n1 2\n1\n3\n50 0 1.5 0\n"},
      {"print output, surface forces and loop materials",
       transient(),
       {read_print_output},
       "0 0 0 0 1 0\n0 0 1 0\n0 3 0 -2\n1 2\n7\n0 0 0 0\n0 1 0 0 0\n5\n2\n3 4\n"},
      {"static electric print output",
       static_electric(),
       {read_print_output},
       "0 0 2 0 0 0\n1 0 0 0\n0 0 0 0\n"},
      {"rotational geometry with coordinates",
       transient(),
       {read_geometry},
       "2 30 12 -1 0\nCOORDINATE 2\n1 1 0 0 0\n1 0 1\n0 0 2\n2 2 1 2 3\n1 1 0\n0 0 1\n",
       2},
      {"twisted translation", transient(), {read_geometry}, "1 0.01 0 0 0.4\ncoord 0\n"},
  };
}

// Each block read from cards, written to the converted document and read
// back in JSON form gives the same records.
TEST_F(LaterControlBlocksTest, CardsAndTheirConvertedDocumentGiveTheSameRecords) {
  for (const BlockCase& c : round_trip_cases()) {
    SCOPED_TRACE(c.name);
    // Reading the cards also fills input_json with the converted document, which is the input of
    // the second half of this test.
    const std::string from_cards = read_cards(c);
    // A value card left over would mean that a reader took fewer cards than the block has, which
    // the comparison of records alone might not show.
    EXPECT_FALSE(card_file_has_value_card(input_card_file));  // every card was read
    // A copy is needed because read_json loads its own document into input_json.
    const Json::Value converted = input_json;
    input_card_file = delete_file(input_card_file);
    // On a mismatch the converted document is printed, which helps to tell a wrong conversion from
    // a wrong JSON reading.
    EXPECT_EQ(read_json(c, converted), from_cards) << converted.toStyledString();
  }
}

TEST_F(LaterControlBlocksTest, StepGroupsAddUpAndTheCorrectionKeepsItsSign) {
  read_cards(round_trip_cases()[0]);
  EXPECT_EQ(step_group_count, 3);
  // The first card gives 10 steps and says that there are 3 groups; the next two cards add 20 and
  // 30, so the total is 60.
  EXPECT_EQ(total_steps, 60);
  EXPECT_EQ(step_groups[2].delta_time, 3.5e-3);
  EXPECT_EQ(initial_time, 0.5);
  // ASSERT rather than EXPECT, because the lines below dereference the pointer.
  ASSERT_NE(tp_eec, nullptr);
  // The card holds -40, stored as the magnitude 40 and the sign -1. The -12 further along the same
  // card is split in the same way into tp_step and tp_step_sign.
  EXPECT_EQ(tp_eec->period_steps, 40);
  EXPECT_EQ(tp_eec->period_sign, -1);
  EXPECT_EQ(tp_step, 12);
  EXPECT_EQ(tp_step_sign, -1);
  EXPECT_EQ(tp_step_option, 1);
  // JSON: a step length written as an expression.
  read_json_text(round_trip_cases()[0],
                 R"({"8_Calculation_Step": {"INITIAL_TIME": 0, "NO_STEPS": [10, 20],
                     "DELTA_TIME": [1e-3, "2*1e-3"], "TP_EEC": {"N_CORRECT": 0,
                     "TP_EEC_OPTION": "3", "TP_STEP": 4}}})");
  // The lists give two groups, 10 + 20 = 30 steps, and the string "2*1e-3" is evaluated to 2e-3.
  EXPECT_EQ(total_steps, 30);
  EXPECT_EQ(step_groups[1].delta_time, 2e-3);
  // N_CORRECT 0 means no correction record, while TP_STEP from the same object is still taken.
  EXPECT_EQ(tp_eec, nullptr);
  EXPECT_EQ(tp_step, 4);
  // With no correction the option is unused: its value \"3\" is not refused, and it is left out of
  // the echo so that the echo shows what took effect.
  EXPECT_FALSE(echo_json["8_Calculation_Step"]["TP_EEC"].isMember("TP_EEC_OPTION"));
}

// Cards refuse an infinite time; so does the JSON form, whatever expression
// gives it.
TEST_F(LaterControlBlocksTest, InfiniteTimesAreRefusedInJson) {
  // Only the analysis and the readers of this case are used; its cards are not read here.
  const BlockCase c = round_trip_cases()[0];
  // Both numbers in the expression are finite, but 1e308 times 10 exceeds the largest double,
  // about 1.8e308. The check therefore has to look at the result. One document puts it in the
  // initial time, the other in a step length.
  for (const char* json :
       {R"({"8_Calculation_Step": {"INITIAL_TIME": "1e308*10", "NO_STEPS": [1], "DELTA_TIME": [1]}})",
        R"({"8_Calculation_Step": {"INITIAL_TIME": 0, "NO_STEPS": [1], "DELTA_TIME": ["1e308*10"]}})"})
    EXPECT_NE(invalid_argument_of([&] { read_json_text(c, json); }).find("is not a finite number."),
              std::string::npos)
        << json;
}

TEST_F(LaterControlBlocksTest, AnAcRunHasOneEmptyGroupAndTheAngularFrequency) {
  const BlockCase c = round_trip_cases()[2];
  read_cards(c);
  // Two pi times the 50 on the first card.
  EXPECT_EQ(frequency->angular_frequency, 314.1592653589793);
  EXPECT_EQ(frequency->current_frequency, 50.0);
  // An AC run still has one group, with 0 steps, so step_groups[0] can be read there just as in a
  // stepped run.
  ASSERT_EQ(step_group_count, 1);
  EXPECT_EQ(step_groups[0].no_steps, 0);
  // The second card, 0 180 30, holds the first phase, the last phase and the interval.
  EXPECT_EQ(post_phase_interval, 30.0);
  // Block 8 is not read at all in an AC run.
  free_control_input();
  analysis_type = ac();
  // Returns 0 and creates no groups, so the single empty group of an AC run comes from the
  // frequency reader and not from here.
  EXPECT_EQ(read_calculation_step(), 0);
  EXPECT_EQ(step_groups, nullptr);
}

TEST_F(LaterControlBlocksTest, OutputAndPostFilesKeepEveryValueOnCards) {
  read_cards(round_trip_cases()[6]);
  // The fourth value of the first card is -2, so two material ids follow, 3 and 5, each on its own
  // card.
  EXPECT_EQ(output_mat_count, -2);
  EXPECT_EQ(output_mat_ids[1], 5);
  // The card 50 2 gives the base frequency and the number of orders, and the next card lists them:
  // 1 and 3.
  EXPECT_EQ(fft_output->order_count, 2);
  EXPECT_EQ(fft_output->orders[1], 3.0);
  // No post format: the outside-file switches are off, the others stay.
  EXPECT_EQ(post_file_mesh, 0);
  EXPECT_EQ(post_file_heat, 1);
  EXPECT_EQ(post_file_iron_loss, 2);
  EXPECT_EQ(post_file_e, 2);
  EXPECT_EQ(post_file_force_j_b_negative, 1);
  // The converted document holds the whole of both blocks.
  EXPECT_EQ(input_json["10_2_Output_Files"]["ELEM_OUT"].asInt(), 0);
  EXPECT_EQ(input_json["10_3_Post_Files"]["COIL_FORCE"].asInt(), 1);
  // One key for each of the twelve values on the post file card, including those switched off for
  // lack of a post format.
  EXPECT_EQ(input_json["10_3_Post_Files"].size(), 12u);
}

TEST_F(LaterControlBlocksTest, JsonWithoutOptionalBlocksUsesDefaults) {
  const BlockCase c = {"defaults",
                       transient(),
                       {read_input_files, read_output_files, read_post_files, read_print_output},
                       ""};
  // Every block read here is optional, so an empty object must load without an exception and leave
  // one message per missing block.
  read_json_text(c, "{}");
  for (const char* block :
       {"10_1_Input_Files", "10_2_Output_Files", "10_3_Post_Files", "11_Print_Output"})
    EXPECT_NE(check_text().find(std::string("MESSAGE: No '") + block +
                                "' key found in JSON. Use default parameters instead.\n"),
              std::string::npos)
        << block;
  EXPECT_EQ(input_mesh_format, 0);
  EXPECT_EQ(mesh_count, 1);
  EXPECT_EQ(mesh_symmetry_factor, 1.0);
  EXPECT_EQ(elem_out, 1);
  EXPECT_EQ(node_out, 1);
  // Defaults are not echoed: the echo holds only blocks that were found in the input.
  EXPECT_TRUE(echo_json.isNull());
}

TEST_F(LaterControlBlocksTest, JsonRequestsOfThePrintOutput) {
  const BlockCase c = {"requests", transient(), {read_print_output}, ""};
  // COIL_FORCE and IRON_LOSS leave some keys out on purpose, so the checks below cover the values
  // filled in as well as those given.
  read_json_text(c, R"({"11_Print_Output": {"V": 2, "Q_AVERAGE": 1,
      "MAG_FLUX": {"LOOP_NODES": [[1, 2, 3]], "SURFACES": [4]},
      "CUR_FLUX": {"WRITE_OPTION": 2, "SURFACES": [3, -4]},
      "COIL_FORCE": {"POINTS": [[0, 0, 0.1]], "B_INTEG_WIDE": 2},
      "FORCE_NODAL": {"TYPE": 1, "FORCE_REGIONS": [[1, 2], [3]]},
      "IRON_LOSS": {"TYPE": 1, "CALC_B_MAX": 0, "FREQUENCY": 60, "BETA": 1.5}}})");
  EXPECT_EQ(print_output.v, 2);
  EXPECT_EQ(print_output.q_average, 1);
  // When LOOP_NODES and SURFACES are both present the nodes win, giving read option 0; the echo
  // then leaves SURFACES out, as it was not used.
  EXPECT_EQ(mag_flux_loops.read_option, 0);
  EXPECT_TRUE(echo_json["11_Print_Output"]["MAG_FLUX"].isMember("LOOP_NODES"));
  EXPECT_FALSE(echo_json["11_Print_Output"]["MAG_FLUX"].isMember("SURFACES"));
  // SetUp left this file closed, so an open stream shows that the CUR_FLUX request opened it.
  EXPECT_NE(current_flux_file->stream, nullptr);
  // The sign of a surface id is its direction: -4 clears positive, and 3 would set it.
  EXPECT_EQ(cur_flux_surfaces.surfaces[1].positive, 0);
  // There is no B_INTEG key in the document; the COIL_FORCE request alone switches the integration
  // on, with its own points.
  EXPECT_EQ(print_output.b_integ, 1);
  // The key and the stored value differ: B_INTEG_WIDE 2 is kept as width 1.
  EXPECT_EQ(print_output.b_integ_width, 1);
  EXPECT_EQ(periodic_output_expansion.rotation_count, 1);
  EXPECT_TRUE(echo_json["11_Print_Output"].isMember("COIL_FORCE"));
  // TYPE is 1, but giving FORCE_REGIONS raises the stored switch to 2.
  EXPECT_EQ(print_output.force_nodal, 2);
  EXPECT_EQ(force_regions.region_list->region_table[0].member_count, 2);
  EXPECT_EQ(iron_loss_settings.loss_frequency, 60.0);
  // ALPHA is not in the document, so this is its default; BETA below was given.
  EXPECT_EQ(iron_loss_settings.loss_alpha, 2.0);
  EXPECT_EQ(iron_loss_settings.loss_beta, 1.5);
  // Static magnetic runs drop node potentials and averages.
  _ANALYSIS_TYPE static_run = {};
  // Neither the transient nor the electric flag is set, which is what makes the reader drop both
  // requests.
  static_run.analysis_static = 1;
  read_json_text({"static", static_run, {read_print_output}, ""},
                 R"({"11_Print_Output": {"V": 1, "Q_AVERAGE": 1}})");
  EXPECT_EQ(print_output.v, 0);
  EXPECT_EQ(print_output.q_average, 0);
}

TEST_F(LaterControlBlocksTest, GeometryAndCoordinateSystems) {
  // The case asks for post coordinate 2, and its cards define two systems with the ids 1 and 2.
  const BlockCase c = round_trip_cases()[11];
  read_cards(c);
  EXPECT_EQ(geometry_kind, 2);
  // The card gives 30 degrees; the stored step is in radians, pi/6.
  EXPECT_DOUBLE_EQ(delta_theta, 3.14159265358979323846 / 6);
  EXPECT_EQ(no_layers, 12);
  EXPECT_EQ(add_symmetry, 0);
  // The entries are indexed below, so the count must hold before going on.
  ASSERT_EQ(coordinate_count, 2);
  EXPECT_EQ(coordinate_systems[0].e1[2], 0.0);  // EX (1, 0, 1) loses its part along EZ
  // Compared by address: post_coordinate points into the coordinate_systems array and is not a
  // copy, so it is valid only as long as that array.
  EXPECT_EQ(post_coordinate, &coordinate_systems[1]);
  // Rotational kinds install the cylindrical Jacobian unless METRIC_MOD is -1.
  EXPECT_EQ(element_jacobian_routine, element_jacobian);
  // Takes effect through read_cards, which copies it to metric_mod before the geometry reader
  // chooses the Jacobian.
  metric_for_cards = 0;
  read_cards(c);
  EXPECT_EQ(element_jacobian_routine, cylindrical_jacobian);
  free_control_input();
  // Freeing the input also puts the plain Jacobian back, so a rotational job does not affect the
  // one read after it.
  EXPECT_EQ(element_jacobian_routine, element_jacobian);
  // JSON: an expression step, no coordinate systems; POST_COORDINATE must
  // then name the global system.
  metric_mod = -1;
  BlockCase json_case = c;
  // The copied case still asks for id 2, but this document defines no coordinate system, so the
  // lookup fails.
  EXPECT_EQ(invalid_argument_of(
                [&] { read_json_text(json_case, R"({"12_Geometry": {"GEOMETRY": 0}})"); }),
            "Coordinate ID 2 is not found.");
  json_case.post_coordinate = 0;
  read_json_text(json_case, R"({"12_Geometry": {"GEOMETRY": 2, "DELTA_Z_THETA": "7.5*2"}})");
  // The string "7.5*2" gives 15 degrees, converted to radians.
  EXPECT_DOUBLE_EQ(delta_theta, 15 * 3.14159265358979323846 / 180);
  // This key is missing from the document, so the default 1 applies; the cards above had switched
  // it off.
  EXPECT_EQ(add_symmetry, 1);
  EXPECT_NE(check_text().find("MESSAGE:  No 'COORDINATE' in '12_Geometry'"), std::string::npos);
  EXPECT_EQ(post_coordinate, &global_coordinate);
  // A meshless job keeps kind 0, after the value was checked.
  json_case.readers = {read_input_files, read_geometry};
  read_json_text(json_case, R"({"10_1_Input_Files": {"UNIT": 0, "MESHLESS": 1},
                                "12_Geometry": {"GEOMETRY": 3, "DELTA_Z_THETA": 5}})");
  EXPECT_EQ(geometry_kind, 0);
}

// A prefix that matches whatever the line number is. Cases where the line matters spell out the
// number with a space after it, so that No.1 does not also match No.10.
const char* const card_error_text = "Error in card No.";

// Values each form refuses, with the report.
TEST_F(LaterControlBlocksTest, RefusedValues) {
  // One entry per block, with no cards of its own; the table below pairs it with either a JSON
  // text or cards.
  const BlockCase step = {"8", transient(), {read_calculation_step}, ""};
  const BlockCase freq = {"8_2", ac(), {read_calculation_frequency}, ""};
  const BlockCase files = {"10_1", transient(), {read_input_files}, ""};
  const BlockCase sliding = {"10_1", electric_motion(), {read_input_files}, ""};
  const BlockCase output = {"10_2", transient(), {read_output_files}, ""};
  const BlockCase post = {"10_3", transient(), {read_post_files}, ""};
  const BlockCase print = {"11", transient(), {read_print_output}, ""};
  const BlockCase geometry = {"12", transient(), {read_geometry}, ""};
  // The start shared by reports that name a bad key; the key's name is appended in each entry.
  const std::string key = "ERROR: in input json file.\n check key ";
  // Each row holds one refused input. Several rows are refused for a combination and not for a
  // single value: CYCLE 36 fails with two step groups, though the round trip accepts 36 with one,
  // and MAX_FREQUENCY 40 fails because FREQUENCY is 50.
  const struct {
    // Points to one of the local cases above, which outlive the table.
    const BlockCase* block;
    const char* json;  // null: cards
    const char* cards;
    std::string report;  // prefix of the exception text
  } cases[] = {
      {&step, R"({"8_Calculation_Step": {"INITIAL_TIME": 0, "NO_STEPS": [], "DELTA_TIME": []}})",
       "", "ERROR:  No 8_Calculation_Step keys found."},
      {&step,
       R"({"8_Calculation_Step": {"INITIAL_TIME": 0, "NO_STEPS": [10], "DELTA_TIME": [1, 2]}})", "",
       "ERROR:  No 8_Calculation_Step keys found."},
      {&step, R"({"8_Calculation_Step": {"NO_STEPS": [10], "DELTA_TIME": [1]}})", "",
       "ERROR:  No 8_Calculation_Step keys found."},
      {&step, R"({"8_Calculation_Step": {"INITIAL_TIME": 0, "NO_STEPS": [0], "DELTA_TIME": [1]}})",
       "", "ERROR: NO_STEPS in 8_Calculation_Step has negative values."},
      {&step,
       R"({"8_Calculation_Step": {"INITIAL_TIME": 0, "NO_STEPS": [1, 2], "DELTA_TIME": [1, 1], "CYCLE": 36}})",
       "", key + "CYCLE"},
      {&step,
       R"({"8_Calculation_Step": {"INITIAL_TIME": 0, "NO_STEPS": [1], "DELTA_TIME": [1], "TP_EEC": {"N_CORRECT": 4, "TP_STEP_OPTION": -1}}})",
       "", key + "TP_STEP_OPTION"},
      {&step,
       R"({"8_Calculation_Step": {"INITIAL_TIME": 0, "NO_STEPS": [1], "DELTA_TIME": [1], "TP_EEC": {"N_CORRECT": 4, "TP_EEC_OPTION": 2}}})",
       "", key + "TP_EEC_OPTION"},
      {&step,
       R"({"8_Calculation_Step": {"INITIAL_TIME": 0, "NO_STEPS": [1], "DELTA_TIME": [1], "TP_EEC": {}}})",
       "", "ERROR: No N_CORRECT in 8_Calculation_Step keys found."},
      {&step, nullptr, "0 0 1e-3\n", card_error_text},
      {&step, nullptr, "10 0 1e-3 2 36\n5 1e-3\n", card_error_text},
      {&step, nullptr, "10 0 1e-3 1 0 4 0 2\n", card_error_text},
      {&step, nullptr, "10 0 1e-3 2\n0 1e-3\n", card_error_text},
      // Counts the rest of the input cannot hold size nothing: card errors.
      {&step, nullptr, "10 0 1e-3 2000000000\n5 1e-3\n", "Error in card No.1 "},
      {&print, nullptr, "0 0 0 0 0 0\n0 0 1 0\n0 0 0 0\n2000000000 0\n1\n",
       "Error in card No.4 "},
      {&output, nullptr, "0 1 1 -2000000000\n1 2\n", "Error in card No.1 "},
      {&geometry, nullptr, "4\nCOORDINATE 2000000000\n1 1 0 0 0\n", "Error in card No.2 "},
      {&freq, R"({"8_2_Calculation_Frequency": {"FREQUENCY": 50, "LAST_PHSE": 90}})", "",
       "ERROR: No PHASE_INTERVAL in 8_2_Calculation_Frequency keys found."},
      {&freq, R"({"8_2_Calculation_Frequency": {"FREQUENCY": 50, "LAST_PHSE": "90"}})", "",
       "ERROR: No OUTPUT_PHASE in 8_2_Calculation_Frequency keys found."},
      {&freq, R"({"8_2_Calculation_Frequency": {"FREQUENCY": 0}})", "", key + "FREQUENCY"},
      {&freq, R"({"8_2_Calculation_Frequency": {"PHASE_INTERVAL": 1}})", "",
       "ERROR: No FREQUENCY in 8_2_Calculation_Frequency keys found."},
      {&freq, R"({"8_2_Calculation_Frequency": {"FREQUENCY": 50, "MAX_FREQUENCY": 40}})", "",
       key + "MAX_FREQUENCY"},
      {&freq,
       R"({"8_2_Calculation_Frequency": {"FREQUENCY": 50, "INITIAL_PHASE": 90, "PHASE_INTERVAL": 10}})",
       "", "ERROR: INITIAL_PHASE > LAST_PHSE in 8_2_Calculation_Frequency keys found."},
      {&freq, nullptr, "50 40\n0 90 10\n", card_error_text},
      {&freq, nullptr, "50\n90 0 10\n", card_error_text},
      {&freq, nullptr, "50\n0 90 0\n", card_error_text},
      {&files, R"({"10_1_Input_Files": {"INPUT_MESH_FILE": "HDF5"}})", "",
       "ERROR: Invalid INPUT_MESH_FILE. Unsupported INPUT_MESH_FILE for this block. Allowed "
       "examples: " + accepted_format_names(is_input_mesh_format) + "."},
      {&files, R"({"10_1_Input_Files": {"INPUT_MESH_FILE": true}})", "",
       "ERROR: Invalid INPUT_MESH_FILE. INPUT_MESH_FILE must be a string or integer."},
      {&files, R"({"10_1_Input_Files": {"MESHLESS": 1, "UNIT": "1"}})", "",
       "ERROR: No INPUT_MESH_FILE or UNIT keys found."},
      {&files, R"({"10_1_Input_Files": {"UNIT": 1, "NO_MESH": 3}})", "", key + "NO_MESH"},
      {&sliding, R"({"10_1_Input_Files": {"UNIT": 1, "NO_MESH": 1}})", "", key + "NO_MESH"},
      {&files, R"({"10_1_Input_Files": {"UNIT": 1, "NO_MESH_SYMMETRY": -1}})", "",
       key + "NO_MESH_SYMMETRY"},
      {&files, nullptr, "12 0 0 0 0\n", card_error_text},
      {&files, nullptr, "0 0 0 2 0\n", card_error_text},
      // MARC has no post writer set at all; the list follows the sets built.
      {&output, R"({"10_2_Output_Files": {"POST_DATA_FILE": "marc"}})", "",
       "ERROR: Invalid POST_DATA_FILE. Unsupported POST_DATA_FILE for this block. Allowed "
       "examples: " + accepted_format_names(is_post_data_format) + "."},
      {&output, R"({"10_2_Output_Files": {"OUTPUT_MATS": {"TYPE": 1, "OUTPUT_MAT_IDS": [3]}}})", "",
       key + "TYPE"},
      {&output, R"({"10_2_Output_Files": {"POST_FFT": {"FFT_TYPE": 1, "FREQUENCY": 50}}})", "",
       "ERROR: No PHASE_INTERVAL in POST_FFT keys found.\n"},
      {&output, R"({"10_2_Output_Files": {"POST_FFT": {"FREQUENCY": 50}}})", "",
       "ERROR: No FFT_TYPE in POST_FFT keys found.\n"},
      {&output, nullptr, "0 1 1 0 2\n", card_error_text},
      {&output, nullptr, "0 1 1 0 0 0 0 0 0 1\n50 -1\n", card_error_text},
      {&output, nullptr, "0 1 1 3\n1 2 7 9\n", card_error_text},
      {&output, nullptr, "0 1 1 1\n0\n", card_error_text},
      {&output, nullptr, "0 1 1 0 0 0 0 0 0 1\n50 1\n0 90 10\n0\n", card_error_text},
      {&post, R"({"10_3_Post_Files": {"MAGNETIC": 4}})", "", key + "MAGNETIC"},
      {&post, nullptr, "0 0 0 0 0 2\n", card_error_text},
      {&print, R"({"11_Print_Output": {"MAG_FLUX": {"LOOP_NODES": [[1, 2], [3]]}}})", "",
       key + "LOOP_NODES"},
      {&print, R"({"11_Print_Output": {"B_INTEG": {"B_INTEG_WIDE": 3}}})", "",
       "ERROR: B_INTEG_WIDE 3 is not allowed: the key takes 0, 1 or 2.\n check key B_INTEG_WIDE"},
      {&print, R"({"11_Print_Output": {"COIL_FORCE": {"B_INTEG_WIDE": -1}}})", "",
       "ERROR: B_INTEG_WIDE -1 is not allowed: the key takes 0, 1 or 2.\n check key B_INTEG_WIDE"},
      {&print, R"({"11_Print_Output": {"B_INTEG": {"POINTS": [[1, 2]]}}})", "", key + "POINTS"},
      {&print, R"({"11_Print_Output": {"FORCE_NODAL": {}}})", "",
       "ERROR: FORCE_NODAL needs TYPE key."},
      {&print, R"({"11_Print_Output": {"IRON_LOSS": {"TYPE": -1}}})", "", key + "TYPE"},
      {&print, R"({"11_Print_Output": {"IRON_LOSS": {"TYPE": "1"}}})", "", key + "TYPE"},
      {&print, R"({"11_Print_Output": {"IRON_LOSS": {"TYPE": 1, "CALC_B_MAX": 1, "ALPHA": -0.5}}})",
       "", key + "ALPHA"},
      {&print, nullptr, "0 0 0 0 0 0\n0 0 1 0\n0 0 0 0\n1 0\n1\n", card_error_text},
      {&print, nullptr, "0 0 3\n", card_error_text},
      {&geometry, R"({"12_Geometry": {"GEOMETRY": 1, "DELTA_Z_THETA": 0}})", "",
       key + "DELTA_Z_THETA"},
      {&geometry, R"({"12_Geometry": {"DELTA_Z_THETA": 1}})", "", "ERROR: No GEOMETRY keys found."},
      {&geometry,
       R"({"12_Geometry": {"GEOMETRY": 0, "COORDINATE": [{"TYPE": 1, "XYZ0": [0, 0, 0], "EX_XYZ": [1, 0, 0], "EZ_XYZ": [0, 0, 1]}]}})",
       "", key + "COORD_ID"},
      {&geometry,
       R"({"12_Geometry": {"GEOMETRY": 0, "COORDINATE": [{"COORD_ID": 1, "TYPE": 1, "XYZ0": [0, 0], "EX_XYZ": [1, 0, 0], "EZ_XYZ": [0, 0, 1]}]}})",
       "", key + "XYZ0"},
      {&geometry,
       R"({"12_Geometry": {"GEOMETRY": 0, "COORDINATE": [{"COORD_ID": 1, "TYPE": 2, "XYZ0": [0, 0, 0], "EX_XYZ": [0, 0, 3], "EZ_XYZ": [0, 0, 1]}]}})",
       "", key + "EX_XYZ"},
      {&geometry,
       R"({"12_Geometry": {"GEOMETRY": 0, "COORDINATE": [{"COORD_ID": 1, "TYPE": 2, "XYZ0": [0, 0, 0], "EX_XYZ": [1, 0, 0], "EZ_XYZ": [0, 0, 0]}]}})",
       "", key + "EZ_XYZ"},
      {&geometry, nullptr, "1 0.0 0 0 0\n", card_error_text},
      {&geometry, nullptr, "4\nCOOR 0\n", card_error_text},
      {&geometry, nullptr, "4\nCOORDINATE 1\n1 3 0 0 0\n", card_error_text},
      {&geometry, nullptr, "4\nCOORDINATE 1\n1 1 0 0 0\n1 0 0\n0 0 0\n", card_error_text},
  };
  for (const auto& c : cases) {
    // Names the failing row by its input, as the rows have no names.
    SCOPED_TRACE(c.json != nullptr ? c.json : c.cards);
    const std::string what = invalid_argument_of([&] {
      if (c.json != nullptr)
        read_json_text(*c.block, c.json);
      else
        read_cards({c.block->name, c.block->analysis, c.block->readers, c.cards});
    });
    // Only the start is compared, since some messages go on after the part listed in the table;
    // the full text is shown on failure.
    EXPECT_EQ(what.substr(0, c.report.size()), c.report) << what;
    // A refused card leaves the reader by an exception with the card file still set, so it is
    // removed before the next row.
    input_card_file = delete_file(input_card_file);
  }
}

TEST_F(LaterControlBlocksTest, FftOutputNeedsThreeSamplesPerPeriod) {
  // The last value asks for an FFT, which would need a further card. None is given, so getting the
  // interval message shows that this check comes before the next card is read.
  const BlockCase output = {"10_2", transient(), {read_output_files}, "0 1 1 0 0 0 0 0 0 1\n"};
  // The frequency is missing here as well, and again the interval is reported first.
  const char* json = R"({"10_2_Output_Files": {"POST_FFT": {"FFT_TYPE": 0}}})";
  // 2 gives a set whose interval is too small, and 0 gives no set at all; both must be refused.
  for (int32_t interval : {2, 0}) {
    output_step_interval = interval;
    // The card form gives exactly this text, while the JSON form below puts ERROR: in front and
    // may add more after it.
    EXPECT_EQ(invalid_argument_of([&] { read_cards(output); }),
              " Too few STEP_INTERVAL to convert FFT!\n");
    // Closes the card file left by the exception, so that the same job can be tried in its JSON
    // form.
    input_card_file = delete_file(input_card_file);
    // A result of 0 from rfind with position 0 means that the message starts with this text.
    EXPECT_EQ(invalid_argument_of([&] {
                read_json_text(output, json);
              }).rfind("ERROR:  Too few STEP_INTERVAL to convert FFT!\n", 0),
              0u);
  }
}

}  // namespace
