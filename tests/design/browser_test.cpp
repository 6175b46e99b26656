// The HTML report as a reader gets it, in headless Chromium: the DOM the
// browser builds holds the design table cell for cell as the CSV gives the
// values; the page as laid out shows its headings, title block, tables and
// plans (the text a reader sees, read back from the browser); a screenshot
// comes out at the window's size; and the printed PDF has landscape pages
// with each subsystem starting one (pdftoppm turns the first page into a
// picture, pdftotext reads the pages).
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <map>
#include <set>

#include "tables/criteria_file.hpp"
#include "tests/design/csv_reader.hpp"
#include "tests/design/json_reader.hpp"
#include "tests/design/support.hpp"
#include "text/units.hpp"
#include "views/csv_json.hpp"

namespace nimbo::design::testing {
namespace {

// The text between `open` and the matching `close` from `at`, or npos.
std::string between(const std::string& s, std::size_t& at, std::string_view open,
                    std::string_view close) {
  const std::size_t a = s.find(open, at);
  if (a == std::string::npos) {
    at = std::string::npos;
    return "";
  }
  const std::size_t b = s.find(close, a + open.size());
  at = b == std::string::npos ? b : b + close.size();
  return s.substr(a + open.size(), b - a - open.size());
}

std::string strip_tags(const std::string& s) {
  std::string out;
  bool in_tag = false;
  for (const char c : s) {
    if (c == '<') in_tag = true;
    if (!in_tag) out += c;
    if (c == '>') in_tag = false;
  }
  return out;
}

struct Table {
  std::vector<std::string> keys;               // the data-key of each heading
  std::vector<std::vector<std::string>> rows;  // cell texts, every design table in order
};

// The design tables (or the tables of class `cls`) of the DOM as Chromium
// serialised it. The design table of a subsystem comes in parts (flows,
// pipes, grade line), each repeating the pipe: a later part's cells but
// its pipe's join the rows of the first part, as do its keys.
Table design_tables(const std::string& dom, const std::string& cls = "design") {
  Table t;
  std::size_t at = 0, first_row = 0;
  bool keyed = false;
  while (true) {
    std::string cls_attr = between(dom, at, "<table class=\"", "\"");
    if (at == std::string::npos) break;
    if (cls_attr != cls && cls_attr.rfind(cls + " ", 0) != 0) continue;
    const std::string table = dom.substr(at, dom.find("</table>", at) - at);
    const bool later_part = cls_attr == cls + " hydraulics" || cls_attr == cls + " grade";
    if (!later_part) {
      if (!t.keys.empty()) keyed = true;
      first_row = t.rows.size();
    }
    std::vector<std::string> keys;
    for (std::size_t h = 0;;) {
      std::string key = between(table, h, "data-key=\"", "\"");
      if (h == std::string::npos) break;
      keys.push_back(key);
    }
    if (!keyed) t.keys.insert(t.keys.end(), keys.begin() + (later_part ? 1 : 0), keys.end());
    std::size_t r = table.find("<tbody>");
    for (std::size_t row_at = first_row;; ++row_at) {
      std::string row = between(table, r, "<tr", "</tr>");
      if (r == std::string::npos) break;
      std::vector<std::string> cells;
      std::size_t c = 0;
      while (true) {
        // A cell of the values: any but the pipe's or outlet's name and
        // the ratio as designed, which have no column of the CSV.
        std::string cell = between(row, c, "<td", "</td>");
        if (c == std::string::npos) break;
        if (cell.rfind(" class=\"name\"", 0) == 0 ||
            cell.rfind(" class=\"designed-ratio\"", 0) == 0)
          continue;
        cells.push_back(strip_tags(cell.substr(cell.find('>') + 1)));
      }
      if (!later_part) {
        t.rows.push_back(cells);
        continue;
      }
      // The same pipe as the first part's row, then its other cells.
      EXPECT_LT(row_at, t.rows.size()) << cls_attr << " has more rows than its first part";
      if (row_at >= t.rows.size() || cells.empty()) break;
      EXPECT_EQ(cells.front(), t.rows[row_at].front()) << cls_attr << " row " << row_at;
      t.rows[row_at].insert(t.rows[row_at].end(), cells.begin() + 1, cells.end());
    }
  }
  return t;
}

std::vector<std::string> split_csv_line(const std::string& line) {
  std::vector<std::string> out(1);
  for (const char c : line) {
    if (c == ',') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// Half a unit in the last place the cell shows: the most it may differ
// from the value it rounds.
double shown_tolerance(const std::string& cell) {
  const std::size_t point = cell.find('.');
  if (point == std::string::npos) return 0.5;
  const std::size_t digits = cell.find_first_not_of("0123456789", point + 1);
  const std::size_t decimals = (digits == std::string::npos ? cell.size() : digits) - point - 1;
  return 0.5 * std::pow(10.0, -double(decimals)) * (1 + 1e-9);
}

// Read after layout, into a <pre id="shown"> that --dump-dom then brings
// back: each heading's and cell's text as the browser renders it
// (innerText: what CSS shows, blanks collapsed), whether it takes room on
// the page, each row's background, and the size of each drawing. The report
// has no scripts of its own; only this copy of it gets one.
constexpr std::string_view kReadBack = R"js(<script>
(() => {
  const text = e => e.innerText.replace(/\s+/g, ' ').trim();
  const shown = e => {
    const r = e.getBoundingClientRect(), s = getComputedStyle(e);
    return r.width > 0 && r.height > 0 && s.visibility !== 'hidden';
  };
  const background = e => {
    const own = getComputedStyle(e).backgroundColor;
    return own === 'rgba(0, 0, 0, 0)' ? getComputedStyle(e.cells[0]).backgroundColor : own;
  };
  const page = {
    headings: [...document.querySelectorAll('h1, h2, h3')].map(
        h => ({level: h.tagName, text: text(h), shown: shown(h)})),
    facts: [...document.querySelectorAll('table.facts tr')].map(
        r => ({name: text(r.cells[0]), value: text(r.cells[1])})),
    // A subsystem's design table is in parts, each repeating the pipe and
    // its manholes: the later parts' other cells join the first's rows.
    tables: [...document.querySelectorAll('section.subsystem')].map(
        s => [...s.querySelectorAll('table.design')]).filter(parts => parts.length).map(parts => {
      const head = c => ({
        key: c.dataset.key || (c.classList.contains('name') ? 'name' : '') ||
             (c.classList.contains('designed-ratio') ? 'designed-ratio' : ''), text: text(c),
        shown: shown(c)});
      const [first, ...later] = parts;
      return {
        parts: parts.map(t => t.className),
        head: [...first.tHead.rows[0].cells].map(head).concat(
            ...later.map(t => [...t.tHead.rows[0].cells].slice(2).map(head))),
        rows: [...first.tBodies[0].rows].map((r, k) => ({
          kind: r.className, background: background(r),
          samePipe: later.every(t => t.tBodies[0].rows[k] &&
                                     t.tBodies[0].rows[k].dataset.pipe === r.dataset.pipe &&
                                     t.tBodies[0].rows[k].className === r.className),
          cells: [...r.cells].map(text).concat(
              ...later.map(t => [...t.tBodies[0].rows[k].cells].slice(2).map(text)))})),
        laterRows: later.map(t => String(t.tBodies[0].rows.length)),
      };
    }),
    // How far right each table reaches, against the window's width.
    window: String(document.documentElement.clientWidth),
    reach: [...document.querySelectorAll('table.design, table.manholes')].map(
        t => ({kind: t.className, right: String(t.getBoundingClientRect().right)})),
    criteria: [...document.querySelectorAll('table.criteria tbody tr')].map(r => ({
      key: r.dataset.key, cells: [...r.cells].map(text), shown: shown(r),
      weight: getComputedStyle(r.cells[1]).fontWeight})),
    figures: [...document.querySelectorAll('.figure svg')].map(s => {
      const r = s.getBoundingClientRect();
      return {kind: s.getAttribute('class'), width: String(r.width), height: String(r.height)};
    }),
  };
  const out = document.createElement('pre');
  out.id = 'shown';
  out.textContent = JSON.stringify(page);
  document.body.appendChild(out);
})();
</script>)js";

// The text of an element as --dump-dom serialises it, entities undone.
std::string unescaped(std::string s) {
  const std::pair<std::string_view, std::string_view> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", "\u00a0"}, {"&quot;", "\""}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
      s.replace(at, from.size(), to);
  }
  return s;
}

struct Case {
  std::string name, deck_path, generator;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Browser : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!have("chromium"))
      GTEST_SKIP() << "skipped: chromium is not installed (Debian package chromium)";
    if (!have("pdftoppm") || !have("pdftotext"))
      GTEST_SKIP() << "skipped: pdftoppm is not installed (Debian package poppler-utils)";
    dir_ = fresh_dir("browser-" + GetParam().name);
    const Case& c = GetParam();
    const std::string deck =
        c.generator.empty() ? slurp(source(c.deck_path)) : generated_deck(c.generator);
    ASSERT_FALSE(deck.empty());
    std::ofstream(dir_ / "deck.dat", std::ios::binary) << deck;
    // A reviewer's criteria, one of them set over the file's by an option.
    std::ofstream(dir_ / "criteria.json", std::ios::binary)
        << "{\"min_velocity_fps\": 2.5, \"max_velocity_fps\": 12, \"min_tc_min\": 10,\n"
           " \"max_reach_ft\": 400}\n";
    const Process p = run_process(dir_, testing::quoted(NIMBO_DESIGN_BINARY) +
                                            " --report out.rpt --csv out.csv --json out.json "
                                            "--html out.html --title 'Browser check' "
                                            "--criteria criteria.json --velocity-range 3,10 "
                                            "--project 'Elm Street drainage' --client "
                                            "'City of Brookfield' --date 2026-12-20 "
                                            "--revision C deck.dat");
    ASSERT_EQ(p.status, 0) << p.err;
    page_ = "file://" + (dir_ / "out.html").string();
  }
  fs::path dir_;
  std::string page_;
};

