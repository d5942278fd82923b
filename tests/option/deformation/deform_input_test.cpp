// The deformation data of the DEFORM_MOTION entries of block "19_Motion" in
// both input forms: the sets, the motion kinds of the materials and the
// converted document, and one table of every refusal.
#include "option/deformation/deform_input.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <stdexcept>
#include <string>

#include "io/analysis_type.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/json_input.h"
#include "option/deformation/deform_set.h"
#include "option/dynamic_motion/motion_block.h"
#include "property/mat_property.h"
#include "support/input_fixture.h"
#include "time_function/time_function.h"
#include "time_function/time_function_input.h"

namespace {

// A bare member without the outer braces; read_json puts it into the document ahead of the
// motions, whose TIME_ID keys refer to these two functions.
const char* const kTimeFunctions = R"("18_Time_Function": [
  {"TIME_ID": 1, "OPTION": 0, "C0": 0, "C1": 0.1, "TEXP": 0},
  {"TIME_ID": 2, "OPTION": 0, "C0": 0, "C1": 90, "TEXP": 0}])";
// The converted material arrays of card input: MAT_IDs 1 to 12 and 20,
// SMAT_ID 20 (an id of both kinds).
const char* const kMaterials = R"({"16_1_3D_Element_Properties": [{"MAT_ID": 1}, {"MAT_ID": 2},
  {"MAT_ID": 3}, {"MAT_ID": 4}, {"MAT_ID": 5}, {"MAT_ID": 6}, {"MAT_ID": 7}, {"MAT_ID": 8},
  {"MAT_ID": 9}, {"MAT_ID": 10}, {"MAT_ID": 11}, {"MAT_ID": 12}, {"MAT_ID": 20}],
  "16_2_2D_Element_Properties": [{"SMAT_ID": 20}]})";

// Both readers drive the same global tables. Each clears what an earlier call left, writes an
// input file, makes the materials, sets the motion flags and reads the time functions before the
// motion block. They can therefore run again and again in one test, even after a refusal left a
// read half done.
class DeformInput : public ControlInputTest {
 protected:
  void TearDown() override {
    free_deform_sets();
    free_motions();
    free_time_functions(&time_functions.time_function_count);
    free_material_tables();
    set_motion_flags(0);
    ControlInputTest::TearDown();
  }
  // Ids 1 to 12 sit at indices 0 to 11 and id 20 at index 12, which the checks on mat_properties
  // rely on. The ids must stay the same as in kMaterials, which describes these materials to the
  // card reader.
  static void make_materials() {
    free_material_tables();
    create_material_table(13);
    for (int32_t i = 0; i < 12; ++i) mat_properties[i].mat_id = i + 1;
    mat_properties[12].mat_id = 20;
    create_surface_material_table(1);
    smat_properties[0].smat_id = 20;
  }
  // JSON: materials 1 (is_RIGID) and 2 (is_DEFORM) marked in the document.
  void read_json(const std::string& motions) {
    // Freed at the start as well as in TearDown, because the refusal test calls this once per row.
    free_deform_sets();
    free_motions();
    free_time_functions(&time_functions.time_function_count);
    free_control_input();
    write_text_file(path("in.json"), std::string("{") + kTimeFunctions + ", \"19_Motion\": " +
                                         motions + "}");
    ASSERT_TRUE(load_json_input("in.json"));
    make_materials();
    // The marks are set directly instead of being read from material entries. They must be there
    // before read_motion_block, which fills the id lists of each set from them.
    rigid_material_ids() = {1};
    deform_material_ids() = {2};
    // Here the flags follow from the document just loaded, whereas read_cards sets them by hand.
    set_motion_flags(motion_value_of_document(input_json_root()));
    read_time_functions();
    read_motion_block();
  }
  void read_cards(const std::string& motion_cards, const std::string& deform_cards) {
    free_deform_sets();
    free_motions();
    free_time_functions(&time_functions.time_function_count);
    free_control_input();
    // These six lines come before the motion cards. Card numbers in messages count every line of
    // the file, those starting with an asterisk included, so the six shift all numbers expected
    // below.
    write_text_file(path("in.dat"), "* NO_DATA *\n1 0\n* TIME_ID * OPTION *\n1 0\n"
                                    "0 0.1 0 0 0 0 0\n0 0 0\n" +
                                        motion_cards + deform_cards);
    make_materials();
    // The card reader writes its is_RIGID and is_DEFORM marks into these arrays, so they must
    // exist before the motion block is read.
    Json::Reader().parse(kMaterials, input_json["16_Material_Properties"]);
    set_motion_flags(3);
    input_card_file = new_file("in.dat", 0);
    open_file(input_card_file, "r");
    // The refusals leave this function by exception; the destructor closes the card file in that
    // case too, so the next row can open its own.
    struct Close {
      ~Close() { input_card_file = delete_file(input_card_file); }
    } close;
    // Cards are read in file order, so the time functions have to be consumed before the motion
    // block starts.
    read_time_functions();
    read_motion_block();
  }
};

