/*
 * Turns the argument list into an Options value or one refusal text. parse_options first looks
 * ahead for --check, then offers each dashed argument to take_flag and, when that declines, to
 * take_value, which finds the option's member through kOptions and stores the value there as
 * typed. refused_together then holds the options to the rules between them. Because values stay
 * text, option_number, design_threads and design_method convert them again where a number is
 * needed, so the refusals have to come before a run relies on the converted values. The same table
 * also makes the help text.
 */
#include "cli/options.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "text/option_list.hpp"
#include "views/profile_path.hpp"
#include "work/workers.hpp"

namespace nimbo::design {

// A number of an option: the whole text a finite number.
std::optional<double> option_number(const std::string& text) {
  // strtod skips leading white space by itself, so " 5" has to be refused here for the whole text
  // to count. The cast is needed because isspace is undefined for a negative char.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  // strtod sets this to the first character it did not use, which is how a number followed by
  // other text is told from a number alone.
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // "2x" leaves end one short of the text's end and is refused. strtod also accepts "inf" and
  // "nan", and gives infinity for "1e999"; the finite test refuses those.
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

namespace {

// An entry is the spelling, the argument shown in the help, the Options member that holds the
// value, and the help text, and help_text prints them in this order. A null member marks what
// take_value cannot store through the table: flags, which take_flag knows by name, --profile,
// which may repeat, and rows such as "--check --json" that exist for the help alone. --storm and
// --rain have two rows each, one per form, sharing one member, so giving both forms counts as
// giving the option twice.
constexpr OptionEntry kOptions[] = {
    {"--report", "FILE", &Options::report,
     "write the design report to FILE, byte for byte what nimbo writes to a report file "
     "(CR LF line ends). Without it the report goes to standard output as nimbo shows it on the "
     "screen."},
    {"--listing", "", nullptr,
     "the input listing: every card echoed before the report, as the answer Y to nimbo's "
     "listing question gives it."},
    {"--csv", "FILE", &Options::csv, "one row per designed pipe, with a header row."},
    {"--json", "FILE", &Options::json,
     "the rainfall basis, every subsystem with its pipes, and the end of the run, as one JSON "
     "document: compact, one line per pipe (and per manhole), no indentation and no blanks "
     "between the tokens."},
    {"--json-pretty", "", nullptr,
     "the --json document indented by level, with a blank after each colon and comma; the same "
     "values."},
    {"--json-layout", "objects|rows", &Options::json_layout,
     "how the --json document holds the pipes and the manholes: objects (the default), each an "
     "object of the columns' keys, or rows, each subsystem's column names once (pipe_columns, "
     "manhole_columns) and each pipe and manhole an array of its values in their order "
     "(pipe_rows, manhole_rows), the document then near the size of the CSV and marked "
     "\"layout\": \"rows\". The same values; --write-deck and --manholes read either."},
    {"--svg", "FILE", &Options::svg, "a plan of each subsystem as an SVG drawing."},
    {"--html", "FILE", &Options::html,
     "the design report to hand in, as one self-contained HTML page (nothing fetched, no "
     "scripts): the rainfall basis, each subsystem's plan, the profile of its critical path and "
     "its design table, the deck check's findings and how the run ended. Each subsystem starts "
     "a printed page."},
    {"--profile", "[SUBSYSTEM:]FROM:TO", nullptr,
     "with --html: after the profile of subsystem SUBSYSTEM's critical path, the profile from "
     "manhole FROM down its pipes to manhole TO (out, outfall or 0 for the outfall), drawn as "
     "the critical path's is; SUBSYSTEM may be left out where one subsystem alone has manhole "
     "FROM. May be given more than once. A subsystem or manhole the deck does not have, or a "
     "manhole TO not below FROM, is told and nothing is written (status 2)."},
    {"--title", "TEXT", &Options::title, "the title of the --html report (else the deck's name)."},
    {"--project", "TEXT", &Options::project,
     "the project the --html report is made for: its title block's first row and the header of "
     "every printed page (and the title, without --title)."},
    {"--location", "TEXT", &Options::location, "the project's location, in the title block."},
    {"--client", "TEXT", &Options::client, "the client, in the title block."},
    {"--engineer", "TEXT", &Options::engineer, "the engineer, in the title block."},
    {"--date", "TEXT", &Options::date,
     "the report's date, in the title block and at the foot of every printed page, as given (the "
     "report never takes the clock's)."},
    {"--revision", "TEXT", &Options::revision,
     "the report's revision, in the title block and the header of every printed page."},
    {"--project-file", "FILE", &Options::project_file,
     "the title block's texts from a JSON object with any of the keys project, location, "
     "client, engineer, date and revision, each a text; an option given as well is over the "
     "file's. A key of no such text, a value not a text or a key given twice is listed as "
     "FILE:LINE:KEY: message and nothing is written (status 2). With --html."},
    {"--units", "us|si", &Options::units,
     "the units of --csv, --manhole-csv, --json, --svg and --html, and of the tables "
     "--write-deck and --manholes read: us (the default: ft, in, acres, cfs, ft/s, in/h) or si "
     "(m, mm, ha, m3/s, m/s, mm/h), each column named with its unit (length_ft or length_m). "
     "With si, --criteria, --min-freeboard, --min-cover, --velocity-range and --storm take SI "
     "values too, as does --rain (in mm/h). The report is nimbo's, in US units. "
     "--check writes its messages' figures in SI too, a card's value as typed with its SI value "
     "after it: ELDN 100.5 ft (30.632 m)."},
    {"--grade-line", "", nullptr,
     "the hydraulic grade line at the peak flows, worked upstream from each outfall (see "
     "docs/methods.md): --csv and --json gain its columns per pipe, the JSON and --manhole-csv "
     "the manholes' water surfaces, the HTML profile and the plans the water surface. Without "
     "--manholes the manholes have no rims and each outfall a free outlet."},
    {"--manholes", "FILE", &Options::manholes,
     "the grade line against the ground: a CSV table with a header row or a JSON document, with "
     "the columns subsystem, manhole and rim_ft, and optionally loss_k and tailwater_ft (on the "
     "row of an outfall pipe's upstream manhole), in any order, others ignored. A cell that "
     "cannot be read, a manhole not in that subsystem of the deck or a row given twice is listed "
     "as FILE:ROW:COLUMN: message and nothing is written (status 2). Implies --grade-line."},
    {"--loss-k", "K", &Options::loss_k,
     "the structure loss coefficient of a manhole the table gives none for (default 0.5)."},
    {"--storm", "formula:C1,C2,C3", &Options::storm,
     "the grade line under a check storm, i = C1 x Y^C2 / (T + C3) in/h with "
     "--storm-return-period Y, at the times of concentration and on the pipes of the deck's "
     "design. With --units si i and C1 are in mm/h (C1 divided by 25.4; C2 and C3 as they "
     "are)."},
    {"--storm", "curve:FILE", &Options::storm,
     "the same from an intensity-duration curve, a CSV table with the columns duration_min and "
     "intensity_in_per_h (intensity_mm_per_h with --units si); past its last duration its last "
     "intensity is held."},
    {"--storm-return-period", "YEARS", &Options::storm_return_period,
     "the check storm's return period Y."},
    {"--as-laid", "", nullptr,
     "the grade line in the pipes as the deck lays them, not in the design diameters."},
    {"--manhole-csv", "FILE", &Options::manhole_csv,
     "one row per manhole with the grade line: its rim, water surface, energy, loss, freeboard "
     "and cover."},
    {"--min-freeboard", "FT", &Options::min_freeboard,
     "with the grade line: a freeboard (rim less water surface) below FT is told by --check and "
     "marked in the --html manholes table (default 1.0), over the --criteria file's. With "
     "--units si FT is in metres."},
    {"--min-cover", "FT", &Options::min_cover,
     "with the grade line: a cover (rim less the highest crown) below FT is told by --check and "
     "marked in the --html manholes table (default 2.0), over the --criteria file's. With "
     "--units si FT is in metres."},
    {"--criteria", "FILE", &Options::criteria,
     "the review criteria the deck is checked against and the --html and --json state: a JSON "
     "object with any of the keys min_velocity_fps, max_velocity_fps, min_full_velocity_fps, "
     "min_slope ([{\"diameter_in\": D, \"slope\": S}, ...]), min_diameter_in, max_reach_ft (a "
     "number, or [{\"diameter_in\": D, \"length_ft\": L}, ...]), max_drop_ft, match_crowns "
     "(true or false), min_tc_min, near_critical_froude ([low, high]), min_freeboard_ft and "
     "min_cover_ft (see docs/user-guide.md); a criterion left out keeps its default. A key of "
     "no criterion, a value of the wrong kind, a negative limit, a least above a greatest or "
     "steps not in ascending order of diameter is listed as FILE:LINE:KEY: message and nothing "
     "is written (status 2). With --units si the file is read in SI, its keys "
     "min_velocity_mps, max_velocity_mps, min_full_velocity_mps, min_diameter_mm, max_reach_m "
     "(steps of diameter_mm and length_m; min_slope's of diameter_mm), max_drop_m, "
     "min_freeboard_m and min_cover_m, the others as they are; a key of the other units is "
     "refused. With --check, --html or --json."},
    {"--velocity-range", "MIN,MAX", &Options::velocity_range,
     "the least and the greatest velocity of the design flow, ft/s (default 2,15; m/s with "
     "--units si), over the --criteria file's. With --check, --html or --json."},
    {"--min-tc", "MIN", &Options::min_tc,
     "the least time of concentration, minutes: with --check the review criterion (default 5), "
     "over the --criteria file's; in a design run also the method: every time of concentration "
     "at least MIN minutes before its intensity is taken (the inlet time floored; arrivals from "
     "upstream still raise it)."},
    {"--flow-time", "normal-depth", &Options::flow_time,
     "the method: a pipe's flow time its length over the velocity of its peak flow at normal "
     "depth in the designed pipe (the new size where resized; Q over the full area where it "
     "flows full), not over the full-pipe velocity of the pipe laid (full-pipe, the default)."},
    {"--adopt-sizes", "", nullptr,
     "the method: the subsystem designed again on the new diameters until none changes, a pipe "
     "never made smaller than the size it was laid at by the pass before (at most 20 passes; "
     "sizes that do not settle stop the run, status 1, naming the pipes still changing). "
     "--min-tc, --flow-time normal-depth and --adopt-sizes write no report (it is the legacy "
     "design's): --csv, --json, --svg and --html say the method they took."},
    {"--threads", "N", &Options::threads,
     "the threads a design run shares the outputs' work among while the design goes on (the "
     "designed pipes' values, the grade line, the rows of --csv, --json and --manhole-csv, the "
     "SVG's panels, the HTML's sections and its deck check): N from 1 to 256, by default the "
     "processors the program may run on, at most 8. 1 does it all on one thread. With "
     "--write-deck, 2 or more check the deck beside its writing, 1 reads it back once written. "
     "The outputs are the same whatever N. Not with --check, which runs on one."},
    {"--check", "", nullptr,
     "no design: every fault of the deck, each located as DECK:LINE:COLUMNS: message, then "
     "warnings, then a count. Exit status 1 when the deck has a fault, 0 otherwise, 2 when it "
     "cannot be read or the listing cannot be written. At most 10000 findings are listed; the "
     "count holds all."},
    {"--check --json", "", nullptr,
     "the same as a JSON array of {line, columns, severity, message} on standard output; a cut "
     "listing ends with an entry of severity \"note\" that gives the count."},
    {"--check --strict", "", nullptr,
     "a warning fails the check as a fault does (status 1), for scripts and CI; the listing is "
     "the same."},
    {"--write-deck", "DECK", &Options::write_deck,
     "no design: writes the deck that TABLE describes, a CSV table with a header row or a JSON "
     "document, told apart by their content; columns as --csv names them (subsystem, from, to, "
     "diameter_in, length_ft, up_invert_ft, down_invert_ft, roughness, area_acres, runoff_coef, "
     "overland_length_ft, overland_slope), in any order, others ignored. Every value goes into "
     "its card so that the deck reads back exactly the table's number. A cell the cards cannot "
     "hold is listed as TABLE:ROW:COLUMN: message and nothing is written (status 2). The deck is "
     "then checked as --check does, its findings told at the table's rows and columns; a deck "
     "with faults is kept all the same (status 1). A table that is not the same at each of its "
     "readings (one to index it, one or more for the cards) gives nothing (status 2). A DECK of "
     "\"-\" is standard output; a table is a file (/dev/stdin for standard input). A DECK "
     "replaced keeps its permissions, and a link to it stays a link; other hard links keep the "
     "old deck. A read-only DECK, one another run holds, and a link to anything but a file are "
     "refused. A .DECK.part that no run holds is left by a killed run: removed, and said so."},
    {"--rain", "formula:C1,C2,C3", &Options::rain,
     "the intensity formula's constants, with --return-period; under --units si the scale C1 "
     "is in mm/h, written to the run card as the nearest in/h its field holds."},
    {"--rain", "curve:FILE", &Options::rain,
     "the intensity-duration curve of FILE, a CSV table with the columns duration_min and "
     "intensity_in_per_h (intensity_mm_per_h under --units si)."},
    {"--return-period", "YEARS", &Options::return_period,
     "the run card's return period; with a curve the card counts the points in it, which is "
     "also its default. A JSON table brings its own rainfall, which --rain and --return-period "
     "replace."},
    {"--help", "", nullptr, "this text."},
    {"--version", "", nullptr, "the program's version."},
};

// The option with a value of that name.
const OptionEntry* value_option(std::string_view name) {
  // Where a spelling has two rows the first one is returned; either would do, since both point to
  // the same member.
  for (const OptionEntry& e : kOptions) {
    // Rows without a member are passed over, so a flag given a value, as in --listing=yes, finds
    // no match and ends as an unknown option.
    if (e.value && e.spelling == name) return &e;
  }
  // Null tells take_value that the name is unknown or takes no value.
  return nullptr;
}

// A flag (an option without a value) taken into `o`: false when `a` is
// none; `why` set when it is refused.
bool take_flag(const std::string& a, Options& o, bool& seen_listing, std::string& why) {
  // Flags are compared with the whole argument, so "--help=x" is not one and goes on to
  // take_value. Repeating --help, --version or --check is harmless and accepted; the flags below
  // refuse a second time.
  if (a == "--help" || a == "-h") {
    o.help = true;
  } else if (a == "--version") {
    o.version = true;
  } else if (a == "--check") {
    // Taken before the others: it changes what --json means.
  } else if (o.check && a == "--json") {
    // With --check, --json is a flag and takes no file name. o.check is already set here even when
    // --check stands later on the line, because parse_options looked ahead for it. The joined form
    // --json=FILE does not match, is stored by take_value as a file, and is refused by
    // refused_together.
    if (o.check_json) why = "--json given twice";
    o.check_json = true;
  } else if (a == "--strict") {
    // The test comes before the flag is set; the other way round the first use would already count
    // as a repeat. The flags below keep the same order.
    if (o.strict) why = "--strict given twice";
    o.strict = true;
  } else if (a == "--grade-line") {
    if (o.grade_line) why = "--grade-line given twice";
    o.grade_line = true;
  } else if (a == "--adopt-sizes") {
    if (o.adopt_sizes) why = "--adopt-sizes given twice";
    o.adopt_sizes = true;
  } else if (a == "--json-pretty") {
    if (o.json_pretty) why = "--json-pretty given twice";
    o.json_pretty = true;
  } else if (a == "--as-laid") {
    if (o.as_laid) why = "--as-laid given twice";
    o.as_laid = true;
  } else if (a == "--listing") {
    // seen_listing belongs to parse_options and lasts for the whole command line, so a second
    // --listing finds it set.
    if (seen_listing) why = "--listing given twice";
    seen_listing = o.listing = true;
  } else {
    // Not a flag: nothing in `o` or `why` has changed, and the caller tries the argument as an
    // option with a value.
    return false;
  }
  // True means recognised, not accepted: a repeated flag also returns true, with the refusal in
  // `why`, so the caller must look at both.
  return true;
}

// The option with a value at args[i] (--name=VALUE, or --name VALUE, when
// `i` moves past the value) taken into `o`. Empty, or why it is refused.
std::string take_value(const std::vector<std::string>& args, std::size_t& i, Options& o) {
  // Bound to the element and not to the index, so it still names the option after `i` has moved on
  // to the value.
  const std::string& a = args[i];
  // Only the first "=" divides name from value: "--title=A=B" gives the key "--title" and the
  // value "A=B". Without an "=" find gives npos and the key is the whole argument, which is why
  // comparing the two sizes below tells the joined form from the separate one.
  const std::string_view key = std::string_view(a).substr(0, a.find('='));
  if (key == "--profile") {
    // Given as often as there are profiles.
    if (key.size() < a.size()) {
      // The extra 1 skips the "=". "--profile=" stores an empty text, which refused_profiles
      // judges later along with the other forms.
      o.profiles.push_back(a.substr(key.size() + 1));
    } else if (i + 1 < args.size()) {
      // Moving `i` here keeps the loop in parse_options from reading the value again as an option
      // or a deck. The next argument is taken whatever it looks like.
      o.profiles.push_back(args[++i]);
    } else {
      return "--profile needs [SUBSYSTEM:]FROM:TO";
    }
    // Returned before the table is searched: the entry for --profile has no member, so
    // value_option would call it unknown.
    return "";
  }
  const OptionEntry* match = value_option(key);
  // Names the argument as typed, with any "=value". Arguments with a single dash, such as "-x",
  // also end here, apart from -h and a lone "-".
  if (!match) return "unknown option " + a;
  // A title may be empty or begin with "--"; a name may not.
  const bool text = match->value == &Options::title || match->value == &Options::project ||
                    match->value == &Options::location || match->value == &Options::client ||
                    match->value == &Options::engineer || match->value == &Options::date ||
                    match->value == &Options::revision;
  // Decides both the wording of a refusal and whether a separate value beginning with "--" is
  // taken for a forgotten name. A new option that takes a plain file name has to be added here to
  // get either. --storm and --rain are left out because their file names stand behind "curve:".
  const bool names_file = key == "--report" || key == "--csv" || key == "--json" ||
                          key == "--svg" || key == "--html" || key == "--write-deck" ||
                          key == "--manholes" || key == "--manhole-csv" || key == "--criteria" ||
                          key == "--project-file";
  // Starts with a blank so that it can be joined straight to the option's name.
  const char* needs = text ? " needs a text" : names_file ? " needs a file name" : " needs a value";
  std::string value;
  // Longer than its key means there was an "=". "--csv=" therefore gives an empty value and does
  // not reach for the next argument.
  if (key.size() < a.size()) {
    value = a.substr(key.size() + 1);
  } else if (i + 1 < args.size()) {
    value = args[++i];
    // Most likely a forgotten name: "--report --csv out.csv deck".
    if (value.starts_with("--") && names_file) {
      // Only the separate form is refused; "--csv=--x" is taken, so there is still a way to name
      // such a file. A lone "-" passes, having one dash.
      return std::string(key) + " needs a file name, not " + value + " (for a file of " +
             "that name, write " + std::string(key) + "=" + value + ")";
    }
  } else {
    return std::string(key) + needs;
  }
  // Covers both "--csv=" and an empty separate argument. An empty text option goes through and is
  // stored as a present but empty string, which still counts as given in the later checks.
  if (value.empty() && !text) return std::string(key) + needs;
  // The member pointer from the table picks the field, so options with a value need no branch of
  // their own.
  std::optional<std::string>& slot = o.*(match->value);
  // Asks whether a value is present, not whether it is non-empty, so a second --title is refused
  // even after an empty first one.
  if (slot) return std::string(key) + " given twice";
  slot = std::move(value);
  return "";
}

// The grade line's options together with the rest.
std::string refused_grade(const Options& o) {
  // Holds pointers to the members of `o`, so the loop below looks at the options themselves and
  // the names used in the refusals stand beside them.
  const std::pair<const std::optional<std::string>*, const char*> needs_grade[] = {
      {&o.loss_k, "--loss-k"},
      {&o.storm, "--storm"},
      {&o.manhole_csv, "--manhole-csv"},
      {&o.min_freeboard, "--min-freeboard"},
      {&o.min_cover, "--min-cover"}};
  // Asked first, so that --write-deck with --grade-line is told about that pair and not about some
  // detail of the grade line.
  if (o.write_deck && (o.grade() || o.as_laid)) return "--write-deck takes no grade line";
  for (const auto& [value, name] : needs_grade) {
    // *value is the optional, so this asks whether the option was given. Its text is read only
    // further down.
    if (*value && !o.grade()) return std::string(name) + " belongs to --grade-line or --manholes";
  }
  if (o.as_laid && !o.grade()) return "--as-laid belongs to --grade-line or --manholes";
  // refused_together's own list of design outputs for --check does not hold --manhole-csv; it is
  // refused here, once the grade line is known to be asked for.
  if (o.check && o.manhole_csv) return "--check takes no design output; only --json";
  // --storm and --manhole-csv are left out of this list because their values are not numbers.
  for (const auto& [value, name] :
       {std::pair{&o.loss_k, "--loss-k"}, std::pair{&o.min_freeboard, "--min-freeboard"},
        std::pair{&o.min_cover, "--min-cover"}}) {
    if (!*value) continue;
    // The first star reaches the optional, the second its text. The number is used for this test
    // only; the option stays as typed.
    const std::optional<double> v = option_number(**value);
    // Zero is accepted. "-0.5" fails the second test, while "1ft" has no number at all and fails
    // the first, which must come first because *v needs a value.
    if (!v || *v < 0) return std::string(name) + " needs a number of 0 or more, not " + **value;
    // In metres, one the run's feet can hold.
    if (name != std::string_view("--loss-k") && o.output_units() == Units::si &&
        !std::isfinite(si::us_double(**value, si::Quantity::length)))
      return std::string(name) + " " + **value + " m is out of range";
  }
  // Y enters the formula alone, so a return period with a curve, or with no storm, is refused.
  // Together with the test for a formula without one, this makes the formula and its return period
  // come as a pair.
  if (o.storm_return_period && !(o.storm && o.storm->starts_with("formula:")))
    return "--storm-return-period belongs to --storm formula:C1,C2,C3";
  // Only the form is looked at: the constants behind "formula:" are not read here, nor is the
  // curve's file opened.
  if (o.storm && !o.storm->starts_with("formula:") && !o.storm->starts_with("curve:"))
    return "--storm takes formula:C1,C2,C3 or curve:FILE, not " + *o.storm;
  if (o.storm && o.storm->starts_with("formula:") && !o.storm_return_period)
    return "--storm formula: needs --storm-return-period YEARS";
  // "curve:" alone passes the prefix test above, so the empty file name needs a test of its own.
  if (o.storm && *o.storm == "curve:") return "--storm curve: needs a file name";
  return "";
}

// --units: us or si, and si only for the outputs and tables that give it.
std::string refused_units(const Options& o) {
  // Not given is accepted as it is; the texts are compared only when there is one.
  if (!o.units) return "";
  // An exact comparison: "SI" in capitals is refused.
  if (*o.units != "us" && *o.units != "si") return "--units takes us or si, not " + *o.units;
  return "";
}

// The review criteria's options: each means something only where the
// criteria are checked against or stated.
std::string refused_criteria(const Options& o) {
  // --min-tc is not listed although it too sets a criterion under --check: in a design run it
  // changes the method, so refused_method deals with it.
  const std::pair<const std::optional<std::string>*, const char*> criteria[] = {
      {&o.criteria, "--criteria"}, {&o.velocity_range, "--velocity-range"}};
  for (const auto& [value, name] : criteria) {
    if (!*value) continue;
    // Comes before the next test, which would otherwise answer --write-deck with advice to add
    // --check or an output.
    if (o.write_deck) return "--write-deck takes no review criteria (" + std::string(name) + ")";
    if (!o.check && !o.html && !o.json)
      return std::string(name) +
             " belongs to --check, --html or --json, which check the deck against the review "
             "criteria or state them";
  }
  if (o.velocity_range) {
    const std::string& text = *o.velocity_range;
    // The first comma divides the two. "2,15" splits at 1 into "2" and "15"; "2,15,20" leaves
    // "15,20" as the upper number, which option_number refuses.
    const std::size_t comma = text.find(',');
    // Without a comma both numbers are left empty, so the form is refused below with the same
    // words as an unreadable number.
    const std::optional<double> low =
        comma == std::string::npos ? std::nullopt : option_number(text.substr(0, comma));
    const std::optional<double> high =
        comma == std::string::npos ? std::nullopt : option_number(text.substr(comma + 1));
    // This local does not get in the way of si::us_double below: a name before :: is looked up
    // among namespaces and types only.
    const bool si = o.output_units() == Units::si;
    // Takes positions and not numbers because the conversion works from the digits as typed. Under
    // US units it answers false without converting.
    const auto out_of_range = [&](std::size_t from, std::size_t n) {
      return si && !std::isfinite(si::us_double(text.substr(from, n), si::Quantity::velocity));
    };
    // Both numbers must have been read first, which also proves that the comma was found and makes
    // the positions valid. The upper number runs to the end of the text, hence npos.
    if (low && high && (out_of_range(0, comma) || out_of_range(comma + 1, std::string::npos)))
      return "--velocity-range " + text + ": out of range";
    // Past this test both optionals hold a value, which the comparison below depends on.
    if (!low || !high || *low < 0 || *high < 0)
      return std::string("--velocity-range needs MIN,MAX, two numbers of 0 or more (") +
             (o.output_units() == Units::si ? "m/s" : "ft/s") + "), not " + text;
    // Equal limits are accepted: "3,3" passes and "15,2" does not.
    if (*low > *high)
      return "--velocity-range " + text + ": the least velocity is above the greatest";
  }
  return "";
}

// The method's options with the rest: empty, or why they are refused.
std::string refused_method(const Options& o) {
  // Both names are accepted, though only normal-depth changes anything in design_method.
  if (o.flow_time && *o.flow_time != "full-pipe" && *o.flow_time != "normal-depth")
    return "--flow-time takes full-pipe or normal-depth, not " + *o.flow_time;
  if (o.min_tc) {
    const std::optional<double> v = option_number(*o.min_tc);
    // The method holds the minutes as a float, so the value has to stay finite as one: 1e39 is a
    // finite double but lies beyond the greatest float, about 3.4e38. Zero is refused here, unlike
    // the grade line's numbers.
    if (!v || !(*v > 0) || !std::isfinite(float(*v)))
      return "--min-tc needs a number of minutes above 0, not " + *o.min_tc;
  }
  // --min-tc is left out on purpose: with --check it is a review criterion and stays allowed.
  if (o.check && (o.flow_time || o.adopt_sizes))
    return std::string(o.flow_time ? "--flow-time" : "--adopt-sizes") +
           " with --check: the check checks the deck's own design";
  if (o.write_deck && (o.min_tc || o.flow_time || o.adopt_sizes))
    return "--write-deck takes no method option";
  // A check leaves here even when --min-tc is given, since design_method would report a changed
  // method that the check does not use. The two rules below are for designs by a changed method.
  if (o.check || design_method(o).legacy()) return "";
  // A --report of "-" is still present at this point, because refused_together drops it only
  // later, so it is refused with a changed method as a file would be.
  if (o.report)
    return "--report gives the legacy design; --min-tc, --flow-time and --adopt-sizes change "
           "the method";
  if (o.listing)
    return "--listing echoes the cards before the report, and --min-tc, --flow-time and "
           "--adopt-sizes write no report";
  return "";
}

// --profile: with --html, each [SUBSYSTEM:]FROM:TO of two manholes.
std::string refused_profiles(const Options& o) {
  // Leaves before --html is asked for, so runs without profiles are not affected.
  if (o.profiles.empty()) return "";
  if (!o.html) return "--profile draws a profile in the --html report; no --html given";
  for (const std::string& text : o.profiles) {
    // Only the form is judged here, as no deck is open yet. Whether the deck has the subsystem and
    // the manholes is for the design run to find out.
    const std::optional<ProfileAsked> p = profile_asked(text);
    if (!p)
      return "--profile takes [SUBSYSTEM:]FROM:TO, the subsystem and manholes by number and TO "
             "out for the outfall, not " +
             (text.empty() ? std::string("an empty value") : text);
    // Compares the values read, not the text, and needs `p` to hold a result, so it follows the
    // refusal above.
    if (p->from == p->to) return "--profile " + text + ": FROM and TO are the same manhole";
  }
  return "";
}

// The options and names taken together: empty, or why they cannot go
// together. A --report of "-" becomes none: the report to standard output.
std::string refused_together(Options& o, const std::vector<std::string>& decks) {
  // The first rule broken is the one told, so the order of the tests decides which message a
  // command line with several mistakes gets. The mode comes first, then single options, then the
  // groups, and last the names.
  if (o.write_deck) {
    // The one name left is the table's.
    if (o.check || o.report || o.csv || o.json || o.svg || o.html || o.title || o.listing)
      return "--write-deck takes no design output and no --check";
  } else if (o.rain || o.return_period) {
    // Reached only without --write-deck. If both options were given, --rain is the one named.
    return std::string(o.rain ? "--rain" : "--return-period") + " belongs to --write-deck";
  }
  // o.json is the file name of the joined form --json=FILE; the plain flag sets o.check_json and
  // passes.
  if (o.check && (o.report || o.csv || o.json || o.svg || o.html || o.listing || o.title)) {
    return "--check takes no design output; only --json";
  }
  if (o.strict && !o.check) return "--strict belongs to --check";
  if (o.threads && o.check) return "--check runs on one thread; --threads belongs to a design run";
  // design_threads gives nothing for a text it cannot take. Refusing that here means the
  // value_or(1) of the later callers does not quietly turn a mistyped count into one thread.
  if (o.threads && !design_threads(o))
    return "--threads needs a whole number from 1 to " + std::to_string(kMostThreads) + ", not " +
           *o.threads;
  // Held to us or si before the grade line and the criteria are checked, because both ask for the
  // units to decide how a number is read.
  if (std::string why = refused_units(o); !why.empty()) return why;
  if (o.json_pretty && !o.json) return "--json-pretty belongs to --json FILE";
  if (o.json_layout && *o.json_layout != "objects" && *o.json_layout != "rows")
    return "--json-layout takes objects or rows, not " + *o.json_layout;
  if (o.json_layout && !o.json) return "--json-layout belongs to --json FILE";
  if (std::string why = refused_grade(o); !why.empty()) return why;
  if (std::string why = refused_criteria(o); !why.empty()) return why;
  if (std::string why = refused_method(o); !why.empty()) return why;
  if (o.title && !o.html) return "--title is the title of the --html report; no --html given";
  if (std::string why = refused_profiles(o); !why.empty()) return why;
  // Tests for presence, so even an empty --project without --html is refused. The first one given
  // in this order is named.
  for (const auto& [value, name] :
       {std::pair{&o.project, "--project"}, std::pair{&o.location, "--location"},
        std::pair{&o.client, "--client"}, std::pair{&o.engineer, "--engineer"},
        std::pair{&o.date, "--date"}, std::pair{&o.revision, "--revision"},
        std::pair{&o.project_file, "--project-file"}}) {
    if (*value && !o.html)
      return std::string(name) +
             " belongs to the title block of the --html report; no --html "
             "given";
  }
  // Comes before the deck tests below so that the one name is called a table, which is what it is
  // in this mode.
  if (o.write_deck && decks.size() != 1)
    return decks.empty() ? "--write-deck needs a table" : "one table only";
  // Standard output takes one output at most; the report goes there
  // without --report (or with --report -).
  const std::string_view stdout_name = "-";
  // Must come before the count that follows: left as "-", the report would pass for a file and its
  // place on standard output would go uncounted.
  if (o.report && *o.report == stdout_name) o.report.reset();
  // A design by another method writes no report.
  int to_stdout = o.check || o.report || !design_method(o).legacy() ? 0 : 1;
  // The optional is tested before its text is read, and the result adds 0 or 1.
  for (const auto* f : {&o.csv, &o.json, &o.svg, &o.html}) to_stdout += *f && **f == stdout_name;
  if (to_stdout > 1) {
    return "standard output (-) can take one output only; without --report FILE the report goes "
           "there";
  }
  // These three tests are what lets parse_options take decks[0] without looking: an empty answer
  // from here means exactly one name, and not an empty one.
  if (decks.empty()) return "no deck named";
  if (decks.size() > 1) return "one deck only, not " + decks[0] + " and " + decks[1];
  // An empty argument is collected as a deck name by parse_options, so it has to be caught here.
  if (decks[0].empty()) return "the deck name is empty";
  return "";
}

}  // namespace

// A view of the table itself, which lasts as long as the program, so the caller may keep it.
std::span<const OptionEntry> option_table() { return kOptions; }

// Kept apart from parse_options, so the caller has to ask it as well once parsing has succeeded.
// It catches a changed method that would design a deck and then have nothing to write.
std::string refused_without_output(const Options& o) {
  // The legacy method needs no output named, since its report goes to standard output by default.
  if (o.check || o.write_deck || o.help || o.version || design_method(o).legacy()) return "";
  if (o.csv || o.json || o.svg || o.html || o.manhole_csv) return "";
  return "--min-tc, --flow-time and --adopt-sizes write no report: name an output (--csv, "
         "--json, --svg or --html)";
}

// Without --threads the default is returned; an empty result therefore means that a count was
// given and cannot be taken.
std::optional<unsigned> design_threads(const Options& o) {
  if (!o.threads) return default_threads();
  const std::string& text = *o.threads;
  // Three characters at most keep the sum below at 999 or less, so it cannot overflow. Leading
  // zeros count towards the three: "008" is 8, but "0256" is refused.
  if (text.empty() || text.size() > 3) return std::nullopt;
  unsigned n = 0;
  for (const char c : text) {
    // Digits alone: a sign, a blank or a decimal point ends it, so "+4" and "2.0" are refused.
    if (c < '0' || c > '9') return std::nullopt;
    // "16" goes 0 x 10 + 1 = 1, then 1 x 10 + 6 = 16.
    n = n * 10 + unsigned(c - '0');
  }
  // Three digits can still spell 0 or a number above the limit.
  if (n < 1 || n > kMostThreads) return std::nullopt;
  return n;
}

// Starts from the default Method and changes only what the options ask for. It refuses nothing: a
// --min-tc that is not a number leaves the default in place, so refused_method reads the same text
// first and turns it away.
Method design_method(const Options& o) {
  Method m;
  if (o.min_tc) {
    if (const std::optional<double> v = option_number(*o.min_tc)) m.runoff.min_tc = float(*v);
  }
  // An optional without a value compares unequal to any text, so no separate test is needed;
  // full-pipe and no option both leave the default.
  if (o.flow_time == "normal-depth") m.runoff.flow_time = FlowTimeBasis::NormalDepth;
  m.adopt_sizes = o.adopt_sizes;
  return m;
}

ParsedOptions parse_options(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  // Returns a copy of `parsed`, with the options taken so far still in it. The caller has to look
  // at `error` before using them.
  auto refuse = [&](std::string why) {
    parsed.error = std::move(why);
    return parsed;
  };
  // --check changes what --json means, wherever it stands among the options.
  for (const std::string& a : args) {
    // What follows "--" is a name, so a deck called "--check" given there does not switch the
    // mode.
    if (a == "--") break;
    if (a == "--check") o.check = true;
  }

  std::vector<std::string> decks;
  bool seen_listing = false;
  // take_value may move `i` past a separate value, so the loop must go by index.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      // The added 1 skips the "--" itself; the rest are names even where they begin with a dash.
      // The cast gives the signed offset that iterators take.
      decks.insert(decks.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    // A lone "-" and an empty argument are both shorter than 2 and count as names: the first is a
    // standard stream, the second is refused later with its own message. The size test also comes
    // before a[0] is read.
    if (a.size() < 2 || a[0] != '-') {
      decks.push_back(a);
      continue;
    }
    std::string why;
    // take_value replaces `why` only when take_flag declined the argument, so a refused flag keeps
    // its reason.
    if (!take_flag(a, o, seen_listing, why)) why = take_value(args, i, o);
    // Parsing ends at the first refusal, so a --help that stands after a bad option is not
    // reached.
    if (!why.empty()) return refuse(why);
  }

  // Help and version skip the rules between options and need no deck, so o.deck is left unset.
  if (o.help || o.version) return parsed;
  // Must come before decks[0] is read: it refuses a line that names no deck.
  if (std::string why = refused_together(o, decks); !why.empty()) return refuse(why);
  o.deck = decks[0];
  return parsed;
}

// Written by hand and not made from kOptions, so a new option has to be added in both places. It
// is printed on its own with a refused command line and at the head of the help.
std::string usage_text() {
  return "usage: nimbo-design [--report FILE] [--listing] [--csv FILE]\n"
         "                    [--json FILE [--json-pretty] [--json-layout objects|rows]]\n"
         "                    [--svg FILE]\n"
         "                    [--html FILE [--title TEXT] [--project TEXT]\n"
         "                    [--location TEXT] [--client TEXT] [--engineer TEXT]\n"
         "                    [--date TEXT] [--revision TEXT] [--project-file FILE]\n"
         "                    [--profile [SUBSYSTEM:]FROM:TO]...]\n"
         "                    [--grade-line | --manholes FILE] [--loss-k K] [--as-laid]\n"
         "                    [--storm formula:C1,C2,C3 --storm-return-period YEARS |\n"
         "                     --storm curve:FILE] [--manhole-csv FILE]\n"
         "                    [--min-freeboard FT] [--min-cover FT] [--criteria FILE]\n"
         "                    [--velocity-range MIN,MAX] [--min-tc MIN]\n"
         "                    [--units us|si] [--threads N] DECK\n"
         "       nimbo-design [--min-tc MIN] [--flow-time full-pipe | normal-depth]\n"
         "                    [--adopt-sizes] [--csv FILE] [--json FILE] [--svg FILE]\n"
         "                    [--html FILE] [the grade line's options] [--threads N]\n"
         "                    DECK\n"
         "       nimbo-design --check [--json] [--strict]\n"
         "                    [--grade-line | --manholes FILE] [--min-freeboard FT]\n"
         "                    [--min-cover FT] [--criteria FILE] [--units us|si]\n"
         "                    [--velocity-range MIN,MAX] [--min-tc MIN] DECK\n"
         "       nimbo-design --write-deck DECK [--rain formula:C1,C2,C3 | curve:FILE]\n"
         "                    [--return-period YEARS] [--units us|si] [--threads N]\n"
         "                    TABLE\n"
         "       nimbo-design --help | --version\n";
}

std::string help_text() {
  std::string options;
  // Entries with an empty argument or a null member are listed too, so the help covers the flags
  // and the combined spellings.
  for (const OptionEntry& e : kOptions) options += option_entry(e.spelling, e.argument, e.help);
  // The usage comes first, then the options, then the rules on names and the exit statuses. The
  // statuses are plain text here, so a change to the exit constants has to be repeated in it.
  return usage_text() +
         "\n"
         "Designs the storm sewer networks of DECK by the rational method, as nimbo\n"
         "does, without its dialogue: the same numbers and the same report.\n"
         "\n" +
         options +
         "\n"
         "Every name is the name of a file, whatever it looks like (CON, ERR or\n"
         "line.dat are files here). A name of \"-\" alone is standard input as the\n"
         "deck (its lines at most 132 characters) and standard output as an output,\n"
         "which takes one output only: the report, unless --report FILE is given;\n"
         "write ./- for a file named \"-\". An option's file name may begin with\n"
         "two dashes only when it is joined to its option by \"=\".\n"
         "\n"
         "No output may be the deck, and no two outputs one file, however the names\n"
         "reach them (another spelling, a link): such a run writes nothing. Every\n"
         "output is opened and checked before anything is written, so a run that\n"
         "cannot start (a deck that cannot be read, an output that cannot be\n"
         "opened) leaves every existing file as it was and makes none.\n"
         "\n"
         "Exit status:\n"
         "  0  every subsystem of the deck was read, designed and reported\n"
         "  1  the run was stopped by one of the program's own messages (a deck,\n"
         "     network, level-limit, curve or slope stop)\n"
         "  2  a run-time error (a file that cannot be opened, read or written,\n"
         "     a report another run is writing, an arithmetic error), an output\n"
         "     that is the deck or another output, out of memory, or a bad\n"
         "     command line\n"
         "  130, 143  interrupted (SIGINT, SIGTERM): the finished records are kept\n"
         "            (--check: the subsystems listed; --write-deck: no deck)\n"
         "  141  standard output was a pipe whose reader went away (as head does):\n"
         "       nothing is said, as for a program that SIGPIPE ends; every file\n"
         "       output is still written out, with the pipes designed by then\n"
         "\n"
         "A file that cannot be read or written is named on standard error with the\n"
         "host's reason: \"nimbo-design: deck.dat: No such file or directory\". A\n"
         "stopped run still writes every output for the pipes designed before the\n"
         "stop, and one line on standard error names the deck and the message.\n";
}

}  // namespace nimbo::design
