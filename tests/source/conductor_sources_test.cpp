// The meshed-conductor sources against known answers: the DC bar between
// two electrodes (linear potential, conductance sigma A / L, CURRENT
// through every section), the surface-defined coil of rectangular section
// (flux of J through every section = CURRENT, discretely divergence-free,
// faces in either orientation; the grid search of the nearest face against
// a scan of every triangle), the element current of a hexahedral bar,
// the PHICOIL part, and the geometric test of a coil face.
#include "source/conductor_sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "fem/element_fixture.h"
#include "fem/element_geometry.h"
#include "fem/gauss_rules.h"
#include "io/solver_settings.h"
#include "io/thread_settings.h"
#include "mesh/mesh_records.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "property/mat_property.h"
#include "property/surface_material.h"
#include "solver/unconverged_solve.h"
#include "source/conduction_problem.h"
#include "source/conductor_mesh.h"
#include "source/field_sources.h"
#include "source/source_reports.h"
#include "source/source_services.h"

namespace {

// The what() of the exception of kind E that call throws.
template <typename E, typename F>
std::string failure_of(F call) {
  try {
    call();
  } catch (const E& e) {
    return e.what();
  }
  return "no failure";
}

class ConductorSourceTest : public ElementLibraryTest {
 protected:
  void SetUp() override {
    ElementLibraryTest::SetUp();
    create_solver_settings();
    cg_iteration->iccg_conv = 1e-8;
    cg_iteration->accel_factor = 1.0;
    cg_iteration->div_factor = 10.0;
    cg_iteration->div_iterations = 100;
    free_field_sources();
    create_material_table(2);
    mat_properties[0].mat_id = 1;  // conductor
    mat_properties[1].mat_id = 2;  // air
    distance_judge = DEFAULT_DISTANCE_JUDGE;
  }
  void TearDown() override {
    free_field_sources();
    free_material_tables();
    free_solver_settings();
    free_thread_settings();
    ElementLibraryTest::TearDown();
  }
  _MAT_PROPERTY* conductor() { return &mat_properties[0]; }
  _MAT_PROPERTY* air() { return &mat_properties[1]; }

  _FIELD_SOURCE* new_source(int32_t kind, int32_t series, int32_t parts) {
    _FIELD_SOURCE* s = add_field_source();
    s->kind = kind;
    s->series_id = static_cast<uint32_t>(series);
    create_conductor_source(s, parts);
    conductor_source(s)->list.entries[0].key_material = conductor();
    return s;
  }

