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
  // The stream and its text are released also when call throws.
  struct MEMORY_STREAM {
    char* data = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&data, &size);
    ~MEMORY_STREAM() {
      if (stream != nullptr) std::fclose(stream);
      std::free(data);
    }
  } memory;
  call(memory.stream);
  std::fclose(memory.stream);
  memory.stream = nullptr;
  return std::string(memory.data, memory.size);
}

inline std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
