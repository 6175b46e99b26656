/*
 * Works out from a designed pipe's row the values its report row leaves out, and words a method's
 * departures from the legacy one; the overloads for a row pass through decision(), which cuts it
 * down to what hydro's functions take.
 */
#include "results/run_values.hpp"

#include "text/text.hpp"

namespace nimbo::design {

std::optional<float> required_diameter_in(const PipeRow& row) {
  if (!row.resized) return std::nullopt;
  return static_cast<float>(double(row.DREQ) * 12.0);
}

// Matched by position: the order here must follow PipeDecision's, as two floats exchanged would
// still compile.
PipeDecision decision(const PipeRow& row) {
  return {row.ANN, row.SLOPE, row.QCAP, row.QPEAK, row.ORIG, row.resized, row.DNEW};
}

float design_diameter_in(const PipeRow& row) { return design_diameter_in(decision(row)); }

DesignedPipe designed_pipe(const PipeRow& row) { return designed_pipe(decision(row)); }

bool surcharged(const PipeRow& row) { return surcharged(decision(row)); }

// None where the capacity is 0, which would divide by zero; a peak of 6 against a capacity of 4
// gives 1.5.
std::optional<float> capacity_ratio(const PipeRow& row) {
  if (row.QCAP == 0.0f) return std::nullopt;
  return static_cast<float>(double(row.QPEAK) / double(row.QCAP));
}

std::string method_line(const Method& m) {
  if (m.legacy()) return "";
  std::vector<std::string> parts;
  if (m.runoff.min_tc)
    parts.push_back("times of concentration at least " + shortest(*m.runoff.min_tc) + " min");
  if (m.runoff.flow_time == FlowTimeBasis::NormalDepth)
    parts.push_back("flow times at normal depth in the designed pipes");
  if (m.adopt_sizes) parts.push_back("the new sizes adopted until they settle");
  std::string line = "Method: ";
  for (std::size_t k = 0; k < parts.size(); ++k) line += (k ? "; " : "") + parts[k];
  return line;
}

// Tests the same departures in the same order as method_line(), so one added there belongs here
// too.
std::string method_tag(const Method& m) {
  if (m.legacy()) return "";
  std::vector<std::string> parts;
  if (m.runoff.min_tc) parts.push_back("min_tc=" + shortest(*m.runoff.min_tc));
  if (m.runoff.flow_time == FlowTimeBasis::NormalDepth) parts.push_back("flow_time=normal-depth");
  if (m.adopt_sizes) parts.push_back("adopt_sizes");
  std::string tag;
  for (std::size_t k = 0; k < parts.size(); ++k) tag += (k ? ";" : "") + parts[k];
  return tag;
}

}  // namespace nimbo::design