  // Flux of the source's J through the face a = -1 of element (i, j, k)
  // of a box grid, along -x when reverse: sum over Gauss points of J_x dy dz.
  static double section_flux(_FIELD_SOURCE* source, const void* part, ConductorGrid& g, int32_t i,
                             const double* edge_values_of(int32_t, int32_t),
                             const _MAT_PROPERTY* material = &mat_properties[0]) {
    (void)edge_values_of;
    double flux = 0.0;
    const double r = 1.0 / std::sqrt(3.0);
    for (int32_t j = 0; j < g.ny; ++j)
      for (int32_t k = 0; k < g.nz; ++k) {
        _V_ELEMENT* e = g.element(i, j, k);
        if (e->material.property != material) continue;
        const double dy = e->nodes[3]->position.y - e->nodes[0]->position.y;
        const double dz = e->nodes[4]->position.z - e->nodes[0]->position.z;
        double values[MAX_ELEMENT_EDGES] = {};
        conductor_part_joule_switch(source, part, e, values);
        for (double b : {-r, r})
          for (double c : {-r, r}) {
            double J[3], q = 0.0;
            source->ops->point(source, part, 1.0, e, -1.0, b, c, values, J, &q, 0);
            flux += J[0] * dy * dz / 4.0;
          }
      }
    return flux;
  }
};

_SOURCE_OPS ops_of(int32_t kind) {
  switch (kind) {
    case SOURCE_ELMCUR:
      return {nullptr, elmcur_point_current};
    case SOURCE_SDEFCOIL:
      return {nullptr, sdefcoil_point_current};
    case SOURCE_PHICOIL:
      return {nullptr, phicoil_point_current};
    default:
      return {nullptr, dccurr_point_current};
  }
}

// A bar of 4 x 1 x 1 cells (h = 0.01 m) in air, its x = 0 end on the outer
// boundary (grounded), its electrode the quads of its x = 4 h face.
struct BarModel {
  explicit BarModel(ConductorSourceTest*)
      : grid(5, 3, 3, h, h, h, [](int32_t i, int32_t j, int32_t k) {
          return i < 4 && j == 1 && k == 1 ? &mat_properties[0] : &mat_properties[1];
        }) {
    grid.add_quad(0, 4, 1, 1, 7, false);
    grid.install();
  }
  static constexpr double h = 0.01;
  ConductorGrid grid;
};

TEST_F(ConductorSourceTest, DcBarHasALinearPotentialItsConductanceAndCarriesItsCurrent) {
  BarModel bar(this);
  const double sigma = 5.8e7, I = 120.0;
  _FIELD_SOURCE* s = new_source(SOURCE_DCCURR, 3, 1);
  _SOURCE_OPS ops = ops_of(SOURCE_DCCURR);
  s->ops = &ops;
  _CONDUCTOR_SOURCE* data = conductor_source(s);
  _PROPERTY_TENSOR* P = static_cast<_PROPERTY_TENSOR*>(std::calloc(1, sizeof(_PROPERTY_TENSOR)));
  P->value_type = PROPERTY_REAL;
  P->value = sigma;
  data->dccurr[0] = {1, conductor(), 7, I, P, nullptr, 0.0};
  solve_dccurr_sources();
  const double L = 4 * BarModel::h, A = BarModel::h * BarModel::h;
  const double G = sigma * A / L;
  const double top = I / G;
  for (int32_t i = 0; i <= 4; ++i)
    for (int32_t j = 1; j <= 2; ++j)
      for (int32_t k = 1; k <= 2; ++k)
        EXPECT_NEAR(conductor_node_potential(bar.grid.node(i, j, k), 30003), top * i / 4.0,
                    1e-6 * top)
            << i << " " << j << " " << k;
  // The air keeps no potential.
  EXPECT_EQ(conductor_node_potential(bar.grid.node(5, 0, 0), 30003), 0.0);
  // J = sigma E along -x... the current flows from the electrode to ground.
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_NEAR(-section_flux(s, &data->dccurr[0], bar.grid, i, nullptr), I, 1e-6 * I);
  double J[3], q;
  dccurr_point_current(s, &data->dccurr[0], 2.0, bar.grid.element(2, 1, 1), 0.3, -0.2, 0.1, nullptr,
                       J, &q, 0);
  EXPECT_NEAR(J[0], -2.0 * I / A, 1e-6 * I / A);
  EXPECT_NEAR(J[1], 0.0, 1e-6 * I / A);
  EXPECT_NEAR(q, J[0] * J[0] / sigma, 1e-6 * q);
}

// The potential is used (the job goes on to show its fields) and the
// solve is noted, so that the job ends as a failure after post-processing.
TEST_F(ConductorSourceTest, ConductionSolveThatDoesNotConvergeIsNotedAsAFailure) {
  BarModel bar(this);
  _FIELD_SOURCE* s = new_source(SOURCE_DCCURR, 3, 1);
  _PROPERTY_TENSOR* P = static_cast<_PROPERTY_TENSOR*>(std::calloc(1, sizeof(_PROPERTY_TENSOR)));
  P->value = 1.0;
  conductor_source(s)->dccurr[0] = {1, conductor(), 7, 1.0, P, nullptr, 0.0};
  cg_iteration->iccg_conv = 1e-300;  // out of reach
  solve_dccurr_sources();
  EXPECT_TRUE(unconverged_solve_noted());
  EXPECT_EQ(unconverged_solve_text().rfind(
                "DCCURR SERIES_ID 3: the conduction potential did not converge: residual ", 0),
            0u)
      << unconverged_solve_text();
  EXPECT_NE(check_text().find(unconverged_solve_text()), std::string::npos) << check_text();
  EXPECT_THROW(end_job_if_a_solve_did_not_converge(), std::runtime_error);
  clear_unconverged_solve();
}

TEST_F(ConductorSourceTest, DcMaterialGetsItsOwnConductivityBackAfterTheLoadVector) {
  _PROPERTY_TENSOR* own = static_cast<_PROPERTY_TENSOR*>(std::calloc(1, sizeof(_PROPERTY_TENSOR)));
  own->value = 3.0;
  conductor()->conductivity = own;
  _FIELD_SOURCE* s = new_source(SOURCE_DCCURR, 1, 1);
  _PROPERTY_TENSOR* P = static_cast<_PROPERTY_TENSOR*>(std::calloc(1, sizeof(_PROPERTY_TENSOR)));
  P->value = 7.0;
  conductor_source(s)->dccurr[0] = {1, conductor(), 5, 1.0, P, nullptr, 0.0};
  restore_dccurr_electrode_values(s);
  EXPECT_EQ(conductor()->conductivity, P);
  clear_dccurr_electrode_values(s);
  EXPECT_EQ(conductor()->conductivity, own);
}

TEST_F(ConductorSourceTest, DcBarWithoutGroundOrElectrodeIsRefused) {
  // An electrode id that no surface carries.
  {
    BarModel bar(this);
    _FIELD_SOURCE* s = new_source(SOURCE_DCCURR, 1, 1);
    _PROPERTY_TENSOR* P = static_cast<_PROPERTY_TENSOR*>(std::calloc(1, sizeof(_PROPERTY_TENSOR)));
    P->value = 1.0;
    conductor_source(s)->dccurr[0] = {1, conductor(), 9, 1.0, P, nullptr, 0.0};
    EXPECT_EQ(failure_of<std::logic_error>([] { solve_dccurr_sources(); }),
              "DCCURR SERIES_ID 1: the electrode SMAT_ID 9 is on no surface element of the mesh. "
              "Give the SMAT_ID of the surface group that holds the electrode faces.\n");
  }
  free_field_sources();
  // A conductor that touches no grounded node has no conductance: refused
  // before its round-off would be taken for one.
  {
    ConductorGrid grid(3, 3, 3, 1.0, 1.0, 1.0, [](int32_t i, int32_t j, int32_t k) {
      return i == 1 && j == 1 && k == 1 ? &mat_properties[0] : &mat_properties[1];
    });
    grid.add_quad(0, 2, 1, 1, 7, false);
    grid.install();
    _FIELD_SOURCE* s = new_source(SOURCE_DCCURR, 1, 1);
    _PROPERTY_TENSOR* P = static_cast<_PROPERTY_TENSOR*>(std::calloc(1, sizeof(_PROPERTY_TENSOR)));
    P->value = 1.0;
    conductor_source(s)->dccurr[0] = {1, conductor(), 7, 1.0, P, nullptr, 0.0};
    EXPECT_EQ(failure_of<std::logic_error>([] { solve_dccurr_sources(); }),
              "DCCURR SERIES_ID 1: no node of the conductor fed through the electrode (SMAT 7) is "
              "grounded, so "
              "its current cannot leave it. The current leaves through nodes on the outer boundary "
              "(with FAR_BOUNDARY_CONDITION 0) or on a Bn = 0 plane.\n");
  }
}

TEST_F(ConductorSourceTest, PhiCoilPartCarriesItsCurrent) {
  BarModel bar(this);
  _FIELD_SOURCE* s = new_source(SOURCE_PHICOIL, 1, 1);
  _SOURCE_OPS ops = ops_of(SOURCE_PHICOIL);
  s->ops = &ops;
  _PHI_COIL_PART& part = conductor_source(s)->phi_coil[0];
  part = {2, 7, -30.0, 0.0, conductor(), new std::vector<int32_t>{1}, new std::vector<int32_t>{}};
  solve_phi_coil_sources();
  // Unit conductivity: phi(electrode) = I L / A.
  const double top = -30.0 * 4 * BarModel::h / (BarModel::h * BarModel::h);
  EXPECT_NEAR(conductor_node_potential(bar.grid.node(4, 1, 2), 20002), top, 1e-6 * std::fabs(top));
  EXPECT_NEAR(conductor_node_potential(bar.grid.node(2, 2, 1), 20002), top / 2,
              1e-6 * std::fabs(top));
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_NEAR(-section_flux(s, &part, bar.grid, i, nullptr), -30.0, 1e-6 * 30.0);
}

// A pure shell part: a strip of shell coil 1 cm wide folded round a corner,
// 2 cm on the plane y = h from the grounded boundary x = 0 to x = 2h, then
// 2 cm on the plane x = 2h up to its electrode edge at y = 3h. Unfolded it
// is a straight strip of length L = 4h: unit sheet conductance gives the
// potential I s / W at arc length s, and every face carries |J_s| = I / W
// (A/m) along the strip, so I crosses every section; the loss is I^2 L /
// (SIGMA THICK W).
TEST_F(ConductorSourceTest, PhiCoilShellPartCarriesItsCurrentThroughEverySection) {
  const double h = 0.01, I = 25.0, sigma = 5.8e7, d = 1e-4;
  ConductorGrid grid(5, 4, 3, h, h, h,
                     [](int32_t, int32_t, int32_t) { return &mat_properties[1]; });
  grid.add_quad(1, 1, 1, 0, 20, false);  // y = h: x 0..h, z h..2h
  grid.add_quad(1, 1, 1, 1, 20, true);   // x h..2h, turned over
  grid.add_quad(0, 2, 1, 1, 20, false);  // x = 2h: y h..2h
  grid.add_quad(0, 2, 2, 1, 20, false);  // y 2h..3h
  grid.add_quad(1, 3, 1, 1, 7, false);   // the electrode: y = 3h, x h..2h
  grid.install();
  create_surface_material_table(1);
  smat_properties[0].smat_id = 20;
  smat_properties[0].type = SMAT_SHELL_COIL;
  auto* shell = QVX_CALLOC(_SHELL_COIL_PROPERTY, 1);
  shell->thickness = d;
  smat_properties[0].data = shell;
  for (int32_t i = 0; i < no_input_s_elements; ++i)
    if (input_s_elements[i].material.code == 20) {
      input_s_elements[i].kind = S_KIND_SHELL_COIL;
      input_s_elements[i].material.property = &smat_properties[0];
    }
  no_shell_coils = 4;

  _FIELD_SOURCE* s = new_source(SOURCE_PHICOIL, 1, 1);
  s->amplitude = 1.0;
  _PHI_COIL_PART& part = conductor_source(s)->phi_coil[0];
  part = {1, 7, I, sigma, nullptr, new std::vector<int32_t>{}, new std::vector<int32_t>{20}};
  conductor_source(s)->list.entries[0].key_material = nullptr;
  solve_phi_coil_sources();
  for (int32_t k = 1; k <= 2; ++k) {
    EXPECT_NEAR(conductor_node_potential(grid.node(1, 1, k), 20001), I, 1e-6 * I);
    EXPECT_NEAR(conductor_node_potential(grid.node(2, 1, k), 20001), 2 * I, 1e-6 * I);
    EXPECT_NEAR(conductor_node_potential(grid.node(2, 3, k), 20001), 4 * I, 1e-6 * I);
  }
  // Along -x on the first plane, along -y on the second, at every point.
  const double r = 1.0 / std::sqrt(3.0);
  for (int32_t f = 0; f < 4; ++f) {
    const _S_ELEMENT* face = &input_s_elements[f];
    for (double u : {-r, r})
      for (double v : {-r, r}) {
        double J[3], q = 0.0;
        phi_coil_current_density_at(&part, 1.0, face, u, v, J, &q);
        const double along = f < 2 ? -J[0] : -J[1];
        EXPECT_NEAR(along * h, I, 1e-6 * I) << "face " << f;
        EXPECT_NEAR(std::hypot(J[0], J[1], J[2]), I / h, 1e-6 * I / h) << "face " << f;
        EXPECT_NEAR(q, (I / h) * (I / h) / sigma, 1e-6 * q);
      }
  }
  // The electrode face carries no shell current.
  EXPECT_FALSE(phi_coil_covers_surface(&part, &input_s_elements[4]));

  const double R = 4 * h / (sigma * d * h);
  s->joule_loss = 0.0;
  for (int32_t i = 0; i < no_input_s_elements; ++i)
    phi_coil_joule_heat_in_surface(&input_s_elements[i]);
  EXPECT_NEAR(s->joule_loss, I * I * R, 1e-6 * I * I * R);
  // At a face centre: the volume density J_s / THICK and its heat density;
  // the point adds its area's share of the loss.
  s->joule_loss = 0.0;
  double J[3], q = 0.0;
  phi_coil_joule_heat_at(&input_s_elements[2], 0.0, 0.0, h * h, J, &q);
  EXPECT_NEAR(-J[1], I / (h * d), 1e-6 * I / (h * d));
  EXPECT_NEAR(q, J[1] * J[1] / sigma, 1e-6 * q);
  EXPECT_NEAR(s->joule_loss, I * I * R / 4, 1e-6 * I * I * R);
  no_shell_coils = 0;
}

// A coil of rectangular section along x: face 1 at y = 0, face 3 at y = W,
// face 4 at z = 0, face 2 at z = H; some quads turned over as a mesher may
// write them.
struct CoilModel {
  explicit CoilModel(bool mixed)
      : grid(3, 2, 2, 0.02, 0.005, 0.004,
             [](int32_t, int32_t, int32_t) { return &mat_properties[0]; }) {
    for (int32_t a = 0; a < 3; ++a)
      for (int32_t b = 0; b < 2; ++b) {
        const bool flip = mixed && (a + b) % 2 == 1;
        // axis 1 (y): cells over (z, x); axis 2 (z): cells over (x, y).
        grid.add_quad(1, 0, b, a, 11, flip);
        grid.add_quad(1, 2, b, a, 13, !flip);
        grid.add_quad(2, 0, a, b, 14, flip);
        grid.add_quad(2, 2, a, b, 12, !flip);
      }
    grid.install();
  }
  ConductorGrid grid;
};

TEST_F(ConductorSourceTest,
       SurfaceCoilCarriesItsCurrentThroughEverySectionInEitherFaceOrientation) {
  const int32_t threads_before = parallel_threads;
  for (bool mixed : {false, true})
    for (double I : {250.0, -40.0}) {
      SCOPED_TRACE(std::to_string(mixed) + " " + std::to_string(I));
      // The node potentials are set by a team of threads: the result must
      // not depend on it.
      parallel_threads = I > 0.0 ? 1 : 4;
      free_field_sources();
      CoilModel coil(mixed);
      _FIELD_SOURCE* s = new_source(SOURCE_SDEFCOIL, 4, 1);
      _SOURCE_OPS ops = ops_of(SOURCE_SDEFCOIL);
      s->ops = &ops;
      _SDEFCOIL_PART& part = conductor_source(s)->sdefcoil[0];
      part = {1, {11, 12, 13, 14}, I, 0.0};
      setup_sdefcoil_sources();
      // The current runs along (face 4 -> 2) x (face 1 -> 3) = z x y = -x.
      for (int32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(-section_flux(s, &part, coil.grid, i, nullptr), I, 1e-9 * std::fabs(I));
      // Discretely divergence-free: integral of grad N_k . J vanishes at
      // every node but those of the two open ends.
      for (int32_t n = 0; n < no_nodes; ++n) {
        const _NODE* node = &nodes[n];
        if (node->position.x < 1e-9 || node->position.x > 0.06 - 1e-9) continue;
        double r = 0.0, scale = 0.0;
        for (int32_t e = 0; e < no_v_elements; ++e) {
          const _V_ELEMENT* element = &v_elements[e];
          int32_t local = -1;
          for (int32_t m = 0; m < 8; ++m)
            if (element->nodes[m] == node) local = m;
          if (local < 0) continue;
          const _GAUSS_RULE* rule = *element->type->gauss_rule;
          for (int32_t p = 0; p < rule->point_count; ++p) {
            const double a = rule->coordinates[0][p], b = rule->coordinates[1][p],
                         c = rule->coordinates[2][p];
            MY_POINT grad[MAX_ELEMENT_NODES];
            const double det = element_global_gradients(element, a, b, c, grad);
            double J[3], q;
            sdefcoil_point_current(s, &part, 1.0, element, a, b, c, nullptr, J, &q, 0);
            const double term =
                det * rule->weights[p] *
                (grad[local].x * J[0] + grad[local].y * J[1] + grad[local].z * J[2]);
            r += term;
            scale += std::fabs(det * rule->weights[p] * std::hypot(J[0], J[1], J[2]) * 100.0);
          }
        }
        EXPECT_NEAR(r, 0.0, 1e-12 * scale) << n;
      }
    }
  parallel_threads = threads_before;
}

// A straight bar of 64 x 8 x 8 cells, enough for the post-processing walks
// over the source points to run on a team: its loss is I^2 L / (sigma A)
// (the current is uniform), and the losses and element heats, static and
// cycle means, are the same bits for any thread count. Both a surface coil
// and an element current given as a density (ELMCUR option 1, which takes
// each element's IN-face area while the team runs) carry I along x.
TEST_F(ConductorSourceTest, SourceLossesAndElementHeatsAreTheSameForAnyThreadCount) {
  const int32_t threads_before = parallel_threads;
  const int32_t nx = 64, ny = 8, nz = 8;
  const double h = 0.001, I = 120.0, sigma = 5.8e7;
  ConductorGrid grid(nx, ny, nz, h, h, h,
                     [](int32_t, int32_t, int32_t) { return &mat_properties[0]; });
  for (int32_t x = 0; x < nx; ++x) {
    for (int32_t z = 0; z < nz; ++z) {
      grid.add_quad(1, 0, z, x, 11, false);
      grid.add_quad(1, ny, z, x, 13, true);
    }
    for (int32_t y = 0; y < ny; ++y) {
      grid.add_quad(2, 0, x, y, 14, false);
      grid.add_quad(2, nz, x, y, 12, true);
    }
  }
  grid.install();
  const double expected = I * I * (nx * h) / (sigma * (ny * h) * (nz * h));
  for (int32_t kind : {SOURCE_SDEFCOIL, SOURCE_ELMCUR}) {
    SCOPED_TRACE(kind);
    free_field_sources();
    _FIELD_SOURCE* s = new_source(kind, 4, 1);
    _SOURCE_OPS ops = ops_of(kind);
    s->ops = &ops;
    if (kind == SOURCE_SDEFCOIL) {
      conductor_source(s)->sdefcoil[0] = {1, {11, 12, 13, 14}, I, sigma};
      setup_sdefcoil_sources();
    } else {
      // IN face 6 (x = 0 side), OUT face 4, the density I / A.
      conductor_source(s)->elmcur[0] = {6, 4, I / (ny * h * nz * h), sigma, 1};
    }
    double serial_loss = 0.0;
    std::vector<double> serial_heat;
    for (int32_t threads : {1, 2, 7}) {
      parallel_threads = threads;
      s->joule_loss = 0.0;
      accumulate_source_joule_loss();
      const double loss = s->joule_loss;
      std::vector<double> heat(static_cast<size_t>(no_v_elements), 0.0);
      s->joule_loss = 0.0;
      add_source_joule_heat(heat.data());
      EXPECT_EQ(s->joule_loss, loss) << threads << " threads";
      if (threads == 1) {
        EXPECT_NEAR(loss, expected, 1e-9 * expected);
        serial_loss = loss;
        serial_heat = heat;
      } else {
        EXPECT_EQ(loss, serial_loss) << threads << " threads";
        EXPECT_TRUE(heat == serial_heat) << threads << " threads";
      }
    }
    // The cycle mean of an AC state of amplitudes 1 (real) and 0.5
    // (imaginary): (1 + 0.25) / 2 of the loss at 1.
    double real = 1.0, imaginary = 0.5;
    const _AC_SOLUTION_DATA ac = {2 * M_PI * 50.0, 0, nullptr, &real, &imaginary};
    std::vector<double> serial_cycle;
    for (int32_t threads : {1, 2, 7}) {
      parallel_threads = threads;
      std::vector<double> heat(static_cast<size_t>(no_v_elements), -1.0);
      s->joule_loss = 0.0;
      source_joule_heat_cycle(heat.data(), &ac);
      if (threads == 1) {
        EXPECT_NEAR(s->joule_loss, 0.625 * expected, 1e-9 * expected);
        serial_loss = s->joule_loss;
        serial_cycle = heat;
      } else {
        EXPECT_EQ(s->joule_loss, serial_loss) << threads << " threads";
        EXPECT_TRUE(heat == serial_cycle) << threads << " threads";
      }
    }
  }
  parallel_threads = threads_before;
}

TEST_F(ConductorSourceTest, SurfaceCoilRefusesMissingAndStrayFaces) {
  {
    CoilModel coil(false);
    _FIELD_SOURCE* s = new_source(SOURCE_SDEFCOIL, 4, 1);
    conductor_source(s)->sdefcoil[0] = {1, {21, 22, 23, 24}, 1.0, 0.0};
    EXPECT_EQ(failure_of<std::logic_error>([] { setup_sdefcoil_sources(); }),
              "SDEFCOIL: SMATs are not found!\n");
  }
  free_field_sources();
  {
    // Face 2 names a set that holds only a quad of another body: the x = 3
    // end, no coil cell.
    ConductorGrid grid(4, 2, 2, 1.0, 1.0, 1.0, [](int32_t i, int32_t, int32_t) {
      return i < 3 ? &mat_properties[0] : &mat_properties[1];
    });
    for (int32_t a = 0; a < 3; ++a)
      for (int32_t b = 0; b < 2; ++b) {
        grid.add_quad(1, 0, b, a, 11, false);
        grid.add_quad(1, 2, b, a, 13, false);
        grid.add_quad(2, 0, a, b, 14, false);
      }
    grid.add_quad(0, 4, 0, 0, 12, false);
    grid.install();
    _FIELD_SOURCE* s = new_source(SOURCE_SDEFCOIL, 4, 1);
    conductor_source(s)->sdefcoil[0] = {1, {11, 12, 13, 14}, 1.0, 0.0};
    const std::string text = failure_of<std::logic_error>([] { setup_sdefcoil_sources(); });
    EXPECT_NE(text.find("4-th series, 1-th part, 2-th face"), std::string::npos) << text;
    EXPECT_NE(
        text.find("No surface element of SMAT_ID 12 bounds an element of the coil (MAT_ID 1)"),
        std::string::npos)
        << text;
  }
}

// Faces 1 and 3, and faces 2 and 4, bound the coil on opposite sides; any
// other order would run without a sign and give a wrong current.
TEST_F(ConductorSourceTest, SurfaceCoilRefusesFacePairsThatAreNotOpposite) {
  const struct {
    int32_t ids[4];
    const char* pair;
  } rows[] = {
      // inner, outer, bottom, top: faces 1 and 3 meet along an edge.
      {{11, 13, 14, 12}, "Faces 1 and 3 (SMAT_IDs 11 and 14) share node"},
      {{11, 12, 14, 13}, "Faces 1 and 3 (SMAT_IDs 11 and 14) share node"},
      {{12, 11, 13, 14}, "Faces 1 and 3 (SMAT_IDs 12 and 13) share node"},
      // 1 and 3 opposite, 2 and 4 one set.
      {{11, 12, 13, 12}, "Faces 2 and 4 (SMAT_IDs 12 and 12) share node"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pair);
    free_field_sources();
    CoilModel coil(false);
    _FIELD_SOURCE* s = new_source(SOURCE_SDEFCOIL, 4, 1);
    conductor_source(s)->sdefcoil[0] = {
        1, {row.ids[0], row.ids[1], row.ids[2], row.ids[3]}, 1.0, 0.0};
    const std::string text = failure_of<std::logic_error>([] { setup_sdefcoil_sources(); });
    EXPECT_NE(text.find("4-th series, 1-th part"), std::string::npos) << text;
    EXPECT_NE(text.find(row.pair), std::string::npos) << text;
    EXPECT_NE(text.find("inner, top, outer, bottom"), std::string::npos) << text;
  }
}

// Two coils end to end along x (materials 1 and 2) whose faces are tagged
// together, one set per face kind, as a mesher's physical groups of a
// many-legged coil are: each part takes the faces of its own cells, and the
// potentials equal those of the same coils with their faces split per part.
TEST_F(ConductorSourceTest, SurfaceCoilPartsSharingFaceSetsTakeTheirOwnFaces) {
  std::vector<double> split_potentials;
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "split");
    free_field_sources();
    ConductorGrid grid(6, 2, 2, 0.02, 0.005, 0.004, [](int32_t i, int32_t, int32_t) {
      return i < 3 ? &mat_properties[0] : &mat_properties[1];
    });
    for (int32_t a = 0; a < 6; ++a)
      for (int32_t b = 0; b < 2; ++b) {
        const int32_t offset = shared || a < 3 ? 0 : 10;
        grid.add_quad(1, 0, b, a, 11 + offset, false);
        grid.add_quad(1, 2, b, a, 13 + offset, true);
        grid.add_quad(2, 0, a, b, 14 + offset, false);
        grid.add_quad(2, 2, a, b, 12 + offset, true);
      }
    grid.install();
    _FIELD_SOURCE* s = new_source(SOURCE_SDEFCOIL, 1, 2);
    _SOURCE_OPS ops = ops_of(SOURCE_SDEFCOIL);
    s->ops = &ops;
    conductor_source(s)->list.entries[1].key_material = air();
    _SDEFCOIL_PART* parts = conductor_source(s)->sdefcoil;
    const int32_t second = shared ? 0 : 10;
    parts[0] = {1, {11, 12, 13, 14}, 250.0, 0.0};
    parts[1] = {2, {11 + second, 12 + second, 13 + second, 14 + second}, -40.0, 0.0};
    setup_sdefcoil_sources();
    for (int32_t i = 0; i < 3; ++i)
      EXPECT_NEAR(-section_flux(s, &parts[0], grid, i, nullptr), 250.0, 1e-9 * 250.0);
    for (int32_t i = 3; i < 6; ++i)
      EXPECT_NEAR(-section_flux(s, &parts[1], grid, i, nullptr, air()), -40.0, 1e-9 * 40.0);
    // Every node's coil potentials, in node and link order.
    std::vector<double> potentials;
    for (int32_t n = 0; n < no_nodes; ++n) {
      const _UNKNOWN_LIST* list = nodes[n].unknowns;
      for (uint32_t m = 0; list != nullptr && m < list->count; ++m) {
        potentials.push_back(list->links[m].code);
        potentials.push_back(list->links[m].coefficient);
      }
      // No node beyond the shared end plane x = 0.06 belongs to part 1.
      if (nodes[n].position.x > 0.06 + 1e-9) {
        EXPECT_EQ(find_unknown_link(list, 10000), nullptr) << n;
      }
    }
    if (!shared)
      split_potentials = potentials;
    else
      EXPECT_EQ(potentials, split_potentials);
  }
}

