#include "cli/write_deck.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>

#include "cli/files.hpp"
#include "cli/messages.hpp"
#include "cli/options.hpp"
#include "format/errors.hpp"
#include "format/interrupt.hpp"
#include "tables/pipe_sort.hpp"
#include "tables/table_reader.hpp"
#include "work/workers.hpp"

namespace nimbo::design {

namespace {

std::string prefix() { return std::string(kProgram) + ": "; }

std::string describe(int err) { return host_reason(err); }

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
    why =
        "--rain formula: needs three constants C1,C2,C3, not " + std::to_string(r.constants.size());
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
std::string folder_of(const FileSystem& fs, const std::string& name) {
  const std::size_t slash = name.find_last_of(fs.folder_separators());
  return slash == std::string::npos ? "" : name.substr(0, slash + 1);
}

// True when `name` reaches the file `input` (opened as `input_name`) is
// (another spelling, a link), so that the deck put in place there would
// take its name. Neither name is opened again: a pipe's name would wait
// there for a writer.
bool reaches(FileSystem& fs, const InputFile& input, const std::string& input_name,
             const std::string& name) {
  if (input_name == kStandardStream || name == kStandardStream) return false;
  const std::optional<FileId> a = input.identity(), b = fs.identity_of(name);
  if (a && b) return *a == *b;
  return fs.same_file(input, name);
}

// Why a deck is never put in place under `name`: something other than a
// file or a link stands there (a device, as root, would itself be
// replaced). Empty when nothing keeps it out.
std::string never_replaced(FileSystem& fs, const std::string& name) {
  const char* what = nullptr;
  switch (fs.kind_of(name)) {
    case NameKind::Nothing:
    case NameKind::File:
    case NameKind::Link:
      return "";
    case NameKind::Folder:
      what = "a folder";
      break;
    case NameKind::Pipe:
      what = "a pipe";
      break;
    case NameKind::Device:
      what = "a device";
      break;
    case NameKind::Other:
      what = "not a file";
      break;
  }
  return "--write-deck " + name + ": it is " + what + ", and a deck replaces only a file or a link";
}

// A deck that standard output took only part of: how much of it went
// out, so that a partial deck is never taken for none.
int cut_short(Console& console, std::optional<std::uint64_t> before, std::size_t size) {
  end_if_interrupted();
  const std::optional<std::uint64_t> after = console.out_bytes();
  const int err = console.out_error();
  std::string text = prefix() + "standard output: " + (err ? describe(err) : "cannot be written");
  if (before && after && *after == *before) {
    text += "; nothing written";
  } else if (before && after) {
    text += "; the deck cut short there after " + std::to_string(*after - *before) + " of its " +
            std::to_string(size) + " bytes";
  } else {
    text += "; the deck there may be cut short";
  }
  console.write_err(text + "\n");
  return kExitError;
}

std::string reached_kind(NameKind kind) {
  switch (kind) {
    case NameKind::Nothing:
      return "nothing";
    case NameKind::Folder:
      return "a folder";
    case NameKind::Pipe:
      return "a pipe";
    case NameKind::Device:
      return "a device";
    default:
      return "not a file";
  }
}

// Where each line of a written deck came from, by line number (1-based).
class Origins {
 public:
  virtual ~Origins() = default;
  virtual int count() const = 0;
  virtual LineOrigin at(int line) const = 0;
  virtual std::vector<FieldOrigin> fields_of(const LineOrigin& line) const = 0;
};

class WholeOrigins : public Origins {
 public:
  explicit WholeOrigins(const WrittenDeck& deck) : deck_(deck) {}
  int count() const override { return static_cast<int>(deck_.lines.size()); }
  LineOrigin at(int line) const override { return deck_.lines[static_cast<std::size_t>(line - 1)]; }
  std::vector<FieldOrigin> fields_of(const LineOrigin& line) const override {
    return deck_.fields_of(line);
  }

