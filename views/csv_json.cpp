#include "views/csv_json.hpp"

#include <cmath>
#include <variant>
#include <vector>

#include "results/program.hpp"
#include "text/text.hpp"

namespace nimbo::design {

namespace {

Cell real(std::optional<float> v) {
  if (!v || !std::isfinite(*v)) return std::monostate{};
  return *v;
}

// The columns after "subsystem", in order. CSV, JSON and the HTML table
// share them, so the outputs cannot drift apart.
constexpr OutputColumn kColumns[] = {
    {"pipe", [](const PipeRow& r) -> Cell { return long{r.pipe}; }},
    {"from", [](const PipeRow& r) -> Cell { return long{r.NFROM}; }},
    {"to", [](const PipeRow& r) -> Cell { return long{r.NTO}; }},
    {"up_invert_ft", [](const PipeRow& r) { return real(r.ELUP); }},
    {"down_invert_ft", [](const PipeRow& r) { return real(r.ELDN); }},
    {"length_ft", [](const PipeRow& r) { return real(r.SL); }},
    {"slope", [](const PipeRow& r) { return real(r.SLOPE); }},
    {"area_acres", [](const PipeRow& r) { return real(r.AREA); }},
    {"runoff_coef", [](const PipeRow& r) { return real(r.COEF); }},
    {"sum_ca_acres", [](const PipeRow& r) { return real(r.SUMCA); }},
    {"inlet_time_min", [](const PipeRow& r) { return real(r.TI); }},
    {"flow_time_min", [](const PipeRow& r) { return real(r.TF); }},
    {"time_of_concentration_min", [](const PipeRow& r) { return real(r.TC); }},
    {"intensity_in_per_hr", [](const PipeRow& r) { return real(r.intensity); }},
    {"peak_flow_cfs", [](const PipeRow& r) { return real(r.QPEAK); }},
    {"capacity_cfs", [](const PipeRow& r) { return real(r.QCAP); }},
    {"diameter_in", [](const PipeRow& r) { return real(r.ORIG); }},
    {"new_diameter_in", [](const PipeRow& r) { return real(r.DNEW); }},
    {"required_diameter_in", [](const PipeRow& r) { return real(required_diameter_in(r)); }},
    {"design_diameter_in", [](const PipeRow& r) { return real(r.designed.diameter_in); }},
    {"full_capacity_cfs", [](const PipeRow& r) { return real(r.designed.full_capacity); }},
    {"full_velocity_fps", [](const PipeRow& r) { return real(r.designed.full_velocity); }},
    {"depth_ratio", [](const PipeRow& r) { return real(r.designed.depth_ratio); }},
    {"design_velocity_fps", [](const PipeRow& r) { return real(r.designed.velocity); }},
    {"flow_regime",
     [](const PipeRow& r) -> Cell {
       if (!r.designed.regime) return std::monostate{};
       return regime_name(*r.designed.regime);
     }},
    {"capacity_ratio", [](const PipeRow& r) { return real(capacity_ratio(r)); }},
    {"level", [](const PipeRow& r) -> Cell { return long{r.level}; }},
    {"note",
     [](const PipeRow& r) -> Cell {
       if (r.above_standard_sizes()) return kAboveStandardSizes;
       return std::monostate{};
     }},
    // The inputs the columns above leave out, so that a row holds every
    // value of its pipe's cards.
    {"roughness", [](const PipeRow& r) { return real(r.ANN); }},
    {"overland_length_ft", [](const PipeRow& r) { return real(r.GL); }},
    {"overland_slope", [](const PipeRow& r) { return real(r.GS); }},
};

}  // namespace

std::span<const OutputColumn> output_columns() { return kColumns; }

namespace {

std::string csv_cell(const Cell& c) {
  if (const auto* n = std::get_if<long>(&c)) return std::to_string(*n);
  if (const auto* v = std::get_if<float>(&c)) return shortest(*v);
  if (const auto* t = std::get_if<std::string_view>(&c)) return csv_field(*t);
  return "";
}

std::string json_cell(const Cell& c) {
  if (const auto* n = std::get_if<long>(&c)) return std::to_string(*n);
  if (const auto* v = std::get_if<float>(&c)) return shortest(*v);
  if (const auto* t = std::get_if<std::string_view>(&c)) return json_string(*t);
  return "null";
}

std::string json_real(float v) { return std::isfinite(v) ? shortest(v) : "null"; }

std::string json_rainfall(const Rainfall* rain) {
  if (!rain) return "null";
  const RunCard& c = rain->card;
  std::string out = "{\"method\": ";
  out += rain->formula ? "\"formula\"" : "\"curve\"";
  // With the curve RETPER counts the points; it is given all the same, so
  // that the rainfall holds every field of the run card.
  out += ", \"return_period_years\": " + json_real(c.RETPER);
  out += ", \"c1\": " + json_real(c.C1) + ", \"c2\": " + json_real(c.C2) +
         ", \"c3\": " + json_real(c.C3);
  if (rain->curve_read) {
    out += ", \"curve\": [";
    for (std::size_t k = 0; k < rain->points.size(); ++k) {
      if (k) out += ", ";
      out += "{\"duration_min\": " + json_real(rain->points[k].first) +
             ", \"intensity_in_per_h\": " + json_real(rain->points[k].second) + "}";
    }
    out += "]";
  }
  return out + "}";
}

std::string joined(const std::vector<std::string>& lines, std::string_view between) {
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k) out += between;
    out += lines[k];
  }
  return out;
}

}  // namespace