TEST_F(ConductorSourceTest, DistanceToTriangleJudgesBehindByLength) {
  // A triangle 0.1 m wide: a point 0.5 mm behind it is behind it, whatever
  // the triangle's size (the tolerance is 0.1 mm).
  const MY_POINT a = {0, 0, 0}, b = {0.1, 0, 0}, c = {0, 0.1, 0};
  EXPECT_EQ(distance_to_triangle(a, b, c, {0.02, 0.02, -5e-4}, 1e-4), -999999.0);
  EXPECT_NEAR(distance_to_triangle(a, b, c, {0.02, 0.02, -5e-5}, 1e-4), 5e-5, 1e-15);
  EXPECT_NEAR(distance_to_triangle(a, b, c, {0.02, 0.02, 0.3}, 1e-4), 0.3, 1e-15);
  // Beyond a corner and beyond an edge.
  EXPECT_NEAR(distance_to_triangle(a, b, c, {0.2, 0.0, 0.0}, 1e-4), 0.1, 1e-15);
  EXPECT_NEAR(distance_to_triangle(a, b, c, {0.1, 0.1, 0.0}, 1e-4), std::sqrt(0.005), 1e-15);
  EXPECT_NEAR(distance_to_triangle(a, b, c, {0.05, -0.03, 0.04}, 1e-4), 0.05, 1e-15);
}

