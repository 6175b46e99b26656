// The HTML page made with one thread and with several: the deck check
// beside the run and the sections made on workers give the very bytes the
// run's thread alone gives, and the command line's page is that page.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/grade_inputs.hpp"
#include "cli/options.hpp"
#include "cli/outputs.hpp"
#include "cli/review_criteria.hpp"
#include "results/design_run.hpp"
#include "tests/design/support.hpp"
#include "views/html.hpp"
#include "views/scratch.hpp"

namespace nimbo::design::testing {
namespace {

struct Made {
  std::string page;
  int status = -1;
};

// The page of `deck` (as deck.dat, with `files` beside it) for the options
// `extra`, made as the command line makes it but with `threads` threads.
Made page_with(const std::string& deck, const std::vector<std::string>& extra,
               const std::map<std::string, std::string>& files, unsigned threads, bool check) {
  nimbo::testing::MemoryFileSystem fs;
  fs.files["deck.dat"] = deck;
  for (const auto& [name, bytes] : files) fs.files[name] = bytes;
  std::vector<std::string> args = {"--html", "out.html"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("deck.dat");
  const ParsedOptions parsed = parse_options(args);
  EXPECT_EQ(parsed.error, "");
  const Options& o = parsed.options;
  const CriteriaRead criteria = review_criteria(o, fs);
  EXPECT_TRUE(criteria.faults.empty());
  const GradeInputs grade = grade_inputs(o, fs, true);
  EXPECT_TRUE(grade.faults.empty());

  StringOut out;
  Made made;
  {
    HtmlWriter html(out, "deck.dat", "", memory_scratch(), memory_scratch(),
                    GradeShown{criteria.in_force.values.min_freeboard_ft,
                               criteria.in_force.values.min_cover_ft, o.as_laid},
                    method_line(design_method(o)));
    html.criteria(criteria.in_force);
    html.units(o.output_units());
    html.threads(threads);
    if (check) {
      std::unique_ptr<InputFile> again;
      EXPECT_EQ(fs.open_input("deck.dat", again), 0);
      html.check(std::move(again));
    } else {
      html.not_checked("the deck is a pipe, which cannot be read twice");
    }
    DeckRun what;
    what.deck = "deck.dat";
    EXPECT_EQ(fs.open_input("deck.dat", what.input), 0);
    what.method = design_method(o);
    what.grade = grade.request ? &*grade.request : nullptr;
    nimbo::testing::ScriptedConsole console;
    made.status = run_deck(console, fs, std::move(what), {&html}).status;
  }
  made.page = out.text();
  return made;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// The example's two subsystems over and over, the run card's count of
// subsystems (its first field, columns 1-5) made to match: more sections
// than the workers hold in hand at once.
std::string many_subsystems(int times) {
  const std::string example = slurp(source("examples/example.dat"));
  const std::size_t body = example.find('\n') + 1;
  std::string count = std::to_string(2 * times);
  std::string deck = std::string(5 - count.size(), ' ') + count + example.substr(5);
  for (int k = 1; k < times; ++k) deck += example.substr(body);
  return deck;
}

TEST(HtmlThreads, SameBytesWithOneThreadAndWithSeveral) {
  struct Case {
    const char* name;
    std::string deck;
    std::vector<std::string> extra;
    std::map<std::string, std::string> files;
    int status;
    std::size_t sections;  // subsystems the page shows
    bool check = true;
  };
  const std::string example = slurp(source("examples/example.dat"));
  const std::string rims = slurp(source("examples/manholes-flooding.csv"));
  const std::string criteria = slurp(source("examples/criteria.json"));
  const Case cases[] = {
      {"example", example, {}, {}, 0, 2},
      {"many subsystems", many_subsystems(9), {}, {}, 0, 18},
      {"stopped in its second subsystem",
       slurp(source("tests/decks/zero-slope.dat")),
       {},
       {},
       1,
       2},
      {"run-time error", slurp(source("tests/decks/negative-overland-slope.dat")), {}, {}, 2, 0},
      {"grade line with manholes", example, {"--manholes", "rims.csv"}, {{"rims.csv", rims}}, 0, 2},
      {"criteria", example, {"--criteria", "criteria.json"}, {{"criteria.json", criteria}}, 0, 2},
      {"SI units", many_subsystems(3), {"--units", "si", "--grade-line"}, {}, 0, 6},
      {"not checked", many_subsystems(3), {}, {}, 0, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Made one = page_with(c.deck, c.extra, c.files, 1, c.check);
    EXPECT_EQ(one.status, c.status);
    EXPECT_EQ(count_of(one.page, "<section class=\"subsystem\""), c.sections);
    EXPECT_EQ(count_of(one.page, "<section class=\"check\""), 1u);
    EXPECT_EQ(one.page.find("Not checked") != std::string::npos, !c.check);
    EXPECT_TRUE(one.page.ends_with("</html>\n"));
    for (const unsigned threads : {2u, 3u, 8u}) {
      const Made several = page_with(c.deck, c.extra, c.files, threads, c.check);
      EXPECT_EQ(several.status, c.status) << threads;
      EXPECT_TRUE(several.page == one.page) << threads << " threads";
    }
  }
}

// The command line's page (its threads the machine's) is the page of one
// thread; with the check's findings listed.
TEST(HtmlThreads, TheCommandLinesPageIsTheOneThreadPage) {
  const std::string deck = many_subsystems(4);
  const std::string criteria = slurp(source("examples/criteria.json"));
  ToolRun t;
  t.fs.files["deck.dat"] = deck;
  t.fs.files["criteria.json"] = criteria;
  t.run({"--html", "out.html", "--criteria", "criteria.json", "deck.dat"});
  ASSERT_EQ(t.status, 0) << t.console.err;
  const Made one =
      page_with(deck, {"--criteria", "criteria.json"}, {{"criteria.json", criteria}}, 1, true);
  EXPECT_GT(count_of(one.page, "<tr class=\"warning\""), 0u);
  EXPECT_TRUE(t.file("out.html") == one.page);
}

// A check that cannot read the deck to its end says so, and the run's page
// is the same with the check beside it.
TEST(HtmlThreads, ACheckThatFailsToReadIsToldWithEveryThreadCount) {
  const std::string example = slurp(source("examples/example.dat"));
  std::string pages[2];
  for (const unsigned threads : {1u, 4u}) {
    StringOut out;
    {
      HtmlWriter html(out, "deck.dat", "", memory_scratch(), memory_scratch(), GradeShown{});
      html.threads(threads);
      html.check(std::make_unique<nimbo::testing::FailsAfter>(example.substr(0, 60)));
      nimbo::testing::MemoryFileSystem fs;
      fs.files["deck.dat"] = example;
      DeckRun what;
      what.deck = "deck.dat";
      ASSERT_EQ(fs.open_input("deck.dat", what.input), 0);
      nimbo::testing::ScriptedConsole console;
      EXPECT_EQ(run_deck(console, fs, std::move(what), {&html}).status, 0);
    }
    pages[threads == 1 ? 0 : 1] = out.text();
  }
  EXPECT_NE(pages[0].find("The check could not read the deck to its end."), std::string::npos);
  EXPECT_TRUE(pages[0] == pages[1]);
}

// Room for the findings that gives out: what it throws ends the check and
// comes out on the run's thread, from check() itself or from the end of the
// run, with the check's thread joined.
class ThrowingScratch final : public Scratch {
 public:
  bool write(const void*, std::size_t n) override {
    if (n > 0) throw std::runtime_error("no room for the findings");
    return true;
  }
  bool rewind() override { return true; }
  bool read(void*, std::size_t n) override { return n == 0; }
};

TEST(HtmlThreads, WhatTheCheckThrowsComesOutOnTheRunsThread) {
  // A deck with a finding: its row is what is kept.
  const std::string deck = slurp(source("tests/decks/zero-slope.dat"));
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    StringOut out;
    HtmlWriter html(out, "deck.dat", "", memory_scratch(), std::make_unique<ThrowingScratch>(),
                    GradeShown{});
    html.threads(threads);
    nimbo::testing::MemoryFileSystem fs;
    fs.files["deck.dat"] = deck;
    std::unique_ptr<InputFile> again;
    ASSERT_EQ(fs.open_input("deck.dat", again), 0);
    DeckRun what;
    what.deck = "deck.dat";
    ASSERT_EQ(fs.open_input("deck.dat", what.input), 0);
    nimbo::testing::ScriptedConsole console;
    const auto run = [&] {
      html.check(std::move(again));
      run_deck(console, fs, std::move(what), {&html});
    };
    EXPECT_THROW(run(), std::runtime_error);
    // Nothing of the page's end was written.
    EXPECT_EQ(out.text().find("</html>"), std::string::npos);
  }
}

}  // namespace
}  // namespace nimbo::design::testing