TEST_P(Browser, TheRenderedTableHoldsTheCsvValues) {
  const Process dump = run_process(dir_, chromium(dir_) + " --dump-dom " + testing::quoted(page_));
  ASSERT_EQ(dump.status, 0) << dump.err;
  const Table table = design_tables(dump.out);
  ASSERT_FALSE(table.keys.empty()) << dump.out.substr(0, 400);

  const std::vector<std::string> lines = lines_of(slurp(dir_ / "out.csv"));
  ASSERT_GE(lines.size(), 2u);
  const std::vector<std::string> header = split_csv_line(lines[0]);
  std::map<std::string, std::size_t> column;
  for (std::size_t k = 0; k < header.size(); ++k) column[header[k]] = k;
  ASSERT_EQ(table.rows.size(), lines.size() - 1);

  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const std::vector<std::string> csv = split_csv_line(lines[r + 1]);
    const std::vector<std::string>& cells = table.rows[r];
    ASSERT_EQ(cells.size(), table.keys.size()) << "row " << r;
    for (std::size_t k = 0; k < table.keys.size(); ++k) {
      SCOPED_TRACE("row " + std::to_string(r) + ", " + table.keys[k]);
      ASSERT_TRUE(column.count(table.keys[k])) << "no CSV column " << table.keys[k];
      const std::string& want = csv.at(column[table.keys[k]]);
      const std::string& got = cells[k];
      if (table.keys[k] == "note") {
        const bool resized = !csv.at(column["new_diameter_in"]).empty();
        EXPECT_EQ(got, want.empty() && resized ? "resized" : want);
      } else if (want.empty()) {
        EXPECT_EQ(got, "");
      } else if (want.find_first_not_of("0123456789.-+e") != std::string::npos) {
        EXPECT_EQ(got, want);  // a word: the flow regime
      } else {
        ASSERT_FALSE(got.empty()) << "CSV " << want;
        EXPECT_NEAR(std::stod(got), std::stod(want), shown_tolerance(got)) << got << " " << want;
      }
    }
  }
}

