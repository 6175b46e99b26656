// The title block of the HTML report: whom and what it is for, from the
// options and a --project-file, the options over the file; a file that
// cannot be taken refuses the run before anything is written; the texts as
// given (no date made up), in the title block and the printed pages'
// header; the same deck and options the same bytes wherever they are run.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "tables/project_file.hpp"
#include "tests/design/support.hpp"
#include "tests/design/xml_reader.hpp"

namespace nimbo::design::testing {
namespace {

ToolRun run_with(const std::map<std::string, std::string>& files, std::vector<std::string> args) {
  ToolRun t;
  t.fs.files["deck.dat"] = slurp(source("examples/example.dat"));
  for (const auto& [name, bytes] : files) t.fs.files[name] = bytes;
  args.push_back("deck.dat");
  t.run(args);
  return t;
}

// The title block's project rows, name to value, from the page.
std::map<std::string, std::string> project_rows(const std::string& html) {
  const XmlElement page = parse_xml(std::string_view(html).substr(html.find('\n') + 1));
  std::vector<const XmlElement*> tables;
  page.collect("table", tables);
  std::map<std::string, std::string> rows;
  for (const XmlElement* t : tables) {
    if (t->get("class") != "facts project") continue;
    std::vector<const XmlElement*> trs;
    t->collect("tr", trs);
    for (const XmlElement* tr : trs) {
      std::vector<const XmlElement*> th, td;
      tr->collect("th", th);
      tr->collect("td", td);
      rows[th.at(0)->text] = td.at(0)->text;
    }
  }
  return rows;
}

TEST(ProjectFile, ReadsItsTextsAndPlacesEachFault) {
  const ProjectFile good = read_project_file(
      "{\"project\": \"Elm Street\", \"revision\": \"B\",\n \"date\": \"20 December 2026\"}");
  ASSERT_TRUE(good.problems.empty());
  EXPECT_EQ(good.values[0], "Elm Street");
  EXPECT_EQ(good.values[4], "20 December 2026");
  EXPECT_EQ(good.values[5], "B");
  EXPECT_FALSE(good.values[1]);  // location left out
  EXPECT_FALSE(good.values[2]);
  EXPECT_FALSE(good.values[3]);

  struct Case {
    std::string bytes;
    int line;
    std::string key, message;
  };
  const Case cases[] = {
      {"[\"Elm Street\"]", 1, "", "a project file is one JSON object of texts, not an array"},
      {"{\"project\": \"a\",\n \"enginer\": \"J. Doe\"}", 2, "enginer",
       "no such key; did you mean \"engineer\"?"},
      {"{\"sheet\": \"1\"}", 1, "sheet",
       "no such key (the keys are project, location, client, engineer, date and revision)"},
      {"{\n\"revision\": 2}", 2, "revision", "needs a text in quotes, not 2"},
      {"{\"client\": null}", 1, "client", "needs a text in quotes, not null"},
      {"{\"date\": \"a\",\n\n\"date\": \"b\"}", 3, "date", "given twice"},
      {"{\"project\": ", 1, "", ""},  // not JSON: the reader's own message
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const ProjectFile f = read_project_file(c.bytes);
    ASSERT_EQ(f.problems.size(), 1u);
    EXPECT_EQ(f.problems[0].row, c.line);
    EXPECT_EQ(f.problems[0].column, c.key);
    if (!c.message.empty()) EXPECT_EQ(f.problems[0].message, c.message);
    EXPECT_FALSE(f.problems[0].message.empty());
  }
}

TEST(ProjectFile, TheOptionsBelongToTheHtml) {
  const ParsedOptions p =
      parse_options({"--html", "h", "--project", "Elm Street", "--location=Brookfield", "--client",
                     "", "--engineer", "--J. Doe--", "--date", "2026-12-20", "--revision", "C",
                     "--project-file", "p.json", "d"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.project, "Elm Street");
  EXPECT_EQ(p.options.location, "Brookfield");
  EXPECT_EQ(p.options.client, "");  // a text may be empty, or begin with "--"
  EXPECT_EQ(p.options.engineer, "--J. Doe--");
  EXPECT_EQ(p.options.date, "2026-12-20");
  EXPECT_EQ(p.options.revision, "C");
  EXPECT_EQ(p.options.project_file, "p.json");

  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"--csv", "c", "--project", "x", "d"},
       "--project belongs to the title block of the --html report; no --html given"},
      {{"--revision", "B", "d"},
       "--revision belongs to the title block of the --html report; no --html given"},
      {{"--check", "--date", "today", "d"},
       "--date belongs to the title block of the --html report; no --html given"},
      {{"--html", "h", "--project-file", "--date", "x", "d"},
       "--project-file needs a file name, not --date (for a file of that name, write "
       "--project-file=--date)"},
      {{"--html", "h", "--project", "a", "--project", "b", "d"}, "--project given twice"},
  };
  for (const auto& [args, why] : refused) EXPECT_EQ(parse_options(args).error, why) << args[0];
}

