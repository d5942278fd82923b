// FNV-1a: the 64-bit digest the work files keep of what they were made
// from (the input blocks, a scalar model, a regular mesh's base layer), so
// that a later phase can tell a file of another run from its own.
#pragma once

#include <cstddef>
#include <cstdint>

struct FNV1A_DIGEST {
  uint64_t h = 14695981039346656037ull;
  void add(const void* data, size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i) {
      h ^= p[i];
      h *= 1099511628211ull;
    }
  }
  // The eight bytes of v, low byte first, whatever the machine's order.
  void add_int64(int64_t v) {
    for (int32_t b = 0; b < 8; ++b) {
      const unsigned char byte = static_cast<unsigned char>(static_cast<uint64_t>(v) >> (8 * b));
      add(&byte, 1);
    }
  }
};