// Smallest positive distance over every triangle, as the set-up once scanned.
double scanned_distance(const std::vector<COIL_TRIANGLE>& triangles, const MY_POINT& p) {
  double best = 999999.0;
  for (const COIL_TRIANGLE& t : triangles) {
    const double d = distance_to_triangle(t.a, t.b, t.c, p, distance_judge);
    if (d > 0.0 && d < best) best = d;
  }
  return best;
}

TEST_F(ConductorSourceTest, TriangleGridFindsExactlyTheNearestFaceOfAScanOfEveryTriangle) {
  ConductorGrid grid(8, 6, 5, 0.01, 0.01, 0.01,
                     [](int32_t, int32_t, int32_t) { return &mat_properties[0]; });
  std::mt19937 random(20261218);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Moved nodes give warped quadrilaterals and triangles of every slant;
  // the z = 0 plane stays flat so that points under it are behind it all.
  for (int32_t i = 0; i <= 8; ++i)
    for (int32_t j = 0; j <= 6; ++j)
      for (int32_t k = 0; k <= 5; ++k) {
        MY_POINT& q = grid.node(i, j, k)->position;
        q.x += 0.004 * (unit(random) - 0.5);
        q.y += 0.004 * (unit(random) - 0.5);
        if (k > 0) q.z += 0.004 * (unit(random) - 0.5);
      }
  for (int32_t a = 0; a < 8; ++a)
    for (int32_t b = 0; b < 6; ++b) grid.add_quad(2, 0, a, b, 21, false);
  // Three walls, each quadrilateral in a random orientation: many points
  // are behind the nearest wall and must find a farther one.
  for (int32_t a = 0; a < 6; ++a)
    for (int32_t b = 0; b < 5; ++b) grid.add_quad(0, 8, a, b, 22, unit(random) < 0.5);
  for (int32_t a = 0; a < 5; ++a)
    for (int32_t b = 0; b < 8; ++b) grid.add_quad(1, 0, a, b, 22, unit(random) < 0.5);
  for (int32_t a = 0; a < 8; ++a)
    for (int32_t b = 0; b < 6; ++b) grid.add_quad(2, 5, a, b, 22, unit(random) < 0.5);
  grid.install();

  // Corners (1, 2, 3), (1, 3, 4), and turned over.
  {
    const _S_ELEMENT* quad = &input_s_elements[0];
    std::vector<COIL_TRIANGLE> t;
    append_face_triangles(quad, false, t);
    append_face_triangles(quad, true, t);
    ASSERT_EQ(t.size(), 4u);
    const MY_POINT* n[4];
    for (int32_t k = 0; k < 4; ++k) n[k] = &quad->nodes[k]->position;
    const MY_POINT* expected[4][3] = {
        {n[0], n[1], n[2]}, {n[0], n[2], n[3]}, {n[0], n[2], n[1]}, {n[0], n[3], n[2]}};
    for (int32_t i = 0; i < 4; ++i) {
      const MY_POINT* got[3] = {&t[i].a, &t[i].b, &t[i].c};
      for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(got[k]->x, expected[i][k]->x) << i << " " << k;
        EXPECT_EQ(got[k]->y, expected[i][k]->y) << i << " " << k;
        EXPECT_EQ(got[k]->z, expected[i][k]->z) << i << " " << k;
      }
    }
  }

  std::vector<COIL_TRIANGLE> floor_set, wall_set;
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT* s = &input_s_elements[i];
    if (s->material.code == 21) append_face_triangles(s, false, floor_set);
    if (s->material.code == 22) append_face_triangles(s, unit(random) < 0.5, wall_set);
  }
  ASSERT_EQ(floor_set.size(), 96u);
  ASSERT_EQ(wall_set.size(), 236u);
  // The side of the floor its triangles face away from.
  const MY_POINT& fa = floor_set[0].a;
  const double up = (floor_set[0].b.x - fa.x) * (floor_set[0].c.y - fa.y) -
                    (floor_set[0].b.y - fa.y) * (floor_set[0].c.x - fa.x);
  const double behind = up > 0.0 ? -1.0 : 1.0;

  std::vector<MY_POINT> points;
  // Around and inside the box, half its size beyond every side.
  for (int32_t i = 0; i < 3000; ++i)
    points.push_back(
        {-0.04 + 0.16 * unit(random), -0.03 + 0.12 * unit(random), -0.025 + 0.1 * unit(random)});
  // Far outside, up to 100 m away.
  for (int32_t i = 0; i < 300; ++i) {
    const double r = std::pow(10.0, 2.0 * unit(random)), phi = 6.283185307179586 * unit(random);
    const double cz = 2.0 * unit(random) - 1.0, sz = std::sqrt(1.0 - cz * cz);
    points.push_back(
        {0.04 + r * sz * std::cos(phi), 0.03 + r * sz * std::sin(phi), 0.025 + r * cz});
  }
  // Behind every floor triangle, near and far.
  const size_t first_behind = points.size();
  for (int32_t i = 0; i < 300; ++i)
    points.push_back({0.08 * unit(random), 0.06 * unit(random),
                      behind * (0.001 + (i % 2 == 0 ? 0.05 : 50.0) * unit(random))});

  const COIL_TRIANGLE_GRID floor_grid(floor_set, distance_judge),
      wall_grid(wall_set, distance_judge);
  int32_t far_hits = 0, walls_beyond = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const MY_POINT& p = points[i];
    const double floor_scan = scanned_distance(floor_set, p),
                 wall_scan = scanned_distance(wall_set, p);
    ASSERT_EQ(floor_grid.nearest(p), floor_scan)
        << i << " (" << p.x << ", " << p.y << ", " << p.z << ")";
    ASSERT_EQ(wall_grid.nearest(p), wall_scan)
        << i << " (" << p.x << ", " << p.y << ", " << p.z << ")";
    if (i >= first_behind) {
      EXPECT_EQ(floor_scan, 999999.0) << i;
    }
    if (floor_scan == 999999.0) ++far_hits;
    if (wall_scan > 0.05 && wall_scan < 999999.0) ++walls_beyond;
  }
  // The points do reach the cases they are meant for.
  EXPECT_GE(far_hits, 300);
  EXPECT_GT(walls_beyond, 100);
  EXPECT_EQ(COIL_TRIANGLE_GRID({}, distance_judge).nearest({0.0, 0.0, 0.0}), 999999.0);
}