CsvWriter::CsvWriter(TextOut& out) : out_(out) {
  std::string head = "subsystem";
  for (const OutputColumn& col : kColumns) {
    head += ',';
    head += col.name;
  }
  head += "\r\n";
  out_.put(head);
}

void CsvWriter::subsystem(const Subsystem& s) {
  std::string out;
  const std::string number = std::to_string(s.number);
  for (const PipeRow& row : s.rows) {
    out += number;
    for (const OutputColumn& col : kColumns) {
      out += ',';
      out += csv_cell(col.cell(row));
    }
    out += "\r\n";
  }
  out_.put(out);
}

JsonWriter::JsonWriter(TextOut& out, std::string deck, bool listing)
    : out_(out), deck_(std::move(deck)), listing_(listing) {}

void JsonWriter::begin(const Rainfall* rain) {
  if (begun_) return;
  begun_ = true;
  std::string out = "{\n";
  out += "  \"program\": " + json_string(kProgram) + ",\n";
  out += "  \"version\": " + json_string(kVersion) + ",\n";
  out += "  \"deck\": " + json_string(deck_) + ",\n";
  out += std::string("  \"listing\": ") + (listing_ ? "true" : "false") + ",\n";
  out += "  \"rainfall\": " + json_rainfall(rain) + ",\n";
  out += "  \"subsystems\": [";
  out_.put(out);
}

void JsonWriter::rainfall(const Rainfall& rain) { begin(&rain); }

void JsonWriter::subsystem(const Subsystem& s) {
  begin(nullptr);
  std::string out = any_subsystem_ ? ",\n" : "\n";
  any_subsystem_ = true;
  out += "    {\"number\": " + std::to_string(s.number) +
         ", \"pipe_count\": " + std::to_string(s.pipe_count) +
         ", \"levels\": " + std::to_string(s.levels) +
         ", \"complete\": " + (s.complete ? "true" : "false") + ",\n";
  out += "     \"pipes\": [";
  // The keys, quoted once for every row.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (const OutputColumn& col : kColumns) k.push_back(json_string(col.name) + ": ");
    return k;
  }();
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    out += i ? ",\n       {" : "\n       {";
    for (std::size_t c = 0; c < keys.size(); ++c) {
      if (c) out += ", ";
      out += keys[c];
      out += json_cell(kColumns[c].cell(s.rows[i]));
    }
    out += "}";
  }
  out += s.rows.empty() ? "]}" : "\n     ]}";
  out_.put(out);
}

void JsonWriter::end(const RunOutcome& outcome) {
  begin(nullptr);
  std::string out = any_subsystem_ ? "\n  ],\n" : "],\n";
  out += "  \"end\": {\"status\": " + std::to_string(outcome.status) +
         ", \"message\": " + json_string(joined(outcome.message, "\n")) + "}\n";
  out += "}\n";
  out_.put(out);
}

}  // namespace nimbo::design
