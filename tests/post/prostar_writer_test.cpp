// The pro-STAR result writer: its records checked by hand against the
// format's layout.
#include "post/prostar_writer.h"

#include <gtest/gtest.h>

#include "io/format_codes.h"
#include "io/post_settings.h"
#include "post/post_writers.h"
#include "writer_text.h"

namespace {

class ProstarWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    post_data_format = MESH_FORMAT_PROSTAR;
    install_post_writers();
    install_prostar_writer();
  }
  void TearDown() override {
    free_post_writers();
    free_prostar_writer();
    post_data_format = 0;
  }
};

// A record as the record writers drive the slots, element part and node
// part: the node part leaves no trace.
TEST_F(ProstarWriterTest, ElementRecordIsStartRowsEnd) {
  const double a[3] = {1.5, -2.0, 1e-7}, b[3] = {0.0, 123456789.0, 3.0};
  const double seven[7] = {1, 2, 3, 4, 5, 6, 7};
  const std::string text = written_text([&](FILE* s) {
    const _POST_WRITERS& w = post_writers;
    w.alloc_step_buffers(2, 3, 2, 3);
    w.begin_step(nullptr, 1, 3, 0.01);
    w.begin_element_results(s, 1, 3, 0.01, "ELEMENT - BX, BY, BZ", 3);
    w.write_values_with_property(s, 4, 3, a, 308);
    w.write_values_with_property(s, 123456789, 3, b, 308);
    w.write_values_with_property(s, 5, 7, seven, 308);
    w.end_result_block(s);
    w.begin_node_results(s, 1, 4, 0.01, "NODE - BX", 3);
    w.write_values(s, 9, 3, a);
    w.end_result_block(s);
    w.write_step(nullptr, 1, "BMAG", 30, 2, 0.01);
  });
  EXPECT_EQ(text,
            "START             0.01    3 ELEMENT - BX, BY, BZ\n"
            "        4              1.5               -2            1E-07 \n"
            "123456789                0        123456789                3 \n"
            "        5                1                2                3                4 "
            "               5                6                7 \n"
            "END\n");
}

}  // namespace
