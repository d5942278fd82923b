// Test support: a mesh of every element type for the result writers.
#include "post/result_mesh.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fem/element_types.h"
#include "post/post_writers.h"

// Sends a synthetic mesh through the post_writers table and runs the outside tools that check the
// written files. All nodes go out first, then begin_elements, then the elements, which find their
// node ids in nodes_of. The tool probes build on run_tool and judge by its exit status.
std::vector<RESULT_MESH_ELEMENT> send_result_mesh(bool solids, bool surfaces) {
  std::vector<RESULT_MESH_ELEMENT> elements;
  std::vector<std::vector<int32_t>> nodes_of;
  int32_t node = 1001;
  // Nodes: each element its own, an affine image (positive determinant) of
  // its reference nodes, set apart along x.
  auto place = [&](int32_t count, int32_t dim, const double* coords, double x0, double z0) {
    std::vector<int32_t> ids;
    for (int32_t k = 0; k < count; ++k) {
      const double* c = coords + k * dim;
      // For solids the determinant is 0.4 * 0.3 * 0.35 = 0.042, so orientation is kept. Surfaces
      // have no third coordinate and are tilted in z instead.
      MY_POINT p{x0 + 0.4 * c[0] + 0.05 * c[1], 0.3 * c[1], z0 + (dim == 3 ? 0.35 * c[2] : 0.1 * c[0])};
      post_writers.write_node(nullptr, node, p);
      ids.push_back(node++);
    }
    return ids;
  };
  if (solids)
    for (int32_t i = 0; i < v_element_type_count; ++i) {
      const _V_ELEMENT_TYPE* t = v_element_types[i];
      nodes_of.push_back(place(t->node_count, 3, &t->node_coords[0][0], 1.0 * i, 0.0));
    }
  if (surfaces)
    for (int32_t i = 0; i < s_element_type_count; ++i) {
      const _S_ELEMENT_TYPE* t = s_element_types[i];
      // The x offsets repeat those of the solids; z = 5 keeps the surfaces apart from them.
      nodes_of.push_back(place(t->node_count, 2, &t->node_coords[0][0], 1.0 * i, 5.0));
    }
  post_writers.begin_elements(nullptr);
  // k runs on through both loops, so elements must follow the order in which nodes_of was filled.
  size_t k = 0;
  int32_t id = 1;
  if (solids)
    for (int32_t i = 0; i < v_element_type_count; ++i, ++id) {
      post_writers.write_solid_element(nullptr, id, v_element_types[i], nodes_of[k++].data(), 1 + i % 2, 1.0);
      elements.push_back({id, true});
    }
  if (surfaces)
    for (int32_t i = 0; i < s_element_type_count; ++i, ++id) {
      post_writers.write_surface_element(nullptr, id, s_element_types[i], nodes_of[k++].data(), 10);
      elements.push_back({id, false});
    }
  return elements;
}

int run_tool(const std::string& command, std::string* output) {
  // The appended redirection binds only to the last command of a compound line.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  output->clear();
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
  const int status = pclose(pipe);
  // A shell ended by a signal has no exit status and gives -1, like a failed popen.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string paraview_runner(bool rendering) {
  std::string out;
  // Debian's ParaView renders through X even offscreen; the rendering script
  // starts a virtual display itself when there is none.
  if (rendering && (run_tool("command -v Xvfb", &out) != 0 || run_tool("command -v xauth", &out) != 0))
    return "";
  if (run_tool("command -v pvpython", &out) == 0) return "pvpython --force-offscreen-rendering";
  if (run_tool("command -v pvbatch", &out) == 0) return "pvbatch --force-offscreen-rendering";
  return "";
}

bool python_has(const std::string& modules) {
  std::string out;
  // The list is pasted into one import statement, so a single missing module makes it fail.
  return run_tool("/usr/bin/python3 -c 'import " + modules + "'", &out) == 0;
}
