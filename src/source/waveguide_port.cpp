// Waveguide ports: the mode reader, the field patterns, the wave impedance,
// the port load vector and the impedance report.
#include "source/waveguide_port.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "basic/allocation.h"
#include "basic/blocked_array.h"
#include "basic/coordinate_system.h"
#include "basic/failure.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "fem/s_element_geometry.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/json_keys.h"
#include "io/potential_gauge.h"
#include "matrix/sparse_vector.h"
#include "mesh/meshed_model.h"
#include "mesh/mesh_records.h"
#include "potential/unknown_list.h"
#include "source/field_sources.h"
#include "source/source_services.h"

namespace {

constexpr double PI = 3.141592653589793;
constexpr double C0 = 299792458.0;
constexpr double MU0_PORT = 4e-7 * PI;
constexpr double EPS0 = 8.854187817e-12;

// The port coordinates (s, t) of a global point.
void port_coordinates(const _WAVEGUIDE_PORT* port, const MY_POINT* point, double* s, double* t) {
  const _COORDINATE_SYSTEM* c = port->coordinates;
  const double d[3] = {point->x - c->origin[0], point->y - c->origin[1], point->z - c->origin[2]};
  *s = c->e1[0] * d[0] + c->e1[1] * d[1] + c->e1[2] * d[2];
  *t = c->e2[0] * d[0] + c->e2[1] * d[1] + c->e2[2] * d[2];
}

// Turns two in-plane components into a global vector. The origin plays no part, since this is a
// direction and not a point.
MY_POINT in_port_plane(const _WAVEGUIDE_PORT* port, double f1, double f2) {
  const _COORDINATE_SYSTEM* c = port->coordinates;
  return {f1 * c->e1[0] + f2 * c->e2[0], f1 * c->e1[1] + f2 * c->e2[1],
          f1 * c->e1[2] + f2 * c->e2[2]};
}

std::string series_name(const _WAVEGUIDE_PORT* port) {
  return "WGMODE of SERIES_ID " + std::to_string(port->series_id);
}

const char* mode_key(int32_t type) {
  return type == PORT_RECTANGULAR ? "TE(0)_T(1)" : "TE(0)_T(1)_TEM(2)";
}

// A mode of the type that has a pattern: a rectangular TE mode of any order
// but (0, 0), a rectangular TM mode with M and N both at least 1 (with one
// of them 0 its pattern vanishes), the coaxial TEM mode (the only coaxial
// pattern) between radii A < B.
const char* mode_fault(int32_t type, const _WAVEGUIDE_MODE& m) {
  // These checks also protect the pattern formulas, which would divide by zero for M = N = 0 and
  // take the logarithm of a ratio not above 1 for A >= B.
  if (type == PORT_RECTANGULAR) {
    if (m.mode != MODE_TE && m.mode != MODE_TM) return "a rectangular port takes TE (0) or TM (1)";
    if (m.M == 0 && m.N == 0) return "M and N are both 0, which is no mode";
    if (m.mode == MODE_TM && (m.M == 0 || m.N == 0))
      return "a TM mode needs M and N both at least 1 (its pattern vanishes otherwise)";
    return nullptr;
  }
  if (m.mode != MODE_TEM) return "a coaxial port carries only its TEM mode (2)";
  if (!(m.A < m.B)) return "the inner radius A must be less than the outer radius B";
  return nullptr;
}

// Reads the mode under the key that belongs to the port type, then the sizes and orders, and
// echoes the input only once mode_fault has accepted the whole combination. Only port->type is
// used, so a port with nothing else set will do.
void read_mode_json(const _WAVEGUIDE_PORT* port, const Json::Value& in, Json::Value& echo,
                    _WAVEGUIDE_MODE* m) {
  const char* key = mode_key(port->type);
  const char* other = mode_key(port->type == PORT_RECTANGULAR ? PORT_COAXIAL : PORT_RECTANGULAR);
  if (in.isMember(other))
    json_key_error("%s names the mode of the other port TYPE; TYPE " +
                       std::to_string(port->type) + " reads " + key + ".",
                   other);
  if (!json_int_key(in, key, &m->mode)) json_fatal_error(" No TE(0) keys found.", in);
  // This is only the range that the key's name promises. A coaxial port with mode 0 or 1 passes
  // here and is refused by mode_fault.
  const int32_t highest = port->type == PORT_RECTANGULAR ? 1 : 2;
  if (m->mode < 0 || m->mode > highest) json_block_error(key);
  for (const char* size : {"A", "B"}) {
    double value = 0.0;
    if (!json_number_key(in, size, &value))
      json_fatal_error(std::string(" No ") + size + " keys found.", in);
    // Written as a negated comparison so that a NaN is refused along with zero and negative sizes.
    if (!(value > 0.0)) json_block_error(size);
    (size[0] == 'A' ? m->A : m->B) = value;
  }
  for (const char* index : {"M", "N"}) {
    int32_t value = 0;
    // M and N may be left out and then count as 0, but a key that is present must hold a
    // non-negative integer.
    if (in.isMember(index) && (!json_int_key(in, index, &value) || value < 0))
      json_block_error(index);
    (index[0] == 'M' ? m->M : m->N) = value;
  }
  if (const char* fault = mode_fault(port->type, *m))
    json_key_error(std::string("%s: ") + fault + ".", key);
  for (const char* copied : {key, "A", "B", "M", "N"})
    if (in.isMember(copied)) echo[copied] = in[copied];
}

void read_mode_card(const _WAVEGUIDE_PORT* port, Json::Value& converted, _WAVEGUIDE_MODE* m) {
  write_card_heading(port->type == PORT_RECTANGULAR
                         ? "* TE(0), TM(1)*    A    *    B   *     M    *     N   *\n"
                         : "* TE(0), TM(1), TEM(2) *    A    *    B   *     M    *     N   *\n");
  read_card_values(input_card_file, "%d %lf %lf %d %d", &m->mode, &m->A, &m->B, &m->M, &m->N);
  // The same limits as for JSON input, with one error for all of them. mode_fault comes last,
  // after the sizes and orders are known to be in range.
  if (!(m->A > 0.0) || !(m->B > 0.0) || m->M < 0 || m->N < 0 || mode_fault(port->type, *m))
    card_error(input_card_file);
  // The converted block reads back as JSON input: the mode goes under the
  // key the JSON reader takes.
  converted[mode_key(port->type)] = m->mode;
  converted["A"] = m->A;
  converted["B"] = m->B;
  converted["M"] = m->M;
  converted["N"] = m->N;
}

}  // namespace

