// The CSV and JSON numbers are the very values behind the report: put
// through the report's row template they give the report's rows, byte for
// byte, and they are the full single-precision values, not rounded text.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <numbers>

#include "format/real.hpp"
#include "format/transfer.hpp"
#include "hydro/design.hpp"
#include "hydro/inlet_time.hpp"
#include "hydro/partly_full.hpp"
#include "report/report.hpp"
#include "tests/design/csv_reader.hpp"
#include "tests/design/json_reader.hpp"
#include "tests/design/support.hpp"

namespace nimbo::design::testing {
namespace {

using ld = long double;

// The columns as the issue lists them, with the note for a pipe above the
// standard sizes, then the inputs of the cards that the others leave out.
const std::vector<std::string> kHeader = {"subsystem",
                                          "pipe",
                                          "from",
                                          "to",
                                          "up_invert_ft",
                                          "down_invert_ft",
                                          "length_ft",
                                          "slope",
                                          "area_acres",
                                          "runoff_coef",
                                          "sum_ca_acres",
                                          "inlet_time_min",
                                          "flow_time_min",
                                          "time_of_concentration_min",
                                          "intensity_in_per_hr",
                                          "peak_flow_cfs",
                                          "capacity_cfs",
                                          "diameter_in",
                                          "new_diameter_in",
                                          "required_diameter_in",
                                          "design_diameter_in",
                                          "full_capacity_cfs",
                                          "full_velocity_fps",
                                          "depth_ratio",
                                          "design_velocity_fps",
                                          "flow_regime",
                                          "capacity_ratio",
                                          "level",
                                          "note",
                                          "roughness",
                                          "overland_length_ft",
                                          "overland_slope"};

float real(const std::string& text) {
  float v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size())
    throw std::runtime_error("not a number: " + text);
  return v;
}
int whole(const std::string& text) {
  int v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size())
    throw std::runtime_error("not a whole number: " + text);
  return v;
}

// A unit that keeps the records written to it.
class Capture final : public Unit {
 public:
  Capture() : Unit("capture") {}
  bool writable() const override { return true; }
  void write_record(std::string_view chars, bool) override { records.emplace_back(chars); }
  std::vector<std::string> records;
};

// One pipe's cells by column name, from either output.
using Cells = std::map<std::string, std::string>;  // "" for an empty cell / null

// The report row the cells give through the row template.
std::string reformatted(const Cells& c) {
  Capture out;
  {
    Transfer row(out, Direction::Write, kRowLayout);
    row.put(static_cast<std::int16_t>(whole(c.at("from"))));
    row.put(static_cast<std::int16_t>(whole(c.at("to"))));
    for (const char* col :
         {"up_invert_ft", "down_invert_ft", "length_ft", "slope", "area_acres", "runoff_coef",
          "sum_ca_acres", "inlet_time_min", "flow_time_min", "time_of_concentration_min",
          "peak_flow_cfs", "capacity_cfs", "diameter_in"}) {
      row.put(real(c.at(col)));
    }
    if (!c.at("new_diameter_in").empty()) row.put(real(c.at("new_diameter_in")));
    if (!c.at("note").empty()) row.put(kBeyondStandardSizes);
    row.end();
  }
  return out.records.size() == 1 ? out.records[0] : "(not one record)";
}