TEST_F(ConductorSourceTest, ElementCurrentCarriesCurrentOnEverySection) {
  ConductorGrid grid(3, 2, 1, 0.01, 0.004, 0.003,
                     [](int32_t, int32_t, int32_t) { return &mat_properties[0]; });
  grid.install();
  for (int32_t option : {0, 1}) {
    SCOPED_TRACE(option);
    free_field_sources();
    _FIELD_SOURCE* s = new_source(SOURCE_ELMCUR, 2, 1);
    _SOURCE_OPS ops = ops_of(SOURCE_ELMCUR);
    s->ops = &ops;
    _ELMCUR_PART& part = conductor_source(s)->elmcur[0];
    // IN face 6 (a = -1), OUT face 4 (a = +1): along +x.
    part = {6, 4, 7.5, 0.0, option};
    const double per_element = option == 1 ? 7.5 * 0.004 * 0.003 : 7.5;
    for (int32_t i = 0; i < 3; ++i)
      EXPECT_NEAR(section_flux(s, &part, grid, i, nullptr), 2 * per_element, 1e-9 * per_element);
    // Reversed faces reverse the current; equal faces carry none.
    part = {4, 6, 7.5, 0.0, option};
    EXPECT_NEAR(section_flux(s, &part, grid, 1, nullptr), -2 * per_element, 1e-9 * per_element);
    part = {4, 4, 7.5, 0.0, option};
    EXPECT_EQ(section_flux(s, &part, grid, 1, nullptr), 0.0);
  }
}