// Reads and checks the mode first and builds the port afterwards, so the source receives its kind
// data only when it is complete. The pattern and impedance functions chosen here by type are what
// the load vector and the impedance report call later.
void read_waveguide_port(_FIELD_SOURCE* source, int32_t surface_id, int32_t coord_id, int32_t type,
                         int32_t matching, Json::Value& entry, Json::Value& echo) {
  // A TYPE without a pattern would leave the port without a field and an
  // impedance; refused before anything is built.
  if (type != PORT_RECTANGULAR && type != PORT_COAXIAL) {
    if (is_json_input()) json_block_error("TYPE");
    card_error(input_card_file);
  }
  const _COORDINATE_SYSTEM* coordinates = find_coordinate(coord_id);
  _WAVEGUIDE_MODE mode{};
  _WAVEGUIDE_PORT probe{};
  probe.type = type;
  if (is_json_input())
    read_mode_json(&probe, entry, echo, &mode);
  else
    read_mode_card(&probe, entry, &mode);
  _WAVEGUIDE_PORT* port = QVX_CALLOC(_WAVEGUIDE_PORT, 1);
  port->surface_id = surface_id;
  // The coordinate system is borrowed: free_waveguide_kind_data releases the mode and the port but
  // not this.
  port->coordinates = coordinates;
  port->type = type;
  port->matching = matching;
  port->series_id = source->series_id;
  port->mode = QVX_CALLOC(_WAVEGUIDE_MODE, 1);
  *port->mode = mode;
  port->field = type == PORT_RECTANGULAR ? rectangular_port_field : coaxial_port_field;
  port->load = port_load_vector;
  port->impedance = type == PORT_RECTANGULAR ? rectangular_port_impedance : coaxial_port_impedance;
  source->kind_data = port;
}

// Must run after the circuits have marked the sources they drive, because circuit_driven is the
// only evidence used. The first undriven port ends the check with an error.
void check_waveguide_ports_after_block() {
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (s->kind != SOURCE_WGMODE || s->circuit_driven != 0) continue;
    fail_invalid_argument("WGMODE SERIES_ID " + std::to_string(s->series_id) +
                          " is driven by no CIRCUIT, so the port would carry no current: list "
                          "the series in the SERIES_IDS of a CIRCUIT with a power supply.\n");
  }
}

void free_waveguide_kind_data(_FIELD_SOURCE* source) {
  _WAVEGUIDE_PORT* port = static_cast<_WAVEGUIDE_PORT*>(source->kind_data);
  // The mode is owned by the port and has to go while the port can still be reached.
  if (port != nullptr) free_and_null(&port->mode);
  free_and_null(&port);
  source->kind_data = nullptr;
}

