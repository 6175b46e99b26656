// The input deck: the run card and curve selection, the curve cards and
// their checks, card 3 and the node cards, each card's read-error message,
// and the input listing, through a deck and a report file held in memory.
#include "deck/deck_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "control/run.hpp"
#include "control/stop_run.hpp"
#include "format/errors.hpp"
#include "support/cards.hpp"
#include "support/report_capture.hpp"

namespace nimbo {
namespace {

// A deck on unit 17 and a report file on unit 6.
struct Bench : testing::ReportCapture {
  RunCard card;
  Curve curve;
  PipeTable pipes;

  explicit Bench(std::string deck) {
    fs.files["DECK.DAT"] = std::move(deck);
    std::unique_ptr<InputFile> in;
    fs.open_input("DECK.DAT", in);
    units.input = std::make_unique<StreamInputUnit>("DECK.DAT", std::move(in));
  }

  PowerMemo powers;

  // Each read as the run makes it, a fatal stop of the reader ended as the
  // run ends it.
  std::optional<RunEnd> run_card(std::int16_t listing) {
    return testing::run_end([&] {
      if (auto fault = READ_RUN_CARD(units.in(), units.out(), listing, card, curve))
        stop_with(units, *fault);
    });
  }
  std::optional<RunEnd> pipe_table(std::int16_t listing, std::int16_t isub = 1) {
    return testing::run_end([&] { READ_PIPE_TABLE(units, powers, listing, isub, pipes); });
  }

