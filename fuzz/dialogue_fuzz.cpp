// Console answers through the dialogue. The input is lines: the first is
// the command line, every further line one answer. The file system holds a
// deck under several names (a link to it, another deck, a folder, a locked
// file, a report another run holds, a deck that cannot be written, the
// printer), so answers reach every kind of name; a deck named
// USER or CON is read from the remaining answers.
//
// Each input runs twice: with a console that takes everything, and with one
// that takes only the first k characters and then fails, as a full disk or a
// closed pipe on standard output does.
//
// Properties:
// - every run ends in one of its defined ways (status 0 or 1 with the stop
//   line last, status 2 with a well-formed run-time error report naming a
//   code the dialogue can meet), whatever fails;
// - the program opens only names it was given (typed, or on the command
//   line) or the devices those names stand for, creates at most one file,
//   never creates or empties the deck it reads, and changes no other file;
// - a typed name is never cut: no file is opened under the first 20
//   characters of a longer reply unless that name was also given whole.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.hpp"

namespace {

using namespace nimbo;
using namespace nimbo::fuzz;
using testing::MemoryFileSystem;
using testing::ScriptedConsole;

const char* kDeck =
    "    1  10.  60.  0.2  10.\n"
    "    2\n"
    "    1    2   18  300    105.50    102.50     0.013\n"
    "      2.00      0.50     300.0     0.020\n"
    "    2    0   18  400    102.40     98.40     0.013\n"
    "      1.50      0.40     150.0     0.020\n";

// Every open goes through here, so that what the program asked for is known.
// The deck is judged by the files open for reading at the moment a file is
// emptied, never by a name once opened: a refused attempt closes its deck,
// and a deck typed in opens no file at all.
class Recorder final : public FileSystem {
 public:
  explicit Recorder(MemoryFileSystem& fs) : fs_(fs) {}

  int open_input(const std::string& name, std::unique_ptr<InputFile>& file) override {
    opened.push_back(name);
    std::unique_ptr<InputFile> inner;
    const int err = fs_.open_input(name, inner);
    if (err == 0) {
      file = std::make_unique<WatchedInput>(std::move(inner), decks_, fs_.resolve(name));
    }
    return err;
  }
  int create_output(const std::string& name, std::unique_ptr<OutputFile>& file) override {
    opened.push_back(name);
    created.push_back(fs_.resolve(name));
    check(!decks_->count(fs_.resolve(name)), "the report was created over the deck", name);
    return fs_.create_output(name, file);
  }
  int open_output(const std::string& name, std::unique_ptr<OutputFile>& file) override {
    opened.push_back(name);
    std::unique_ptr<OutputFile> inner;
    const int err = fs_.open_output(name, inner);
    if (inner) {
      file = std::make_unique<WatchedOutput>(std::move(inner), *this, fs_.resolve(name), name);
    }
    return err;
  }
  int open_device(const std::string& path, std::unique_ptr<OutputFile>& file) override {
    devices.push_back(path);
    return fs_.open_device(path, file);
  }
  bool same_file(const InputFile& opened_file, const std::string& name) override {
    return fs_.same_file(opened_file, name);
  }

  std::vector<std::string> opened;   // names of files asked for
  std::vector<std::string> devices;  // device paths asked for
  std::vector<std::string> created;  // files created or emptied

 private:
  using Decks = std::multiset<std::string>;

  // A deck file while it is open.
  struct WatchedInput final : InputFile {
    WatchedInput(std::unique_ptr<InputFile> inner, std::shared_ptr<Decks> decks, std::string key)
        : inner(std::move(inner)), decks(std::move(decks)), key(std::move(key)) {
      this->decks->insert(this->key);
    }
    ~WatchedInput() override { decks->erase(decks->find(key)); }
    long read(char* buffer, std::size_t n) override { return inner->read(buffer, n); }
    std::optional<FileId> identity() const override { return inner->identity(); }
    std::unique_ptr<InputFile> inner;
    std::shared_ptr<Decks> decks;
    std::string key;
  };

