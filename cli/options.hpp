// The command line of nimbo-design: options, the deck, and the help text.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hydro/runoff.hpp"
#include "results/program.hpp"
#include "text/units.hpp"

namespace nimbo::design {

struct Options {
  std::string deck;
  std::optional<std::string> report;  // absent: the report goes to standard output
  std::optional<std::string> csv;
  std::optional<std::string> json;
  bool json_pretty = false;                // --json-pretty: the JSON indented
  std::optional<std::string> json_layout;  // --json-layout objects|rows; held to those two
  std::optional<std::string> svg;
  std::optional<std::string> html;
  std::optional<std::string> title;  // --title: the HTML report's title
  // The project the --html report is made for, as its title block shows it:
  // each over --project-file's (a JSON object of the same keys).
  std::optional<std::string> project, location, client, engineer, date, revision;
  std::optional<std::string> project_file;
  // --profile [SUBSYSTEM:]FROM:TO, each a profile of the --html report.
  std::vector<std::string> profiles;
  std::optional<std::string> units;  // --units us|si; held to those two by the options
  bool listing = false;
  bool check = false;       // --check: list the deck's faults instead of designing
  bool check_json = false;  // --check --json: the faults as a JSON array on standard output
  bool strict = false;      // --check --strict: a warning fails the check as a fault does
  // --write-deck DECK: the deck of the table named where the deck would be.
  std::optional<std::string> write_deck;
  std::optional<std::string> rain;           // formula:C1,C2,C3 or curve:FILE
  std::optional<std::string> return_period;  // years (with a curve: the number of points)
  // The grade line: --grade-line, or a --manholes table of rims.
  bool grade_line = false;
  std::optional<std::string> manholes;
  std::optional<std::string> manhole_csv;
  std::optional<std::string> loss_k;
  std::optional<std::string> storm;  // formula:C1,C2,C3 or curve:FILE
  std::optional<std::string> storm_return_period;
  bool as_laid = false;
  std::optional<std::string> min_freeboard;  // ft, for --check
  std::optional<std::string> min_cover;      // ft, for --check
  // The review criteria: a file of them, and the options for the common
  // ones, each over the file's value. With --check, --html or --json.
  std::optional<std::string> criteria;        // --criteria FILE
  std::optional<std::string> velocity_range;  // --velocity-range MIN,MAX, ft/s
  std::optional<std::string> min_tc;          // --min-tc MIN, minutes
  // The method, the legacy one without them: the flow time's basis
  // ("full-pipe" or "normal-depth") and the new sizes adopted. --min-tc is
  // also the method's floor on the times of concentration in a design run.
  std::optional<std::string> flow_time;
  bool adopt_sizes = false;
  std::optional<std::string> threads;  // --threads N, for a design run
  bool help = false;
  bool version = false;

  bool grade() const { return grade_line || manholes.has_value(); }
  Units output_units() const { return units && *units == "si" ? Units::si : Units::us; }
};

// The method the options ask a design for (parse_options has checked
// their values).
Method design_method(const Options& o);
// The threads a design run takes: --threads N, else default_threads();
// none when N is not a whole number from 1 to kMostThreads.
inline constexpr unsigned kMostThreads = 256;
std::optional<unsigned> design_threads(const Options& o);
// A design by another method than the legacy one writes no report: on the
// command line it needs one of the other outputs. Empty, or why not.
std::string refused_without_output(const Options& o);

// The options, or the reason they are refused (`error` set). `--help` and
// `--version` need no deck. With `--check`, `--json` takes no file name (the
// listing goes to standard output) and no design output may be asked for.
// Each option may be given once, as "--csv FILE" or "--csv=FILE"; in the
// first form FILE may not begin with "--". "--" ends the options, so a deck
// named "-x" can be run. "-" is standard input or output; `report` is left
// empty for "--report -", and at most one output goes to standard output.
struct ParsedOptions {
  Options options;
  std::string error;
};
ParsedOptions parse_options(const std::vector<std::string>& args);

// The number an option's value gives: its whole text a finite number
// (as strtod reads it), else none.
std::optional<double> option_number(const std::string& text);

// One entry of the option list, from which --help is written and against
// which the manual page is held: the option as the list spells it (an
// option that means more with another, as "--check --json", is an entry of
// its own), its argument ("" for none), where a value is kept, and what it
// does, one paragraph.
struct OptionEntry {
  std::string_view spelling;
  std::string_view argument;
  std::optional<std::string> Options::*value = nullptr;
  std::string_view help;
};
// In the order --help and the manual page list them.
std::span<const OptionEntry> option_table();

// The full help (--help) and the short usage shown after a refusal.
std::string help_text();
std::string usage_text();

}  // namespace nimbo::design