 private:
  const WrittenDeck& deck_;
};

// "(line N)" in a message, the deck line of another card, becomes that
// card's row.
std::string in_rows(std::string message, const Origins& lines) {
  static constexpr std::string_view kLine = "(line ";
  std::size_t at = 0;
  while ((at = message.find(kLine, at)) != std::string::npos) {
    std::size_t end = at + kLine.size();
    int n = 0;
    while (end < message.size() && message[end] >= '0' && message[end] <= '9' && n < 100000000)
      n = n * 10 + (message[end++] - '0');
    if (end < message.size() && message[end] == ')' && n >= 1 && n <= lines.count()) {
      const std::string row = "(row " + std::to_string(lines.at(n).row);
      message.replace(at, end - at, row);
      at += row.size();
    } else {
      at = end;
    }
  }
  return message;
}

// The place of a finding in the table's terms, its message with the deck
// lines it names made rows.
CellFault located_cell(const CheckFinding& f, const Origins& lines) {
  std::string source, columns;
  int row = 0;
  if (f.line >= 1 && f.line <= lines.count()) {
    const LineOrigin line = lines.at(f.line);
    source = line.source;
    row = line.row;
    columns = line.column;
    if (f.first_column > 0) {
      // Every field the finding's columns cover, named once each.
      const int last = std::max(f.first_column, f.last_column);
      std::vector<std::string_view> names;
      for (const FieldOrigin& field : lines.fields_of(line)) {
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
  } else if (lines.count() > 0) {
    source = lines.at(lines.count()).source;
  }
  return CellFault{source, row, columns, in_rows(f.message, lines)};
}

std::string located(const CheckFinding& f, const Origins& lines) {
  CellFault at = located_cell(f, lines);
  at.message = (f.severity == CheckFinding::Severity::Warning ? "warning: " : "") + at.message +
               (f.stops_design ? "; the design run stops here" : "");
  return at.text();
}

// The deck's bytes handed, as they are written, to its check on another
// thread, which reads them as it would read the file: at most kHeld blocks
// wait, so that the writing waits for the check rather than hold the deck.
class DeckFeed final : public InputFile {
 public:
  // The writer's: the next bytes of the deck (dropped once the check ended).
  void give(std::string_view bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return blocks_.size() < kHeld || ended_; });
    if (ended_ || closed_) return;
    blocks_.emplace_back(bytes);
    ready_.notify_one();
  }
  // The writer's: no more bytes; what is waiting is still read.
  void close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }
  // The check's: it reads no more.
  void end() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    room_.notify_all();
  }
  long read(char* buffer, std::size_t n) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return !blocks_.empty() || closed_; });
    if (blocks_.empty()) return 0;
    const std::string& front = blocks_.front();
    const std::size_t k = std::min(n, front.size() - taken_);
    std::memcpy(buffer, front.data() + taken_, k);
    taken_ += k;
    if (taken_ == front.size()) {
      blocks_.pop_front();
      taken_ = 0;
      room_.notify_one();
    }
    return static_cast<long>(k);
  }

 private:
  static constexpr std::size_t kHeld = 4;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<std::string> blocks_;
  std::size_t taken_ = 0;  // of the first block's bytes
  bool closed_ = false, ended_ = false;
};

// The deck written straight to its file as the cards are made, with no
// more of its lines' origins kept than a subsystem's first line and the
// runs of its pipes whose rows lie a constant step apart (1 in a CSV or a
// compact JSON, the lines of a pipe's object in a pretty-printed one).
class StreamedDeck : public DeckLines, public Origins {
 public:
  // No file: the cards go nowhere. `units` those of the table's names.
  StreamedDeck(OutputFile* file, Units units) : file_(file) { head_.units = units; }
  // The bytes written are handed to `feed` as well.
  void feed_to(DeckFeed* feed) { feed_ = feed; }

  void line(std::string_view text, const LineOrigin& origin,
            const std::vector<FieldOrigin>& own_fields) override {
    ++lines_;
    if (error_ == 0) {
      buffer_ += text;
      buffer_ += "\r\n";
      if (buffer_.size() >= kBlock) flush();
    }
    if (origin.card == LineOrigin::Card::Own && origin.column == "subsystem") {
      subsystems_.push_back({lines_, origin.source, origin.row});
      run_open_ = false;
    } else if (origin.card == LineOrigin::Card::Own) {
      LineOrigin o = origin;
      o.first_field = static_cast<std::uint32_t>(head_.fields.size());
      head_.fields.insert(head_.fields.end(), own_fields.begin(), own_fields.end());
      head_.lines.push_back(o);
    } else if (origin.card == LineOrigin::Card::Node1) {
      bool follows = false;
      if (run_open_) {
        Run& run = runs_.back();
        const int k = (lines_ - run.first_line) / 2;  // the pipe's place in the run
        if (k == 1) run.step = origin.row - run.first_row;
        follows = origin.row == run.row_of(k);
      }
      if (!follows) runs_.push_back({lines_, origin.row, 0});
      run_open_ = true;
    }
  }
  // 0, or the errno of a write that failed.
  int flush() {
    if (feed_ && error_ == 0 && !buffer_.empty()) feed_->give(buffer_);
    std::string_view rest(buffer_);
    while (error_ == 0 && !rest.empty()) {
      const long n =
          file_ ? file_->write(rest.data(), rest.size()) : static_cast<long>(rest.size());
      if (n <= 0)
        error_ = n < 0 ? static_cast<int>(-n) : EIO;
      else
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    buffer_.clear();
    return error_;
  }

  int count() const override { return lines_; }
  LineOrigin at(int line) const override {
    if (line <= static_cast<int>(head_.lines.size()))
      return head_.lines[static_cast<std::size_t>(line - 1)];
    const auto sub =
        std::prev(std::upper_bound(subsystems_.begin(), subsystems_.end(), line,
                                   [](int n, const Subsystem& s) { return n < s.first_line; }));
    if (sub->first_line == line)
      return {sub->source, sub->row, "subsystem", LineOrigin::Card::Own, 0, 0};
    const auto run = std::prev(std::upper_bound(
        runs_.begin(), runs_.end(), line, [](int n, const Run& r) { return n < r.first_line; }));
    const int offset = line - run->first_line;
    return {sub->source, run->row_of(offset / 2),
            "",          offset % 2 ? LineOrigin::Card::Node2 : LineOrigin::Card::Node1,
            0,           0};
  }
  std::vector<FieldOrigin> fields_of(const LineOrigin& line) const override {
    return head_.fields_of(line);
  }

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  struct Subsystem {
    int first_line;
    std::string_view source;
    int row;
  };
  // Pipes whose node cards follow one another from `first_line`, the k-th
  // of them on row first_row + k * step.
  struct Run {
    int first_line, first_row;
    int step;  // set by the run's second pipe
    int row_of(int k) const {
      return static_cast<int>(first_row + static_cast<long long>(k) * step);
    }
  };
  OutputFile* file_;
  DeckFeed* feed_ = nullptr;
  std::string buffer_;
  int error_ = 0;
  int lines_ = 0;
  WrittenDeck head_;  // the run card and the curve cards, with their fields
  std::vector<Subsystem> subsystems_;
  std::vector<Run> runs_;
  bool run_open_ = false;
};

// The findings of the check in the table's terms, as they come.
class LocatingSink : public CheckSink {
 public:
  explicit LocatingSink(const Origins& origins) : origins_(origins) {}
  void finding(const CheckFinding& f) override { text += located(f, origins_) + "\n"; }
  std::string text;

