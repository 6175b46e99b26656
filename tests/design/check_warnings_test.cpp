// The check's warnings on the design flow hold the design run's own values:
// every pipe whose design velocity (the CSV's) lies outside 2..15 ft/s is
// warned of with that velocity, and no other pipe; every pipe whose time of
// concentration lies below a curve's first duration is warned of with the
// CSV's intensity.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "design/check.hpp"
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
  const char* path_or_options;         // options of the deck generator when it starts with --
  std::size_t velocities, extensions;  // warnings the deck has of each
};
void PrintTo(const Deck& d, std::ostream* os) { *os << d.name; }

class CheckWarnings : public ::testing::TestWithParam<Deck> {};

TEST_P(CheckWarnings, HoldTheDesignRunsValues) {
  const std::string name = GetParam().path_or_options;
  const std::string deck = name.starts_with("--") ? generated_deck(name) : slurp(source(name));
  ASSERT_FALSE(deck.empty());
  ToolRun t;
  t.fs.files["deck.dat"] = deck;
  ASSERT_EQ(t.run({"--report", "out.rpt", "--csv", "out.csv", "deck.dat"}), 0);
  const std::vector<std::string> lines = lines_of(t.file("out.csv"));
  ASSERT_GE(lines.size(), 2u);
  const std::vector<std::string> header = split(lines[0]);
  std::map<std::string, std::size_t> col;
  for (std::size_t k = 0; k < header.size(); ++k) col[header[k]] = k;

  // The warnings by pipe, "pipe P (subsystem S)".
  std::multimap<std::string, std::string> warned;
  for (const CheckFinding& f : check_findings(deck).findings) {
    if (f.severity != CheckFinding::Severity::Warning) continue;
    const std::size_t colon = f.message.find("): ");
    if (!f.message.starts_with("pipe ") || colon == std::string::npos) continue;
    warned.emplace(f.message.substr(0, colon + 1), f.message.substr(colon + 3));
  }
  auto has = [&](const std::string& pipe, const std::string& start) {
    const auto [a, b] = warned.equal_range(pipe);
    for (auto i = a; i != b; ++i) {
      if (i->second.starts_with(start)) return true;
    }
    return false;
  };
  auto count = [&](const std::string& start) {
    std::size_t n = 0;
    for (const auto& [pipe, m] : warned) n += m.starts_with(start);
    return n;
  };

  std::size_t slow_or_fast = 0, extended = 0;
  for (std::size_t r = 1; r < lines.size(); ++r) {
    const std::vector<std::string> c = split(lines[r]);
    const std::string pipe = "pipe " + c[col["pipe"]] + " (subsystem " + c[col["subsystem"]] + ")";
    const std::string& v = c[col["design_velocity_fps"]];
    if (!v.empty() && c[col["note"]].empty() && (std::stod(v) < 2 || std::stod(v) > 15)) {
      ++slow_or_fast;
      EXPECT_TRUE(has(pipe, "design velocity " + two_places(v) + " ft/s")) << pipe << " " << v;
    }
  }
  EXPECT_EQ(count("design velocity "), slow_or_fast) << name;
  EXPECT_EQ(slow_or_fast, GetParam().velocities);
  for (const auto& [pipe, m] : warned) {
    if (!m.starts_with("time of concentration ")) continue;
    ++extended;
  }
  // Each extension warning names the CSV's intensity of its pipe.
  std::size_t below = 0;
  for (std::size_t r = 1; r < lines.size(); ++r) {
    const std::vector<std::string> c = split(lines[r]);
    const std::string pipe = "pipe " + c[col["pipe"]] + " (subsystem " + c[col["subsystem"]] + ")";
    const auto [a, b] = warned.equal_range(pipe);
    for (auto i = a; i != b; ++i) {
      if (!i->second.starts_with("time of concentration ")) continue;
      ++below;
      EXPECT_NE(i->second.find("its intensity " + two_places(c[col["intensity_in_per_hr"]]) +
                               " in/h comes from the curve's extension"),
                std::string::npos)
          << pipe << ": " << i->second;
    }
  }
  EXPECT_EQ(below, extended);
  EXPECT_EQ(extended, GetParam().extensions);
}

// The generated decks' pipes run from trickles to torrents; the curve
// starts at a duration longer than most inlet times.
INSTANTIATE_TEST_SUITE_P(
    Decks, CheckWarnings,
    ::testing::Values(Deck{"example", "examples/example.dat", 0, 0},
                      Deck{"curve", "tests/decks/curve.dat", 0, 4},
                      Deck{"tree600", "--seed 7 --pipes 600 --shape tree", 50, 0},
                      Deck{"curve3x200", "--seed 11 --subsystems 3 --pipes 200 --rain curve", 41,
                           330}),
    [](const ::testing::TestParamInfo<Deck>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nimbo::design::testing