// Evaluates the transverse pattern at a global point, scaled so that the integral of its square
// over the A by B opening is 1. The port's origin is the centre of the rectangle, and a point
// outside the opening is not refused.
void rectangular_port_field(const _WAVEGUIDE_PORT* port, const MY_POINT* point, MY_POINT* field) {
  const _WAVEGUIDE_MODE& m = *port->mode;
  double s, t;
  port_coordinates(port, point, &s, &t);
  // Moves the origin from the centre to a corner: s from -A/2 to A/2 becomes x from 0 to A, as the
  // sine and cosine arguments need.
  const double x = m.A / 2 + s, y = m.B / 2 + t;
  const double M = m.M, N = m.N;
  // An order of 0 turns its cosine into the constant 1, whose square averages 1 and not 1/2, hence
  // the separate factors. For M = 1, N = 0, A = 2, B = 1, K is 2 and the amplitude K * M / A is 1;
  // sine squared then integrates to 1 over the area of 2.
  const double K = m.N == 0   ? std::sqrt(2 * m.A / m.B) / M
                   : m.M == 0 ? std::sqrt(2 * m.B / m.A) / N
                              : 2 / std::sqrt(M * M * m.B / m.A + N * N * m.A / m.B);
  const double sx = std::sin(M * PI * x / m.A), cx = std::cos(M * PI * x / m.A);
  const double sy = std::sin(N * PI * y / m.B), cy = std::cos(N * PI * y / m.B);
  if (m.mode == MODE_TE)
    *field = in_port_plane(port, K * (M / m.A) * sx * cy, K * (N / m.B) * cx * sy);
  else
    *field = in_port_plane(port, K * (N / m.B) * sx * cy, -K * (M / m.A) * cx * sy);
}

// The field circles the axis and falls off as 1/r: at s = r, t = 0 it is -1/(L * r) along e2. The
// radii A and B enter only through L, and points outside them are not cut off.
void coaxial_port_field(const _WAVEGUIDE_PORT* port, const MY_POINT* point, MY_POINT* field) {
  const _WAVEGUIDE_MODE& m = *port->mode;
  double s, t;
  port_coordinates(port, point, &s, &t);
  const double r2 = s * s + t * t;
  if (r2 == 0.0) {
    *field = {0, 0, 0};  // on the axis, inside the inner conductor
    return;
  }
  // Makes the integral of the squared field between the radii equal to 1, since 1/r squared
  // integrates to 2 * PI * ln(B/A) over the ring. A < B keeps the logarithm positive.
  const double L = std::sqrt(2 * PI * std::log(m.B / m.A));
  *field = in_port_plane(port, t / (L * r2), -s / (L * r2));
}

// Returns the wave impedance, or its reactance below cut-off, and records in port->evanescent
// which of the two it is. The flag belongs to the omega of this call, so it must be read after the
// call for the frequency in question.
double rectangular_port_impedance(_WAVEGUIDE_PORT* port, double omega) {
  const _WAVEGUIDE_MODE& m = *port->mode;
  const double k0 = omega / C0;
  // The squared propagation constant: positive above cut-off, negative below, where its root is
  // the decay rate. With k0 at twice the cut-off value, beta is 0.866 * k0, which gives about 435
  // ohm for a TE mode and 326 ohm for a TM mode.
  const double beta2 = k0 * k0 - std::pow(m.M * PI / m.A, 2) - std::pow(m.N * PI / m.B, 2);
  double beta = 0.0;
  if (beta2 > 0) {
    beta = std::sqrt(beta2);
    port->evanescent = 0;
  } else if (beta2 < 0) {
    beta = std::sqrt(-beta2);
    port->evanescent = 1;
  }
  if (m.mode == MODE_TE) {
    if (beta == 0.0)
      fail_logic_error(series_name(port) +
                       ": the TE mode is exactly at its cut-off frequency, where its wave "
                       "impedance is infinite. Choose a FREQUENCY above or below the cut-off.\n");
    return MU0_PORT * omega / beta;
  }
  const double Z = beta / (omega * EPS0);
  // Below cut-off a TM mode is capacitive, so its reactance is negative, while that of a TE mode
  // is inductive and stays positive.
  return port->evanescent ? -Z : Z;
}

// A TEM mode has no cut-off, so the impedance is that of free space, about 376.7 ohm, at every
// frequency and for any radii.
double coaxial_port_impedance(_WAVEGUIDE_PORT* port, double) {
  port->evanescent = 0;
  return std::sqrt(MU0_PORT / EPS0);
}

