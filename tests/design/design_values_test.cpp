// The design run and the deck of a table for a caller in the same process:
// the report is the one --report writes, the rows those --csv shows, a deck
// handed over as bytes is the deck read from its file, and a table's cells
// are refused at their rows as --write-deck refuses them.
#include "cli/design_values.hpp"

#include <gtest/gtest.h>

#include "cli/write_deck.hpp"
#include "format/errors.hpp"
#include "tests/design/support.hpp"

namespace nimbo::design::testing {
namespace {

using nimbo::testing::MemoryFileSystem;
using nimbo::testing::ScriptedConsole;

// The "--" goes in just before the deck, so a name that begins with a dash, such as the "-" given
// further down, is parsed as the deck and not as an option. Extra options must therefore come in
// through the second argument, ahead of it.
Options deck_options(const std::string& deck, std::vector<std::string> extra = {}) {
  extra.push_back("--");
  extra.push_back(deck);
  ParsedOptions parsed = parse_options(extra);
  // EXPECT and not ASSERT, because GoogleTest's fatal assertions can only be used in functions
  // returning void. A parse error is recorded and the options are still returned.
  EXPECT_EQ(parsed.error, "");
  return parsed.options;
}

TEST(DesignValues, ReportAndRowsAreThoseOfTheProgram) {
  MemoryFileSystem fs;
  fs.files["deck.dat"] = slurp(source("examples/example.dat"));
  fs.files["rims.csv"] = slurp(source("examples/manholes.csv"));
  const DesignValues v =
      design_values(deck_options("deck.dat", {"--manholes", "rims.csv"}), std::nullopt, fs);
  EXPECT_EQ(v.status, kExitDesigned);
  EXPECT_EQ(v.report, slurp(source("tests/decks/example.rpt")));
  // Fatal on a wrong count: the loop below would pass without checking anything if no subsystem
  // came back.
  ASSERT_EQ(v.subsystems.size(), 2u);
  EXPECT_TRUE(v.rainfall && v.rainfall->formula);
  for (const Subsystem& s : v.subsystems) {
    EXPECT_TRUE(s.complete && s.graded);
    EXPECT_EQ(s.rows.size(), static_cast<std::size_t>(s.pipe_count));
    EXPECT_FALSE(s.manholes.empty());
    EXPECT_FALSE(s.critical_path.empty());
    for (const PipeRow& r : s.rows) EXPECT_TRUE(r.intensity.has_value());  // the CSV's column
  }
  // Nothing but the inputs was touched.
  EXPECT_EQ(fs.files.size(), 2u);
  // The count of files stays 2 even if an input is overwritten under its own name, so the record
  // of truncated files is looked at as well.
  EXPECT_TRUE(fs.truncated.empty());
}

TEST(DesignValues, BytesAreTheFileAndStopsCarryTheCheck) {
  for (const char* deck :
       {"examples/example.dat", "tests/decks/zero-slope.dat", "tests/decks/closed-loop.dat",
        "tests/decks/deck-ends-early.dat", "tests/decks/negative-overland-slope.dat"}) {
    SCOPED_TRACE(deck);
    MemoryFileSystem fs;
    const std::string bytes = slurp(source(deck));
    fs.files["deck.dat"] = bytes;
    const DesignValues file = design_values(deck_options("deck.dat"), std::nullopt, fs);
    // The second run names the same deck but gets a file system without it, so it can match the
    // first only by using the bytes handed over.
    MemoryFileSystem empty;
    const DesignValues held = design_values(deck_options("deck.dat"), bytes, empty);
    EXPECT_EQ(file.report, held.report);
    EXPECT_EQ(file.status, held.status);
    EXPECT_EQ(file.outcome.message, held.outcome.message);
    // Compares two truth values: the end line is empty exactly when the run is designed, and has
    // text for every other status.
    EXPECT_EQ(file.end_line.empty(), file.status == kExitDesigned);
    // A stopped run, or one its arithmetic ended, has the check's finding
    // where it stops, on its line.
    EXPECT_EQ(held.stop_finding.has_value(), held.status != kExitDesigned);
    // An outcome whose line is 0 points at no line of the deck, so there only the presence of the
    // finding is checked.
    if (held.stop_finding && held.outcome.end.line != 0) {
      EXPECT_EQ(held.stop_finding->line, held.outcome.end.line);
    }
  }
}

TEST(DesignValues, RefusedInputsRunNothing) {
  MemoryFileSystem fs;
  DesignValues v = design_values(deck_options("none.dat"), std::nullopt, fs);
  EXPECT_EQ(v.deck_error, ENOENT);
  EXPECT_EQ(v.status, kExitError);
  EXPECT_TRUE(v.report.empty());
  // Standard input is never the module's deck.
  EXPECT_EQ(design_values(deck_options("-"), std::nullopt, fs).deck_error, ENOENT);

  fs.files["deck.dat"] = slurp(source("examples/example.dat"));
  fs.files["rims.csv"] = "subsystem,manhole,rim_ft\n1,1,high\n";
  v = design_values(deck_options("deck.dat", {"--manholes", "rims.csv"}), std::nullopt, fs);
  EXPECT_EQ(v.status, kExitError);
  ASSERT_EQ(v.refused.size(), 1u);
  EXPECT_TRUE(v.refused[0].starts_with("rims.csv:2:rim_ft: ")) << v.refused[0];
  EXPECT_TRUE(v.report.empty());
}

TEST(CheckValues, TheListingOfCheckWithTheGradeLine) {
  MemoryFileSystem fs;
  fs.files["deck.dat"] = slurp(source("examples/example.dat"));
  fs.files["rims.csv"] = slurp(source("examples/manholes.csv"));
  const std::vector<std::string> args{"--check",     "--manholes", "rims.csv",
                                      "--min-cover", "4",          "deck.dat"};
  // The same arguments go to check_values and to the whole program, so the listing rebuilt from
  // the findings must match the console byte for byte, order included.
  const CheckValues v = check_values(parse_options(args).options, std::nullopt, fs);
  ScriptedConsole console;
  EXPECT_EQ(nimbo_design(args, console, fs), kExitDesigned);
  std::string listed;
  for (const CheckFinding& f : v.findings) {
    listed += "deck.dat:" + std::to_string(f.line) + ":" + f.columns() + ": " +
              (f.severity == CheckFinding::Severity::Warning ? "warning: " : "") + f.message + "\n";
  }
  // The summary is spelled with 0 faults, so a fault in the example deck would fail this
  // comparison.
  EXPECT_EQ(listed + "0 faults, " + std::to_string(v.counts.warnings) + " warnings\n", console.out);
  // Keeps the comparison above from holding on an empty listing.
  EXPECT_GT(v.counts.warnings, 0);
  EXPECT_TRUE(v.refused.empty());

  fs.files["rims.csv"] = "subsystem,manhole,rim_ft\n1,1,high\n";
  EXPECT_EQ(check_values(parse_options(args).options, std::nullopt, fs).refused.size(), 1u);
  EXPECT_EQ(
      check_values(parse_options({"--check", "none.dat"}).options, std::nullopt, fs).deck_error,
      ENOENT);
}

TEST(TableDeck, TheDeckWriteDeckWritesAndItsRefusals) {
  MemoryFileSystem fs;
  fs.files["pipes.csv"] = slurp(source("examples/pipes.csv"));
  fs.files["rain.csv"] = slurp(source("examples/rain.csv"));
  // With "-" as its output, write_deck puts the deck on the console, where it can be compared with
  // the bytes table_deck returns.
  const WriteDeckRequest request{"-", "pipes.csv", "curve:rain.csv", std::nullopt};
  const TableDeck t = table_deck(request, fs);
  EXPECT_EQ(t.status, kExitDesigned);
  EXPECT_EQ(t.refusal, "");
  EXPECT_TRUE(t.faults.empty());
  // The same bytes as --write-deck - gives.
  ScriptedConsole console;
  EXPECT_EQ(write_deck(request, console, fs), kExitDesigned);
  EXPECT_EQ(t.bytes, console.out);
  EXPECT_GT(t.pipes, 0);

  // Only the diameter cell is bad, so exactly one fault is expected.
  fs.files["bad.csv"] =
      "subsystem,from,to,diameter_in,length_ft,up_invert_ft,down_invert_ft,"
      "roughness,area_acres,runoff_coef,overland_length_ft,overland_slope\n"
      "1,1,0,wide,100,10,9,0.013,1,0.5,100,0.02\n";
  const TableDeck bad = table_deck({"-", "bad.csv", "formula:60,0.2,10", "10"}, fs);
  EXPECT_EQ(bad.status, kExitError);
  ASSERT_EQ(bad.faults.size(), 1u);
  // Rows count the header as 1, so the first row of data is 2.
  EXPECT_EQ(bad.faults[0].row, 2);
  EXPECT_EQ(bad.faults[0].column, "diameter_in");
  EXPECT_TRUE(bad.bytes.empty());
  // A table without any rainfall is turned down by the refusal text, where a bad cell is reported
  // through the faults.
  EXPECT_NE(table_deck({"-", "pipes.csv", std::nullopt, std::nullopt}, fs).refusal, "");
}

}  // namespace
}  // namespace nimbo::design::testing
