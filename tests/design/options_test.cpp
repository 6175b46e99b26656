// The command line of nimbo-design: what each form gives, and what is refused.
#include "cli/options.hpp"

#include <gtest/gtest.h>

namespace nimbo::design {
namespace {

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
  };
  for (const auto& [args, why] : table) {
    EXPECT_EQ(parse_options(args).error, why) << (args.empty() ? "(none)" : args[0]);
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
        "--strict", "--help", "--version", "\n  0  ", "\n  1  ", "\n  2  ",
        "\"-\" alone is standard input", "joined to its option by", "CON, ERR"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(help.rfind(usage_text(), 0), 0u);
}

}  // namespace
}  // namespace nimbo::design