// Checks that the cells hold the program's values and not a rounded text:
// values worked out again from the deck's inputs, in the program's own
// arithmetic, must come out equal to the last bit.
void expect_full_values(const Cells& c, const std::string& where) {
  const float up = real(c.at("up_invert_ft")), down = real(c.at("down_invert_ft")),
              length = real(c.at("length_ft"));
  const float slope = to_single((ld(up) - ld(down)) / ld(length));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(real(c.at("slope"))), std::bit_cast<std::uint32_t>(slope))
      << where;

  const float peak = real(c.at("peak_flow_cfs")), capacity = real(c.at("capacity_cfs"));
  const float diameter = real(c.at("diameter_in"));
  // Manning as the program evaluates it: 0.464/n x D^2.667 x S^0.5 cannot be
  // redone without n; the ratio and the resizing must agree with the flows.
  const bool resized = capacity < peak;
  EXPECT_EQ(!c.at("new_diameter_in").empty() || !c.at("note").empty(), resized) << where;
  EXPECT_EQ(!c.at("required_diameter_in").empty(), resized) << where;
  if (capacity != 0.0f) {
    EXPECT_EQ(real(c.at("capacity_ratio")), static_cast<float>(double(peak) / double(capacity)))
        << where;
    EXPECT_EQ(real(c.at("capacity_ratio")) > 1.0f, resized) << where;
  } else {
    EXPECT_EQ(c.at("capacity_ratio"), "") << where;
  }
  // The inputs given back make the inlet time again, to the last bit.
  {
    PowerMemo powers;
    const HydroOutcome<float> ti =
        INLET_TIME(real(c.at("overland_length_ft")), real(c.at("overland_slope")), powers);
    ASSERT_TRUE(ti) << where;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*ti),
              std::bit_cast<std::uint32_t>(real(c.at("inlet_time_min"))))
        << where;
  }
  // The intensity is the one the peak flow was made with.
  const float sum_ca = real(c.at("sum_ca_acres"));
  EXPECT_NEAR(double(real(c.at("intensity_in_per_hr"))) * sum_ca, peak, 2e-6 * std::fabs(peak))
      << where;
  // The pipe as designed: the new size where there is one, else the one
  // laid, whose capacity is then the report's own.
  const std::string& now_in = c.at("new_diameter_in");
  const float design_in = real(c.at("design_diameter_in"));
  EXPECT_EQ(design_in, now_in.empty() ? diameter : real(now_in)) << where;
  if (design_in > 0 && peak > 0 && (!now_in.empty() || capacity > 0)) {
    const float full = real(c.at("full_capacity_cfs"));
    if (now_in.empty()) {
      EXPECT_EQ(full, capacity) << where;
    } else {
      EXPECT_GE(full, peak) << where;  // the new size carries the flow
    }
    const double d = double(design_in) / 12.0, area = std::numbers::pi * d * d / 4.0;
    EXPECT_NEAR(real(c.at("full_velocity_fps")), full / area, 1e-6 * full / area) << where;
    const std::string& regime = c.at("flow_regime");
    const double depth = real(c.at("depth_ratio"));
    if (double(peak) > double(full) * (1 + 1e-7) ||
        (double(peak) > double(full) && regime == "surcharged")) {
      // Above the full capacity (no standard size carries it): surcharged,
      // at the flow over the pipe's area, not at a partly full depth.
      EXPECT_EQ(regime, "surcharged") << where;
      EXPECT_EQ(depth, 1.0) << where;
      EXPECT_NEAR(real(c.at("design_velocity_fps")), peak / area, 1e-6 * peak / area) << where;
    } else {
      EXPECT_TRUE(regime == "subcritical" || regime == "supercritical") << where;
      EXPECT_NEAR(part_full_flow_ratio(depth) * full, peak, 1e-5 * peak) << where;
      const double v = peak / (area * part_full_area_ratio(depth));
      EXPECT_NEAR(real(c.at("design_velocity_fps")), v, 1e-5 * v) << where;
    }
  }
  if (resized) {
    // The new diameter is the least standard size not below the required one.
    const float required = real(c.at("required_diameter_in"));
    const std::string& now = c.at("new_diameter_in");
    float least = 0;
    for (const float s : PIPESIZES) {
      if (s >= required * (1 - 1e-6f)) {
        least = s;
        break;
      }
    }
    if (least == 0) {
      EXPECT_EQ(now, "") << where;
      EXPECT_EQ(c.at("note"), "above the standard sizes") << where;
    } else {
      EXPECT_EQ(real(now), least) << where;
      EXPECT_EQ(c.at("note"), "") << where;
    }
  }
}

struct Case {
  std::string name, path, generator;
  bool listing;
};