  // The report file as written so far.
  std::string report() { return bytes(); }
};

std::string lines(std::initializer_list<std::string> cards) {
  std::string deck;
  for (const std::string& c : cards) deck += c + "\n";
  return deck;
}

using testing::cols;
using testing::curve_card;
using testing::run_card;

std::string node_card_1(const std::string& from, const std::string& to, const std::string& diam,
                        const std::string& length, const std::string& elup = "105.5",
                        const std::string& eldn = "104.2", const std::string& n = "0.013") {
  return cols({{from, 5}, {to, 5}, {diam, 5}, {length, 5}, {elup, 10}, {eldn, 10}, {n, 10}});
}

std::string node_card_2(const std::string& area = "2.5", const std::string& coef = "0.65",
                        const std::string& gl = "100.", const std::string& gs = "0.01") {
  return cols({{area, 10}, {coef, 10}, {gl, 10}, {gs, 10}});
}

const std::string kEject = "\f\r\n";  // the page-eject record of the stop path

using testing::expect_stopped;

// ------------------------------------------------------------- run card

TEST(RunCard, FormulaDeckHasNoCurveCards) {
  // The line after the run card is card 3; were it taken as a curve card its
  // "X" would not convert.
  Bench b(lines({run_card("2", "10", "120", "0.2", "10"), "    0X"}));
  b.curve.NPTS = 77;
  EXPECT_FALSE(b.run_card(0));
  EXPECT_EQ(b.card.NSUB, 2);
  EXPECT_EQ(b.card.RETPER, 10.0f);
  EXPECT_EQ(b.card.C1, 120.0f);
  EXPECT_EQ(b.card.C2, 0.2f);
  EXPECT_EQ(b.card.C3, 10.0f);
  EXPECT_EQ(b.curve.NPTS, 77);
  EXPECT_FALSE(b.pipe_table(0));
  EXPECT_EQ(b.pipes.NNODES, 0);
  EXPECT_EQ(b.report(), "");  // listing off: nothing written
}

TEST(RunCard, ListingEchoesTheCardWithWholeNumbers) {
  Bench b(lines({run_card("2", "10", "120", "0.2", "10.6")}));
  EXPECT_FALSE(b.run_card(1));
  EXPECT_EQ(b.report(), " CARD 1:    2  10. 120.   0.  11.\r\n");
}

TEST(RunCard, UnsetConstantsAreZeroAndSelectTheCurve) {
  // A card that ends after RETPER leaves C1, C2 and C3 at 0.0: the curve.
  Bench b(lines({"    1    2", curve_card({{"5", "4"}, {"10", "3"}})}));
  b.card.C1 = 9.0f;
  b.card.C2 = 9.0f;
  b.card.C3 = 9.0f;
  EXPECT_FALSE(b.run_card(0));
  EXPECT_EQ(b.card.C1, 0.0f);
  EXPECT_EQ(b.card.C2, 0.0f);
  EXPECT_EQ(b.card.C3, 0.0f);
  EXPECT_EQ(b.curve.NPTS, 2);
  EXPECT_EQ(b.curve.DUR(2), 10.0f);
}

TEST(RunCard, CurveCardsFollowWhenC1OrC2IsZero) {
  struct Case {
    const char* c1;
    const char* c2;
    bool curve;
  };
  const std::vector<Case> cases = {
      {"0", "0.2", true},      // C1 zero
      {"5", "0", true},        // C2 zero: read, though the formula is used
      {"   -0", "0.2", true},  // a negative zero is zero
      {"5", "   -0", true},    {"0", "0", true},     {"5", "0.2", false},
      {"0.001", "0.2", false}, {"5", "-0.2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.c1) + " / " + c.c2);
    // After the run card: one curve card of two pairs, then card 3.
    Bench b(lines({run_card("1", "2", c.c1, c.c2, "10"), curve_card({{"5", "4.5"}, {"10", "3.5"}}),
                   "    0"}));
    b.curve.NPTS = 77;
    EXPECT_FALSE(b.run_card(0));
    // The card really holds a negative zero where one is typed.
    if (std::string(c.c1) == "   -0") {
      EXPECT_TRUE(b.card.C1 == 0.0f && std::signbit(b.card.C1));
    }
    if (std::string(c.c2) == "   -0") {
      EXPECT_TRUE(b.card.C2 == 0.0f && std::signbit(b.card.C2));
    }
    if (c.curve) {
      EXPECT_EQ(b.curve.NPTS, 2);
      EXPECT_EQ(b.curve.DUR(1), 5.0f);
      EXPECT_EQ(b.curve.RINT(1), 4.5f);
      EXPECT_EQ(b.curve.DUR(2), 10.0f);
      EXPECT_EQ(b.curve.RINT(2), 3.5f);
      EXPECT_FALSE(b.pipe_table(0));  // the next card is card 3
      EXPECT_EQ(b.pipes.NNODES, 0);
      EXPECT_EQ(b.report(), "");
    } else {
      EXPECT_EQ(b.curve.NPTS, 77);
      // The curve card is taken as card 3: 5 pipes; the real card 3 serves
      // as the first node card 1, and then the deck ends.
      expect_stopped(b.pipe_table(0));
      EXPECT_EQ(b.pipes.NNODES, 5);
      EXPECT_EQ(b.report(), " READ ERROR IN NODES - CARD 2\r\n" + kEject);
    }
  }
}

TEST(RunCard, NegativeC1WithNonzeroC2Stops) {
  // The intensity would come from a curve the deck does not carry.
  const std::string message =
      " C1 NEGATIVE SELECTS THE RAINFALL INTENSITY-DURATION CURVE,\r\n"
      "  BUT NO CURVE IS READ WHEN C2 IS NOT ZERO.  NIMBO PROGRAM STOPS.\r\n";
  {
    Bench b(lines({run_card("1", "10", "-1", "0.2", "10")}));
    expect_stopped(b.run_card(0));
    EXPECT_EQ(b.report(), message + kEject);
  }
  {
    Bench b(lines({run_card("1", "10", "-1", "0.2", "10")}));
    expect_stopped(b.run_card(1));
    EXPECT_EQ(b.report(), " CARD 1:    1  10.  -1.   0.  10.\r\n" + message + kEject);
  }
  {
    // With C2 zero the curve is read and nothing is wrong.
    Bench b(lines({run_card("1", "2", "-1", "0", "10"), curve_card({{"5", "4"}, {"10", "3"}})}));
    EXPECT_FALSE(b.run_card(0));
    EXPECT_EQ(b.report(), "");
  }
}

TEST(RunCard, UnreadableRunCard) {
  const std::vector<std::string> decks = {
      "",                                              // no card at all
      lines({run_card("1.5", "2", "0", "0", "0")}),    // a point in NSUB
      lines({run_card("1", "2", "0", "0.2X", "0")}),   // a letter in C2
      lines({run_card("40000", "2", "0", "0", "0")}),  // NSUB outside 16 bits
  };
  for (const std::string& deck : decks) {
    SCOPED_TRACE(deck);
    Bench b(deck);
    expect_stopped(b.run_card(1));  // the echo follows the read: none
    EXPECT_EQ(b.report(), " READ ERROR IN CARD 1\r\n" + kEject);
  }
}

// ---------------------------------------------------------- curve cards

TEST(Curve, TwelvePointsOnTwoCardsAndTheirEcho) {
  // RETPER 12.9 counts 12 points. The second card holds four pairs in
  // columns 1-40; its columns 41-80 are never looked at.
  Bench b(lines(
      {run_card("1", "12.9", "0", "0", "0"),
       curve_card({{"5", "7.5"},
                   {"10", "6"},
                   {"15", "5.5"},
                   {"20", "5"},
                   {"25", "4.5"},
                   {"30", "4"},
                   {"35", "3.5"},
                   {"40", "3"}}),
       curve_card({{"45", "2.5"}, {"50", "2"}, {"55", "1.6"}, {"60", "1.4"}}) + "XXXXXXXXXX"}));
  EXPECT_FALSE(b.run_card(1));
  EXPECT_EQ(b.curve.NPTS, 12);
  const float dur[] = {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60};
  const float rint[] = {7.5f, 6, 5.5f, 5, 4.5f, 4, 3.5f, 3, 2.5f, 2, 1.6f, 1.4f};
  for (int i = 1; i <= 12; ++i) {
    EXPECT_EQ(b.curve.DUR(i), dur[i - 1]) << i;
    EXPECT_EQ(b.curve.RINT(i), rint[i - 1]) << i;
  }
  // F5.0 shows each value rounded to a whole number, halves away from zero.
  EXPECT_EQ(b.report(),
            " CARD 1:    1  13.   0.   0.   0.\r\n"
            " DURATIONS:   5.   8.  10.   6.  15.   6.  20.   5.  25.   5.  30.   4.  35.   4.  "
            "40.   3.\r\n"
            " DURATIONS:  45.   3.  50.   2.  55.   2.  60.   1.\r\n");
}

TEST(Curve, OneHundredPointsOnThirteenCards) {
  // RETPER between 100 and 101: 100 points, twelve full cards and a card of
  // four pairs. The card after them is card 3 (0 pipes); the one after that
  // would give 7 pipes and then the end of the deck.
  std::vector<std::string> deck = {run_card("1", "100.9", "0", "0", "0")};
  for (int c = 0; c < 13; ++c) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int k = 0; k < (c < 12 ? 8 : 4); ++k) {
      const int p = c * 8 + k + 1;
      pairs.emplace_back(std::to_string(p), std::to_string(200 - p));
    }
    deck.push_back(curve_card(pairs));
  }
  std::string text;
  for (const std::string& d : deck) text += d + "\n";
  Bench b(text + "    0\n    7\n");
  EXPECT_FALSE(b.run_card(0));
  EXPECT_EQ(b.curve.NPTS, 100);
  for (int p = 1; p <= 100; ++p) {
    ASSERT_EQ(b.curve.DUR(p), static_cast<float>(p));
    ASSERT_EQ(b.curve.RINT(p), static_cast<float>(200 - p));
  }
  EXPECT_FALSE(b.pipe_table(0));
  EXPECT_EQ(b.pipes.NNODES, 0);
}

TEST(Curve, NumberOfPointsOutsideTwoToOneHundred) {
  struct Case {
    const char* retper;
    const char* shown;  // NPTS in its I5 field
  };
  const std::vector<Case> cases = {
      {"1.5", "    1"},  {"1.99", "    1"}, {"0", "    0"},     {"-.5", "    0"},  // toward zero
      {"-1.5", "   -1"}, {"101", "  101"},  {"32767", "32767"}, {"-3E4", "*****"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.retper);
    Bench b(
        lines({run_card("1", c.retper, "0", "0.2", "10"), curve_card({{"5", "4"}, {"10", "3"}})}));
    expect_stopped(b.run_card(0));
    EXPECT_EQ(b.report(),
              " NUMBER OF POINTS ON RAINFALL INTENSITY-DURATION CURVE MUST BE BETWEEN\r\n"
              "  2 AND 100, RATHER THAN " +
                  std::string(c.shown) + " ENTERED\r\n NIMBO PROGRAM STOPS.\r\n" + kEject);
  }
}

TEST(Curve, TheNumberOfPointsMessageFollowsTheEcho) {
  Bench b(lines({run_card("1", "101", "0", "0", "0")}));
  expect_stopped(b.run_card(1));
  EXPECT_EQ(b.report(),
            " CARD 1:    1 101.   0.   0.   0.\r\n"
            " NUMBER OF POINTS ON RAINFALL INTENSITY-DURATION CURVE MUST BE BETWEEN\r\n"
            "  2 AND 100, RATHER THAN   101 ENTERED\r\n NIMBO PROGRAM STOPS.\r\n" +
                kEject);
}

TEST(Curve, PointsBeyondSixteenBitsAreARunTimeError) {
  for (const char* retper : {"40000", "-4E4", "1E9"}) {
    SCOPED_TRACE(retper);
    Bench b(lines({run_card("1", retper, "0", "0", "0")}));
    const std::optional<RunEnd> end = b.run_card(0);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->kind, RunEnd::Kind::ErrorReport);
    EXPECT_EQ(end->code, 2136);
    EXPECT_EQ(end->status, kExitError);
    EXPECT_EQ(b.report(), "");
  }
}

