// The documents held to the program: the CSV columns and JSON keys that
// docs/outputs.md lists are the ones the program writes, both ways; the
// layer table of docs/developers.md is the one CMakeLists.txt builds; and
// every link between the documents leads to a file and a heading that
// exist.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <regex>
#include <set>

#include "format/errors.hpp"
#include "format/interrupt.hpp"
#include "tests/design/json_reader.hpp"
#include "tests/design/support.hpp"
#include "views/csv_json.hpp"

namespace nimbo::design::testing {
namespace {

// The lines of the section under `heading` (a line "## ..." that starts
// with it), up to the next heading of its level or above.
std::vector<std::string> section(const std::string& doc, const std::string& heading) {
  std::vector<std::string> out;
  bool in = false;
  for (const std::string& line : lines_of(slurp(source(doc)))) {
    if (line.rfind("## ", 0) == 0 || line.rfind("# ", 0) == 0) {
      if (in) break;
      in = line.rfind(heading, 0) == 0;
      continue;
    }
    if (in) out.push_back(line);
  }
  return out;
}

// The cells of a table row "| a | b |", or nothing for any other line and
// for the rule under the heading row.
std::vector<std::string> cells(const std::string& line) {
  if (line.rfind("|", 0) != 0 || line.rfind("|---", 0) == 0) return {};
  std::vector<std::string> out;
  std::size_t at = 1;
  while (at < line.size()) {
    const std::size_t bar = line.find('|', at);
    if (bar == std::string::npos) break;
    std::string c = line.substr(at, bar - at);
    c.erase(0, c.find_first_not_of(' '));
    c.erase(c.find_last_not_of(' ') + 1);
    out.push_back(c);
    at = bar + 1;
  }
  return out;
}

// The `quoted` words of a text, in order.
std::vector<std::string> code_words(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = text.find('`', at)) != std::string::npos) {
    const std::size_t end = text.find('`', at + 1);
    if (end == std::string::npos) break;
    out.push_back(text.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return out;
}

// The names in the first column of every table row of a section but the
// heading rows, in order.
std::vector<std::string> first_column(const std::vector<std::string>& lines) {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::vector<std::string> row = cells(lines[k]);
    const bool heading = k + 1 < lines.size() && lines[k + 1].rfind("|---", 0) == 0;
    if (row.empty() || heading) continue;
    for (const std::string& w : code_words(row[0])) names.push_back(w);
  }
  return names;
}

std::vector<std::string> program_columns() {
  std::vector<std::string> names;
  for (const OutputColumn& c : output_columns()) names.emplace_back(c.name);
  return names;
}

TEST(OutputsDocument, ListsTheCsvColumnsOfTheProgramInOrder) {
  std::vector<std::string> want = {"subsystem"};
  for (const std::string& n : program_columns()) want.push_back(n);
  EXPECT_EQ(first_column(section("docs/outputs.md", "## CSV")), want);
}

TEST(OutputsDocument, ItsCsvSampleIsWhatTheProgramWrites) {
  ToolRun t = design_all(slurp(source("examples/example.dat")), false);
  ASSERT_EQ(t.status, 0);
  const std::vector<std::string> csv = lines_of(t.file("out.csv"));
  ASSERT_GE(csv.size(), 2u);
  std::vector<std::string> sample;
  bool in_block = false;
  for (const std::string& line : section("docs/outputs.md", "## CSV")) {
    if (line == "```") {
      in_block = !in_block;
      continue;
    }
    if (in_block) sample.push_back(line);
  }
  ASSERT_GE(sample.size(), 2u);
  EXPECT_EQ(sample[0], csv[0]);
  for (const std::string& row : sample) {
    EXPECT_NE(std::find(csv.begin(), csv.end(), row), csv.end()) << "not a row of the CSV: " << row;
  }
}

// Every key path of a JSON value ("a.b", "a[].c"), the pipes' keys apart.
void key_paths(const Json& v, const std::string& at, std::set<std::string>& paths,
               std::vector<std::vector<std::string>>& pipe_keys) {
  if (v.kind == Json::Kind::Array) {
    for (const Json& item : v.items) key_paths(item, at + "[]", paths, pipe_keys);
    return;
  }
  if (v.kind != Json::Kind::Object) return;
  if (at == "subsystems[].pipes[]") {
    std::vector<std::string> keys;
    for (const auto& [k, value] : v.members) keys.push_back(k);
    pipe_keys.push_back(keys);
    return;
  }
  for (const auto& [k, value] : v.members) {
    const std::string path = at.empty() ? k : at + "." + k;
    paths.insert(path);
    key_paths(value, path, paths, pipe_keys);
  }
}

// A run of `args` on the example deck that SIGINT cuts as the deck is
// opened; what it wrote to standard output, or to `file`.
std::string cut_run(const std::vector<std::string>& args, const std::string& file = "") {
  ToolRun t;
  t.fs.files["deck.dat"] = slurp(source("examples/example.dat"));
  t.fs.before_open = [](const std::string& name) {
    if (name == "deck.dat") note_interrupt(SIGINT);
  };
  int status = -1;
  try {
    t.run(args);
  } catch (const RunEnd& end) {
    status = end.status;
  }
  clear_interrupt();
  EXPECT_EQ(status, 130);
  return file.empty() ? t.console.out : t.file(file);
}

TEST(OutputsDocument, ListsEveryJsonKeyTheProgramWritesAndNoOther) {
  // The formula and the curve, a run stopped inside a subsystem, and one
  // stopped at the run card (rainfall null).
  const std::vector<std::string> decks = {
      slurp(source("examples/example.dat")), slurp(source("tests/decks/curve.dat")),
      slurp(source("tests/decks/curve-exceeded.dat")), "    1  1O.  60.  0.2  10.\r\n"};
  std::set<std::string> written;
  std::vector<std::vector<std::string>> pipe_keys;
  for (const std::string& deck : decks) {
    ToolRun t = design_all(deck, false);
    ASSERT_NE(t.status, -1);
    key_paths(JsonReader(t.file("out.json")).document(), "", written, pipe_keys);
  }
  // And a run cut by a signal.
  key_paths(JsonReader(cut_run({"--json", "out.json", "deck.dat"}, "out.json")).document(), "",
            written, pipe_keys);
  const std::vector<std::string> listed = first_column(section("docs/outputs.md", "## JSON"));
  const std::set<std::string> documented(listed.begin(), listed.end());
  EXPECT_EQ(documented.size(), listed.size()) << "a key listed twice";
  for (const std::string& k : written) EXPECT_TRUE(documented.count(k)) << "not documented: " << k;
  for (const std::string& k : documented) EXPECT_TRUE(written.count(k)) << "never written: " << k;

  std::vector<std::string> after_subsystem = program_columns();
  ASSERT_FALSE(pipe_keys.empty());
  for (const std::vector<std::string>& keys : pipe_keys) ASSERT_EQ(keys, after_subsystem);
}

// The rows layout's section lists the keys it writes beyond the objects'
// (with the grade line, so the manholes' too), and none it does not.
TEST(OutputsDocument, ListsTheKeysOfTheRowsLayout) {
  ToolRun t;
  t.fs.files["deck.dat"] = slurp(source("examples/example.dat"));
  ASSERT_EQ(t.run({"--report", "out.rpt", "--json", "out.json", "--json-layout", "rows",
                   "--grade-line", "deck.dat"}),
            0);
  std::set<std::string> written;
  std::vector<std::vector<std::string>> pipe_keys;
  key_paths(JsonReader(t.file("out.json")).document(), "", written, pipe_keys);
  EXPECT_TRUE(pipe_keys.empty());
  for (const char* objects : {"## JSON", "## The grade line"})
    for (const std::string& k : first_column(section("docs/outputs.md", objects))) written.erase(k);
  const std::vector<std::string> listed =
      first_column(section("docs/outputs.md", "## The JSON in rows"));
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), written);
  EXPECT_EQ(listed.size(), written.size()) << "a key listed twice";
}

