// The command line of nimbo-design: what each form gives, and what is refused.
#include "cli/options.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <utility>

#include "tests/design/support.hpp"
#include "text/option_list.hpp"

namespace nimbo::design {
namespace {

using testing::fresh_dir;
using testing::Process;
using testing::quoted;
using testing::run_process;
using testing::slurp;
using testing::source;
namespace fs = std::filesystem;

struct Accepted {
  std::vector<std::string> args;
  std::string deck;
  std::string report, csv, json, svg;  // "" for absent
  bool listing, help, version;
};

std::string or_empty(const std::optional<std::string>& v) { return v ? *v : ""; }

TEST(Options, AcceptedFormsGiveTheirValues) {
  const Accepted table[] = {
      {{"deck.dat"}, "deck.dat", "", "", "", "", false, false, false},
      {{"--report", "a.rpt", "deck.dat"}, "deck.dat", "a.rpt", "", "", "", false, false, false},
      {{"deck.dat", "--report=a.rpt"}, "deck.dat", "a.rpt", "", "", "", false, false, false},
      {{"--listing", "--csv", "c", "--json", "j", "--svg", "s", "d"},
       "d",
       "",
       "c",
       "j",
       "s",
       true,
       false,
       false},
      {{"--csv=x=y.csv", "d"}, "d", "", "x=y.csv", "", "", false, false, false},
      // A value may begin with a dash when it follows its option.
      {{"--report", "-odd.rpt", "d"}, "d", "-odd.rpt", "", "", "", false, false, false},
      {{"--", "--listing"}, "--listing", "", "", "", "", false, false, false},
      {{"-"}, "-", "", "", "", "", false, false, false},
      // An option's value that begins with "--" only in the "=" form.
      {{"--report=--csv", "d"}, "d", "--csv", "", "", "", false, false, false},
      // "-": standard output, which takes one output; the report without
      // --report FILE, or with --report -.
      {{"--report", "r", "--csv", "-", "d"}, "d", "r", "-", "", "", false, false, false},
      {{"--report", "-", "d"}, "d", "", "", "", "", false, false, false},
      {{"--report", "r", "--svg=-", "-"}, "-", "r", "", "", "-", false, false, false},
      {{"--help"}, "", "", "", "", "", false, true, false},
      {{"-h"}, "", "", "", "", "", false, true, false},
      {{"--version"}, "", "", "", "", "", false, false, true},
  };
  for (const Accepted& row : table) {
    std::string where;
    for (const auto& a : row.args) where += a + " ";
    const ParsedOptions p = parse_options(row.args);
    ASSERT_EQ(p.error, "") << where;
    EXPECT_EQ(p.options.deck, row.deck) << where;
    EXPECT_EQ(or_empty(p.options.report), row.report) << where;
    EXPECT_EQ(or_empty(p.options.csv), row.csv) << where;
    EXPECT_EQ(or_empty(p.options.json), row.json) << where;
    EXPECT_EQ(or_empty(p.options.svg), row.svg) << where;
    EXPECT_EQ(p.options.listing, row.listing) << where;
    EXPECT_EQ(p.options.help, row.help) << where;
    EXPECT_EQ(p.options.version, row.version) << where;
  }
}

TEST(Options, RefusedFormsSayWhy) {
  const std::pair<std::vector<std::string>, std::string> table[] = {
      {{}, "no deck named"},
      {{"--listing"}, "no deck named"},
      {{""}, "the deck name is empty"},
      {{"a.dat", "b.dat"}, "one deck only, not a.dat and b.dat"},
      {{"--report"}, "--report needs a file name"},
      {{"--report=", "d"}, "--report needs a file name"},
      {{"--csv", "a", "--csv", "b", "d"}, "--csv given twice"},
      {{"--listing", "--listing", "d"}, "--listing given twice"},
      {{"--output", "x", "d"}, "unknown option --output"},
      {{"-r", "d"}, "unknown option -r"},
      {{"--listing=yes", "d"}, "unknown option --listing=yes"},
      {{"--check", "--report", "r", "d"}, "--check takes no design output; only --json"},
      {{"--listing", "--check", "d"}, "--check takes no design output; only --json"},
      {{"--check", "--json", "--json", "d"}, "--json given twice"},
      {{"--strict", "d"}, "--strict belongs to --check"},
      {{"--json-pretty", "d"}, "--json-pretty belongs to --json FILE"},
      {{"--check", "--json", "--json-pretty", "d"}, "--json-pretty belongs to --json FILE"},
      {{"--json", "j", "--json-pretty", "--json-pretty", "d"}, "--json-pretty given twice"},
      {{"--json", "j", "--json-layout", "columns", "d"},
       "--json-layout takes objects or rows, not columns"},
      {{"--json-layout", "rows", "d"}, "--json-layout belongs to --json FILE"},
      {{"--check", "--json", "--json-layout", "rows", "d"}, "--json-layout belongs to --json FILE"},
      {{"--json", "j", "--json-layout=rows", "--json-layout", "objects", "d"},
       "--json-layout given twice"},
      {{"--json", "j", "d", "--json-layout"}, "--json-layout needs a value"},
      {{"--check", "--strict", "--strict", "d"}, "--strict given twice"},
      // A forgotten file name does not make a file of the next option.
      {{"--report", "--csv", "c", "d"},
       "--report needs a file name, not --csv (for a file of that name, write --report=--csv)"},
      {{"--svg", "--", "d"},
       "--svg needs a file name, not -- (for a file of that name, write --svg=--)"},
      {{"--csv", "-", "d"},
       "standard output (-) can take one output only; without --report FILE the report goes "
       "there"},
      {{"--report", "r", "--csv", "-", "--json", "-", "d"},
       "standard output (-) can take one output only; without --report FILE the report goes "
       "there"},
      // A wrong line is refused even when it asks for the help.
      {{"--help", "--bogus"}, "unknown option --bogus"},
      // The review criteria where nothing checks against or states them.
      {{"--criteria", "c.json", "d"},
       "--criteria belongs to --check, --html or --json, which check the deck against the review "
       "criteria or state them"},
      {{"--csv", "c", "--svg", "s", "--velocity-range", "2,15", "d"},
       "--velocity-range belongs to --check, --html or --json, which check the deck against the "
       "review criteria or state them"},
      {{"--report", "r", "--min-tc", "5", "d"},
       "--report gives the legacy design; --min-tc, --flow-time and --adopt-sizes change the "
       "method"},
      {{"--write-deck", "x.dat", "--criteria", "c.json", "t.csv"},
       "--write-deck takes no review criteria (--criteria)"},
      {{"--criteria", "--check", "d"},
       "--criteria needs a file name, not --check (for a file of that name, write "
       "--criteria=--check)"},
      {{"--check", "--velocity-range", "3", "d"},
       "--velocity-range needs MIN,MAX, two numbers of 0 or more (ft/s), not 3"},
      {{"--check", "--velocity-range", "-1,3", "d"},
       "--velocity-range needs MIN,MAX, two numbers of 0 or more (ft/s), not -1,3"},
      {{"--check", "--velocity-range", "3,x", "d"},
       "--velocity-range needs MIN,MAX, two numbers of 0 or more (ft/s), not 3,x"},
      {{"--check", "--velocity-range=5,3", "d"},
       "--velocity-range 5,3: the least velocity is above the greatest"},
      {{"--check", "--min-tc", "five", "d"},
       "--min-tc needs a number of minutes above 0, not five"},
      {{"--json", "j", "--min-tc", "-5", "d"},
       "--min-tc needs a number of minutes above 0, not -5"},
      {{"--check", "--min-tc", "5", "--min-tc", "6", "d"}, "--min-tc given twice"},
  };
  for (const auto& [args, why] : table) {
    EXPECT_EQ(parse_options(args).error, why) << (args.empty() ? "(none)" : args[0]);
  }
}

TEST(Options, TheCriteriaGoWithTheCheckTheHtmlAndTheJson) {
  const std::vector<std::string> table[] = {
      {"--check", "--criteria", "c.json", "--velocity-range", "3,10", "--min-tc", "7", "d"},
      {"--html", "h", "--velocity-range=3,10", "--min-tc=7", "--criteria=c.json", "d"},
      {"--json", "j", "--criteria", "c.json", "--velocity-range", "3,10", "--min-tc", "7", "d"},
  };
  for (const std::vector<std::string>& args : table) {
    const ParsedOptions p = parse_options(args);
    ASSERT_EQ(p.error, "") << args[0];
    EXPECT_EQ(or_empty(p.options.criteria), "c.json") << args[0];
    EXPECT_EQ(or_empty(p.options.velocity_range), "3,10") << args[0];
    EXPECT_EQ(or_empty(p.options.min_tc), "7") << args[0];
  }
}

TEST(Options, CheckMakesJsonAFlag) {
  struct Row {
    std::vector<std::string> args;
    std::string deck;
    bool json, strict = false;
  };
  const Row table[] = {
      {{"--check", "deck.dat"}, "deck.dat", false},
      {{"--check", "--json", "deck.dat"}, "deck.dat", true},  // not a JSON file named deck.dat
      {{"--json", "deck.dat", "--check"}, "deck.dat", true},  // wherever --check stands
      {{"--check", "--", "--json"}, "--json", false},
      {{"--strict", "--json", "d", "--check"}, "d", true, true},
  };
  for (const Row& row : table) {
    const ParsedOptions p = parse_options(row.args);
    ASSERT_EQ(p.error, "") << row.args[1];
    EXPECT_TRUE(p.options.check);
    EXPECT_EQ(p.options.check_json, row.json) << row.args[1];
    EXPECT_EQ(p.options.strict, row.strict) << row.args[1];
    EXPECT_EQ(p.options.deck, row.deck);
    EXPECT_FALSE(p.options.json);
  }
}

TEST(Options, TheHelpNamesEveryOptionAndEveryExitStatus) {
  const std::string help = help_text();
  for (const char* word :
       {"--report FILE", "--listing", "--csv FILE", "--json FILE", "--svg FILE", "--check",
        "--strict", "--help", "--version", "\n  0  ", "\n  1  ", "\n  2  ", "\n  141  ",
        "\"-\" alone is standard input", "joined to its option by", "CON, ERR"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(help.rfind(usage_text(), 0), 0u);
}

// An entry of an option list: the option as listed ("--check --json") and
// its argument in lower case ("file"; "" for none).
using Entry = std::pair<std::string, std::string>;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The entries of a manual page's OPTIONS section: the tag line after each
// .TP, as `.B \-\-listing`, `.B "\-\-check \-\-json"` or
// `.BI \-\-report " file"`, with the escapes and quotes taken off.
std::vector<Entry> page_options(const std::string& page) {
  std::vector<Entry> entries;
  std::istringstream in(page);
  std::string line;
  bool in_options = false, tag_next = false;
  while (std::getline(in, line)) {
    if (line.starts_with(".SH")) in_options = line == ".SH OPTIONS";
    if (!in_options) continue;
    if (tag_next) {
      tag_next = false;
      std::string plain;
      for (std::size_t k = 0; k < line.size(); ++k) {
        if (line.compare(k, 2, "\\-") == 0) continue;  // "\-" is a dash
        plain += line[k];
      }
      // The macro, then its arguments, a quoted one taken whole.
      std::vector<std::string> words;
      std::istringstream args(plain.substr(plain.find(' ') + 1));
      std::string word;
      while (args >> std::ws && !args.eof()) {
        if (args.peek() == '"') {
          args.get();
          std::getline(args, word, '"');
        } else {
          args >> word;
        }
        words.push_back(word);
      }
      const bool with_argument = plain.starts_with(".BI ");
      std::string argument = with_argument && words.size() > 1 ? words[1] : "";
      argument.erase(0, argument.find_first_not_of(' '));
      entries.push_back({words.empty() ? "" : words[0], lower(argument)});
    }
    tag_next = line == ".TP";
  }
  return entries;
}

// The entries of a --help text: lines that start "  --OPTION [ARGUMENT]".
std::vector<Entry> help_options(const std::string& help) {
  std::vector<Entry> entries;
  std::istringstream in(help);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("  --")) continue;
    // The option and its argument end at two blanks or at the line's end.
    const std::string head = line.substr(2, line.find("  ", 2) - 2);
    // An option that means more with another ("--check --json") has no
    // argument; an argument never starts with a dash.
    const std::size_t blank = head.rfind(' ');
    if (blank == std::string::npos || head[blank + 1] == '-') {
      entries.push_back({head, ""});
    } else {
      entries.push_back({head.substr(0, blank), lower(head.substr(blank + 1))});
    }
  }
  return entries;
}

std::string listed(const std::vector<Entry>& entries) {
  std::string out;
  for (const auto& [option, argument] : entries) out += option + " " + argument + "\n";
  return out;
}

// The parser of the test itself finds what it must, and notices a change.
TEST(Options, TheOptionListsAreReadAsTheyAreWritten) {
  const std::string page =
      ".SH SYNOPSIS\n.TP\n.B \\-\\-not\n.SH OPTIONS\nSome text.\n.TP\n.BI \\-\\-out \" "
      "file\"\nWrite it.\n.TP\n.B \"\\-\\-a \\-\\-b\"\nBoth.\n.TP\n.B \\-\\-help\nHelp.\n"
      ".SH EXIT STATUS\n.TP\n.B 0\n";
  EXPECT_EQ(listed(page_options(page)), "--out file\n--a --b \n--help \n");
  const std::string help =
      "usage: x [--out FILE]\n\n  --out FILE     write it\n  --a --b\n                 both\n"
      "  --help         this text.\n  0  fine\n";
  EXPECT_EQ(listed(help_options(help)), "--out file\n--a --b \n--help \n");
}

TEST(Options, EntriesAreLaidOutInTwoColumns) {
  const std::string pad(17, ' ');
  const std::string word20(20, 'w'), word70(70, 'x'), word90(90, 'y');
  struct Case {
    const char *option, *argument;
    std::string help, shown;
  };
  const Case table[] = {
      {"--out", "FILE", "write it", "  --out FILE     write it\n"},
      {"--help", "", "this text.", "  --help         this text.\n"},
      // Two blanks at least between the option and its text, else a line of its own.
      {"--report", "FILE", "x", "  --report FILE  x\n"},
      {"--reports", "FILE", "x", "  --reports FILE\n" + pad + "x\n"},
      {"--return-period", "YEARS", "a b", "  --return-period YEARS\n" + pad + "a b\n"},
      // Lines of at most 79 characters: 17 + 20 + 1 + 20 + 1 + 20 = 79.
      {"--a", "", word20 + " " + word20 + " " + word20 + " z",
       "  --a            " + word20 + " " + word20 + " " + word20 + "\n" + pad + "z\n"},
      // Extra blanks between words are one blank; a word too long for any
      // line stands alone on its own.
      {"--b", "", "one  two " + word90 + " " + word70,
       "  --b            one two\n" + pad + word90 + "\n" + pad + word70 + "\n"},
  };
  for (const Case& c : table)
    EXPECT_EQ(option_entry(c.option, c.argument, c.help), c.shown) << c.option;
}

// What a person reads in a terminal of 80 columns, whole.
TEST(Options, TheHelpFitsIntoEightyColumns) {
  const fs::path d = fresh_dir("help-width");
  const Process gendeck = run_process(d, quoted(NIMBO_GENDECK_BINARY) + " --help");
  fs::remove_all(d);
  for (const std::string& help : {help_text(), gendeck.out}) {
    ASSERT_FALSE(help.empty());
    std::istringstream in(help);
    std::string line;
    while (std::getline(in, line)) EXPECT_LE(line.size(), 79u) << line;
  }
}

// The option table, --help and nimbo-design(1) list the same options with
// the same arguments, in the same order: an option added to one is added to
// the others, both ways.
TEST(Options, TheManualPageListsTheOptionsOfTheTable) {
  std::vector<Entry> table;
  for (const OptionEntry& e : option_table())
    table.push_back({std::string(e.spelling), lower(e.argument)});
  ASSERT_GT(table.size(), 10u);
  EXPECT_EQ(listed(page_options(slurp(source("man/nimbo-design.1")))), listed(table));
  EXPECT_EQ(listed(help_options(help_text())), listed(table));
  // Every option with a value is one the parser takes.
  for (const OptionEntry& e : option_table()) {
    if (!e.value) continue;
    const std::string option(e.spelling);
    const ParsedOptions p = parse_options({option, "x"});
    EXPECT_EQ(p.error.find("unknown option"), std::string::npos) << option << ": " << p.error;
  }
}

TEST(Options, TheGeneratorsManualPageListsTheOptionsOfItsHelp) {
  const fs::path d = fresh_dir("gendeck-help");
  const Process help = run_process(d, quoted(NIMBO_GENDECK_BINARY) + " --help");
  ASSERT_EQ(help.status, 0);
  const std::vector<Entry> options = help_options(help.out);
  ASSERT_GT(options.size(), 5u);
  EXPECT_EQ(listed(page_options(slurp(source("man/nimbo-gendeck.1")))), listed(options));
  fs::remove_all(d);
}

// nimbo-gendeck refuses what its page does not allow, and says why.
TEST(Options, TheGeneratorRefusesABadCommandLineAndSaysWhy) {
  const fs::path d = fresh_dir("gendeck-refusals");
  const std::string more = "\nTry 'nimbo-gendeck --help' for more.\n";
  const std::pair<const char*, std::string> table[] = {
      {"--bogus 1", "nimbo-gendeck: unknown option --bogus" + more},
      {"--pipes", "nimbo-gendeck: --pipes needs a value" + more},
      {"--pipes 1x", "nimbo-gendeck: --pipes: a bad value: 1x" + more},
      {"--seed -1", "nimbo-gendeck: --seed: a bad value: -1" + more},
      {"--decimals 2", "nimbo-gendeck: --decimals: a bad value: 2" + more},
      {"--pipes 601", "nimbo-gendeck: a value out of its range" + more},
      {"--shape ring", "nimbo-gendeck: a value out of its range" + more},
      {"--out /dev/full", "nimbo-gendeck: /dev/full: No space left on device\n"},
      {"--out nofolder/deck.dat", "nimbo-gendeck: nofolder/deck.dat: No such file or directory\n"},
  };
  for (const auto& [args, err] : table) {
    const Process p = run_process(d, quoted(NIMBO_GENDECK_BINARY) + " " + args);
    EXPECT_EQ(p.status, 2) << args;
    EXPECT_EQ(p.err, err) << args;
  }
  fs::remove_all(d);
}

// The CSV columns the page lists are those of the header row, in order: the
// page's paragraph with its remarks in parentheses and its joining words
// taken off.
TEST(Options, TheManualPageListsTheCsvColumnsInOrder) {
  const std::string page = slurp(source("man/nimbo-design.1"));
  const std::size_t from = page.find("The columns, in order:\n");
  ASSERT_NE(from, std::string::npos);
  const std::size_t to = page.find("\n.PP", from);
  std::string text = page.substr(from + 23, to - from - 23);
  std::string plain;
  int depth = 0;
  for (const char c : text) {
    depth += c == '(';
    if (depth == 0) plain += c == '\n' ? ' ' : c;
    depth -= c == ')' && depth > 0;
  }
  const std::string joining = "then the inputs the others leave out:";
  if (const std::size_t at = plain.find(joining); at != std::string::npos)
    plain.replace(at, joining.size(), ",");
  std::string listed;
  std::istringstream words(plain);
  std::string word;
  while (std::getline(words, word, ',')) {
    word.erase(
        std::remove_if(word.begin(), word.end(), [](char c) { return c == ' ' || c == '.'; }),
        word.end());
    if (!word.empty()) listed += (listed.empty() ? "" : ",") + word;
  }

  testing::ToolRun t;
  t.fs.files["deck.dat"] = slurp(source("examples/example.dat"));
  ASSERT_EQ(t.run({"--report", "r.rpt", "--csv", "c.csv", "deck.dat"}), 0);
  const std::string csv = t.file("c.csv");
  EXPECT_EQ(listed, csv.substr(0, csv.find("\r\n")));
}

}  // namespace
}  // namespace nimbo::design