 private:
  const Origins& origins_;
};

// A new file next to `name`: its name, or an error.
int create_temporary(FileSystem& fs, const std::string& name, std::unique_ptr<OutputFile>& file,
                     std::string& temporary) {
  const std::string base = name.substr(folder_of(fs, name).size());
  int err = EEXIST;
  for (int k = 0; k < 1000 && err == EEXIST; ++k) {
    temporary = folder_of(fs, name) + "." + base + ".part" + (k ? std::to_string(k) : "");
    err = fs.create_new(temporary, file);
  }
  return err;
}

// The temporary deck until it is put in place: closed and removed on any
// other way out, the end of a run for a signal among them. A name that
// could not be created is never removed: it is someone else's.
class Temporary {
 public:
  explicit Temporary(FileSystem& fs) : fs_(fs) {}
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() { drop(); }

  // A new file next to `deck`: 0 or errno.
  int create(const std::string& deck) {
    std::string name;
    const int err = create_temporary(fs_, deck, file_, name);
    if (err == 0) name_ = std::move(name);
    return err;
  }
  OutputFile* file() { return file_.get(); }
  const std::string& name() const { return name_; }
  // 0 or errno.
  int close() {
    const int err = file_ ? file_->close() : 0;
    file_.reset();
    return err;
  }
  // 0 or errno; the file is the deck's from then on.
  int put_in_place(const std::string& deck) {
    const int err = fs_.rename_file(name_, deck);
    if (err == 0) name_.clear();
    return err;
  }
  void drop() {
    close();
    if (!name_.empty()) fs_.remove_file(name_);
    name_.clear();
  }

 private:
  FileSystem& fs_;
  std::unique_ptr<OutputFile> file_;
  std::string name_;
};

// The file a deck replaces, held locked from the first look at it to the
// rename: a report run that opens it meanwhile finds it in use, and one
// that holds it already keeps the deck out.
struct DeckTarget {
  std::string target;                  // DECK, or the file a link DECK leads to
  std::unique_ptr<OutputFile> locked;  // none while no file is there
  std::optional<unsigned> mode;        // of the file replaced, for the new one
};

// Locks `place.target` when a file is there. Empty, or why not.
std::string lock_place(FileSystem& fs, const std::string& deck, DeckTarget& place) {
  if (fs.kind_of(place.target) != NameKind::File) return "";
  const int err = fs.open_output(place.target, place.locked);
  if (err == EWOULDBLOCK) return deck + ": " + describe(EWOULDBLOCK);
  if (err == EACCES || err == EPERM || err == EROFS)
    return deck + ": read-only, and a read-only deck is never replaced";
  if (err != 0) return deck + ": " + describe(err);
  place.mode = place.locked->mode();
  if (place.mode && (*place.mode & 0222) == 0)
    return deck + ": read-only, and a read-only deck is never replaced";
  return "";
}

// Where the deck goes, or why it does not. A link keeps its place and the
// file it leads to is replaced; a link to anything but a file (a device, a
// pipe: /dev/stdout) or to nothing is left alone. A temporary file of an
// earlier run next to it is removed when no run holds it (that run was
// killed), and is a deck in use when one does.
std::string find_place(FileSystem& fs, Console& console, const std::string& deck,
                       DeckTarget& place) {
  place.target = deck;
  if (fs.kind_of(deck) == NameKind::Link) {
    const NameKind reached = fs.kind_reached(deck);
    if (reached != NameKind::File)
      return "--write-deck " + deck + ": it is a link to " + reached_kind(reached) +
             ", and a deck replaces only a file (- is standard output)";
    if (const int err = fs.resolve_links(deck, place.target); err != 0)
      return deck + ": " + describe(err);
  } else if (std::string why = never_replaced(fs, deck); !why.empty()) {
    return why;
  }
  const std::string folder = folder_of(fs, place.target);
  const std::string base = "." + place.target.substr(folder.size()) + ".part";
  for (int k = 0; k < 1000; ++k) {
    const std::string left = folder + base + (k ? std::to_string(k) : "");
    if (fs.kind_of(left) != NameKind::File) break;
    std::unique_ptr<OutputFile> file;
    const int err = fs.open_output(left, file);
    if (err == EWOULDBLOCK) return deck + ": " + describe(EWOULDBLOCK) + ", which writes " + left;
    file.reset();
    if (err == 0 && fs.remove_file(left) == 0)
      console.write_err(prefix() + "removed " + left +
                        ", left by an earlier run that was cut short\n");
  }
  return lock_place(fs, deck, place);
}

// What the first reading of a table learns of each subsystem, enough to
// write its card 3 before its pipes.
struct SubsystemIndex {
  int row = 0;  // card 3's origin
  int pipes = 0;
  int excess_row = 0;  // the first pipe past what a subsystem may have
};

class Indexer : public TableVisitor {
 public:
  explicit Indexer(std::vector<SubsystemIndex>& index) : index_(index) {}
  void subsystem(std::size_t, int row) override { index_.push_back({row, 0, 0}); }
  bool pipe(std::size_t i, const TablePipe& pipe) override {
    grouped_ = grouped_ && i >= last_;
    last_ = i;
    SubsystemIndex& s = index_[i];
    if (s.pipes == kMaxPipesPerSubsystem) s.excess_row = pipe.row;
    ++s.pipes;
    return true;
  }
  // True when each subsystem's rows come together.
  bool grouped() const { return grouped_; }
  bool wants_cells() const override { return false; }  // the rows are counted, no more