TEST_F(ConductorSourceTest, FacePairTablesCarryOneAmpereFromFaceToFace) {
  // Circulation of e_out - e_in around face 1 and face k, outward: the
  // flux out of each face.
  double v[MAX_ELEMENT_EDGES];
  ASSERT_TRUE(face_pair_current(HEXA_N8E12, 1, 2, v));
  EXPECT_EQ(v[0], 1.0);
  EXPECT_EQ(v[3], 1.0);
  ASSERT_TRUE(face_pair_current(HEXA_N8E12, 2, 1, v));
  EXPECT_EQ(v[0], -1.0);
  EXPECT_FALSE(face_pair_current(HEXA_N27E54, 1, 2, v));
  EXPECT_FALSE(face_pair_current(TETRA_N10E6, 1, 2, v));
  // An element of a type without a table cannot carry the part.
  TestElement te(v_element_types[HEXA_N27E54], [](const double* r) {
    return MY_POINT{r[0], r[1], r[2]};
  });
  te.element.number = 12;
  _ELMCUR_PART part = {1, 2, 1.0, 0.0, 0};
  EXPECT_NE(failure_of<std::logic_error>([&] {
              elmcur_edge_current_density(&part, &te.element, 1.0, v);
            }).find("no face-pair current table"),
            std::string::npos);
  TestElement tet(v_element_types[TETRA_N4E6], [](const double* r) {
    return MY_POINT{r[0], r[1], r[2]};
  });
  part = {1, 6, 1.0, 0.0, 0};
  EXPECT_NE(failure_of<std::logic_error>([&] {
              elmcur_edge_current_density(&part, &tet.element, 1.0, v);
            }).find("fewer faces"),
            std::string::npos);
}

