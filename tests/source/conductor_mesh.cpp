// In-memory hexahedral grids for the conductor-source tests.
#include "source/conductor_mesh.h"

#include "fem/element_types.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"

// Builds a box of hexahedra in vectors the object owns and points the mesh globals at them, after
// saving the old values for the destructor to put back. Surface quads take a second step: add_quad
// only queues a specification, and install turns the queue into elements and publishes them.
// Elements, quads and globals hold raw pointers into the vectors, so each vector is sized before
// any address in it is taken.
ConductorGrid::ConductorGrid(int32_t nx_, int32_t ny_, int32_t nz_, double hx, double hy, double hz,
                             const std::function<_MAT_PROPERTY*(int32_t, int32_t, int32_t)>& material)
    : nx(nx_), ny(ny_), nz(nz_) {
  saved_nodes_ = nodes;
  saved_elements_ = v_elements;
  saved_surfaces_ = input_s_elements;
  saved_counts_[0] = no_nodes;
  saved_counts_[1] = no_v_elements;
  saved_counts_[2] = no_input_s_elements;
  saved_counts_[3] = no_s_regions;
  saved_regions_ = s_regions;
  nodes_.resize(static_cast<size_t>((nx + 1) * (ny + 1) * (nz + 1)));
  for (int32_t k = 0; k <= nz; ++k)
    for (int32_t j = 0; j <= ny; ++j)
      for (int32_t i = 0; i <= nx; ++i) {
        _NODE* n = node(i, j, k);
        *n = _NODE{};
        // Numbers are one-based and follow storage order, so nodes_[0] is number 1.
        n->number = static_cast<int32_t>(n - nodes_.data()) + 1;
        n->position = {i * hx, j * hy, k * hz};
        if (i == 0 || j == 0 || k == 0 || i == nx || j == ny || k == nz) n->flags |= NODE_BND;
      }
  _V_ELEMENT_TYPE* type = v_element_types[HEXA_N8E12];
  elements_.resize(static_cast<size_t>(nx * ny * nz));
  element_nodes_.resize(elements_.size() * 8);
  for (int32_t k = 0; k < nz; ++k)
    for (int32_t j = 0; j < ny; ++j)
      for (int32_t i = 0; i < nx; ++i) {
        _V_ELEMENT* e = element(i, j, k);
        *e = _V_ELEMENT{};
        e->number = static_cast<int32_t>(e - elements_.data()) + 1;
        e->type = type;
        // Each element owns eight consecutive slots of the flat pointer array: element 2 has slots
        // 16 to 23.
        e->nodes = &element_nodes_[static_cast<size_t>(e - elements_.data()) * 8];
        for (int32_t m = 0; m < 8; ++m) {
          const double* r = type->node_coords[m];
          // The sign of each reference coordinate picks the low or high grid plane, so the node
          // order follows the type's own table: r = (1, -1, 1) gives node(i + 1, j, k + 1).
          e->nodes[m] = node(i + (r[0] > 0), j + (r[1] > 0), k + (r[2] > 0));
        }
        e->material.property = material(i, j, k);
      }
  nodes = nodes_.data();
  no_nodes = static_cast<int32_t>(nodes_.size());
  v_elements = elements_.data();
  no_v_elements = static_cast<int32_t>(elements_.size());
  input_s_elements = nullptr;
  no_input_s_elements = 0;
  s_regions = nullptr;
  no_s_regions = 0;
}

// Grids alive together must be destroyed in reverse order of construction, since each puts back
// the globals it found.
ConductorGrid::~ConductorGrid() {
  // The node lists come from the job's link pools.
  free_unknown_list_pools();
  nodes = saved_nodes_;
  v_elements = saved_elements_;
  input_s_elements = saved_surfaces_;
  no_nodes = saved_counts_[0];
  no_v_elements = saved_counts_[1];
  no_input_s_elements = saved_counts_[2];
  no_s_regions = saved_counts_[3];
  s_regions = saved_regions_;
}

_NODE* ConductorGrid::node(int32_t i, int32_t j, int32_t k) {
  // i runs fastest, then j, then k: with nx = 3 and ny = 2, node (1, 2, 1) is at (1 * 3 + 2) * 4 +
  // 1 = 21. Indices are not range-checked.
  return &nodes_[static_cast<size_t>((k * (ny + 1) + j) * (nx + 1) + i)];
}

_V_ELEMENT* ConductorGrid::element(int32_t i, int32_t j, int32_t k) {
  return &elements_[static_cast<size_t>((k * ny + j) * nx + i)];
}

void ConductorGrid::add_quad(int32_t axis, int32_t p, int32_t s, int32_t t, int32_t surface_id,
                             bool reversed) {
  quad_specs_.push_back({axis, p, s, t, surface_id, reversed ? 1 : 0});
}

void ConductorGrid::install() {
  quads_.resize(quad_specs_.size());
  quad_nodes_.resize(quad_specs_.size() * 4);
  for (size_t q = 0; q < quad_specs_.size(); ++q) {
    const std::vector<int32_t>& v = quad_specs_[q];
    const int32_t axis = v[0], p = v[1], s = v[2], t = v[3];
    auto at = [&](int32_t ds, int32_t dt) {
      int32_t c[3];
      c[axis] = p;
      // The other two axes follow cyclically, so for axis 1 s counts along z and t along x.
      c[(axis + 1) % 3] = s + ds;
      c[(axis + 2) % 3] = t + dt;
      return node(c[0], c[1], c[2]);
    };
    _NODE** n = &quad_nodes_[q * 4];
    n[0] = at(0, 0);
    // Reversing swaps corners 1 and 3 and keeps the 0-2 diagonal; unreversed, the right-hand
    // normal points along +axis.
    n[1] = v[5] ? at(0, 1) : at(1, 0);
    n[2] = at(1, 1);
    n[3] = v[5] ? at(1, 0) : at(0, 1);
    _S_ELEMENT& e = quads_[q];
    e = _S_ELEMENT{};
    e.number = static_cast<int32_t>(q) + 1;
    e.kind = S_KIND_PLAIN;
    e.material.code = v[4];
    e.type = s_element_types[QUAD_N4E4];
    e.nodes = n;
  }
  input_s_elements = quads_.data();
  no_input_s_elements = static_cast<int32_t>(quads_.size());
}