  // An output opened without emptying: written or emptied only once passed.
  struct WatchedOutput final : OutputFile {
    WatchedOutput(std::unique_ptr<OutputFile> inner, Recorder& owner, std::string key,
                  std::string name)
        : inner(std::move(inner)), owner(owner), key(std::move(key)), name(std::move(name)) {}
    long write(const char* data, std::size_t n) override {
      check(emptied, "a report written before it was emptied", name);
      return inner->write(data, n);
    }
    int close() override { return inner->close(); }
    std::optional<FileId> identity() const override { return inner->identity(); }
    int truncate() override {
      check(!owner.decks_->count(key), "the report was created over the deck", name);
      owner.created.push_back(key);
      emptied = true;
      return inner->truncate();
    }
    std::unique_ptr<OutputFile> inner;
    Recorder& owner;
    std::string key, name;
    bool emptied = false;
  };

  MemoryFileSystem& fs_;
  std::shared_ptr<Decks> decks_ = std::make_shared<Decks>();
};

// Standard output that takes `room` characters and then fails; with a
// partial write, as a device that fills up mid-line does.
class NarrowConsole final : public Console {
 public:
  NarrowConsole(ScriptedConsole& inner, std::size_t room) : inner_(inner), room_(room) {}
  bool write_out(std::string_view text) override {
    const std::size_t n = std::min(text.size(), room_);
    room_ -= n;
    inner_.write_out(text.substr(0, n));
    return n == text.size();
  }
  bool write_err(std::string_view text) override { return inner_.write_err(text); }
  Read read_line(std::string& line) override { return inner_.read_line(line); }

 private:
  ScriptedConsole& inner_;
  std::size_t room_;
};

void add_files(MemoryFileSystem& fs) {
  fs.files["deck.dat"] = kDeck;
  fs.files["other.dat"] = "    0\n";
  fs.files["deck-of-twenty-chars"] = kDeck;  // what a longer typed name would be cut to
  fs.files["/dev/lp0"] = "";                 // the printer is there; the serial line is not
  fs.aliases["link.dat"] = "deck.dat";
  fs.aliases["./deck.dat"] = "deck.dat";
  fs.open_errors["folder"] = EISDIR;
  fs.open_errors["locked"] = EACCES;
  fs.open_errors["nodir/x"] = ENOTDIR;
  fs.open_errors["bad\x01name"] = EILSEQ;
  fs.files["busy.rpt"] = "another run's report\r\n";
  fs.locked_elsewhere.insert("busy.rpt");
  fs.files["ro.dat"] = kDeck;  // a deck that cannot be written, and a link to it
  fs.read_only.insert("ro.dat");
  fs.aliases["ro-link.dat"] = "ro.dat";
}

// Codes a run can end with when the deck is one of these files or typed in.
const std::set<int> kDialogueCodes = {1027, 1028, 1032, 1033, 1035, 1062,
                                      1273, 1298, 2101, 2133, 2134, 2136};

void check_end(int status, const std::string& out, const std::string& given) {
  check(status == 0 || status == 1 || status == 2, "an exit status outside 0, 1, 2");
  if (status != 2) {
    check(ends_with(out, testing::kStop), "status 0 or 1 without the stop line last", out);
    return;
  }
  static const std::regex kReport(
      "\n\\? Error: ([^\n]*)\n  Error Code([ 0-9]{5})(, Status  ([0-9A-F]{4}))?\n"
      "PC = 0000: 0000; SS = 0000, FP = 0000, SP = 0000\n$");
  std::smatch m;
  check(std::regex_search(out, m, kReport), "status 2 without an error report last", out);
  const std::string message = m[1];
  const int code = std::atoi(m[2].str().c_str());
  check(message.size() <= 78, "an error message over 78 characters", message);
  check(kDialogueCodes.count(code) == 1, "an error code the dialogue cannot meet", out);
  if (code >= 2000) {
    check(!m[3].matched, "a real-arithmetic error with a status");
    return;
  }
  check(m[3].matched, "a file error without its status");
  // A file error names a file: the console, a device or a name given.
  const std::size_t at = message.find(" error in file ");
  check(at != std::string::npos, "a file error that names no file", message);
  const std::string file = message.substr(at + 15);
  check(file.empty() || given.find(file) != std::string::npos || file == "USER",
        "an error report naming a file nobody gave", message);
}

// The printer and the serial line are reached only through their names.
bool device_given(const std::string& path, const std::string& given) {
  std::string up = given;
  for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (path == "/dev/lp0")
    return up.find("PRN") != std::string::npos || up.find("LPT1") != std::string::npos;
  if (path == "/dev/ttyS0") return up.find("LINE") != std::string::npos;
  return false;
}

struct Result {
  int status;
  std::string out;
};

std::string without_trailing_blanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// `name` as a whole name of the command line or of a reply (the reply to
// "UNIT n?" ends its name at a blank or a comma, as the command line does).
bool given_whole(const std::string& name, const std::string& command_line,
                 const std::vector<std::string>& answers) {
  auto in_list = [&](const std::string& list) {
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t end = list.find_first_of(" ,", start);
      if (end == std::string::npos) end = list.size();
      if (list.compare(start, end - start, name) == 0) return true;
      start = end + 1;
    }
    return false;
  };
  for (const auto& a : answers) {
    if (without_trailing_blanks(a) == name || in_list(a)) return true;
  }
  return in_list(command_line);
}