// Integrates minus the cross product of each basis function with the port field over one face, by
// Gauss quadrature. v takes the edge values first and, when with_nodes is set, the node values
// from index edge_count on, so it must have room for both.
void port_element_vector(const _WAVEGUIDE_PORT* port, const _S_ELEMENT* element, double* v,
                         int32_t with_nodes) {
  const _S_ELEMENT_TYPE* type = element->type;
  const int32_t ne = type->edge_count, nn = type->node_count;
  for (int32_t j = 0; j < ne + (with_nodes ? nn : 0); ++j) v[j] = 0.0;
  const _GAUSS_RULE* rule = *type->gauss_rule;
  double N[MAX_S_ELEMENT_NODES + 1], dN[2 * MAX_S_ELEMENT_NODES], E[2 * MAX_S_ELEMENT_EDGES];
  for (int32_t g = 0; g < rule->point_count; ++g) {
    const double a = rule->coordinates[0][g], b = rule->coordinates[1][g], w = rule->weights[g];
    type->shape_functions(a, b, N);
    type->shape_derivatives(a, b, dN);
    type->edge_basis(a, b, E);
    // X is the global position of the Gauss point; t1 and t2 are the derivatives of position along
    // the two reference directions, so curved faces are followed too.
    MY_POINT X{0, 0, 0}, t1{0, 0, 0}, t2{0, 0, 0};
    for (int32_t i = 0; i < nn; ++i) {
      const MY_POINT& x = element->nodes[i]->position;
      X.x += N[i] * x.x, X.y += N[i] * x.y, X.z += N[i] * x.z;
      t1.x += dN[2 * i] * x.x, t1.y += dN[2 * i] * x.y, t1.z += dN[2 * i] * x.z;
      t2.x += dN[2 * i + 1] * x.x, t2.y += dN[2 * i + 1] * x.y, t2.z += dN[2 * i + 1] * x.z;
    }
    MY_POINT F;
    port->field(port, &X, &F);
    // The field is projected on the unnormalised tangents. With both factors expressed along the
    // reference directions, the area factor cancels, which is why no surface determinant appears
    // in the sums.
    const double f1 = F.x * t1.x + F.y * t1.y + F.z * t1.z;
    const double f2 = F.x * t2.x + F.y * t2.y + F.z * t2.z;
    for (int32_t j = 0; j < ne; ++j) v[j] -= w * (E[2 * j] * f2 - E[2 * j + 1] * f1);
    // The node functions enter through their gradients, whose components along the reference
    // directions are simply the shape derivatives.
    if (with_nodes)
      for (int32_t i = 0; i < nn; ++i) v[ne + i] -= w * (dN[2 * i] * f2 - dN[2 * i + 1] * f1);
  }
}

// A face of one of the four special kinds is passed over even when its material code equals the
// port's surface id.
bool waveguide_port_face(const _S_ELEMENT& face, int32_t surface_id) {
  const int32_t kind = face.kind;
  const bool plain = kind != S_KIND_IMPEDANCE && kind != S_KIND_GAP &&
                     kind != S_KIND_THIN_CONDUCTOR && kind != S_KIND_SHELL_COIL;
  return plain && face.material.code == surface_id;
}