 private:
  std::vector<SubsystemIndex>& index_;
  std::size_t last_ = 0;
  bool grouped_ = true;
};

// Refused cells told as they are found, a block at a time, and counted.
class FaultText {
 public:
  FaultText(Console& console, const std::vector<CellFault>& earlier) : console_(console) {
    for (const CellFault& f : earlier) add(f);
  }
  void take(std::vector<CellFault>& faults) {
    for (const CellFault& f : faults) add(f);
    faults.clear();
  }
  long count() const { return count_; }
  // The rest and the summary; the exit status.
  int end() {
    text_ += std::string(kProgram) + ": " + std::to_string(count_) +
             (count_ == 1 ? " fault" : " faults") + " in the table; nothing written\n";
    console_.write_err(text_);
    return kExitError;
  }

 private:
  void add(const CellFault& f) {
    text_ += f.text() + "\n";
    ++count_;
    if (text_.size() >= (1u << 16)) {
      console_.write_err(text_);
      text_.clear();
    }
  }
  Console& console_;
  std::string text_;
  long count_ = 0;
};

// The cards of the pipes, handed on in the order of their subsystems; false
// once the last subsystem is done.
class DeckPass : public TableVisitor {
 public:
  DeckPass(DeckCards& cards, const std::vector<SubsystemIndex>& index, FaultText& told)
      : cards_(cards), index_(index), told_(told) {
    skip_empty();
  }
  bool done() const { return next_ >= index_.size(); }

  void subsystem(std::size_t, int) override {}
  bool pipe(std::size_t i, const TablePipe& pipe) override {
    if (i != next_) return true;
    const SubsystemIndex& s = index_[next_];
    if (taken_ == 0) cards_.subsystem(static_cast<int>(next_ + 1), s.pipes, s.row, s.excess_row);
    cards_.pipe(pipe);
    told_.take(cards_.faults());
    if (++taken_ < s.pipes) return true;
    ++next_;
    taken_ = 0;
    skip_empty();
    return !done();
  }

 private:
  // A JSON subsystem of no pipes is its card 3 alone.
  void skip_empty() {
    while (next_ < index_.size() && index_[next_].pipes == 0) {
      cards_.subsystem(static_cast<int>(next_ + 1), 0, index_[next_].row, 0);
      told_.take(cards_.faults());
      ++next_;
    }
  }
  DeckCards& cards_;
  const std::vector<SubsystemIndex>& index_;
  FaultText& told_;
  std::size_t next_ = 0;
  int taken_ = 0;
};

// Nothing written, and why: the run's one line on standard error.
int refuse(Console& console, const std::string& why) {
  end_if_interrupted();  // an open, read or write given up for a signal ends the run
  console.write_err(prefix() + why + "; nothing written\n");
  return kExitError;
}

// Every refused cell and the count of them; nothing written.
int refuse_faults(Console& console, const std::vector<CellFault>& all) {
  std::string text;
  for (const CellFault& f : all) text += f.text() + "\n";
  text += prefix() + std::to_string(all.size()) + (all.size() == 1 ? " fault" : " faults") +
          " in the table; nothing written\n";
  console.write_err(text);
  return kExitError;
}

// Why the request is refused before any file is looked at, or empty; the
// --rain option read into `rain`.
std::string refused_request(const WriteDeckRequest& request, std::optional<RainOption>& rain) {
  // Standard input is read a console line at a time, of at most 132
  // characters: too short for a table's rows, so a table is always a file.
  const std::string curve_stdin = "curve:" + std::string(kStandardStream);
  if (request.table == kStandardStream || (request.rain && *request.rain == curve_stdin)) {
    return "a table or curve cannot be standard input (-), whose lines end at 132 "
           "characters; name a file (/dev/stdin reads standard input as one)";
  }
  const bool to_stdout = request.deck == kStandardStream;
  if (request.deck == request.table && !to_stdout)
    return "--write-deck " + request.deck + ": it is the table";
  if (!request.rain) return "";
  std::string why;
  rain = parse_rain(*request.rain, why);
  if (!rain) return why;
  if (rain->curve && rain->file == request.deck && !to_stdout)
    return "--write-deck " + request.deck + ": it is the curve file";
  if (!rain->curve && !request.return_period) return "--rain formula: needs --return-period YEARS";
  return "";
}

// The table as its first reading leaves it. Standard output gets the deck
// only once it is known good, so the table is held for it; so is a table
// that cannot be read twice (a pipe). Otherwise the first reading indexes
// the subsystems, and the cards are written as the table streams again.
struct FirstReading {
  Table table;                        // whole when held; else its rainfall, problems and warnings
  std::vector<SubsystemIndex> index;  // streamed: filled by the first reading
  bool held = false;
  bool grouped = true;                 // each subsystem's rows together
  std::uint64_t size = 0, digest = 0;  // of the first reading's bytes