// The first entry gives a position as text and the second leaves out MESH_NO; both forms must be
// accepted.
const char* const kTwoDeformMotions =
    R"([{"type": "DEFORM_MOTION", "motion_data": {"MOTION_ID": 4, "X_TIME_ID": 1},
         "MESH_NO": 0, "POSITIONS": ["0", 0.002], "FEMAP_out": 1},
        {"type": "DEFORM_MOTION", "motion_data": {"MOTION_ID": 5, "PHI_TIME_ID": 1},
         "POSITIONS": [10, 0], "CONTROL_ELEM_MAT_ID": 3}])";

TEST_F(DeformInput, JsonEntriesEachTakeEveryMarkedMaterial) {
  read_json(kTwoDeformMotions);
  ASSERT_EQ(deform_sets.count, 2);
  // JSON marks belong to the materials and not to one motion, so both sets receive the same rigid
  // id 1 and deforming id 2.
  for (int32_t s = 0; s < 2; ++s) {
    const _DEFORM_SET& set = deform_sets.sets[s];
    EXPECT_EQ(set.motion, &motion_table[s]);
    EXPECT_EQ(set.deform_motion_id, 4 + s);
    ASSERT_EQ(set.rigid_count, 1);
    ASSERT_EQ(set.deform_count, 1);
    EXPECT_EQ(set.rigid_mat_ids[0], 1);
    EXPECT_EQ(set.deform_mat_ids[0], 2);
  }
  // The text "0" is evaluated as an expression and yields the number 0.
  EXPECT_EQ(deform_sets.sets[0].position0, 0.0);
  EXPECT_EQ(deform_sets.sets[0].position1, 0.002);
  EXPECT_EQ(deform_sets.sets[0].femap_out, 1);
  EXPECT_EQ(deform_sets.sets[1].position0, 10.0);
  EXPECT_EQ(deform_sets.sets[1].control_elem_mat_id, 3);
  // 0x40 marks a rigid and 0x80 a deforming material. Material 3 is only the control material of
  // the second set, and that alone gives it no motion bit.
  EXPECT_EQ(mat_properties[0].flags & MAT_MOTION_MASK, 0x40u);
  EXPECT_EQ(mat_properties[1].flags & MAT_MOTION_MASK, 0x80u);
  EXPECT_EQ(mat_properties[2].flags & MAT_MOTION_MASK, 0u);
  EXPECT_EQ(echo_json["19_Motion"][1]["CONTROL_ELEM_MAT_ID"].asInt(), 3);
  EXPECT_EQ(echo_json["19_Motion"][0]["POSITIONS"][0].asString(), "0");
}

// Twelve rigid ids on cards of ten and two; the id 20 is a surface and a
// 3-D material, and marks the surface one.
TEST_F(DeformInput, CardsFillTheSetAndTheConvertedDocument) {
  // After id 4 and MESH_NO 0, the second card holds the two positions, 12 rigid ids, 2 deforming
  // ids, the control volume id -1 and FEMAP_out 0. The rigid ids take two cards, and the deforming
  // ids start on a card of their own.
  read_cards("* NO_MOTIONS *\n1\nDEFORM_MOTION 4 1 0 0 0 0\n",
             "4 0\n0 0.002 12 2 -1 0\n1 2 3 4 5 6 7 8 9 10\n11 12\n20 12\n");
  ASSERT_EQ(deform_sets.count, 1);
  const _DEFORM_SET& set = deform_sets.sets[0];
  EXPECT_EQ(set.motion, &motion_table[0]);
  EXPECT_EQ(set.rigid_count, 12);
  // The last id comes from the second card, which shows that reading goes on after the first ten.
  EXPECT_EQ(set.rigid_mat_ids[11], 12);
  ASSERT_EQ(set.deform_count, 2);
  EXPECT_EQ(set.deform_mat_ids[0], 20);
  // Cards accept -1 here, while the JSON key refuses it, as the table of the next test shows.
  EXPECT_EQ(set.control_elem_mat_id, -1);
  // The surface table has its own bits: of the two under 0x6, only the one for deforming may be
  // set.
  EXPECT_EQ(smat_properties[0].flags & 0x6u, 0x4u);
  EXPECT_EQ(mat_properties[12].flags & MAT_MOTION_MASK, 0u);
  // 12 is named in both lists: the deform list is handled last.
  EXPECT_EQ(mat_properties[11].flags & MAT_MOTION_MASK, 0x80u);
  // Card input also leaves an entry in the converted document, with the same keys as the JSON
  // form.
  const Json::Value& entry = input_json["19_Motion"][0];
  EXPECT_EQ(entry["type"].asString(), "DEFORM_MOTION");
  EXPECT_EQ(entry["MESH_NO"].asInt(), 0);
  EXPECT_EQ(entry["POSITIONS"][1].asDouble(), 0.002);
  EXPECT_EQ(entry["CONTROL_ELEM_MAT_ID"].asInt(), -1);
  EXPECT_TRUE(entry.isMember("comment") && entry.isMember("note"));
  const Json::Value& m = input_json["16_Material_Properties"];
  // Both marks are expected to be 4, the same number as the DEFORM_MOTION_ID on the cards.
  EXPECT_EQ(m["16_1_3D_Element_Properties"][0]["is_RIGID"].asInt(), 4);
  EXPECT_EQ(m["16_2_2D_Element_Properties"][0]["is_DEFORM"].asInt(), 4);
  // Index 12 is MAT_ID 20, which shares its id with the marked surface material and must stay
  // without a mark.
  EXPECT_FALSE(m["16_1_3D_Element_Properties"][12].isMember("is_DEFORM"));
}

