#include "design/write_deck.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "design/files.hpp"
#include "design/options.hpp"
#include "design/table.hpp"
#include "format/errors.hpp"

namespace nimbo::design {

namespace {

std::string prefix() { return std::string(kProgram) + ": "; }

std::string describe(int err) { return err == ENOTDIR ? "No such directory" : std::strerror(err); }

// The whole file; 0 or the host's error number.
int slurp(FileSystem& fs, const std::string& name, std::string& bytes) {
  std::unique_ptr<InputFile> file;
  if (const int err = fs.open_input(name, file); err != 0) return err;
  char block[65536];
  for (;;) {
    const long n = file->read(block, sizeof block);
    if (n < 0) return static_cast<int>(-n);
    if (n == 0) return 0;
    bytes.append(block, static_cast<std::size_t>(n));
  }
}

// "formula:C1,C2,C3" or "curve:FILE".
struct RainOption {
  bool curve = false;
  std::vector<std::string> constants;
  std::string file;
};
std::optional<RainOption> parse_rain(const std::string& text, std::string& why) {
  RainOption r;
  if (text.starts_with("curve:")) {
    r.curve = true;
    r.file = text.substr(6);
    if (r.file.empty()) why = "--rain curve: needs a file name";
    return why.empty() ? std::optional(r) : std::nullopt;
  }
  if (!text.starts_with("formula:")) {
    why = "--rain takes formula:C1,C2,C3 or curve:FILE, not " + text;
    return std::nullopt;
  }
  std::size_t start = 8;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    r.constants.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (r.constants.size() != 3) {
    why = "--rain formula: needs three constants C1,C2,C3, not " +
          std::to_string(r.constants.size());
    return std::nullopt;
  }
  return r;
}

SourcedCell option_cell(const std::string& option, const std::string& column,
                        const std::string& text) {
  return {option, column, {TableCell::Kind::Text, text, 0}};
}

SourcedCell table_cell(const std::string& source, const std::string& column,
                       const TableCell& cell) {
  return {source, column, cell};
}

// The name's folder, with its separator ("" for the current folder).
std::string folder_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? "" : name.substr(0, slash + 1);
}

// Writes `bytes` to a new file next to `name`; its name, or an error.
int write_temporary(FileSystem& fs, const std::string& name, const std::string& bytes,
                    std::string& temporary) {
  const std::string base = name.substr(folder_of(name).size());
  int err = EEXIST;
  std::unique_ptr<OutputFile> file;
  for (int k = 0; k < 1000 && err == EEXIST; ++k) {
    temporary = folder_of(name) + "." + base + ".part" + (k ? std::to_string(k) : "");
    err = fs.create_new(temporary, file);
  }
  if (err != 0) return err;
  std::string_view rest(bytes);
  while (!rest.empty()) {
    const long n = file->write(rest.data(), rest.size());
    if (n <= 0) {
      file->close();
      fs.remove_file(temporary);
      return n < 0 ? static_cast<int>(-n) : EIO;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (const int closed = file->close(); closed != 0) {
    fs.remove_file(temporary);
    return closed;
  }
  return 0;
}

// True when `name` reaches the file `input_name` opens (another spelling,
// a link), so that the deck put in place there would take its name.
// The name is never opened: a pipe's name would wait there for a writer.
bool reaches(FileSystem& fs, const std::string& input_name, const std::string& name) {
  if (input_name == kStandardStream || name == kStandardStream) return false;
  std::unique_ptr<InputFile> input;
  if (fs.open_input(input_name, input) != 0) return false;
  const std::optional<FileId> a = input->identity(), b = fs.identity_of(name);
  if (a && b) return *a == *b;
  return fs.same_file(*input, name);
}

// "(line N)" in a message, the deck line of another card, becomes that
// card's row.
std::string in_rows(std::string message, const std::vector<LineOrigin>& lines) {
  static constexpr std::string_view kLine = "(line ";
  std::size_t at = 0;
  while ((at = message.find(kLine, at)) != std::string::npos) {
    std::size_t end = at + kLine.size();
    int n = 0;
    while (end < message.size() && message[end] >= '0' && message[end] <= '9' && n < 100000000)
      n = n * 10 + (message[end++] - '0');
    if (end < message.size() && message[end] == ')' && n >= 1 &&
        n <= static_cast<int>(lines.size())) {
      const std::string row = "(row " + std::to_string(lines[static_cast<std::size_t>(n - 1)].row);
      message.replace(at, end - at, row);
      at += row.size();
    } else {
      at = end;
    }
  }
  return message;
}

}  // namespace

std::string located_finding(const CheckFinding& f, const WrittenDeck& deck) {
  const std::vector<LineOrigin>& lines = deck.lines;
  std::string source, columns;
  int row = 0;
  if (f.line >= 1 && f.line <= static_cast<int>(lines.size())) {
    const LineOrigin& line = lines[static_cast<std::size_t>(f.line - 1)];
    source = line.source;
    row = line.row;
    columns = line.column;
    if (f.first_column > 0) {
      // Every field the finding's columns cover, named once each.
      const int last = std::max(f.first_column, f.last_column);
      std::vector<std::string_view> names;
      for (const FieldOrigin& field : deck.fields_of(line)) {
        if (field.last_column < f.first_column || field.first_column > last) continue;
        if (names.empty()) {
          source = field.source;
          row = field.row;
        }
        if (!field.column.empty() &&
            std::find(names.begin(), names.end(), field.column) == names.end())
          names.push_back(field.column);
      }
      if (!names.empty()) {
        columns.clear();
        for (std::size_t k = 0; k < names.size(); ++k) {
          if (k) columns += ',';
          columns += names[k];
        }
      }
    }
  } else if (!lines.empty()) {
    source = lines.back().source;
  }
  CellFault at{source, row, columns, ""};
  at.message = (f.severity == CheckFinding::Severity::Warning ? "warning: " : "") +
               in_rows(f.message, lines) + (f.stops_design ? "; the design run stops here" : "");
  return at.text();
}

int write_deck(const WriteDeckRequest& request, Console& console, FileSystem& fs) {
  auto refuse = [&](const std::string& why) {
    console.write_err(prefix() + why + "; nothing written\n");
    return kExitError;
  };
  // Standard input is read a console line at a time, of at most 132
  // characters: too short for a table's rows, so a table is always a file.
  const std::string curve_stdin = "curve:" + std::string(kStandardStream);
  if (request.table == kStandardStream || (request.rain && *request.rain == curve_stdin)) {
    return refuse("a table or curve cannot be standard input (-), whose lines end at 132 "
                  "characters; name a file (/dev/stdin reads standard input as one)");
  }
  const bool to_stdout = request.deck == kStandardStream;
  if (request.deck == request.table && !to_stdout)
    return refuse("--write-deck " + request.deck + ": it is the table");

  std::optional<RainOption> rain_option;
  if (request.rain) {
    std::string why;
    rain_option = parse_rain(*request.rain, why);
    if (!rain_option) return refuse(why);
    if (rain_option->curve && rain_option->file == request.deck && !to_stdout)
      return refuse("--write-deck " + request.deck + ": it is the curve file");

    if (!rain_option->curve && !request.return_period)
      return refuse("--rain formula: needs --return-period YEARS");
  }

  std::string table_bytes;
  if (const int err = slurp(fs, request.table, table_bytes); err != 0)
    return refuse(request.table + ": " + describe(err));
  if (reaches(fs, request.table, request.deck))
    return refuse("--write-deck " + request.deck + ": it is the table " + request.table);
  const Table table = read_table(table_bytes);
  std::string().swap(table_bytes);  // the cells hold their own text
  std::vector<CellFault> faults;
  for (const TableProblem& p : table.problems)
    faults.push_back({request.table, p.row, p.column, p.message});

  // The rainfall: from the command line, or the JSON table's own.
  RainCells rain;
  if (rain_option) {
    if (request.return_period)
      rain.return_period = option_cell("--return-period", "", *request.return_period);
    if (rain_option->curve) {
      rain.c1 = option_cell("--rain", "C1", "0");
      rain.c2 = option_cell("--rain", "C2", "0");
      rain.c3 = option_cell("--rain", "C3", "0");
      std::string curve_bytes;
      if (const int err = slurp(fs, rain_option->file, curve_bytes); err != 0)
        return refuse(rain_option->file + ": " + describe(err));
      if (reaches(fs, rain_option->file, request.deck))
        return refuse("--write-deck " + request.deck + ": it is the curve file " +
                      rain_option->file);
      CurveTable curve = read_curve_table(curve_bytes);
      for (const TableProblem& p : curve.problems)
        faults.push_back({rain_option->file, p.row, p.column, p.message});
      rain.curve = true;
      rain.curve_source = rain_option->file;
      rain.curve_row = 0;
      rain.points = std::move(curve.points);
    } else {
      rain.c1 = option_cell("--rain", "C1", rain_option->constants[0]);
      rain.c2 = option_cell("--rain", "C2", rain_option->constants[1]);
      rain.c3 = option_cell("--rain", "C3", rain_option->constants[2]);
    }
  } else if (table.json && table.rainfall) {
    const TableRainfall& r = *table.rainfall;
    const std::string& t = request.table;
    rain.return_period = request.return_period
                             ? option_cell("--return-period", "", *request.return_period)
                             : table_cell(t, "rainfall.return_period_years", r.return_period);
    rain.c1 = table_cell(t, "rainfall.c1", r.c1);
    rain.c2 = table_cell(t, "rainfall.c2", r.c2);
    rain.c3 = table_cell(t, "rainfall.c3", r.c3);
    rain.curve = r.has_curve;
    rain.curve_source = t;
    rain.curve_row = r.curve_row;
    rain.points = r.curve;
    // Named as --json names them.
    rain.duration_column = "rainfall.curve.duration_min";
    rain.intensity_column = "rainfall.curve.intensity_in_per_h";
  } else if (table.problems.empty()) {
    return refuse(table.json ? request.table + ": the table holds no rainfall; give --rain"
                             : "a CSV table needs --rain formula:C1,C2,C3 or --rain curve:FILE");
  }
  WrittenDeck deck;
  if (table.problems.empty()) {
    deck = build_deck(table, request.table, rain);
    faults.insert(faults.end(), deck.faults.begin(), deck.faults.end());
  }
  if (!faults.empty()) {
    std::string text;
    for (const CellFault& f : faults) text += f.text() + "\n";
    text += prefix() + std::to_string(faults.size()) +
            (faults.size() == 1 ? " fault" : " faults") + " in the table; nothing written\n";
    console.write_err(text);
    return kExitError;
  }

  // Checked before it is kept; kept even with faults, for the user to see.
  const CheckListing listing = check_findings(deck.bytes);
  if (to_stdout) {
    if (!console.write_out(deck.bytes)) return refuse("standard output: the deck cannot be written");
  } else {
    std::string temporary;
    if (const int err = write_temporary(fs, request.deck, deck.bytes, temporary); err != 0)
      return refuse(request.deck + ": " + describe(err));
    if (const int err = fs.rename_file(temporary, request.deck); err != 0) {
      fs.remove_file(temporary);
      return refuse(request.deck + ": " + describe(err));
    }
  }

  std::string text;
  for (const CheckFinding& f : listing.findings) text += located_finding(f, deck) + "\n";
  const long faults_found = listing.counts.faults, warnings_found = listing.counts.warnings;
  text += prefix() + "wrote " + (to_stdout ? std::string("the deck to standard output") : request.deck) + ": " + std::to_string(table.subsystems.size()) +
          (table.subsystems.size() == 1 ? " subsystem, " : " subsystems, ") +
          std::to_string(deck.pipes) + (deck.pipes == 1 ? " pipe; " : " pipes; ") +
          std::to_string(faults_found) + (faults_found == 1 ? " fault, " : " faults, ") +
          std::to_string(warnings_found) + (warnings_found == 1 ? " warning" : " warnings");
  if (listing.counts.unlisted() > 0)
    text += " (" + std::to_string(listing.counts.unlisted()) + " not listed)";
  console.write_err(text + "\n");
  return faults_found > 0 ? kExitStopped : kExitDesigned;
}

}  // namespace nimbo::design
