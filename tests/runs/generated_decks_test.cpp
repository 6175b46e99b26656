// Decks from the deck generator (tools/deck_generator.hpp): trees of every
// size and card order, with the formula and with the curve, run to the end
// with pipes resized and pipes kept; chains and fans stop at their level
// limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/session.hpp"
#include "tools/deck_generator.hpp"

namespace nimbo {
namespace {

using testing::lines_of;

struct Outcome {
  int status = -1;
  std::string report;
};

Outcome run_deck(const std::string& deck, bool listing) {
  testing::Session s;
  s.fs.files["deck.dat"] = deck;
  Outcome o;
  o.status = s.run({"Y", "deck.dat", listing ? "Y" : "N", "out.rpt"});
  o.report = s.fs.files["out.rpt"];
  return o;
}

// Report rows: 122 characters for a kept pipe, 129 with the NEW diameter.
struct Rows {
  int kept = 0, resized = 0;
};

Rows rows_of(const std::string& report) {
  Rows r;
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() != 122 && line.size() != 129) continue;
    if (line.find_first_not_of(" 0123456789.-") < 30) continue;  // a heading line
    ++(line.size() == 122 ? r.kept : r.resized);
  }
  return r;
}

TEST(GeneratedDecks, TreesRunToTheEndWithResizedAndKeptPipes) {
  int decks = 0;
  for (const char* rain : {"formula", "curve"}) {
    for (const char* order : {"natural", "reverse", "shuffled"}) {
      for (const long pipes : {1L, 7L, 120L, 600L}) {
        gendeck::Options o;
        o.seed = static_cast<unsigned long>(pipes) * 31 + 5;
        o.subsystems = 3;
        o.pipes = pipes;
        o.rain = rain;
        o.order = order;
        const std::string deck = gendeck::generate(o);
        SCOPED_TRACE(std::string(rain) + " " + order + " " + std::to_string(pipes) + " pipes");
        const Outcome out = run_deck(deck, false);
        ASSERT_EQ(out.status, kExitDesigned);
        const Rows r = rows_of(out.report);
        EXPECT_EQ(r.kept + r.resized, 3 * pipes);
        if (pipes >= 120) {
          EXPECT_GT(r.kept, pipes / 4);
          EXPECT_GT(r.resized, pipes / 20);
        }
        ++decks;
      }
    }
  }
  EXPECT_EQ(decks, 24);
}

TEST(GeneratedDecks, TheSameOptionsGiveTheSameBytes) {
  gendeck::Options o;
  o.seed = 99;
  o.subsystems = 4;
  o.pipes = 50;
  o.order = "shuffled";
  EXPECT_EQ(gendeck::generate(o), gendeck::generate(o));
  std::string pieces;
  gendeck::generate(o, [&](const std::string& piece) { pieces += piece; });
  EXPECT_EQ(pieces, gendeck::generate(o));
  o.seed = 100;
  EXPECT_NE(pieces, gendeck::generate(o));
}

