// Small subsystems for the runoff and design tests: the pipe table, its
// level table and the sweep order, built straight from a list of pipes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "deck/records.hpp"
#include "network/level_tracing.hpp"
#include "network/levels.hpp"

namespace nimbo::testing {

struct PipeRow {
  int from, to;  // manholes; to = 0 for an outfall pipe
  float area, coef, ti;
  float length = 300.0f;
  float diameter_in = 12.0f;  // inches, as the deck gives them
};

// Levels counted from the outfall (the outfall pipes at level NLEV), the
// position within a level in input order, and the upstream visits level
// by level: for each pipe M of level L + 1, the pipes of level L that drain
// into it. Networks here are small and well formed.
struct Network {
  PipeTable pipes;
  LevelTable levels;
  SweepOrder sweep;

  explicit Network(const std::vector<PipeRow>& rows) {
    const int n = static_cast<int>(rows.size());
    pipes.NNODES = static_cast<std::int16_t>(n);
    for (int i = 1; i <= n; ++i) {
      const PipeRow& s = rows[static_cast<std::size_t>(i - 1)];
      pipes.NFROM(i) = static_cast<std::int16_t>(s.from);
      pipes.NTO(i) = static_cast<std::int16_t>(s.to);
      pipes.AREA(i) = s.area;
      pipes.COEF(i) = s.coef;
      pipes.TI(i) = s.ti;
      pipes.SL(i) = s.length;
      pipes.DIAM(i) = s.diameter_in / 12.0f;
    }
    std::vector<int> depth(static_cast<std::size_t>(n + 1), 0);
    for (int i = 1; i <= n; ++i) {
      int d = 1;
      for (int k = i; pipes.NTO(k) != 0 && d <= n; ++d) k = downstream(k);
      depth[static_cast<std::size_t>(i)] = d;
    }
    const int nlev = n == 0 ? 0 : *std::max_element(depth.begin(), depth.end());
    levels.NLEV = static_cast<std::int16_t>(nlev);
    for (int L = 1; L <= nlev; ++L) levels.LEVCNT(L) = 0;
    for (int i = 1; i <= n; ++i) {
      const int L = nlev + 1 - depth[static_cast<std::size_t>(i)];
      const int seq = ++levels.LEVCNT(L);
      levels.LEVNO(i) = static_cast<std::int16_t>(L);
      levels.LEVSEQ(i) = static_cast<std::int16_t>(seq);
      levels.LEVMAP(L, seq) = static_cast<std::int16_t>(i);
    }
    for (int L = 1; L < nlev; ++L) {
      for (int j = 1; j <= levels.LEVCNT(L + 1); ++j) {
        const int M = levels.LEVMAP(L + 1, j);
        for (int k = 1; k <= levels.LEVCNT(L); ++k) {
          const int P = levels.LEVMAP(L, k);
          if (pipes.NTO(P) != pipes.NFROM(M)) continue;
          ++sweep.count;
          sweep.P(sweep.count) = static_cast<std::int16_t>(P);
          sweep.M(sweep.count) = static_cast<std::int16_t>(M);
        }
      }
    }
  }

  int downstream(int k) const {
    for (int m = 1; m <= pipes.NNODES; ++m) {
      if (pipes.NFROM(m) == pipes.NTO(k)) return m;
    }
    ADD_FAILURE() << "pipe " << k << " has no downstream pipe";
    return k;
  }
};

}  // namespace nimbo::testing
