#include "hydro/critical_path.hpp"

#include <algorithm>

#include "hydro/runoff.hpp"

namespace nimbo {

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
      // The sweep formed it without a fault on the way to this pipe's TC.
      const HydroOutcome<float> arrival = ARRIVAL(t->TC, t->TF);
      if (!arrival) continue;
      if (from == 0 || *arrival > latest) {
        from = u;
        latest = *arrival;
      }
    }
    at = from != 0 && latest == here.TC && latest > here.TI ? from : 0;
  }
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace nimbo
