// The regular-mesh block in both forms: what the records hold of the first
// periodic condition, and what the block refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "analysis/regular_mesh_region.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/json_input.h"
#include "mesh/mesh_settings.h"
#include "property/mat_property.h"
#include "support/input_fixture.h"

namespace {

constexpr double pi = 3.14159265358979323846;
// The quotes belong to the value, so it can be pasted straight into JSON text as a key. Lookups in
// echo_json and input_json use the bare name instead.
const std::string block = "\"14_2_Regular_Mesh_Condition_for_STEADY_CURRENT\"";

// Each test sets up a periodic condition with rotation or translation and then reads the block as
// JSON or as cards. A test may read several times, since both readers start from fresh_input.
class RegularMeshInputTest : public ControlInputTest {
 protected:
  void TearDown() override {
    free_regular_mesh();
    free_material_tables();
    // The condition is detached before free_control_input runs, because it is a member of the
    // fixture and must not be freed with the input.
    mesh_settings.periodic_condition_count = 0;
    mesh_settings.periodic_conditions = nullptr;
    free_control_input();
    ControlInputTest::TearDown();
  }
  // The reader state of a new job; the fixture's condition stays (the
  // input's own frees would release it).
  void fresh_input() {
    // The count is saved and put back around the free. With no condition set it is 0 and the
    // pointer stays null, which the tests without a periodic condition rely on.
    const int32_t count = mesh_settings.periodic_condition_count;
    mesh_settings.periodic_conditions = nullptr;
    free_control_input();
    mesh_settings.periodic_condition_count = count;
    mesh_settings.periodic_conditions = count > 0 ? &condition : nullptr;
  }
  // Takes degrees and stores radians, as the record holds them: 90 becomes pi / 2. Clearing the
  // record first drops any vector a former translation left.
  void rotation(double degrees) {
    condition = {};
    condition.kind = 2;
    condition.angle = degrees * pi / 180.0;
    mesh_settings.periodic_condition_count = 1;
    mesh_settings.periodic_conditions = &condition;
  }
  void translation(double dx, double dy, double dz) {
    condition = {};
    condition.kind = 1;
    condition.dx = dx, condition.dy = dy, condition.dz = dz;
    mesh_settings.periodic_condition_count = 1;
    mesh_settings.periodic_conditions = &condition;
  }
  // regions is pasted unchecked as the value of the block, so a case can pass an object or a wrong
  // element as well as a proper array. What the reader throws passes through to the caller, which
  // json_failure needs.
  void read_json(const std::string& regions) {
    fresh_input();
    write_text_file(path("job.json"), "{" + block + ": " + regions + "}");
    ASSERT_TRUE(load_json_input("job.json", input_json));
    read_regular_mesh_condition();
  }
  void read_cards(const std::string& cards) {
    fresh_input();
    // The fixture owns the record; the reader only borrows it.
    struct Borrowed {
      // A destructor does this because the reader may throw: the borrowed pointer is dropped on
      // that path too, before the next case opens its own cards.
      ~Borrowed() { input_card_file = nullptr; }
    } borrowed;
    input_card_file = card_file("job.dat", cards);
    clear_card_values();
    read_regular_mesh_condition();
  }
  std::string json_failure(const std::string& regions) {
    return failure_of<std::invalid_argument>([&] { read_json(regions); });
  }
  std::string card_failure(const std::string& cards) {
    return failure_of<std::invalid_argument>([&] { read_cards(cards); });
  }
  // g counts from 0, while the messages count from 1: "regions 1 and 2" means records 0 and 1.
  const _REGULAR_MESH_REGION& region(int32_t g) { return regular_mesh_regions.records[g]; }