void check_no_name_cut(const std::vector<std::string>& opened, const std::string& command_line,
                       const std::vector<std::string>& answers) {
  for (const auto& a : answers) {
    if (a.size() <= 20 || a.find_first_not_of(' ', 20) == std::string::npos) continue;
    const std::string cut = without_trailing_blanks(a.substr(0, 20));
    for (const auto& name : opened) {
      if (name == cut) {
        check(given_whole(name, command_line, answers), "a typed name cut to 20 characters", a);
      }
    }
  }
}

Result run_once(const std::string& command_line, const std::vector<std::string>& answers,
                const std::string& given, std::optional<std::size_t> room) {
  MemoryFileSystem fs;
  add_files(fs);
  const auto before = fs.files;
  Recorder recorder(fs);
  ScriptedConsole scripted(answers);
  NarrowConsole narrow(scripted, room.value_or(0));
  Console& console = room ? static_cast<Console&>(narrow) : scripted;

  int status = -1;
  {
    Run run(console, recorder, command_line);
    try {
      RUN(run);
    } catch (const RunEnd& end) {
      status = finish(run, end);
    }
  }
  if (!room)
    check_end(status, scripted.out, given);
  else
    check(status == 0 || status == 1 || status == 2, "an exit status outside 0, 1, 2");

  for (const auto& name : recorder.opened) {
    check(given.find(name) != std::string::npos || device_given(name, given),
          "a file opened under a name nobody gave", name);
  }
  check_no_name_cut(recorder.opened, command_line, answers);
  for (const auto& path : recorder.devices) {
    check(device_given(path, given), "a device that no device name given stands for", path);
  }
  check(recorder.created.size() <= 1, "more than one file created");
  for (const auto& [name, bytes] : fs.files) {
    const auto old = before.find(name);
    // The printer takes the report when it is named.
    const bool printed = name == "/dev/lp0" && !recorder.devices.empty();
    const bool created = printed || (!recorder.created.empty() && recorder.created.front() == name);
    if (old == before.end()) {
      check(created, "a file appeared that was never created", name);
    } else if (!created) {
      check(bytes == old->second, "a file that is not the report was changed", name);
    }
  }
  return {status, scripted.out};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string given(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= given.size() && lines.size() < 64) {
    std::size_t end = given.find('\n', start);
    if (end == std::string::npos) end = given.size();
    lines.push_back(given.substr(start, end - start));
    start = end + 1;
  }
  const std::string command_line = lines.front();
  const std::vector<std::string> answers(lines.begin() + 1, lines.end());

  const Result full = run_once(command_line, answers, given, std::nullopt);
  const std::size_t room = hash_bytes(given) % (full.out.size() + 1);
  const Result narrow = run_once(command_line, answers, given, room);
  // Until the console fails the run is the same; after it nothing more shows.
  check(narrow.out == full.out.substr(0, room), "a failing console changed what came before it",
        narrow.out);
  if (room == full.out.size())
    check(narrow.status == full.status, "a console just wide enough changed the run");
  return 0;
}