// FNV-1a of a deck's bytes: the decks below as the generator has always
// written them, for the benchmarks' figures and the tests that hold them.
std::uint64_t fnv1a(const std::string& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (const unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

TEST(GeneratedDecks, TheUsualDecimalsKeepTheirBytes) {
  gendeck::Options small;
  small.seed = 3;
  small.pipes = 3;
  EXPECT_EQ(gendeck::generate(small),
            "    1 10.0  120 0.20 15.0\r\n"
            "    3\r\n"
            "    1    0   30  267  100.6865  100.0000     0.013\r\n"
            "     0.923     0.742     240.2    0.0367\r\n"
            "    2    1   12  133  102.9522  100.7365     0.013\r\n"
            "     1.383     0.641     460.9    0.0167\r\n"
            "    3    1   21  185  102.2675  100.7365     0.013\r\n"
            "     1.785     0.887     272.1    0.0221\r\n");
  struct Case {
    unsigned long seed;
    long subsystems, pipes;
    const char *rain, *shape, *order;
    std::size_t size;
    std::uint64_t fnv;
  };
  const Case cases[] = {
      {1, 3, 600, "formula", "tree", "natural", 169248, 0x4d00af5dc2e29cd0ull},
      {7, 2, 120, "curve", "tree", "shuffled", 22725, 0x819fefb84d66b909ull},
      {3, 2, 150, "formula", "chain", "reverse", 28241, 0xaf8d2be2c21ad298ull},
  };
  for (const Case& c : cases) {
    gendeck::Options o;
    o.seed = c.seed;
    o.subsystems = c.subsystems;
    o.pipes = c.pipes;
    o.rain = c.rain;
    o.shape = c.shape;
    o.order = c.order;
    const std::string deck = gendeck::generate(o);
    EXPECT_EQ(deck.size(), c.size) << c.rain << " " << c.shape << " " << c.order;
    EXPECT_EQ(fnv1a(deck), c.fnv) << c.rain << " " << c.shape << " " << c.order;
  }
}

// The pipe cards of a deck, as fields of the columns they take:
// (4I5,3F10.0) and (4F10.0).
struct PipeCards {
  std::vector<std::string> first, second;  // the lines of each pipe
};

// Every pipe's two cards, in deck order: the run card and the curve's cards
// come before the first count of pipes, a line of five columns.
PipeCards pipe_cards(const std::string& deck) {
  const std::vector<std::string> lines = lines_of(deck);
  PipeCards c;
  std::size_t i = 0;
  while (i < lines.size() && lines[i].size() != 5) ++i;
  while (i < lines.size()) {
    const long n = std::strtol(lines[i].c_str(), nullptr, 10);
    ++i;
    for (long k = 0; k < n && i + 1 < lines.size(); ++k, i += 2) {
      c.first.push_back(lines[i]);
      c.second.push_back(lines[i + 1]);
    }
  }
  return c;
}

// A field of ten columns with a point and exactly three digits after it.
bool three_decimals(const std::string& field) {
  const std::size_t point = field.find('.');
  if (field.size() != 10 || point == std::string::npos || point != 6) return false;
  if (field.find_first_not_of("0123456789", point + 1) != std::string::npos) return false;
  const std::size_t digits = field.find_first_not_of(' ');
  return digits < point && field.find_first_not_of("0123456789", digits) == point;
}

double value(const std::string& line, std::size_t column, std::size_t width = 10) {
  return std::strtod(line.substr(column, width).c_str(), nullptr);
}

TEST(GeneratedDecks, ThreeDecimalsInEveryRealOfThePipeCardsAndTheTreesStillRunToTheEnd) {
  for (const char* rain : {"formula", "curve"}) {
    for (const char* order : {"natural", "shuffled"}) {
      gendeck::Options o;
      o.seed = 11;
      o.subsystems = 3;
      o.pipes = 600;
      o.rain = rain;
      o.order = order;
      const PipeCards usual = pipe_cards(gendeck::generate(o));
      o.decimals = 3;
      const std::string deck = gendeck::generate(o);
      const PipeCards three = pipe_cards(deck);
      SCOPED_TRACE(std::string(rain) + " " + order);
      ASSERT_EQ(three.first.size(), 3u * 600u);
      ASSERT_EQ(usual.first.size(), three.first.size());
      int faults = 0;
      for (std::size_t k = 0; k < three.first.size() && faults < 5; ++k) {
        const std::string& a = three.first[k];
        const std::string& b = three.second[k];
        bool ok = a.size() == 50 && b.size() == 40 && a.compare(0, 20, usual.first[k], 0, 20) == 0;
        for (std::size_t col = 20; ok && col < 50; col += 10)
          ok = three_decimals(a.substr(col, 10));
        for (std::size_t col = 0; ok && col < 40; col += 10) ok = three_decimals(b.substr(col, 10));
        // The same values: inverts and GS rounded to three decimals where
        // the usual cards keep four, GL where they keep one; N, AREA and COEF
        // unchanged.
        static const double kFirst[] = {0.00056, 0.00056, 1e-9};
        static const double kSecond[] = {1e-9, 1e-9, 0.0506, 0.00056};
        for (std::size_t f = 0; ok && f < 3; ++f)
          ok = std::fabs(value(a, 20 + 10 * f) - value(usual.first[k], 20 + 10 * f)) <= kFirst[f];
        for (std::size_t f = 0; ok && f < 4; ++f)
          ok = std::fabs(value(b, 10 * f) - value(usual.second[k], 10 * f)) <= kSecond[f];
        // Inverts still fall along the pipe; no overland slope rounds to zero.
        ok = ok && value(a, 20) > value(a, 30) && value(b, 30) > 0;
        if (!ok) {
          ADD_FAILURE() << "pipe cards\n"
                        << a << "\n"
                        << b << "\nwere\n"
                        << usual.first[k] << "\n"
                        << usual.second[k];
          ++faults;
        }
      }
      // Each pipe starts below the one it drains into ends: the drop at the
      // manhole is kept.
      for (std::size_t sub = 0; sub < 3; ++sub) {
        std::vector<double> up(601, 0.0);
        for (std::size_t k = sub * 600; k < (sub + 1) * 600; ++k)
          up[static_cast<std::size_t>(value(three.first[k], 0, 5))] = value(three.first[k], 20);
        for (std::size_t k = sub * 600; k < (sub + 1) * 600; ++k) {
          const auto to = static_cast<std::size_t>(value(three.first[k], 5, 5));
          if (to != 0) {
            EXPECT_GT(value(three.first[k], 30), up[to]) << three.first[k];
          }
        }
      }
      const Outcome out = run_deck(deck, false);
      ASSERT_EQ(out.status, kExitDesigned);
      const Rows r = rows_of(out.report);
      EXPECT_EQ(r.kept + r.resized, 3 * 600);
      EXPECT_GT(r.resized, 600 / 20);
    }
  }
}

TEST(GeneratedDecks, ChainsAndFansStopAtTheLevelLimits) {
  for (const char* shape : {"chain", "fan"}) {
    gendeck::Options o;
    o.subsystems = 2;
    o.pipes = 150;
    o.shape = shape;
    const Outcome out = run_deck(gendeck::generate(o), false);
    EXPECT_EQ(out.status, kExitStopped) << shape;
    EXPECT_NE(
        out.report.find(std::string(shape) == "chain" ? "A TOTAL OF  150 PIPES" : "149 MANHOLES"),
        std::string::npos)
        << shape << "\n"
        << out.report.substr(out.report.size() - std::min<std::size_t>(out.report.size(), 600));
  }
}

}  // namespace
}  // namespace nimbo
