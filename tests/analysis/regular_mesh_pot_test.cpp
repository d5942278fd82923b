// The text of "regular_mesh_pot": what a whole file gives, and the damaged
// files a later run must refuse rather than start from.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "analysis/regular_mesh_pot.h"
#include "support/job_fixture.h"

namespace {

class RegularMeshPotText : public JobFolderTest {};

// The region count comes first, then for each region its layers, base nodes and base edges,
// followed by layers x edges transverse values and layers x nodes parallel ones. The second region
// has 1 layer, 0 nodes and 2 edges, hence two transverse values and no parallel ones.
const char* const kValues =
    "2\n2\n1\n1\n"
    "        1.5000000000000000e-03\n"
    "       -2.5000000000000000e-03\n"
    "        2.5000000000000000e-01\n"
    "        0.0000000000000000e+00\n"
    "1\n0\n2\n"
    "        3.0000000000000000e+00\n"
    "        4.0000000000000000e+00\n";
// One digest per region follows after the values of all regions. The second has its top bit set,
// so it only fits an unsigned 64-bit number.
const std::string kWhole = std::string(kValues) + "base_layer 00000000000000a1\nbase_layer ffffffffffffff02\n";

}  // namespace

TEST_F(RegularMeshPotText, AWholeFileGivesEachRegionItsLayers) {
  const auto regions = parse_regular_mesh_pot(kWhole);
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0].layers, 2);
  EXPECT_EQ(regions[0].base_nodes, 1);
  EXPECT_EQ(regions[0].base_edges, 1);
  // Transverse edges first, layer by layer, then the parallel ones.
  EXPECT_EQ(regions[0].transverse, (std::vector<double>{1.5e-3, -2.5e-3}));
  EXPECT_EQ(regions[0].parallel, (std::vector<double>{0.25, 0.0}));
  EXPECT_EQ(regions[1].transverse, (std::vector<double>{3.0, 4.0}));
  EXPECT_TRUE(regions[1].parallel.empty());
  EXPECT_EQ(regions[0].base_layer_digest, 0xa1u);
  EXPECT_EQ(regions[1].base_layer_digest, 0xffffffffffffff02u);
  // A count of 0 is a whole file, unlike an empty text, which is refused below.
  EXPECT_TRUE(parse_regular_mesh_pot("0\n").empty());
}

TEST_F(RegularMeshPotText, ADamagedFileIsRefused) {
  const std::string whole = kWhole;
  // says is the part of the message that tells the cases apart. The cut within the exponent leaves
  // "4.0000000000000000e+", which a lenient number reader would take as 4. The oversized count
  // asks for 1e8 x 1e8 = 1e16 parallel values, so it has to be checked against the length of the
  // text.
  const struct {
    const char* name;
    std::string text;
    const char* says;
  } cases[] = {
      {"empty", "", "ends before its region count"},
      {"cut within the last digest", whole.substr(0, whole.size() - 2), "where the record of a base layer"},
      {"last line without its end", whole.substr(0, whole.size() - 1), "last line has no end"},
      {"no records of the base layers", kValues, "ends before the record of its base layers"},
      {"one record of two", whole.substr(0, whole.rfind("base_layer")), "ends before the record"},
      {"a digest that is no hexadecimal number", std::string(kValues) + "base_layer 00000000000000a1\nbase_layer 0x00000000000002\n",
       "where the record of a base layer"},
      {"cut within the exponent", std::string(kValues).substr(0, std::string(kValues).size() - 3),
       "where a potential should stand"},
      {"cut before the last value", whole.substr(0, whole.rfind("        4.")), "cut short"},
      {"a value more", whole + "5\n", "holds more than its 2 regions"},
      {"a count the text cannot hold", "1\n100000000\n100000000\n1\n0\n", "more values than it holds"},
      {"more regions than it can hold", "2000000000\n1\n", "more than it can hold"},
      {"no layers", "1\n0\n1\n1\n", "number of layers (NDIV)"},
      {"negative count", "1\n1\n-1\n1\n", "base node count"},
      {"not a number", "1\n1\n1\n0\nabc\n", "where a potential should stand"},
      {"not finite", "1\n1\n1\n0\nnan\n", "where a potential should stand"},
  };
  // Only runtime_error is caught: a bad_alloc or length_error from a count taken at its word would
  // escape and fail the test.
  for (const auto& c : cases) {
    try {
      parse_regular_mesh_pot(c.text);
      // Does not leave the test as FAIL would, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.name << ": " << e.what();
      // Each message must also name the file, whatever the damage.
      EXPECT_NE(std::string(e.what()).find("regular_mesh_pot"), std::string::npos) << c.name;
    }
  }
}