TEST_P(Browser, ShowsItsHeadingsTitleBlockTablesAndPlans) {
  std::string html = slurp(dir_ / "out.html");
  const std::size_t body_end = html.rfind("</body>");
  ASSERT_NE(body_end, std::string::npos);
  html.insert(body_end, kReadBack);
  std::ofstream(dir_ / "read-back.html", std::ios::binary) << html;
  const Process dump =
      run_process(dir_, chromium(dir_) + " --window-size=1280,900 --dump-dom " +
                            testing::quoted("file://" + (dir_ / "read-back.html").string()));
  ASSERT_EQ(dump.status, 0) << dump.err;
  std::size_t at = 0;
  const std::string shown = between(dump.out, at, "<pre id=\"shown\">", "</pre>");
  ASSERT_NE(at, std::string::npos) << "the read-back did not run:\n" << dump.out.substr(0, 400);
  const Json page = JsonReader(unescaped(shown)).document();

  // The run's subsystems and each one's rows, from the CSV.
  const std::vector<std::string> csv = lines_of(slurp(dir_ / "out.csv"));
  ASSERT_GE(csv.size(), 2u);
  const std::vector<std::string> header = split_csv_line(csv[0]);
  std::map<std::string, std::size_t> column;
  for (std::size_t k = 0; k < header.size(); ++k) column[header[k]] = k;
  std::vector<std::string> subsystems;
  std::vector<std::vector<std::vector<std::string>>> rows;  // per subsystem
  for (std::size_t k = 1; k < csv.size(); ++k) {
    std::vector<std::string> row = split_csv_line(csv[k]);
    if (subsystems.empty() || subsystems.back() != row[0]) {
      subsystems.push_back(row[0]);
      rows.emplace_back();
    }
    rows.back().push_back(row);
  }

  // The headings in the order a reader meets them, each taking room.
  std::vector<std::string> want = {"H1 Browser check", "H2 Rainfall basis", "H2 Design criteria"};
  for (const std::string& n : subsystems) {
    for (const char* h :
         {"H2 Subsystem ", "H3 Plan", "H3 Profile of the critical path", "H3 Design table"}) {
      want.push_back(std::string(h) + (std::string(h) == "H2 Subsystem " ? n : ""));
    }
  }
  want.push_back("H2 Deck check");
  std::vector<std::string> got;
  for (const Json& h : page["headings"].items) {
    got.push_back(h["level"].text + " " + h["text"].text);
    EXPECT_TRUE(h["shown"].boolean) << got.back() << " takes no room";
  }
  EXPECT_EQ(got, want);

  // The title block.
  std::map<std::string, std::string> facts;
  for (const Json& f : page["facts"].items) facts[f["name"].text] = f["value"].text;
  EXPECT_EQ(facts["Deck"], "deck.dat");
  EXPECT_EQ(facts["Subsystems"], std::to_string(subsystems.size()));
  EXPECT_EQ(facts["Run"], "every subsystem designed");
  EXPECT_EQ(facts["Program"].rfind("nimbo-design ", 0), 0u) << facts["Program"];
  // The project's texts as given, those not given left out (no date made up).
  EXPECT_EQ(facts["Project"], "Elm Street drainage");
  EXPECT_EQ(facts["Client"], "City of Brookfield");
  EXPECT_EQ(facts["Date"], "2026-12-20");
  EXPECT_EQ(facts["Revision"], "C");
  EXPECT_FALSE(facts.count("Location"));
  EXPECT_FALSE(facts.count("Engineer"));

  // The criteria in force, a row each in the order of the file's keys:
  // the option's over the file's, the file's over the defaults, what the
  // user set in bold and said so.
  const std::vector<Json>& criteria = page["criteria"].items;
  ASSERT_EQ(criteria.size(), kCriteriaKeys.size());
  std::map<std::string, const Json*> criterion;
  for (std::size_t k = 0; k < criteria.size(); ++k) {
    EXPECT_EQ(criteria[k]["key"].text, kCriteriaKeys[k]);
    EXPECT_TRUE(criteria[k]["shown"].boolean) << kCriteriaKeys[k];
    ASSERT_EQ(criteria[k]["cells"].items.size(), 4u) << kCriteriaKeys[k];
    criterion[criteria[k]["key"].text] = &criteria[k];
  }
  const auto cell = [&](const std::string& key, std::size_t c) {
    return (*criterion.at(key))["cells"].items[c].text;
  };
  const std::map<std::string, std::array<std::string, 3>> wanted = {
      {"min_velocity_fps", {"3", "ft/s", "set by --velocity-range"}},
      {"max_velocity_fps", {"10", "ft/s", "set by --velocity-range"}},
      {"min_tc_min", {"10", "min", "set by --criteria criteria.json"}},
      {"max_reach_ft", {"400 at any size", "ft", "set by --criteria criteria.json"}},
      {"max_drop_ft", {"2", "ft", "Ten States Standards (24 in)"}},
      {"match_crowns", {"yes", "", "HEC-22"}},
      {"near_critical_froude", {"0.9 to 1.1", "", "HEC-22 and most manuals"}}};
  for (const auto& [key, w] : wanted) {
    SCOPED_TRACE(key);
    EXPECT_EQ(cell(key, 1), w[0]);
    EXPECT_EQ(cell(key, 2), w[1]);
    EXPECT_EQ(cell(key, 3), w[2]);
    const bool set = w[2].rfind("set by ", 0) == 0;
    EXPECT_EQ(std::stoi((*criterion.at(key))["weight"].text) >= 600, set);
  }
  EXPECT_EQ(cell("max_reach_ft", 0), "Longest reach between structures");

  // One design table per subsystem: its headings as shown, its rows those
  // of the subsystem in the CSV, resized rows shaded apart from the others.
  const std::map<std::string, std::string> headings = {
      {"pipe", "Pipe"},
      {"from", "From manhole"},
      {"to", "To manhole"},
      {"peak_flow_cfs", "Peak flow cfs"},
      {"capacity_cfs", "Capacity cfs"},
      {"new_diameter_in", "New diameter in"},
      {"flow_regime", "Flow regime"},
      {"capacity_ratio", "Peak / capacity as laid"},
      {"designed-ratio", "Peak / capacity as designed"},
      {"note", "Note"}};
  const std::vector<Json>& tables = page["tables"].items;
  ASSERT_EQ(tables.size(), subsystems.size());
  std::size_t named = 0;
  for (std::size_t s = 0; s < tables.size(); ++s) {
    SCOPED_TRACE("subsystem " + subsystems[s]);
    std::vector<std::string> keys;
    for (const Json& th : tables[s]["head"].items) {
      const std::string key = th["key"].text;
      keys.push_back(key);
      EXPECT_TRUE(th["shown"].boolean) << key << " takes no room";
      if (key == "name") {
        EXPECT_EQ(th["text"].text, "Manholes");
        continue;
      }
      if (key == "designed-ratio") {
        EXPECT_EQ(th["text"].text, headings.at(key));
        continue;
      }
      EXPECT_TRUE(column.count(key)) << "a heading of no CSV column: " << key;
      EXPECT_FALSE(th["text"].text.empty()) << key;
      if (headings.count(key)) {
        EXPECT_EQ(th["text"].text, headings.at(key));
      }
    }
    for (const auto& [key, text] : headings) {
      EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << "no column " << key;
    }
    const std::vector<Json>& shown_rows = tables[s]["rows"].items;
    ASSERT_EQ(shown_rows.size(), rows[s].size());
    // The flows, then the pipes: each part the same rows in the same order.
    std::vector<std::string> parts;
    for (const Json& p : tables[s]["parts"].items) parts.push_back(p.text);
    EXPECT_EQ(parts, (std::vector<std::string>{"design hydrology", "design hydraulics"}));
    for (const Json& n : tables[s]["laterRows"].items)
      EXPECT_EQ(n.text, std::to_string(shown_rows.size()));
    std::set<std::string> plain, resized;
    for (std::size_t r = 0; r < shown_rows.size(); ++r) {
      const std::vector<std::string>& want_row = rows[s][r];
      const std::vector<Json>& cells = shown_rows[r]["cells"].items;
      ASSERT_EQ(cells.size(), keys.size());
      for (std::size_t k = 0; k < keys.size(); ++k) {
        const std::string& key = keys[k];
        if (key == "name") {
          // The pipe by its manholes, as the plan draws it.
          const std::string& to = want_row.at(column.at("to"));
          EXPECT_EQ(cells[k].text,
                    want_row.at(column.at("from")) + " \u2192 " + (to == "0" ? "outfall" : to))
              << "row " << r;
          ++named;
          continue;
        }
        if (key == "designed-ratio") {
          // The peak over the design diameter's full capacity, beside the
          // CSV's capacity_ratio over the capacity as laid.
          const std::string& full = want_row.at(column.at("full_capacity_cfs"));
          if (full.empty()) {
            EXPECT_EQ(cells[k].text, "") << "row " << r;
          } else {
            ASSERT_FALSE(cells[k].text.empty()) << "row " << r;
            EXPECT_NEAR(std::stod(cells[k].text),
                        std::stod(want_row.at(column.at("peak_flow_cfs"))) / std::stod(full),
                        shown_tolerance(cells[k].text))
                << "row " << r;
          }
          continue;
        }
        const std::string& value = want_row.at(column.at(key));
        if (key == "capacity_ratio" && value.empty()) {
          EXPECT_EQ(cells[k].text, "") << "row " << r;
        } else if (key == "capacity_ratio") {
          EXPECT_NEAR(std::stod(cells[k].text), std::stod(value), shown_tolerance(cells[k].text))
              << "row " << r;
        }
        if (key == "pipe" || key == "from" || key == "to" || key == "flow_regime") {
          EXPECT_EQ(cells[k].text, value) << "row " << r << ", " << key;
        } else if (key == "peak_flow_cfs") {
          EXPECT_NEAR(std::stod(cells[k].text), std::stod(value), shown_tolerance(cells[k].text))
              << "row " << r;
        }
      }
      EXPECT_TRUE(shown_rows[r]["samePipe"].boolean) << "row " << r << ": the parts disagree";
      const bool is_resized = !want_row.at(column.at("new_diameter_in")).empty();
      EXPECT_EQ(shown_rows[r]["kind"].text == "resized", is_resized) << "row " << r;
      (is_resized ? resized : plain).insert(shown_rows[r]["background"].text);
    }
    for (const std::string& b : resized) EXPECT_FALSE(plain.count(b)) << "resized rows unshaded";
  }
  EXPECT_EQ(named, csv.size() - 1) << "a pipe not named by its manholes";
  // Every table within the 1280 px window: none runs off to the right.
  const double window = std::stod(page["window"].text);
  EXPECT_GT(window, 1200);
  EXPECT_LE(window, 1280);
  ASSERT_FALSE(page["reach"].items.empty());
  for (const Json& t : page["reach"].items)
    EXPECT_LE(std::stod(t["right"].text), window) << t["kind"].text;

  // A plan and a profile per subsystem, drawn at a size a reader can see.
  std::vector<std::string> kinds;
  for (const Json& f : page["figures"].items) {
    kinds.push_back(f["kind"].text);
    EXPECT_GT(std::stod(f["width"].text), 100) << kinds.back() << " " << f["width"].text;
    EXPECT_GT(std::stod(f["height"].text), 30) << kinds.back() << " " << f["height"].text;
  }
  std::vector<std::string> want_kinds;
  for (std::size_t k = 0; k < subsystems.size(); ++k) {
    want_kinds.push_back("plan");
    want_kinds.push_back("profile");
  }
  EXPECT_EQ(kinds, want_kinds);
}

