// Flux linkages of pick-up paths against the closed forms of free space:
// coaxial loops (elliptic integrals), a thick ring's self-inductance,
// parallel straight filaments; and reciprocity M12 = M21.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "basic/coordinate_system.h"
#include "source/coil/coil_elements.h"
#include "source/coil/coil_inductance.h"
#include "source/coil/coil_source.h"
#include "source/coil/meshed_coil.h"
#include "support/coil_inductance_forms.h"

namespace {

// A COIL source record over caller-owned entries.
struct COIL {
  std::vector<_FIELD_PARAMETER> entries;
  std::vector<int32_t> types;
  _COIL_SOURCE record{};
  const _COIL_SOURCE* get() {
    record.element_count = static_cast<int32_t>(entries.size());
    record.entries = entries.data();
    record.element_types = types.data();
    return &record;
  }
  void add(COIL_ELEMENT* e, int32_t type, const _COORDINATE_SYSTEM* cs, int32_t ndiv = 0, int32_t ix = 0,
           int32_t iy = 0, int32_t iz = 0) {
    entries.push_back({e, cs, ndiv, ix, iy, iz});
    types.push_back(type);
  }
};

double linkage(COIL& field, COIL& winding) {
  int64_t evaluations = 0;
  const double v = coil_winding_flux_linkage(field.get(), winding.get(), 1, &evaluations);
  EXPECT_GT(evaluations, 0);
  return v;
}

// A frame whose z axis is (0, -1, 0): the axis of an arc turned by beta =
// 90 degrees about x.
_COORDINATE_SYSTEM turned_frame() {
  _COORDINATE_SYSTEM cs = global_coordinate;
  cs.coord_id = 5;
  cs.type = COORDINATE_CARTESIAN;
  const double ex[3] = {1, 0, 0}, ez[3] = {0, -1, 0};
  EXPECT_TRUE(set_coordinate_axes(&cs, ex, ez));
  return cs;
}

TEST(CoilInductance, CoaxialFilamentLoopsLinkTheEllipticIntegralMutual) {
  const double R1 = 0.1, R2 = 0.06, d = 0.03;
  const double exact = coaxial_mutual_inductance(R1, R2, d);
  const _COORDINATE_SYSTEM turned = turned_frame();
  struct Case {
    const char* name;
    bool arc;        // the pick-up path as ARC- pieces instead of a LOOP-
    bool in_turned;  // the pair about the turned frame's axis
    int32_t pieces;
  };
  for (const Case& c : {Case{"LOOP- about z", false, false, 1}, Case{"four ARC- quarters", true, false, 4},
                        Case{"an ARC- turned by beta, the field loop in a turned frame", true, true, 1}}) {
    SCOPED_TRACE(c.name);
    Z_SYMMETRIC_LOOP source;
    source.current = 1.0;
    source.radius = R1;
    COIL field, winding;
    field.add(&source, COIL_TYPE_LOOP, c.in_turned ? &turned : &global_coordinate);
    Z_SYMMETRIC_LOOP loop;
    std::vector<ARC_ELEMENT> arcs(static_cast<size_t>(c.pieces));
    if (!c.arc) {
      loop.current = 1.0;
      loop.radius = R2;
      loop.center_z = d;
      winding.add(&loop, COIL_TYPE_LOOP, &global_coordinate, 12, 1, 1, 6);
    } else {
      for (int32_t k = 0; k < c.pieces; ++k) {
        ARC_ELEMENT& a = arcs[static_cast<size_t>(k)];
        a.current = 1.0;
        a.radius = R2;
        a.phi1 = -M_PI + k * 2 * M_PI / c.pieces;
        a.phi2 = a.phi1 + 2 * M_PI / c.pieces;
        if (c.in_turned) {
          a.beta = M_PI / 2;
          a.center[1] = -d;  // d along the turned frame's z axis
        } else {
          a.center[2] = d;
        }
        winding.add(&a, COIL_TYPE_ARC, &global_coordinate, 12 / c.pieces, 1, 1, 6);
      }
    }
    EXPECT_NEAR(linkage(field, winding) / exact, 1.0, 1e-9);
  }
}

// The ring's self-inductance as the mean over its section of the flux its
// own field links: the rule's error falls fast with its order (A is smooth
// through the section, its second derivative jumps only at the surface).
TEST(CoilInductance, ThickRingLinksItsSelfInductanceAndPairsAreReciprocal) {
  const double R = 0.015, w = 0.004;
  const double exact = ring_self_inductance(R, w, w);
  Z_SYMMETRIC_LOOP ring;
  ring.current = 1.0;
  ring.radius = R;
  ring.radial_w = ring.axial_w = w;
  COIL field;
  field.add(&ring, COIL_TYPE_LOOP, &global_coordinate);
  std::vector<double> errors;
  for (int32_t points : {4, 8}) {
    COIL winding;
    winding.add(&ring, COIL_TYPE_LOOP, &global_coordinate, 4, points, points, 2);
    errors.push_back(std::fabs(linkage(field, winding) / exact - 1.0));
  }
  EXPECT_LT(errors[1], 1e-4);
  EXPECT_LT(errors[1], errors[0]);

  // Two thick rings of different sections: each links the same flux in the
  // other's field.
  Z_SYMMETRIC_LOOP other;
  other.current = 3.0;  // turns: the linkage scales by both currents
  other.radius = 0.01;
  other.center_z = 0.012;
  other.radial_w = 0.002;
  other.axial_w = 0.003;
  COIL a, b, a_path, b_path;
  a.add(&ring, COIL_TYPE_LOOP, &global_coordinate);
  b.add(&other, COIL_TYPE_LOOP, &global_coordinate);
  a_path.add(&ring, COIL_TYPE_LOOP, &global_coordinate, 4, 6, 6, 2);
  b_path.add(&other, COIL_TYPE_LOOP, &global_coordinate, 4, 6, 6, 2);
  const double m12 = linkage(a, b_path), m21 = linkage(b, a_path);
  EXPECT_NEAR(m12 / m21, 1.0, 1e-6);
  EXPECT_NEAR(m12 / (3.0 * coaxial_mutual_inductance(R, 0.01, 0.012)), 1.0, 2e-2);
}

// Two thin parallel bars 0.2 m long, 0.05 m apart, as GCE- paths in each
// other's field, one rule fixed and one adaptive along the path (INT_Z 0).
TEST(CoilInductance, ParallelBarsLinkTheFilamentMutualWithEitherRule) {
  const double l = 0.2, d = 0.05, half = 1e-5;
  auto bar = [&](double x) {
    GENERAL_CURRENT_ELEMENT b;
    b.current = 1.0;
    b.start[0] = b.end[0] = x;
    b.end[2] = l;
    b.w1[0] = half;
    b.w2[1] = half;
    EXPECT_TRUE(complete_gce_geometry(&b));
    return b;
  };
  GENERAL_CURRENT_ELEMENT one = bar(0.0), two = bar(d);
  const double exact = parallel_filaments_mutual_inductance(l, d);
  for (int32_t int_z : {8, 0}) {
    SCOPED_TRACE(int_z);
    COIL field, path;
    field.add(&one, COIL_TYPE_GCE, &global_coordinate);
    path.add(&two, COIL_TYPE_GCE, &global_coordinate, 4, 1, 1, int_z);
    EXPECT_NEAR(linkage(field, path) / exact, 1.0, 1e-5);
  }
}

TEST(CoilInductance, EntriesThatAreNoPickUpPathLinkNothing) {
  Z_SYMMETRIC_LOOP loop;
  loop.current = 1.0;
  loop.radius = 0.1;
  COIL field;
  field.add(&loop, COIL_TYPE_LOOP, &global_coordinate);
  INFINITE_LINE line;
  line.current = 1.0;
  int64_t evaluations = 0;
  const _FIELD_PARAMETER field_entry{&loop, &global_coordinate, 0, 0, 0, 0};
  const _FIELD_PARAMETER line_entry{&line, &global_coordinate, 4, 1, 1, 1};
  EXPECT_EQ(coil_entry_flux_linkage(field.get(), field_entry, COIL_TYPE_LOOP, 1, &evaluations), 0.0);
  EXPECT_EQ(coil_entry_flux_linkage(field.get(), line_entry, COIL_TYPE_LINE, 1, &evaluations), 0.0);
  EXPECT_EQ(evaluations, 0);
  // A rule of more points than the largest Gauss rule is refused, not read
  // past the table.
  const _FIELD_PARAMETER too_fine{&loop, &global_coordinate, 4, 13, 1, 1};
  EXPECT_THROW(coil_entry_flux_linkage(field.get(), too_fine, COIL_TYPE_LOOP, 1, &evaluations),
               std::invalid_argument);
}


// A ring of n hexahedral sectors (radii a to b, height h) as a meshed coil
// of current I: sector k from the half-plane at 2 pi k / n to the next,
// counter-clockwise seen from +z. bottom_reversed gives each sector its
// bottom face in the opposite sense (the stored J and the map's
// determinant both change sign; the current that flows does not).
MESHED_COIL ring_coil(int32_t n, double a, double b, double h, double I, bool bottom_reversed) {
  MESHED_COIL coil;
  coil.current = I;
  const double r[4] = {a, b, b, a}, z[4] = {-h / 2, -h / 2, h / 2, h / 2};
  const int32_t order[2][4] = {{0, 1, 2, 3}, {0, 3, 2, 1}};
  for (int32_t k = 0; k < n; ++k) {
    _COIL_MESH_ELEMENT e{};
    e.number = k + 1;
    for (int32_t face = 0; face < 2; ++face) {
      const double phi = 2 * M_PI * (k + face) / n;
      for (int32_t c = 0; c < 4; ++c) {
        const int32_t q = order[bottom_reversed ? 1 : 0][c];
        e.node[4 * face + c] = {r[q] * std::cos(phi), r[q] * std::sin(phi), z[q]};
      }
    }
    e.kind = classify_coil_hexahedron(e.node);
    e.J = uniform_coil_current_density(e.node, I);
    coil.elements.push_back(e);
  }
  return coil;
}

// A meshed pick-up ring in a uniform field Bz: every filament of a sector
// is a regular n-gon of the circumradius r where it starts, area (n / 2)
// sin(2 pi / n) r^2, and the current spreads evenly over r in [a, b]:
//   linkage = I Bz (n / 2) sin(2 pi / n) (a^2 + a b + b^2) / 3,
// exact with two Gauss points a direction (A linear, the map trilinear),
// whichever sense the sectors' bottom faces have. In the field of a
// filament loop the ring links what the loop links in the ring's own
// field (reciprocity, the ring's closed-form field against the loop's
// kernel).
TEST(CoilInductance, MeshedPickUpRingLinksTheUniformFieldsFluxAndIsReciprocal) {
  const int32_t n = 8;
  const double a = 0.013, b = 0.017, h = 0.004, I = 3.0, Bz = 0.5;
  const double exact = I * Bz * n / 2 * std::sin(2 * M_PI / n) * (a * a + a * b + b * b) / 3;
  UNIFORM_FIELD uniform;
  uniform.b[2] = Bz;
  COIL field;
  field.add(&uniform, COIL_TYPE_UNIF, &global_coordinate);
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    MESHED_COIL ring = ring_coil(n, a, b, h, I, reversed);
    ASSERT_EQ(ring.elements[0].kind, COIL_HEX_PLANE);
    COIL winding;
    winding.add(&ring, COIL_TYPE_MESH, &global_coordinate, 1, 2, 2, 2);
    EXPECT_NEAR(linkage(field, winding), exact, 1e-12 * exact);
  }

  Z_SYMMETRIC_LOOP loop;
  loop.current = 1.0;
  loop.radius = 0.03;
  loop.center_z = 0.01;
  MESHED_COIL ring = ring_coil(n, a, b, h, I, true);
  COIL loop_field, mesh_winding, mesh_field, loop_winding;
  loop_field.add(&loop, COIL_TYPE_LOOP, &global_coordinate);
  mesh_winding.add(&ring, COIL_TYPE_MESH, &global_coordinate, 1, 4, 4, 4);
  mesh_field.add(&ring, COIL_TYPE_MESH, &global_coordinate);
  loop_winding.add(&loop, COIL_TYPE_LOOP, &global_coordinate, 12, 1, 1, 6);
  const double m12 = linkage(loop_field, mesh_winding), m21 = linkage(mesh_field, loop_winding);
  EXPECT_GT(m12, 0.0);
  EXPECT_NEAR(m12, m21, 1e-6 * m21);
}

}  // namespace
