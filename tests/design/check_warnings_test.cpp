// The check's warnings on the design flow hold the design run's own values:
// every pipe whose design velocity (the CSV's) lies outside 2..15 ft/s is
// warned of with that velocity, and no other pipe; every pipe whose time of
// concentration lies below a curve's first duration is warned of with the
// CSV's intensity; every pipe no standard size carries is named with its
// required diameter; every pipe the CSV shows surcharged is warned of at
// the CSV's ratio of its peak flow to its full capacity.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "check/deck_check.hpp"
#include "tests/design/json_reader.hpp"
#include "tests/design/support.hpp"

namespace nimbo::design::testing {
namespace {

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out(1);
  for (const char c : line) {
    if (c == ',') {
      out.emplace_back();
    } else if (c != '\r') {
      out.back() += c;
    }
  }
  return out;
}

std::string two_places(const std::string& value) {
  char b[48];
  std::snprintf(b, sizeof b, "%.2f", std::stod(value));
  return b;
}

struct Deck {
  const char* name;
  const char* path_or_options;  // options of the deck generator when it starts with --
  bool velocities, extensions, above_standard;  // whether the deck has warnings of each
};
void PrintTo(const Deck& d, std::ostream* os) { *os << d.name; }

class CheckWarnings : public ::testing::TestWithParam<Deck> {};

TEST_P(CheckWarnings, HoldTheDesignRunsValues) {
  const std::string name = GetParam().path_or_options;
  const std::string deck = name.starts_with("--") ? generated_deck(name) : slurp(source(name));
  ASSERT_FALSE(deck.empty());
  ToolRun t;
  t.fs.files["deck.dat"] = deck;
  ASSERT_EQ(t.run({"--report", "out.rpt", "--csv", "out.csv", "--json", "out.json", "deck.dat"}),
            0);
  const std::vector<std::string> lines = lines_of(t.file("out.csv"));
  ASSERT_GE(lines.size(), 2u);
  const std::vector<std::string> header = split(lines[0]);
  std::map<std::string, std::size_t> col;
  for (std::size_t k = 0; k < header.size(); ++k) col[header[k]] = k;

  // The warnings by pipe, "pipe P (subsystem S)", its manholes taken out of
  // the name where it has them ("pipe P (12 → 11, subsystem S)", "pipe P
  // (3 → outfall, subsystem S)").
  std::multimap<std::string, std::string> warned;
  const std::regex manholes("^(pipe [0-9]+ \\()-?[0-9]+ → (-?[0-9]+|outfall), ");
  for (const CheckFinding& f : check_findings(deck).findings) {
    if (f.severity != CheckFinding::Severity::Warning) continue;
    const std::string m = std::regex_replace(f.message, manholes, "$1");
    const std::size_t colon = m.find("): ");
    if (!m.starts_with("pipe ") || colon == std::string::npos) continue;
    warned.emplace(m.substr(0, colon + 1), m.substr(colon + 3));
  }
  auto has = [&](const std::string& pipe, const std::string& start) {
    const auto [a, b] = warned.equal_range(pipe);
    for (auto i = a; i != b; ++i) {
      if (i->second.starts_with(start)) return true;
    }
    return false;
  };
  auto count = [&](const std::string& part) {
    std::size_t n = 0;
    for (const auto& [pipe, m] : warned) n += m.find(part) != std::string::npos;
    return n;
  };

  std::size_t slow_or_fast = 0, extended = 0, above_standard = 0, surcharged = 0;
  for (std::size_t r = 1; r < lines.size(); ++r) {
    const std::vector<std::string> c = split(lines[r]);
    const std::string pipe = "pipe " + c[col["pipe"]] + " (subsystem " + c[col["subsystem"]] + ")";
    const std::string& v = c[col["design_velocity_fps"]];
    if (!v.empty() && (std::stod(v) < 2 || std::stod(v) > 15)) {
      ++slow_or_fast;
      EXPECT_TRUE(has(pipe, "design velocity " + two_places(v) + " ft/s")) << pipe << " " << v;
    }
    // A pipe no standard size can carry is named with its required diameter.
    const bool above = c[col["note"]] == "above the standard sizes";
    above_standard += above;
    if (above) {
      EXPECT_TRUE(has(pipe, "the peak flow " + two_places(c[col["peak_flow_cfs"]]) +
                                " cfs needs a diameter of " +
                                two_places(c[col["required_diameter_in"]]) +
                                " in, above the largest standard size"))
          << pipe;
    }
    // A flow above the full capacity of the pipe as designed, as the CSV has it.
    if (c[col["flow_regime"]] == "surcharged") {
      ++surcharged;
      char ratio[48];
      std::snprintf(ratio, sizeof ratio, "%.2f",
                    std::stod(c[col["peak_flow_cfs"]]) / std::stod(c[col["full_capacity_cfs"]]));
      EXPECT_TRUE(has(pipe, "the peak flow " + two_places(c[col["peak_flow_cfs"]]) +
                                " cfs flows at " + ratio + " times its full capacity"))
          << pipe;
    }
  }
  EXPECT_EQ(count("design velocity "), slow_or_fast) << name;
  EXPECT_EQ(count(" cfs needs a diameter of "), above_standard) << name;
  EXPECT_EQ(count(" times its full capacity "), surcharged) << name;
  // The curve's first duration, from the JSON of the same run.
  std::optional<float> first_duration;
  const Json json = parse_json(t.file("out.json"));
  if (const Json* curve = json["rainfall"].find("curve"); curve && !curve->items.empty())
    first_duration = std::stof((*curve).items.front()["duration_min"].text);
  for (std::size_t r = 1; r < lines.size(); ++r) {
    const std::vector<std::string> c = split(lines[r]);
    const std::string pipe = "pipe " + c[col["pipe"]] + " (subsystem " + c[col["subsystem"]] + ")";
    const bool below =
        first_duration && std::stof(c[col["time_of_concentration_min"]]) < *first_duration;
    extended += below;
    EXPECT_EQ(has(pipe, "time of concentration " + two_places(c[col["time_of_concentration_min"]]) +
                            " min is below the curve's first"),
              below)
        << pipe;
    if (!below) continue;
    // The warning names the CSV's intensity of its pipe.
    EXPECT_TRUE(has(pipe, "time of concentration " +
                              two_places(c[col["time_of_concentration_min"]]) + " min is below"))
        << pipe;
    const auto [a, b] = warned.equal_range(pipe);
    bool named = false;
    for (auto i = a; i != b; ++i) {
      named =
          named || i->second.find("its intensity " + two_places(c[col["intensity_in_per_hr"]]) +
                                  " in/h comes from the curve's extension") != std::string::npos;
    }
    EXPECT_TRUE(named) << pipe;
  }
  EXPECT_EQ(count(" is below the curve's first duration "), extended) << name;
  // Each deck is chosen to have the warnings it is said to have.
  EXPECT_EQ(slow_or_fast > 0, GetParam().velocities) << name;
  EXPECT_EQ(extended > 0, GetParam().extensions) << name;
  EXPECT_EQ(above_standard > 0, GetParam().above_standard) << name;
}

// The generated decks' pipes run from trickles to torrents; the curve
// starts at a duration longer than most inlet times.
INSTANTIATE_TEST_SUITE_P(
    Decks, CheckWarnings,
    ::testing::Values(Deck{"example", "examples/example.dat", false, false, false},
                      Deck{"curve", "tests/decks/curve.dat", false, true, false},
                      Deck{"tree600", "--seed 7 --pipes 600 --shape tree", true, false, true},
                      Deck{"curve3x200", "--seed 11 --subsystems 3 --pipes 200 --rain curve", true,
                           true, false}),
    [](const ::testing::TestParamInfo<Deck>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nimbo::design::testing
