// Fixed-size columns indexed from 1, as the records of the run number their
// rows: NFROM(I) is the upstream manhole of pipe I, I = 1..NNODES.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>

namespace nimbo {

template <class T, std::size_t N>
struct Column {
  std::array<T, N> v{};
  T& operator()(int i) {
    assert(i >= 1 && static_cast<std::size_t>(i) <= N);
    return v[static_cast<std::size_t>(i - 1)];
  }
  const T& operator()(int i) const {
    assert(i >= 1 && static_cast<std::size_t>(i) <= N);
    return v[static_cast<std::size_t>(i - 1)];
  }
};

// A table of R rows by C columns indexed from 1: LEVMAP(level, position).
template <class T, std::size_t R, std::size_t C>
struct Grid {
  std::array<T, R * C> v{};
  T& operator()(int r, int c) {
    assert(r >= 1 && static_cast<std::size_t>(r) <= R && c >= 1 &&
           static_cast<std::size_t>(c) <= C);
    return v[static_cast<std::size_t>(r - 1) * C + static_cast<std::size_t>(c - 1)];
  }
  const T& operator()(int r, int c) const {
    assert(r >= 1 && static_cast<std::size_t>(r) <= R && c >= 1 &&
           static_cast<std::size_t>(c) <= C);
    return v[static_cast<std::size_t>(r - 1) * C + static_cast<std::size_t>(c - 1)];
  }
};

}  // namespace nimbo