  std::size_t subsystems() const { return held ? table.subsystems.size() : index.size(); }
  // A later reading that does not find the bytes the first one did.
  bool changed(const TableScan& scan) const {
    return scan.size != size || scan.digest != digest || !scan.problems.empty();
  }
};

// The table read once into `first`, and the deck's name held apart from
// it. Empty, or why nothing is written.
std::string read_first(FileSystem& fs, const WriteDeckRequest& request, TableReader& reader,
                       FirstReading& first) {
  const bool to_stdout = request.deck == kStandardStream;
  first.held = to_stdout;
  {
    std::unique_ptr<InputFile> file;
    if (const int err = fs.open_input(request.table, file); err != 0)
      return request.table + ": " + describe(err);
    first.held = first.held || !file->reopens();
    if (first.held) {
      // Read as it streams, so that a file that is no table is refused at
      // its first bound, not held.
      int err = 0;
      first.table = read_table(*file, err, request.units);
      end_if_interrupted();
      if (err != 0) return request.table + ": " + describe(err);
    }
    if (!to_stdout && reaches(fs, *file, request.table, request.deck))
      return "--write-deck " + request.deck + ": it is the table " + request.table;
  }
  if (first.held) return "";
  std::unique_ptr<InputFile> file;
  if (const int err = fs.open_input(request.table, file); err != 0)
    return request.table + ": " + describe(err);
  Indexer indexer(first.index);
  TableScan scan = reader.scan(*file, indexer);
  if (scan.read_error != 0) return request.table + ": " + describe(scan.read_error);
  first.size = scan.size;
  first.digest = scan.digest;
  first.grouped = indexer.grouped();
  first.table.json = scan.json;
  first.table.units = request.units;
  first.table.rainfall = std::move(scan.rainfall);
  first.table.problems = std::move(scan.problems);
  first.table.warnings = std::move(scan.warnings);
  return "";
}

// The rainfall's cells: from the command line, or the JSON table's own.
// Empty, or why nothing is written; a curve file's refused cells are added
// to `faults`.
std::string rainfall_cells(FileSystem& fs, const WriteDeckRequest& request,
                           const std::optional<RainOption>& option, const Table& table,
                           RainCells& rain, std::vector<CellFault>& faults) {
  const bool si = request.units == Units::si;
  rain.curve_mm_per_h = si;
  if (option) {
    if (request.return_period)
      rain.return_period = option_cell("--return-period", "", *request.return_period);
    if (!option->curve) {
      rain.c1 = option_cell("--rain", "C1", option->constants[0]);
      rain.c1_mm_per_h = si;
      rain.c2 = option_cell("--rain", "C2", option->constants[1]);
      rain.c3 = option_cell("--rain", "C3", option->constants[2]);
      return "";
    }
    rain.c1 = option_cell("--rain", "C1", "0");
    rain.c2 = option_cell("--rain", "C2", "0");
    rain.c3 = option_cell("--rain", "C3", "0");
    std::unique_ptr<InputFile> curve_file;
    CurveTable curve;
    int err = fs.open_input(option->file, curve_file);
    if (err == 0) curve = read_curve_table(*curve_file, err, request.units);
    end_if_interrupted();
    if (err != 0) return option->file + ": " + describe(err);
    if (reaches(fs, *curve_file, option->file, request.deck))
      return "--write-deck " + request.deck + ": it is the curve file " + option->file;
    for (const TableProblem& p : curve.problems)
      faults.push_back({option->file, p.row, p.column, p.message});
    rain.curve = true;
    rain.intensity_column = std::string(curve_intensity_column(request.units));
    rain.curve_source = option->file;
    rain.curve_row = 0;
    rain.points = std::move(curve.points);
    return "";
  }
  if (table.json && table.rainfall) {
    const TableRainfall& r = *table.rainfall;
    const std::string& t = request.table;
    rain.return_period = request.return_period
                             ? option_cell("--return-period", "", *request.return_period)
                             : table_cell(t, "rainfall.return_period_years", r.return_period);
    rain.c1 = table_cell(t, r.c1_mm_per_h ? "rainfall.c1_mm_per_h" : "rainfall.c1", r.c1);
    rain.c1_mm_per_h = r.c1_mm_per_h;
    rain.c2 = table_cell(t, "rainfall.c2", r.c2);
    rain.c3 = table_cell(t, "rainfall.c3", r.c3);
    rain.curve = r.has_curve;
    rain.curve_source = t;
    rain.curve_row = r.curve_row;
    rain.points = r.curve;
    // Named as --json names them.
    rain.duration_column = "rainfall.curve.duration_min";
    rain.intensity_column = "rainfall.curve." + std::string(curve_intensity_column(request.units));
    return "";
  }
  if (!table.problems.empty()) return "";  // the table's own faults are told instead
  return table.json ? request.table + ": the table holds no rainfall; give --rain"
                    : "a CSV table needs --rain formula:C1,C2,C3 or --rain curve:FILE";
}

// A deck written, and what its check found.
struct Kept {
  CheckCounts counts;
  std::string findings;  // in the table's terms, a line each
  int pipes = 0;
};

// The deck built whole, checked, and only then written to standard output.
// None when nothing was written (or only part of it), its messages said.
std::optional<Kept> write_to_standard_output(Console& console, const WriteDeckRequest& request,
                                             const Table& table, const RainCells& rain,
                                             std::vector<CellFault>& faults) {
  const WrittenDeck deck = build_deck(table, request.table, rain);
  faults.insert(faults.end(), deck.faults.begin(), deck.faults.end());
  if (!faults.empty()) {
    refuse_faults(console, faults);
    return std::nullopt;
  }
  const CheckListing listing = check_findings(deck.bytes, {}, Figures(request.units));
  end_if_interrupted();
  const std::optional<std::uint64_t> before = console.out_bytes();
  if (!console.write_out(deck.bytes)) {
    cut_short(console, before, deck.bytes.size());
    return std::nullopt;
  }
  Kept kept;
  for (const CheckFinding& f : listing.findings) kept.findings += located_finding(f, deck) + "\n";
  kept.counts = listing.counts;
  kept.pipes = deck.pipes;
  return kept;
}

// The cards of the whole table handed to `cards`, subsystem by subsystem:
// from the table in hand, or from the table read once more, in one reading
// when each subsystem's rows come together, else sorted by subsystem in
// bounded memory. Empty, or why nothing is written.
std::string write_cards(FileSystem& fs, const std::string& table_name, TableReader& reader,
                        FirstReading& first, DeckCards& cards, FaultText& told) {
  std::vector<SubsystemIndex>& index = first.index;
  const Table& table = first.table;
  if (first.held) {
    // The index of the table in hand, for the same reading as a stream's.
    for (const TableSubsystem& sub : table.subsystems) {
      const int n = static_cast<int>(sub.pipes.size());
      index.push_back(
          {sub.row, n, n > kMaxPipesPerSubsystem ? sub.pipes[kMaxPipesPerSubsystem].row : 0});
    }
  }
  const int nsub = static_cast<int>(index.size());
  cards.run_card(nsub, nsub > kMaxSubsystems ? index[kMaxSubsystems].row : 0);
  told.take(cards.faults());
  DeckPass pass(cards, index, told);
  if (first.held) {
    for (std::size_t s = 0; s < table.subsystems.size(); ++s) {
      for (const TablePipe& pipe : table.subsystems[s].pipes) pass.pipe(s, pipe);
    }
    return "";
  }
  if (pass.done()) return "";  // no pipes: the cards 3 alone, without another reading
  if (table.json || first.grouped) {
    // The table again, its subsystems one after another: one reading
    // (JSON subsystems always follow one another). It must find the bytes
    // the first one did, or the deck would mix two tables.
    std::unique_ptr<InputFile> again;
    if (const int err = fs.open_input(table_name, again); err != 0)
      return table_name + ": " + describe(err);
    const TableScan scan = reader.scan(*again, pass);
    if (scan.read_error != 0) return table_name + ": " + describe(scan.read_error);
    if (first.changed(scan) || !pass.done())
      return table_name + ": the table changed while it was read";
    return "";
  }
  // Interleaved subsystems: the table read once more into runs sorted by
  // subsystem, in bounded memory, and merged into the cards.
  PipeSort sorted;
  struct Into : TableVisitor {
    PipeSort& sorted;
    bool kept = true;
    explicit Into(PipeSort& s) : sorted(s) {}
    void subsystem(std::size_t, int) override {}
    bool pipe(std::size_t i, const TablePipe& pipe) override {
      kept = sorted.add(i, pipe);
      return kept;
    }
  } into(sorted);
  std::unique_ptr<InputFile> again;
  if (const int err = fs.open_input(table_name, again); err != 0)
    return table_name + ": " + describe(err);
  const TableScan scan = reader.scan(*again, into);
  if (scan.read_error != 0) return table_name + ": " + describe(scan.read_error);
  if (!into.kept) return table_name + ": no room for a temporary file to sort it in";
  if (first.changed(scan)) return table_name + ": the table changed while it was read";
  const bool read_back =
      sorted.replay([&](std::size_t i, const TablePipe& pipe) { return pass.pipe(i, pipe); });
  if (!read_back) return table_name + ": its temporary sorting file cannot be read";
  if (!pass.done()) return table_name + ": the table changed while it was read";
  return "";
}

// The temporary deck's last bytes written, its permissions those of the
// deck it replaces, and all of it on the disk before the name leads to it,
// so that a crash leaves the old deck or the new, never an empty one.
// Empty, or why nothing is written.
std::string make_lasting(Temporary& temporary, StreamedDeck& out, const DeckTarget& place,
                         const std::string& deck) {
  if (const int err = out.flush(); err != 0) return deck + ": " + describe(err);
  if (place.mode) {
    // The permissions alone: no set-user-ID bit comes over with them.
    if (const int err = temporary.file()->set_mode(*place.mode & 0777); err != 0)
      return deck + ": " + describe(err);
  }
  if (const int err = temporary.file()->sync(); err != 0) return deck + ": " + describe(err);
  if (const int err = temporary.close(); err != 0) return deck + ": " + describe(err);
  return "";
}

// The temporary deck read back and checked, the findings in the table's
// terms into `sink`. Empty, or why nothing is written.
std::string check_written(FileSystem& fs, const Temporary& temporary, const std::string& deck,
                          Units units, LocatingSink& sink, CheckCounts& counts) {
  std::unique_ptr<InputFile> back;
  if (const int err = fs.open_input(temporary.name(), back); err != 0)
    return deck + ": " + describe(err);
  counts = check_stream(*back, sink, nullptr, {}, Figures(units));
  back.reset();
  if (counts.read_error != 0) return deck + ": " + describe(counts.read_error);
  return "";
}

// The check of the deck run on a thread of its own as the deck is written,
// its findings kept until the writing is done and then put in the table's
// terms: the origins of the lines are the writer's until then. Left
// without finish() (a refusal, an exception), the check is told the deck
// ends there and is waited for.
class CheckBeside {
 public:
  CheckBeside(Workers& workers, Units units) {
    done_ = workers.run([this, units] {
      struct Kept final : CheckSink {
        std::vector<CheckFinding>& into;
        explicit Kept(std::vector<CheckFinding>& f) : into(f) {}
        void finding(const CheckFinding& f) override { into.push_back(f); }
      } kept(findings_);
      try {
        const CheckCounts counts = check_stream(feed_, kept, nullptr, {}, Figures(units));
        feed_.end();
        return counts;
      } catch (...) {
        feed_.end();
        throw;
      }
    });
  }
  CheckBeside(const CheckBeside&) = delete;
  CheckBeside& operator=(const CheckBeside&) = delete;
  ~CheckBeside() {
    if (!done_.valid()) return;
    feed_.close();
    done_.wait();
  }
  DeckFeed& feed() { return feed_; }
  // Once the whole deck is given: the check's counts, its findings into
  // `sink` (what the check threw is thrown here).
  CheckCounts finish(LocatingSink& sink) {
    feed_.close();
    const CheckCounts counts = done_.get();
    for (const CheckFinding& f : findings_) sink.finding(f);
    return counts;
  }