// J = (x, 0, 0): div J = 1, so the regularization has work to do.
void divergent_current(_FIELD_SOURCE*, const void*, double scale, const _V_ELEMENT* element,
                       double a, double b, double c, const double*, double* J, double* q, int32_t) {
  MY_POINT x;
  element_local_to_global(element, a, b, c, &x);
  J[0] = scale * x.x;
  J[1] = J[2] = 0.0;
  *q = 0.0;
}

// Integral of grad N_k . (J - grad psi) at every node with a
// regularization unknown, against the size of its terms.
void expect_weakly_divergence_free(_FIELD_SOURCE* s, const void* part) {
  for (int32_t n = 0; n < no_nodes; ++n) {
    const _NODE* node = &nodes[n];
    if (node->unknowns == nullptr || node->unknowns->count == 0) continue;
    double r = 0.0, size = 0.0;
    for (int32_t e = 0; e < no_v_elements; ++e) {
      const _V_ELEMENT* element = &v_elements[e];
      int32_t local = -1;
      for (int32_t m = 0; m < 8; ++m)
        if (element->nodes[m] == node) local = m;
      if (local < 0 || element->material.property != &mat_properties[0]) continue;
      const _GAUSS_RULE* rule = *element->type->gauss_rule;
      for (int32_t p = 0; p < rule->point_count; ++p) {
        const double a = rule->coordinates[0][p], b = rule->coordinates[1][p],
                     c = rule->coordinates[2][p];
        MY_POINT grad[MAX_ELEMENT_NODES];
        const double f = element_global_gradients(element, a, b, c, grad) * rule->weights[p];
        double J[3], q;
        s->ops->point(s, part, 1.0, element, a, b, c, nullptr, J, &q, 0);
        subtract_regularization_gradient(s, element, a, b, c, 1.0, J);
        const double t = f * (grad[local].x * J[0] + grad[local].y * J[1] + grad[local].z * J[2]);
        r += t;
        size += std::fabs(f * std::hypot(grad[local].x, grad[local].y, grad[local].z) *
                          std::hypot(J[0], J[1], J[2]));
      }
    }
    EXPECT_NEAR(r, 0.0, 1e-6 * size) << n;
  }
}

