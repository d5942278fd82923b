// Forces on the pick-up entries of COIL sources.
#include "post/coil_forces.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/clock.h"
#include "basic/coordinate_system.h"
#include "basic/failure.h"
#include "fem/gauss_rules.h"
#include "fem/integrators.h"
#include "io/analysis_type.h"
#include "io/execution_control.h"
#include "io/files.h"
#include "io/post_settings.h"
#include "io/print_output.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "option/dynamic_motion/motion.h"
#include "post/b_integration.h"
#include "post/output_json.h"
#include "post/post_writers.h"
#include "source/coil/coil_assemblies.h"
#include "source/coil/coil_source.h"
#include "source/coil/coil_source_vector.h"
#include "source/coil/meshed_coil.h"
#include "source/conductor_sources.h"
#include "source/field_sources.h"
#include "source/source_services.h"
#include "source/surface_sources.h"
#include "property/mat_property.h"

namespace {

// The integration state of the present division, read by the integrands
// (the integrators take plain functions). The force pass runs in the job
// thread only.
struct FORCE_DIVISION {
  const _COORDINATE_SYSTEM* cs = nullptr;
  // Bars: base point, step along the axis, the two half-width vectors.
  double base[3], step[3], w1[3], w2[3];
  // Loops and arcs: mean radius, full widths, the angle of the division's
  // start and its span, and for arcs the centre and the frame angles.
  double radius, radial_w, axial_w, center_z, phi0, dphi;
  double center[3], alpha, beta;
  bool arc;
  // Meshed coils: the present hexahedron.
  const _COIL_MESH_ELEMENT* hexahedron;
};

struct FORCE_PASS {
  // The listed COIL sources (first pass) or none (second pass, the
  // magnetization's field).
  const std::vector<const _FIELD_SOURCE*>* coils = nullptr;
  // The motion of the coil whose force is integrated: its entries are at
  // rest, so each point is carried to where the motion puts it.
  const _MOTION* moved = nullptr;
  // The field of the mesh at the points of a moving coil is integrated for all its points
  // at once: a first sweep records them (mesh_points set, mesh_field null), a second one
  // takes their values in the same order.
  std::vector<MY_POINT>* mesh_points = nullptr;
  const std::vector<double>* mesh_field = nullptr;
  size_t mesh_cursor = 0;
  // Set for the torque of a moving coil: each point's force is taken as its moment
  // (x - torque_origin) x dF about this point.
  const double* torque_origin = nullptr;
  FORCE_DIVISION division;
  int64_t evaluations = 0;
};

FORCE_PASS pass;

void total_field(const double x[3], double B[3]) {
  const MY_POINT p{x[0], x[1], x[2]};
  if (pass.coils == nullptr) {
    B_integration_by_v_elements(1, p, B);
    return;
  }
  B[0] = B[1] = B[2] = 0.0;
  if (pass.mesh_points != nullptr) {
    if (pass.mesh_field == nullptr) {
      pass.mesh_points->push_back(p);
      return;
    }
    QVX_CHECK(pass.mesh_cursor < pass.mesh_points->size());
    const double* b = pass.mesh_field->data() + 3 * pass.mesh_cursor++;
    B[0] = b[0];
    B[1] = b[1];
    B[2] = b[2];
  }
  for (const _FIELD_SOURCE* s : *pass.coils) {
    MY_POINT b;
    coil_source_b_at(static_cast<const _COIL_SOURCE*>(s->kind_data), &p, &b);
    B[0] += s->amplitude * b.x;
    B[1] += s->amplitude * b.y;
    B[2] += s->amplitude * b.z;
  }
}

void cross_field(const double t_rest[3], const double x_rest[3], double* out) {
  double x[3] = {x_rest[0], x_rest[1], x_rest[2]}, t[3] = {t_rest[0], t_rest[1], t_rest[2]};
  move_point(x, pass.moved);
  rotate_vector(t, pass.moved);
  // A mesh that moves against the coils (MESH_MOTION_for_COIL) takes the coils' field in its
  // own frame, and its own field is known there only: the point goes where the mesh sees it,
  // and the force is that of the mesh frame, as every other result.
  const _MOTION* mesh = analysis_type.motion_coil != 0 && analysis_type.motion_deform == 0
                            ? global_motion
                            : nullptr;
  move_point_back(x, mesh);
  rotate_vector_back(t, mesh);
  double B[3];
  total_field(x, B);
  const double f[3] = {t[1] * B[2] - t[2] * B[1], t[2] * B[0] - t[0] * B[2],
                       t[0] * B[1] - t[1] * B[0]};
  if (pass.torque_origin != nullptr) {
    const double* o = pass.torque_origin;
    const double r[3] = {x[0] - o[0], x[1] - o[1], x[2] - o[2]};
    out[0] = r[1] * f[2] - r[2] * f[1];
    out[1] = r[2] * f[0] - r[0] * f[2];
    out[2] = r[0] * f[1] - r[1] * f[0];
  } else {
    out[0] = f[0];
    out[1] = f[1];
    out[2] = f[2];
  }
  ++pass.evaluations;
}

// dE x B at base + a w1 + b w2 + c dE, (a, b, c) in [-1, 1]^2 x [0, 1].
void bar_integrand(const MY_POINT* q, double* out) {
  const FORCE_DIVISION& d = pass.division;
  double local[3], x[3], t[3];
  for (int k = 0; k < 3; ++k) local[k] = d.base[k] + q->x * d.w1[k] + q->y * d.w2[k] + q->z * d.step[k];
  point_to_global(d.cs, local, x);
  vector_to_global(d.cs, d.step, t, nullptr);
  cross_field(t, x, out);
}

// v turned into the entry frame from an arc frame: by beta about x, then by
// alpha about z (the arc kernels' frame).
void from_arc_frame(double alpha, double beta, const double v[3], double out[3]) {
  const double y1 = v[1] * std::cos(beta) - v[2] * std::sin(beta);
  out[2] = v[1] * std::sin(beta) + v[2] * std::cos(beta);
  out[0] = v[0] * std::cos(alpha) - y1 * std::sin(alpha);
  out[1] = v[0] * std::sin(alpha) + y1 * std::cos(alpha);
}

// dP/dphi x B at r = R + a radial_w, height b axial_w, angle phi0 + c dphi,
// (a, b, c) in [-0.5, 0.5]^2 x [0, 1].
void circle_integrand(const MY_POINT* q, double* out) {
  const FORCE_DIVISION& d = pass.division;
  const double r = d.radius + q->x * d.radial_w, h = q->y * d.axial_w;
  const double phi = d.phi0 + q->z * d.dphi, c = std::cos(phi), s = std::sin(phi);
  double P[3] = {r * c, r * s, d.center_z + h}, T[3] = {-r * s, r * c, 0.0};
  if (d.arc) {
    const double Pa[3] = {r * c, r * s, h};
    double turned[3];
    from_arc_frame(d.alpha, d.beta, Pa, turned);
    for (int k = 0; k < 3; ++k) P[k] = turned[k] + d.center[k];
    from_arc_frame(d.alpha, d.beta, T, turned);
    for (int k = 0; k < 3; ++k) T[k] = turned[k];
  }
  double x[3], t[3];
  point_to_global(d.cs, P, x);
  vector_to_global(d.cs, T, t, nullptr);
  cross_field(t, x, out);
}

// (J det) x B at the point (a, b, c) of the reference cube of the present
// hexahedron, J det the flowing current times the volume measure
// (coil-mesh coordinates are global ones).
void hexahedron_integrand(const MY_POINT* q, double* out) {
  const _COIL_MESH_ELEMENT& e = *pass.division.hexahedron;
  double x[3];
  const double det = coil_hexahedron_point(e, q->x, q->y, q->z, x);
  const double t[3] = {det * e.J.x, det * e.J.y, det * e.J.z};
  cross_field(t, x, out);
}

void integrate(POINT_FUNCTION f, const _FIELD_PARAMETER& entry, const MY_POINT& lo, const MY_POINT& hi,
               double out[3]) {
  if (entry.int_z != 0) {
    gauss_integral_box(3, f, &lo, &hi, entry.int_x, entry.int_y, entry.int_z, out);
  } else {
    adaptive_integral_2d(3, f, &lo, &hi, 1e-6, 7, entry.int_x, entry.int_y, out);
  }
}

void add_scaled(double* to, const double v[3], double factor) {
  for (int k = 0; k < 3; ++k) to[k] += factor * v[k];
}

void bar_forces(const GENERAL_CURRENT_ELEMENT& bar, const _FIELD_PARAMETER& entry, double scale,
                double* forces) {
  FORCE_DIVISION& d = pass.division;
  d.cs = entry.coordinate_system;
  for (int k = 0; k < 3; ++k) {
    d.base[k] = bar.start[k];
    d.step[k] = (bar.end[k] - bar.start[k]) / entry.ndiv;
    d.w1[k] = bar.w1[k];
    d.w2[k] = bar.w2[k];
  }
  for (int32_t i = 0; i < entry.ndiv; ++i) {
    double integral[3];
    integrate(bar_integrand, entry, MY_POINT{-1, -1, 0}, MY_POINT{1, 1, 1}, integral);
    add_scaled(forces + 3 * i, integral, 0.25 * scale * bar.current);
    for (int k = 0; k < 3; ++k) d.base[k] += d.step[k];
  }
}

void circle_forces(double current, const _FIELD_PARAMETER& entry, double scale, double phi1,
                   double phi2, double* forces) {
  FORCE_DIVISION& d = pass.division;
  d.cs = entry.coordinate_system;
  d.dphi = (phi2 - phi1) / entry.ndiv;
  d.phi0 = phi1;
  for (int32_t i = 0; i < entry.ndiv; ++i) {
    double integral[3];
    integrate(circle_integrand, entry, MY_POINT{-0.5, -0.5, 0}, MY_POINT{0.5, 0.5, 1}, integral);
    add_scaled(forces + 3 * i, integral, d.dphi * scale * current);
    d.phi0 += d.dphi;
  }
}

void arc_forces(const ARC_ELEMENT& arc, const _FIELD_PARAMETER& entry, double scale, double* forces) {
  FORCE_DIVISION& d = pass.division;
  d.arc = true;
  d.radius = arc.radius;
  d.radial_w = arc.radial_w;
  d.axial_w = arc.axial_w;
  d.center_z = 0.0;
  for (int k = 0; k < 3; ++k) d.center[k] = arc.center[k];
  d.alpha = arc.alpha;
  d.beta = arc.beta;
  circle_forces(arc.current, entry, scale, arc.phi1, arc.phi2, forces);
}

void loop_forces(const Z_SYMMETRIC_LOOP& loop, const _FIELD_PARAMETER& entry, double scale,
                 double* forces) {
  FORCE_DIVISION& d = pass.division;
  d.arc = false;
  d.radius = loop.radius;
  d.radial_w = loop.radial_w;
  d.axial_w = loop.axial_w;
  d.center_z = loop.center_z;
  circle_forces(loop.current, entry, scale, -M_PI, M_PI, forces);
}

// One part per hexahedron of the coil, whatever NDIV; the current is in J.
void mesh_forces(const MESHED_COIL& coil, const _FIELD_PARAMETER& entry, double scale,
                 double* forces) {
  for (size_t k = 0; k < coil.elements.size(); ++k) {
    pass.division.hexahedron = &coil.elements[k];
    double integral[3];
    integrate(hexahedron_integrand, entry, MY_POINT{-1, -1, -1}, MY_POINT{1, 1, 1}, integral);
    add_scaled(forces + 3 * k, integral, scale);
  }
}

// A bar, arc, loop or meshed-coil part of an entry; other kinds add nothing.
void element_forces(const COIL_ELEMENT* element, const _FIELD_PARAMETER& entry, double scale,
                    double* forces) {
  if (const auto* meshed = dynamic_cast<const MESHED_COIL*>(element)) {
    mesh_forces(*meshed, entry, scale, forces);
  } else if (const auto* bar = dynamic_cast<const GENERAL_CURRENT_ELEMENT*>(element)) {
    bar_forces(*bar, entry, scale, forces);
  } else if (const auto* arc = dynamic_cast<const ARC_ELEMENT*>(element)) {
    arc_forces(*arc, entry, scale, forces);
  } else if (const auto* loop = dynamic_cast<const Z_SYMMETRIC_LOOP*>(element)) {
    loop_forces(*loop, entry, scale, forces);
  }
}

// Division k of every integration part of an assembly adds to the entry's
// part k: the force on the k-th share of each straight and arc run.
void entry_forces(const _FIELD_PARAMETER& entry, int32_t type, double scale, double* forces) {
  if (type == COIL_TYPE_RECT || type == COIL_TYPE_RACE) {
    const auto* coil = static_cast<const EM_COIL_Assembly*>(entry.element);
    for (int32_t p = 0; p < coil->part_count; ++p)
      if (coil->parts[p]->is_integration_part()) element_forces(coil->parts[p], entry, scale, forces);
    return;
  }
  element_forces(entry.element, entry, scale, forces);
}

bool has_force_parts(int32_t type) {
  return type == COIL_TYPE_LOOP || type == COIL_TYPE_GCE || type == COIL_TYPE_ARC ||
         type == COIL_TYPE_RECT || type == COIL_TYPE_RACE || type == COIL_TYPE_MESH;
}

// The parts an entry with divisions owns: one per hexahedron of a meshed
// coil, else one per division.
int64_t force_part_count(const _FIELD_PARAMETER& entry, int32_t type) {
  if (type == COIL_TYPE_MESH)
    return static_cast<int64_t>(static_cast<const MESHED_COIL*>(entry.element)->elements.size());
  return entry.ndiv;
}

template <typename VISIT>
void for_each_force_entry(VISIT visit) {
  for (int32_t s = 0; s < field_sources.count; ++s) {
    const _FIELD_SOURCE* source = field_source_at(s);
    if (source->kind != SOURCE_COIL || source->kind_data == nullptr) continue;
    const auto* coil = static_cast<const _COIL_SOURCE*>(source->kind_data);
    for (int32_t i = 0; i < coil->element_count; ++i)
      if (coil->entries[i].ndiv > 0 && has_force_parts(coil->element_types[i]))
        visit(*source, coil->entries[i], coil->element_types[i]);
  }
}

// A moving coil's entries are integrated where its motion puts them.
void force_loop(double* forces) {
  int64_t position = 0;
  const ScopeExit clear([] { pass.moved = nullptr; });
  for_each_force_entry([&](const _FIELD_SOURCE& source, const _FIELD_PARAMETER& entry, int32_t type) {
    pass.moved = static_cast<const _COIL_SOURCE*>(source.kind_data)->motion;
    entry_forces(entry, type, source.amplitude, forces + 3 * static_cast<size_t>(position));
    position += force_part_count(entry, type);
  });
}

[[noreturn]] void refuse(const std::string& why) {
  fail_invalid_argument("COIL_FORCE (\"10_3_Post_Files\" and \"11_Print_Output\"): " + why);
}

bool listed_material(int32_t mat_id) {
  for (int32_t k = 0; k < b_integ_points.mat_count; ++k)
    if (b_integ_points.mat_ids[k] == mat_id) return true;
  return false;
}

// The current a SUFCUR2 part feeds into its conductor materials, and the
// current a SUFCUR surface feeds into the conductors joined to it, is the
// conduction current of the AC or transient solve, which the eddy-current
// integral of those materials takes in when MAT_IDS lists them (the input
// refuses surface currents in steady-current runs).
void refuse_unusable_surface_current(const _FIELD_SOURCE& source) {
  const std::string series = "SERIES_ID " + std::to_string(source.series_id);
  const auto* data = static_cast<const _SURFACE_CURRENT_SOURCE*>(source.kind_data);
  for (int32_t k = 0; data != nullptr && k < data->part_count; ++k) {
    const _SURFACE_CURRENT_PART& part = data->parts[k];
    std::vector<int32_t> materials(part.volume_ids, part.volume_ids + part.volume_id_count);
    if (materials.empty()) {
      materials = surface_current_conductor_materials(part.surface_id);
      if (materials.empty())
        refuse(series + " (SUFCUR) feeds its current through surface " +
               std::to_string(part.surface_id) +
               ", which touches no conductor, so no current of the solve carries it into the "
               "force on the coil elements: give the conductor behind the surface a "
               "conductivity, or set COIL_FORCE 0.\n");
    }
    for (int32_t id : materials)
      if (!listed_material(id))
        refuse(series + " (SUFCUR" + (part.volume_id_count > 0 ? "2" : "") +
               ") drives a current in material " + std::to_string(id) +
               ", which MAT_IDS does not list, so its field would be left out of the force on "
               "the coil elements: add " + std::to_string(id) + " to MAT_IDS.\n");
  }
}

// A current in the mesh enters the force through the element integral of
// the MAT_IDS materials; refused where that integral would leave it out
// or count it at the wrong instant.
void refuse_unusable_conductor_source(const _FIELD_SOURCE& source) {
  const int32_t kind = source.kind;
  const std::string series = "SERIES_ID " + std::to_string(source.series_id);
  if (kind == SOURCE_SUFCUR) {
    refuse_unusable_surface_current(source);
    return;
  }
  if (kind != SOURCE_ELMCUR && kind != SOURCE_SDEFCOIL && kind != SOURCE_PHICOIL &&
      kind != SOURCE_DCCURR)
    return;
  const _CONDUCTOR_SOURCE* data = conductor_source(&source);
  if (data == nullptr) return;
  for (int32_t k = 0; k < data->part_count; ++k) {
    // A shell-coil part's sheet current enters through the faces of its
    // surface materials.
    if (kind == SOURCE_PHICOIL && data->phi_coil[k].surface_ids != nullptr)
      for (int32_t id : *data->phi_coil[k].surface_ids)
        if (!listed_material(id))
          refuse(series + " (PHICOIL) carries a sheet current in shell-coil surface material " +
                 std::to_string(id) +
                 ", which MAT_IDS does not list, so its field would be left out of the force "
                 "on the coil elements: add " + std::to_string(id) + " to MAT_IDS.\n");
    for (int32_t e = 0; e < no_v_elements; ++e) {
      const _MAT_PROPERTY* m = v_elements[e].material.property;
      if (m == nullptr || !conductor_part_covers(&source, k, &v_elements[e]) ||
          listed_material(m->mat_id))
        continue;
      refuse(series + " drives a current in material " + std::to_string(m->mat_id) +
             ", which MAT_IDS does not list, so its field would be left out of the force on the "
             "coil elements: add " + std::to_string(m->mat_id) + " to MAT_IDS.\n");
    }
  }
}

const char* kind_text(int32_t type) {
  return type == COIL_TYPE_GCE    ? "GCE"
         : type == COIL_TYPE_ARC  ? "ARC"
         : type == COIL_TYPE_MESH ? "MESH"
                                  : "LOOP";
}

void print_forces(const double* forces) {
  FILE* out = output_file != nullptr ? output_file->stream : nullptr;
  if (out != nullptr) {
    std::fprintf(out, "*** COIL Forces ****************************************************************************************\n");
    std::fprintf(out, "  Ser. Type Div.    Fx(N)          Fy(N)          Fz(N)\n");
  }
  int32_t row = 0;
  int64_t position = 0;
  for_each_force_entry([&](const _FIELD_SOURCE& source, const _FIELD_PARAMETER& entry, int32_t type) {
    // Rectangle and race-track coils keep their parts in the array and
    // list no row.
    if (type == COIL_TYPE_RECT || type == COIL_TYPE_RACE) {
      position += entry.ndiv;
      return;
    }
    // A meshed coil lists a row per hexahedron, numbered from 1, each its
    // own row of the result document.
    const int64_t parts = force_part_count(entry, type);
    for (int32_t k = 0; k < parts; ++k, ++position, ++row) {
      const double* F = forces + 3 * static_cast<size_t>(position);
      if (out != nullptr)
        std::fprintf(out, " %4d  %-4s%2d  %13.5e   %13.5e  %13.5e\n",
                     static_cast<int>(source.series_id), kind_text(type), k + 1, F[0], F[1], F[2]);
      json_add_coil_force(row, static_cast<int32_t>(source.series_id), kind_text(type), k + 1, F);
    }
  });
  if (out != nullptr) {
    std::fputc('\n', out);
    std::fflush(out);
  }
}

}  // namespace

