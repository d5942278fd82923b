// Test support for the boundary and periodic condition blocks.
#include "boundary_blocks_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

#include "boundary/boundary_conditions.h"
#include "boundary/periodic_conditions.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/geometry_input.h"
#include "io/json_input.h"
#include "io/print_output.h"
#include "io/release_number.h"
#include "mesh/boundary_planes.h"
#include "mesh/mesh_records.h"
#include "mesh/mesh_settings.h"
#include "potential/unknown_numbering.h"

void BoundaryBlocksTest::TearDown() {
  analysis_type = _ANALYSIS_TYPE{};
  ControlInputTest::TearDown();
}

void BoundaryBlocksTest::prepare(const MODEL_SETTING& model) {
  free_control_input();
  input_card_file = delete_file(input_card_file);
  analysis_type = model.analysis;
  geometry_kind = model.geometry_kind;
  if (model.geometry_kind == 1) delta_z = model.delta;
  if (model.geometry_kind == 2) delta_theta = model.delta;
  add_symmetry = model.add_symmetry;
  input_release_number = model.release;
  print_output.b_integ = model.b_integ;
  periodic_output_expansion.rotation_count = 1;
}

std::string BoundaryBlocksTest::read_cards(const std::string& cards, const MODEL_SETTING& model) {
  prepare(model);
  write_text_file(path("job.dat"), cards);
  input_card_file = new_file("job.dat", 0);
  open_file(input_card_file, "r");
  clear_card_values();
  read_boundary_conditions();
  clear_card_values();
  read_periodic_conditions();
  return records();
}

std::string BoundaryBlocksTest::read_json(const Json::Value& document, const MODEL_SETTING& model) {
  prepare(model);
  write_text_file(path("job.json"), document.toStyledString());
  EXPECT_TRUE(load_json_input("job.json", input_json));
  read_boundary_conditions();
  read_periodic_conditions();
  return records();
}

std::string BoundaryBlocksTest::read_json_text(const std::string& text,
                                               const MODEL_SETTING& model) {
  return read_json(parse(text), model);
}

Json::Value BoundaryBlocksTest::parse(const std::string& text) {
  Json::Value document;
  std::istringstream in(text);
  Json::CharReaderBuilder builder;
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(builder, in, &document, &errors)) << errors;
  return document;
}

namespace {

// A list that was never made and a list without planes set the same.
void planes(std::ostream& s, const char* name, const _PLANE_LIST* list) {
  s << name << ":";
  for (int32_t i = 0; list != nullptr && i < list->count; ++i) {
    const _PLANE& p = list->planes[i];
    s << " (" << p.cx << "," << p.cy << "," << p.cz << "," << p.c << "," << p.option << ")";
  }
  s << "\n";
}

void ids(std::ostream& s, const char* name, const int32_t* list, int32_t count) {
  s << name << ":";
  for (int32_t i = 0; i < count; ++i) s << " " << list[i];
  s << "\n";
}

}  // namespace

std::string BoundaryBlocksTest::records() {
  std::ostringstream s;
  s.precision(17);
  const _MESH_SETTINGS& m = mesh_settings;
  s << "far " << m.far_boundary_condition << " phi " << far_boundary_terms.phi_boundary_condition
    << " terms " << far_boundary_terms.no_be_terms << " normal " << far_boundary_terms.be_normal
    << " centre " << boundary_conditions.be_center.x << "," << boundary_conditions.be_center.y
    << "," << boundary_conditions.be_center.z << " judge " << distance_judge << "\n";
  planes(s, "bn0", m.bn0_planes);
  planes(s, "ht0", m.ht0_planes);
  ids(s, "ht0 ids of bn0", m.ht0_ids_of_bn0_block, m.ht0_ids_count);
  ids(s, "bn0 ids of ht0", m.bn0_ids_of_ht0_block, m.bn0_ids_count);
  s << "a0:";
  for (int32_t i = 0; i < 6 * m.a0_line_count; ++i) s << " " << m.a0_lines[i];
  s << "\npairs:";
  if (const _PAIR_SURFACES* pairs = boundary_conditions.pair_surfaces_condition) {
    s << " [" << pairs->count << "]";
    for (int32_t i = 0; i < pairs->count; ++i)
      s << " " << pairs->pairs[i].surface_no1 << "/" << pairs->pairs[i].surface_no2;
  }
  s << "\n";
  for (int32_t i = 0; i < m.periodic_condition_count; ++i) {
    const _PERIODIC_CONDITION& c = m.periodic_conditions[i];
    s << "periodic " << c.index << " kind " << c.kind << "/" << c.cyclic_type << " sym "
      << c.symmetry << " d " << c.dx << "," << c.dy << "," << c.dz << " angle " << c.angle << " "
      << c.cos_angle << " " << c.sin_angle << " sep " << c.separation_angle << " pitch " << c.pitch
      << " deform " << c.deform << " mesh " << c.mesh_no << " axis " << c.axis << "\n";
  }
  const _PERIODIC_OUTPUT_EXPANSION& e = periodic_output_expansion;
  s << "expansion " << e.x_symmetry << e.y_symmetry << e.z_symmetry << " " << e.rotation_count
    << " " << e.periodic_flag << "\n";
  return s.str();
}
