/*
 * Each test writes a small native text file into the job folder, has one reader turn it into a
 * table, and checks the numbers and messages. The readers cover element results by section, time
 * series, initial magnetization nodes and the lines of flux loops. They allocate the arrays of
 * their tables, so the tests release them afterwards, also after a refused read. The flux loop
 * reader also works on the global edge table, which its test sets up and resets.
 */
#include "io/native_post_readers.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "basic/allocation.h"
#include "io/files.h"
#include "support/job_fixture.h"

namespace {

using NativePostReaderTest = JobFolderTest;

TEST_F(NativePostReaderTest, ElementPostDataGivesOneTablePerSection) {
  // The first section ends with -1 and the second with the end of the file, and the keyword is
  // also taken in lower case. The element numbers are out of order on purpose.
  write_text_file(path("EXMAG_magnetization"),
                  "STEP\n1 0 0.0\nEVAL\n7 1 2 3 4\n5 1 1 1 1\n9 0 0 0 0\n-1\n"
                  "STEP\n2 0 0.5\neval\n7 2 2 3 4\n5 2 1 1 1\n9 2 0 0 0\n");
  _ELEMENT_POST_TABLE table{};
  read_native_post_data(&table, new_file("EXMAG_magnetization", 0));
  ASSERT_EQ(table.section_count, 2);
  // Records are counted per section: six lines in two sections give 3.
  ASSERT_EQ(table.record_count, 3);
  // Indexed by section, then by record in file order: element 7 comes first although 5 is smaller.
  // The minimum in the message below is thus found by comparing, not taken from the first record.
  EXPECT_EQ(table.sections[1][0].element, 7);
  EXPECT_DOUBLE_EQ(table.sections[1][0].values[0], 2.0);
  EXPECT_DOUBLE_EQ(table.sections[0][0].values[3], 4.0);
  EXPECT_NE(check_text().find("*** EXMAG_magnetization file has been read ******************\n"
                              "    Number of elements    3 : min 5 : max 9\n\n"),
            std::string::npos);
  free_element_post_table(&table);
}

TEST_F(NativePostReaderTest, SectionsOfUnequalLengthAreRefused) {
  write_text_file(path("EXMAG_magnetization"), "EVAL\n7 1 2 3 4\n5 1 1 1 1\n-1\nEVAL\n7 2 2 3 4\n");
  _ELEMENT_POST_TABLE table{};
  // Held outside the try block so that it can still be deleted after the reader throws.
  _BLOCKED_FILE* file = new_file("EXMAG_magnetization", 0);
  try {
    read_native_post_data(&table, file);
    FAIL();
  } catch (const std::invalid_argument& e) {
    // Sections are counted from 1 in the message.
    EXPECT_STREQ(e.what(),
                 "file EXMAG_magnetization: section 1 holds 2 records, the last holds 1.\n");
  }
  delete_file(file);
}

TEST_F(NativePostReaderTest, TimeSeriesFillsTheCallersSizesOnly) {
  const std::string two_steps =
      "STEP\n1 0 0.0\nEVAL\n3 20.0\n4 21.0\n-1\nSTEP\n2 0 10.0\nEVAL\n3 30.0\n4 31.0\n";
  write_text_file(path("temperature.dat"), two_steps);
  _BLOCKED_FILE* file = new_file("temperature.dat", 0);
  _TIME_SERIES series{};
  read_native_time_series(file, &series, 2, 2, 2, true, false, true);
  EXPECT_EQ(series.step_count, 2);
  EXPECT_EQ(series.entry_count, 2);
  EXPECT_DOUBLE_EQ(series.times[1], 10.0);
  // The values lie flat, step by step: step 1, entry 1 of two entries is at 1 * 2 + 1 = 3.
  EXPECT_DOUBLE_EQ(series.values[3], 31.0);
  EXPECT_EQ(series.element_numbers[1], 4);
  EXPECT_EQ(check_text(), "");  // quiet
  free_time_series(&series);

  struct Case {
    std::string text;
    int32_t steps, entries;
    const char* message;
  };
  // The first two cases announce one step, then one entry, for a file that holds two of each. A
  // surplus is refused, not silently dropped. The third has values before any step they could
  // belong to.
  const Case cases[] = {
      {two_steps, 1, 2, "file temperature.dat: holds more than the 1 steps expected.\n"},
      {two_steps, 2, 1, "file temperature.dat: holds more than the 1 values expected in step 1.\n"},
      {"EVAL\n3 20.0\n", 2, 2,
       "file temperature.dat: has an EVAL section before its first STEP.\n"},
  };
  for (const Case& c : cases) {
    write_text_file(path("temperature.dat"), c.text);
    try {
      read_native_time_series(file, &series, c.steps, c.entries, 2, false, true, false);
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // The file is rewritten for the next case, so the stream must be closed for the same record to
    // read the new text from its start.
    close_file(file);
    // Runs after a throw as well, and the same series goes into the next read, so freeing has to
    // cope with a partly filled series and leave it reusable.
    free_time_series(&series);
  }
  delete_file(file);
}

TEST_F(NativePostReaderTest, InitialMagnetizationKeepsSortedNodesOnly) {
  // Nodes are given as 5, 2, 9 and must come back as 2, 5, 9. The two elements, one running on
  // over a second line, have to be skipped, hence the element count of 0.
  write_text_file(path("initial_magnetization.dat"),
                  "UNIT\nm\nGRID\n5 0 0 1\n2 1 0 0\n9 0 2 0\n-1\n"
                  "CONC\n1 304 3 5 2\n 9 5\n2 204 1 2 5 9 2\n-1\n");
  _BLOCKED_FILE* file = new_file("initial_magnetization.dat", 0);
  _NATIVE_NODE_TABLE table{};
  read_initial_magnetization(file, &table);
  delete_file(file);
  ASSERT_EQ(table.node_count, 3);
  EXPECT_EQ(table.element_count, 0);
  EXPECT_EQ(table.nodes[0].number, 2);
  EXPECT_EQ(table.nodes[2].number, 9);
  // The coordinates move with their node number when the table is sorted.
  EXPECT_DOUBLE_EQ(table.nodes[2].position.y, 2.0);
  EXPECT_NE(check_text().find("\n* Start initial_magnetization.dat file *\n"), std::string::npos);
  free_native_node_table(&table);
}

}  // namespace

#include "io/mesh_input_settings.h"
#include "io/print_output.h"
#include "mesh/meshed_model.h"

namespace {

TEST_F(NativePostReaderTest, FluxLoopLinesBecomeEdgesOfTheView) {
  write_text_file(path("pre_geom"),
                  "GRID\n5 0 0 0\n6 1 0 0\n7 1 1 0\n-1\n"
                  "CONC\n1 102 9 5 6\n2 304 1 5 6 7\n 5\n3 102 9 7 6\n4 102 9 5 7\n-1\n");
  _NODE n[3] = {};
  for (int i = 0; i < 3; ++i) n[i].number = 1005 + i;
  _EDGE e[2] = {};
  e[0] = {1, &n[0], &n[1], nullptr, nullptr, nullptr, 0, 0, 0, 0};
  e[1] = {2, &n[1], &n[2], nullptr, nullptr, nullptr, 0, 0, 0, 0};
  no_edges = 2;
  edges = e;
  _MESHED_MODEL model{};
  model.node_number_offset = 1000;  // a rotor's lines 5 - 6 are 1005 - 1006
  input_mesh_format = 2;
  _FLUX_LOOP loop_table[2] = {};
  loop_table[0].line_mat_id = 9;
  loop_table[1].line_mat_id = 4;  // no line carries it
  _MAG_FLUX_LOOPS loops{};
  loops.loop_count = 2;
  loops.loops = loop_table;
  read_flux_loop_lines(&loops, &model);
  // One more than the number of lines with the loop's material: three lines give 4, the unmatched
  // line included, and no line gives 1 for the second loop.
  EXPECT_EQ(loop_table[0].node_count, 4);
  EXPECT_EQ(loop_table[0].loop_edges[0], &e[0]);
  EXPECT_EQ(loop_table[0].loop_edge_signs[0], 1);
  EXPECT_EQ(loop_table[0].loop_edges[1], &e[1]);
  // The line is written 7 - 6 while the edge runs from 1006 to 1007, so it is passed backwards.
  EXPECT_EQ(loop_table[0].loop_edge_signs[1], -1);
  EXPECT_EQ(loop_table[0].loop_edges[2], nullptr);
  EXPECT_NE(
      stderr_text().find("**** Line in flux loops with 1005 and 1007 nodes is omotted. ****\n"),
      std::string::npos);
  EXPECT_EQ(loop_table[1].node_count, 1);
  // Only the arrays of pointers and signs belong to the loops; the edges they point to are local
  // to this test.
  for (_FLUX_LOOP& loop : loop_table) {
    free_and_null(&loop.loop_edges);
    free_and_null(&loop.loop_edge_signs);
  }
  no_edges = 0;
  // The global pointer refers to a local array and would dangle once the test returns.
  edges = nullptr;
  input_mesh_format = 0;
}

}  // namespace