int32_t count_coil_force_points() {
  int64_t count = 0;
  for (int32_t s = 0; s < field_sources.count; ++s) {
    const _FIELD_SOURCE* source = field_source_at(s);
    if (source->kind != SOURCE_COIL || source->kind_data == nullptr) continue;
    const auto* coil = static_cast<const _COIL_SOURCE*>(source->kind_data);
    for (int32_t i = 0; i < coil->element_count; ++i) {
      const _FIELD_PARAMETER& entry = coil->entries[i];
      if (entry.ndiv > 0 && entry.element != nullptr)
        count += force_part_count(entry, coil->element_types[i]);
    }
  }
  QVX_CHECK(count <= INT32_MAX);
  return static_cast<int32_t>(count);
}

void refuse_unusable_coil_force_request() {
  if (post_file_coil_force == 0 || execution_control.execute_post_processing == 0) return;
  if (post_data_format == 0)
    refuse("the forces are computed at the output steps of a post format: choose a "
           "POST_DATA_FILE format in \"10_2_Output_Files\" or set COIL_FORCE 0.\n");
  // The averages over a period of a transient run are those of the heat,
  // the energies and the iron loss: the forces would be passed over.
  if (post_average != 0 && analysis_type.analysis_ac == 0)
    refuse("AVERAGE " + std::to_string(post_average) +
           " of \"10_2_Output_Files\" lists the averages over a period of a transient run, "
           "which hold no coil forces (not available in this build): set AVERAGE 0 to have the "
           "forces listed at every output step, or set COIL_FORCE 0.\n");
  int32_t entries = 0;
  for_each_force_entry([&](const _FIELD_SOURCE& source, const _FIELD_PARAMETER& entry, int32_t) {
    ++entries;
    const int32_t counts[3] = {entry.int_x, entry.int_y, entry.int_z};
    for (int k = 0; k < 3; ++k)
      if (counts[k] < (k < 2 ? 1 : 0) || counts[k] > 12)
        refuse("COIL SERIES_ID " + std::to_string(source.series_id) + " has an INTEG record with "
               "INT_XYZ " + std::to_string(counts[0]) + " " + std::to_string(counts[1]) + " " +
               std::to_string(counts[2]) + ": INTX and INTY take 1 to 12 points, INTZ 0 (the "
               "adaptive rule) to 12.\n");
  });
  // Three doubles a part, and every part costs its own field integrals.
  if (count_coil_force_points() > 1000000)
    refuse("the NDIV values of the COIL sources add up to more than 1000000 divisions: give "
           "fewer divisions.\n");
  if (entries == 0)
    refuse("no COIL source has an entry with divisions (a LOOP-, GCE-, ARC-, MESH- or BRICK- "
           "entry, or a RECT or RACE coil with an INTEG record), so there is no force to list: "
           "add one or set "
           "COIL_FORCE 0.\n");
  if (b_integ_points.coil_series_count == 0 && b_integ_points.mat_count == 0)
    refuse("neither COIL_SERIES nor MAT_IDS is given, so the forces would be those of no field: "
           "list the COIL sources and the magnetic materials whose field acts on the coil "
           "elements.\n");
  listed_coil_series("COIL_FORCE");
  for (int32_t s = 0; s < field_sources.count; ++s) refuse_unusable_conductor_source(*field_source_at(s));
}

