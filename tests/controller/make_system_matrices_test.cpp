// The matrix phase on a small tetrahedral grid: it numbers the unknowns,
// reports the system size, and writes the pattern, the layout head and the
// H block that equals the assembly of the element file; it then stops at
// the first part this build lacks, naming it. The full-wave AC run writes
// H, C and E, which the AC driver combines into H + j w C - w^2 E.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <stdexcept>
#include <vector>

#include "controller/phase_drivers.h"
#include "fem/element_fixture.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/execution_control.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "matrix/ac_system_matrix.h"
#include "matrix/assemble_matrices.h"
#include "matrix/calculate_element_matrices.h"
#include "matrix/element_matrix_file.h"
#include "matrix/matrix_services.h"
#include "matrix/sparse_matrix.h"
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
int32_t yes(_V_MATERIAL_REF) { return 1; }
// One lossy dielectric everywhere: sigma and eps isotropic.
constexpr double SIGMA = 5.0, EPS = 3e-4;
bool conducting(const _V_ELEMENT*, double sigma[9]) {
  for (int k = 0; k < 9; ++k) sigma[k] = k % 4 == 0 ? SIGMA : 0.0;
  return true;
}
bool dielectric(const _V_ELEMENT*, double eps[9], double eps_imag[9]) {
  for (int k = 0; k < 9; ++k) eps[k] = k % 4 == 0 ? EPS : 0.0, eps_imag[k] = 0.0;
  return true;
}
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
    configure();
    execution_control.execute_make_system_matrices = 1;
    create_work_files();
    open_file(output_file, "w");
    build_tetra_mesh(&mesh_, 2, 2, 2, 0.25);
    for (_EDGE& e : mesh_.edges) e.unknowns = nullptr;  // numbered by the phase
    for (_NODE& n : mesh_.nodes) {
      n.unknowns = nullptr;
      n.material_flags |= node_flags_;
    }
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
    potential_without_phi_input = 0;
    phi_option = saved_phi_option_;
    free_analysis_type();
    execution_control.execute_make_system_matrices = 0;
    ElementLibraryTest::TearDown();
  }

 protected:
  // The analysis and materials of a fixture that is not static.
  virtual void configure() {}
  uint32_t node_flags_ = 0;
  int32_t saved_phi_option_ = phi_option;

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
    FAIL() << "the phase ran without its far-boundary matrix file";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("file boundary_matrix cannot be opened."), std::string::npos)
        << e.what();
  }
}

// The full-wave AC run (AC 4) in one lossy dielectric: every node carries a
// potential, and C and E integrate the same forms with sigma and eps, so
// E = (eps / sigma) C entry by entry and the AC system the driver reads
// back is H + j w (1 + j w eps / sigma) C: the complex conductivity
// sigma + j w eps. With PHI_OPTION the node rows scale by 1 / (j w).
class FullWaveMatrixPhase : public MatrixPhase {
 protected:
  void configure() override {
    analysis_type.analysis_static = 0;
    analysis_type.analysis_ac = 1;
    analysis_type.analysis_ac_4 = 1;
    potential_without_phi = potential_without_phi_input = 0;
    matrix_material_queries.conductivity = conducting;
    matrix_material_queries.permittivity = dielectric;
    mesh_settings.materials.has_conductivity = yes;
    mesh_settings.materials.has_permittivity = yes;
    node_flags_ = NODE_CND | NODE_DIELECTRIC;
  }
};

void check_full_wave_phase(int32_t phi) {
  {
    phi_option = phi;
    make_system_matrices();
    open_file(system_matrices_file, "r");
    _MATRIX_PROFILE* profile = read_matrix_profile(system_matrices_file, nullptr, 0);
    const int32_t nnz = profile->nnz;
    const _SYSTEM_LAYOUT_FLAGS flags = current_system_layout_flags();
    read_system_layout_head(system_matrices_file, flags);
    const std::vector<_SYSTEM_BLOCK_ENTRY> layout = system_matrix_layout(flags);
    ASSERT_EQ(layout.size(), 3u);
    ASSERT_EQ(layout[2].block, BLOCK_E);
    std::vector<double> h(nnz), c(nnz), e(nnz), unused(nnz);
    read_system_block(system_matrices_file, layout[0], nnz, h.data(), unused.data());
    read_system_block(system_matrices_file, layout[1], nnz, c.data(), unused.data());
    read_system_block(system_matrices_file, layout[2], nnz, e.data(), unused.data());
    std::vector<int32_t> c_members(nnz), e_members(nnz);
    if (phi != 0) {
      open_file(ce_matrix_members_file, "r");
      ASSERT_EQ(std::fread(c_members.data(), 4, nnz, ce_matrix_members_file->stream),
                static_cast<size_t>(nnz));
      ASSERT_EQ(std::fread(e_members.data(), 4, nnz, ce_matrix_members_file->stream),
                static_cast<size_t>(nnz));
      close_file(ce_matrix_members_file);
    }
    // Nodes inside the grid carry potentials, so all three blocks of E are there.
    int32_t node_node = 0, edge_node = 0;
    double largest = 0.0;
    for (int32_t k = 0; k < nnz; ++k) largest = std::fmax(largest, std::fabs(c[k]));
    for (int32_t k = 0; k < nnz; ++k) {
      EXPECT_NEAR(e[k], EPS / SIGMA * c[k], 1e-12 * EPS / SIGMA * largest) << k;
      EXPECT_EQ(e_members[k], c_members[k]) << k;
      node_node += e_members[k] == 1;
      edge_node += e_members[k] == 2;
    }
    if (phi != 0) {
      EXPECT_GT(node_node, 0);
      EXPECT_GT(edge_node, 0);
    }

    const double w = 2.0 * M_PI * 50.0;
    _SPARSE_MATRIX* matrix = create_sparse_matrix(profile->n, nnz, 0, 1);
    blocked_rewind(system_matrices_file);
    skip_matrix_profile(system_matrices_file, 0);
    make_ac_system_matrix(system_matrices_file, w, matrix);
    close_file(system_matrices_file);
    // Edge rows: j w (sigma + j w eps) / sigma; node-edge: (sigma + j w eps)
    // / sigma; node-node: (sigma + j w eps) / (j w sigma).
    for (int32_t k = 0; k < nnz; ++k) {
      std::complex<double> scale(-w * w * EPS / SIGMA, w);
      if (c_members[k] == 2) scale /= std::complex<double>(0.0, w);
      if (c_members[k] == 1) scale /= std::complex<double>(-w * w, 0.0);
      const std::complex<double> expected = h[k] + scale * c[k];
      const double tolerance = 1e-12 * (std::fabs(h[k]) + std::abs(scale) * largest);
      EXPECT_NEAR(matrix->values[2 * k], expected.real(), tolerance) << k;
      EXPECT_NEAR(matrix->values[2 * k + 1], expected.imag(), tolerance) << k;
    }
    free_sparse_matrix(&matrix);
    free_matrix_profile(&profile);
  }
}