TEST_P(Browser, TakesAScreenshotAtTheWindowsSize) {
  const Process shot =
      run_process(dir_, chromium(dir_) + " --window-size=1280,900 --screenshot=shot.png " +
                            testing::quoted(page_));
  ASSERT_EQ(shot.status, 0) << shot.err;
  EXPECT_EQ(png_size(slurp(dir_ / "shot.png")), std::make_pair(1280ul, 900ul));
}

// The printed pages, each read back on its own (pdftotext -f K -l K): the
// header band on every page (the project, the deck, the revision) and
// "Page K of N" with the right K and N; the title block and the rainfall
// basis on page 1, and every subsystem after the first starting a page.
std::vector<std::string> printed_pages(const fs::path& dir, const std::string& page) {
  const Process print = run_process(
      dir, chromium(dir) + " --no-pdf-header-footer --print-to-pdf=page.pdf " + quoted(page));
  EXPECT_EQ(print.status, 0) << print.err;
  const Process all = run_process(dir, "pdftotext -layout page.pdf -");
  EXPECT_EQ(all.status, 0) << all.err;
  const long n = std::count(all.out.begin(), all.out.end(), '\f');
  std::vector<std::string> pages;
  for (long k = 1; k <= n; ++k) {
    const Process one = run_process(dir, "pdftotext -layout -f " + std::to_string(k) + " -l " +
                                             std::to_string(k) + " page.pdf -");
    EXPECT_EQ(one.status, 0) << one.err;
    pages.push_back(one.out);
  }
  return pages;
}

// The lines of a page's text that hold more than blanks.
std::vector<std::string> text_lines(const std::string& page) {
  std::vector<std::string> out;
  for (std::string line : lines_of(page)) {
    line.erase(0, line.find_first_not_of(" \f"));
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// The words of a printed page with their boxes, in pt (pdftotext -bbox).
struct Word {
  double x0, y0, x1, y1;
  std::string text;
};
std::vector<Word> page_words(const fs::path& dir, std::size_t page) {
  const std::string k = std::to_string(page);
  const Process p = run_process(dir, "pdftotext -bbox -f " + k + " -l " + k + " page.pdf -");
  EXPECT_EQ(p.status, 0) << p.err;
  std::vector<Word> words;
  for (const std::string& line : lines_of(p.out)) {
    if (line.find("<word ") == std::string::npos) continue;
    std::size_t at = 0;
    Word w{};
    for (double* v : {&w.x0, &w.y0, &w.x1, &w.y1}) {
      const std::string n = between(line, at, "=\"", "\"");
      if (at == std::string::npos) break;
      *v = std::stod(n);
    }
    if (at == std::string::npos) continue;
    w.text = unescaped(between(line, at, ">", "</word>"));
    words.push_back(w);
  }
  return words;
}

// The pixels of a printed page that are of a colour (a pipe's: blue,
// orange, red, purple), not black, grey or white, at 40 dpi.
long coloured_pixels(const fs::path& dir, std::size_t page) {
  const std::string k = std::to_string(page);
  const Process p =
      run_process(dir, "pdftoppm -r 40 -f " + k + " -l " + k + " -singlefile page.pdf coloured");
  EXPECT_EQ(p.status, 0) << p.err;
  const std::string ppm = slurp(dir / "coloured.ppm");
  // P6, width, height, 255, one blank, then RGB.
  std::size_t at = 0;
  for (int field = 0; field < 4 && at != std::string::npos; ++field) {
    at = ppm.find_first_of(" \n", at);
    if (at != std::string::npos) at = field < 3 ? ppm.find_first_not_of(" \n", at) : at + 1;
  }
  EXPECT_NE(at, std::string::npos) << "not a PPM";
  long coloured = 0;
  for (; at != std::string::npos && at + 2 < ppm.size(); at += 3) {
    const auto [lo, hi] =
        std::minmax({static_cast<unsigned char>(ppm[at]), static_cast<unsigned char>(ppm[at + 1]),
                     static_cast<unsigned char>(ppm[at + 2])});
    coloured += hi - lo > 60;
  }
  return coloured;
}

TEST_P(Browser, PrintsLandscapePagesWithAHeaderAndPageNumbers) {
  const std::vector<std::string> pages = printed_pages(dir_, page_);
  ASSERT_FALSE(pages.empty());
  const Process first =
      run_process(dir_, "pdftoppm -png -f 1 -l 1 -r 50 -singlefile page.pdf first");
  ASSERT_EQ(first.status, 0) << first.err;
  const auto [w, h] = png_size(slurp(dir_ / "first.png"));
  EXPECT_GT(w, h);  // landscape

  const std::string n = std::to_string(pages.size());
  std::vector<std::string> starts;  // the first line under the header of each page
  for (std::size_t k = 0; k < pages.size(); ++k) {
    SCOPED_TRACE("page " + std::to_string(k + 1));
    const std::vector<std::string> lines = text_lines(pages[k]);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines.front().find("Elm Street drainage"), std::string::npos) << lines.front();
    EXPECT_NE(lines.front().find("deck.dat"), std::string::npos) << lines.front();
    EXPECT_NE(lines.front().find("Revision C"), std::string::npos) << lines.front();
    EXPECT_NE(lines.back().find("Page " + std::to_string(k + 1) + " of " + n), std::string::npos)
        << lines.back();
    EXPECT_NE(lines.back().find("2026-12-20"), std::string::npos) << lines.back();
    starts.push_back(lines[1]);
  }
  // Page 1: the title block, then the content (not a page of its own).
  EXPECT_EQ(starts[0], "Browser check");
  EXPECT_NE(pages[0].find("Rainfall basis"), std::string::npos);
  EXPECT_NE(pages[0].find("Design criteria"), std::string::npos);
  const std::vector<std::string> csv = lines_of(slurp(dir_ / "out.csv"));
  std::vector<std::string> subsystems;
  for (std::size_t k = 1; k < csv.size(); ++k) {
    const std::string s = csv[k].substr(0, csv[k].find(','));
    if (subsystems.empty() || subsystems.back() != s) subsystems.push_back(s);
  }
  // A plan larger than a page: each of its parts starts a page of its own,
  // named as on the key plan, in order.
  const std::string html = slurp(dir_ / "out.html");
  std::vector<std::string> parts, printed, boxed;
  std::map<std::string, std::set<std::string>> see;  // each part's match lines
  constexpr std::string_view kPart = "<div class=\"plan-part\" data-part=\"";
  for (std::size_t at = 0; (at = html.find(kPart, at)) != std::string::npos;) {
    at += kPart.size();
    parts.push_back(html.substr(at, html.find('"', at) - at));
    const std::string div = html.substr(at, html.find("</div>", at) - at);
    for (std::size_t m = 0;;) {
      const std::string named = between(div, m, "data-see=\"", "\"");
      if (m == std::string::npos) break;
      see[parts.back()].insert(named);
    }
  }
  for (std::size_t at = 0; (at = html.find("<rect data-part=\"", at)) != std::string::npos;) {
    at += 17;
    boxed.push_back(html.substr(at, html.find('"', at) - at));
  }
  std::map<std::string, std::size_t> page_of;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t at = starts[k].find(", plan part ");
    if (at == std::string::npos) continue;
    printed.push_back(starts[k].substr(at + 12, starts[k].find(' ', at + 12) - at - 12));
    page_of[printed.back()] = k + 1;
  }
  EXPECT_EQ(printed, parts);
  // The key plan boxes the parts printed and no other.
  EXPECT_EQ(boxed, parts);
  if (GetParam().name == "tree600") EXPECT_GT(parts.size(), 1u);
  if (GetParam().name == "example") EXPECT_TRUE(parts.empty());
  // A part's column letter and row number.
  const auto grid = [](const std::string& name) {
    const std::size_t digits = name.find_first_of("0123456789");
    int column = 0;
    for (std::size_t k = 0; k < digits; ++k) column = column * 26 + (name[k] - 'A' + 1);
    return std::make_pair(column, std::stoi(name.substr(digits)));
  };
  int columns = 0, rows = 0;
  std::set<std::string> seen;
  for (const std::string& part : parts) {
    SCOPED_TRACE("part " + part);
    const auto [c, r] = grid(part);
    columns = std::max(columns, c);
    rows = std::max(rows, r);
    // A pipe drawn on the part's page: some of its colours.
    EXPECT_GT(coloured_pixels(dir_, page_of.at(part)), 20) << "a part with no pipe printed";
    // Each match line names a part printed beside it, and its page says so.
    const std::vector<Word> words = page_words(dir_, page_of.at(part));
    for (const std::string& other : see[part]) {
      seen.insert(other);
      EXPECT_TRUE(page_of.count(other)) << other << " is not printed";
      const auto [oc, orow] = grid(other);
      EXPECT_EQ(std::abs(oc - c) + std::abs(orow - r), 1) << other << " is no neighbour";
      bool said = false;
      for (std::size_t k = 0; k + 1 < words.size(); ++k)
        said = said || (words[k].text == "see" && words[k + 1].text == other);
      EXPECT_TRUE(said) << "no \"see " << other << "\" printed";
    }
  }
  // Parts meet: every part printed is named on some other's match line,
  // and in the large plan some parts of the grid are left out, empty.
  if (parts.size() > 1) {
    EXPECT_EQ(seen, std::set<std::string>(parts.begin(), parts.end()));
  }
  if (GetParam().name == "tree600") EXPECT_LT(parts.size(), std::size_t(columns * rows));

  // Nothing shrunk to fit: the title prints at its size against the header
  // band's (22 px against 9 px; the page's margin boxes are never scaled).
  const std::vector<Word> first_page = page_words(dir_, 1);
  const auto height_of = [&](const std::string& text) {
    for (const Word& w : first_page) {
      if (w.text == text) return w.y1 - w.y0;
    }
    ADD_FAILURE() << "no word " << text << " on page 1";
    return 1.0;
  };
  EXPECT_NEAR(height_of("Browser") / height_of("Elm") / (22.0 / 9.0), 1.0, 0.02)
      << "the print is scaled";
  for (std::size_t k = 1; k < subsystems.size(); ++k) {
    const std::string heading = "Subsystem " + subsystems[k];
    EXPECT_TRUE(std::any_of(starts.begin(), starts.end(),
                            [&](const std::string& s) { return s == heading; }))
        << heading << " starts no page";
  }
}