namespace {

// The forces of the present state into forces (zeroed first): the field of
// the listed COIL sources, then that of the MAT_IDS materials.
void compute_coil_forces(double* forces) {
  const int32_t n = count_coil_force_points();
  for (int64_t k = 0; k < 3 * static_cast<int64_t>(n); ++k) forces[k] = 0.0;
  const std::vector<const _FIELD_SOURCE*> coils = listed_coil_series("COIL_FORCE");
  if (!coils.empty()) {
    pass.coils = &coils;
    const ScopeExit clear([] { pass.coils = nullptr; });
    force_loop(forces);
  }
  if (b_integ_points.mat_count > 0) {
    _GAUSS_SET* one_point = nullptr;
    const ScopeExit restore([&] {
      if (one_point != nullptr) restore_global_gauss_set(&one_point);
    });
    if (b_integ_points.integ_option == 1) {
      one_point = create_gauss_set(1, 1, 1);
      activate_gauss_set(one_point);
    }
    force_loop(forces);
  }
}

void write_force_time(const _CLOCK* clock) {
  if (check_file != nullptr && check_file->stream != nullptr) {
    std::fprintf(check_file->stream,
                 "*** Time for force calculation %15.5e (sec) , Evaluation points: %d ***\n",
                 clock_elapsed(clock), static_cast<int>(pass.evaluations));
    std::fflush(check_file->stream);
  }
}

}  // namespace

