// The DRAVK mesh converter: the native text of each section kind, and every
// fault of a record line refused with the card error of that line.
#include "io/dravk_to_native.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "io/thread_settings.h"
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

// A long file whose records of one line go to the threads in runs, broken
// by records across lines (hexahedra, beams with their extra lines) and a
// block passed over: the text written as the formats give it, the same on
// one thread and on four; a damaged line refused alike on both.
TEST_F(DravkToNativeTest, LongSectionsConvertAlikeOnOneAndFourThreads) {
  std::string text = "12\n", expected = "GRID    (I8,3E13.5)\n";
  char row[160];
  const int32_t nodes = 9000, elements = 30000;
  for (int32_t i = 1; i <= nodes; ++i) {
    const double x = 0.5 * i, y = -0.25 * i, z = 1e-3 * i;
    std::snprintf(row, sizeof row, "%10d       0       0  000000       %13.5e%13.5e%13.5e\n", i, x,
                  y, z);
    text += row;
    std::snprintf(row, sizeof row, "%8d%13.5e%13.5e%13.5e\n", i, x, y, z);
    expected += row;
  }
  text += "-1\n55\nwhatever 1 2 3\n-1\n13\n";
  expected += "-1   0.00000e+00   0.00000e+00   0.00000e+00\nCONC    (8I8)\n";
  for (int32_t e = 1; e <= elements; ++e) {
    const int32_t a = 1 + e % (nodes - 8);
    if (e % 997 == 0) {
      std::snprintf(row, sizeof row, "%10d   308       2       2%8d%8d%8d%8d%8d%8d\n%15s%8d%8d\n", e,
                    a, a + 1, a + 2, a + 3, a + 4, a + 5, "", a + 6, a + 7);
      text += row;
      std::snprintf(row, sizeof row, "%8d%8d%8d%8d%8d%8d%8d%8d%8d%8d%8d%8d\n", e, 308, 2, a, a + 1,
                    a + 2, a + 3, a + 4, a + 5, a + 6, a + 7, 2);
    } else if (e % 1499 == 0) {
      std::string beam = "         " + std::to_string(e % 10) + "   102       4       4";
      beam = std::string(10 - std::to_string(e).size(), ' ') + std::to_string(e) +
             "   102       4       4" + std::string(8 - std::to_string(a).size(), ' ') +
             std::to_string(a) + std::string(8 - std::to_string(a + 1).size(), ' ') +
             std::to_string(a + 1);
      beam += std::string(64 - beam.size(), ' ') + " 1 0 1\n0 0 1\n1 1\n0 0\n";
      text += beam;
      std::snprintf(row, sizeof row, "%8d%8d%8d%8d%8d%8d\n", e, 102, 4, a, a + 1, 4);
    } else {
      std::snprintf(row, sizeof row, "%10d   304       1       1%8d%8d%8d%8d\n", e, a, a + 1, a + 2,
                    a + 3);
      text += row;
      std::snprintf(row, sizeof row, "%8d%8d%8d%8d%8d%8d%8d%8d\n", e, 304, 1, a, a + 1, a + 2, a + 3,
                    1);
    }
    expected += row;
  }
  text += "-1\n";
  expected += "-1 0 0\n";
  const int32_t saved = parallel_threads;
  for (int32_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    parallel_threads = threads;
    EXPECT_TRUE(convert(text) == expected);
  }
  // A node field that is no number, and a later element short of a node.
  std::string damaged = text;
  const size_t node = damaged.find("  4.00000e+03");  // node 8000's x
  damaged.replace(node, 13, "  4.0000xe+03");
  const size_t element = damaged.find("\n     25000   304");
  damaged.erase(damaged.find('\n', element + 1) - 8, 8);
  for (int32_t threads : {1, 4}) {
    parallel_threads = threads;
    EXPECT_EQ(refusal(damaged), "Error in card No.8001 in file mesh.dvk\n Job stops.\n") << threads;
  }
  damaged = text;
  damaged.erase(damaged.find('\n', damaged.find("\n     25000   304") + 1) - 8, 8);
  for (int32_t threads : {1, 4}) {
    parallel_threads = threads;
    EXPECT_EQ(refusal(damaged),
              "Error in card No." + std::to_string(nodes + 6 + 25000 + 25000 / 997 +
                                                   3 * (25000 / 1499)) +
                  " in file mesh.dvk\n Job stops.\n")
        << threads;
  }
  parallel_threads = saved;
}

TEST_F(DravkToNativeTest, UnopenableFilesSetTheirErrorCodes) {
  char line[112] = {};
  int32_t error = 0;
  read_dravk_mesh(path("absent.dvk").c_str(), path("mesh").c_str(), &error, line);
  EXPECT_EQ(error, 1);
  // A file that opens but cannot be read (a folder) is no empty mesh.
  EXPECT_THROW(read_dravk_mesh(path("").c_str(), path("mesh").c_str(), &error, line),
               std::runtime_error);
  write_text_file(path("mesh.dvk"), "12\n-1\n");
  read_dravk_mesh(path("mesh.dvk").c_str(), path("no_folder/mesh").c_str(), &error, line);
  EXPECT_EQ(error, 2);
}

}  // namespace
