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

}  // namespace
