// The HTML design report in process: a well-formed page (read as XML) that
// fetches nothing and holds every outside text escaped, its sections in
// order with a table row per designed pipe, the critical path of each
// subsystem, the stop where the run stopped and the deck check's findings.
#include "views/html.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "cli/options.hpp"
#include "results/design_run.hpp"
#include "tests/design/json_reader.hpp"
#include "tests/design/support.hpp"
#include "tests/design/xml_reader.hpp"

namespace nimbo::design::testing {
namespace {

constexpr std::string_view kDoctype = "<!DOCTYPE html>\n";

ToolRun html_run(const std::string& deck, std::vector<std::string> extra = {},
                 const std::string& name = "deck.dat") {
  ToolRun t;
  t.fs.files[name] = deck;
  std::vector<std::string> args = {"--report", "out.rpt",  "--csv",  "out.csv",
                                   "--json",   "out.json", "--html", "out.html"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(name);
  t.run(args);
  return t;
}

XmlElement page_of(const std::string& html) {
  EXPECT_EQ(html.substr(0, kDoctype.size()), kDoctype);
  return parse_xml(std::string_view(html).substr(kDoctype.size()));
}

std::vector<const XmlElement*> all(const XmlElement& root, std::string_view tag) {
  std::vector<const XmlElement*> out;
  root.collect(tag, out);
  return out;
}

std::vector<const XmlElement*> with_class(const XmlElement& root, std::string_view tag,
                                          std::string_view cls) {
  std::vector<const XmlElement*> out;
  for (const XmlElement* e : all(root, tag)) {
    const std::string c = " " + e->get("class") + " ";
    if (c.find(" " + std::string(cls) + " ") != std::string::npos) out.push_back(e);
  }
  return out;
}

// All the text inside an element, children included.
std::string text_of(const XmlElement& e) {
  std::string t = e.text;
  for (const XmlElement& c : e.children) t += text_of(c);
  return t;
}

std::string example() { return slurp(source("examples/example.dat")); }

TEST(HtmlPage, HasItsSectionsInOrderWithARowPerDesignedPipe) {
  ToolRun t = html_run(example());
  ASSERT_EQ(t.status, 0) << t.console.err;
  const XmlElement page = page_of(t.file("out.html"));
  const Json json = parse_json(t.file("out.json"));
  const auto& subs = json["subsystems"].items;

  std::vector<std::string> order;
  for (const XmlElement* s : all(page, "section")) order.push_back(s->get("class"));
  std::vector<std::string> expected = {"rainfall", "criteria"};
  for (std::size_t k = 0; k < subs.size(); ++k) expected.push_back("subsystem");
  expected.push_back("check");
  EXPECT_EQ(order, expected);

  const auto sections = with_class(page, "section", "subsystem");
  ASSERT_EQ(sections.size(), subs.size());
  for (std::size_t k = 0; k < subs.size(); ++k) {
    const XmlElement& sec = *sections[k];
    EXPECT_EQ(sec.get("data-subsystem"), subs[k]["number"].text);
    EXPECT_EQ(with_class(sec, "svg", "plan").size(), 1u);
    EXPECT_EQ(with_class(sec, "svg", "profile").size(), 1u);
    const auto rows = all(*with_class(sec, "table", "design").at(0), "tr");
    // The heading row, then one per pipe of the JSON in its order.
    ASSERT_EQ(rows.size(), subs[k]["pipes"].items.size() + 1);
    for (std::size_t r = 0; r < subs[k]["pipes"].items.size(); ++r)
      EXPECT_EQ(rows[r + 1]->get("data-pipe"), subs[k]["pipes"].items[r]["pipe"].text);
  }
  EXPECT_NE(text_of(page).find("i = 60 \u00d7 10^0.2 / (T + 10) in/h"), std::string::npos);
}

TEST(HtmlPage, SameDeckSameBytesAndNothingFetched) {
  const std::string first = html_run(example()).file("out.html");
  EXPECT_EQ(html_run(example()).file("out.html"), first);
  // The only address is the SVG namespace name, which is never fetched.
  std::string rest = first;
  const std::string ns = "http://www.w3.org/2000/svg";
  for (std::size_t at; (at = rest.find(ns)) != std::string::npos;) rest.erase(at, ns.size());
  for (const char* fetching :
       {"http", "<script", "<link", "<img", "src=", "href=", "url(", "@import"}) {
    EXPECT_EQ(rest.find(fetching), std::string::npos) << fetching;
  }
}

TEST(HtmlPage, EveryOutsideTextIsEscaped) {
  const std::string title = "<script>alert('x')</script> & \"Sons\"";
  const std::string deck = "a<b>&c.dat";
  ToolRun t = html_run(example(), {"--title", title}, deck);
  ASSERT_EQ(t.status, 0) << t.console.err;
  const std::string& html = t.file("out.html");
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  const XmlElement page = page_of(html);  // throws on a bare '<' or '&'
  EXPECT_EQ(text_of(*all(page, "title").at(0)), title);
  EXPECT_EQ(text_of(*all(page, "h1").at(0)), title);
  EXPECT_EQ(text_of(*with_class(page, "td", "deck").at(0)), deck);
}

TEST(HtmlPage, TheStopStandsWhereTheRunStopped) {
  struct Case {
    const char* deck;
    const char* inside;  // the section that holds the stop
  };
  for (const Case& c : {Case{"tests/decks/curve-exceeded.dat", "subsystem"},
                        Case{"tests/decks/closed-loop.dat", "end"}}) {
    SCOPED_TRACE(c.deck);
    ToolRun t = html_run(slurp(source(c.deck)));
    ASSERT_EQ(t.status, 1);
    const XmlElement page = page_of(t.file("out.html"));
    const Json json = parse_json(t.file("out.json"));
    const auto sections = all(page, "section");
    // The stop is in the last section before the check, and nowhere else.
    ASSERT_GE(sections.size(), 2u);
    const XmlElement& before = *sections[sections.size() - 2];
    EXPECT_EQ(before.get("class"), c.inside);
    const auto stops = with_class(page, "div", "stop");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(with_class(before, "div", "stop").size(), 1u);
    EXPECT_EQ(text_of(*all(*stops[0], "pre").at(0)), json["end"]["message"].text);
  }
}

// The files of the run in memory, but the report's writes fail once it
// holds `room` bytes: a disk that fills up under the report alone. With
// `deck_fails_after`, the deck gives those bytes and then a failed read.
class FullReportDisk final : public FileSystem {
 public:
  explicit FullReportDisk(std::size_t room) : room_(room) {}
  nimbo::testing::MemoryFileSystem files;
  std::optional<std::string> deck_fails_after;

  int open_input(const std::string& name, std::unique_ptr<InputFile>& file) override {
    if (name == "deck.dat" && deck_fails_after) {
      file = std::make_unique<nimbo::testing::FailsAfter>(*deck_fails_after);
      return 0;
    }
    return files.open_input(name, file);
  }
  int create_output(const std::string& name, std::unique_ptr<OutputFile>& file) override {
    return wrapped(name, files.create_output(name, file), file);
  }
  int open_output(const std::string& name, std::unique_ptr<OutputFile>& file) override {
    return wrapped(name, files.open_output(name, file), file);
  }
  int open_device(const std::string& path, std::unique_ptr<OutputFile>& file) override {
    return files.open_device(path, file);
  }
  bool same_file(const InputFile& opened, const std::string& name) override {
    return files.same_file(opened, name);
  }
  std::optional<FileId> identity_of(const std::string& name) override {
    return files.identity_of(name);
  }
  NameKind kind_of(const std::string& name) override { return files.kind_of(name); }

 private:
  struct Full final : OutputFile {
    Full(std::unique_ptr<OutputFile> f, std::size_t room) : file(std::move(f)), room(room) {}
    long write(const char* data, std::size_t n) override {
      if (room == 0) return -ENOSPC;
      const long put = file->write(data, std::min(n, room));
      if (put > 0) room -= static_cast<std::size_t>(put);
      return put;
    }
    int close() override { return file->close(); }
    std::optional<FileId> identity() const override { return file->identity(); }
    int truncate() override { return file->truncate(); }
    std::unique_ptr<OutputFile> file;
    std::size_t room;
  };
  int wrapped(const std::string& name, int err, std::unique_ptr<OutputFile>& file) {
    if (err == 0 && name == "out.rpt") file = std::make_unique<Full>(std::move(file), room_);
    return err;
  }
  std::size_t room_;
};

// A run ended by a deck that cannot be read, a report that cannot be
// written or a standard output that failed says so in the JSON's end and
// on the page as standard error does: the file and the host's reason, not
// the legacy error report or the stop that a failed read makes.
TEST(HtmlPage, AFailedReadOrWriteIsToldInTheHostsWords) {
  struct Case {
    const char* what;
    bool report;       // the report to out.rpt, which fills up; else to standard output
    int console;       // standard output's error, 0 for none
    bool deck_fails;   // the deck's read fails after its first two cards
    const char* said;  // the JSON's end message and the page's stop
    const char* err;   // standard error
    int status;
    const char* json_status;  // the run's own end
  };
  const Case table[] = {
      {"a full report file", true, 0, false, "out.rpt: No space left on device",
       "nimbo-design: out.rpt: No space left on device\n", 2, "2"},
      {"a full standard output", false, ENOSPC, false, "standard output: No space left on device",
       "nimbo-design: standard output: No space left on device\n", 2, "2"},
      {"a closed standard output", false, EPIPE, false, "standard output: Broken pipe", "", 141,
       "2"},
      // The run stops at the card it could not read, as a read error of it.
      {"a deck whose reading fails", true, 0, true, "deck.dat: Input/output error",
       "nimbo-design: deck.dat: Input/output error\n", 2, "1"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.what);
    FullReportDisk disk(500);  // the report's first lines fit
    disk.files.files["deck.dat"] = example();
    if (c.deck_fails) disk.deck_fails_after = "    1  10.  60.  0.2  10.\n    1\n";
    nimbo::testing::ScriptedConsole fine;
    nimbo::testing::FullConsole full(c.console);
    Console& console = c.console ? static_cast<Console&>(full) : fine;
    std::vector<std::string> args = {"--json", "out.json", "--html", "out.html", "deck.dat"};
    if (c.report) args.insert(args.begin(), {"--report", "out.rpt"});
    EXPECT_EQ(nimbo_design(args, console, disk), c.status);
    EXPECT_EQ(c.console ? full.err : fine.err, c.err);

    const Json json = parse_json(disk.files.files["out.json"]);
    EXPECT_EQ(json["end"]["status"].text, c.json_status);
    EXPECT_EQ(json["end"]["message"].text, c.said);
    const XmlElement page = page_of(disk.files.files["out.html"]);
    const auto stops = with_class(page, "div", "stop");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(text_of(*all(*stops[0], "pre").at(0)), c.said);
    EXPECT_EQ(text_of(page).find("Error Code"), std::string::npos);
  }
}

TEST(HtmlPage, ListsTheDeckChecksFindings) {
  const std::string deck = slurp(source("tests/decks/closed-loop.dat"));
  ToolRun t = html_run(deck);
  const XmlElement page = page_of(t.file("out.html"));
  const XmlElement& check = *with_class(page, "section", "check").at(0);
  const CheckListing listing = check_findings(deck);
  const auto rows = all(*with_class(check, "table", "findings").at(0), "tr");
  ASSERT_EQ(rows.size(), listing.findings.size() + 1);
  for (std::size_t k = 0; k < listing.findings.size(); ++k) {
    const CheckFinding& f = listing.findings[k];
    const auto cells = all(*rows[k + 1], "td");
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(text_of(*cells[0]), std::to_string(f.line));
    EXPECT_EQ(text_of(*cells[1]), f.columns());
    EXPECT_EQ(text_of(*cells[2]),
              f.severity == CheckFinding::Severity::Fault ? "fault" : "warning");
    EXPECT_EQ(text_of(*cells[3]).find(f.message), 0u);
    EXPECT_EQ(text_of(*cells[3]).find("the design run stops here") != std::string::npos,
              f.stops_design);
  }
  EXPECT_NE(text_of(check).find("1 fault, 0 warnings"), std::string::npos);

  // A deck on standard input is read once: the page says it was not checked.
  ToolRun piped;
  piped.console = nimbo::testing::ScriptedConsole(lines_of(slurp(source("examples/example.dat"))));
  piped.run({"--report", "out.rpt", "--html", "out.html", "-"});
  ASSERT_EQ(piped.status, 0) << piped.console.err;
  const XmlElement p2 = page_of(piped.file("out.html"));
  EXPECT_NE(text_of(*with_class(p2, "section", "check").at(0)).find("Not checked"),
            std::string::npos);
}

TEST(HtmlPage, MarksResizedRowsAndThoseAboveTheStandardSizes) {
  ToolRun t = html_run(slurp(source("tests/decks/beyond-standard-sizes.dat")));
  const XmlElement page = page_of(t.file("out.html"));
  const Json json = parse_json(t.file("out.json"));
  std::size_t r = 0;
  // The note ends the pipes' part of the design table.
  for (const XmlElement* row : all(*with_class(page, "table", "hydraulics").at(0), "tr")) {
    if (row->get("data-pipe").empty()) continue;
    const Json& pipe = json["subsystems"].items[0]["pipes"].items.at(r++);
    const std::string note = text_of(*all(*row, "td").back());
    if (!pipe["note"].is_null()) {
      EXPECT_EQ(row->get("class"), "above");
      EXPECT_EQ(note, pipe["note"].text);
    } else if (!pipe["new_diameter_in"].is_null()) {
      EXPECT_EQ(row->get("class"), "resized");
      EXPECT_EQ(note, "resized");
    } else {
      EXPECT_EQ(row->get("class"), "");
      EXPECT_EQ(note, "");
    }
  }
  EXPECT_GT(r, 0u);
  EXPECT_FALSE(with_class(page, "tr", "above").empty());
}

// The durations marked on the curve: those below its first point are
// counted as read off the extension.
TEST(HtmlPage, CountsTheDurationsBelowTheCurvesFirstPoint) {
  const std::string deck = generated_deck("--seed 11 --subsystems 3 --pipes 200 --rain curve");
  ToolRun t = html_run(deck);
  ASSERT_EQ(t.status, 0) << t.console.err;
  const Json json = parse_json(t.file("out.json"));
  const double first = std::stod(json["rainfall"]["curve"].items.at(0)["duration_min"].text);
  long below = 0, count = 0;
  for (const Json& s : json["subsystems"].items) {
    for (const Json& p : s["pipes"].items) {
      ++count;
      below += std::stod(p["time_of_concentration_min"].text) < first;
    }
  }
  ASSERT_GT(below, 0);
  const XmlElement page = page_of(t.file("out.html"));
  const std::string rain = text_of(*with_class(page, "section", "rainfall").at(0));
  EXPECT_NE(rain.find("over " + std::to_string(count) + " pipes. " + std::to_string(below) +
                      " of them lie below the curve's first duration"),
            std::string::npos)
      << rain;
  EXPECT_EQ(with_class(page, "path", "used").size(), 1u);
}

TEST(HtmlOptions, TitleBelongsToHtml) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {{"--html", "r.html", "--title", "--odd title--", "d.dat"}, ""},
      {{"--html", "r.html", "--title=", "d.dat"}, ""},
      {{"--title", "T", "d.dat"}, "--title is the title of the --html report; no --html given"},
      {{"--html", "r.html", "--title"}, "--title needs a text"},
      {{"--check", "--html", "r.html", "d.dat"}, "--check takes no design output; only --json"},
      {{"--html", "-", "--csv", "-", "d.dat"},
       "standard output (-) can take one output only; without --report FILE the report goes "
       "there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const ParsedOptions p = parse_options(c.args);
    EXPECT_EQ(p.error, c.error);
  }
  EXPECT_EQ(parse_options({"--html", "r.html", "--title", "--odd title--", "d.dat"}).options.title,
            "--odd title--");
}

// ---- the critical path ---------------------------------------------------

// The views draw from what the run hands on: each pipe's down pipe and
// upstream pipes as the level tracing takes them, and the critical path
// over the pipes designed, also in a subsystem that a stop cut short.
TEST(CriticalPath, TheRunHandsOnTheLinksAndThePath) {
  struct Kept final : DesignView {
    std::vector<Subsystem> subsystems;
    void subsystem(const Subsystem& s) override { subsystems.push_back(s); }
  };
  struct Row {
    const char* deck;
    std::vector<std::vector<int>> paths;  // of each subsystem handed on
  };
  const Row table[] = {
      {"examples/example.dat", {{1, 3}, {5, 1}}},
      {"tests/decks/two-outfalls.dat", {{2, 1}}},
      // Subsystem 2 stops at its first pipe: nothing designed, no path.
      {"tests/decks/zero-slope.dat", {{1, 3}, {}}},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.deck);
    nimbo::testing::ScriptedConsole console;
    nimbo::testing::MemoryFileSystem fs;
    fs.files["deck.dat"] = slurp(source(row.deck));
    DeckRun what;
    what.deck = "deck.dat";
    ASSERT_EQ(fs.open_input("deck.dat", what.input), 0);
    Kept view;
    run_deck(console, fs, std::move(what), {&view});
    ASSERT_EQ(view.subsystems.size(), row.paths.size());
    for (std::size_t k = 0; k < row.paths.size(); ++k) {
      const Subsystem& s = view.subsystems[k];
      const int n = static_cast<int>(s.network.size());
      auto pipe = [&](int P) -> const NetworkPipe& {
        return s.network[static_cast<std::size_t>(P - 1)];
      };
      for (int P = 1; P <= n; ++P) {
        // The down pipe: the first pipe leaving the manhole P drains into.
        int M = 0;
        for (int i = 1; i <= n && M == 0 && pipe(P).NTO != 0; ++i)
          if (pipe(i).NFROM == pipe(P).NTO) M = i;
        EXPECT_EQ(pipe(P).links.down, M == P ? 0 : M) << "pipe " << P;
        std::vector<int> ups, listed;
        for (int i = 1; i <= n; ++i)
          if (pipe(i).links.down == P) ups.push_back(i);
        for (int u = pipe(P).links.first_up; u != 0; u = pipe(u).links.next_up) listed.push_back(u);
        EXPECT_EQ(listed, ups) << "pipe " << P;
      }
      EXPECT_EQ(s.critical_path, row.paths[k]) << "subsystem " << s.number;
      std::vector<int> drawn;
      for (const PipeRow* r : critical_path(s)) drawn.push_back(r->pipe);
      EXPECT_EQ(drawn, row.paths[k]);
    }
  }
}

// ---- with the grade line --------------------------------------------------

ToolRun graded_run(const std::string& deck, const std::string& rims) {
  ToolRun t;
  t.fs.files["deck.dat"] = deck;
  t.fs.files["rims.csv"] = rims;
  t.run({"--manholes", "rims.csv", "--report", "out.rpt", "--csv", "out.csv", "--manhole-csv",
         "manholes.csv", "--html", "out.html", "deck.dat"});
  return t;
}

// The page shows the grade line only when it is asked for: its columns in
// the design table before the note, a manholes table, the profile's grade
// marks with a key that has an entry in the same style for each kind of
// mark drawn, and the manholes' numbers along the profile in the path's
// order.
TEST(HtmlPage, TheGradeLineShowsOnlyWhenAskedForWithAKeyToEachMark) {
  ToolRun plain = html_run(example());
  ToolRun t = graded_run(example(), slurp(source("examples/manholes-flooding.csv")));
  ASSERT_EQ(t.status, 0) << t.console.err;
  for (const bool graded : {false, true}) {
    SCOPED_TRACE(graded ? "graded" : "plain");
    const std::string& html = (graded ? t : plain).file("out.html");
    const XmlElement page = page_of(html);
    const auto sections = with_class(page, "section", "subsystem");
    ASSERT_EQ(sections.size(), 2u);
    for (const XmlElement* sec : sections) {
      EXPECT_EQ(with_class(*sec, "table", "manholes").size(), graded ? 1u : 0u);
      // The grade line's columns in a part of the design table of their
      // own, after the flows and the pipes (the note last of those).
      std::vector<std::string> keys, parts;
      for (const XmlElement* t : with_class(*sec, "table", "design")) {
        parts.push_back(t->get("class"));
        for (const XmlElement* th : all(*t, "th")) keys.push_back(th->get("data-key"));
        if (parts.back() == "design hydraulics") EXPECT_EQ(keys.back(), "note");
      }
      std::vector<std::string> want = {"design hydrology", "design hydraulics"};
      if (graded) want.push_back("design grade");
      EXPECT_EQ(parts, want);
      for (const char* key : {"hgl_up_ft", "hgl_down_ft", "surcharged"})
        EXPECT_EQ(std::count(keys.begin(), keys.end(), key), graded ? 1 : 0) << key;
      for (const char* key : {"area_acres", "design_diameter_in", "note"})
        EXPECT_EQ(std::count(keys.begin(), keys.end(), key), 1) << key;

      const XmlElement& profile = *with_class(*sec, "svg", "profile").at(0);
      // The marks drawn, by their style, and the key's samples.
      std::set<std::string> drawn, keyed;
      for (const XmlElement& e : profile.children) {
        if (e.name == "text" || e.name == "g" || e.name == "title") continue;
        const std::string c = e.get("class");
        if (c == "grid" || c == "tick" || c == "axis") continue;
        drawn.insert(c);
      }
      for (const XmlElement* g : with_class(profile, "g", "key")) {
        for (const XmlElement& e : g->children) {
          if (e.name != "text") keyed.insert(e.get("class"));
        }
      }
      for (const char* cls : {"hgl", "egl", "ground", "ws"}) {
        EXPECT_EQ(std::any_of(drawn.begin(), drawn.end(),
                              [&](const std::string& d) { return d.rfind(cls, 0) == 0; }),
                  graded)
            << cls;
      }
      // Every mark drawn has its sample in the key, with the grade line or
      // without; the grade line's only where it is drawn.
      for (const std::string& d : drawn) EXPECT_TRUE(keyed.count(d)) << "no key for " << d;
      if (!graded) {
        for (const char* cls : {"hgl", "egl", "ground", "ws"})
          EXPECT_FALSE(keyed.count(cls)) << cls;
        EXPECT_TRUE(with_class(profile, "text", "mhl").empty());
        continue;
      }
      // The numbers of the manholes at the upper ends of the path's pipes.
      std::map<std::string, std::string> from;
      for (const CsvRecord& r : csv_records(t.file("manholes.csv"))) {
        if (r.at("subsystem") == sec->get("data-subsystem")) from[r.at("pipe")] = r.at("manhole");
      }
      std::vector<std::string> path, numbered;
      for (const XmlElement* b : with_class(profile, "polygon", "bore"))
        path.push_back(from.at(b->get("data-pipe")));
      for (const XmlElement* l : with_class(profile, "text", "mhl")) {
        if (l->attribute("data-manhole")) {
          numbered.push_back(l->get("data-manhole"));
          EXPECT_EQ(text_of(*l), numbered.back());
        }
      }
      EXPECT_EQ(numbered, path);  // the example's paths have room for every number
    }
    EXPECT_EQ(html.find("svg.profile .hgl") != std::string::npos, graded);
  }
}

// The profile draws each pipe's crown in the diameter its grade line was
// worked in (the design's, or the deck's with --as-laid): at each end of a
// pipe of the path the drawn HGL stands above the drawn crown exactly where
// the CSV's HGL stands above that crown.
TEST(HtmlPage, TheProfilesHglStandsAgainstTheCrownItWasWorkedAgainst) {
  for (const bool as_laid : {false, true}) {
    SCOPED_TRACE(as_laid ? "as laid" : "as designed");
    ToolRun t;
    t.fs.files["deck.dat"] = example();
    std::vector<std::string> args = {"--grade-line", "--report", "out.rpt",  "--csv",
                                     "out.csv",      "--html",   "out.html", "deck.dat"};
    if (as_laid) args.insert(args.begin(), "--as-laid");
    ASSERT_EQ(t.run(args), 0) << t.console.err;
    std::map<std::pair<std::string, std::string>, CsvRecord> row;
    for (const CsvRecord& r : csv_records(t.file("out.csv")))
      row[{r.at("subsystem"), r.at("pipe")}] = r;
    const XmlElement page = page_of(t.file("out.html"));
    int compared = 0, above = 0;
    for (const XmlElement* sec : with_class(page, "section", "subsystem")) {
      const XmlElement& profile = *with_class(*sec, "svg", "profile").at(0);
      // The y of each point of a line: two per pipe, in path order.
      const auto ys = [&](std::string_view cls) {
        std::vector<double> y;
        const std::string pts = with_class(profile, "polyline", cls).at(0)->get("points");
        for (std::size_t at = 0; (at = pts.find(',', at)) != std::string::npos; ++at)
          y.push_back(std::stod(pts.substr(at + 1)));
        return y;
      };
      const std::vector<double> crown = ys("crown"), invert = ys("invert");
      std::map<std::string, const XmlElement*> hgl;
      for (const XmlElement* l : all(profile, "line")) {
        const std::string c = " " + l->get("class") + " ";
        if (c.find(" hgl ") != std::string::npos) hgl[l->get("data-pipe")] = l;
      }
      const auto bores = with_class(profile, "polygon", "bore");
      ASSERT_EQ(crown.size(), 2 * bores.size());
      ASSERT_EQ(invert.size(), crown.size());
      const auto record = [&](const XmlElement* bore) -> const CsvRecord& {
        return row.at({sec->get("data-subsystem"), bore->get("data-pipe")});
      };
      // Pixels per foot, from the inverts at the path's two ends.
      const double px_per_ft =
          (invert.back() - invert.front()) / (std::stod(record(bores.front()).at("up_invert_ft")) -
                                              std::stod(record(bores.back()).at("down_invert_ft")));
      for (std::size_t k = 0; k < bores.size(); ++k) {
        const std::string pipe = bores[k]->get("data-pipe");
        const CsvRecord& r = record(bores[k]);
        const double d = std::stod(r.at(as_laid ? "diameter_in" : "design_diameter_in")) / 12;
        ASSERT_TRUE(hgl.count(pipe)) << "pipe " << pipe;
        for (const bool up : {true, false}) {
          const std::size_t at = 2 * k + (up ? 0 : 1);
          EXPECT_NEAR(invert[at] - crown[at], d * px_per_ft, 0.15) << "pipe " << pipe;
          const double water = std::stod(r.at(up ? "hgl_up_ft" : "hgl_down_ft"));
          const double top = std::stod(r.at(up ? "up_invert_ft" : "down_invert_ft")) + d;
          if (std::abs(water - top) < 0.05) continue;
          const bool drawn_above = std::stod(hgl[pipe]->get(up ? "y1" : "y2")) < crown[at];
          EXPECT_EQ(drawn_above, water > top) << "pipe " << pipe << (up ? " up" : " down");
          ++compared;
          above += water > top;
        }
      }
    }
    EXPECT_GT(compared, 4);
    EXPECT_GT(above, 0);
    // As laid every end of the example's path stands above its crown.
    if (!as_laid) {
      EXPECT_LT(above, compared);
    }
  }
}

// The ground runs through the rims of the path's manholes and breaks where
// one has none; a rim between two gaps is a short level stroke.
TEST(HtmlPage, TheGroundBreaksWhereAManholeHasNoRim) {
  const std::string deck = generated_deck("--seed 7 --pipes 600 --shape tree");
  ASSERT_FALSE(deck.empty());
  ToolRun first;
  first.fs.files["deck.dat"] = deck;
  ASSERT_EQ(first.run({"--grade-line", "--report", "r.rpt", "--manhole-csv", "m.csv", "deck.dat"}),
            0);
  for (const bool every_rim : {true, false}) {
    SCOPED_TRACE(every_rim ? "every rim" : "some rims left out");
    std::string rims = rims_for(first.file("m.csv"));
    if (every_rim) {
      rims = "subsystem,manhole,rim_ft\n";
      for (const CsvRecord& r : csv_records(first.file("m.csv")))
        rims += r.at("subsystem") + "," + r.at("manhole") + ",300\n";
    }
    ToolRun t = graded_run(deck, rims);
    ASSERT_EQ(t.status, 0) << t.console.err;
    std::map<std::string, bool> has_rim;  // by outlet pipe
    for (const CsvRecord& r : csv_records(t.file("manholes.csv")))
      has_rim[r.at("pipe")] = !r.at("rim_ft").empty();
    const XmlElement page = page_of(t.file("out.html"));
    const XmlElement& profile = *with_class(page, "svg", "profile").at(0);
    std::vector<bool> rim;
    for (const XmlElement* b : with_class(profile, "polygon", "bore"))
      rim.push_back(has_rim.at(b->get("data-pipe")));
    std::string want;
    for (std::size_t k = 0; k < rim.size(); ++k) {
      if (!rim[k]) continue;
      const bool before = k > 0 && rim[k - 1], after = k + 1 < rim.size() && rim[k + 1];
      want += before ? "L" : after ? "M" : "MH";
    }
    ASSERT_NE(want.find('M'), std::string::npos);
    EXPECT_EQ(want.find('M', 1) == std::string::npos, every_rim) << want;
    const auto ground = with_class(profile, "path", "ground");
    ASSERT_EQ(ground.size(), 1u);
    std::string got;
    for (const char c : ground[0]->get("d")) {
      if (std::isalpha(static_cast<unsigned char>(c))) got += c;
    }
    EXPECT_EQ(got, want);
  }
}

// A subsystem the grade line could not be worked for says why in one
// sentence, and has no manholes table; the others have theirs.
TEST(HtmlPage, ASubsystemWithoutAGradeLineSaysWhy) {
  ToolRun t = html_run(slurp(source("tests/decks/curve-exceeded.dat")), {"--grade-line"});
  ASSERT_EQ(t.status, 1);
  const XmlElement page = page_of(t.file("out.html"));
  const Json json = parse_json(t.file("out.json"));
  const auto sections = with_class(page, "section", "subsystem");
  ASSERT_EQ(sections.size(), json["subsystems"].items.size());
  std::size_t faulted = 0;
  for (std::size_t k = 0; k < sections.size(); ++k) {
    const bool complete = json["subsystems"].items[k]["complete"].boolean;
    const auto why = with_class(*sections[k], "p", "grade-fault");
    EXPECT_EQ(why.size(), complete ? 0u : 1u);
    EXPECT_EQ(with_class(*sections[k], "table", "manholes").size(), complete ? 1u : 0u);
    if (!why.empty()) {
      ++faulted;
      EXPECT_EQ(text_of(*why[0]), "No grade line: the subsystem was not designed to its end.");
    }
  }
  EXPECT_EQ(faulted, 1u);
}

TEST(CriticalPath, IsTheProfileDrawn) {
  ToolRun t = html_run(example());
  const XmlElement page = page_of(t.file("out.html"));
  // The example's first subsystem: pipe 1 (TC 2.84 + TF 1.19) sets pipe 3's 4.03.
  const XmlElement& profile = *with_class(page, "svg", "profile").at(0);
  std::vector<std::string> bores, labels;
  for (const XmlElement* b : with_class(profile, "polygon", "bore"))
    bores.push_back(b->get("data-pipe"));
  for (const XmlElement* l : with_class(profile, "text", "pl")) labels.push_back(text_of(*l));
  EXPECT_EQ(bores, (std::vector<std::string>{"1", "3"}));
  // Named by their manholes where the label fits across the pipe.
  EXPECT_EQ(labels, (std::vector<std::string>{"pipe 1 (1 \u2192 3) \u00b7 18\"",
                                              "pipe 3 (3 \u2192 outfall) \u00b7 18\"\u219221\""}));
}

}  // namespace
}  // namespace nimbo::design::testing