TEST(OutputsDocument, ListsTheGradeLinesColumnsAndKeysInOrder) {
  // The grade line's pipe columns, then the manholes', then the JSON keys
  // it adds, each as the program writes them.
  std::vector<std::string> want;
  for (const OutputColumn& c : output_columns(true).subspan(output_columns().size()))
    want.emplace_back(c.name);
  for (const ManholeColumn& c : manhole_columns()) want.emplace_back(c.name);
  want.push_back("subsystems[].grade_line_fault");
  want.push_back("subsystems[].manholes");
  EXPECT_EQ(first_column(section("docs/outputs.md", "## The grade line")), want);

  // A graded run writes those keys and no other beyond the plain run's.
  ToolRun t;
  t.fs.files["deck.dat"] = slurp(source("examples/example.dat"));
  ASSERT_EQ(t.run({"--report", "out.rpt", "--json", "out.json", "--manhole-csv", "holes.csv",
                   "--grade-line", "deck.dat"}),
            0);
  std::set<std::string> written;
  std::vector<std::vector<std::string>> pipe_keys;
  key_paths(JsonReader(t.file("out.json")).document(), "", written, pipe_keys);
  const std::vector<std::string> plain = first_column(section("docs/outputs.md", "## JSON"));
  for (const std::string& k : plain) written.erase(k);
  std::set<std::string> manhole_keys;
  for (const ManholeColumn& c : manhole_columns())
    manhole_keys.insert("subsystems[].manholes[]." + std::string(c.name));
  EXPECT_EQ(written.size(), 2 + manhole_keys.size());
  for (const std::string& k : written) {
    EXPECT_TRUE(manhole_keys.count(k) || k == want[want.size() - 1] || k == want[want.size() - 2])
        << "not documented: " << k;
  }
  std::vector<std::string> columns;
  for (const OutputColumn& c : output_columns(true)) columns.emplace_back(c.name);
  ASSERT_FALSE(pipe_keys.empty());
  for (const std::vector<std::string>& keys : pipe_keys) EXPECT_EQ(keys, columns);
  // The manhole CSV's header: the subsystem, then the manhole columns.
  std::string header = "subsystem";
  for (const ManholeColumn& c : manhole_columns()) header += "," + std::string(c.name);
  EXPECT_EQ(lines_of(t.file("holes.csv")).front(), header);
}

