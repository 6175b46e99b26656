// The HTML report as a reader gets it, in headless Chromium: the DOM the
// browser builds holds the design table cell for cell as the CSV gives the
// values, a screenshot comes out at the window's size, and the printed PDF
// has landscape pages with each subsystem starting one (pdftoppm turns the
// first page into a picture, pdftotext reads the pages).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <map>

#include "tests/design/support.hpp"

namespace nimbo::design::testing {
namespace {

bool have(const char* command) {
  return std::system(("command -v " + std::string(command) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string chromium(const fs::path& dir) {
  // The sandbox cannot start as root (as on CI); a user's run keeps it.
  return "chromium --headless --disable-gpu --no-first-run --disable-background-networking "
         "--disable-component-update --disable-sync --user-data-dir=" +
         testing::quoted((dir / "profile").string()) + (geteuid() == 0 ? " --no-sandbox" : "");
}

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

// The design tables of the DOM as Chromium serialised it.
Table design_tables(const std::string& dom) {
  Table t;
  std::size_t at = 0;
  while (true) {
    std::string table = between(dom, at, "<table class=\"design\">", "</table>");
    if (at == std::string::npos) break;
    if (t.keys.empty()) {
      std::size_t h = 0;
      while (true) {
        std::string key = between(table, h, "data-key=\"", "\"");
        if (h == std::string::npos) break;
        t.keys.push_back(key);
      }
    }
    std::size_t r = table.find("<tbody>");
    while (true) {
      std::string row = between(table, r, "<tr", "</tr>");
      if (r == std::string::npos) break;
      std::vector<std::string> cells;
      std::size_t c = 0;
      while (true) {
        std::string cell = between(row, c, "<td>", "</td>");
        if (c == std::string::npos) break;
        cells.push_back(strip_tags(cell));
      }
      t.rows.push_back(cells);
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

unsigned long be32(const std::string& png, std::size_t at) {
  unsigned long v = 0;
  for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(png[at + k]);
  return v;
}

// Width and height of a PNG, or {0, 0} when it is not one.
std::pair<unsigned long, unsigned long> png_size(const std::string& png) {
  if (png.size() < 24 || png.substr(0, 8) != "\x89PNG\r\n\x1a\n" || png.substr(12, 4) != "IHDR")
    return {0, 0};
  return {be32(png, 16), be32(png, 20)};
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
    const Process p = run_process(dir_, testing::quoted(NIMBO_DESIGN_BINARY) +
                                            " --report out.rpt --csv out.csv --json out.json "
                                            "--html out.html --title 'Browser check' deck.dat");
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

TEST_P(Browser, TakesAScreenshotAtTheWindowsSize) {
  const Process shot =
      run_process(dir_, chromium(dir_) + " --window-size=1280,900 --screenshot=shot.png " +
                            testing::quoted(page_));
  ASSERT_EQ(shot.status, 0) << shot.err;
  EXPECT_EQ(png_size(slurp(dir_ / "shot.png")), std::make_pair(1280ul, 900ul));
}

TEST_P(Browser, PrintsLandscapePagesEachSubsystemStartingOne) {
  const Process print =
      run_process(dir_, chromium(dir_) + " --no-pdf-header-footer --print-to-pdf=page.pdf " +
                            testing::quoted(page_));
  ASSERT_EQ(print.status, 0) << print.err;
  const Process first =
      run_process(dir_, "pdftoppm -png -f 1 -l 1 -r 50 -singlefile page.pdf first");
  ASSERT_EQ(first.status, 0) << first.err;
  const auto [w, h] = png_size(slurp(dir_ / "first.png"));
  EXPECT_GT(w, h);  // landscape

  const Process text = run_process(dir_, "pdftotext -layout page.pdf -");
  ASSERT_EQ(text.status, 0) << text.err;
  std::vector<std::string> starts;  // the first line of text of each page
  std::size_t from = 0;
  while (from < text.out.size()) {
    std::size_t end = text.out.find('\f', from);
    if (end == std::string::npos) end = text.out.size();
    const std::string pg = text.out.substr(from, end - from);
    const std::size_t a = pg.find_first_not_of(" \n");
    starts.push_back(a == std::string::npos ? "" : pg.substr(a, pg.find('\n', a) - a));
    from = end + 1;
  }
  ASSERT_FALSE(starts.empty());
  EXPECT_EQ(starts[0].find("Browser check"), 0u) << starts[0];
  const std::vector<std::string> csv = lines_of(slurp(dir_ / "out.csv"));
  std::vector<std::string> subsystems;
  for (std::size_t k = 1; k < csv.size(); ++k) {
    const std::string n = csv[k].substr(0, csv[k].find(','));
    if (subsystems.empty() || subsystems.back() != n) subsystems.push_back(n);
  }
  for (const std::string& n : subsystems) {
    const std::string heading = "Subsystem " + n;
    EXPECT_TRUE(std::any_of(starts.begin(), starts.end(),
                            [&](const std::string& s) { return s == heading; }))
        << heading << " starts no page";
  }
}

INSTANTIATE_TEST_SUITE_P(Decks, Browser,
                         ::testing::Values(Case{"example", "examples/example.dat", ""},
                                           Case{"tree600", "",
                                                "--seed 7 --pipes 600 --shape tree"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace nimbo::design::testing