void calculate_coil_forces(double* forces) {
  _CLOCK* clock = create_clock();
  const ScopeExit release_clock([&] { free_and_null(&clock); });
  clock_start(clock);
  pass.evaluations = 0;
  compute_coil_forces(forces);
  print_forces(forces);
  clock_stop(clock);
  write_force_time(clock);
}

void calculate_cycle_average_coil_forces(double* forces,
                                         const std::function<void(double phase)>& set_phase) {
  _CLOCK* clock = create_clock();
  const ScopeExit release_clock([&] { free_and_null(&clock); });
  clock_start(clock);
  pass.evaluations = 0;
  const size_t width = 3 * static_cast<size_t>(count_coil_force_points());
  std::vector<double> quarter(width > 0 ? width : 1, 0.0);
  // With i(t) = Re(I e^(j w t)) and b(t) = Re(B e^(j w t)) the mean of
  // i(t) b(t) over a period is 1/2 Re(I B*) = 1/2 (Re I Re B + Im I Im B):
  // half the sum of the forces at t = 0 (the real parts) and at t = -T/4
  // (the imaginary parts).
  set_phase(0.0);
  compute_coil_forces(forces);
  set_phase(-0.5 * M_PI);
  compute_coil_forces(quarter.data());
  for (size_t k = 0; k < width; ++k) forces[k] = 0.5 * (forces[k] + quarter[k]);
  print_forces(forces);
  clock_stop(clock);
  write_force_time(clock);
}

