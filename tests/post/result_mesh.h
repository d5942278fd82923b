// Test support: one element of every registered type of the element
// library, sent through the output-writer table as a mesh output does, and
// the outside tools (meshio, ParaView, gmsh) that read what was written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct RESULT_MESH_ELEMENT {
  int32_t id;
  bool solid;
};

// Sends nodes (ids from 1001) and then one element per type through slots
// 5-9: solids (MAT_ID 1 or 2) when solids is set, surfaces (SMAT_ID 10)
// when surfaces is set, each an affine image of its reference element.
// Returns the elements in the order sent.
std::vector<RESULT_MESH_ELEMENT> send_result_mesh(bool solids, bool surfaces);

// Runs a shell command; its output (stdout and stderr) in *output. Returns
// the exit status.
int run_tool(const std::string& command, std::string* output);

// The ParaView Python runner (pvpython, else pvbatch, offscreen). Empty
// when it is not installed, or for rendering when xvfb-run is not.
std::string paraview_runner(bool rendering);
// True when /usr/bin/python3 imports every module of the list.
bool python_has(const std::string& modules);

// What write(FILE*) puts into a stream.
template <typename F>
std::string stream_text(F write) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  write(f);
  std::fclose(f);
  std::string s(data, size);
  std::free(data);
  return s;
}
