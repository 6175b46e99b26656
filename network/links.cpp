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

std::vector<int> critical_path(std::span<const PipeLinks> links,
                               std::span<const std::optional<PipeTimes>> times) {
  const std::size_t n = links.empty() ? 0 : links.size() - 1;
  auto times_of = [&](int P) -> const PipeTimes* {
    const auto p = static_cast<std::size_t>(P);
    return p < times.size() && times[p] ? &*times[p] : nullptr;
  };
  int outfall = 0;
  for (std::size_t p = 1; p < times.size(); ++p) {
    const PipeTimes* t = times_of(static_cast<int>(p));
    if (t && t->outfall && (outfall == 0 || t->QPEAK > times_of(outfall)->QPEAK))
      outfall = static_cast<int>(p);
  }
  std::vector<int> path;
  // Bounded by the pipe count: a route that came back on itself would not end.
  for (int at = outfall; at != 0 && path.size() < n;) {
    path.push_back(at);
    const PipeTimes& here = *times_of(at);
    int from = 0;
    float latest = 0;
    for (int u = links[static_cast<std::size_t>(at)].first_up; u != 0;
         u = links[static_cast<std::size_t>(u)].next_up) {
      const PipeTimes* t = times_of(u);
      if (!t) continue;
      const float arrival = static_cast<float>(double(t->TC) + double(t->TF));
      if (from == 0 || arrival > latest) {
        from = u;
        latest = arrival;
      }
    }
    at = from != 0 && latest == here.TC && latest > here.TI ? from : 0;
  }
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace nimbo