namespace {

// The entries whose current makes the field of a coil: the plain forms of
// LOOP, GCE and ARC can carry a force; a pick-up entry ("-" form) makes no
// field, and the other kinds have no line of current to integrate along.
bool integrable_field_entry(int32_t type, const _FIELD_PARAMETER& entry) {
  return entry.ndiv == 0 &&
         (type == COIL_TYPE_LOOP || type == COIL_TYPE_GCE || type == COIL_TYPE_ARC);
}

const char* entry_kind_name(int32_t type) {
  static const char* const names[COIL_TYPE_COUNT] = {"UNIF", "DIPO",   "LINE", "LOOP", "GCE",
                                                     "ARC",  "FGCE",   "FARC", "CONSTA", "MESH",
                                                     "RECT", "RACE",   "BRICK", "EXMAG"};
  return type >= 0 && type < COIL_TYPE_COUNT ? names[type] : "?";
}

// Divisions and Gauss points of a field entry's force: 16 divisions of
// 2 x 2 x 4 points follow the field of a neighbouring coil to well below
// the accuracy of the field solve.
constexpr int32_t kMovingForceDivisions = 16;

}  // namespace

std::string moving_coil_force_refusal(const _MOTION* motion) {
  int32_t coils = 0;
  for (int32_t s = 0; s < field_sources.count; ++s) {
    const _FIELD_SOURCE* source = field_source_at(s);
    if (source->kind != SOURCE_COIL || source->kind_data == nullptr) continue;
    const auto* coil = static_cast<const _COIL_SOURCE*>(source->kind_data);
    // Asked when the input is read, before the sources are bound to their motions.
    if (coil->motion_id != motion->motion_id) continue;
    ++coils;
    for (int32_t i = 0; i < coil->element_count; ++i)
      if (!integrable_field_entry(coil->element_types[i], coil->entries[i]))
        return "COIL SERIES_ID " + std::to_string(source->series_id) + " has a " +
               entry_kind_name(coil->element_types[i]) +
               (coil->entries[i].ndiv != 0 ? "- (pick-up)" : "") +
               " entry, whose force is not available in this build: build the moving coil of "
               "LOOP, GCE and ARC entries";
  }
  if (coils == 0) return "no COIL source names it (MOTION_ID), so no force would drive it";
  return "";
}