TEST(OutputsDocument, ListsTheKeysOfTheCheckAsJson) {
  // A fault and a warning: the keys of each finding.
  ToolRun t;
  t.fs.files["deck.dat"] = slurp(source("tests/decks/negative-slope.dat"));
  ASSERT_EQ(t.run({"--check", "--json", "deck.dat"}), 1);
  const Json findings = JsonReader(t.console.out).document();
  ASSERT_EQ(findings.kind, Json::Kind::Array);
  ASSERT_FALSE(findings.items.empty());
  const std::vector<std::string> listed =
      first_column(section("docs/outputs.md", "## The check as JSON"));
  // Every key but the last, which only the note of a cut listing has.
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.back(), "interrupted");
  const std::vector<std::string> each(listed.begin(), listed.end() - 1);
  std::set<std::string> severities;
  for (const Json& f : findings.items) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : f.members) keys.push_back(k);
    EXPECT_EQ(keys, each);
    severities.insert(f["severity"].text);
  }
  EXPECT_EQ(severities, (std::set<std::string>{"fault", "warning"}));
  const Json cut = JsonReader(cut_run({"--check", "--json", "deck.dat"})).document();
  ASSERT_EQ(cut.kind, Json::Kind::Array);
  ASSERT_FALSE(cut.items.empty());
  std::vector<std::string> keys;
  for (const auto& [k, v] : cut.items.back().members) keys.push_back(k);
  EXPECT_EQ(keys, listed);
}

TEST(DevelopersDocument, ItsLayerTableIsTheOneTheBuildMakes) {
  // nimbo_layer(NAME DEPENDS A B) lines, bottom first.
  std::vector<std::pair<std::string, std::set<std::string>>> built;
  const std::regex layer(R"(^nimbo_layer\(([a-z_]+)(?: DEPENDS ([a-z_ ]+))?\))");
  for (const std::string& line : lines_of(slurp(source("CMakeLists.txt")))) {
    std::smatch m;
    if (!std::regex_search(line, m, layer)) continue;
    std::set<std::string> deps;
    std::istringstream words(m[2].str());
    for (std::string w; words >> w;) deps.insert(w);
    built.emplace_back(m[1].str(), deps);
  }
  ASSERT_GE(built.size(), 6u);

  std::vector<std::pair<std::string, std::set<std::string>>> documented;
  const std::vector<std::string> lines = section("docs/developers.md", "## The layers");
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    const std::vector<std::string> row = cells(line);
    if (row.size() != 3 || (k + 1 < lines.size() && lines[k + 1].rfind("|---", 0) == 0)) continue;
    const std::vector<std::string> name = code_words(row[0]);
    ASSERT_EQ(name.size(), 1u) << line;
    const std::vector<std::string> deps = code_words(row[2]);
    documented.emplace_back(name[0], std::set<std::string>(deps.begin(), deps.end()));
  }
  EXPECT_EQ(documented, built);
}

// The commands of a document's examples as a reader types them, from the
// top folder of a clone: in each code block, from its first line that runs
// a built program or makes a folder, those lines (with their continuation
// lines) are the commands and the lines after one of them what it prints.
struct Example {
  std::string command;
  std::vector<std::string> prints;
};