// The potential is solved on the job's threads (outside a time step too):
// on four it removes the divergence as on one, and agrees with the
// one-thread potential to the solve's tolerance.
TEST_F(ConductorSourceTest, RegularizationMakesTheCurrentWeaklyDivergenceFree) {
  std::vector<double> serial_psi;
  for (int32_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    set_thread_settings(threads, 0, threads);
    free_field_sources();
    // All conductor: the outer nodes hold psi = 0.
    ConductorGrid grid(12, 6, 6, 0.01, 0.01, 0.01,
                       [](int32_t, int32_t, int32_t) { return &mat_properties[0]; });
    grid.install();
    _FIELD_SOURCE* s = new_source(SOURCE_ELMCUR, 1, 1);
    s->index = 3;
    _SOURCE_OPS ops = {nullptr, divergent_current};
    s->ops = &ops;
    conductor_source(s)->elmcur[0] = {1, 2, 1.0, 0.0, 0};
    count_conductor_regularization_unknowns();
    EXPECT_EQ(s->regularization_unknowns, 11u * 5u * 5u);
    EXPECT_NE(find_unknown_link(grid.node(1, 1, 1)->unknowns, 1003), nullptr);
    EXPECT_EQ(grid.node(0, 1, 1)->unknowns, nullptr);
    double dummy = 0.0;
    regularize_conductor_source_vector(s, &dummy, 0);
    EXPECT_EQ(parallel_state, 0);
    expect_weakly_divergence_free(s, &conductor_source(s)->elmcur[0]);
    std::vector<double> psi;
    for (int32_t n = 0; n < no_nodes; ++n) {
      const _UNKNOWN_LINK* link = find_unknown_link(nodes[n].unknowns, 1003);
      psi.push_back(link != nullptr ? link->coefficient : 0.0);
    }
    if (threads == 1) {
      serial_psi = psi;
      continue;
    }
    double largest = 0.0;
    for (double v : serial_psi) largest = std::max(largest, std::fabs(v));
    ASSERT_GT(largest, 0.0);
    for (size_t i = 0; i < psi.size(); ++i) EXPECT_NEAR(psi[i], serial_psi[i], 1e-7 * largest) << i;
  }
}

TEST_F(ConductorSourceTest, RegularizationHoldsOneNodeOfAConductorWithoutHeldNodes) {
  // A conductor inside the air: none of its nodes lies on the boundary.
  ConductorGrid grid(4, 4, 4, 0.01, 0.01, 0.01, [](int32_t i, int32_t j, int32_t k) {
    return i >= 1 && i <= 2 && j >= 1 && j <= 2 && k >= 1 && k <= 2 ? &mat_properties[0]
                                                                    : &mat_properties[1];
  });
  grid.install();
  _FIELD_SOURCE* s = new_source(SOURCE_ELMCUR, 1, 1);
  _SOURCE_OPS ops = {nullptr, divergent_current};
  s->ops = &ops;
  conductor_source(s)->elmcur[0] = {1, 2, 1.0, 0.0, 0};
  count_conductor_regularization_unknowns();
  EXPECT_EQ(s->regularization_unknowns, 27u - 1u);
  double dummy = 0.0;
  regularize_conductor_source_vector(s, &dummy, 0);
  for (int32_t n = 0; n < no_nodes; ++n) {
    if (nodes[n].unknowns == nullptr) continue;
    for (uint32_t j = 0; j < nodes[n].unknowns->count; ++j)
      EXPECT_TRUE(std::isfinite(nodes[n].unknowns->links[j].coefficient));
  }
  expect_weakly_divergence_free(s, &conductor_source(s)->elmcur[0]);
}

TEST_F(ConductorSourceTest, RegularizationLeavesADivergenceFreeCoilCurrentAlone) {
  // The right-hand side of psi is integrated by a team of threads: with one
  // or four the divergence-free coil current must come back unchanged.
  const int32_t threads_before = parallel_threads;
  for (int32_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    parallel_threads = threads;
    free_field_sources();
    CoilModel coil(true);
    _FIELD_SOURCE* s = new_source(SOURCE_SDEFCOIL, 4, 1);
    _SOURCE_OPS ops = ops_of(SOURCE_SDEFCOIL);
    s->ops = &ops;
    _SDEFCOIL_PART& part = conductor_source(s)->sdefcoil[0];
    part = {1, {11, 12, 13, 14}, 100.0, 0.0};
    setup_sdefcoil_sources();
    count_conductor_regularization_unknowns();
    ASSERT_GT(s->regularization_unknowns, 0u);
    double dummy = 0.0;
    regularize_conductor_source_vector(s, &dummy, 0);
    double J0[3], J1[3], q;
    const _V_ELEMENT* e = coil.grid.element(1, 1, 0);
    sdefcoil_point_current(s, &part, 1.0, e, 0.2, 0.1, -0.3, nullptr, J0, &q, 0);
    cg_iteration->regularization = 1;
    sdefcoil_point_current(s, &part, 1.0, e, 0.2, 0.1, -0.3, nullptr, J1, &q, 1);
    cg_iteration->regularization = 0;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(J1[i], J0[i], 1e-6 * std::hypot(J0[0], J0[1], J0[2]));
  }
  parallel_threads = threads_before;
}

}  // namespace
