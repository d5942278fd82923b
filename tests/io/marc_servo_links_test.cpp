// The servo links of a MARC file: the links and coefficients read against
// the node table, the marks of tied and retained nodes, and every fault of
// a link refused with the card error naming the file and line.
#include "io/marc_servo_links.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "mesh/mesh_records.h"
#include "support/job_fixture.h"

namespace {

class MarcServoLinksTest : public JobFolderTest {
 protected:
  // Nodes 10, 20, ..., 80 (the table sorted by number).
  std::vector<_NODE> table = std::vector<_NODE>(8);
  void SetUp() override {
    JobFolderTest::SetUp();
    for (size_t i = 0; i < table.size(); ++i) table[i].number = static_cast<int32_t>(10 * (i + 1));
  }
  _SERVO_LINKS read(const std::string& text) {
    write_text_file(path("mesh.dat"), text);
    _SERVO_LINKS links;
    read_marc_servo_links(path("mesh.dat").c_str(), table.data(), static_cast<int32_t>(table.size()), &links);
    return links;
  }
  std::string refusal(const std::string& text) {
    try {
      read(text);
    } catch (const std::invalid_argument& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(MarcServoLinksTest, LinksTieNodesWithTheirCoefficients) {
  // Two blocks: a link of two terms (the coefficients on the line after),
  // then the count on the line after the keyword and a link whose terms
  // and coefficients run on over a second line.
  const _SERVO_LINKS l = read(
      "title\ncoordinates\nservo link 1\n 2 1 30 1 10 1 20\n 0.25 -0.75\n"
      "connectivity\nservo link\n 1\n 3 1 80 1 50\n 1 60 1 70\n 1.0, 2.0\n 3.0\n");
  ASSERT_EQ(l.links.size(), 2u);
  EXPECT_EQ(l.links[0].tied, 2);
  ASSERT_EQ(l.links[0].term_count, 2);
  EXPECT_EQ(l.terms[0].node, 0);
  EXPECT_EQ(l.terms[0].coefficient, 0.25);
  EXPECT_EQ(l.terms[1].node, 1);
  EXPECT_EQ(l.terms[1].coefficient, -0.75);
  EXPECT_EQ(l.links[1].tied, 7);
  ASSERT_EQ(l.links[1].term_count, 3);
  EXPECT_EQ(l.terms[4].node, 6);
  EXPECT_EQ(l.terms[4].coefficient, 3.0);
  const std::vector<int32_t> marks = {2, 2, 1, 0, 2, 2, 2, 1};
  EXPECT_EQ(l.marks, marks);

  // Without a block: no link and every node unmarked.
  const _SERVO_LINKS none = read("title\ncoordinates 1 2\n10 0 0 0\n20 1 0 0\n");
  EXPECT_TRUE(none.links.empty());
  EXPECT_EQ(none.marks, std::vector<int32_t>(8, 0));
}

TEST_F(MarcServoLinksTest, FaultyLinksAreRefusedNamingTheLine) {
  struct CASE {
    const char* text;
    const char* expected;
    int line;
  };
  const CASE cases[] = {
      {"t\nservo link 1\n1 1 35 1 10\n1\n", "tied node 35 of a servo link is not in the mesh", 3},
      {"t\nservo link 1\n1 1 30 1 11\n1\n", "retained node 11 of a servo link is not in the mesh", 3},
      {"t\nservo link 2\n1 1 30 1 10\n1\n", "the file ends inside a servo link block", 4},
      {"t\nservo link 1\n1 1 30 1 10\n", "the file ends inside a servo link block", 3},
      {"t\nservo link 1\n1 1 30 1 10\n1 x\n", "", 0},  // a second token on the coefficient line is passed over
      {"t\nservo link 1\n1 1 30 1 10\nx\n", "a coefficient is not a number: 'x'", 4},
      {"t\nservo link -1\n", "the link count -1 is below 0", 2},
      {"t\nservo link 1\n0 1 30\n\n", "the term count 0 ties the node to nothing", 3},
      {"t\nservo link 1\n1 1 30 1 30\n1\n", "node 30 is tied to itself by a servo link", 3},
      {"t\nservo link 2\n1 1 30 1 10\n1\n1 1 30 1 20\n1\n", "node 30 is tied by two servo links", 5},
      {"t\nservo link 2\n1 1 30 1 10\n1\n1 1 40 1 30\n1\n",
       "node 30 is retained by a servo link and tied by another: tie node 40", 5},
  };
  for (const CASE& c : cases) {
    const std::string what = refusal(c.text);
    if (c.line == 0) {
      EXPECT_EQ(what, "") << c.text;
      continue;
    }
    EXPECT_EQ(what.rfind(std::string("marc_read_servo_links: ") + c.expected, 0), 0u) << what;
    EXPECT_NE(what.find("mesh.dat, line " + std::to_string(c.line) + ")"), std::string::npos) << what;
  }
}

}  // namespace