TEST_F(DeformInput, RefusesEveryBadEntryNamingIt) {
  // Left open after motion_data, so each row appends its own keys and the closing brackets.
  const std::string entry = R"([{"type": "DEFORM_MOTION", "motion_data": {"MOTION_ID": 4,
                                  "X_TIME_ID": 1}, )";
  // Each message is only a part of the expected text, enough to tell one refusal from another.
  const struct {
    const char* name;
    std::string motions;
    const char* message;
  } json_rows[] = {
      {"no POSITIONS", entry + "\"MESH_NO\": 0}]", "POSITIONS is missing"},
      {"one position", entry + "\"POSITIONS\": [1]}]", "must hold two values"},
      {"equal positions", entry + "\"POSITIONS\": [1, 1]}]", "POSITION0 and POSITION1 are equal"},
      {"bad expression", entry + "\"POSITIONS\": [0, \"1 mm\"]}]", "neither a number"},
      {"MESH_NO -1", entry + "\"MESH_NO\": -1, \"POSITIONS\": [0, 1]}]", "check key MESH_NO"},
      {"MESH_NO text", entry + "\"MESH_NO\": \"1\", \"POSITIONS\": [0, 1]}]",
       "MESH_NO must be an integer"},
      {"CONTROL -1", entry + "\"CONTROL_ELEM_MAT_ID\": -1, \"POSITIONS\": [0, 1]}]",
       "check key CONTROL_ELEM_MAT_ID"},
      {"CONTROL unknown", entry + "\"CONTROL_ELEM_MAT_ID\": 99, \"POSITIONS\": [0, 1]}]",
       "mat_property 99 is not found."},
      {"FEMAP_out 2", entry + "\"FEMAP_out\": 2, \"POSITIONS\": [0, 1]}]", "check key FEMAP_out"},
      {"rotation and translation",
       R"([{"type": "DEFORM_MOTION", "motion_data": {"MOTION_ID": 4, "X_TIME_ID": 1,
            "PHI_TIME_ID": 2}, "POSITIONS": [0, 1]}])",
       "both rotates (PHI_TIME_ID) and translates"},
      {"key of another motion",
       R"([{"type": "COIL_MOTION", "motion_data": {"MOTION_ID": 4, "X_TIME_ID": 1},
            "POSITIONS": [0, 1]}])",
       "gives POSITIONS, which belongs to a DEFORM_MOTION entry only"},
  };
  for (const auto& row : json_rows) {
    SCOPED_TRACE(row.name);
    const std::string what = failure_of<std::invalid_argument>([&] {
      // Drops the closing bracket of the row and appends a second entry, which makes a list of two
      // motions. The case is found by its name, so renaming the row means changing this comparison
      // too.
      if (std::string(row.name) == "key of another motion") {
        // A COIL_MOTION in a job that also deforms.
        read_json(row.motions.substr(0, row.motions.size() - 1) +
                  R"(, {"type": "DEFORM_MOTION", "motion_data": {"MOTION_ID": 5,
                      "X_TIME_ID": 1}, "POSITIONS": [0, 1]}])");
      } else {
        read_json(row.motions);
      }
    });
    EXPECT_NE(what.find(row.message), std::string::npos) << what;
  }
  // A material marked both ways.
  {
    // read_json always marks 1 as rigid and 2 as deforming, so its steps are repeated here with id
    // 2 in both lists.
    const std::string what = failure_of<std::invalid_argument>([&] {
      free_deform_sets();
      free_motions();
      free_time_functions(&time_functions.time_function_count);
      free_control_input();
      // The last brace closes the whole document, since entry opens only the motion list and its
      // first object.
      write_text_file(path("in.json"), std::string("{") + kTimeFunctions +
                                           ", \"19_Motion\": " + entry +
                                           "\"POSITIONS\": [0, 1]}]}");
      ASSERT_TRUE(load_json_input("in.json"));
      make_materials();
      rigid_material_ids() = {2};
      deform_material_ids() = {2};
      set_motion_flags(3);
      read_time_functions();
      read_motion_block();
    });
    EXPECT_NE(what.find("MAT_ID 2 of \"16_1_3D_Element_Properties\" is marked both"),
              std::string::npos)
        << what;
  }
  // Three lines after the six of read_cards, so the first deformation card is No.10, the positions
  // and counts are No.11 and the rigid ids start at No.12.
  const std::string motion = "* NO_MOTIONS *\n1\nDEFORM_MOTION 4 1 0 0 0 0\n";
  // A row stops at the card that is wrong: with one rigid id on No.12, a bad deforming id is
  // reported for No.13. The count of 1000000 is already refused at No.11, before any id is read.
  // In the row "cards end" the asterisk line does not count as the missing id card.
  const struct {
    const char* name;
    std::string cards;
    const char* message;
  } card_rows[] = {
      {"DEFORM_MOTION_ID 0", "0 0\n", "Error in card No.10"},
      {"MESH_NO -1", "4 -1\n", "Error in card No.10"},
      {"id of no deformation", "5 0\n", "DEFORM_MOTION_ID 5 of the deformation cards names no"},
      {"equal positions", "4 0\n1 1 1 1 0 0\n", "Error in card No.11"},
      {"no rigid ids", "4 0\n0 1 0 1 0 0\n", "Error in card No.11"},
      {"no deform ids", "4 0\n0 1 1 0 0 0\n", "Error in card No.11"},
      {"CONTROL_VOLUME_ID -2", "4 0\n0 1 1 1 -2 0\n", "Error in card No.11"},
      {"FEMAP_out 2", "4 0\n0 1 1 1 0 2\n", "Error in card No.11"},
      {"position text", "4 0\nx 1 1 1 0 0\n", "Error in card No.11"},
      {"control volume of no material", "4 0\n0 1 1 1 99 0\n1\n1\n", "mat_property 99 is not found."},
      {"12 ids as 6 and 6", "4 0\n0 1 12 1 0 0\n1 2 3 4 5 6\n7 8 9 10 11 12\n1\n",
       "Error in card No.12"},
      {"3 ids on a card of 4", "4 0\n0 1 3 1 0 0\n1 2 3 4\n1\n", "Error in card No.12"},
      {"id 0", "4 0\n0 1 1 1 0 0\n0\n1\n", "Error in card No.12"},
      {"id text", "4 0\n0 1 1 1 0 0\n1\nx\n", "Error in card No.13"},
      {"id of no material", "4 0\n0 1 1 1 0 0\n1\n99\n", "mat_property 99 is not found."},
      {"cards end", "4 0\n0 1 1 1 0 0\n1\n* nothing follows *\n", "input is insufficient"},
      {"count beyond the file", "4 0\n0 1 1000000 1 0 0\n1\n1\n", "Error in card No.11"},
  };
  for (const auto& row : card_rows) {
    SCOPED_TRACE(row.name);
    const std::string what =
        failure_of<std::invalid_argument>([&] { read_cards(motion, row.cards); });
    EXPECT_NE(what.find(row.message), std::string::npos) << what;
  }
  // Two card sets for one DEFORM_MOTION.
  const std::string what = failure_of<std::invalid_argument>([&] {
    // Two motions are declared, so a second card set is due after the first. It repeats id 4
    // instead of naming 5, and is otherwise valid, so only the repetition can be refused.
    read_cards("* NO_MOTIONS *\n2\nDEFORM_MOTION 4 1 0 0 0 0\nDEFORM_MOTION 5 1 0 0 0 0\n",
               "4 0\n0 1 1 1 0 0\n1\n2\n4 0\n0 1 1 1 0 0\n1\n2\n");
  });
  EXPECT_NE(what.find("DEFORM_MOTION_ID 4 is given to two deformation card sets"),
            std::string::npos)
      << what;
}

}  // namespace
