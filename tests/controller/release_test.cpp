// The release check of the control input and the title banner of "output".
#include "controller/release.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/job_fixture.h"

namespace {

// Checks how release texts are ranked or refused, and how the title banner is laid out. The
// fixture frees the stored release text after the base SetUp and again before the base TearDown,
// so each ranking or refusal test starts with no release remembered. The banner test needs no job
// folder and prints into a memory stream.
class ReleaseTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    free_release_text();
  }
  void TearDown() override {
    free_release_text();
    JobFolderTest::TearDown();
  }
};

const char* const REFUSAL =
    "Please add release Number larger than 2024.05 at initial of input file.";

TEST_F(ReleaseTest, OldAndDateStyleReleasesRankInOrder) {
  EXPECT_EQ(check_input_release_number(nullptr), 0.0);
  EXPECT_DOUBLE_EQ(check_input_release_number("R9.3"), 9.3);
  // nullptr reads back the value of the last accepted text, which is why it gave 0.0 at the start
  // and gives 9.3 now.
  EXPECT_DOUBLE_EQ(check_input_release_number(nullptr), 9.3);
  EXPECT_DOUBLE_EQ(check_input_release_number("r10.2"), 10.2);
  // Date-style texts lose 2000, so 2024 becomes 24.0 and ranks above the old 10.2.
  EXPECT_DOUBLE_EQ(check_input_release_number("2024"), 24.0);
  EXPECT_DOUBLE_EQ(check_input_release_number("2025.11"), 25.11);
  // Later date-style releases stay above every old one and in order.
  double previous = 25.11;
  for (const char* text : {"2999.12", "3000", "9999", "10000", "20251.1"}) {
    const double value = check_input_release_number(text);
    EXPECT_GT(value, previous) << text;
    previous = value;
  }
  EXPECT_DOUBLE_EQ(check_input_release_number("10000"), 8000.0);
}

TEST_F(ReleaseTest, TextsThatAreNoReleaseAreRefused) {
  for (const char* text : {"9.3", "2023.99", "version", "", "nan", "inf"}) {
    std::string what;
    try {
      check_input_release_number(text);
    } catch (const std::invalid_argument& e) {
      // what stays empty when nothing is thrown, so an accepted text fails the comparison below.
      what = e.what();
    }
    EXPECT_EQ(what, REFUSAL) << text;
  }
  EXPECT_NE(stderr_text().find(REFUSAL), std::string::npos);
  EXPECT_NE(check_text().find(REFUSAL), std::string::npos);
}

// Every line of the frame is 91 characters; the maker and the version line
// are the program's own.
TEST(TitleBanner, FramedLinesVersionAndStartLine) {
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  ASSERT_NE(stream, nullptr);
  print_title_banner(stream, "Mon Jan  5 10:00:00 2026\n");
  // open_memstream brings text and size up to date only on a flush or close, so both are read
  // after this; the buffer is then the caller's to free.
  std::fclose(stream);
  const std::string banner(text, size);
  std::free(text);
  ASSERT_EQ(banner.rfind("\n\n    *", 0), 0u);
  std::istringstream lines(banner.substr(2));
  std::string line;
  int framed = 0;
  // Stops with line holding the version line, which is therefore not counted in framed.
  while (std::getline(lines, line) && line.find("QVEX 2025.11.2") == std::string::npos) {
    EXPECT_EQ(line.size(), 91u) << line;
    ++framed;
  }
  EXPECT_EQ(framed, 22);
  EXPECT_EQ(line,
            "                        QVEX 2025.11.2  64bit  January 5, 2026"
            "                                           ");
  EXPECT_NE(banner.find("**                                     Tervane"), std::string::npos);
  EXPECT_NE(
      banner.find("    ************************************************************************"
                  "************** \n"),
      std::string::npos);
  const std::string end = "  QVEX has started at Mon Jan  5 10:00:00 2026\n \n\n";
  EXPECT_EQ(banner.substr(banner.size() - end.size()), end);
}

}  // namespace