TEST(Curve, OrderCheck) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> pairs;
    bool passes;
  };
  const std::vector<Case> cases = {
      {{{"5", "4"}, {"10", "3"}, {"15", "2"}}, true},
      {{{"5", "4"}, {"5", "3"}, {"15", "2"}}, true},      // equal durations
      {{{"5", "4"}, {"10", "4"}, {"15", "4"}}, true},     // equal intensities
      {{{"10", "4"}, {"5", "3"}, {"15", "2"}}, false},    // DUR(2) < DUR(1)
      {{{"5", "4"}, {"10", "3"}, {"15", "3.1"}}, false},  // the last intensity rises
      {{{"5", "4"}, {"10", "3"}, {"9.9", "2"}}, false},   // the last duration falls
      {{{"5", "-1"}, {"10", "-2"}, {"15", "-2"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pairs[2].first + " " + c.pairs[2].second);
    Bench b(lines({run_card("1", "3", "0", "0", "0"), curve_card(c.pairs)}));
    const std::optional<RunEnd> end = b.run_card(0);
    if (c.passes) {
      EXPECT_FALSE(end);
      EXPECT_EQ(b.report(), "");
    } else {
      expect_stopped(end);
      EXPECT_EQ(b.report(),
                " DURATION VALUES NOT IN ASCENDING ORDER OR INTENSITY VALUES NOT IN\r\n"
                "  DESCENDING ORDER.  NIMBO PROGRAM STOPS.\r\n" +
                    kEject);
    }
  }
}

TEST(Curve, OrderIsCheckedAfterTheWholeCurveIsReadAndEchoed) {
  const std::string first = curve_card({{"10", "4"},
                                        {"5", "3"},
                                        {"15", "2"},
                                        {"20", "2"},
                                        {"25", "2"},
                                        {"30", "2"},
                                        {"35", "2"},
                                        {"40", "2"}});
  {
    // Nine points: the fault in pair 2 is told after both echo lines.
    Bench b(lines({run_card("1", "9", "0", "0", "0"), first, curve_card({{"45", "1"}})}));
    expect_stopped(b.run_card(1));
    EXPECT_EQ(b.report(),
              " CARD 1:    1   9.   0.   0.   0.\r\n"
              " DURATIONS:  10.   4.   5.   3.  15.   2.  20.   2.  25.   2.  30.   2.  35.   2.  "
              "40.   2.\r\n"
              " DURATIONS:  45.   1.\r\n"
              " DURATION VALUES NOT IN ASCENDING ORDER OR INTENSITY VALUES NOT IN\r\n"
              "  DESCENDING ORDER.  NIMBO PROGRAM STOPS.\r\n" +
                  kEject);
  }
  {
    // The second card is missing: the read fails before any check or echo.
    Bench b(lines({run_card("1", "9", "0", "0", "0"), first}));
    expect_stopped(b.run_card(1));
    EXPECT_EQ(b.report(),
              " CARD 1:    1   9.   0.   0.   0.\r\n READ ERROR IN CARD 2\r\n" + kEject);
  }
}

TEST(Curve, UnreadableCurveCards) {
  const std::string eight = curve_card({{"5", "8"},
                                        {"10", "7"},
                                        {"15", "6"},
                                        {"20", "5"},
                                        {"25", "4"},
                                        {"30", "3"},
                                        {"35", "2"},
                                        {"40", "1"}});
  const std::vector<std::string> decks = {
      lines({run_card("1", "2", "0", "0", "0")}),  // no curve card
      lines(
          {run_card("1", "2", "0", "0", "0"), curve_card({{"5", "4"}, {"1O", "3"}})}),  // letter O
      lines(
          {run_card("1", "12", "0", "0", "0"), eight}),  // the deck ends in the middle of the curve
  };
  for (const std::string& deck : decks) {
    SCOPED_TRACE(deck);
    Bench b(deck);
    expect_stopped(b.run_card(0));
    EXPECT_EQ(b.report(), " READ ERROR IN CARD 2\r\n" + kEject);
  }
}

// ---------------------------------------------------------- pipe table

TEST(PipeTable, TwoPipesWithTheListing) {
  Bench b(lines({"    2", node_card_1("12", "13", "18", "250") + "  trailing columns are ignored",
                 node_card_2(), node_card_1("13", "0", "8", "31", "104.", "-2.5", ".015"),
                 node_card_2("10", "0.3", "0", "0.05")}));
  EXPECT_FALSE(b.pipe_table(1));
  const PipeTable& p = b.pipes;
  EXPECT_EQ(p.NNODES, 2);
  EXPECT_EQ(p.NFROM(1), 12);
  EXPECT_EQ(p.NTO(1), 13);
  EXPECT_EQ(p.DIAM(1), 1.5f);  // 18 inches
  EXPECT_EQ(p.SL(1), 250.0f);
  EXPECT_EQ(p.ELUP(1), 105.5f);
  EXPECT_EQ(p.ELDN(1), 104.2f);
  EXPECT_EQ(p.ANN(1), 0.013f);
  EXPECT_EQ(p.AREA(1), 2.5f);
  EXPECT_EQ(p.COEF(1), 0.65f);
  // GL 100 ft over a slope of 0.01: about 1.59 minutes (with GL and GS
  // swapped, about 4e-5).
  EXPECT_NEAR(p.TI(1), 1.59f, 0.01f);
  EXPECT_EQ(p.NFROM(2), 13);
  EXPECT_EQ(p.NTO(2), 0);
  EXPECT_EQ(p.DIAM(2), 0.6666667f);  // 8 / 12 rounded once to single precision
  EXPECT_EQ(p.SL(2), 31.0f);
  EXPECT_EQ(p.ELUP(2), 104.0f);
  EXPECT_EQ(p.ELDN(2), -2.5f);
  EXPECT_EQ(p.ANN(2), 0.015f);
  EXPECT_EQ(p.AREA(2), 10.0f);
  EXPECT_EQ(p.COEF(2), 0.3f);
  EXPECT_EQ(p.TI(2), 0.0f);  // GL of 0: no overland time
  // The echo shows the card widths without decimals: 105.5 as 106., 0.013
  // and 0.01 as 0., 0.65 as 1.
  EXPECT_EQ(b.report(),
            " NODES:    2\r\n"
            " CARD 1 - NODES   12   13   18  250      106.      104.        0.\r\n"
            " CARD 2 - NODES        3.        1.      100.        0.\r\n"
            " CARD 1 - NODES   13    0    8   31      104.       -3.        0.\r\n"
            " CARD 2 - NODES       10.        0.        0.        0.\r\n");
}

TEST(PipeTable, NoOutputWithoutTheListingAndALastLineWithoutLineEnd) {
  Bench b("    1\n" + node_card_1("-7", "0", "12", "100") + "\n" + node_card_2());
  EXPECT_FALSE(b.pipe_table(0));
  EXPECT_EQ(b.pipes.NNODES, 1);
  EXPECT_EQ(b.pipes.NFROM(1), -7);
  EXPECT_EQ(b.pipes.DIAM(1), 1.0f);
  EXPECT_EQ(b.report(), "");
}

TEST(PipeTable, NoPipesReadsNoNodeCard) {
  for (const char* count : {"    0", "   -5", ""}) {
    SCOPED_TRACE(count);
    // The next card read is card 3 of the next subsystem.
    Bench b(lines({count, "    1", node_card_1("4", "0", "12", "100"), node_card_2()}));
    EXPECT_FALSE(b.pipe_table(1, 1));
    EXPECT_EQ(b.pipes.NNODES, std::string(count).empty() ? 0 : std::stoi(count));
    EXPECT_FALSE(b.pipe_table(1, 2));
    EXPECT_EQ(b.pipes.NNODES, 1);
    EXPECT_EQ(b.pipes.NFROM(1), 4);
    const std::string first =
        std::string(" NODES:") + (std::string(count).empty() ? "    0" : count) + "\r\n";
    EXPECT_EQ(b.report(),
              first +
                  " NODES:    1\r\n"
                  " CARD 1 - NODES    4    0   12  100      106.      104.        0.\r\n"
                  " CARD 2 - NODES        3.        1.      100.        0.\r\n");
  }
}

TEST(PipeTable, SixHundredPipesAreAccepted) {
  std::string deck = "  600\n";
  for (int i = 1; i <= 600; ++i) {
    deck += node_card_1(std::to_string(i), std::to_string(i == 600 ? 0 : i + 1), "12", "100") +
            "\n" + node_card_2() + "\n";
  }
  Bench b(deck);
  EXPECT_FALSE(b.pipe_table(0));
  EXPECT_EQ(b.pipes.NNODES, 600);
  EXPECT_EQ(b.pipes.NFROM(600), 600);
  EXPECT_EQ(b.pipes.NTO(599), 600);
}

TEST(PipeTable, MoreThanSixHundredPipes) {
  struct Case {
    std::string card3;
    std::int16_t isub;
    std::int16_t listing;
    std::string expected;
  };
  const std::string tail = " PROGRAM OPERATION TERMINATED.\r\n" + kEject;
  const std::vector<Case> cases = {
      {"  601", 2, 0,
       " \r\n ONLY 600 NODES/SUBSYSTEM ALLOWED, BUT   601 INDICATED FOR SUBSYSTEM  2\r\n"},
      {"  601", 2, 1,
       " NODES:  601\r\n \r\n ONLY 600 NODES/SUBSYSTEM ALLOWED, BUT   601 INDICATED FOR SUBSYSTEM  "
       "2\r\n"},
      // 12 and three blanks: the blanks count as zeros.
      {"12   ", 17, 0,
       " \r\n ONLY 600 NODES/SUBSYSTEM ALLOWED, BUT 12000 INDICATED FOR SUBSYSTEM 17\r\n"},
      {"32767", 1, 0,
       " \r\n ONLY 600 NODES/SUBSYSTEM ALLOWED, BUT 32767 INDICATED FOR SUBSYSTEM  1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card3);
    Bench b(lines({c.card3, node_card_1("1", "0", "12", "100"), node_card_2()}));
    expect_stopped(b.pipe_table(c.listing, c.isub));
    EXPECT_EQ(b.report(), c.expected + tail);
  }
}

TEST(PipeTable, ShortCard3EndsTheField) {
  // "12" and the end of the line: 12 pipes, whose node cards are missing.
  Bench b("12\n");
  expect_stopped(b.pipe_table(0));
  EXPECT_EQ(b.pipes.NNODES, 12);
  EXPECT_EQ(b.report(), " READ ERROR IN NODES - CARD 1\r\n" + kEject);
}

TEST(PipeTable, UnreadableCards) {
  const std::string card1 = node_card_1("1", "0", "12", "100");
  const std::string card2 = node_card_2();
  struct Case {
    std::string deck;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", " READ ERROR IN CARD 3 - NNODES"},
      {lines({"  1.5"}), " READ ERROR IN CARD 3 - NNODES"},
      {lines({"    A"}), " READ ERROR IN CARD 3 - NNODES"},
      {lines({"    1"}), " READ ERROR IN NODES - CARD 1"},
      {lines({"    1", node_card_1("1", "0", "12", "24.5")}), " READ ERROR IN NODES - CARD 1"},
      {lines({"    1", node_card_1("40000", "0", "12", "100")}), " READ ERROR IN NODES - CARD 1"},
      {lines({"    1", node_card_1("1", "0", "12", "100", "105.5", "1O4.2")}),
       " READ ERROR IN NODES - CARD 1"},
      {lines({"    1", card1}), " READ ERROR IN NODES - CARD 2"},
      {lines({"    1", card1, node_card_2("2.5", "0.65", "100", "0.0l")}),
       " READ ERROR IN NODES - CARD 2"},
      // One card short: the last node card 2 of the subsystem.
      {lines({"    2", card1, card2, card1}), " READ ERROR IN NODES - CARD 2"},
      {lines({"    2", card1, card2}), " READ ERROR IN NODES - CARD 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deck);
    Bench b(c.deck);
    expect_stopped(b.pipe_table(0));
    EXPECT_EQ(b.report(), c.message + "\r\n" + kEject);
  }
}

TEST(PipeTable, EachEchoComesBeforeTheFaultAfterIt) {
  {
    Bench b(lines({"    1", node_card_1("1", "0", "12", "100"), "        2.X"}));
    expect_stopped(b.pipe_table(1));
    EXPECT_EQ(b.report(),
              " NODES:    1\r\n"
              " CARD 1 - NODES    1    0   12  100      106.      104.        0.\r\n"
              " READ ERROR IN NODES - CARD 2\r\n" +
                  kEject);
  }
  {
    // A zero overland slope stops the run in the inlet time, after the echo
    // of the card that carries it.
    Bench b(lines(
        {"    1", node_card_1("1", "0", "12", "100"), node_card_2("2.5", "0.65", "100.", "0")}));
    expect_stopped(b.pipe_table(1));
    EXPECT_EQ(b.pipes.DIAM(1), 1.0f);  // the pipe's own columns are in before the inlet time
    EXPECT_EQ(b.pipes.SL(1), 100.0f);
    EXPECT_EQ(b.report(),
              " NODES:    1\r\n"
              " CARD 1 - NODES    1    0   12  100      106.      104.        0.\r\n"
              " CARD 2 - NODES        3.        1.      100.        0.\r\n"
              " PROGRAM STOP: ZERO DIVIDE BY GL: .100E+03\r\n" +
                  kEject);
  }
}

TEST(PipeTable, InletTimeRunsBeforeTheNextPipeIsRead) {
  // The first pipe's slope of zero stops the run while the second pipe's
  // cards, which do not convert, are still unread.
  Bench b(lines({"    2", node_card_1("1", "2", "12", "100"),
                 node_card_2("2.5", "0.65", "50.", "0"), "XXXXX", "XXXXX"}));
  expect_stopped(b.pipe_table(0));
  EXPECT_EQ(b.report(), " PROGRAM STOP: ZERO DIVIDE BY GL: .500E+02\r\n" + kEject);
}

// ------------------------------------------------------ faults as values

TEST(DeckFaults, TheReaderReturnsItsFaultAndLeavesTheMessageToTheCaller) {
  {
    // The echo lines are the reader's; the fault's message is not.
    Bench b(lines({run_card("1", "2", "0", "0", "0"), curve_card({{"10", "4"}, {"5", "3"}})}));
    const std::optional<DeckFault> fault =
        READ_RUN_CARD(b.units.in(), b.units.out(), 1, b.card, b.curve);
    ASSERT_TRUE(fault);
    EXPECT_TRUE(*fault == DeckFault(CurveOutOfOrder{{DeckCard::Curve, 3, 2}, 2}));
    EXPECT_EQ(b.report(),
              " CARD 1:    1   2.   0.   0.   0.\r\n DURATIONS:  10.   4.   5.   3.\r\n");
  }
  {
    // Each pipe's node card 1 line is kept; a card that fails is returned.
    Bench b(lines(
        {node_card_1("1", "2", "18", "250"), node_card_2(), node_card_1("2", "0", "18", "2X0")}));
    b.pipes.NNODES = 2;
    const auto first = read_pipe_cards(b.units.in(), b.units.out(), 0, b.pipes, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(b.pipes.card_line(1), 1);
    const auto second = read_pipe_cards(b.units.in(), b.units.out(), 0, b.pipes, 2);
    ASSERT_FALSE(second);
    EXPECT_TRUE(
        second.fault() ==
        DeckFault(UnreadableCard{{DeckCard::Node1, 4, 3}, kBadInteger, ErrorClass::DataFormat}));
    EXPECT_EQ(b.report(), "");
  }
}

}  // namespace
}  // namespace nimbo