namespace {

// One sweep over the entries of the coils motion moves, adding their force.
void moving_coil_sweep(const _MOTION* motion, double force[3]) {
  double parts[3 * kMovingForceDivisions];
  for (int32_t s = 0; s < field_sources.count; ++s) {
    const _FIELD_SOURCE* source = field_source_at(s);
    if (source->kind != SOURCE_COIL || source->kind_data == nullptr) continue;
    const auto* coil = static_cast<const _COIL_SOURCE*>(source->kind_data);
    if (coil->motion != motion) continue;
    for (int32_t i = 0; i < coil->element_count; ++i) {
      _FIELD_PARAMETER entry = coil->entries[i];
      QVX_CHECK(integrable_field_entry(coil->element_types[i], entry));
      entry.ndiv = kMovingForceDivisions;
      entry.int_x = entry.int_y = 2;
      entry.int_z = 4;
      for (double& p : parts) p = 0.0;
      element_forces(entry.element, entry, source->amplitude, parts);
      for (int32_t k = 0; k < kMovingForceDivisions; ++k)
        for (int c = 0; c < 3; ++c) force[c] += parts[3 * k + c];
    }
  }
}

// The force on the coils motion moves or, with torque_origin, its moment about that point.
void moving_coil_load(const _MOTION* motion, const int32_t* mesh_mirror,
                      const double* torque_origin, double force[3]) {
  force[0] = force[1] = force[2] = 0.0;
  std::vector<const _FIELD_SOURCE*> others;
  for (int32_t s = 0; s < field_sources.count; ++s) {
    const _FIELD_SOURCE* source = field_source_at(s);
    if (source->kind != SOURCE_COIL || source->kind_data == nullptr) continue;
    // The forces of a rigid coil's parts on each other cancel.
    if (static_cast<const _COIL_SOURCE*>(source->kind_data)->motion != motion)
      others.push_back(source);
  }
  if (others.empty() && mesh_mirror == nullptr) return;
  std::vector<MY_POINT> points;
  std::vector<double> field;
  pass.coils = &others;
  pass.moved = motion;
  pass.torque_origin = torque_origin;
  const ScopeExit clear([] {
    pass.coils = nullptr;
    pass.moved = nullptr;
    pass.torque_origin = nullptr;
    pass.mesh_points = nullptr;
    pass.mesh_field = nullptr;
  });
  if (mesh_mirror != nullptr) {
    // The first sweep only records where the field of the mesh is wanted.
    pass.mesh_points = &points;
    double ignored[3] = {0.0, 0.0, 0.0};
    moving_coil_sweep(motion, ignored);
    field.assign(3 * points.size(), 0.0);
    if (!points.empty())
      mesh_field_at_points(mesh_mirror, points.data(), static_cast<int32_t>(points.size()),
                           field.data());
    pass.mesh_field = &field;
    pass.mesh_cursor = 0;
  }
  moving_coil_sweep(motion, force);
  QVX_CHECK(pass.mesh_cursor == points.size());
}

}  // namespace