  _PERIODIC_CONDITION condition{};
};

TEST_F(RegularMeshInputTest, RotationTakesItsPitchAndTurnFromTheFirstCondition) {
  // {angle, layers, full turn}: 360 and 359.9 degrees close the stack on
  // itself, 359.5 does not.
  const struct {
    double angle;
    int32_t layers;
    int32_t full_turn;
  } cases[] = {{360.0, 36, 1}, {359.9, 10, 1}, {359.5, 10, 0}, {90.0, 9, 0}};
  // For 90 degrees in 9 layers the pitch is 10 degrees, so 360 degrees per second passes 36 layers
  // per second. The 359.9 case counts as a full turn, yet its pitch stays 35.99 degrees and is not
  // rounded to 36.
  for (const auto& c : cases) {
    rotation(c.angle);
    read_json("[{\"VELOCITY\": 360, \"REGULAR_NDIV\": " + std::to_string(c.layers) +
              ", \"REGULAR_MAT_IDS\": [3, 4]}]");
    ASSERT_EQ(regular_mesh_regions.count, 1);
    const _REGULAR_MESH_REGION& r = region(0);
    EXPECT_EQ(r.full_turn, c.full_turn) << c.angle;
    EXPECT_EQ(r.rotation, 1);
    EXPECT_DOUBLE_EQ(r.velocity, 2.0 * pi);  // 360 degrees per second
    EXPECT_DOUBLE_EQ(r.pitch, c.angle * pi / 180.0 / c.layers);
    EXPECT_DOUBLE_EQ(r.shift_rate, 360.0 * c.layers / c.angle);  // layers per second
    ASSERT_EQ(r.material_count, 2);
    EXPECT_EQ(r.material_ids[1], 4);
  }
}

TEST_F(RegularMeshInputTest, TranslationPitchIsTheLengthOfItsVectorOverTheLayers) {
  // The vector has length 5. Five layers give a pitch of 1 and a rate of 2.5 / 1; two layers give
  // a pitch of 2.5 and a rate of -1 / 2.5 = -0.4, so the sign of the velocity survives.
  translation(0.0, 3.0, 4.0);
  read_json("[{\"VELOCITY\": 2.5, \"REGULAR_NDIV\": 5, \"REGULAR_MAT_IDS\": [7]},"
            " {\"VELOCITY\": -1, \"REGULAR_NDIV\": 2, \"REGULAR_MAT_IDS\": [8]}]");
  ASSERT_EQ(regular_mesh_regions.count, 2);
  EXPECT_DOUBLE_EQ(region(0).pitch, 1.0);
  EXPECT_DOUBLE_EQ(region(0).shift_rate, 2.5);
  // The direction keeps the whole vector; a unit vector would hold 0.8 here.
  EXPECT_DOUBLE_EQ(region(0).direction[2], 4.0);
  EXPECT_EQ(region(0).full_turn, 0);
  EXPECT_DOUBLE_EQ(region(1).shift_rate, -0.4);
  // The echo holds what was read, under the same index.
  EXPECT_EQ(echo_json["14_2_Regular_Mesh_Condition_for_STEADY_CURRENT"][1]["REGULAR_NDIV"], 2);
}

TEST_F(RegularMeshInputTest, CardsSpreadTheIdsOverCardsAndFillTheConvertedDocument) {
  translation(0.1, 0.0, 0.0);
  // The first region announces 3 ids and spreads them over the cards "1 2" and "3". Reading goes
  // on until the count is met, and only then does the heading of the second region follow.
  read_cards("* NO_REGULAR_MESH *\n2\n* VELOCITY * REGULAR_NDIV * REGULAR_NMAT *\n"
             "0.5 4 3\n* MAT_ID_NOS *\n1 2\n3\n"
             "* VELOCITY * REGULAR_NDIV * REGULAR_NMAT *\n1.0 1 1\n* MAT_ID_NOS *\n9\n");
  ASSERT_EQ(regular_mesh_regions.count, 2);
  EXPECT_EQ(region(0).material_count, 3);
  EXPECT_EQ(region(0).material_ids[2], 3);
  // The pitch is 0.1 / 4 = 0.025, which gives 20 layers per second.
  EXPECT_DOUBLE_EQ(region(0).shift_rate, 0.5 / 0.025);
  EXPECT_EQ(region(1).material_ids[0], 9);
  const Json::Value& converted = input_json["14_2_Regular_Mesh_Condition_for_STEADY_CURRENT"];
  ASSERT_EQ(converted.size(), 2u);
  EXPECT_EQ(converted[0]["REGULAR_MAT_IDS"].size(), 3u);
  EXPECT_EQ(converted[1]["VELOCITY"].asDouble(), 1.0);
}

TEST_F(RegularMeshInputTest, NoRegionsNeedNoPeriodicCondition) {
  // No condition has been set at this point, so both forms must accept zero regions without
  // looking for one.
  read_json("[]");
  EXPECT_EQ(regular_mesh_regions.count, 0);
  read_cards("* NO_REGULAR_MESH *\n0\n");
  EXPECT_EQ(regular_mesh_regions.count, 0);
}

TEST_F(RegularMeshInputTest, RefusesWhatTheRecordsCannotHold) {
  const std::string one = "[{\"VELOCITY\": 1, \"REGULAR_NDIV\": 4, \"REGULAR_MAT_IDS\": [3]}]";
  // This check has to come first, while the fixture still holds no periodic condition.
  EXPECT_NE(json_failure(one).find("gives none"), std::string::npos);
  condition = {};
  condition.kind = 3;
  mesh_settings.periodic_condition_count = 1;
  mesh_settings.periodic_conditions = &condition;
  EXPECT_NE(json_failure(one).find("CYCLIC 3"), std::string::npos);
  // A vector of length 0 would make the pitch 0, and the shift rate divides by the pitch. The
  // rotation by 0 degrees below is the same case.
  translation(0.0, 0.0, 0.0);
  EXPECT_NE(json_failure(one).find("length 0"), std::string::npos);
  rotation(0.0);
  EXPECT_NE(json_failure(one).find("rotation of the first periodic condition has no angle"), std::string::npos);

  // From here on a valid condition stands, and fresh_input hooks it back before each read, so
  // every refusal below comes from the block itself.
  rotation(90.0);
  // names is a piece of text the message must contain. In the 1e308 case the pitch is 90 / 1000 =
  // 0.09 degrees, and 1e308 / 0.09 is beyond the range of a double although the velocity itself is
  // finite.
  const struct {
    std::string regions;
    std::string names;
  } json_cases[] = {
      {"[{\"VELOCITY\": 1, \"REGULAR_NDIV\": 0, \"REGULAR_MAT_IDS\": [3]}]", "REGULAR_NDIV"},
      {"[{\"REGULAR_NDIV\": 2, \"REGULAR_MAT_IDS\": [3]}]", "VELOCITY"},
      {"[{\"VELOCITY\": \"fast\", \"REGULAR_NDIV\": 2, \"REGULAR_MAT_IDS\": [3]}]", "VELOCITY"},
      {"[{\"VELOCITY\": 1, \"REGULAR_NDIV\": 2, \"REGULAR_MAT_IDS\": []}]", "REGULAR_MAT_IDS"},
      {"[{\"VELOCITY\": 1, \"REGULAR_NDIV\": 2, \"REGULAR_MAT_IDS\": [0]}]", "REGULAR_MAT_IDS"},
      {"[{\"VELOCITY\": 1, \"REGULAR_NDIV\": 2, \"REGULAR_MAT_IDS\": [3, 3]}]", "listed twice"},
      {"[{\"VELOCITY\": 1, \"REGULAR_NDIV\": 2, \"REGULAR_MAT_IDS\": [3]},"
       " {\"VELOCITY\": 1, \"REGULAR_NDIV\": 2, \"REGULAR_MAT_IDS\": [5, 3]}]",
       "regions 1 and 2"},
      {"[{\"VELOCITY\": 1e308, \"REGULAR_NDIV\": 1000, \"REGULAR_MAT_IDS\": [3]}]",
       "no finite rate"},
      {"{\"VELOCITY\": 1}", "array of regions"},
      {"[7]", "is an object"},
  };
  for (const auto& c : json_cases) {
    EXPECT_NE(json_failure(c.regions).find(c.names), std::string::npos) << c.regions;
  }
  const std::string heading = "* NO_REGULAR_MESH *\n";
  // The same kinds of mistakes in card form, where the message has to point at a card instead of
  // naming a key.
  const std::string card_cases[] = {
      heading + "-1\n",                       // negative count
      heading + "1\n1.0 0 1\n3\n",            // no layers
      heading + "1\n1.0 2 0\n",               // no materials
      heading + "1\n1.0 2 1\n0\n",            // id 0
      heading + "1\n1.0 2 1\n3 4\n",          // more ids than the count
      heading + "1\n1.0 2 2\n3\n",            // the ids end with the file
      heading + "1000000\n1.0 2 1\n3\n",      // a count the file cannot hold
  };
  for (const std::string& cards : card_cases)
    EXPECT_NE(card_failure(cards).find("Error in card No."), std::string::npos) << cards;
}

TEST_F(RegularMeshInputTest, MaterialsLinkToTheirRegionAndGiveItsShiftRate) {
  rotation(90.0);
  read_json("[{\"VELOCITY\": 45, \"REGULAR_NDIV\": 6, \"REGULAR_MAT_IDS\": [2]}]");
  create_material_table(2);
  mat_properties[0].mat_id = 1;
  mat_properties[1].mat_id = 2;
  // Linking needs both the regions and the material table with its ids filled in, so it comes
  // after both.
  link_regular_mesh_materials();
  _V_ELEMENT moving{}, still{};
  moving.material.property = &mat_properties[1];
  // Material 1 is listed in no region, so its element gets a rate of 0 and not an error.
  still.material.property = &mat_properties[0];
  EXPECT_DOUBLE_EQ(regular_mesh_shift_rate(&moving), 3.0);  // 45 deg/s over 15-degree layers
  EXPECT_EQ(regular_mesh_shift_rate(&still), 0.0);

  // The reader accepts id 5, since it does not check ids against the table; the table holds only 1
  // and 2, so linking is where the id is refused.
  read_json("[{\"VELOCITY\": 45, \"REGULAR_NDIV\": 6, \"REGULAR_MAT_IDS\": [5]}]");
  EXPECT_NE(failure_of<std::invalid_argument>([] { link_regular_mesh_materials(); })
                .find("mat_property 5 is not found"),
            std::string::npos);
}

}  // namespace