 private:
  DeckFeed feed_;
  std::vector<CheckFinding> findings_;  // the check's thread's until it ends
  std::future<CheckCounts> done_;
};

// The temporary deck renamed to its place, held locked to the last. Empty,
// or why nothing is written.
std::string put_in_place(FileSystem& fs, Temporary& temporary, DeckTarget& place,
                         const std::string& deck) {
  end_if_interrupted();  // the last moment a signal keeps the deck from its place
  // A file made there meanwhile (a report run) is locked now, or is in use.
  bool made = false;
  if (!place.locked) {
    made = fs.kind_of(place.target) == NameKind::Nothing;
    if (std::string why = lock_place(fs, deck, place); !why.empty()) return why;
    if (!place.locked) {
      const int err = fs.open_output(place.target, place.locked);
      if (err == EWOULDBLOCK) return deck + ": " + describe(EWOULDBLOCK);
      made = made && err == 0;
    }
  }
  if (const int err = temporary.put_in_place(place.target); err != 0) {
    if (made) fs.remove_file(place.target);
    // Something put there while the deck was being written.
    if (std::string why = never_replaced(fs, place.target); !why.empty()) return why;
    return deck + ": " + describe(err);
  }
  place.locked.reset();
  return "";
}

// The deck written straight to a temporary file in its folder as the table
// streams, read back for the check, and put in place only then. None when
// nothing was written, its messages said.
std::optional<Kept> write_to_file(Console& console, FileSystem& fs, const WriteDeckRequest& request,
                                  TableReader& reader, FirstReading& first, const RainCells& rain,
                                  const std::vector<CellFault>& faults, DeckTarget& place) {
  auto refused = [&](const std::string& why) {
    refuse(console, why);
    return std::optional<Kept>();
  };
  Temporary temporary(fs);
  // A refused cell is told before a deck that cannot be made: the cards are
  // still made, to nowhere, to find them.
  const int created = temporary.create(place.target);
  StreamedDeck out(temporary.file(), request.units);
  // With a thread to spare, the deck is checked as it is written.
  const unsigned threads = request.threads == 0 ? default_threads() : request.threads;
  Workers workers(threads >= 2 && created == 0 ? 2 : 1);
  std::optional<CheckBeside> beside;
  if (workers.count() >= 2) {
    beside.emplace(workers, request.units);
    out.feed_to(&beside->feed());
  }
  DeckCards cards(request.table, rain, out, request.units);
  FaultText told(console, faults);
  if (std::string why = write_cards(fs, request.table, reader, first, cards, told); !why.empty())
    return refused(why);
  if (told.count() > 0) {
    told.end();
    return std::nullopt;
  }
  if (created != 0) return refused(request.deck + ": " + describe(created));
  if (std::string why = make_lasting(temporary, out, place, request.deck); !why.empty())
    return refused(why);
  Kept kept;
  LocatingSink sink(out);
  if (beside) {
    kept.counts = beside->finish(sink);
  } else if (std::string why =
                 check_written(fs, temporary, request.deck, request.units, sink, kept.counts);
             !why.empty()) {
    return refused(why);
  }
  if (std::string why = put_in_place(fs, temporary, place, request.deck); !why.empty())
    return refused(why);
  kept.findings = std::move(sink.text);
  kept.pipes = cards.pipes();
  return kept;
}

// The table's warnings, the check's findings and the summary line; the
// exit status.
int tell_written(Console& console, const WriteDeckRequest& request, const Table& table,
                 std::size_t subsystems, const Kept& kept) {
  const bool to_stdout = request.deck == kStandardStream;
  std::string text;
  for (const TableProblem& w : table.warnings)
    text += CellFault{request.table, w.row, w.column, "warning: " + w.message}.text() + "\n";
  text += kept.findings;
  // A table of no pipes (a header alone; the --json of a run that stopped
  // before its first pipe was designed) is the deck of a run card alone,
  // which is a deck of its own: written, and told.
  const int pipes = kept.pipes;
  if (pipes == 0)
    text += prefix() + "warning: " + request.table +
            " holds no pipes: the deck written designs nothing\n";
  const long faults_found = kept.counts.faults, warnings_found = kept.counts.warnings;
  text += prefix() + "wrote " +
          (to_stdout ? std::string("the deck to standard output") : request.deck) + ": " +
          std::to_string(subsystems) + (subsystems == 1 ? " subsystem, " : " subsystems, ") +
          std::to_string(pipes) + (pipes == 1 ? " pipe; " : " pipes; ") +
          std::to_string(faults_found) + (faults_found == 1 ? " fault, " : " faults, ") +
          std::to_string(warnings_found) + (warnings_found == 1 ? " warning" : " warnings");
  if (kept.counts.unlisted() > 0)
    text += " (" + std::to_string(kept.counts.unlisted()) + " not listed)";
  console.write_err(text + "\n");
  return faults_found > 0 ? kExitStopped : kExitDesigned;
}

}  // namespace