// A stopped run's page prints as a finished one's does: every page with
// the header and its number, the stop on the last page of the subsystem.
TEST(StoppedBrowser, PrintsEveryPageWithItsHeaderAndNumber) {
  if (!have("chromium") || !have("pdftotext"))
    GTEST_SKIP() << "skipped: chromium or pdftotext is not installed";
  const fs::path dir = fresh_dir("browser-stopped");
  std::ofstream(dir / "zero-slope.dat", std::ios::binary)
      << slurp(source("tests/decks/zero-slope.dat"));
  const Process p = run_process(dir, quoted(NIMBO_DESIGN_BINARY) +
                                         " --html out.html --project 'Elm Street drainage' "
                                         "--revision C --date 2026-12-20 zero-slope.dat");
  ASSERT_EQ(p.status, 1) << p.err;
  const std::vector<std::string> pages =
      printed_pages(dir, "file://" + (dir / "out.html").string());
  ASSERT_FALSE(pages.empty());
  bool stop = false;
  for (std::size_t k = 0; k < pages.size(); ++k) {
    SCOPED_TRACE("page " + std::to_string(k + 1));
    const std::vector<std::string> lines = text_lines(pages[k]);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines.front().find("Elm Street drainage"), std::string::npos) << lines.front();
    EXPECT_NE(lines.front().find("zero-slope.dat"), std::string::npos) << lines.front();
    EXPECT_NE(lines.front().find("Revision C"), std::string::npos) << lines.front();
    EXPECT_NE(
        lines.back().find("Page " + std::to_string(k + 1) + " of " + std::to_string(pages.size())),
        std::string::npos)
        << lines.back();
    stop = stop || pages[k].find("The run stopped here") != std::string::npos;
  }
  EXPECT_TRUE(stop);
}

// ---- with the grade line --------------------------------------------------

// Read after layout as kReadBack is: for each subsystem, the profile's plot
// frame (its axes' box) and the box of each grade mark in the drawing's
// units; the manhole table's and the design table's cells as shown, with
// the classes that mark them; and the plan's marks.
constexpr std::string_view kGradeReadBack = R"js(<script>
(() => {
  const text = e => e.innerText.replace(/\s+/g, ' ').trim();
  const box = e => {
    const b = e.getBBox();
    return {x: String(b.x), y: String(b.y), w: String(b.width), h: String(b.height)};
  };
  const table = t => t ? {
    keys: [...t.tHead.rows[0].cells].map(
        c => c.dataset.key || (c.classList.contains('name') ? 'name' : '')),
    rows: [...t.tBodies[0].rows].map(r => ({
      kind: r.className, manhole: r.dataset.manhole || '', pipe: r.dataset.pipe || '',
      cells: [...r.cells].map(c => ({text: text(c), marked: c.classList.contains('mark'),
                                     weight: getComputedStyle(c).fontWeight}))})),
  } : null;
  const sections = [...document.querySelectorAll('section.subsystem')].map(s => {
    const p = s.querySelector('svg.profile');
    return {
      number: s.dataset.subsystem,
      fault: [...s.querySelectorAll('.grade-fault')].map(text),
      profile: p ? {
        width: String(p.viewBox.baseVal.width), height: String(p.viewBox.baseVal.height),
        plot: box(p.querySelector('.axis')),
        bores: [...p.querySelectorAll(':scope > .bore')].map(e => e.dataset.pipe),
        marks: [...p.querySelectorAll(':scope > .hgl, :scope > .egl, :scope > .ground, :scope > .ws')].map(e => ({
          kind: e.getAttribute('class'), pipe: e.dataset.pipe || '',
          manhole: e.dataset.manhole || '', box: box(e)})),
      } : null,
      manholes: table(s.querySelector('table.manholes')),
      design: table(s.querySelector('table.design.grade')),
      surcharge: [...s.querySelectorAll('svg.plan .surcharge')].map(e => e.dataset.pipe),
      flooded: [...s.querySelectorAll('svg.plan circle.flooded')].map(e => e.dataset.manhole),
    };
  });
  const out = document.createElement('pre');
  out.id = 'shown';
  out.textContent = JSON.stringify(sections);
  document.body.appendChild(out);
})();
</script>)js";