std::vector<Case> cases() {
  std::vector<Case> list;
  for (const std::string& d : all_decks()) {
    for (const bool listing : {false, true})
      list.push_back({test_name(d) + (listing ? "_listing" : ""), d, "", listing});
  }
  for (const Generated& g : kGenerated) list.push_back({g.name, "", g.options, false});
  return list;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Rows : public ::testing::TestWithParam<Case> {};

TEST_P(Rows, CsvAndJsonReformatToTheReportRows) {
  const Case& k = GetParam();
  const std::string deck = k.path.empty() ? generated_deck(k.generator) : slurp(source(k.path));
  ASSERT_FALSE(deck.empty());
  ToolRun t = design_all(deck, k.listing);
  const std::vector<std::string> report = lines_of(t.file("out.rpt"));
  const auto csv = parse_csv(t.file("out.csv"));
  const Json json = parse_json(t.file("out.json"));
  ASSERT_FALSE(csv.empty());
  EXPECT_EQ(csv[0], kHeader);
  EXPECT_EQ(json["end"]["status"].text, std::to_string(t.status));

  // Where each subsystem's rows begin: after its 11-line header, which
  // starts with the page eject and has the banner third.
  std::vector<std::size_t> first_row;
  for (std::size_t i = 0; i + 2 < report.size(); ++i) {
    if (report[i] == "\f" &&
        report[i + 2].find("ESTIMATE THE STORM RUNOFF BY RATIONAL METHOD") != std::string::npos)
      first_row.push_back(i + 11);
  }
  const auto& subsystems = json["subsystems"].items;
  ASSERT_EQ(subsystems.size(), first_row.size());

  std::size_t csv_row = 1;
  std::size_t checked = 0;
  for (std::size_t s = 0; s < subsystems.size(); ++s) {
    const Json& sub = subsystems[s];
    const auto& pipes = sub["pipes"].items;
    const int pipe_count = whole(sub["pipe_count"].text);
    for (std::size_t p = 0; p < pipes.size(); ++p) {
      const std::string where =
          k.name + " subsystem " + sub["number"].text + " pipe " + std::to_string(p + 1);
      ASSERT_LT(csv_row, csv.size()) << where;
      const auto& r = csv[csv_row++];
      ASSERT_EQ(r.size(), kHeader.size()) << where;
      Cells from_csv, from_json;
      for (std::size_t col = 0; col < kHeader.size(); ++col) from_csv[kHeader[col]] = r[col];
      EXPECT_EQ(from_csv["subsystem"], sub["number"].text) << where;
      EXPECT_EQ(whole(from_csv["pipe"]), static_cast<int>(p + 1)) << where;
      for (const auto& [key, value] : pipes[p].members)
        from_json[key] = value.is_null() ? "" : value.text;
      from_json["subsystem"] = sub["number"].text;
      EXPECT_EQ(from_json, from_csv) << where;

      const std::size_t line = first_row[s] + p;
      ASSERT_LT(line, report.size()) << where;
      EXPECT_EQ(reformatted(from_csv), report[line]) << where;
      expect_full_values(from_csv, where);
      ++checked;
    }
    // After the rows: the closing rule when every pipe was designed, and
    // otherwise no further row.
    const std::size_t after = first_row[s] + pipes.size();
    const std::string rule = " " + std::string(130, '*');
    if (sub["complete"].boolean) {
      EXPECT_EQ(static_cast<int>(pipes.size()), pipe_count) << k.name;
      ASSERT_LT(after, report.size());
      EXPECT_EQ(report[after], rule) << k.name;
    } else {
      EXPECT_LT(static_cast<int>(pipes.size()), pipe_count) << k.name;
      if (after < report.size()) {
        EXPECT_NE(report[after], rule) << k.name;
        EXPECT_TRUE(report[after].size() != 122 && report[after].size() != 129) << report[after];
      }
    }
  }
  EXPECT_EQ(csv_row, csv.size()) << "CSV rows past the designed pipes";
  // Every deck that finishes its design with pipes has them checked here.
  if (t.status == 0 && !subsystems.empty() && !subsystems[0]["pipes"].items.empty()) {
    EXPECT_GT(checked, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Decks, Rows, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.name;
                         });

// The row template shows four decimals of a slope and two of a flow: a
// CSV that held the report's rounded text would still give the same rows,
// so the full-value check must catch it on its own.
TEST(Rows, TheFullValueCheckCatchesTheReportsRoundedText) {
  ToolRun t = design_all(slurp(source("examples/example.dat")), false);
  const auto csv = parse_csv(t.file("out.csv"));
  ASSERT_GT(csv.size(), 1u);
  std::size_t caught = 0, rows = 0;
  for (std::size_t r = 1; r < csv.size(); ++r) {
    Cells c;
    for (std::size_t col = 0; col < kHeader.size(); ++col) c[kHeader[col]] = csv[r][col];
    auto failures = [](const Cells& cells) {
      ::testing::TestPartResultArray results;
      {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        expect_full_values(cells, "row");
      }
      return results.size();
    };
    EXPECT_EQ(failures(c), 0) << "row " << r;
    for (const auto& [column, digits] :
         {std::pair{"slope", 4}, {"peak_flow_cfs", 2}, {"capacity_cfs", 2}}) {
      char text[32];
      std::snprintf(text, sizeof text, "%.*f", digits, double(real(c[column])));
      if (real(text) == real(c[column])) continue;  // the value is its rounded text
      Cells rounded = c;
      rounded[column] = text;
      ++rows;
      caught += failures(rounded) > 0;
    }
  }
  EXPECT_GT(rows, 10u);
  EXPECT_EQ(caught, rows);
}

}  // namespace
}  // namespace nimbo::design::testing