std::vector<std::vector<Example>> examples_of(const std::string& doc) {
  std::vector<std::vector<Example>> blocks;
  bool in = false, runnable = false, continued = false;
  for (const std::string& line : lines_of(slurp(source(doc)))) {
    if (line.rfind("```", 0) == 0) {
      in = !in;
      runnable = false;
      continue;
    }
    if (!in) continue;
    const bool command = line.rfind("build/", 0) == 0 || line.rfind("mkdir ", 0) == 0;
    if (!runnable && command && !continued) {
      runnable = true;
      blocks.emplace_back();
    }
    if (!runnable) continue;
    std::string text = line;
    const bool continues = !text.empty() && text.back() == '\\';
    if (continues) text.pop_back();
    if (continued) {
      blocks.back().back().command += text;
    } else if (command) {
      blocks.back().push_back({text, {}});
    } else {
      blocks.back().back().prints.push_back(text);
    }
    continued = continues;
  }
  return blocks;
}

TEST(Documents, TheirExamplesRunAsWritten) {
  // A folder laid out as a clone after make build: the examples and the
  // programs in build/, and out/ as the quick start makes it.
  const fs::path top = fresh_dir("docs-examples");
  fs::create_directory_symlink(source("examples"), top / "examples");
  fs::create_directory_symlink(fs::path(NIMBO_DESIGN_BINARY).parent_path(), top / "build");
  int commands = 0;
  for (const char* doc : {"README.md", "docs/user-guide.md"}) {
    const std::vector<std::vector<Example>> blocks = examples_of(doc);
    EXPECT_FALSE(blocks.empty()) << doc;
    for (const std::vector<Example>& block : blocks) {
      for (const Example& e : block) {
        SCOPED_TRACE(std::string(doc) + ": " + e.command);
        if (e.command.find("nimbo-gendeck") != std::string::npos) continue;  // a deck of 94 MB
        const Process p = run_process(top, e.command);
        ++commands;
        EXPECT_EQ(p.status, 0) << p.err;
        if (!e.prints.empty()) {
          EXPECT_EQ(lines_of(p.out), e.prints);
        }
        // Every file it names under out/ is there.
        std::istringstream words(e.command);
        for (std::string w; words >> w;) {
          if (w.rfind("out/", 0) == 0) {
            EXPECT_TRUE(fs::exists(top / w)) << w;
          }
        }
      }
    }
  }
  EXPECT_GE(commands, 5);
  // Those outputs are never committed by mistake.
  const std::vector<std::string> ignored = lines_of(slurp(source(".gitignore")));
  EXPECT_NE(std::find(ignored.begin(), ignored.end(), "/out/"), ignored.end());
  fs::remove_all(top);
}

// The anchor a heading gets: lower case, blanks as hyphens, other marks
// dropped.
std::string anchor_of(const std::string& heading) {
  std::string a;
  for (const char c : heading) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) {
      a += static_cast<char>(std::tolower(u));
    } else if (c == ' ' || c == '-') {
      a += '-';
    } else if (c == '_') {
      a += c;
    }
  }
  return a;
}

TEST(Documents, EveryLinkLeadsToAFileAndAHeading) {
  std::vector<std::string> docs = {"README.md"};
  for (const auto& e : fs::directory_iterator(source("docs"))) {
    if (e.path().extension() == ".md") docs.push_back("docs/" + e.path().filename().string());
  }
  ASSERT_GE(docs.size(), 5u);
  std::map<std::string, std::set<std::string>> anchors;
  for (const std::string& d : docs) {
    bool code = false;
    for (const std::string& line : lines_of(slurp(source(d)))) {
      if (line.rfind("```", 0) == 0) code = !code;
      if (!code && line.rfind("#", 0) == 0) {
        anchors[d].insert(anchor_of(line.substr(line.find_first_not_of('#') + 1)));
      }
    }
  }
  const std::regex link(R"(\]\(([^)\s]+)\))");
  int links = 0;
  for (const std::string& d : docs) {
    const std::string text = slurp(source(d));
    const fs::path folder = fs::path(d).parent_path();
    for (auto m = std::sregex_iterator(text.begin(), text.end(), link); m != std::sregex_iterator();
         ++m) {
      const std::string target = (*m)[1].str();
      if (target.rfind("http", 0) == 0) continue;
      ++links;
      const std::size_t hash = target.find('#');
      const std::string file = target.substr(0, hash);
      const std::string doc =
          file.empty() ? d : (folder / file).lexically_normal().generic_string();
      SCOPED_TRACE(d + ": " + target);
      ASSERT_TRUE(fs::exists(source(doc))) << "no file " << doc;
      if (hash != std::string::npos) {
        EXPECT_TRUE(anchors[doc].count(target.substr(hash + 1))) << "no such heading in " << doc;
      }
    }
  }
  EXPECT_GT(links, 10);
}

}  // namespace
}  // namespace nimbo::design::testing
