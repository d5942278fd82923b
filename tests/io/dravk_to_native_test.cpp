// The DRAVK mesh converter: the native text of each section kind, and every
// fault of a record line refused with the card error of that line.
#include "io/dravk_to_native.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/job_fixture.h"

namespace {

class DravkToNativeTest : public JobFolderTest {
 protected:
  // The native text of a DRAVK text, or the message it is refused with.
  std::string convert(const std::string& text, int32_t* error = nullptr) {
    write_text_file(path("mesh.dvk"), text);
    char line[112] = {};
    int32_t code = -7;
    read_dravk_mesh(path("mesh.dvk").c_str(), path("mesh").c_str(), &code, line);
    if (error != nullptr) *error = code;
    return read_text_file(path("mesh"));
  }
  std::string refusal(const std::string& text) {
    try {
      convert(text);
    } catch (const std::invalid_argument& e) {
      return e.what();
    }
    return "";
  }
};

const std::string node_line =
    "         5       0       0  000000         1.00000e+00  2.00000e+00 -3.00000e+00\n";

TEST_F(DravkToNativeTest, SectionsBecomeClosedNativeSections) {
  const std::string text =
      " 1\nVERSION   9.8 DATE 2026/12/19 TIME 13:17:23\n"  // an element section without elements
      "12\n" +
      node_line +
      "-1\n"
      "13\n"
      "         7   308       3       3       1       2       3       4       5       6\n"
      "               7       8\n"
      "         8   102       4       4       5       6\n"
      "-1\n"
      "55\nwhatever 1 2 3\n-1\n"  // a block of another kind, passed over
      "5\n-1\n"                   // a node section without nodes
      "99\n";
  int32_t error = -1;
  EXPECT_EQ(convert(text, &error),
            "CONC    (8I8)\n-1 0 0\n"
            "GRID    (I8,3E13.5)\n       5  1.00000e+00  2.00000e+00 -3.00000e+00\n"
            "-1   0.00000e+00   0.00000e+00   0.00000e+00\n"
            "CONC    (8I8)\n"
            "       7     308       3       1       2       3       4       5       6       7      "
            " 8       3\n"
            "       8     102       4       5       6       4\n-1 0 0\n"
            "GRID    (I8,3E13.5)\n-1   0.00000e+00   0.00000e+00   0.00000e+00\n");
  EXPECT_EQ(error, 0);
}

TEST_F(DravkToNativeTest, FaultyRecordLinesAreRefusedNamingFileAndLine) {
  const struct {
    const char* what;
    std::string text;
    int32_t line;
  } cases[] = {
      {"node coordinates missing", "12\n         5       0       0  000000         1.0\n", 2},
      {"node coordinates not numbers",
       "12\n" + node_line +
           "         6       0       0  000000         1.00000e+00  nan          2.0\n",
       3},
      {"element code unknown",
       "13\n         7   307       3       3       1       2       3       4\n", 2},
      {"element without property", "13\n         7   304\n", 2},
      {"tetrahedron short of nodes",
       "13\n         7   304       3       3       1       2       3\n", 2},
      {"20-node first line short of six nodes",
       "13\n         7   320       3       3       1       2       3       4       5\n"
       "               6       7       8       9      10      11      12      13      14\n"
       "              15      16      17      18      19      20\n",
       2},
      {"file ends inside an element",
       "13\n         7   308       3       3       1       2       3       4       5       6\n", 2},
      {"continuation short of nodes",
       "13\n         7   308       3       3       1       2       3       4       5       6\n     "
       "          7\n",
       3},
      {"line over 255 characters", "12\n" + std::string(300, '1') + "\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = refusal(c.text);
    EXPECT_EQ(message,
              "Error in card No." + std::to_string(c.line) + " in file mesh.dvk\n Job stops.\n");
  }
}

TEST_F(DravkToNativeTest, BeamOrientationLinesAreReadPast) {
  // Flags 1 0 1 at column 65: the orientation line, one for the third flag,
  // one for the first.
  std::string beam = "         8   102       4       4       5       6";
  beam += std::string(64 - beam.size(), ' ') + " 1 0 1\n";
  const std::string text =
      "13\n" + beam + "a\nb\nc\n         9   101       4       4       7\n-1\n";
  EXPECT_EQ(convert(text),
            "CONC    (8I8)\n       8     102       4       5       6       4\n"
            "       9     101       4       7       4\n-1 0 0\n");
}

TEST_F(DravkToNativeTest, UnopenableFilesSetTheirErrorCodes) {
  char line[112] = {};
  int32_t error = 0;
  read_dravk_mesh(path("absent.dvk").c_str(), path("mesh").c_str(), &error, line);
  EXPECT_EQ(error, 1);
  write_text_file(path("mesh.dvk"), "12\n-1\n");
  read_dravk_mesh(path("mesh.dvk").c_str(), path("no_folder/mesh").c_str(), &error, line);
  EXPECT_EQ(error, 2);
}

}  // namespace
