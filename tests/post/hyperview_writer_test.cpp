// The HyperView ASCII result blocks against the layout of the Altair form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "io/format_codes.h"
#include "io/post_settings.h"
#include "post/hyperview_writer.h"
#include "post/post_writers.h"
#include "post/result_mesh.h"

namespace {

// Calls the installed HyperView writers on a real stream and compares the complete text. A begin
// call sets the binding and result type of a block, the write calls add its rows, and
// end_result_block brings out the rows still held. Format code, writer table and number width are
// globals, so TearDown resets them.
class HyperviewWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    post_data_format = MESH_FORMAT_HYPERVIEW;
    install_post_writers();
  }
  void TearDown() override {
    free_post_writers();
    free_hyperview_writer();
    post_data_format = 0;
    post_wide = 0;
  }
};

TEST_F(HyperviewWriterTest, BlocksCarryBindingTypeTimeAndOneLinePerEntity) {
  const double b[4] = {1.0, -2.0, 2.0, 3.0};
  const std::string before = stream_text([&](FILE* f) {
    hyperview_header(f);
    // Without a preceding begin_step, and with 99 as the record, the block has an empty
    // $RESULT_TYPE and no $TIME line.
    post_writers.begin_node_results(f, 1, 99, 0.0, "", 1);
  });
  EXPECT_EQ(before,
            "ALTAIR ASCII FILE\n$TITLE   = $TITLE = ELECTROMAGNETIC ANALYSIS BY VELQUORANT\n"
            "$SUBCASE = 1\tSubcase 1\n$BINDING = NODE\n$COLUMN_INFO = ENTITY_ID\n$RESULT_TYPE = \n");
  const std::string narrow = stream_text([&](FILE* f) {
    post_writers.begin_step(nullptr, 1, 3, 0.5);
    post_writers.begin_element_results(f, 1, 3, 0.5, "", 4);
    post_writers.write_values_with_property(f, 12, 4, b, 308);
    // The element block is still open at this point. Its row must nevertheless come out ahead of
    // the new $BINDING line.
    post_writers.begin_displacements(f, 1, 10, 0.5, "", 3);
    post_writers.write_node_vector(f, 7, {0.25, 0.0, -0.5});
    post_writers.end_result_block(f);  // the rows of a block are written when it ends
  });
  EXPECT_EQ(narrow,
            "$BINDING = ELEMENT\n$COLUMN_INFO = ENTITY_ID\n$RESULT_TYPE = B-elem(v), B-elem-abs(s)\n"
            "$TIME =    5.000e-01\n"
            "      12    1.00000e+00  -2.00000e+00   2.00000e+00   3.00000e+00\n"
            "$BINDING = NODE\n$COLUMN_INFO = ENTITY_ID\n$RESULT_TYPE = DISP(v)(Anim Source)\n"
            "$TIME =    5.000e-01\n"
            "       7    2.50000e-01   0.00000e+00  -5.00000e-01\n");
  // Wide output raises values from 5 to 8 decimals and the time from 3 to 9.
  post_wide = 1;
  const std::string wide = stream_text([&](FILE* f) {
    post_writers.begin_step(nullptr, 2, 1, 0.001);
    post_writers.begin_node_results(f, 2, 2, 0.001, "", 1);
    post_writers.write_values(f, 3, 1, b);
    post_writers.end_result_block(f);
  });
  EXPECT_EQ(wide,
            "$BINDING = NODE\n$COLUMN_INFO = ENTITY_ID\n$RESULT_TYPE = J-node(v), J-node-abs(s), Q-node(s)\n"
            "$TIME =    1.000000000e-03\n       3    1.00000000e+00\n");
}

}  // namespace