// A figure as the run's CSV has it, against a cell as the page shows it:
// the cell's number within half its last place, a flag as yes or no, a
// word the same; a mark after the figure is not part of it.
void expect_shown(const std::string& cell, const std::string& csv, const std::string& what) {
  if (csv.empty()) {
    EXPECT_EQ(cell, "") << what;
  } else if (csv == "true" || csv == "false") {
    EXPECT_EQ(cell, csv == "true" ? "yes" : "no") << what;
  } else if (csv.find_first_not_of("0123456789.-+e") != std::string::npos) {
    EXPECT_EQ(cell, csv) << what;
  } else {
    const std::string figure = cell.substr(0, cell.find(' '));
    ASSERT_FALSE(figure.empty()) << what << ": CSV " << csv;
    EXPECT_NEAR(std::stod(figure), std::stod(csv), shown_tolerance(figure))
        << what << ": " << cell << " against " << csv;
  }
}

// The least freeboard and cover the page marks shortfalls against.
constexpr double kLeastFreeboard = 1.0, kLeastCover = 2.0;

struct GradeCase {
  std::string name, deck_path, generator, rims_path;
};
void PrintTo(const GradeCase& c, std::ostream* os) { *os << c.name; }

class GradeBrowser : public ::testing::TestWithParam<GradeCase> {
 protected:
  void SetUp() override {
    if (!have("chromium"))
      GTEST_SKIP() << "skipped: chromium is not installed (Debian package chromium)";
    const GradeCase& c = GetParam();
    dir_ = fresh_dir("grade-browser-" + c.name);
    const std::string deck =
        c.generator.empty() ? slurp(source(c.deck_path)) : generated_deck(c.generator);
    ASSERT_FALSE(deck.empty());
    std::ofstream(dir_ / "deck.dat", std::ios::binary) << deck;
    const std::string tool = testing::quoted(NIMBO_DESIGN_BINARY);
    std::string rims = c.rims_path.empty() ? "" : slurp(source(c.rims_path));
    if (rims.empty()) {
      // Rims set off the water surfaces of a first run.
      const Process first =
          run_process(dir_, tool +
                                " --grade-line --report first.rpt --manhole-csv first.csv "
                                "deck.dat");
      ASSERT_EQ(first.status, 0) << first.err;
      rims = rims_for(slurp(dir_ / "first.csv"));
    }
    std::ofstream(dir_ / "rims.csv", std::ios::binary) << rims;
    const Process p = run_process(dir_, tool +
                                            " --manholes rims.csv --report out.rpt --csv out.csv "
                                            "--manhole-csv manholes.csv --html out.html deck.dat");
    ASSERT_EQ(p.status, 0) << p.err;
    std::string html = slurp(dir_ / "out.html");
    const std::size_t body_end = html.rfind("</body>");
    ASSERT_NE(body_end, std::string::npos);
    html.insert(body_end, kGradeReadBack);
    std::ofstream(dir_ / "read-back.html", std::ios::binary) << html;
    const Process dump =
        run_process(dir_, chromium(dir_) + " --window-size=1280,900 --dump-dom " +
                              testing::quoted("file://" + (dir_ / "read-back.html").string()));
    ASSERT_EQ(dump.status, 0) << dump.err;
    std::size_t at = 0;
    const std::string shown = between(dump.out, at, "<pre id=\"shown\">", "</pre>");
    ASSERT_NE(at, std::string::npos) << "the read-back did not run:\n" << dump.out.substr(0, 400);
    sections_ = JsonReader(unescaped(shown)).document();
    pipes_ = csv_records(slurp(dir_ / "out.csv"));
    manholes_ = csv_records(slurp(dir_ / "manholes.csv"));
    ASSERT_FALSE(pipes_.empty());
    ASSERT_FALSE(manholes_.empty());
  }
  // The CSV's records of one subsystem.
  static std::vector<CsvRecord> of(const std::vector<CsvRecord>& all, const std::string& n) {
    std::vector<CsvRecord> out;
    for (const CsvRecord& r : all) {
      if (r.at("subsystem") == n) out.push_back(r);
    }
    return out;
  }
  fs::path dir_;
  Json sections_;
  std::vector<CsvRecord> pipes_, manholes_;
};

// Every grade mark of a profile lies inside its plot's frame, the drawing's
// box about both; the HGL and EGL have a stretch for each pipe of the path
// with a grade, the water surface a mark for each manhole on it with one.
TEST_P(GradeBrowser, TheProfilesGradeLinesLieInsideThePlot) {
  ASSERT_FALSE(sections_.items.empty());
  for (const Json& s : sections_.items) {
    SCOPED_TRACE("subsystem " + s["number"].text);
    const Json& p = s["profile"];
    ASSERT_FALSE(p.is_null());
    const double W = std::stod(p["width"].text), H = std::stod(p["height"].text);
    const Json& plot = p["plot"];
    const double x0 = std::stod(plot["x"].text), y0 = std::stod(plot["y"].text);
    const double x1 = x0 + std::stod(plot["w"].text), y1 = y0 + std::stod(plot["h"].text);
    EXPECT_GE(x0, 0);
    EXPECT_GE(y0, 0);
    EXPECT_LE(x1, W);
    EXPECT_LE(y1, H);
    constexpr double kSlack = 1.5;  // a stroke's half width
    std::map<std::string, int> count;
    std::set<std::string> hgl_pipes, surface_manholes;
    for (const Json& m : p["marks"].items) {
      const std::string kind = m["kind"].text;
      ++count[kind.substr(0, kind.find(' '))];
      if (kind.rfind("hgl", 0) == 0) hgl_pipes.insert(m["pipe"].text);
      if (kind.rfind("ws", 0) == 0) surface_manholes.insert(m["manhole"].text);
      const Json& b = m["box"];
      const double bx = std::stod(b["x"].text), by = std::stod(b["y"].text);
      EXPECT_GE(bx, x0 - kSlack) << kind << " " << m["pipe"].text << m["manhole"].text;
      EXPECT_GE(by, y0 - kSlack) << kind << " " << m["pipe"].text << m["manhole"].text;
      EXPECT_LE(bx + std::stod(b["w"].text), x1 + kSlack) << kind;
      EXPECT_LE(by + std::stod(b["h"].text), y1 + kSlack) << kind;
    }
    // What the path should show, from the CSVs.
    std::map<std::string, CsvRecord> pipe_of, manhole_of;  // by pipe number
    for (const CsvRecord& r : of(pipes_, s["number"].text)) pipe_of[r.at("pipe")] = r;
    for (const CsvRecord& r : of(manholes_, s["number"].text)) manhole_of[r.at("pipe")] = r;
    std::set<std::string> want_hgl, want_surfaces;
    bool any_rim = false;
    for (const Json& bore : p["bores"].items) {
      const CsvRecord& r = pipe_of.at(bore.text);
      if (!r.at("hgl_up_ft").empty()) want_hgl.insert(bore.text);
      const CsvRecord& m = manhole_of.at(bore.text);
      if (!m.at("water_surface_ft").empty()) want_surfaces.insert(m.at("manhole"));
      any_rim = any_rim || !m.at("rim_ft").empty();
    }
    EXPECT_EQ(hgl_pipes, want_hgl);
    EXPECT_EQ(count["egl"], static_cast<int>(want_hgl.size()));
    EXPECT_EQ(surface_manholes, want_surfaces);
    EXPECT_EQ(count["ground"], any_rim ? 1 : 0);
  }
}