TEST_F(FullWaveMatrixPhase, PermittivityBlockScalesConductivityBlockInTheAcSystem) {
  check_full_wave_phase(0);
}

TEST_F(FullWaveMatrixPhase, PermittivityBlockFollowsTheMemberCodesOfPhiOption) {
  check_full_wave_phase(1);
}

// A transient run on an asymmetric system (MATRIX_ASYMMETRICITY) writes C
// as a pair and C3 behind it: C3 repeats the edge-edge terms of C on both
// sides, puts each edge-node term of C on the side of its node's unknown
// and has no node-node terms.
class AsymmetricTransientMatrixPhase : public MatrixPhase {
 protected:
  void configure() override {
    analysis_type.analysis_static = 0;
    analysis_type.analysis_transient = 1;
    matrix_asymmetric = 1;
    phi_option = 1;
    potential_without_phi = potential_without_phi_input = 0;
    matrix_material_queries.conductivity = conducting;
    mesh_settings.materials.has_conductivity = yes;
    node_flags_ = NODE_CND;
  }
  void TearDown() override {
    matrix_asymmetric = 0;
    MatrixPhase::TearDown();
  }
};

TEST_F(AsymmetricTransientMatrixPhase, CouplingBlockSplitsTheConductivityBlockBySide) {
  make_system_matrices();
  open_file(system_matrices_file, "r");
  _MATRIX_PROFILE* profile = read_matrix_profile(system_matrices_file, nullptr, 0);
  const int32_t nnz = profile->nnz;
  const _SYSTEM_LAYOUT_FLAGS flags = current_system_layout_flags();
  read_system_layout_head(system_matrices_file, flags);
  const std::vector<_SYSTEM_BLOCK_ENTRY> layout = system_matrix_layout(flags);
  ASSERT_EQ(layout.size(), 3u);
  ASSERT_EQ(layout[2].block, BLOCK_C3);
  std::vector<double> h(nnz), c(nnz), c_upper(nnz), c3(nnz), c3_upper(nnz);
  read_system_block(system_matrices_file, layout[0], nnz, h.data(), nullptr);
  read_system_block(system_matrices_file, layout[1], nnz, c.data(), c_upper.data());
  read_system_block(system_matrices_file, layout[2], nnz, c3.data(), c3_upper.data());
  close_file(system_matrices_file);
  std::vector<int32_t> members(nnz);
  open_file(ce_matrix_members_file, "r");
  ASSERT_EQ(std::fread(members.data(), 4, nnz, ce_matrix_members_file->stream),
            static_cast<size_t>(nnz));
  close_file(ce_matrix_members_file);
  int32_t seen[3] = {0, 0, 0};
  for (int32_t k = 0; k < nnz; ++k) {
    switch (members[k]) {
      case 1:  // node-node
        EXPECT_EQ(c3[k], 0.0) << k;
        EXPECT_EQ(c3_upper[k], 0.0) << k;
        ++seen[0];
        break;
      case 2:  // node unknown above the edge's: the lower triangle
        EXPECT_EQ(c3[k], c[k]) << k;
        EXPECT_EQ(c3_upper[k], 0.0) << k;
        ++seen[1];
        break;
      case -2:
        EXPECT_EQ(c3[k], 0.0) << k;
        EXPECT_EQ(c3_upper[k], c_upper[k]) << k;
        ++seen[2];
        break;
      default:
        EXPECT_EQ(c3[k], c[k]) << k;
        EXPECT_EQ(c3_upper[k], c_upper[k]) << k;
    }
  }
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
  EXPECT_GT(seen[2], 0);
  free_matrix_profile(&profile);
}
