// What the nimbo-design tests share: the decks to run, in-process runs of
// both programs, and runs of the built programs as processes.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/nimbo_design.hpp"
#include "support/files.hpp"
#include "support/memory_platform.hpp"
#include "support/session.hpp"
#include "support/stored_decks.hpp"
#include "views/svg_plan.hpp"
#include "views/text_out.hpp"

namespace nimbo::design::testing {

namespace fs = std::filesystem;

using nimbo::testing::all_decks;
using nimbo::testing::fresh_dir;
using nimbo::testing::lines_of;
using nimbo::testing::slurp;
using nimbo::testing::source;

// A deck made by the deck generator, for networks of every size.
inline std::string generated_deck(const std::string& options) {
  const fs::path out =
      fs::temp_directory_path() / ("nimbo-design-gen-" + std::to_string(getpid()) + ".dat");
  const std::string cmd =
      std::string("'") + NIMBO_GENDECK_BINARY + "' " + options + " --out '" + out.string() + "'";
  if (std::system(cmd.c_str()) != 0) return "";
  std::string deck = slurp(out);
  fs::remove(out);
  return deck;
}

// The generated decks the tests run besides the fixtures.
struct Generated {
  const char* name;
  const char* options;
};
inline const std::vector<Generated> kGenerated = {
    {"tree600", "--seed 7 --pipes 600 --shape tree"},
    {"curve3x200", "--seed 11 --subsystems 3 --pipes 200 --rain curve"},
    {"shuffled300", "--seed 5 --pipes 300 --order shuffled"},
    {"fan100", "--seed 2 --pipes 100 --shape fan"},
    {"decimals3x150", "--seed 13 --subsystems 3 --pipes 150 --decimals 3"},
};

// nimbo-design in-process on a file system held in memory.
struct ToolRun {
  nimbo::testing::ScriptedConsole console;
  nimbo::testing::MemoryFileSystem fs;
  int status = -1;
  int run(std::vector<std::string> args) {
    status = nimbo_design(args, console, fs);
    return status;
  }
  const std::string& file(const std::string& name) { return fs.files[name]; }
};

// nimbo-design on `deck` with every output, in-process.
inline ToolRun design_all(const std::string& deck, bool listing) {
  ToolRun t;
  t.fs.files["deck.dat"] = deck;
  std::vector<std::string> args = {"--report", "out.rpt", "--csv",   "out.csv", "--json",
                                   "out.json", "--svg",   "out.svg", "deck.dat"};
  if (listing) args.insert(args.begin(), "--listing");
  t.run(args);
  return t;
}

// An output's text kept in memory.
class StringOut final : public TextOut {
 public:
  void put(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The SVG of a deck's subsystems and end, made in memory.
inline std::string svg_of(const std::string& deck, const RunOutcome& end,
                          const std::vector<Subsystem>& subsystems = {}) {
  StringOut out;
  SvgWriter svg(out, deck, memory_scratch(), memory_scratch());
  for (const Subsystem& s : subsystems) svg.subsystem(s);
  svg.end(end);
  return out.text();
}

// A process run: its exit status and what it wrote to each stream.
struct Process {
  int status = -1;
  std::string out, err;
};

inline Process run_process(const fs::path& dir, const std::string& command,
                           const std::string& input = "") {
  const fs::path in = dir / ".stdin", out = dir / ".stdout", err = dir / ".stderr";
  std::ofstream(in, std::ios::binary) << input;
  const std::string cmd = "cd '" + dir.string() + "' && " + command + " < '" + in.string() +
                          "' > '" + out.string() + "' 2> '" + err.string() + "'";
  const int raw = std::system(cmd.c_str());
  Process p{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
  fs::remove(in);
  fs::remove(out);
  fs::remove(err);
  return p;
}

inline std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Headless Chromium for a page's DOM, print or screenshot, its profile in
// `dir`. The sandbox cannot start as root (as on CI); a user's run keeps it.
inline std::string chromium(const fs::path& dir) {
  return "chromium --headless --disable-gpu --no-first-run --disable-background-networking "
         "--disable-component-update --disable-sync --user-data-dir=" +
         quoted((dir / "profile").string()) + (geteuid() == 0 ? " --no-sandbox" : "");
}

// Whether a command is on the PATH.
inline bool have(const std::string& command) {
  return std::system(("command -v " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// Width and height of a PNG, from its header, or {0, 0} when it is not one.
inline std::pair<unsigned long, unsigned long> png_size(const std::string& png) {
  if (png.size() < 24 || png.substr(0, 8) != "\x89PNG\r\n\x1a\n" || png.substr(12, 4) != "IHDR")
    return {0, 0};
  const auto be32 = [&](std::size_t at) {
    unsigned long v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(png[at + k]);
    return v;
  };
  return {be32(16), be32(20)};
}

// A run of the programs in a folder of its own, as a row of a table: shell
// commands to set the folder up, the run (with $T for nimbo-design and $N
// for nimbo), its exit status, text its standard error must hold, and a
// shell test of the folder afterwards that must succeed.
struct ProcessCase {
  const char* what;
  std::string setup;
  std::string run;
  int status;
  std::string err;  // empty: anything
  std::string after;
};

// Runs each case in a fresh folder holding `files`.
inline void run_cases(const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& files,
                      const std::vector<ProcessCase>& cases, const std::string& input = "") {
  const std::string tools =
      "T=" + quoted(NIMBO_DESIGN_BINARY) + " N=" + quoted(NIMBO_BINARY) + "; ";
  for (const ProcessCase& c : cases) {
    const fs::path d = fresh_dir(name);
    for (const auto& [file, bytes] : files) std::ofstream(d / file, std::ios::binary) << bytes;
    const Process set = run_process(d, tools + "(" + c.setup + ")");
    ASSERT_EQ(set.status, 0) << c.what << ": " << set.err;
    // In parentheses: the run's own redirections come before the test's.
    const Process p = run_process(d, tools + "(" + c.run + ")", input);
    EXPECT_EQ(p.status, c.status) << c.what << ": " << p.err;
    EXPECT_NE(p.err.find(c.err), std::string::npos) << c.what << ": " << p.err;
    const Process after = run_process(d, "(" + c.after + ")");
    EXPECT_EQ(after.status, 0) << c.what << ": " << c.after << ": " << after.out << after.err;
    fs::remove_all(d);
  }
}

// A CSV output's rows as records by column name; the outputs' cells hold
// no quoted commas where these are used (numbers, flags, regimes).
using CsvRecord = std::map<std::string, std::string>;
inline std::vector<CsvRecord> csv_records(const std::string& text) {
  const auto split = [](const std::string& line) {
    std::vector<std::string> cells(1);
    for (const char c : line) {
      if (c == ',')
        cells.emplace_back();
      else
        cells.back() += c;
    }
    return cells;
  };
  std::vector<CsvRecord> out;
  const std::vector<std::string> lines = lines_of(text);
  if (lines.empty()) return out;
  const std::vector<std::string> header = split(lines[0]);
  for (std::size_t k = 1; k < lines.size(); ++k) {
    const std::vector<std::string> cells = split(lines[k]);
    CsvRecord r;
    for (std::size_t c = 0; c < header.size() && c < cells.size(); ++c) r[header[c]] = cells[c];
    out.push_back(std::move(r));
  }
  return out;
}

// A manholes table for the manholes of a --manhole-csv run, the rims set
// off their water surfaces so that some flood (every 7th), some keep less
// than a foot of freeboard (every 5th) and the rest some feet; every 11th
// gets no row and so no rim. A manhole without a water surface gets a rim
// 3 ft over its crown.
inline std::string rims_for(const std::string& manhole_csv) {
  std::string table = "subsystem,manhole,rim_ft\n";
  std::size_t k = 0;
  for (const CsvRecord& m : csv_records(manhole_csv)) {
    ++k;
    if (k % 11 == 5) continue;
    const std::string& ws = m.at("water_surface_ft");
    const double rim = ws.empty()   ? std::stod(m.at("crown_ft")) + 3
                       : k % 7 == 3 ? std::stod(ws) - 0.25
                       : k % 5 == 1 ? std::stod(ws) + 0.6
                                    : std::stod(ws) + 3.5;
    char cell[32];
    std::snprintf(cell, sizeof cell, "%.2f", rim);
    table += m.at("subsystem") + "," + m.at("manhole") + "," + cell + "\n";
  }
  return table;
}

// A name usable as a test name.
inline std::string test_name(std::string s) {
  s = s.substr(s.rfind('/') + 1);
  for (char& c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return s;
}

}  // namespace nimbo::design::testing
