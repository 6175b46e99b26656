#include "network/links.hpp"

#include <algorithm>
#include <cstdint>

namespace nimbo {

std::vector<PipeLinks> link_pipes(const PipeTable& pipes, ManholeTable& manholes) {
  const int n = std::max<int>(0, pipes.NNODES);
  std::vector<PipeLinks> links(static_cast<std::size_t>(n) + 1);
  auto at = [&](int i) -> PipeLinks& { return links[static_cast<std::size_t>(i)]; };
  ManholeTable::Use first(manholes);
  for (int i = 1; i <= n; ++i) first.keep_first(pipes.NFROM(i), static_cast<std::int16_t>(i));
  // Backwards, so that each chain of upstream pipes comes out in input order.
  for (int i = n; i >= 1; --i) {
    if (pipes.NTO(i) == 0) continue;
    const int M = first[pipes.NTO(i)];
    if (M == 0 || M == i) continue;
    at(i).down = M;
    at(i).next_up = at(M).first_up;
    at(M).first_up = i;
  }
  return links;
}

}  // namespace nimbo