// The manhole table holds the manhole CSV's figures, its flooded rows and
// short freeboards and covers marked (a sign or a word in bold, not colour
// alone) on exactly the manholes the CSV gives them; the design table marks
// exactly the surcharged pipes, and the plan outlines those same pipes and
// rings those same manholes.
TEST_P(GradeBrowser, TheTablesAndThePlanMarkWhatTheCsvSays) {
  int flooded = 0, short_ones = 0, surcharged = 0;
  for (const Json& s : sections_.items) {
    const std::string n = s["number"].text;
    SCOPED_TRACE("subsystem " + n);
    const std::vector<CsvRecord> manholes = of(manholes_, n), pipes = of(pipes_, n);

    const Json& table = s["manholes"];
    ASSERT_FALSE(table.is_null());
    const std::vector<Json>& rows = table["rows"].items;
    ASSERT_EQ(rows.size(), manholes.size());
    std::set<std::string> want_flooded, want_surcharged;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const CsvRecord& want = manholes[r];
      const std::vector<Json>& cells = rows[r]["cells"].items;
      ASSERT_EQ(cells.size(), table["keys"].items.size());
      EXPECT_EQ(rows[r]["manhole"].text, want.at("manhole"));
      const bool is_flooded = want.at("flooded") == "true";
      if (is_flooded) want_flooded.insert(want.at("manhole"));
      flooded += is_flooded;
      EXPECT_EQ(rows[r]["kind"].text == "flooded", is_flooded) << "manhole " << want.at("manhole");
      for (std::size_t k = 0; k < cells.size(); ++k) {
        const std::string key = table["keys"].items[k].text;
        const std::string what = "manhole " + want.at("manhole") + ", " + key;
        if (key == "name") {
          // The outlet pipe by its manholes: this one, and the pipe's lower end.
          const auto outlet = std::find_if(pipes.begin(), pipes.end(), [&](const CsvRecord& p) {
            return p.at("pipe") == want.at("pipe");
          });
          ASSERT_NE(outlet, pipes.end()) << what;
          const std::string& to = outlet->at("to");
          EXPECT_EQ(cells[k]["text"].text,
                    want.at("manhole") + " \u2192 " + (to == "0" ? "outfall" : to))
              << what;
          continue;
        }
        expect_shown(cells[k]["text"].text, want.at(key), what);
        const std::string& v = want.at(key);
        bool mark = false;
        if (key == "freeboard_ft") mark = !v.empty() && std::stod(v) < kLeastFreeboard;
        if (key == "cover_ft") mark = !v.empty() && std::stod(v) < kLeastCover;
        short_ones += mark;
        if (key == "flooded") mark = is_flooded;
        EXPECT_EQ(cells[k]["marked"].boolean, mark) << what;
        if (mark) {
          EXPECT_GE(std::stoi(cells[k]["weight"].text), 600) << what;
          if (key != "flooded") {
            EXPECT_NE(cells[k]["text"].text.find("\u25bc"), std::string::npos) << what;
          }
        }
      }
    }

    const Json& design = s["design"];
    ASSERT_EQ(design["rows"].items.size(), pipes.size());
    std::size_t column = 0;
    while (column < design["keys"].items.size() &&
           design["keys"].items[column].text != "surcharged")
      ++column;
    ASSERT_LT(column, design["keys"].items.size()) << "no surcharged column";
    for (std::size_t r = 0; r < pipes.size(); ++r) {
      const Json& row = design["rows"].items[r];
      const bool is_surcharged = pipes[r].at("surcharged") == "true";
      if (is_surcharged) want_surcharged.insert(pipes[r].at("pipe"));
      surcharged += is_surcharged;
      const std::string kind = " " + row["kind"].text + " ";
      EXPECT_EQ(kind.find(" surcharged ") != std::string::npos, is_surcharged)
          << "pipe " << pipes[r].at("pipe");
      const Json& cell = row["cells"].items[column];
      EXPECT_EQ(cell["text"].text, is_surcharged ? "yes" : "no");
      EXPECT_EQ(cell["marked"].boolean, is_surcharged);
    }

    std::set<std::string> outlined, ringed;
    for (const Json& p : s["surcharge"].items) outlined.insert(p.text);
    for (const Json& m : s["flooded"].items) ringed.insert(m.text);
    EXPECT_EQ(outlined, want_surcharged);
    EXPECT_EQ(ringed, want_flooded);
  }
  // The case shows each mark at least once.
  EXPECT_GT(flooded, 0);
  EXPECT_GT(short_ones, 0);
  EXPECT_GT(surcharged, 0);
}

// --units si as a reader gets it: the design and manhole tables of the SI
// page, read back from Chromium's DOM, hold the US run's CSV values times
// the factors within the rounding each cell shows; every unit on the page
// and every figure's unit in the SI plan is an SI one.
class SiBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have("chromium"))
      GTEST_SKIP() << "skipped: chromium is not installed (Debian package chromium)";
    dir_ = fresh_dir("browser-si");
    std::ofstream(dir_ / "deck.dat", std::ios::binary) << slurp(source("examples/example.dat"));
    // The flooding rims again, in metres: each the text that reads back as
    // the same float.
    std::string rims = "subsystem,manhole,rim_m,loss_k,tailwater_m\r\n";
    std::string us_rims;  // the example's lines end in LF alone
    for (const std::string& line : lines_of(slurp(source("examples/manholes-flooding.csv"))))
      us_rims += line + "\r\n";
    for (const CsvRow& row : csv_rows(us_rims)) {
      const auto metres = [](const std::string& ft) {
        return ft.empty() ? ft : si::text(std::strtof(ft.c_str(), nullptr), si::kMetresPerFoot);
      };
      rims += row.at("subsystem") + "," + row.at("manhole") + "," + metres(row.at("rim_ft")) + "," +
              row.at("loss_k") + "," + metres(row.at("tailwater_ft")) + "\r\n";
    }
    std::ofstream(dir_ / "rims-m.csv", std::ios::binary) << rims;
    // A reviewer's criteria in SI.
    std::ofstream(dir_ / "criteria-si.json", std::ios::binary)
        << "{\"min_diameter_mm\": 375, \"max_reach_m\": [{\"diameter_mm\": 600, "
           "\"length_m\": 90}, {\"diameter_mm\": 1200, \"length_m\": 150}]}\n";
    const std::string tool = testing::quoted(NIMBO_DESIGN_BINARY);
    const Process us = run_process(
        dir_, tool + " --manholes " + testing::quoted(source("examples/manholes-flooding.csv")) +
                  " --report us.rpt --csv us.csv --manhole-csv us-holes.csv --html us.html "
                  "deck.dat");
    ASSERT_EQ(us.status, 0) << us.err;
    const Process si_run =
        run_process(dir_, tool +
                              " --units si --manholes rims-m.csv --report si.rpt --csv si.csv "
                              "--manhole-csv si-holes.csv --html si.html --svg si.svg "
                              "--criteria criteria-si.json --min-cover 0.6 deck.dat");
    ASSERT_EQ(si_run.status, 0) << si_run.err;
  }
  std::string dom(const std::string& page) {
    const Process dump = run_process(dir_, chromium(dir_) + " --dump-dom " +
                                               testing::quoted("file://" + (dir_ / page).string()));
    EXPECT_EQ(dump.status, 0) << dump.err;
    return dump.out;
  }
  fs::path dir_;
};

// Each cell of the SI table against the US CSV's value of its row and
// column (by the SI name's US one) times the factor.
void expect_si_table(const Table& table, const std::string& us_csv,
                     const std::vector<std::pair<std::string, ColumnUnits>>& faces,
                     const std::string& what) {
  const std::vector<CsvRow> us = csv_rows(us_csv);
  ASSERT_EQ(table.rows.size(), us.size()) << what;
  ASSERT_FALSE(table.keys.empty()) << what;
  long converted = 0;
  for (std::size_t r = 0; r < us.size(); ++r) {
    ASSERT_EQ(table.rows[r].size(), table.keys.size()) << what << " row " << r;
    for (std::size_t k = 0; k < table.keys.size(); ++k) {
      const auto face = std::find_if(faces.begin(), faces.end(), [&](const auto& f) {
        return f.second.si_name == table.keys[k];
      });
      ASSERT_NE(face, faces.end()) << what << ": no SI column " << table.keys[k];
      const std::string& want = us[r].at(face->first);
      std::string got = table.rows[r][k];
      if (const std::size_t mark = got.find("\u00a0\u25bc"); mark != std::string::npos)
        got.erase(mark);
      SCOPED_TRACE(what + " row " + std::to_string(r) + ", " + table.keys[k] + ": " + got);
      if (face->second.quantity == si::Quantity::none || want.empty() ||
          want.find_first_not_of("0123456789.-+e") != std::string::npos)
        continue;  // the same figure as in US units: the US page's tests hold it
      ASSERT_FALSE(got.empty()) << "US CSV " << want;
      const double exact = std::strtod(want.c_str(), nullptr) * si::factor(face->second.quantity);
      EXPECT_NEAR(std::stod(got), exact, shown_tolerance(got) + 1e-9 * std::fabs(exact));
      ++converted;
    }
  }
  EXPECT_GT(converted, 10) << what;
}