std::string located_finding(const CheckFinding& f, const WrittenDeck& deck) {
  return located(f, WholeOrigins(deck));
}

TableDeck table_deck(const WriteDeckRequest& asked, FileSystem& fs) {
  WriteDeckRequest request = asked;
  request.deck = std::string(kStandardStream);  // held whole, never put in place
  TableDeck out;
  std::optional<RainOption> rain_option;
  if (out.refusal = refused_request(request, rain_option); !out.refusal.empty()) return out;
  TableReader reader(request.units);
  FirstReading first;
  if (out.refusal = read_first(fs, request, reader, first); !out.refusal.empty()) return out;
  const Table& table = first.table;
  for (const TableProblem& p : table.problems)
    out.faults.push_back({request.table, p.row, p.column, p.message});
  RainCells rain;
  if (out.refusal = rainfall_cells(fs, request, rain_option, table, rain, out.faults);
      !out.refusal.empty())
    return out;
  if (!out.faults.empty()) return out;
  WrittenDeck deck = build_deck(table, request.table, rain);
  out.faults = std::move(deck.faults);
  if (!out.faults.empty()) return out;
  const CheckListing listing = check_findings(deck.bytes, {}, Figures(request.units));
  const WholeOrigins origins(deck);
  for (const CheckFinding& f : listing.findings)
    out.findings.push_back({f, located_cell(f, origins)});
  for (const TableProblem& w : table.warnings)
    out.warnings.push_back({request.table, w.row, w.column, w.message});
  out.counts = listing.counts;
  out.subsystems = first.subsystems();
  out.pipes = deck.pipes;
  out.bytes = std::move(deck.bytes);
  out.status = out.counts.faults > 0 ? kExitStopped : kExitDesigned;
  return out;
}