void moving_coil_force(const _MOTION* motion, const int32_t* mesh_mirror, double force[3]) {
  moving_coil_load(motion, mesh_mirror, nullptr, force);
}

void moving_coil_torque(const _MOTION* motion, const int32_t* mesh_mirror, const double origin[3],
                        double torque[3]) {
  moving_coil_load(motion, mesh_mirror, origin, torque);
}

void output_coil_element_forces(const double* forces, _BLOCKED_FILE* file, int32_t step,
                                double time) {
  if (file == nullptr || file->stream == nullptr) return;
  FILE* S = file->stream;
  const _POST_WRITERS& w = post_writers;
  w.alloc_step_buffers(count_coil_force_points(), 4, 0, 0);
  w.begin_step(file, step, 6, time);
  w.begin_element_results(S, step, 6, time, "ELEMENT - FX, FY, FZ, |F| _ JXB", 4);
  // Bars, arcs and loops have no element of a mesh to carry their rows; a
  // meshed coil's hexahedra are written by their coil-mesh numbers, those
  // without force left out.
  int64_t position = 0;
  for_each_force_entry([&](const _FIELD_SOURCE&, const _FIELD_PARAMETER& entry, int32_t type) {
    const int64_t parts = force_part_count(entry, type);
    if (type == COIL_TYPE_MESH) {
      const auto* coil = static_cast<const MESHED_COIL*>(entry.element);
      for (int64_t k = 0; k < parts; ++k) {
        const double* F = forces + 3 * static_cast<size_t>(position + k);
        const double size = std::sqrt(F[0] * F[0] + F[1] * F[1] + F[2] * F[2]);
        if (size == 0.0) continue;
        const double values[4] = {F[0], F[1], F[2], size};
        w.write_values_with_property(S, coil->elements[static_cast<size_t>(k)].number, 4, values,
                                     308);
      }
    }
    position += parts;
  });
  w.end_result_block(S);
  w.write_step(file, step, "LFOR", 60, 2, time);
  std::fflush(S);
}
