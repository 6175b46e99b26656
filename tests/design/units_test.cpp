// --units si: each factor is the double nearest its definition; an SI value
// is the run's value times its factor, rounded once to digits that give the
// run's value back; an SI CSV holds the US CSV of the same run column by
// column; SI tables give the decks their US tables give; and a table in the
// other units' names is refused with the option that reads it.
#include "text/units.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <random>

#include "cli/options.hpp"
#include "format/fields.hpp"
#include "tables/deck_writer.hpp"
#include "tests/design/csv_reader.hpp"
#include "tests/design/json_reader.hpp"
#include "tests/design/support.hpp"
#include "text/criteria_keys.hpp"
#include "views/csv_json.hpp"

namespace nimbo::design::testing {
namespace {

using si::Quantity;

// numerator / 10^places as a decimal text: the exact value of a definition,
// for strtod to round once.
std::string decimal(unsigned long long numerator, int places) {
  std::string digits = std::to_string(numerator);
  if (static_cast<int>(digits.size()) <= places)
    digits.insert(0, static_cast<std::size_t>(places) + 1 - digits.size(), '0');
  digits.insert(digits.size() - static_cast<std::size_t>(places), ".");
  return digits;
}

TEST(SiFactors, EachIsTheDoubleNearestItsDefinition) {
  // The foot is 0.3048 m exactly, the inch 25.4 mm; an acre 43560 ft^2 and
  // a hectare 10^4 m^2; a cubic foot (0.3048 m)^3.
  const unsigned long long foot = 3048;  // x 10^-4 m
  struct Case {
    Quantity quantity;
    std::string exact;
  };
  const Case cases[] = {
      {Quantity::length, decimal(foot, 4)},
      {Quantity::diameter, decimal(254, 1)},
      {Quantity::area, decimal(43560 * foot * foot, 8 + 4)},
      {Quantity::flow, decimal(foot * foot * foot, 12)},
      {Quantity::velocity, decimal(foot, 4)},  // ft/s to m/s: the foot, a second apart
      {Quantity::intensity, decimal(254, 1)},  // in/h to mm/h: the inch, an hour apart
  };
  for (const Case& c : cases) {
    EXPECT_EQ(si::factor(c.quantity), std::strtod(c.exact.c_str(), nullptr)) << c.exact;
  }
  EXPECT_EQ(cases[2].exact, "0.404685642240");
  EXPECT_EQ(cases[3].exact, "0.028316846592");
  EXPECT_EQ(si::factor(Quantity::none), 1.0);
}

// The unit of the last significant digit of a number's text ("304.8": 0.1,
// "1.5e-05": 1e-06, "18924950": 10, since a whole number's trailing zeros
// may be no digits of it).
double last_digit_unit(const std::string& text) {
  const std::size_t e = text.find_first_of("eE");
  std::string mantissa = text.substr(0, e);
  int exponent = e == std::string::npos ? 0 : std::atoi(text.c_str() + e + 1);
  const std::size_t point = mantissa.find('.');
  if (point != std::string::npos) {
    exponent -= static_cast<int>(mantissa.size() - point - 1);
  } else {
    while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back(), ++exponent;
  }
  return std::pow(10.0, exponent);
}

// An SI text of a US value: the value times the factor, rounded once to
// the digits printed, and the US value given back by them bit for bit.
void expect_si_of(const std::string& si_text, float us, double factor, const std::string& where) {
  const double value = std::strtod(si_text.c_str(), nullptr);
  const float back = si::us_value(value, factor);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(us))
      << where << ": " << si_text << " gives back " << back << ", not " << us;
  const double exact = static_cast<long double>(us) * factor;
  // Within half the last digit, and the few ulps the double of the text is off it.
  EXPECT_LE(std::fabs(value - exact), 0.5 * last_digit_unit(si_text) + 4e-16 * std::fabs(value))
      << where << ": " << si_text << " is not " << exact << " rounded";
}

TEST(SiText, TheProductRoundedOnceToDigitsThatGiveTheValueBack) {
  // Standard sizes stay whole inches, shown in mm.
  const std::pair<float, const char*> diameters[] = {
      {12.0f, "304.8"}, {15.0f, "381"}, {18.0f, "457.2"}, {21.0f, "533.4"}, {96.0f, "2438.4"}};
  for (const auto& [in, mm] : diameters) EXPECT_EQ(si::text(in, si::kMillimetresPerInch), mm);
  EXPECT_EQ(si::text(100.0f, si::kMetresPerFoot), "30.48");
  EXPECT_EQ(si::text(1.0f, si::kHectaresPerAcre), "0.40468564");
  EXPECT_EQ(si::text(0.0f, si::kMetresPerFoot), "0");
  EXPECT_EQ(si::text(-0.0f, si::kMetresPerFoot), "-0");

  std::mt19937 random(3);
  std::uniform_real_distribution<float> power(-8.0f, 6.0f);
  for (const Quantity q : {Quantity::length, Quantity::diameter, Quantity::area, Quantity::flow,
                           Quantity::velocity, Quantity::intensity}) {
    for (int k = 0; k < 5000; ++k) {
      float v = std::pow(10.0f, power(random)) * (random() % 4 == 0 ? -1.0f : 1.0f);
      if (k % 3 == 0) v = std::round(v * 100.0f) / 100.0f;  // as a deck writes them
      expect_si_of(si::text(v, si::factor(q)), v, si::factor(q), std::to_string(v));
    }
  }
}

// A deck's US and SI CSV (and manhole CSV), the SI one held to the US one
// column by column: the same columns renamed, values without a unit the
// same text, the others the US value times the factor.
void expect_same_run(const std::string& us, const std::string& si_csv,
                     const std::vector<ColumnUnits>& units, const std::string& deck) {
  const auto us_rows = parse_csv(us), si_rows = parse_csv(si_csv);
  ASSERT_EQ(us_rows.size(), si_rows.size()) << deck;
  ASSERT_GT(us_rows.size(), 1u) << deck;
  ASSERT_EQ(us_rows[0].size(), units.size() + 1) << deck;
  ASSERT_EQ(si_rows[0][0], "subsystem");
  for (std::size_t c = 0; c < units.size(); ++c) EXPECT_EQ(si_rows[0][c + 1], units[c].si_name);
  long converted = 0;
  for (std::size_t r = 1; r < us_rows.size(); ++r) {
    ASSERT_EQ(us_rows[r].size(), si_rows[r].size());
    EXPECT_EQ(us_rows[r][0], si_rows[r][0]);
    for (std::size_t c = 0; c < units.size(); ++c) {
      const std::string& u = us_rows[r][c + 1];
      const std::string& s = si_rows[r][c + 1];
      const std::string where = deck + " row " + std::to_string(r) + " " + us_rows[0][c + 1];
      if (units[c].quantity == Quantity::none || u.empty()) {
        EXPECT_EQ(s, u) << where;
        continue;
      }
      expect_si_of(s, std::strtof(u.c_str(), nullptr), si::factor(units[c].quantity), where);
      ++converted;
    }
  }
  EXPECT_GT(converted, 10) << deck;
}

std::vector<ColumnUnits> pipe_units() {
  std::vector<ColumnUnits> out;
  for (const OutputColumn& c : output_columns(true)) out.push_back(column_units(c.id));
  return out;
}

std::vector<ColumnUnits> manhole_units() {
  std::vector<ColumnUnits> out;
  for (std::size_t k = 0; k < manhole_columns().size(); ++k) out.push_back(manhole_column_units(k));
  return out;
}

struct Deck {
  std::string name, text;
};
std::vector<Deck> decks() {
  return {{"example", slurp(source("examples/example.dat"))},
          {"curve", slurp(source("tests/decks/curve.dat"))},
          {"curve3x200", generated_deck("--seed 11 --subsystems 3 --pipes 200 --rain curve")},
          {"decimals3x150", generated_deck("--seed 13 --subsystems 3 --pipes 150 --decimals 3")}};
}

// Rims for some manholes of the example, and a tailwater at an outfall.
const std::string kExampleRims =
    "subsystem,manhole,rim_ft,tailwater_ft\r\n1,1,110\r\n1,2,108.25\r\n1,3,104,101\r\n"
    "2,10,100\r\n";

TEST(SiCsv, HoldsTheUsCsvOfTheSameRunColumnByColumn) {
  for (const Deck& d : decks()) {
    ASSERT_FALSE(d.text.empty()) << d.name;
    ToolRun t;
    t.fs.files["deck.dat"] = d.text;
    const std::vector<std::string> common = {"--report", "r.rpt", "--grade-line"};
    std::vector<std::string> us = common, si_args = common;
    for (const char* a : {"--csv", "us.csv", "--manhole-csv", "us-holes.csv", "deck.dat"})
      us.push_back(a);
    for (const char* a :
         {"--units", "si", "--csv", "si.csv", "--manhole-csv", "si-holes.csv", "deck.dat"})
      si_args.push_back(a);
    ASSERT_EQ(t.run(us), t.run(si_args)) << d.name;
    expect_same_run(t.file("us.csv"), t.file("si.csv"), pipe_units(), d.name);
    expect_same_run(t.file("us-holes.csv"), t.file("si-holes.csv"), manhole_units(), d.name);
  }
  // --units us is the default, byte for byte.
  ToolRun t;
  t.fs.files["deck.dat"] = slurp(source("examples/example.dat"));
  ASSERT_EQ(t.run({"--report", "a.rpt", "--csv", "a.csv", "deck.dat"}), 0);
  ASSERT_EQ(t.run({"--units", "us", "--report", "b.rpt", "--csv", "b.csv", "deck.dat"}), 0);
  EXPECT_EQ(t.file("a.csv"), t.file("b.csv"));
  EXPECT_EQ(t.file("a.rpt"), t.file("b.rpt"));
}

// The rims and tailwaters of a --manholes table in m are those of the
// table in ft: the same run, the SI manhole CSV giving the table's own
// numbers back.
TEST(SiCsv, ManholesReadInMetresAreTheSameRims) {
  ToolRun t;
  t.fs.files["deck.dat"] = slurp(source("examples/example.dat"));
  t.fs.files["rims-ft.csv"] = kExampleRims;
  ASSERT_EQ(t.run({"--report", "r.rpt", "--manholes", "rims-ft.csv", "--csv", "us.csv",
                   "--manhole-csv", "us-holes.csv", "deck.dat"}),
            0)
      << t.console.err;
  t.fs.files["rims-m.csv"] =
      "subsystem,manhole,rim_m,tailwater_m\r\n1,1,33.528\r\n1,2,32.9946\r\n1,3,31.6992,30.7848\r\n"
      "2,10,30.48\r\n";
  ASSERT_EQ(t.run({"--units", "si", "--report", "r.rpt", "--manholes", "rims-m.csv", "--csv",
                   "si.csv", "--manhole-csv", "si-holes.csv", "deck.dat"}),
            0)
      << t.console.err;
  expect_same_run(t.file("us.csv"), t.file("si.csv"), pipe_units(), "example");
  expect_same_run(t.file("us-holes.csv"), t.file("si-holes.csv"), manhole_units(), "example");
  std::string given;
  for (const CsvRow& row : csv_rows(t.file("si-holes.csv"))) {
    if (!row.at("rim_m").empty())
      given += row.at("subsystem") + "," + row.at("manhole") + "," + row.at("rim_m") + "," +
               row.at("tailwater_m") + ";";
  }
  EXPECT_EQ(given, "1,1,33.528,;1,2,32.9946,;1,3,31.6992,30.7848;2,10,30.48,;");
}

// The check storm in mm/h under --units si: the formula's C1 (1524 mm/h
// is 60 in/h; C2 and C3 as they are) and a curve's intensities give the
// grade line of the US storm, the SI CSVs the US ones by the factors. A
// curve named in in/h is refused under si.
TEST(SiStorm, TheFormulaAndTheCurveAreInMillimetresAnHour) {
  struct Case {
    std::vector<std::string> us, si_storm;
  };
  const Case cases[] = {
      {{"--storm", "formula:60,0.2,10", "--storm-return-period", "10"},
       {"--storm", "formula:1524,0.2,10", "--storm-return-period", "10"}},
      {{"--storm", "curve:us-curve.csv"}, {"--storm", "curve:si-curve.csv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.us[1]);
    ToolRun t;
    t.fs.files["deck.dat"] = slurp(source("examples/example.dat"));
    t.fs.files["rims.csv"] = kExampleRims;
    t.fs.files["us-curve.csv"] = "duration_min,intensity_in_per_h\r\n5,6.5\r\n15,4\r\n60,2\r\n";
    t.fs.files["si-curve.csv"] =
        "duration_min,intensity_mm_per_h\r\n5,165.1\r\n15,101.6\r\n60,50.8\r\n";
    std::vector<std::string> us = {"--report", "r.rpt",  "--manholes",    "rims.csv",
                                   "--csv",    "us.csv", "--manhole-csv", "us-holes.csv"};
    us.insert(us.end(), c.us.begin(), c.us.end());
    us.push_back("deck.dat");
    ASSERT_EQ(t.run(us), 0) << t.console.err;
    t.fs.files["rims-m.csv"] =
        "subsystem,manhole,rim_m,tailwater_m\r\n1,1,33.528\r\n1,2,32.9946\r\n1,3,31.6992,"
        "30.7848\r\n2,10,30.48\r\n";
    std::vector<std::string> si_args = {"--units",       "si",          "--report", "r.rpt",
                                        "--manholes",    "rims-m.csv",  "--csv",    "si.csv",
                                        "--manhole-csv", "si-holes.csv"};
    si_args.insert(si_args.end(), c.si_storm.begin(), c.si_storm.end());
    si_args.push_back("deck.dat");
    ASSERT_EQ(t.run(si_args), 0) << t.console.err;
    expect_same_run(t.file("us.csv"), t.file("si.csv"), pipe_units(), "example");
    expect_same_run(t.file("us-holes.csv"), t.file("si-holes.csv"), manhole_units(), "example");
    // The storm is not the design's: without it the grade line differs.
    std::vector<std::string> plain(si_args.begin(), si_args.end() - 1 - c.si_storm.size());
    plain.back() = "plain-holes.csv";
    plain.push_back("deck.dat");
    ASSERT_EQ(t.run(plain), 0) << t.console.err;
    EXPECT_NE(t.file("plain-holes.csv"), t.file("si-holes.csv"));
  }
  ToolRun t;
  t.fs.files["deck.dat"] = slurp(source("examples/example.dat"));
  t.fs.files["us-curve.csv"] = "duration_min,intensity_in_per_h\r\n5,6.5\r\n60,2\r\n";
  EXPECT_EQ(t.run({"--units", "si", "--grade-line", "--storm", "curve:us-curve.csv", "--csv",
                   "si.csv", "--report", "r.rpt", "deck.dat"}),
            2);
  EXPECT_NE(t.console.err.find("us-curve.csv:1: the column intensity_in_per_h is named in US "
                               "units, and the table is read in SI (--units si)"),
            std::string::npos)
      << t.console.err;
}

// An SI CSV is a table --write-deck --units si reads: the deck it gives is
// the deck the US CSV gives, byte for byte, and the deck's SI CSV is the
// first one again.
TEST(SiTable, GivesTheDeckOfTheUsTableAndItsOwnCsvBack) {
  for (const Deck& d : decks()) {
    ToolRun t;
    t.fs.files["deck.dat"] = d.text;
    ASSERT_EQ(t.run({"--report", "r.rpt", "--csv", "us.csv", "deck.dat"}), 0) << d.name;
    ASSERT_EQ(t.run({"--units", "si", "--report", "r.rpt", "--csv", "si.csv", "deck.dat"}), 0);
    // The rainfall, whatever the deck's, as the formula: its scale in
    // mm/h under si (120 in/h is 3048 mm/h).
    const std::vector<std::string> rain = {"--rain", "formula:120,0.2,15", "--return-period", "10"};
    const std::vector<std::string> rain_si = {"--rain", "formula:3048,0.2,15", "--return-period",
                                              "10"};
    std::vector<std::string> from_us = {"--write-deck", "from-us.dat"};
    std::vector<std::string> from_si = {"--units", "si", "--write-deck", "from-si.dat"};
    from_us.insert(from_us.end(), rain.begin(), rain.end());
    from_si.insert(from_si.end(), rain_si.begin(), rain_si.end());
    from_us.push_back("us.csv");
    from_si.push_back("si.csv");
    ASSERT_EQ(t.run(from_us), 0) << t.console.err;
    ASSERT_EQ(t.run(from_si), 0) << t.console.err;
    EXPECT_EQ(t.file("from-si.dat"), t.file("from-us.dat")) << d.name;

    ASSERT_EQ(t.run({"--report", "r.rpt", "--csv", "us-again.csv", "from-si.dat"}), 0);
    ASSERT_EQ(t.run({"--report", "r.rpt", "--csv", "us-us.csv", "from-us.dat"}), 0);
    EXPECT_EQ(t.file("us-again.csv"), t.file("us-us.csv")) << d.name;
    ASSERT_EQ(t.run({"--units", "si", "--report", "r.rpt", "--csv", "si-again.csv", "from-si.dat"}),
              0);
    ToolRun own;  // the same pipes under the table's rainfall, in SI
    own.fs.files["deck.dat"] = t.file("from-us.dat");
    ASSERT_EQ(own.run({"--units", "si", "--report", "r.rpt", "--csv", "si.csv", "deck.dat"}), 0);
    EXPECT_EQ(t.file("si-again.csv"), own.file("si.csv")) << d.name;
  }
}

// Values of a table made in SI go into the cards as the nearest each card
// holds: whole inches and feet, single-precision reals.
TEST(SiTable, EachValueIsTheNearestTheCardHolds) {
  const std::string header =
      "subsystem,from,to,diameter_mm,length_m,up_invert_m,down_invert_m,roughness,area_ha,"
      "runoff_coef,overland_length_m,overland_slope\r\n";
  const Table table =
      read_table(header + "1,1,0,300,100,30,29.5,0.013,1,0.5,25,0.02\r\n", Units::si);
  ASSERT_TRUE(table.problems.empty()) << table.problems[0].message;
  RainCells rain;
  rain.c1 = {"--rain", "C1", {TableCell::Kind::Text, "120", 0}};
  rain.c2 = {"--rain", "C2", {TableCell::Kind::Text, "0.2", 0}};
  rain.c3 = {"--rain", "C3", {TableCell::Kind::Text, "15", 0}};
  rain.return_period = SourcedCell{"--rain", "", {TableCell::Kind::Text, "10", 0}};
  const WrittenDeck deck = build_deck(table, "t.csv", rain);
  ASSERT_TRUE(deck.faults.empty()) << deck.faults[0].text();
  const std::vector<std::string> lines = lines_of(deck.bytes);
  ASSERT_EQ(lines.size(), 4u);
  auto real = [](float v) { return *real_field(v, 10); };
  // 300 mm is 11.81 in: 12 in; 100 m is 328.08 ft: 328 ft.
  EXPECT_EQ(lines[2], "    1    0   12  328" + real(static_cast<float>(30 / 0.3048)) +
                          real(static_cast<float>(29.5 / 0.3048)) + "     0.013");
  EXPECT_EQ(lines[3], real(static_cast<float>(1 / 0.40468564224)) + "       0.5" +
                          real(static_cast<float>(25 / 0.3048)) + "      0.02");

  // A real whose single-precision value needs more digits than its field
  // has goes in as the nearest decimal the field holds.
  const Table tiny =
      read_table(header + "1,1,0,300,100,30,29.5,0.013,1,0.5,1.23456789e-20,0.02\r\n", Units::si);
  const WrittenDeck fitted = build_deck(tiny, "t.csv", rain);
  ASSERT_TRUE(fitted.faults.empty()) << fitted.faults[0].text();
  const std::string field = lines_of(fitted.bytes).at(3).substr(20, 10);
  const double exact = 1.23456789e-20 / 0.3048;
  EXPECT_FALSE(real_field(static_cast<float>(exact), 10)) << "no longer a case of its own";
  float read = 0.0f;  // as the deck reader reads the field
  ASSERT_EQ(read_real(field, 0, BlankMode::Zero, read), 0) << field;
  EXPECT_NEAR(read, exact, exact * 1e-4) << field;

  // What no card holds is refused in the table's terms.
  const Table wide =
      read_table(header + "1,1,0,1e6,100,30,29.5,0.013,1,0.5,25,0.02\r\n", Units::si);
  const WrittenDeck refused = build_deck(wide, "t.csv", rain);
  ASSERT_EQ(refused.faults.size(), 1u);
  EXPECT_EQ(refused.faults[0].text(),
            "t.csv:2:diameter_mm: 1e6 is 39370.1 in, outside -9999..32767, what the card's 5 "
            "columns hold");
}

TEST(SiTable, NamesOfTheOtherUnitsAreRefusedWithTheOptionThatReadsThem) {
  const std::string us_pipes =
      "subsystem,from,to,diameter_in,length_ft,up_invert_ft,down_invert_ft,roughness,area_acres,"
      "runoff_coef,overland_length_ft,overland_slope\r\n1,1,0,18,300,105.5,102.5,0.013,2,0.5,"
      "300,0.02\r\n";
  const std::string us_names =
      "diameter_in, length_ft, up_invert_ft, down_invert_ft, area_acres, overland_length_ft";
  const std::string si_names =
      "diameter_mm, length_m, up_invert_m, down_invert_m, area_ha, overland_length_m";
  ToolRun t;
  t.fs.files["us.csv"] = us_pipes;
  t.fs.files["deck.dat"] = slurp(source("examples/example.dat"));
  t.fs.files["us.json"] =
      "{\"subsystems\": [{\"number\": 1, \"pipes\": [\n"
      "{\"from\": 1, \"to\": 0, \"diameter_in\": 18, \"length_ft\": 300, \"up_invert_ft\": 105.5,"
      " \"down_invert_ft\": 102.5, \"roughness\": 0.013, \"area_acres\": 2, \"runoff_coef\": 0.5,"
      " \"overland_length_ft\": 300, \"overland_slope\": 0.02}]}]}\n";
  const std::vector<std::string> rain = {"--rain", "formula:120,0.2,15", "--return-period", "10"};
  auto write = [&](const std::string& units, const std::string& table) {
    std::vector<std::string> args = {"--units", units, "--write-deck", "d.dat"};
    args.insert(args.end(), rain.begin(), rain.end());
    args.push_back(table);
    t.console.err.clear();
    return t.run(args);
  };
  const auto refused_at = [&](const std::string& table, int line) {
    ASSERT_EQ(write("si", table), 2);
    EXPECT_EQ(lines_of(t.console.err).at(0),
              table + ":" + std::to_string(line) + ": the columns " + us_names +
                  " are named in US units, and the table is read in SI (--units si): give "
                  "--units us for this table, or name them " +
                  si_names);
  };
  refused_at("us.csv", 1);
  refused_at("us.json", 2);
  // In the rows layout, told once at the names.
  t.fs.files["us-rows.json"] =
      "{\"subsystems\": [{\"number\": 1,\n\"pipe_columns\": [\"from\", \"to\", \"diameter_in\","
      " \"length_ft\", \"up_invert_ft\", \"down_invert_ft\", \"roughness\", \"area_acres\","
      " \"runoff_coef\", \"overland_length_ft\", \"overland_slope\"],\n\"pipe_rows\": [\n"
      "[1, 0, 18, 300, 105.5, 102.5, 0.013, 2, 0.5, 300, 0.02],\n"
      "[2, 0, 18, 300, 105.5, 102.5, 0.013, 2, 0.5, 300, 0.02]]}]}\n";
  refused_at("us-rows.json", 2);
  EXPECT_EQ(lines_of(t.console.err).size(), 2u) << t.console.err;  // and the count
  ASSERT_EQ(write("us", "us-rows.json"), 0) << t.console.err;
  // The reverse, from the SI CSV of a run.
  ASSERT_EQ(t.run({"--units", "si", "--report", "r.rpt", "--csv", "si.csv", "deck.dat"}), 0);
  ASSERT_EQ(write("us", "si.csv"), 2);
  EXPECT_EQ(lines_of(t.console.err).at(0),
            "si.csv:1: the columns " + si_names +
                " are named in SI units, and the table is read in US units: give --units si for "
                "this table, or name them " +
                us_names);
  // The same JSON keyed in SI is a table of --units si.
  std::string si_json = t.file("us.json");
  for (const auto& [from, to] :
       {std::pair{"_in\"", "_mm\""}, {"_ft\"", "_m\""}, {"_acres\"", "_ha\""}}) {
    for (std::size_t at; (at = si_json.find(from)) != std::string::npos;)
      si_json.replace(at, std::string(from).size(), to);
  }
  t.fs.files["si.json"] = si_json;
  EXPECT_EQ(write("si", "si.json"), 0) << t.console.err;

  // The manholes table likewise, one column a time.
  t.fs.files["rims.csv"] = kExampleRims;
  t.console.err.clear();
  ASSERT_EQ(t.run({"--units", "si", "--manholes", "rims.csv", "--report", "r.rpt", "deck.dat"}), 2);
  EXPECT_EQ(lines_of(t.console.err).at(0),
            "nimbo-design: rims.csv:1: the columns rim_ft, tailwater_ft are named in US units, and "
            "the table is read in SI (--units si): give --units us for this table, or name them "
            "rim_m, tailwater_m");
  t.fs.files["rims.json"] = "[{\"subsystem\": 1, \"manhole\": 1, \"rim_m\": 33.5}]";
  t.console.err.clear();
  ASSERT_EQ(t.run({"--manholes", "rims.json", "--report", "r.rpt", "deck.dat"}), 2);
  EXPECT_EQ(lines_of(t.console.err).at(0),
            "nimbo-design: rims.json:1: the column rim_m is named in SI units, and the table is "
            "read in US units: give --units si for this table, or name it rim_ft");
}

// The `quoted` words of a text, in order.
std::vector<std::string> code_words(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t at = 0; (at = text.find('`', at)) != std::string::npos;) {
    const std::size_t end = text.find('`', at + 1);
    if (end == std::string::npos) break;
    out.push_back(text.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return out;
}

// docs/outputs.md lists every column with a unit, pipes' then manholes',
// in order, with its SI name; and no other.
TEST(SiDocument, ListsEveryColumnWithAUnitAndItsSiName) {
  std::vector<std::pair<std::string, std::string>> program;
  for (const OutputColumn& c : output_columns(true)) {
    const ColumnUnits& u = column_units(c.id);
    if (u.quantity != Quantity::none) program.emplace_back(c.name, u.si_name);
  }
  for (std::size_t k = 0; k < manhole_columns().size(); ++k) {
    const ColumnUnits& u = manhole_column_units(k);
    if (u.quantity != Quantity::none) program.emplace_back(manhole_columns()[k].name, u.si_name);
  }
  std::vector<std::pair<std::string, std::string>> listed;
  bool in = false;
  for (const std::string& line : lines_of(slurp(source("docs/outputs.md")))) {
    if (line.rfind("## ", 0) == 0) in = line.rfind("## In SI units", 0) == 0;
    if (!in || line.rfind("| `", 0) != 0) continue;
    const std::size_t bar = line.find('|', 1), next = line.find('|', bar + 1);
    const std::vector<std::string> us = code_words(line.substr(1, bar - 1));
    const std::vector<std::string> si_names = code_words(line.substr(bar + 1, next - bar - 1));
    ASSERT_EQ(us.size(), si_names.size()) << line;
    for (std::size_t k = 0; k < us.size(); ++k) listed.emplace_back(us[k], si_names[k]);
  }
  EXPECT_EQ(listed, program);
}

TEST(SiOptions, TakenForEveryOutputAndTheCheck) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--units", "si", "--csv", "c", "d"}, ""},
      {{"--units=us", "--json", "j", "d"}, ""},
      {{"--units", "si", "--grade-line", "--manhole-csv", "m", "d"}, ""},
      {{"--units", "si", "--write-deck", "d", "--rain", "formula:1,2,3", "--return-period", "1",
        "t"},
       ""},
      {{"--units", "si", "--json", "j", "d"}, ""},
      {{"--units", "si", "--svg", "s", "d"}, ""},
      {{"--units", "si", "--html", "h", "d"}, ""},
      {{"--units", "metric", "d"}, "--units takes us or si, not metric"},
      {{"--units", "si", "--units", "si", "d"}, "--units given twice"},
      {{"--units", "si", "--check", "d"}, ""},
      {{"--units", "si", "--check", "--json", "--grade-line", "d"}, ""},
  };
  for (const auto& [args, why] : cases) {
    const ParsedOptions p = parse_options(args);
    EXPECT_EQ(p.error, why) << args[1] << " " << args[2];
    const bool si = std::find(args.begin(), args.end(), "si") != args.end();
    if (why.empty()) EXPECT_EQ(p.options.output_units(), si ? Units::si : Units::us);
  }
}

// The SI face of a JSON key of the pipes or the manholes (its own when it
// has no unit).
const ColumnUnits* si_face(const std::string& key, const std::vector<ColumnUnits>& units,
                           const std::vector<std::string>& us_names) {
  for (std::size_t k = 0; k < us_names.size(); ++k)
    if (us_names[k] == key) return &units[k];
  return nullptr;
}

// A US and an SI JSON object of one row, held to each other key by key:
// the SI key the CSV's SI name, values without a unit the same text, the
// others the US value times the factor.
long expect_same_row(const Json& us, const Json& si_row, const std::vector<ColumnUnits>& units,
                     const std::vector<std::string>& us_names, const std::string& where) {
  long converted = 0;
  EXPECT_EQ(us.members.size(), si_row.members.size()) << where;
  for (std::size_t k = 0; k < us.members.size() && k < si_row.members.size(); ++k) {
    const auto& [key, value] = us.members[k];
    const ColumnUnits* face = si_face(key, units, us_names);
    EXPECT_NE(face, nullptr) << where << ": " << key;
    if (!face) continue;
    const auto& [metric_key, metric_value] = si_row.members[k];
    EXPECT_EQ(metric_key, face->si_name) << where;
    const std::string at = where + " " + key;
    if (face->quantity == Quantity::none || value.kind != Json::Kind::Number) {
      EXPECT_EQ(metric_value.kind, value.kind) << at;
      EXPECT_EQ(metric_value.text, value.text) << at;
      EXPECT_EQ(metric_value.boolean, value.boolean) << at;
      continue;
    }
    EXPECT_EQ(metric_value.kind, Json::Kind::Number) << at;
    expect_si_of(metric_value.text, std::strtof(value.text.c_str(), nullptr),
                 si::factor(face->quantity), at);
    ++converted;
  }
  return converted;
}

std::vector<std::string> pipe_names() {
  std::vector<std::string> out;
  for (const OutputColumn& c : output_columns(true)) out.emplace_back(c.name);
  return out;
}
std::vector<std::string> manhole_names() {
  std::vector<std::string> out;
  for (const ManholeColumn& c : manhole_columns()) out.emplace_back(c.name);
  return out;
}

bool same_json(const Json& a, const Json& b) {
  if (a.kind != b.kind || a.text != b.text || a.boolean != b.boolean ||
      a.items.size() != b.items.size() || a.members.size() != b.members.size())
    return false;
  for (std::size_t k = 0; k < a.items.size(); ++k)
    if (!same_json(a.items[k], b.items[k])) return false;
  for (std::size_t k = 0; k < a.members.size(); ++k)
    if (a.members[k].first != b.members[k].first ||
        !same_json(a.members[k].second, b.members[k].second))
      return false;
  return true;
}

// One criterion's SI text against its US one: it times the factor,
// reading back (converted once) as the same double.
void expect_si_criterion(const Json& us, const Json& metric, si::Quantity q,
                         const std::string& at) {
  ASSERT_EQ(metric.kind, us.kind) << at;
  if (us.kind != Json::Kind::Number) {
    EXPECT_TRUE(same_json(metric, us)) << at;
    return;
  }
  const double value = std::strtod(us.text.c_str(), nullptr);
  EXPECT_EQ(si::us_double(metric.text, q), value)
      << at << ": " << metric.text << " for " << us.text;
  EXPECT_NEAR(std::strtod(metric.text.c_str(), nullptr), value * si::factor(q),
              1e-12 * std::fabs(value * si::factor(q)))
      << at;
}

void expect_si_criteria(const Json& us, const Json& si_doc, const std::string& deck) {
  const Json &values = us["values"], &si_values = si_doc["values"];
  ASSERT_EQ(si_values.members.size(), kCriteriaKeys.size()) << deck;
  for (std::size_t k = 0; k < kCriteriaKeys.size(); ++k) {
    const std::string at = deck + " " + std::string(kSiCriteriaKeys[k]);
    EXPECT_EQ(si_values.members[k].first, kSiCriteriaKeys[k]) << deck;
    const Json& u = values[std::string(kCriteriaKeys[k])];
    const Json& m = si_values[std::string(kSiCriteriaKeys[k])];
    const si::Quantity q = kCriteriaQuantities[k];
    if (u.kind != Json::Kind::Array || kCriteriaKeys[k] == "near_critical_froude") {
      expect_si_criterion(u, m, q, at);
      continue;
    }
    ASSERT_EQ(m.items.size(), u.items.size()) << at;
    const std::string value = kCriteriaKeys[k] == "min_slope" ? "slope" : "length_ft";
    for (std::size_t s = 0; s < u.items.size(); ++s) {
      expect_si_criterion(u.items[s]["diameter_in"], m.items[s]["diameter_mm"],
                          si::Quantity::diameter, at);
      expect_si_criterion(u.items[s][value], m.items[s][value == "slope" ? "slope" : "length_m"], q,
                          at);
    }
  }
  EXPECT_EQ(si_doc["set_by"].members.size(), us["set_by"].members.size()) << deck;
}

// The US and the SI JSON of one run: every member the same but the pipes',
// the manholes' and the rainfall's, which hold the US ones by the factors;
// "units": "si" only in SI.
void expect_same_json(const std::string& us_text, const std::string& si_text,
                      const std::string& deck) {
  const Json us = JsonReader(us_text).document(), si_doc = JsonReader(si_text).document();
  EXPECT_EQ(us.find("units"), nullptr) << deck;
  ASSERT_NE(si_doc.find("units"), nullptr) << deck;
  EXPECT_EQ(si_doc["units"].text, "si");
  for (const char* key : {"program", "version", "deck", "listing"})
    EXPECT_EQ(si_doc[key].text, us[key].text) << key;
  // The criteria as an SI --criteria file takes them: each US value under
  // its SI key, times its factor, reading back as the US value exactly.
  expect_si_criteria(us["criteria"], si_doc["criteria"], deck);
  const Json &rain = us["rainfall"], &si_rain = si_doc["rainfall"];
  EXPECT_EQ(si_rain["method"].text, rain["method"].text);
  if (rain["method"].text == "formula") {
    expect_si_of(si_rain["c1_mm_per_h"].text, std::strtof(rain["c1"].text.c_str(), nullptr),
                 si::kMmPerHourPerInchPerHour, deck + " c1");
  } else {
    const std::vector<Json>& points = rain["curve"].items;
    ASSERT_EQ(si_rain["curve"].items.size(), points.size());
    for (std::size_t k = 0; k < points.size(); ++k) {
      const Json& p = si_rain["curve"].items[k];
      EXPECT_EQ(p["duration_min"].text, points[k]["duration_min"].text);
      expect_si_of(p["intensity_mm_per_h"].text,
                   std::strtof(points[k]["intensity_in_per_h"].text.c_str(), nullptr),
                   si::kMmPerHourPerInchPerHour, deck + " curve");
    }
  }
  const std::vector<Json>& subs = us["subsystems"].items;
  ASSERT_EQ(si_doc["subsystems"].items.size(), subs.size());
  long converted = 0;
  for (std::size_t s = 0; s < subs.size(); ++s) {
    const Json &u = subs[s], &m = si_doc["subsystems"].items[s];
    const std::string where = deck + " subsystem " + u["number"].text;
    EXPECT_EQ(m["number"].text, u["number"].text);
    ASSERT_EQ(m["pipes"].items.size(), u["pipes"].items.size()) << where;
    for (std::size_t r = 0; r < u["pipes"].items.size(); ++r)
      converted += expect_same_row(u["pipes"].items[r], m["pipes"].items[r], pipe_units(),
                                   pipe_names(), where + " pipe " + std::to_string(r));
    if (!u.find("manholes")) continue;
    ASSERT_EQ(m["manholes"].items.size(), u["manholes"].items.size()) << where;
    for (std::size_t r = 0; r < u["manholes"].items.size(); ++r)
      converted += expect_same_row(u["manholes"].items[r], m["manholes"].items[r], manhole_units(),
                                   manhole_names(), where + " manhole " + std::to_string(r));
  }
  EXPECT_GT(converted, 20) << deck;
}

TEST(SiJson, HoldsTheUsJsonOfTheSameRunFieldByField) {
  for (const Deck& d : decks()) {
    for (const bool grade : {false, true}) {
      ToolRun t;
      t.fs.files["deck.dat"] = d.text;
      std::vector<std::string> us = {"--report", "r.rpt", "--json", "us.json", "deck.dat"};
      std::vector<std::string> si_args = {"--units", "si",      "--report", "r.rpt",
                                          "--json",  "si.json", "deck.dat"};
      if (grade) {
        us.insert(us.begin(), "--grade-line");
        si_args.insert(si_args.begin(), "--grade-line");
      }
      ASSERT_EQ(t.run(us), t.run(si_args)) << d.name;
      expect_same_json(t.file("us.json"), t.file("si.json"), d.name + (grade ? " graded" : ""));
    }
  }
  // --units us is the default, byte for byte.
  ToolRun t;
  t.fs.files["deck.dat"] = slurp(source("examples/example.dat"));
  ASSERT_EQ(t.run({"--grade-line", "--report", "a.rpt", "--json", "a.json", "deck.dat"}), 0);
  ASSERT_EQ(
      t.run({"--units", "us", "--grade-line", "--report", "b.rpt", "--json", "b.json", "deck.dat"}),
      0);
  EXPECT_EQ(t.file("a.json"), t.file("b.json"));
}

// The manholes of an SI JSON are a --manholes table under --units si: the
// run they give has the rims and tailwaters of the first, and so the same
// SI manhole CSV; read without --units si the table's names are refused.
// The SI JSON of a run is a table --write-deck --units si reads, its
// rainfall (the formula's scale, a curve's intensities) in mm/h: the deck
// it gives designs the pipes of the deck the JSON came from.
TEST(SiJson, ItsDeckDesignsTheSamePipes) {
  for (const Deck& d : decks()) {
    ToolRun t;
    t.fs.files["deck.dat"] = d.text;
    ASSERT_EQ(t.run({"--report", "first.rpt", "--units", "si", "--json", "si.json", "deck.dat"}),
              0);
    ASSERT_EQ(t.run({"--units", "si", "--write-deck", "back.dat", "si.json"}), 0) << d.name << "\n"
                                                                                  << t.console.err;
    ASSERT_EQ(t.run({"--report", "again.rpt", "back.dat"}), 0) << d.name;
    EXPECT_EQ(t.file("again.rpt"), t.file("first.rpt")) << d.name;
  }
}

// --rain under si: the formula's scale and a curve file's intensities in
// mm/h, on the card as the in/h the deck reads.
TEST(SiTable, TheRainfallOptionTakesMillimetresAnHour) {
  ToolRun t;
  t.fs.files["deck.dat"] = slurp(source("examples/example.dat"));
  ASSERT_EQ(t.run({"--report", "r.rpt", "--csv", "us.csv", "deck.dat"}), 0);
  ASSERT_EQ(t.run({"--units", "si", "--report", "r.rpt", "--csv", "si.csv", "deck.dat"}), 0);
  struct Case {
    std::string name, us, si, period;
  };
  t.fs.files["us-rain.csv"] = "duration_min,intensity_in_per_h\r\n5,6.5\r\n10,5\r\n30,3.25\r\n";
  // 6.5 in/h is 165.1 mm/h, 5 is 127, 3.25 is 82.55.
  t.fs.files["si-rain.csv"] =
      "duration_min,intensity_mm_per_h\r\n5,165.1\r\n10,127\r\n30,82.55\r\n";
  const std::vector<Case> cases = {
      {"formula", "formula:60,0.2,10", "formula:1524,0.2,10", "10"},
      {"curve", "curve:us-rain.csv", "curve:si-rain.csv", "3"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(
        t.run({"--write-deck", "us.dat", "--rain", c.us, "--return-period", c.period, "us.csv"}), 0)
        << c.name << t.console.err;
    ASSERT_EQ(t.run({"--units", "si", "--write-deck", "si.dat", "--rain", c.si, "--return-period",
                     c.period, "si.csv"}),
              0)
        << c.name << t.console.err;
    EXPECT_EQ(t.file("si.dat"), t.file("us.dat")) << c.name;
  }
  // A curve named in in/h is refused under si, and the SI one under us.
  EXPECT_EQ(
      t.run({"--units", "si", "--write-deck", "x.dat", "--rain", "curve:us-rain.csv", "si.csv"}),
      2);
  EXPECT_NE(t.console.err.find("intensity_in_per_h is named in US units"), std::string::npos)
      << t.console.err;
  EXPECT_EQ(t.run({"--write-deck", "x.dat", "--rain", "curve:si-rain.csv", "us.csv"}), 2);
}

TEST(SiJson, ItsManholesReadBackAsAnSiTable) {
  ToolRun t;
  t.fs.files["deck.dat"] = slurp(source("examples/example.dat"));
  t.fs.files["rims-ft.csv"] = kExampleRims;
  ASSERT_EQ(t.run({"--units", "si", "--report", "r.rpt", "--manholes", "rims-ft.csv", "--json",
                   "first.json", "--manhole-csv", "first.csv", "deck.dat"}),
            2)
      << "a table in ft is refused under --units si";
  ASSERT_EQ(t.run({"--report", "r.rpt", "--manholes", "rims-ft.csv", "--manhole-csv", "us.csv",
                   "deck.dat"}),
            0)
      << t.console.err;
  t.fs.files["rims-m.csv"] =
      "subsystem,manhole,rim_m,tailwater_m\r\n1,1,33.528\r\n1,2,32.9946\r\n1,3,31.6992,30.7848\r\n"
      "2,10,30.48\r\n";
  ASSERT_EQ(t.run({"--units", "si", "--report", "r.rpt", "--manholes", "rims-m.csv", "--json",
                   "first.json", "--manhole-csv", "first.csv", "deck.dat"}),
            0)
      << t.console.err;
  ASSERT_NE(t.file("first.json").find("\"rim_m\":33.528"), std::string::npos);
  ASSERT_EQ(t.run({"--units", "si", "--report", "r.rpt", "--manholes", "first.json",
                   "--manhole-csv", "again.csv", "deck.dat"}),
            0)
      << t.console.err;
  EXPECT_EQ(t.file("again.csv"), t.file("first.csv"));
  expect_same_run(t.file("us.csv"), t.file("again.csv"), manhole_units(), "example");
  ASSERT_EQ(t.run({"--report", "r.rpt", "--manholes", "first.json", "--manhole-csv", "no.csv",
                   "deck.dat"}),
            2);
}

}  // namespace
}  // namespace nimbo::design::testing