int write_deck(const WriteDeckRequest& request, Console& console, FileSystem& fs) {
  std::optional<RainOption> rain_option;
  if (std::string why = refused_request(request, rain_option); !why.empty())
    return refuse(console, why);
  const bool to_stdout = request.deck == kStandardStream;
  DeckTarget place;
  if (!to_stdout) {
    if (std::string why = find_place(fs, console, request.deck, place); !why.empty())
      return refuse(console, why);
  }

  TableReader reader(request.units);
  FirstReading first;
  if (std::string why = read_first(fs, request, reader, first); !why.empty())
    return refuse(console, why);
  const Table& table = first.table;
  std::vector<CellFault> faults;
  for (const TableProblem& p : table.problems)
    faults.push_back({request.table, p.row, p.column, p.message});
  RainCells rain;
  if (std::string why = rainfall_cells(fs, request, rain_option, table, rain, faults); !why.empty())
    return refuse(console, why);
  if (!faults.empty() && !table.problems.empty()) return refuse_faults(console, faults);

  // Checked before it is kept; kept even with faults, for the user to see.
  const std::optional<Kept> kept =
      to_stdout ? write_to_standard_output(console, request, table, rain, faults)
                : write_to_file(console, fs, request, reader, first, rain, faults, place);
  if (!kept) return kExitError;
  return tell_written(console, request, table, first.subsystems(), *kept);
}

}  // namespace nimbo::design
