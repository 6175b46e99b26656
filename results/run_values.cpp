#include "results/run_values.hpp"

namespace nimbo::design {

std::optional<float> required_diameter_in(const PipeRow& row) {
  if (!row.resized) return std::nullopt;
  return static_cast<float>(double(row.DREQ) * 12.0);
}

PipeDecision decision(const PipeRow& row) {
  return {row.ANN, row.SLOPE, row.QCAP, row.QPEAK, row.ORIG, row.resized, row.DNEW};
}

float design_diameter_in(const PipeRow& row) { return design_diameter_in(decision(row)); }

DesignedPipe designed_pipe(const PipeRow& row) { return designed_pipe(decision(row)); }

std::optional<float> capacity_ratio(const PipeRow& row) {
  if (row.QCAP == 0.0f) return std::nullopt;
  return static_cast<float>(double(row.QPEAK) / double(row.QCAP));
}

}  // namespace nimbo::design