TEST(ProjectFile, TheOptionsGoOverTheFileAndTheTitleBlockShowsWhatIsGiven) {
  const std::string file =
      "{\"project\": \"Elm Street drainage\", \"client\": \"City of Brookfield\",\n"
      " \"engineer\": \"A. File\", \"revision\": \"A\"}\n";
  ToolRun t = run_with({{"p.json", file}}, {"--html", "out.html", "--project-file", "p.json",
                                            "--engineer", "J. Doe, PE", "--revision", "B"});
  ASSERT_EQ(t.status, 0) << t.console.err;
  const std::map<std::string, std::string> want = {{"Project", "Elm Street drainage"},
                                                   {"Client", "City of Brookfield"},
                                                   {"Engineer", "J. Doe, PE"},
                                                   {"Revision", "B"}};
  const std::string& html = t.file("out.html");
  EXPECT_EQ(project_rows(html), want);  // no location, and no date unless given
  // The project titles the page without --title; the header names it, the
  // deck by its file name, and the revision.
  EXPECT_NE(html.find("<h1>Elm Street drainage</h1>"), std::string::npos);
  EXPECT_NE(html.find("@top-left { content: \"Elm Street drainage\";"), std::string::npos);
  EXPECT_NE(html.find("@top-center { content: \"deck.dat\";"), std::string::npos);
  EXPECT_NE(html.find("@top-right { content: \"Revision B\";"), std::string::npos);
  EXPECT_EQ(html.find("@bottom-left"), std::string::npos);  // no date given

  // Without any, no project rows; --title still over the project.
  ToolRun plain = run_with({}, {"--html", "out.html"});
  ASSERT_EQ(plain.status, 0) << plain.console.err;
  EXPECT_TRUE(project_rows(plain.file("out.html")).empty());
  ToolRun titled = run_with({}, {"--html", "out.html", "--title", "T", "--project", "P"});
  EXPECT_NE(titled.file("out.html").find("<h1>T</h1>"), std::string::npos);
}

TEST(ProjectFile, AHeaderTextCannotEndItsStringOrTheStyle) {
  ToolRun t = run_with(
      {}, {"--html", "out.html", "--project", "a\"b\\c</style><i>&", "--date", "line\nbreak"});
  ASSERT_EQ(t.status, 0) << t.console.err;
  const std::string& html = t.file("out.html");
  EXPECT_NE(html.find("@top-left { content: \"a\\\"b\\\\c\\3C /style\\3E \\3C i\\3E \\26 \";"),
            std::string::npos);
  EXPECT_NE(html.find("@bottom-left { content: \"line\\A break\";"), std::string::npos);
  EXPECT_EQ(project_rows(html).at("Project"), "a\"b\\c</style><i>&");  // parses as XML
}

TEST(ProjectFile, AFileThatCannotBeTakenRefusesTheRunBeforeAnythingIsWritten) {
  struct Case {
    std::string bytes, name, err;
  };
  const Case cases[] = {
      {"{\"project\": 7,\n \"sheet\": \"2\"}", "p.json",
       "nimbo-design: p.json:1:project: needs a text in quotes, not 7\n"
       "nimbo-design: p.json:2:sheet: no such key (the keys are project, location, client, "
       "engineer, date and revision)\n"
       "nimbo-design: 2 faults; nothing written\n"},
      {"", "missing.json",
       "nimbo-design: missing.json: No such file or directory\n"
       "nimbo-design: 1 fault; nothing written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun t = run_with({{"p.json", c.bytes}}, {"--report", "out.rpt", "--csv", "out.csv",
                                                 "--html", "out.html", "--project-file", c.name});
    EXPECT_EQ(t.status, 2);
    EXPECT_EQ(t.console.err, c.err);
    EXPECT_EQ(
        t.fs.files.count("out.rpt") + t.fs.files.count("out.csv") + t.fs.files.count("out.html"),
        0u);
  }
  // Nor may an output be the project file.
  ToolRun t = run_with({{"p.json", "{}"}}, {"--html", "p.json", "--project-file", "p.json"});
  EXPECT_EQ(t.status, 2);
  EXPECT_EQ(t.file("p.json"), "{}");
}

// Two runs of the program from different folders, the deck named by a path
// that differs: the same page, byte for byte (no clock, no folder in it).
TEST(ProjectFile, TheSamePageFromAnotherFolder) {
  std::vector<std::string> pages;
  for (const char* where : {"project-a", "project-b/deeper"}) {
    const fs::path dir = fresh_dir(where);
    fs::create_directories(dir / "decks");
    std::ofstream(dir / "decks" / "example.dat", std::ios::binary)
        << slurp(source("examples/example.dat"));
    std::ofstream(dir / "p.json", std::ios::binary) << "{\"project\": \"Elm Street\"}";
    const Process p = run_process(dir, quoted(NIMBO_DESIGN_BINARY) +
                                           " --html out.html --project-file p.json --revision C " +
                                           quoted((dir / "decks" / "example.dat").string()));
    ASSERT_EQ(p.status, 0) << p.err;
    pages.push_back(slurp(dir / "out.html"));
    EXPECT_EQ(pages.back().find(dir.string()), std::string::npos);
  }
  EXPECT_EQ(pages[0], pages[1]);
}

}  // namespace
}  // namespace nimbo::design::testing