TEST_F(SiBrowser, TheTablesHoldTheUsValuesTimesTheFactors) {
  std::vector<std::pair<std::string, ColumnUnits>> pipes, holes;
  for (const OutputColumn& c : output_columns(true))
    pipes.emplace_back(std::string(c.name), column_units(c.id));
  for (std::size_t k = 0; k < manhole_columns().size(); ++k)
    holes.emplace_back(std::string(manhole_columns()[k].name), manhole_column_units(k));
  const std::string si_dom = dom("si.html");
  expect_si_table(design_tables(si_dom), slurp(dir_ / "us.csv"), pipes, "design table");
  expect_si_table(design_tables(si_dom, "manholes"), slurp(dir_ / "us-holes.csv"), holes,
                  "manholes");
  // The US page's tables are read under the US names, the same rows.
  const std::string us_dom = dom("us.html");
  EXPECT_EQ(design_tables(us_dom).rows.size(), design_tables(si_dom).rows.size());
  EXPECT_EQ(design_tables(us_dom).keys.front(), "pipe");

  // Every unit the SI page shows is an SI one, and each US one is shown on
  // the US page.
  const auto units_of = [](const std::string& page) {
    std::set<std::string> units;
    std::size_t at = 0;
    while (true) {
      std::string u = between(page, at, "<span class=\"unit\">", "</span>");
      if (at == std::string::npos) break;
      units.insert(unescaped(u));
    }
    return units;
  };
  EXPECT_EQ(units_of(si_dom),
            (std::set<std::string>{"m", "m/m", "ha", "min", "mm/h", "m\u00b3/s", "mm", "m/s"}));
  EXPECT_EQ(units_of(us_dom),
            (std::set<std::string>{"ft", "ft/ft", "acres", "min", "in/h", "cfs", "in", "ft/s"}));
  // The profile's axes and the criteria's units.
  EXPECT_NE(si_dom.find("elevation, m"), std::string::npos);
  EXPECT_NE(si_dom.find("station, m from the upstream end"), std::string::npos);
  EXPECT_NE(si_dom.find("i = 1524 \u00d7 10^0.2 / (T + 10) mm/h"), std::string::npos);
  for (const std::string_view us_unit : {" ft", " cfs", " in/h", "ft/s", "acres", "\""}) {
    std::size_t at = 0;
    // No figure's unit in the text a reader sees, but in the deck check's
    // findings, which are the check's messages in US units.
    const std::size_t body = si_dom.find("<body");
    const std::string visible =
        strip_tags(si_dom.substr(body, si_dom.find("<section class=\"check\"") - body));
    at = visible.find(std::string("0") + std::string(us_unit));
    EXPECT_EQ(at, std::string::npos)
        << us_unit << " near " << visible.substr(at == std::string::npos ? 0 : at - 40, 80);
  }
}

// The criteria table of the SI page as Chromium lays it out: every row
// under its SI key, the values set in SI (the file's and --min-cover's)
// shown as given, the defaults by the factors, each with its SI unit.
TEST_F(SiBrowser, TheCriteriaTableShowsSiValuesAndUnits) {
  const std::string page = dom("si.html");
  std::map<std::string, std::vector<std::string>> rows;
  std::vector<std::string> keys;
  std::size_t at = page.find("<table class=\"criteria\"");
  ASSERT_NE(at, std::string::npos);
  const std::size_t end = page.find("</table>", at);
  while (true) {
    const std::string key = between(page, at, "<tr data-key=\"", "\"");
    if (at == std::string::npos || at > end) break;
    const std::string row = between(page, at, ">", "</tr>");
    std::vector<std::string> cells;
    std::size_t c = 0;
    while (true) {
      const std::string cell = between(row, c, "<td", "</td>");
      if (c == std::string::npos) break;
      cells.push_back(unescaped(strip_tags("<td" + cell)));
    }
    keys.push_back(key);
    rows[key] = cells;
  }
  EXPECT_EQ(keys, std::vector<std::string>(kSiCriteriaKeys.begin(), kSiCriteriaKeys.end()));
  const std::map<std::string, std::vector<std::string>> want = {
      {"min_cover_m", {"0.6", "m", "set by --min-cover"}},
      {"min_diameter_mm", {"375", "mm", "set by --criteria criteria-si.json"}},
      {"max_reach_m", {"90 up to 600 mm, 150 above", "m", "set by --criteria criteria-si.json"}},
      {"min_freeboard_m", {"0.3048", "m", "a common agency figure"}},  // 1 ft
      {"min_velocity_mps",
       {"0.6096", "m/s", "the program's own warning; agencies commonly ask 2.5 to 3"}},
      {"min_tc_min", {"5", "min", "HEC-22; the shortest duration of most curves"}},
  };
  for (const auto& [key, cells] : want) {
    SCOPED_TRACE(key);
    ASSERT_EQ(rows[key].size(), 4u);
    EXPECT_EQ(std::vector<std::string>(rows[key].begin() + 1, rows[key].end()), cells);
  }
}

TEST_F(SiBrowser, ThePlanRendersWithSiLabels) {
  const std::string svg = slurp(dir_ / "si.svg");
  // Every figure's unit in the labels and tooltips is SI; the standard
  // sizes in mm, with their inch size in the tooltips.
  std::size_t at = 0;
  long labels = 0;
  while (true) {
    const std::string text = between(svg, at, ">", "<");
    if (at == std::string::npos) break;
    for (const std::string_view us_unit : {" ft", " cfs", "in/h", "ft/s", "&quot;"})
      EXPECT_EQ(text.find(us_unit), std::string::npos) << text;
    labels += text.find(" mm") != std::string::npos;
  }
  EXPECT_GT(labels, 10);
  EXPECT_NE(svg.find("457 mm (18 in), peak flow 0.210 m\u00b3/s"), std::string::npos);
  EXPECT_NE(svg.find("91.4 m \u00b7 0.210 m\u00b3/s"), std::string::npos);
  const Process shot =
      run_process(dir_, chromium(dir_) + " --window-size=1400,1100 --screenshot=si-plan.png " +
                            testing::quoted("file://" + (dir_ / "si.svg").string()));
  ASSERT_EQ(shot.status, 0) << shot.err;
  const auto [width, height] = png_size(slurp(dir_ / "si-plan.png"));
  EXPECT_EQ(width, 1400u);
  EXPECT_EQ(height, 1100u);
}

INSTANTIATE_TEST_SUITE_P(Decks, GradeBrowser,
                         ::testing::Values(GradeCase{"example", "examples/example.dat", "",
                                                     "examples/manholes-flooding.csv"},
                                           GradeCase{"tree600", "",
                                                     "--seed 7 --pipes 600 --shape tree", ""}),
                         [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Decks, Browser,
                         ::testing::Values(Case{"example", "examples/example.dat", ""},
                                           Case{"tree600", "",
                                                "--seed 7 --pipes 600 --shape tree"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace nimbo::design::testing
