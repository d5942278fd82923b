// Test support: the text that writer calls put into a stream, and the lines
// of a text.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

template <typename F>
std::string written_text(F call) {
  char* data = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&data, &size);
  call(stream);
  std::fclose(stream);
  std::string text(data, size);
  std::free(data);
  return text;
}

inline std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
