// The element temperature table: "temperature.dat" (element and material
// tables), "temperature.bdf" (node tables), interpolation in time and the
// reports of bad files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "io/release_number.h"
#include "property/temperature_depend/read_temperature.h"
#include "support/job_fixture.h"
#include "temperature_fixture.h"

namespace {

// Writes small temperature files into the job folder, loads them for a hand-made bar of elements
// and compares the resulting temperatures or failure reports with values worked out by hand. A
// test calls make_bar first, because loading takes its counts and pointers from elements_ and
// nodes_. The loaded table and the release number are global, so a test that loads more than once
// frees the table in between. Tests of the card file go through build, while those of the bulk
// data file call init_element_temperatures directly.
class TemperatureTableTest : public TemperatureTest {
 protected:
  void SetUp() override {
    TemperatureTest::SetUp();
    input_release_number = 12.0;
    make_materials();
  }
  // Failures in loading pass straight through to the caller, which is how the tests of bad files
  // get their reports. When loading succeeds, the last call fills the current and previous slots
  // from the first time point.
  void build(const std::string& dat) {
    write_text_file(path("temperature.dat"), dat);
    init_element_temperatures(static_cast<int32_t>(elements_.size()), elements_.data(),
                              static_cast<int32_t>(nodes_.size()), nodes_.data());
    set_initial_element_temperatures();
  }
  double T(size_t i) const { return element_temperature(&elements_[i]); }
  // Slot 0 of the pair is the current temperature and slot 1 the one before it.
  double previous(size_t i) const { return element_temperature_pair(&elements_[i])[1]; }
};

const char* const HEADER = "* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n";

TEST_F(TemperatureTableTest, ElementColumnsInAnyOrderInterpolateAndExtrapolateInTime) {
  make_bar({0, 1, 0, 0});  // elements 101, 103, 104 need a temperature
  // The card asks for 2 time points, an element table and 3 columns. The id line then assigns the
  // columns, so in the first row 40 belongs to element 104, 20 to 101 and 60 to 103.
  build(std::string(HEADER) + "2 0 3 0 0 0\n104 101 103\n0.0 40.0 20.0 60.0\n10.0 50.0 30.0 80.0\n");
  EXPECT_EQ(temperature_table->table_type, TEMPERATURE_ELEMENT_TABLE);
  // Element 102 is air and has no column, so it must be left without temperature storage.
  EXPECT_EQ(elements_[1].temperature, nullptr);
  // Both slots start at the first time point, each column with its id.
  EXPECT_EQ(T(0), 20.0);
  EXPECT_EQ(previous(0), 20.0);
  EXPECT_EQ(T(3), 40.0);
  struct Case {
    // Element 101 goes from 20 to 30 in 10 time units, a slope of 1: 25 at t = 5, 35 at t = 15 and
    // 15 at t = -5. Outside the table the line is continued, not held at the end value.
    double t, e101, e103, e104;
  } cases[] = {{5.0, 25.0, 70.0, 45.0}, {15.0, 35.0, 90.0, 55.0}, {-5.0, 15.0, 50.0, 35.0}};
  // Carries the current value from one call to the next, since each interpolation must leave it in
  // the previous slot.
  double before = T(0);
  for (const Case& c : cases) {
    interpolate_temperatures_in_time(c.t);
    EXPECT_DOUBLE_EQ(T(0), c.e101) << c.t;
    EXPECT_DOUBLE_EQ(T(2), c.e103) << c.t;
    EXPECT_DOUBLE_EQ(T(3), c.e104) << c.t;
    EXPECT_DOUBLE_EQ(previous(0), before) << "current moves to previous first";
    before = T(0);
  }
  // The current slot is changed by hand so that the copy to the previous slot can be told apart
  // from a fresh interpolation, which would overwrite 99.
  element_temperature_pair(&elements_[0])[0] = 99.0;
  keep_previous_temperatures();
  EXPECT_EQ(T(0), 99.0);
  EXPECT_EQ(previous(0), 99.0);
}

TEST_F(TemperatureTableTest, LongRowsSpreadOverCardsOfTenAfterTheFirstOfEleven) {
  std::vector<int32_t> materials(11, 0);
  make_bar(materials);
  std::string ids, row0 = "0", row1 = "1";
  for (int32_t i = 0; i < 11; ++i) {
    // An id card takes 10 entries, so the break comes after the tenth id. A row's first card holds
    // the time as well, hence 11 values before the same break.
    ids += std::to_string(101 + i) + (i == 9 ? "\n" : " ");
    row0 += " " + std::to_string(i) + (i == 9 ? "\n" : "");
    row1 += " " + std::to_string(2 * i) + (i == 9 ? "\n" : "");
  }
  build(std::string(HEADER) + "2 0 11 0 0 0\n" + ids + "\n" + row0 + "\n" + row1 + "\n");
  interpolate_temperatures_in_time(0.5);
  // Element 111 is the only one whose values stand on the second cards: halfway between 10 and 20
  // is 15. A misplaced continuation would show here first.
  EXPECT_DOUBLE_EQ(T(10), 15.0);
  EXPECT_DOUBLE_EQ(T(3), 4.5);
}

TEST_F(TemperatureTableTest, MaterialColumnsGiveEveryElementItsMaterialsValue) {
  make_bar({0, 1, 0});
  // Air is flagged as well, so both materials need a column. The flag stands without a curve link,
  // and element 102 must still receive a value.
  mat_properties[1].temperature_flags = MAT_TEMPERATURE_SIGMA;
  mat_properties[1].sigma_curve_link = nullptr;
  // Here the column ids are material ids, with material 2 first. At t = 5 it is halfway from 300
  // to 400, giving 350, and material 1 is halfway from 20 to 40, giving 30.
  build(std::string(HEADER) + "2 1 2 0 0 0\n2 1\n0 300 20\n10 400 40\n");
  EXPECT_EQ(temperature_table->table_type, TEMPERATURE_MATERIAL_TABLE);
  interpolate_temperatures_in_time(5.0);
  EXPECT_DOUBLE_EQ(T(0), 30.0);
  EXPECT_DOUBLE_EQ(T(1), 350.0);
  EXPECT_DOUBLE_EQ(T(2), 30.0);
}

TEST_F(TemperatureTableTest, OnePointTableIsCopiedOnceSoRaisedTemperaturesSurvive) {
  make_bar({0, 0});
  build(std::string(HEADER) + "1 0 2 0 0 0\n101 102\n0.0 20 25\n");
  interpolate_temperatures_in_time(1.0);
  EXPECT_EQ(temperature_table->single_point, 1);
  // Stands for a temperature raised during the run. The second interpolation must not copy the
  // single time point again, or 70 would fall back to 25.
  element_temperature_pair(&elements_[1])[0] = 70.0;
  interpolate_temperatures_in_time(2.0);
  EXPECT_EQ(T(0), 20.0);
  EXPECT_EQ(T(1), 70.0);
}

TEST_F(TemperatureTableTest, OldReleasesStartWithThreeIntegers) {
  input_release_number = 11.0;
  make_bar({0, 0});
  // Below the newer release the first card has three integers, here starting with one time point
  // and two columns. Element 102 owns the first column, so element 101 reads 6.
  build("1 2 0\n102 101\n0.0 5 6\n");
  EXPECT_EQ(T(0), 6.0);
  EXPECT_EQ(T(1), 5.0);
}

// FORMAT 1: the blocks of a native time-series file, headings and other
// lines between them read past, "step" in any case, a block ended by -1 or
// by the next STEP; the same table as the card layout.
TEST_F(TemperatureTableTest, TimeSeriesLayoutGivesTheTableOfTheCardLayout) {
  make_bar({0, 1, 0});  // elements 101 and 103 need a temperature
  // The fifth integer selects the block layout. The line "next step" contains the word but does
  // not open a block, and the second block is ended by the end of the file instead of -1.
  build(std::string(HEADER) + "2 0 2 0 1 0\nresults of the thermal run\nSTEP\n1 0 0.0\nEVAL\n" +
        "103 60.0\n101 20.0\n-1\nnext step\nstep\n2 0 10.0\neval\n103 80.0\n101 30.0\n");
  interpolate_temperatures_in_time(5.0);
  // The values are copied out because the table is freed and loaded again before the two layouts
  // are compared.
  const double series[2] = {T(0), T(2)};
  free_temperature_tables();
  build(std::string(HEADER) + "2 0 2 0 0 0\n103 101\n0.0 60.0 20.0\n10.0 80.0 30.0\n");
  interpolate_temperatures_in_time(5.0);
  EXPECT_EQ(series[0], 25.0);
  EXPECT_EQ(series[1], 70.0);
  EXPECT_EQ(series[0], T(0));
  EXPECT_EQ(series[1], T(2));
  // Material columns, one block, echoed to "check" with REDIRECT 0.
  free_temperature_tables();
  // A single column is enough although the bar has two materials, because air needs no
  // temperature.
  build(std::string(HEADER) + "1 1 1 0 1 0\nSTEP\n1 0 0.0\nEVAL\n1 42.5\n");
  EXPECT_EQ(T(0), 42.5);
  EXPECT_NE(check_text().find("1   4.25000000e+01"), std::string::npos);
}

TEST_F(TemperatureTableTest, BadFilesAreRefusedNamingTheFileAndTheLine) {
  make_bar({0, 0});
  struct Case {
    const char* text;
    const char* report;
  } cases[] = {
      {"* h\n0 0 2 0 0 0\n", "card No.2 in file temperature.dat: NO_STEPS must be at least 1"},
      {"1 2 2 0 0 0\n", "card No.1 in file temperature.dat: TYPE must be 0 or 1"},
      {"1 0 2 1 0 0\n", "INPUT_TYPE must be 0"},
      {"1 0 3 0 0 0\n", "Number of elements in temperature.dat is not equal to necessary number 2"},
      // The native time-series layout (FORMAT 1).
      {"1 0 2 0 1 0\nSTEP\n1 0 x\n",
       "card No.3 in file temperature.dat: a STEP line must be followed by"},
      {"1 0 2 0 1 0\nSTEP\n1 0 0.0\n101 1\n",
       "card No.4 in file temperature.dat: the time line of a STEP block must be followed by EVAL"},
      {"1 0 2 0 1 0\nSTEP\n1 0 0.0\nEVAL\n101 1\n-1\n",
       "card No.6 in file temperature.dat: STEP block 1 gives 1 of the 2 values"},
      {"1 0 2 0 1 0\nSTEP\n1 0 0.0\nEVAL\n101 1\n102 2\n103 3\n",
       "card No.7 in file temperature.dat: STEP block 1 holds more than the 2 values"},
      {"1 0 2 0 1 0\nSTEP\n1 0 0.0\nEVAL\n101\n",
       "card No.5 in file temperature.dat: a value line must begin with an id and a temperature"},
      {"2 0 2 0 1 0\nSTEP\n1 0 0.0\nEVAL\n101 1\n102 2\nSTEP\n2 0 1.0\nEVAL\n102 1\n",
       "card No.10 in file temperature.dat: id 102 where the first STEP block has 101"},
      {"2 0 2 0 1 0\nSTEP\n1 0 1.0\nEVAL\n101 1\n102 2\nSTEP\n2 0 1.0\n",
       "card No.8 in file temperature.dat: the times must ascend"},
      {"2 0 2 0 1 0\nSTEP\n1 0 0.0\nEVAL\n101 1\n102 2\n",
       "in file temperature.dat: the file holds 1 of the 2 STEP blocks"},
      {"1 0 2 0 1 0\nSTEP\n1 0 0.0\nEVAL\n101 1\n102 2\nSTEP\n",
       "card No.7 in file temperature.dat: the file holds more than the 1 STEP blocks"},
      {"1 0 2 0 1 0\nSTEP\n1 0 0.0\nEVAL\n101 1\n101 2\n", "element 101 has two columns"},
      {"1 0 2 0 0 0\n101 x\n0 1 2\n",
       "card No.2 in file temperature.dat: \"x\" is not an integer id"},
      {"1 0 2 0 0 0\n101 0\n0 1 2\n", "id 0 is below 1"},
      {"1 0 2 0 0 0\n101 101\n0 1 2\n", "element 101 has two columns"},
      {"1 0 2 0 0 0\n101 102\n0 1 2 3\n",
       "card No.3 in file temperature.dat: the card takes the time point to 4 values"},
      {"1 0 2 0 0 0\n101 102\n0 1 abc\n",
       "card No.3 in file temperature.dat: \"abc\" is not a number"},
      {"2 0 2 0 0 0\n101 102\n0 1 2\n",
       "card No.3 in file temperature.dat: the file ends before the time point"},
      {"2 0 2 0 0 0\n101 102\n5 1 2\n5 1 2\n",
       "card No.4 in file temperature.dat: the times must ascend"},
      {"1 0 2 0 0 0\n101 102\n0 1 2\n1 1 2\n",
       "card No.4 in file temperature.dat: the file holds more than the 1 time points"},
      {"1 0 2 0 0 0\n101 103\n0 1 2\n", "Temperature data for element No. 102 is not found\n"},
  };
  for (const Case& c : cases) {
    // A refused file may leave a partly built table, so it is freed before each load. The first
    // pass does this with no table loaded at all.
    free_temperature_tables();
    // std::invalid_argument derives from std::logic_error, so catching the base covers both. Card
    // numbers count every line, headings included, which is why the first case reports card 2.
    const std::string report = failure_of<std::logic_error>([&] { build(c.text); });
    EXPECT_NE(report.find(c.report), std::string::npos) << c.text << "\n" << report;
  }
  // A card that leaves a list short must be full: 15 values need 11 + 5.
  std::vector<int32_t> fifteen(15, 0);
  make_bar(fifteen);
  std::string ids = "101 102 103 104 105 106 107 108 109 110\n111 112 113 114 115\n";
  free_temperature_tables();
  const std::string report = invalid_of([&] {
    // The ids fill cards 2 and 3 correctly, 10 and then 5. The row needs 16 values with its time,
    // so card 4 must hold 11 but stops at 10.
    build("1 0 15 0 0 0\n" + ids + "0 1 2 3 4 5 6 7 8 9\n10 11 12 13 14 15\n");
  });
  EXPECT_NE(report.find("card No.4 in file temperature.dat: a card that leaves the time point "
                        "short must hold exactly 11 values, this one holds 10"),
            std::string::npos)
      << report;
}

// "temperature.bdf": small-field and large-field TEMP cards in any order, a
// CHEXA with a continuation line; only elements of a needed PID count.
TEST_F(TemperatureTableTest, BulkDataGivesNodeTemperaturesOfTheNeededElements) {
  make_bar({0, 1});
  // Small-field cards use columns 8 characters wide, here the set, the grid and the temperature.
  // The large-field form below marks its name with a star and uses 16 characters for each.
  auto small = [](int32_t g, double t) {
    char line[81];
    std::snprintf(line, sizeof line, "TEMP    %8d%8d%8.3f", 1, g, t);
    return std::string(line) + "\n";
  };
  auto large = [](int32_t g, double t) {
    char line[81];
    std::snprintf(line, sizeof line, "TEMP*   %16d%16d%16.6E", 1, g, t);
    return std::string(line) + "\n";
  };
  // Element 101: nodes 1-8 in the fixture's order; its grids get 10 x number.
  const int32_t grids[8] = {1, 5, 6, 2, 4, 8, 7, 3};
  std::string bdf = "$ heat run\nCHEXA        101       1";
  // Each grid number is padded on the left to 8 characters. Six of them fill the first card, and
  // the last two follow on the continuation line named +C1.
  for (int32_t k = 0; k < 6; ++k) bdf += std::string(8 - std::to_string(grids[k]).size(), ' ') + std::to_string(grids[k]);
  // The card of element 102 lists only five grids. Its PID 2 is not needed, so loading must
  // succeed without the rest.
  bdf += "+C1\n+C1            7       3\nCHEXA        102       2       5       9      10       6       8\n";
  for (int32_t g = 1; g <= 12; ++g) bdf += (g % 2 == 0 ? small(g, 10.0 * g) : large(g, 10.0 * g));
  write_text_file(path("temperature.bdf"), bdf);
  // No temperature.dat has been written, so loading turns to the bulk data file and builds a node
  // table.
  init_element_temperatures(2, elements_.data(), static_cast<int32_t>(nodes_.size()), nodes_.data());
  ASSERT_EQ(temperature_table->table_type, TEMPERATURE_NODE_TABLE);
  EXPECT_EQ(temperature_table->node_count, 8);
  for (int32_t g = 1; g <= 8; ++g) EXPECT_DOUBLE_EQ(node_temperature(&nodes_[static_cast<size_t>(g) - 1]), 10.0 * g);
  // Node 9 belongs to element 102 alone, so its TEMP card must not give it storage.
  EXPECT_EQ(nodes_[8].temperature, nullptr);
  // The centre value of a hexahedron is the mean of its corners.
  EXPECT_NEAR(element_temperature(&elements_[0]), 45.0, 1e-12);

  // A grid of a needed element without TEMP card, and a count of needed
  // element cards other than the mesh's.
  free_temperature_tables();
  // Keeps everything before the first TEMP card, so both CHEXA cards stay and just grid 1 is left
  // without a temperature.
  std::string missing = bdf.substr(0, bdf.find("TEMP")) ;
  for (int32_t g = 2; g <= 8; ++g) missing += small(g, 1.0);
  write_text_file(path("temperature.bdf"), missing);
  EXPECT_NE(invalid_of([&] {
              init_element_temperatures(2, elements_.data(), static_cast<int32_t>(nodes_.size()),
                                        nodes_.data());
            }).find("Temperature data for node No. 1 of element No. 101 is not found in temperature.bdf"),
            std::string::npos);
  free_temperature_tables();
  // With no CHEXA card the file offers 0 needed elements where the mesh has 1.
  write_text_file(path("temperature.bdf"), small(1, 1.0));
  EXPECT_EQ(invalid_of([&] {
              init_element_temperatures(2, elements_.data(), static_cast<int32_t>(nodes_.size()),
                                        nodes_.data());
            }),
            "Number of elements in temperature.bdf is not equal to necessary number 1");
  free_temperature_tables();
  // The complete deck already gives grid 3 a temperature, so the extra card is refused even though
  // nothing is missing.
  write_text_file(path("temperature.bdf"), bdf + small(3, 5.0));
  EXPECT_NE(invalid_of([&] {
              init_element_temperatures(2, elements_.data(), static_cast<int32_t>(nodes_.size()),
                                        nodes_.data());
            }).find("in file temperature.bdf: grid 3 has a second TEMP card"),
            std::string::npos);
}

TEST_F(TemperatureTableTest, NeitherFileEndsTheJobNamingTheBulkDataFile) {
  make_bar({0});
  const std::string report = failure_of<std::logic_error>([&] {
    init_element_temperatures(1, elements_.data(), static_cast<int32_t>(nodes_.size()), nodes_.data());
  });
  EXPECT_NE(report.find("temperature.bdf cannot be opened"), std::string::npos) << report;
}

TEST_F(TemperatureTableTest, MagneticKindsNeedTemperaturesOutsideElectricAnalysesOnly) {
  make_bar({1});
  // Material 2 has no temperature flag, so the magnetic kind alone creates the need here.
  mat_properties[1].magnetic = create_magnetic_property(MAGNETIC_TDEP_BH);
  EXPECT_TRUE(element_needs_temperature(&elements_[0]));
  // The same element stops needing a temperature once the analysis is electric, so the answer
  // depends on the global flags at the time of the call.
  analysis_type.analysis_electric = 1;
  EXPECT_FALSE(element_needs_temperature(&elements_[0]));
}

}  // namespace
