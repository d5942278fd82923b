// A vector whose resize leaves trivial records unset: a large table that a
// team of threads fills then has its pages touched first by those threads,
// side by side, and not zeroed page by page by the one thread that sized it.
// Only for tables whose every record is written before it is read.
#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

template <class T>
struct UNSET_ALLOCATOR : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UNSET_ALLOCATOR<U>;
  };
  UNSET_ALLOCATOR() = default;
  template <class U>
  UNSET_ALLOCATOR(const UNSET_ALLOCATOR<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... ARGS>
  void construct(U* p, ARGS&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<ARGS>(args)...);
  }
};

template <class T>
using UNSET_VECTOR = std::vector<T, UNSET_ALLOCATOR<T>>;