// Assembles the face integrals into the dense buffer, checks that the port drives something,
// scales the result and returns it in sparse form. buffer is scratch space for n_sys values and is
// overwritten; each unknown number met on the port's faces must lie in 1 to n_sys.
_SPARSE_VECTOR* port_load_vector(const _S_ELEMENT* surfaces, int32_t count, int32_t n_sys,
                                 const _WAVEGUIDE_PORT* port, double* buffer) {
  for (int32_t i = 0; i < n_sys; ++i) buffer[i] = 0.0;
  // The node part is needed only when the scalar potential is among the unknowns.
  const int32_t with_nodes = potential_without_phi == 0 ? 1 : 0;
  double v[MAX_S_ELEMENT_EDGES + MAX_S_ELEMENT_NODES];
  int32_t faces = 0;
  for (int32_t k = 0; k < count; ++k) {
    const _S_ELEMENT& s = surfaces[k];
    if (!waveguide_port_face(s, port->surface_id)) continue;
    // The edge loop below dereferences this array, so a face without it has to be stopped here.
    if (s.edges == nullptr)
      fail_logic_error(series_name(port) + ": surface element " + std::to_string(s.number) +
                       " of the port surface SMAT_ID " + std::to_string(port->surface_id) +
                       " is no face of the mesh's elements. Give the port as element faces.\n");
    ++faces;
    port_element_vector(port, &s, v, with_nodes);
    const int32_t ne = s.type->edge_count;
    for (int32_t j = 0; j < ne; ++j) {
      const _UNKNOWN_LIST* list = s.edges[j]->unknowns;
      if (list == nullptr) continue;
      // The integral follows the face's own edge direction, while the unknown follows the edge's:
      // a set bit means that they agree.
      const double sign = bit_test(&s.edge_directions, j) ? 1.0 : -1.0;
      // An edge may depend on several unknowns, and each takes its share by coefficient. With v[j]
      // = 0.5, a clear bit, coefficient 1 and unknown 7, buffer[6] drops by 0.5. Links with
      // another code are passed over.
      for (uint32_t l = 0; l < list->count; ++l)
        if (list->links[l].code == A_EDGE)
          buffer[list->links[l].unknown - 1] += sign * v[j] * list->links[l].coefficient;
    }
    if (!with_nodes) continue;
    for (int32_t i = 0; i < s.type->node_count; ++i) {
      const _UNKNOWN_LIST* list = s.nodes[i]->unknowns;
      if (list == nullptr) continue;
      // Node values carry no direction, so no sign is applied here.
      for (uint32_t l = 0; l < list->count; ++l)
        if (list->links[l].code == PHI_NODE)
          buffer[list->links[l].unknown - 1] += v[ne + i] * list->links[l].coefficient;
    }
  }
  // A port that no face carries would drive nothing.
  if (faces == 0)
    fail_logic_error(series_name(port) + ": no surface element of the mesh carries the port "
                     "surface SMAT_ID " + std::to_string(port->surface_id) +
                     ". Give the port face the SMAT_ID of the WGMODE entry.\n");
  // Faces whose edges a boundary condition holds take no excitation.
  bool any = false;
  // Tests the assembled values and not the link lists, so contributions that cancel to exactly
  // zero everywhere count as no excitation too.
  for (int32_t i = 0; i < n_sys && !any; ++i) any = buffer[i] != 0.0;
  if (!any)
    fail_logic_error(series_name(port) + ": the port surface SMAT_ID " +
                     std::to_string(port->surface_id) +
                     " holds no unknown (a boundary condition holds every edge of its faces), so "
                     "the port would drive nothing. Keep the port faces off B.n = 0 planes and, "
                     "on the outer boundary, use FAR_BOUNDARY_CONDITION 1 (natural) rather "
                     "than 0 (closed).\n");
  // Scales only after the check above, which therefore judges the unscaled integrals.
  for (int32_t i = 0; i < n_sys; ++i) buffer[i] *= region_factor;
  return sparse_vector_from_dense(n_sys, buffer);
}

// Goes through the port's own function pointer and offers it all the input surface elements; the
// port picks out its faces by surface id. dense must hold n values and does not keep its contents.
_SPARSE_VECTOR* waveguide_port_load_vector(_FIELD_SOURCE* source, int32_t n, double* dense) {
  const _WAVEGUIDE_PORT* port = static_cast<const _WAVEGUIDE_PORT*>(source->kind_data);
  QVX_CHECK(port != nullptr);
  return port->load(input_s_elements, no_input_s_elements, n, port, dense);
}

// Besides printing, this stores each port's impedance in the source matrices used for the
// circuits, so it has to run for each omega before those values are used. Ports are handled in
// table order.
void print_waveguide_impedances(_FIELD_SOURCES* sources, double omega) {
  const int32_t n = sources->count;
  for (int32_t i = 0; i < n; ++i) {
    _FIELD_SOURCE* source = sources->sources[i];
    if (source->kind != SOURCE_WGMODE) continue;
    _WAVEGUIDE_PORT* port = static_cast<_WAVEGUIDE_PORT*>(source->kind_data);
    QVX_CHECK(port != nullptr);
    // Has to come before the evanescent test below, because this call sets the flag.
    double Z = port->impedance(port, omega);
    std::fprintf(output_file->stream, "\n**** Field impedance  of source series ID %d is %12.5e ******\n",
                 static_cast<int32_t>(source->series_id), Z);
    // Cleared after printing: the report shows the mode's impedance even for a port without
    // matching, which then enters the source data as zero.
    if (port->matching == 0) Z = 0.0;
    const size_t k = static_cast<size_t>(source->index);
    if (port->evanescent)
      sources->coil_inductance[k * static_cast<size_t>(n) + k] = Z / omega;
    else
      sources->source_resistance[k] = Z;
  }
}
