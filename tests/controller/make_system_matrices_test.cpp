// The matrix phase on a small tetrahedral grid: it numbers the unknowns,
// reports the system size, and writes the pattern, the layout head and the
// H block that equals the assembly of the element file; it then stops at
// the first part this build lacks, naming it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "controller/phase_drivers.h"
#include "fem/element_fixture.h"
#include "io/analysis_type.h"
#include "io/execution_control.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "matrix/assemble_matrices.h"
#include "matrix/calculate_element_matrices.h"
#include "matrix/element_matrix_file.h"
#include "matrix/matrix_services.h"
#include "matrix/system_matrix_layout.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "potential/potentials_file.h"
#include "potential/unknown_list.h"
#include "support/tetra_mesh.h"

namespace {
int32_t material_id(const _V_ELEMENT*) { return 7; }
bool linear(const _V_ELEMENT*, double nu[9], double nu_imag[9]) {
  for (int k = 0; k < 9; ++k) nu[k] = k % 4 == 0 ? 2.0 : 0.0, nu_imag[k] = 0.0;
  return true;
}
bool none(const _V_ELEMENT*, double*) { return false; }
bool none2(const _V_ELEMENT*, double*, double*) { return false; }
bool rigid(const _V_ELEMENT*) { return false; }
int32_t no(_V_MATERIAL_REF) { return 0; }
}  // namespace

// A static model of one linear material on a small tetrahedral grid, its
// element matrices computed: what the matrix phase starts from.
class MatrixPhase : public ElementLibraryTest {
 protected:
  void SetUp() override {
    ElementLibraryTest::SetUp();
    saved_ = matrix_material_queries;
    saved_mesh_ = mesh_settings.materials;
    matrix_material_queries = {material_id, linear, none, none2, rigid};
    mesh_settings.materials.has_conductivity = no;
    mesh_settings.materials.has_permittivity = no;
    potential_without_phi = 1;
    analysis_type.analysis_static = 1;
    execution_control.execute_make_system_matrices = 1;
    create_work_files();
    open_file(output_file, "w");
    build_tetra_mesh(&mesh_, 2, 2, 2, 0.25);
    for (_EDGE& e : mesh_.edges) e.unknowns = nullptr;  // numbered by the phase
    _MESHED_MODEL model{};
    model.no_v_elements = no_v_elements;
    model.v_elements = v_elements;
    ASSERT_EQ(calculate_element_matrices(&model), 1);
  }
  void TearDown() override {
    finish_work_files();
    clear_tetra_mesh_view();
    free_unknown_list_pools();
    matrix_material_queries = saved_;
    mesh_settings.materials = saved_mesh_;
    mesh_settings.far_boundary_condition = 0;
    potential_without_phi = 0;
    free_analysis_type();
    execution_control.execute_make_system_matrices = 0;
    ElementLibraryTest::TearDown();
  }

 private:
  _MATRIX_MATERIAL_QUERIES saved_;
  _MESH_MATERIAL_QUERIES saved_mesh_;
  TetraMesh mesh_;
};

TEST_F(MatrixPhase, WritesPatternAndCurlCurlBlock) {
  make_system_matrices();
  EXPECT_GT(no_unknowns, 0);
  std::fflush(output_file->stream);
  EXPECT_NE(read_text_file(path("output")).find("Number of unknowns                      = "), std::string::npos);

  open_file(system_matrices_file, "r");
  _MATRIX_PROFILE* profile = read_matrix_profile(system_matrices_file, nullptr, 0);
  EXPECT_EQ(profile->n, no_unknowns);
  const _SYSTEM_LAYOUT_FLAGS flags = current_system_layout_flags();
  read_system_layout_head(system_matrices_file, flags);
  const std::vector<_SYSTEM_BLOCK_ENTRY> layout = system_matrix_layout(flags);
  ASSERT_EQ(layout.size(), 1u);
  std::vector<double> h(profile->nnz);
  read_system_block(system_matrices_file, layout[0], profile->nnz, h.data(), nullptr);
  close_file(system_matrices_file);
  double* reference = assemble_h_matrix(profile, ELEMENT_MATRIX_H, nullptr);
  for (int32_t k = 0; k < profile->nnz; ++k) EXPECT_EQ(h[k], reference[k]);
  // A static run solves with H itself: "system_t_matrix" holds a copy.
  std::vector<double> t(profile->nnz + 1);
  open_file(system_t_matrix_file, "r");
  EXPECT_EQ(std::fread(t.data(), 8, t.size(), system_t_matrix_file->stream), static_cast<size_t>(profile->nnz));
  close_file(system_t_matrix_file);
  for (int32_t k = 0; k < profile->nnz; ++k) EXPECT_EQ(t[k], reference[k]);
  std::free(reference);
  free_matrix_profile(&profile);
}

// A phase that fails once its pattern is built releases the pattern and its
// arrays on the way out (LeakSanitizer in the sanitizer build holds it to
// that), and the failure names what is missing.
TEST_F(MatrixPhase, FailureAfterThePatternLeavesNothingAllocated) {
  mesh_settings.far_boundary_condition = 2;
  try {
    make_system_matrices();
    FAIL() << "the phase ran without its far-boundary matrix";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("The far-boundary matrix (make_boundary_matrix)"),
              std::string::npos)
        << e.what();
  }
}
