#include "check/deck_check.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "deck/deck_reader.hpp"
#include "deck/records.hpp"
#include "format/errors.hpp"
#include "format/fields.hpp"
#include "format/interrupt.hpp"
#include "format/real.hpp"
#include "format/runtime.hpp"
#include "format/unit.hpp"
#include "hydro/design.hpp"
#include "hydro/designed_pipe.hpp"
#include "hydro/inlet_time.hpp"
#include "hydro/intensity.hpp"
#include "hydro/power.hpp"
#include "hydro/runoff.hpp"
#include "network/level_tracing.hpp"
#include "network/levels.hpp"
#include "network/links.hpp"
#include "network/manholes.hpp"
#include "text/text.hpp"
#include "text/units.hpp"

namespace nimbo::design {

namespace {

using Severity = CheckFinding::Severity;
using si::Quantity;

constexpr int kMaxRoute = kMaxLevels;  // pipes on the longest route, outfall pipe included

// The ranges of a runoff coefficient and of the roughness of sewer pipes:
// outside them the value is a slip, though the run designs with it.
constexpr float kRoughnessLow = 0.008f, kRoughnessHigh = 0.05f;
// Inverts and crowns are typed to a hundredth of a foot: differences within
// half of one are the rounding of the reals, not a step.
constexpr double kLevelTolerance = 0.005;

// ---------------------------------------------------------------- text

std::string num(float v) { return shortest(v); }
std::string num(long v) { return std::to_string(v); }
std::string fixed2(float v) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.2f", double(v));
  return buffer;
}
std::string num(int v) { return std::to_string(v); }
// A criterion as it reads: 2, 15, 0.5.
std::string num(double v) { return shortest(static_cast<float>(v)); }
std::string fixed(double v, int places) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", places, v);
  return buffer;
}
// Four significant figures: a slope of 0.0005 beside a least slope of 0.001248.
std::string figures4(double v) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.4g", v);
  return buffer;
}
std::string num(std::int16_t v) { return std::to_string(v); }

// A field's characters as typed, in quotes; what cannot be shown as it is
// is escaped, so the listing stays plain printable text.
std::string quoted(std::string_view text) {
  std::string q = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      q += '\\';
      q += ch;
    } else if (c == '\t') {
      q += "\\t";
    } else if (c == '\r') {
      q += "\\r";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      q += hex;
    } else {
      q += ch;
    }
  }
  return q + "\"";
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string pipe_name(int isub, int i) {
  return "pipe " + num(i) + " (subsystem " + num(isub) + ")";
}

// A pipe named by its manholes as well, as a reviewer finds it on the plan:
// "pipe 4 (12 → 11, subsystem 1)", "pipe 1 (10 → outfall, subsystem 2)".
template <class Cards>
std::string pipe_name(int isub, int i, const Cards& p) {
  if (!p.NFROM || !p.NTO) return pipe_name(isub, i);
  return "pipe " + num(i) + " (" + num(*p.NFROM) + " → " +
         (*p.NTO == 0 ? std::string("outfall") : num(*p.NTO)) + ", subsystem " + num(isub) + ")";
}

std::string math_name(int code) {
  switch (code) {
    case kMathOverflow:
      return "run-time error 2101, REAL math overflow";
    case kNegativeBasePower:
      return "run-time error 2133, negative REAL to REAL power";
    case kZeroNegativePower:
      return "run-time error 2134, REAL zero to negative power";
    case kIndefinite:
      return "run-time error 2136, REAL indefinite";
    default:
      return "run-time error " + num(code);
  }
}

// ---------------------------------------------------------------- lines

struct Span {
  long line = 0;
  int first = 0;
  int last = 0;
};

Span joined(const Span& a, const Span& b) { return {a.line, a.first, b.last}; }

int clamped(long long v) { return static_cast<int>(std::min<long long>(v, 1LL << 30)); }

// A read of the deck that failed: the check ends at `line`.
struct ReadFailed {
  int error;
  long line;
};

// No card takes more than 80 columns (sixteen curve values of five).
constexpr std::size_t kKept = 80;

struct Line {
  char head[kKept];
  std::size_t size = 0;  // characters kept: the whole line when it is shorter
  // The column of the last character that is not a blank, over the whole
  // line once it has been read to its end (0: none).
  long long last_typed = 0;
  // The first control character among the kept columns (a tab, a CR not
  // ending the line, any other code below 32 or 127), and how many there are.
  int control_column = 0;  // 0: none
  unsigned char control = 0;
  int controls = 0;
  std::string_view text() const { return {head, size}; }
};

// Told of each line taken that has a control character among its columns.
using ControlSeen = std::function<void(long number, const Line& line)>;

// The deck's lines as the input unit delivers them: a line ends at LF, with
// one CR just before it dropped (a CR elsewhere is a character of the line);
// the code 26 ends the file, even in the middle of a line; a last line
// without a line end is still a line, an empty rest after the last LF is not.
//
// Of each line only its first kKept characters are kept. The rest is read
// only when it is needed (the next line, or what lies at its end), and then
// without being kept, so a deck of one endless line is still checked as
// far as its first card.
class Lines {
 public:
  Lines(InputFile& file, ControlSeen control_seen)
      : file_(file),
        block_(std::make_unique<char[]>(kBlock)),
        control_seen_(std::move(control_seen)) {}

  // The first columns of the next line.
  bool next(std::string_view& line) {
    if (!take()) return false;
    line = current().text();
    return true;
  }
  // The next line taken unseen.
  bool skip() { return take(); }
  // The line after the one last returned, not yet taken; null at the end.
  const Line* peek() {
    if (!peeked_) {
      finish();
      Line& ahead = slots_[1 - cur_];
      if (!head(ahead)) return nullptr;
      finish();
      peeked_ = true;
    }
    return &slots_[1 - cur_];
  }
  // The last column typed on the line last returned, read to its end.
  long long last_typed() {
    finish();
    return current().last_typed;
  }

  // The number of the line last returned; the number of lines once they
  // have run out.
  long number() const { return number_; }
  // Where the card that is not there would have been.
  Span after_last() const { return {number_ + 1, 1, 1}; }

 private:
  static constexpr std::size_t kBlock = 65536;

  const Line& current() const { return slots_[cur_]; }

  bool take() {
    if (peeked_) {
      cur_ = 1 - cur_;
      peeked_ = false;
    } else {
      finish();
      if (!head(slots_[cur_])) return false;
    }
    ++number_;
    if (current().controls > 0) control_seen_(number_, current());
    return true;
  }

  bool fill() {
    if (at_end_) return false;
    const long n = file_.read(block_.get(), kBlock);
    end_if_interrupted();  // a read given up for a signal, or one noted before it
    if (n < 0) throw ReadFailed{static_cast<int>(-n), reading_};
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
    if (n == 0) at_end_ = true;
    return n > 0;
  }
  void code_26() {
    at_end_ = true;
    pos_ = len_ = 0;
  }
  // The next byte without taking it; -1 at the end of the file.
  int peek_byte() {
    if (pos_ == len_ && !fill()) return -1;
    if (block_[pos_] == '\x1a') code_26();
    return pos_ == len_ ? -1 : static_cast<unsigned char>(block_[pos_]);
  }
  // The byte just taken ends the line: an LF, or a CR with an LF after it.
  bool ends_line(char c) {
    if (c == '\n') return true;
    if (c == '\r' && peek_byte() == '\n') {
      ++pos_;
      return true;
    }
    return false;
  }

  // The first columns of a line; false when no line is left.
  bool head(Line& l) {
    reading_ = number_ + 1;
    l.size = 0;
    l.last_typed = 0;
    l.control_column = l.controls = 0;
    l.control = 0;
    if (peek_byte() < 0) return false;
    auto keep = [&l](char c) {
      l.head[l.size++] = c;
      if (c != ' ' && c != '\t') l.last_typed = static_cast<long long>(l.size);
      const auto code = static_cast<unsigned char>(c);
      if (code < 32 || code == 127) {
        if (l.controls++ == 0) {
          l.control_column = static_cast<int>(l.size);
          l.control = code;
        }
      }
    };
    while (l.size < kKept) {
      // The bytes of the block in hand that end nothing, taken at once.
      for (char c; l.size < kKept && pos_ < len_ && (c = block_[pos_]) != '\n' && c != '\r' &&
                   c != '\x1a';) {
        ++pos_;
        keep(c);
      }
      if (l.size == kKept) break;
      if (peek_byte() < 0) return true;
      const char c = block_[pos_++];
      if (ends_line(c)) return true;
      keep(c);
    }
    open_ = &l;
    return true;
  }

  // Reads the rest of the open line, if any, to its end.
  void finish() {
    if (!open_) return;
    Line& l = *open_;
    open_ = nullptr;
    long long column = static_cast<long long>(kKept);
    while (pos_ < len_ || fill()) {
      const char* p = block_.get() + pos_;
      const char* const end = block_.get() + len_;
      for (; p < end; ++p) {
        const char c = *p;
        if (c == '\n' || c == '\r' || c == '\x1a') break;
        ++column;
        if (c != ' ' && c != '\t') l.last_typed = column;
      }
      pos_ = static_cast<std::size_t>(p - block_.get());
      if (p == end) continue;
      if (*p == '\x1a') {
        code_26();
        return;
      }
      ++pos_;
      if (ends_line(*p)) return;
      l.last_typed = ++column;  // a CR within the line
    }
  }

  InputFile& file_;
  std::unique_ptr<char[]> block_;
  std::size_t pos_ = 0, len_ = 0;
  bool at_end_ = false;
  Line slots_[2];
  int cur_ = 0;
  bool peeked_ = false;   // slots_[1 - cur_] holds the next line, read to its end
  Line* open_ = nullptr;  // the line whose rest is still to be read
  long number_ = 0;
  long reading_ = 1;  // the line whose bytes are being read
  ControlSeen control_seen_;
};

// One field as the reader takes it from the line.
struct Field {
  Span at;
  std::string_view text;  // the characters taken; a comma that ends the field is not among them
  BlankMode mode = BlankMode::Zero;
};

// Walks one card as a read transfer does, by the transfer's own field rules
// (take_line_field): past the end of the line every field is empty fill
// (read as zero) that keeps its card columns.
class CardCursor {
 public:
  CardCursor() = default;
  CardCursor(std::string_view line, long number) : line_(line), number_(number) {}

  Field take(int w) {
    Field f;
    f.mode = field_blank_mode(ended_);
    const int first = column_ + 1;
    const LineField t = ended_ ? LineField{{}, pos_, false, true} : take_line_field(line_, pos_, w);
    ended_ = t.line_ended;
    pos_ = t.next;
    f.text = t.text;
    // A field cut by a comma spans what it took; any other spans the w
    // columns the card gives it, typed or not.
    const int taken = static_cast<int>(t.text.size());
    const int width = t.comma ? std::max(taken, 1) : w;
    f.at = Span{number_, first, first + width - 1};
    column_ = t.comma ? static_cast<int>(pos_) : column_ + w;
    return f;
  }

 private:
  std::string_view line_;
  long number_ = 0;
  std::size_t pos_ = 0;
  int column_ = 0;  // card columns used by the fields taken
  bool ended_ = false;
};

// Blanks typed among or after a field's digits are read as zeros: "12"
// followed by three blanks in an I5 field is 12000.
bool counts_blanks(const Field& f) {
  if (f.mode != BlankMode::Zero) return false;
  bool seen = false;
  for (const char c : f.text) {
    if (!is_blank(c))
      seen = true;
    else if (seen)
      return true;
  }
  return false;
}

std::string blank_words(const Field& f) {
  // Blanks with typing after them lie among the digits; otherwise after them.
  const std::string_view t = f.text;
  const std::size_t last = t.find_last_not_of(" \t");
  const std::size_t first = t.find_first_not_of(" \t");
  const bool inside =
      t.substr(first, last - first + 1).find_first_of(" \t") != std::string_view::npos;
  return inside ? "blanks among its digits count as zeros"
                : "blanks after its digits count as zeros";
}

// Whether a real field that failed to read looks like a number, so that it
// failed for its size rather than for a stray character.
bool looks_numeric(std::string_view text, BlankMode mode) {
  std::string s;
  for (const char c : text) {
    if (is_blank(c)) {
      if (mode == BlankMode::Zero) s += '0';
    } else {
      s += c;
    }
  }
  std::size_t i = 0, digits = 0;
  auto digit = [&] { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (digit()) ++i, ++digits;
  if (i < s.size() && s[i] == '.') ++i;
  while (digit()) ++i, ++digits;
  if (digits == 0) return false;
  if (i < s.size() && std::string_view("EeDd").find(s[i]) != std::string_view::npos) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (digit()) ++i;
  return i == s.size();
}

// ---------------------------------------------------------------- the deck's records

struct PipeCards {
  long line1 = 0, line2 = 0;
  Span nfrom, nto, diam, length, elup, eldn, ann, area, coef, gl, gs;
  std::optional<std::int16_t> NFROM, NTO, inches, feet;
  std::optional<float> ELUP, ELDN, ANN, AREA, COEF, GL, GS, TI;
};

struct Rain {
  std::optional<std::int16_t> NSUB;
  std::optional<float> RETPER, C1, C2, C3;
  Span nsub, retper, c1, c2, c3;
  RunCard card;
  Curve curve;
  // The runoff sweep can be followed: every value of the run card known,
  // and a curve that is needed read and in order.
  bool usable = false;
  // RETPER ** C2 of the intensity formula fails: every peak flow is a
  // run-time error. Reported once, at RETPER, as soon as a subsystem has a
  // pipe; the design run meets it at its first peak flow.
  int power_code = 0;
  std::optional<long> power_finding;
};

// The running values of one pipe in the runoff sweep. A time of
// concentration that is not exact (a pipe upstream could not be followed)
// is still a lower bound when `has_lb` is set: it never falls below the
// inlet time or below any arrival that was computed.
struct Flow {
  bool T_exact = false;
  bool has_lb = false;
  float T = 0.0f;
  bool A_known = false;
  float A = 0.0f;
  std::optional<float> Q;
  bool fed = false;  // a pipe drains into it
};

// ---------------------------------------------------------------- the check

class Checker {
 public:
  Checker(InputFile& deck, CheckSink& sink, std::vector<NodeCardFields>* cards,
          const ReviewCriteria& criteria, const Figures& figures)
      : lines_(deck, [this](long number, const Line& l) { control_warning(number, l); }),
        sink_(sink),
        cards_(cards),
        criteria_(criteria),
        fig_(figures) {}

  CheckCounts run() {
    try {
      if (run_card()) {
        flush();
        bool more = true;
        for (long isub = 1; more && (!rain_.NSUB || isub <= *rain_.NSUB); ++isub) {
          more = subsystem(static_cast<int>(std::min<long>(isub, 1L << 30)));
          flush();
        }
        if (more) trailing_cards();
      }
    } catch (const ReadFailed& e) {
      const FileFault why = file_fault(e.error);
      fault({e.line, 0, 0}, std::string("the deck cannot be read from this line on: ") +
                                class_text(why.cls) + " (error " + num(why.code) + ")");
      counts_.read_error = e.error;
    }
    if (rain_.power_code != 0 && !rain_.power_finding) {
      // No subsystem has a pipe: the formula is never used, the run ends well.
      warning(rain_.retper, power_text() + " if a subsystem had a pipe");
    }
    flush(true);
    return counts_;
  }

 private:
  // -------------------------------------------------------------- findings

  // The findings of the part of the deck being checked, kept until it is
  // done, with a number each in the order they were found.
  struct Pending {
    CheckFinding f;
    long id = 0;
  };
  static bool in_deck_order(const Pending& a, const Pending& b) {
    if (a.f.line != b.f.line) return a.f.line < b.f.line;
    if (a.f.first_column != b.f.first_column) return a.f.first_column < b.f.first_column;
    return a.id < b.id;
  }

  long add(const Span& at, Severity severity, std::string message, bool stop = false,
           bool review_only = false) {
    Pending p;
    p.f.line = static_cast<int>(std::min<long>(at.line, 0x7fffffff));
    p.f.first_column = at.first;
    p.f.last_column = at.last;
    p.f.severity = severity;
    p.f.message = std::move(message);
    p.f.stops_design = stop;  // before any trimming, which keeps the stop
    p.f.review_only = review_only;
    p.id = ++next_id_;
    ++(severity == Severity::Fault ? counts_.faults : counts_.warnings);
    if (review_only) ++counts_.review_faults;
    pending_.push_back(std::move(p));
    if (pending_.size() >= 2 * room() + 64) trim();
    return next_id_;
  }
  CheckFinding* find(long id) {
    for (auto p = pending_.rbegin(); p != pending_.rend(); ++p) {
      if (p->id == id) return &p->f;
    }
    return nullptr;
  }
  // Adds to the message of a finding, when it is still to be listed.
  void note(long id, const std::string& text) {
    if (CheckFinding* f = find(id)) f->message += text;
  }

  // The listing has room for this many more findings.
  std::size_t room() const {
    const auto listed = static_cast<std::size_t>(counts_.listed);
    return listed < kMaxListed ? kMaxListed - listed : 0;
  }
  // Keeps of the part's findings only those that can still be listed: the
  // first ones in deck order, the stop, and a fault that may yet become it.
  void trim() {
    const auto kept =
        std::stable_partition(pending_.begin(), pending_.end(), [&](const Pending& p) {
          // Before the stop is found, a fault is the one of the formula, which may become it.
          return p.f.stops_design ||
                 (!stop_found_ && p.f.severity == Severity::Fault && !p.f.review_only);
        });
    const std::size_t n = room();
    if (static_cast<std::size_t>(pending_.end() - kept) <= n) return;
    std::nth_element(kept, kept + static_cast<long>(n), pending_.end(), in_deck_order);
    pending_.erase(kept + static_cast<long>(n), pending_.end());
  }
  // The part is done: its findings go out in deck order. A fault the check
  // has found at the run card but not yet placed holds them back.
  void flush(bool last = false) {
    if (!last && rain_.power_code != 0 && !rain_.power_finding) return;
    std::sort(pending_.begin(), pending_.end(), in_deck_order);
    for (const Pending& p : pending_) {
      if (room() == 0 && !p.f.stops_design) continue;
      sink_.finding(p.f);
      ++counts_.listed;
    }
    pending_.clear();
    sink_.part_done();
  }

  // The faults are found in the order the design run meets them, cards,
  // then the network, the sweep and the pipe designs of each subsystem in
  // turn, so the first one found is where the run stops.
  long fault(const Span& at, std::string message) {
    const bool first = !stop_found_;
    stop_found_ = true;
    last_fault_ = add(at, Severity::Fault, std::move(message), first);
    return last_fault_;
  }
  void mark(long id) {
    if (stop_found_) return;
    stop_found_ = true;
    if (CheckFinding* f = find(id)) f->stops_design = true;
  }
  // The fault found at a field that could not be read.
  long fault_at(const Span& at) {
    for (const Pending& p : pending_) {
      if (p.f.severity == Severity::Fault && p.f.line == at.line && p.f.first_column == at.first)
        return p.id;
    }
    return last_fault_;
  }

  void warning(const Span& at, std::string message) {
    add(at, Severity::Warning, std::move(message));
  }
  // A warning made only when the listing can still take it: once it is
  // full, a warning (never the stop) is counted, its message never made.
  // The review warns of most pipes of a big deck.
  template <typename Message>
  void warning_of(const Span& at, const Message& message) {
    if (room() == 0) {
      ++counts_.warnings;
      ++next_id_;
      return;
    }
    add(at, Severity::Warning, message());
  }
  // A fault of the review alone: the design run designs the pipe all the
  // same, so it is never the stop.
  void review_fault(const Span& at, std::string message) {
    add(at, Severity::Fault, std::move(message), false, true);
  }

  // A tab is one blank column to the reader (a zero among or after digits)
  // however wide an editor shows it; any other control character is read
  // as an ordinary character of the card. (No card reaches past the
  // columns kept, so a tab with nothing typed after it there moves no
  // field.)
  void control_warning(long number, const Line& l) {
    std::string m;
    if (l.control == '\t') {
      m = "a tab in column " + num(l.control_column) +
          ": the reader takes it as one blank column (a zero when it follows digits)";
      const std::string_view after = l.text().substr(static_cast<std::size_t>(l.control_column));
      if (after.find_first_not_of(" \t") != std::string_view::npos)
        m += ", so the fields after it are not where an editor shows them";
    } else {
      m = "control character " + num(int{l.control}) + " in column " + num(l.control_column) +
          ": the reader takes it as an ordinary character of the card";
    }
    if (l.controls > 1) m += " (" + num(l.controls - 1) + " more on the line)";
    warning({number, l.control_column, l.control_column}, m);
  }

  // -------------------------------------------------------------- fields

  // One field read as the run reads it: the fault of a field that does not
  // convert (`why` says why), or the warning of blanks that change its value.
  template <class T, class Read, class Why>
  std::optional<T> field(CardCursor& card, int w, const std::string& name, Span& at, Read read,
                         Why why) {
    const Field f = card.take(w);
    at = f.at;
    T value{}, plain{};
    const int code = read(f.text, f.mode, value);
    const bool blanks = counts_blanks(f);
    const int plain_code = blanks ? read(f.text, BlankMode::Null, plain) : code;
    if (code != 0) {
      std::string m = name + ": " + quoted(blanks ? f.text : trimmed(f.text)) + why(code, f);
      if (blanks && plain_code == 0)
        m += " (" + blank_words(f) + "; without them it reads " + num(plain) + ")";
      fault(at, std::move(m));
      return std::nullopt;
    }
    if (blanks && plain_code == 0 && plain != value) {
      warning(at, name + ": " + quoted(f.text) + " reads as " + num(value) + ", not " + num(plain) +
                      ": " + blank_words(f));
    }
    return value;
  }

  std::optional<std::int16_t> int_field(CardCursor& card, int w, const std::string& name,
                                        Span& at) {
    return field<std::int16_t>(
        card, w, name, at,
        [](std::string_view text, BlankMode mode, std::int16_t& v) {
          return read_integer(text, mode, v);
        },
        [](int code, const Field& f) -> std::string {
          if (code != kBadInteger) return " is beyond the 16-bit range -32768..32767";
          if (f.text.find('.') != std::string_view::npos)
            return " is not a whole number: an integer field takes no decimal point";
          return " is not a whole number";
        });
  }

  std::optional<float> real_field(CardCursor& card, int w, const std::string& name, Span& at) {
    return field<float>(
        card, w, name, at,
        [](std::string_view text, BlankMode mode, float& v) { return read_real(text, 0, mode, v); },
        [](int code, const Field& f) -> std::string {
          if (code == kBadReal && looks_numeric(f.text, f.mode))
            return " is beyond the range of a single-precision real";
          if (code == kBadReal) return " is not a number";
          return " has too many characters to be read";
        });
  }

  // -------------------------------------------------------------- run card and curve

  // False when nothing after the run card can be checked.
  bool run_card() {
    std::string_view text;
    if (!lines_.next(text)) {
      fault({1, 1, 1}, "the deck is empty: the run card is missing");
      return false;
    }
    CardCursor card(text, lines_.number());
    Rain& r = rain_;
    r.NSUB = int_field(card, 5, "NSUB", r.nsub);
    r.RETPER = real_field(card, 5, "RETPER", r.retper);
    r.C1 = real_field(card, 5, "C1", r.c1);
    r.C2 = real_field(card, 5, "C2", r.c2);
    r.C3 = real_field(card, 5, "C3", r.c3);
    const bool known = r.NSUB && r.RETPER && r.C1 && r.C2 && r.C3;
    if (known) r.card = RunCard{*r.NSUB, *r.RETPER, *r.C1, *r.C2, *r.C3};

    // The curve cards follow when C1 or C2 is zero (a negative zero too).
    std::optional<bool> curve;
    if ((r.C1 && *r.C1 == 0.0f) || (r.C2 && *r.C2 == 0.0f))
      curve = true;
    else if (r.C1 && r.C2)
      curve = false;
    if (!curve) {
      note(fault_at(r.C1 ? r.c2 : r.c1),
           "; whether curve cards follow cannot be told, so the rest of the deck is not checked");
      return false;
    }

    bool curve_good = true;
    if (*curve) {
      if (!r.RETPER) {
        note(fault_at(r.retper),
             "; the number of curve points is not known, so the rest of the deck is not checked");
        return false;
      }
      // RETPER counts the curve points, truncated toward zero.
      const std::optional<std::int16_t> points = int16_truncated(*r.RETPER);
      if (!points) {
        fault(r.retper, "RETPER: " + num(*r.RETPER) +
                            " cannot be taken as a number of curve points (" +
                            math_name(kIndefinite) + "); the rest of the deck is not checked");
        return false;
      }
      const std::int16_t npts = *points;
      if (npts < 2 || npts > kMaxCurvePoints) {
        fault(r.retper, "RETPER: " + num(*r.RETPER) + " makes " + num(npts) +
                            (npts == 1 ? " curve point" : " curve points") +
                            "; the curve takes 2 to 100, and the rest of the deck is not checked");
        return false;
      }
      r.curve.NPTS = npts;
      const int read = curve_cards(npts, curve_good);
      if (read < 0) return false;
    } else if (*r.C1 < 0.0f) {
      fault(r.c1, "C1: " + num(*r.C1) +
                      " selects the rainfall intensity-duration curve, but no curve is read when "
                      "C2 is not zero");
      curve_good = false;
    }

    r.usable = known && curve_good;
    if (r.usable && r.card.C1 > 0.0f) {
      const HydroOutcome<float> power = real_power(scratch_.powers, r.card.RETPER, r.card.C2);
      if (!power) r.power_code = math_error_code(power.fault());
    }
    return true;
  }

  std::string power_text() const {
    return "RETPER: " + num(rain_.card.RETPER) + " raised to C2 = " + num(rain_.card.C2) +
           " in the intensity formula is " + math_name(rain_.power_code) +
           " at the first peak flow";
  }

  // The 2 x NPTS curve values, sixteen to a card. Returns -1 when the deck
  // ends within them; `good` is cleared when a value cannot be read or the
  // curve is out of order.
  int curve_cards(int npts, bool& good) {
    const int values = 2 * npts;
    std::vector<std::optional<float>> v(static_cast<std::size_t>(values));
    std::vector<Span> at(static_cast<std::size_t>(values));
    CardCursor card;
    for (int k = 0; k < values; ++k) {
      if (k % 16 == 0) {
        // The template starts again on the next card after sixteen values.
        std::string_view text;
        if (!lines_.next(text)) {
          fault(lines_.after_last(), "the deck ends within the curve: " + num(k) + " of its " +
                                         num(values) + " values (" + num(npts) +
                                         " points) are there");
          return -1;
        }
        card = CardCursor(text, lines_.number());
      }
      const std::string name = std::string(k % 2 == 0 ? "DUR(" : "RINT(") + num(k / 2 + 1) + ")";
      const auto u = static_cast<std::size_t>(k);
      v[u] = real_field(card, 5, name, at[u]);
      if (!v[u]) good = false;
    }
    // Checked once the whole curve is in: durations never decreasing,
    // intensities never increasing; equal neighbours pass.
    Curve& c = rain_.curve;
    for (int i = 1; i <= npts; ++i) {
      const auto d = static_cast<std::size_t>(2 * (i - 1)), ri = d + 1;
      c.DUR(i) = v[d].value_or(0.0f);
      c.RINT(i) = v[ri].value_or(0.0f);
      if (i == 1) continue;
      const auto pd = d - 2, pr = ri - 2;
      if (v[d] && v[pd] && *v[pd] > *v[d]) {
        fault(at[d], "DUR(" + num(i) + "): " + num(*v[d]) + " is below DUR(" + num(i - 1) +
                         ") = " + num(*v[pd]) + ": the durations must not decrease");
        good = false;
      }
      if (v[ri] && v[pr] && *v[ri] > *v[pr]) {
        fault(at[ri], "RINT(" + num(i) + "): " + num(*v[ri]) + " is above RINT(" + num(i - 1) +
                          ") = " + num(*v[pr]) + ": the intensities must not increase");
        good = false;
      }
    }
    return values;
  }

  // -------------------------------------------------------------- one subsystem

  // False when nothing after it can be checked.
  bool subsystem(int isub) {
    std::string_view text;
    if (!lines_.next(text)) {
      if (!rain_.NSUB)
        return false;  // NSUB unreadable: the subsystems the deck holds are all checked
      fault(lines_.after_last(), "the deck ends before card 3 of subsystem " + num(isub) +
                                     " (NSUB is " + num(*rain_.NSUB) + ")");
      return false;
    }
    CardCursor card(text, lines_.number());
    Span at;
    const std::optional<std::int16_t> NNODES = int_field(card, 5, "NNODES", at);
    if (!NNODES) return card_by_card(isub, last_fault_, -1);
    if (*NNODES > kMaxPipes) {
      const long f = fault(at, "NNODES: subsystem " + num(isub) + " has " + num(*NNODES) +
                                   " pipes; at most 600 are allowed");
      return card_by_card(isub, f, *NNODES);
    }
    if (*NNODES < 0) {
      warning(at, "NNODES: " + num(*NNODES) + ": subsystem " + num(isub) +
                      " is read as having no pipes");
    }
    const int n = std::max<int>(0, *NNODES);
    std::vector<PipeCards> pipes(static_cast<std::size_t>(n) + 1);
    links_.clear();
    designs_.assign(static_cast<std::size_t>(n) + 1, std::nullopt);
    tc_.assign(static_cast<std::size_t>(n) + 1, std::nullopt);
    for (int i = 1; i <= n; ++i) {
      const Cards read = node_cards(isub, i, n, pipes[static_cast<std::size_t>(i)]);
      if (read == Cards::DeckEnds) return false;
      if (read == Cards::Misplaced) {
        // The cards read so far are still checked one by one.
        for (int k = 1; k < i; ++k)
          design_pipe(isub, k, pipes[static_cast<std::size_t>(k)], std::nullopt);
        return resume_after_misplaced(isub);
      }
    }
    if (n > 0) announce_pipes();
    const bool clean = network(isub, pipes);
    std::vector<std::optional<float>> peak(static_cast<std::size_t>(n) + 1);
    if (clean && rain_.usable && n > 0) sweep(isub, pipes, peak);
    for (int i = 1; i <= n; ++i)
      design_pipe(isub, i, pipes[static_cast<std::size_t>(i)], peak[static_cast<std::size_t>(i)]);
    junction_warnings(isub, pipes);
    return true;
  }

  // Card 3 gives no count to go by (`count` -1: none could be read; or one
  // above 600): the node cards are taken two by two, at most `count` pairs,
  // up to the next line that looks like a card 3 (nothing past column 5)
  // where a pair would start; the next subsystem is taken to begin there.
  // In the last subsystem every card left is one of its node cards. Each
  // card is checked on its own; the network and flows are not. A last card
  // without its partner is left unchecked.
  bool card_by_card(int isub, long card3_fault, long count) {
    const bool last = rain_.NSUB && isub >= *rain_.NSUB;
    long pairs = 0;
    for (;; ++pairs) {
      if (pairs == count) {
        note(card3_fault,
             "; its node cards are checked card by card, its network and flows are not");
        return true;
      }
      const Line* ahead = lines_.peek();
      if (!ahead) break;
      if (!last && ahead->last_typed <= 5) {
        note(card3_fault, "; the " + num(2 * pairs) +
                              " cards after it are checked as node cards, and the check goes on at "
                              "line " +
                              num(lines_.number() + 1) + " as subsystem " + num(isub + 1));
        return true;
      }
      PipeCards p;
      const int row = static_cast<int>(std::min<long>(pairs + 1, 1L << 30));
      const Cards read = node_cards(isub, row, -1, p);
      if (read == Cards::DeckEnds) break;
      if (read == Cards::Misplaced) {
        note(card3_fault,
             "; the " + num(2 * pairs + 1) + " cards after it are checked as node cards");
        return resume_after_misplaced(isub);
      }
      announce_pipes();
      design_pipe(isub, row, p, std::nullopt);
    }
    note(card3_fault, "; the " + num(2 * pairs) +
                          " cards after it are checked as node cards, up to the end of the deck");
    return false;
  }

  // A subsystem has pipes: a formula that cannot be worked out will stop the run.
  void announce_pipes() {
    if (rain_.power_code != 0 && !rain_.power_finding) {
      rain_.power_finding = add(rain_.retper, Severity::Fault, power_text());
    }
  }

  // Node cards 1 and 2 of pipe i, and its inlet time. A node card 1 that
  // cannot be read but reads as a node card 2 (decimal points where the
  // whole numbers belong, nothing past column 40) tells of a card missing or
  // one too many: from there on every card is read as the other kind, so
  // the rest of the subsystem is not read at all. With no count (`nnodes`
  // -1) a card 1 that is the deck's last line is left as it is.
  enum class Cards { Read, DeckEnds, Misplaced };
  Cards node_cards(int isub, int i, long nnodes, PipeCards& p) {
    const std::string where = " of pipe " + num(i) + " (subsystem " + num(isub) +
                              (nnodes >= 0 ? ", NNODES " + num(nnodes) : std::string()) + ")";
    std::string_view text;
    if (!lines_.next(text)) {
      fault(lines_.after_last(), "the deck ends before node card 1" + where);
      return Cards::DeckEnds;
    }
    p.line1 = lines_.number();
    if (nnodes < 0 && !lines_.peek()) return Cards::DeckEnds;
    CardCursor c1(text, p.line1);
    const long before = next_id_;
    p.NFROM = int_field(c1, 5, "NFROM", p.nfrom);
    if (p.NFROM) {
      std::int32_t& first = first_left_[static_cast<std::uint16_t>(*p.NFROM)];
      if (first == 0) first = static_cast<std::int32_t>(isub);
    }
    p.NTO = int_field(c1, 5, "NTO", p.nto);
    if (p.NFROM) left_here(isub, i, p);
    p.inches = int_field(c1, 5, "diameter", p.diam);
    p.feet = int_field(c1, 5, "length", p.length);
    p.ELUP = real_field(c1, 10, "ELUP", p.elup);
    p.ELDN = real_field(c1, 10, "ELDN", p.eldn);
    p.ANN = real_field(c1, 10, "ANN", p.ann);
    if (cards_) {
      NodeCardFields card;
      card.line = static_cast<int>(std::min<long>(p.line1, 0x7fffffff));
      if (p.diam.first != card.diameter_first || p.diam.last != card.diameter_last ||
          p.elup.first != card.elup_first || p.elup.last != card.elup_last) {
        cards_->push_back({card.line, p.diam.first, p.diam.last, p.elup.first, p.elup.last});
      }
    }
    if (!(p.NFROM && p.NTO && p.inches && p.feet) && reads_as_node_card_2(text)) {
      // The card's first fault tells of it.
      misplaced_ = 0;
      for (const Pending& f : pending_) {
        if (f.id <= before || f.f.severity != Severity::Fault) continue;
        misplaced_ = f.id;
        break;
      }
      note(misplaced_,
           "; the card reads as a node card 2, so a card before it is missing or one too many");
      return Cards::Misplaced;
    }
    if (!lines_.next(text)) {
      fault(lines_.after_last(), "the deck ends before node card 2" + where);
      return Cards::DeckEnds;
    }
    p.line2 = lines_.number();
    CardCursor c2(text, p.line2);
    p.AREA = real_field(c2, 10, "AREA", p.area);
    p.COEF = real_field(c2, 10, "COEF", p.coef);
    p.GL = real_field(c2, 10, "GL", p.gl);
    p.GS = real_field(c2, 10, "GS", p.gs);
    inlet_time(isub, i, p);
    return Cards::Read;
  }

  bool reads_as_node_card_2(std::string_view text) {
    if (lines_.last_typed() > 40) return false;
    if (text.substr(0, 20).find('.') == std::string_view::npos) return false;
    CardCursor card(text, 0);
    for (int k = 0; k < 4; ++k) {
      float v = 0.0f;
      const Field f = card.take(10);
      if (read_real(f.text, 0, f.mode, v) != 0) return false;
    }
    return true;
  }

  // After a misplaced card: the next line with nothing past column 5 is
  // taken for the next subsystem's card 3. False when there is none to go on with.
  bool resume_after_misplaced(int isub) {
    if (!rain_.NSUB || isub < *rain_.NSUB) {
      while (const Line* ahead = lines_.peek()) {
        if (ahead->last_typed <= 5) {
          note(misplaced_, "; the rest of subsystem " + num(isub) +
                               " is not checked, and the check goes on at line " +
                               num(lines_.number() + 1) + " with subsystem " + num(isub + 1));
          return true;
        }
        lines_.skip();
      }
    }
    note(misplaced_, "; the rest of the deck is not checked");
    return false;
  }

  // The inlet time by the run's own operation; each of its faults found,
  // not only the first.
  void inlet_time(int isub, int i, PipeCards& p) {
    const std::string pipe = pipe_name(isub, i);
    bool ok = p.GL && p.GS;
    const bool zero_slope = p.GS && zero_overland_slope(*p.GS);
    if (zero_slope) {
      fault(p.gs, pipe + ": overland slope GS " + num(*p.GS) +
                      " is below 1e-06 in magnitude: the inlet time divides by it");
      ok = false;
    }
    if (p.GL && *p.GL < 0.0f) {
      fault(p.gl, pipe + ": overland flow length GL " + fig_.typed(*p.GL, Quantity::length) +
                      " is negative: the inlet time raises it to the power " +
                      num(kInletLengthPower) + ", " + math_name(kNegativeBasePower));
      ok = false;
    }
    if (p.GS && *p.GS < 0.0f && !zero_slope) {
      fault(p.gs, pipe + ": overland slope GS " + num(*p.GS) +
                      " is negative: the inlet time raises it to the power " +
                      num(kInletSlopePower) + ", " + math_name(kNegativeBasePower));
      ok = false;
    }
    if (p.GS && *p.GS > 1.0f) {
      warning(p.gs, pipe + ": overland slope GS " + num(*p.GS) +
                        " is above 1 ft/ft (a decimal point left out?)");
    }
    if (!ok) return;
    const HydroOutcome<float> TI = INLET_TIME(*p.GL, *p.GS, scratch_.powers);
    if (TI) {
      p.TI = *TI;
    } else if (const int code = math_error_code(TI.fault())) {
      fault(p.gs, pipe + ": the inlet time gives " + math_name(code));
    }
  }

  // -------------------------------------------------------------- network

  // Shared upstream manholes, routes that end nowhere or run in a loop, and
  // the level limits; the warnings about diameters along the routes. True
  // when the run would go on to the sweep.
  bool network(int isub, const std::vector<PipeCards>& pipes) {
    const int n = static_cast<int>(pipes.size()) - 1;
    if (n <= 0) return true;
    bool all_known = true;

    // The pipe leaving a manhole is the first one in input order; any later
    // one shares its upstream manhole. The run reports the pair whose first
    // pipe comes first, with the next pipe at that manhole.
    struct Shared {
      int first, later;
    };
    std::vector<Shared> shared;
    {
      ManholeTable::Use first(scratch_.manholes);
      for (int k = 1; k <= n; ++k) {
        const PipeCards& p = pipes[static_cast<std::size_t>(k)];
        if (!p.NFROM || !p.NTO) all_known = false;
        if (!p.NFROM) continue;
        first.keep_first(*p.NFROM, static_cast<std::int16_t>(k));
        if (const int i = first[*p.NFROM]; i != k) shared.push_back({i, k});
      }
    }
    std::stable_sort(shared.begin(), shared.end(),
                     [](const Shared& a, const Shared& b) { return a.first < b.first; });
    for (const Shared& s : shared) {
      const PipeCards& p = pipes[static_cast<std::size_t>(s.later)];
      fault(p.nfrom, pipe_name(isub, s.later) + " has the same upstream manhole " + num(*p.NFROM) +
                         " as pipe " + num(s.first) + " (line " +
                         num(pipes[static_cast<std::size_t>(s.first)].line1) + ")");
    }

    bool clean = shared.empty() && all_known;
    if (all_known) {
      fill_network(pipes);
      clean = trace(isub, pipes) && clean;
      // The junctions are judged where the run designs the subsystem.
      if (clean) links_ = link_pipes(*table_, scratch_.manholes);
    }
    return clean;
  }

  // The pipes' manholes in the run's table, for the network's operations.
  void fill_network(const std::vector<PipeCards>& pipes) {
    const int n = static_cast<int>(pipes.size()) - 1;
    PipeTable& t = *table_;
    t.NNODES = static_cast<std::int16_t>(n);
    for (int i = 1; i <= n; ++i) {
      const PipeCards& p = pipes[static_cast<std::size_t>(i)];
      t.NFROM(i) = *p.NFROM;
      t.NTO(i) = *p.NTO;
    }
  }

  // A manhole into which a pipe of an earlier subsystem drains with no way
  // out, left here by a pipe of this one: the earlier fault is told again
  // where the reader sees the way out it expected, once. The check keeps a
  // subsystem at a time, so the earlier fault cannot know of it.
  void left_here(int isub, int i, const PipeCards& p) {
    if (dangling_.empty()) return;
    Dangling& d = dangling_[static_cast<std::uint16_t>(*p.NFROM)];
    if (d.isub <= 0 || d.isub == isub) return;
    warning(p.nfrom, pipe_name(isub, i, p) + " leaves manhole " + num(*p.NFROM) +
                         ", into which pipe " + num(d.pipe) + " of subsystem " + num(d.isub) +
                         " (line " + num(d.line) +
                         ") drains: the subsystems are designed apart, so that pipe ends there "
                         "with no way out");
    d.isub = -1;
  }

  // Every route followed downstream by the network's own tracing: the first
  // route that fails names the run's fault. Each pipe at which a route ends
  // nowhere is a fault of its own, and so is each loop, at the pipe where
  // the first route into it enters it.
  bool trace(int isub, const std::vector<PipeCards>& pipes) {
    auto at = [&](int i) -> const PipeCards& { return pipes[static_cast<std::size_t>(i)]; };
    const RouteTrace t = trace_routes(*table_, scratch_.manholes);
    for (const RouteFault& f : t.faults) {
      const PipeCards& p = at(f.pipe);
      if (std::holds_alternative<NoPipeLeaves>(f.fault)) {
        const std::int32_t other = first_left_[static_cast<std::uint16_t>(*p.NTO)];
        if (other != 0 && other != isub) {
          // Each subsystem is a network of its own: a manhole of another one
          // is no way out of this one.
          fault(p.nto, pipe_name(isub, f.pipe, p) + " drains into manhole " + num(*p.NTO) +
                           ", which is a manhole of subsystem " + num(long{other}) +
                           ", not of this one: the subsystems are designed apart, so no pipe "
                           "leaves it here");
        } else {
          fault(p.nto, pipe_name(isub, f.pipe) + " drains into manhole " + num(*p.NTO) +
                           ", from which no pipe leaves");
          if (dangling_.empty()) dangling_.resize(65536);
          Dangling& d = dangling_[static_cast<std::uint16_t>(*p.NTO)];
          if (d.isub == 0) d = {isub, f.pipe, p.line1};
        }
      } else {
        fault(p.nfrom, pipe_name(isub, f.pipe) + " lies on a closed loop through manhole " +
                           num(*p.NFROM) + ": " + loop_text(f.loop));
      }
    }
    return limits(isub, pipes, t) && t.faults.empty();
  }

  static std::string loop_text(const std::vector<int>& loop) {
    if (loop.size() == 1) return "pipe " + num(loop[0]) + " drains into the manhole it leaves";
    std::string t = "its route runs through pipes";
    for (std::size_t i = 0; i < loop.size(); ++i) {
      if (i == 10) {
        t += " ...";
        break;
      }
      t += i == 0 ? " " : ", ";
      t += num(loop[i]);
    }
    return t + " and back to " + num(loop[0]);
  }

  // The longest route and the pipes of each level, over the pipes whose
  // routes reach an outfall: every level over its limit, not only the
  // first the run meets.
  bool limits(int isub, const std::vector<PipeCards>& pipes, const RouteTrace& t) {
    bool ok = true;
    if (t.NLEV > kMaxRoute) {
      fault(pipes[static_cast<std::size_t>(t.first_too_far)].nfrom,
            pipe_name(isub, t.first_too_far) + " lies " + num(kMaxRoute + 1) +
                " pipes from the outfall, itself and the outfall pipe counted; a route may hold "
                "100 pipes at most, "
                "and the longest here holds " +
                num(t.NLEV));
      ok = false;
    }
    // Levels are checked from the outfall up, as the run fills them.
    for (int d = 1; d <= t.NLEV; ++d) {
      const int i = t.over[static_cast<std::size_t>(d)];
      if (i == 0) continue;
      const std::string where =
          d == 1 ? "of the outfall pipes" : "lying " + num(d) + " pipes from the outfall";
      fault(pipes[static_cast<std::size_t>(i)].nfrom,
            pipe_name(isub, i) + " is the 101st pipe " + where +
                "; a level holds 100 pipes at most, and this one holds " +
                num(t.count[static_cast<std::size_t>(d)]));
      ok = false;
    }
    return ok;
  }

  // The diameter a pipe is designed at, once its design is known.
  struct Design {
    float diameter_in = 0;
    bool resized = false;
  };

  // At each manhole where pipe P drains into pipe M, on the diameters the
  // pipes are designed at (known once the subsystem's pipe designs are
  // done) and the deck's inverts: a pipe smaller than one draining into it,
  // crowns not matched, a reverse step, a drop past the criteria's.
  void junction_warnings(int isub, const std::vector<PipeCards>& pipes) {
    const int n = static_cast<int>(pipes.size()) - 1;
    if (links_.size() != pipes.size()) return;  // the network could not be followed
    for (int P = 1; P <= n; ++P) {
      const int M = links_[static_cast<std::size_t>(P)].down;
      if (M == 0) continue;
      const PipeCards& p = pipes[static_cast<std::size_t>(P)];
      const PipeCards& m = pipes[static_cast<std::size_t>(M)];
      const std::optional<Design>& dp = designs_[static_cast<std::size_t>(P)];
      const std::optional<Design>& dm = designs_[static_cast<std::size_t>(M)];
      const auto down = [&] { return pipe_name(isub, M, m); };
      // "(line N)" as other findings name a card, which the table's view
      // of a deck makes a row.
      const auto up = [&] {
        return "pipe " + num(P) + ", " + num(*p.NFROM) + " → " + num(*m.NFROM) + " (line " +
               num(p.line1) + ")";
      };
      if (dp && dm && dm->diameter_in < dp->diameter_in) {
        warning_of(m.diam, [&] {
          return down() + ": diameter " + fig_.size(dm->diameter_in) + " as designed" +
                 resized_from(m, *dm) + " is smaller than the " + fig_.size(dp->diameter_in) +
                 resized_from(p, *dp) + " of " + up() + ", which drains into it";
        });
      }
      if (!p.ELDN || !m.ELUP) continue;
      const double in_invert = double(*p.ELDN), out_invert = double(*m.ELUP);
      if (dp && dm && criteria_.match_crowns) {
        const double in_crown = in_invert + double(dp->diameter_in) / 12.0;
        const double out_crown = out_invert + double(dm->diameter_in) / 12.0;
        if (out_crown > in_crown + kLevelTolerance) {
          warning_of(m.elup, [&] {
            return down() + ": its crown " + fig_.worked(out_crown, Quantity::length, 2) +
                   " (ELUP " + fig_.typed(*m.ELUP, Quantity::length) + " + " +
                   fig_.size(dm->diameter_in) + ") lies " +
                   fig_.worked(out_crown - in_crown, Quantity::length, 2) + " above the crown " +
                   fig_.worked(in_crown, Quantity::length, 2) + " of " + up() +
                   ", which drains into it: the crowns are not matched";
          });
        }
      }
      if (out_invert > in_invert + kLevelTolerance) {
        warning_of(m.elup, [&] {
          return down() + ": its upstream invert ELUP " + fig_.typed(*m.ELUP, Quantity::length) +
                 " lies " + fig_.worked(out_invert - in_invert, Quantity::length, 2) +
                 " above the downstream invert ELDN " + fig_.typed(*p.ELDN, Quantity::length) +
                 " of " + up() + ", which drains into it: a reverse step";
        });
      } else if (in_invert - out_invert > criteria_.max_drop_ft + kLevelTolerance) {
        warning_of(m.elup, [&] {
          return down() + ": a drop of " +
                 fig_.worked(in_invert - out_invert, Quantity::length, 2) +
                 " from the downstream invert ELDN " + fig_.typed(*p.ELDN, Quantity::length) +
                 " of " + up() + " to its upstream invert ELUP " +
                 fig_.typed(*m.ELUP, Quantity::length) + " is above " +
                 fig_.given(float(criteria_.max_drop_ft), Quantity::length) +
                 ": a drop structure is asked for";
        });
      }
    }
  }

  // ", resized from 21 in" for a pipe the run resized.
  std::string resized_from(const PipeCards& p, const Design& d) const {
    if (!d.resized || !p.inches) return "";
    return " (resized from " + fig_.size(*p.inches) + ")";
  }

  // -------------------------------------------------------------- runoff sweep

  // The sweep of the runoff, visit by visit in the run's own order (the
  // library's level tracing and sweep order), with the run's arithmetic.
  void sweep(int isub, const std::vector<PipeCards>& pipes,
             std::vector<std::optional<float>>& peak) {
    if (!order_sweep(isub, pipes)) return;
    std::vector<Flow> f = own_flows(isub, pipes);
    for (int v = 1; v <= sweep_->count; ++v) visit(isub, pipes, f, sweep_->P(v), sweep_->M(v));
    // Every outfall pipe, in input order.
    const int NLEV = levels_->NLEV;
    for (int k = 1; NLEV >= 1 && k <= levels_->LEVCNT(NLEV); ++k) {
      const int P = levels_->LEVMAP(NLEV, k);
      const PipeCards& p = pipes[static_cast<std::size_t>(P)];
      Flow& s = f[static_cast<std::size_t>(P)];
      if (s.T_exact) {
        s.Q = peak_flow(pipe_name(isub, P), p, s, true);
      } else {
        beyond_curve_bound(pipe_name(isub, P), p, s);
      }
    }
    const int n = static_cast<int>(pipes.size()) - 1;
    for (int i = 1; i <= n; ++i) {
      const Flow& s = f[static_cast<std::size_t>(i)];
      peak[static_cast<std::size_t>(i)] = s.Q;
      if (s.Q && s.T_exact) tc_[static_cast<std::size_t>(i)] = s.T;
    }
  }

  // The levels, the level map and the sweep order as the run makes them;
  // false (and a fault) when the run's tracing stops where the network
  // checks found nothing.
  bool order_sweep(int isub, const std::vector<PipeCards>& pipes) {
    const PipeTable& t = *table_;  // the network, as the network checks filled it
    *levels_ = LevelTable{};
    if (TRACE_LEVELS(t, *levels_, scratch_.manholes)) levels_->NETERR = 1.0f;
    if (levels_->NETERR == 1.0f) {
      fault(pipes[1].nfrom, "subsystem " + num(isub) + ": the level tracing stops the run here");
      return false;
    }
    BUILD_LEVMAP(t, *levels_);
    SWEEP_ORDER(t, *levels_, *sweep_, scratch_.manholes);
    return true;
  }

  // Each pipe's own inlet time and C x A, before anything drains into it.
  std::vector<Flow> own_flows(int isub, const std::vector<PipeCards>& pipes) {
    const int n = static_cast<int>(pipes.size()) - 1;
    std::vector<Flow> f(static_cast<std::size_t>(n) + 1);
    for (int i = 1; i <= n; ++i) {
      const PipeCards& p = pipes[static_cast<std::size_t>(i)];
      Flow& s = f[static_cast<std::size_t>(i)];
      if (p.TI) {
        s.T_exact = s.has_lb = true;
        s.T = *p.TI;
      }
      if (p.AREA && p.COEF) {
        const HydroOutcome<float> CA = RUNOFF_CA(*p.AREA, *p.COEF);
        if (CA) {
          s.A = *CA;
          s.A_known = true;
        } else {
          fault(joined(p.area, p.coef), pipe_name(isub, i) + ": AREA x COEF gives " +
                                            math_name(math_error_code(CA.fault())));
        }
      }
    }
    return f;
  }

  // One visit of the sweep: pipe P's peak flow and flow time, and its
  // arrival and C x A handed to M, the pipe it drains into.
  void visit(int isub, const std::vector<PipeCards>& pipes, std::vector<Flow>& f, int P, int M) {
    const PipeCards& p = pipes[static_cast<std::size_t>(P)];
    Flow& s = f[static_cast<std::size_t>(P)];
    Flow& m = f[static_cast<std::size_t>(M)];
    const std::string pipe = pipe_name(isub, P);
    m.fed = true;
    std::optional<float> R;  // the arrival at M
    if (s.T_exact) {
      s.Q = peak_flow(pipe, p, s, false);
      if (s.Q && zero_peak_flow(*s.Q)) {
        // A pipe that nothing drains into carries its own C x A alone:
        // when just one of AREA and COEF is 0, that one is the cause.
        Span at = p.nfrom;
        if (!s.fed && p.AREA && p.COEF && (*p.AREA == 0.0f) != (*p.COEF == 0.0f))
          at = *p.AREA == 0.0f ? p.area : p.coef;
        fault(at, pipe + ": peak flow " + fig_.given(*s.Q, Quantity::flow) +
                      ": the flow time divides by it");
      } else if (s.Q && p.feet && p.inches) {
        const HydroOutcome<float> TF =
            FLOW_TIME(length_feet(*p.feet), diameter_feet(*p.inches), *s.Q);
        const HydroOutcome<float> arrival = TF ? ARRIVAL(s.T, *TF) : TF;
        if (arrival) {
          R = *arrival;
        } else {
          fault(p.nfrom,
                pipe + ": the flow time gives " + math_name(math_error_code(arrival.fault())));
        }
      }
    } else {
      beyond_curve_bound(pipe, p, s);
    }
    if (R) {
      // Only a strictly later arrival raises the time below.
      if (!m.has_lb || *R > m.T) m.T = *R;
      m.has_lb = true;
    } else {
      m.T_exact = false;
    }
    if (s.A_known && m.A_known) {
      const HydroOutcome<float> sum = SUM_CA(m.A, s.A);
      if (sum) {
        m.A = *sum;
      } else {
        m.A_known = false;
        fault(pipes[static_cast<std::size_t>(M)].nfrom,
              pipe_name(isub, M) + ": SUM CA gives " + math_name(math_error_code(sum.fault())));
      }
    } else {
      m.A_known = false;
    }
  }

  // The zero check of T + C3, then the peak flow of the run's PEAK_FLOW; the
  // curve lookup's own stops are told apart first, even where C x A is not known.
  std::optional<float> peak_flow(const std::string& pipe, const PipeCards& p, const Flow& s,
                                 bool outfall) {
    const RunCard& card = rain_.card;
    const Curve& curve = rain_.curve;
    const HydroOutcome<float> sum = DURATION_SUM(s.T, card.C3);
    if (!sum) {
      fault(p.nfrom, pipe + ": time of concentration plus C3 gives " +
                         math_name(math_error_code(sum.fault())));
      return std::nullopt;
    }
    if (zero_duration(*sum)) {
      // Under a C3 of 0 (as every curve has), a pipe that nothing drains
      // into has its inlet time, which is 0 exactly when GL is.
      const bool no_overland = card.C3 == 0.0f && !s.fed && p.GL && *p.GL == 0.0f;
      fault(no_overland ? p.gl : p.nfrom, pipe + ": time of concentration " + num(s.T) +
                                              " min plus C3 = " + num(card.C3) +
                                              (outfall ? " is zero at the outfall" : " is zero") +
                                              ": the peak flow divides by it");
      return std::nullopt;
    }
    if (card.C1 > 0.0f) {
      if (rain_.power_code != 0) {
        if (rain_.power_finding) mark(*rain_.power_finding);
        return std::nullopt;
      }
    } else {
      const HydroOutcome<CurveSegment> segment = CURVE_SEGMENT(curve, s.T);
      if (!segment) {
        fault(p.nfrom, pipe + curve_stop(segment.fault(), s.T));
        return std::nullopt;
      }
    }
    if (!s.A_known) return std::nullopt;
    const HydroOutcome<float> Q = PEAK_FLOW(card, curve, s.T, s.A, scratch_.powers);
    if (Q) {
      extension_warning(pipe, p, s.T);
      return *Q;
    }
    if (const int code = math_error_code(Q.fault())) {
      fault(p.nfrom, pipe + ": the peak flow gives " + math_name(code));
    } else {
      fault(p.nfrom, pipe + ": the curve lookup stops the run here");
    }
    return std::nullopt;
  }

  // A time of concentration below the curve's first duration takes its
  // intensity from the first segment extended backwards, not from a point.
  void extension_warning(const std::string& pipe, const PipeCards& p, float T) {
    const Curve& curve = rain_.curve;
    if (rain_.card.C1 > 0.0f || curve.NPTS < 2 || !(T < curve.DUR(1))) return;
    const HydroOutcome<float> i = CURVE_INTENSITY(curve, T);
    if (!i) return;
    warning(p.nfrom, pipe + ": time of concentration " + fixed2(T) +
                         " min is below the curve's first duration " + num(curve.DUR(1)) +
                         " min: its intensity " + fig_.worked(*i, Quantity::intensity, 2) +
                         " comes from the curve's extension (its first point gives " +
                         fig_.typed(curve.RINT(1), Quantity::intensity, true) + ")");
  }

  // What the curve lookup's stop tells of the pipe.
  static std::string curve_stop(const HydroFault& stop, float T) {
    if (const auto* f = std::get_if<DurationBeyondCurve>(&stop)) {
      return ": time of concentration " + num(T) +
             " min is at or beyond the curve's last duration " + num(f->last) + " min";
    }
    if (const auto* f = std::get_if<EqualDurations>(&stop)) {
      return ": time of concentration " + num(T) + " min lies below the first duration, and DUR(" +
             num(f->K) + ") equals DUR(" + num(f->J) + "): the curve lookup divides by zero";
    }
    if (const auto* f = std::get_if<MathError>(&stop))
      return ": the curve lookup gives " + math_name(f->code);
    return ": the curve lookup stops the run here";
  }

  // A pipe whose time of concentration is only known from below: beyond the
  // curve all the same when that bound already is.
  void beyond_curve_bound(const std::string& pipe, const PipeCards& p, const Flow& s) {
    if (rain_.card.C1 > 0.0f || !s.has_lb) return;
    // Only the lookup's first rule matters here: no duration lies above the bound.
    // The segment's own arithmetic is met, if at all, where the time is known.
    std::optional<float> last;
    const HydroOutcome<CurveSegment> segment = CURVE_SEGMENT(rain_.curve, s.T);
    if (!segment) {
      if (const auto* f = std::get_if<DurationBeyondCurve>(&segment.fault())) last = f->last;
    }
    if (last) {
      fault(p.nfrom, pipe + ": time of concentration, at least " + num(s.T) +
                         " min, is at or beyond the curve's last duration " + num(*last) + " min");
    }
  }

  // -------------------------------------------------------------- pipe design

  // The checks of the pipe's design in the run's order: length, slope (its
  // size, zero, negative), roughness, the capacity's power of the diameter,
  // and with a known peak flow over capacity the resizing; then the warnings.
  void design_pipe(int isub, int i, const PipeCards& p, std::optional<float> QPEAK) {
    // Named only when a finding is made.
    const auto pipe = [&] { return pipe_name(isub, i); };
    const Span slope_at = joined(p.elup, p.eldn);
    std::optional<float> SLOPE;
    if (p.feet) {
      const float SL = length_feet(*p.feet);
      if (zero_length(SL)) {
        fault(p.length, pipe() + ": length " + fig_.typed(*p.feet, Quantity::length) +
                            ": the slope divides by it");
      } else if (p.ELUP && p.ELDN) {
        const HydroOutcome<float> slope = PIPE_SLOPE(*p.ELUP, *p.ELDN, SL);
        if (!slope) {
          fault(slope_at, pipe() + ": the slope (ELUP - ELDN) / length gives " +
                              math_name(math_error_code(slope.fault())));
        } else if (const float S = *slope; S == 0.0f) {
          fault(slope_at,
                pipe() + ": zero slope: " +
                    (*p.ELUP == *p.ELDN
                         ? "ELUP " + fig_.typed(*p.ELUP, Quantity::length) + " equals ELDN"
                         : "(ELUP - ELDN) / length rounds to 0"));
        } else if (S < 0.0f && SL < 0.0f) {
          // Only the sign of the length makes the slope negative.
          fault(p.length, pipe() + ": negative slope: length " +
                              fig_.typed(*p.feet, Quantity::length) +
                              " is negative, and the slope (ELUP - ELDN) / length with ELUP " +
                              fig_.typed(*p.ELUP, Quantity::length) + " above ELDN " +
                              fig_.typed(*p.ELDN, Quantity::length) + " is " + num(S));
        } else if (S < 0.0f) {
          fault(slope_at, pipe() + ": negative slope: ELUP " +
                              fig_.typed(*p.ELUP, Quantity::length) + " lies below ELDN " +
                              fig_.typed(*p.ELDN, Quantity::length));
        } else {
          SLOPE = S;
          if (SL < 0.0f) {
            // Two slips that cancel: the run designs the pipe with this slope.
            warning(p.length, pipe() + ": length " + fig_.typed(*p.feet, Quantity::length) +
                                  " is negative: with ELUP " +
                                  fig_.typed(*p.ELUP, Quantity::length) + " below ELDN " +
                                  fig_.typed(*p.ELDN, Quantity::length) +
                                  " the slope (ELUP - ELDN) / length is " + num(S) +
                                  ", and the run designs the pipe with it");
          }
        }
      }
    }
    const bool rough_ok = p.ANN && !zero_roughness(*p.ANN);
    if (p.ANN && !rough_ok) {
      fault(p.ann, pipe() + ": roughness ANN " + num(*p.ANN) + ": the capacity divides by it");
    }
    if (p.inches && *p.inches > PIPESIZES.back()) {
      warning_of(p.diam, [&] {
        return pipe() + ": diameter " + fig_.size(*p.inches) +
               " is above the largest standard size, " + fig_.size(PIPESIZES.back()) +
               " (a field typed a column off?)";
      });
    }
    if (p.inches && *p.inches < 0) {
      fault(p.diam, pipe() + ": diameter " + fig_.size(*p.inches) +
                        " is negative: the capacity raises it to the power " +
                        num(kCapacityDiameterPower) + ", " + math_name(kNegativeBasePower));
    }
    if (SLOPE && rough_ok && p.inches && *p.inches >= 0) {
      const float DIAM = diameter_feet(*p.inches);
      const HydroOutcome<float> capacity = PIPE_CAPACITY(DIAM, *SLOPE, *p.ANN, scratch_.powers);
      if (!capacity) {
        fault(p.nfrom,
              pipe() + ": the capacity gives " + math_name(math_error_code(capacity.fault())));
      } else {
        const float QCAP = *capacity;
        std::optional<Resizing> resized;
        if (QPEAK && needs_resizing(QCAP, *QPEAK)) resized = resize_checks(pipe, p, *SLOPE, *QPEAK);
        if (resized && resized->done && !resized->DNEW) {
          warning_of(p.diam, [&] {
            const float inches = static_cast<float>(double(resized->DREQ) * 12.0);
            return pipe() + ": the peak flow " + fig_.worked(*QPEAK, Quantity::flow, 2) +
                   " needs a diameter of " + fig_.worked(inches, Quantity::diameter, 2) +
                   ", above the largest standard size, " + fig_.size(PIPESIZES.back()) +
                   ": no standard pipe carries it";
          });
        }
        // A resizing that faulted leaves no design to judge.
        if (QPEAK && (!resized || resized->done)) {
          const PipeDecision decision{*p.ANN,
                                      *SLOPE,
                                      QCAP,
                                      *QPEAK,
                                      ORIG_INCHES(DIAM),
                                      bool(resized),
                                      resized ? resized->DNEW : std::nullopt};
          review_design(isub, i, p, decision, slope_at);
        }
      }
    }
    if (rough_ok && (*p.ANN < kRoughnessLow || *p.ANN > kRoughnessHigh)) {
      review_fault(p.ann, pipe_name(isub, i, p) + ": roughness ANN " + num(*p.ANN) +
                              " lies outside 0.008..0.05, the range of sewer pipes (a decimal "
                              "point slipped?); the run designs the pipe with it all the same");
    }
    if (p.COEF && (*p.COEF < 0.0f || *p.COEF > 1.0f)) {
      review_fault(p.coef, pipe_name(isub, i, p) + ": runoff coefficient COEF " + num(*p.COEF) +
                               " lies outside 0..1: no area sheds more than the rain that falls "
                               "on it, nor less than none; the run designs the pipe with it all "
                               "the same");
    }
  }

  // The pipe as designed held to the review criteria: its size, slope,
  // reach, time of concentration and the design flow in it.
  void review_design(int isub, int i, const PipeCards& p, const PipeDecision& decision,
                     const Span& slope_at) {
    const DesignedPipe d = designed_pipe(decision);
    const float D = d.diameter_in;
    if (static_cast<std::size_t>(i) < designs_.size())
      designs_[static_cast<std::size_t>(i)] = Design{D, decision.resized && decision.DNEW};
    // Named only when a finding is made.
    const auto pipe = [&] { return pipe_name(isub, i, p); };
    // "24 in (resized from 21 in)": the size the criteria are held to.
    const auto size = [&] {
      return fig_.size(D) + (decision.resized && decision.DNEW && p.inches
                                 ? " (resized from " + fig_.size(*p.inches) + ")"
                                 : std::string());
    };
    velocity_warning(isub, i, decision, d, slope_at);

    if (decision.ORIG == 0.0f && decision.DNEW) {
      warning_of(p.diam, [&] {
        return pipe() + ": diameter 0: the run resizes the pipe to " + fig_.size(*decision.DNEW) +
               ", the standard size its peak flow " +
               fig_.worked(decision.QPEAK, Quantity::flow, 2) + " needs";
      });
    }
    if (D > 0 && double(D) < criteria_.min_diameter_in) {
      warning_of(p.diam, [&] {
        return pipe() + ": diameter " + size() + " is below the least of " +
               fig_.given(float(criteria_.min_diameter_in), Quantity::diameter);
      });
    }
    if (d.regime == FlowRegime::Surcharged && d.full_capacity) {
      warning_of(p.diam, [&] {
        return pipe() + ": the peak flow " + fig_.worked(decision.QPEAK, Quantity::flow, 2) +
               " flows at " + fixed(double(decision.QPEAK) / double(*d.full_capacity), 2) +
               " times its full capacity " + fig_.worked(*d.full_capacity, Quantity::flow, 2) +
               " in the " + fig_.size(D) + " pipe: surcharged, under pressure";
      });
    }
    if (D > 0) {
      // Self-cleansing: the least slope by size, or the slope at which the
      // pipe flowing full runs at the least full-flow velocity, by Manning:
      // V = 1.486/n R^(2/3) S^(1/2) with R = D/4.
      double least = 0;
      const SizeStep* step = step_for(criteria_.min_slope, double(D));
      if (step) {
        least = step->value;
      } else {
        least = self_cleansing_slope(double(decision.ANN), double(D) / 12.0,
                                     criteria_.min_full_velocity_fps);
      }
      const auto basis = [&] {
        return step ? std::string("the least slope for its size")
                    : "the slope at which it flows " +
                          fig_.given(float(criteria_.min_full_velocity_fps), Quantity::velocity) +
                          " full with n " + num(decision.ANN);
      };
      if (double(decision.SLOPE) < least) {
        warning_of(slope_at, [&] {
          return pipe() + ": slope " + figures4(double(decision.SLOPE)) + " is below " +
                 figures4(least) + " for a pipe of " + size() + ", " + basis() +
                 ": not self-cleansing";
        });
      }
    }
    if (p.feet && D > 0) {
      const double reach = double(length_feet(*p.feet));
      if (const SizeStep* step = step_for(criteria_.max_reach_ft, double(D));
          step && reach > step->value) {
        warning_of(p.length, [&] {
          return pipe() + ": length " + fig_.typed(*p.feet, Quantity::length, true) +
                 " is above the longest reach of " +
                 fig_.given(float(step->value), Quantity::length) +
                 " between structures for a pipe of " + size();
        });
      }
    }
    if (static_cast<std::size_t>(i) < tc_.size()) {
      if (const std::optional<float> T = tc_[static_cast<std::size_t>(i)];
          T && double(*T) < criteria_.min_tc_min) {
        warning_of(p.nfrom, [&] {
          return pipe() + ": time of concentration " + fixed2(*T) + " min is below the least of " +
                 num(criteria_.min_tc_min) + " min";
        });
      }
    }
    if (d.froude && *d.froude >= criteria_.near_critical_low &&
        *d.froude <= criteria_.near_critical_high) {
      warning_of(slope_at, [&] {
        return pipe() + ": Froude number " + fixed(*d.froude, 2) + " at the normal depth (" +
               fixed2(*d.depth_ratio) + " of the " + fig_.size(D) + " pipe) lies within " +
               num(criteria_.near_critical_low) + ".." + num(criteria_.near_critical_high) +
               ": near-critical flow, its surface unstable";
      });
    }
  }

  // The slope at which a pipe of diameter D (feet) flowing full runs at V
  // ft/s, by Manning: S = (V n / (1.486 (D/4)^(2/3)))^2.
  static double self_cleansing_slope(double n, double D, double V) {
    const double r = std::cbrt((D / 4) * (D / 4));
    const double s = V * n / (1.486 * r);
    return s * s;
  }

  // A resizing: done unless one of its checks faulted; the required
  // diameter (feet) and the new standard size, when there is one.
  struct Resizing {
    bool done = false;
    float DREQ = 0;
    std::optional<float> DNEW;
  };

  // The resizing's own checks, then the required and the standard size.
  template <typename Name>
  Resizing resize_checks(const Name& pipe, const PipeCards& p, float SLOPE, float QPEAK) {
    const HydroOutcome<float> divisor = RESIZE_DIVISOR(SLOPE, QPEAK);
    if (divisor && zero_resize_divisor(*divisor)) {
      fault(p.nfrom, pipe() + ": peak flow x slope x peak flow is " + num(*divisor) +
                         ", at most 1e-06: the resizing divides by it");
      return {};
    }
    const HydroOutcome<float> DREQ =
        divisor ? REQUIRED_DIAMETER(*p.ANN, SLOPE, QPEAK, scratch_.powers) : divisor;
    if (!DREQ) {
      fault(p.nfrom, pipe() + ": the resizing gives " + math_name(math_error_code(DREQ.fault())));
      return {};
    }
    return {true, *DREQ, standard_size(*DREQ)};
  }

  // The velocity of the peak flow at its normal depth in the pipe as
  // designed, the same value the design outputs give; where no standard size
  // carries the flow, in the pipe as laid.
  void velocity_warning(int isub, int i, const PipeDecision& decision, const DesignedPipe& d,
                        const Span& at) {
    if (!d.velocity) return;
    const double V = *d.velocity;
    const double low = criteria_.min_velocity_fps, high = criteria_.max_velocity_fps;
    if (V >= low && V <= high) return;
    warning_of(at, [&] {
      std::string m = pipe_name(isub, i) + ": design velocity " +
                      fig_.worked(*d.velocity, Quantity::velocity, 2) + " (peak flow " +
                      fig_.worked(decision.QPEAK, Quantity::flow, 2) + " in the " +
                      fig_.size(d.diameter_in) + " pipe";
      if (d.regime == FlowRegime::Full || d.regime == FlowRegime::Surcharged) {
        m += ", flowing full";
      } else if (d.depth_ratio) {
        m += " at a depth of " + fixed2(*d.depth_ratio) + " of its diameter";
      }
      m += ") is " +
           (V < low ? "below " + fig_.given(float(low), Quantity::velocity) + ": not self-cleansing"
                    : "above " + fig_.given(float(high), Quantity::velocity));
      return m;
    });
  }

  // -------------------------------------------------------------- the end of the deck

  void trailing_cards() {
    long count = 0;
    Span first;
    while (lines_.skip()) {
      const long long last = lines_.last_typed();
      if (last == 0) continue;
      if (count++ == 0) first = {lines_.number(), 1, clamped(last)};
    }
    if (count > 0) {
      warning(first, num(count) +
                         (count == 1 ? " card after the last subsystem is"
                                     : " cards after the last subsystem are") +
                         " never read");
    }
  }

  Lines lines_;
  CheckSink& sink_;
  std::vector<NodeCardFields>* cards_;  // kept when asked for
  const ReviewCriteria& criteria_;
  const Figures& fig_;  // the units of the messages' figures
  // The subsystem's pipe links (empty when its network cannot be followed),
  // the diameters its pipes are designed at and their times of
  // concentration, as far as they are known.
  std::vector<PipeLinks> links_;
  std::vector<std::optional<Design>> designs_;
  std::vector<std::optional<float>> tc_;
  // By manhole number, the first subsystem in which a pipe leaves it (0: none yet).
  std::vector<std::int32_t> first_left_ = std::vector<std::int32_t>(65536, 0);
  // By manhole: the first pipe of a subsystem that drains into it with no
  // way out (isub 0: none; -1: told where a later subsystem leaves it).
  // Made at the first such pipe: a sound deck never pays for it.
  struct Dangling {
    int isub = 0;
    int pipe = 0;
    long line = 0;
  };
  std::vector<Dangling> dangling_;
  std::vector<Pending> pending_;  // the findings of the part of the deck being checked
  long next_id_ = 0;
  CheckCounts counts_;
  bool stop_found_ = false;
  long last_fault_ = 0;
  long misplaced_ = 0;  // the fault that tells of a misplaced card
  Rain rain_;

  // The check's own index and memo, as a run has them.
  struct Scratch {
    ManholeTable manholes;
    PowerMemo powers;
  } scratch_;
  std::unique_ptr<PipeTable> table_ = std::make_unique<PipeTable>();
  std::unique_ptr<LevelTable> levels_ = std::make_unique<LevelTable>();
  std::unique_ptr<SweepOrder> sweep_ = std::make_unique<SweepOrder>();
};

constexpr std::string_view kStopNote = "; the design run stops here";

std::string full_message(const CheckFinding& f) {
  return f.stops_design ? f.message + std::string(kStopNote) : f.message;
}

std::string counted(long n, const char* one, const char* many) {
  return std::to_string(n) + (n == 1 ? one : many);
}

// The listing as text or as JSON, one piece at a time.
class ListingText {
 public:
  ListingText(std::string_view deck_name, bool json) : deck_name_(deck_name), json_(json) {}

  std::string finding(const CheckFinding& f) {
    if (json_) {
      std::string out = any_ ? ",\n  " : "[\n  ";
      any_ = true;
      return out + json_entry(f.line, f.columns(),
                              f.severity == Severity::Fault ? "fault" : "warning", full_message(f));
    }
    std::string out(deck_name_);
    if (f.line > 0) {
      out += ':' + std::to_string(f.line);
      if (f.first_column > 0) out += ':' + f.columns();
    }
    out += ": ";
    if (f.severity == Severity::Warning) out += "warning: ";
    return out + full_message(f) + '\n';
  }

  std::string end(const CheckCounts& c) {
    const long unlisted = c.unlisted();
    if (json_) {
      if (unlisted == 0) return any_ ? "\n]\n" : "[]\n";
      return (any_ ? ",\n  " : "[\n  ") +
             json_entry(0, "", "note",
                        counted(c.faults, " fault and ", " faults and ") +
                            counted(c.warnings, " warning", " warnings") + " in all; " +
                            std::to_string(unlisted) + " of them are not listed") +
             "\n]\n";
    }
    return counted(c.faults, " fault, ", " faults, ") +
           counted(c.warnings, " warning", " warnings") +
           (unlisted > 0 ? " (" + std::to_string(unlisted) + " not listed)" : "") + "\n";
  }

  // JSON: the listing cut by a signal (`status` 128 + the signal) closed
  // with a last entry that says so, "interrupted": true among its members.
  // Text: nothing, the listing ending without its count.
  std::string interrupted(int status) {
    if (!json_) return "";
    const char* signal = status == 128 + 2 ? "SIGINT" : status == 128 + 15 ? "SIGTERM" : "a signal";
    std::string out = any_ ? ",\n  " : "[\n  ";
    any_ = true;
    out += json_entry(
        0, "", "note",
        std::string("interrupted by ") + signal + ": the deck was not checked to its end");
    out.pop_back();  // the entry's "}"
    return out + ", \"interrupted\": true}\n]\n";
  }

 private:
  static std::string json_entry(int line, const std::string& columns, const char* severity,
                                const std::string& message) {
    return "{\"line\": " + std::to_string(line) + ", \"columns\": " + json_string(columns) +
           ", \"severity\": \"" + severity + "\", \"message\": " + json_string(message) + "}";
  }

  std::string deck_name_;
  bool json_;
  bool any_ = false;  // a JSON entry has been written
};

class CollectingSink final : public CheckSink {
 public:
  explicit CollectingSink(std::vector<CheckFinding>& findings) : findings_(findings) {}
  void finding(const CheckFinding& f) override { findings_.push_back(f); }

 private:
  std::vector<CheckFinding>& findings_;
};

// Standard output refused the listing.
struct ListingFailed {};

// The listing on standard output, written part by part.
class ConsoleSink final : public CheckSink {
 public:
  ConsoleSink(Console& console, std::string_view deck_name, bool json)
      : console_(console), text_(deck_name, json) {}

  void finding(const CheckFinding& f) override {
    out_ += text_.finding(f);
    if (out_.size() >= kChunk) part_done();
  }
  void part_done() override {
    if (out_.empty()) return;
    if (!console_.write_out(out_)) {
      failed_ = true;
      end_if_interrupted();  // a write given up for a signal
      throw ListingFailed{};
    }
    out_.clear();
  }
  void end(const CheckCounts& c) {
    out_ += text_.end(c);
    part_done();
  }
  // What was listed, closed as cut, unless a write failed (the bytes that
  // reached standard output may then end anywhere).
  void interrupted(int status) {
    if (failed_) return;
    out_ += text_.interrupted(status);
    if (!out_.empty()) console_.write_out(out_);
    out_.clear();
  }

 private:
  static constexpr std::size_t kChunk = 65536;
  Console& console_;
  ListingText text_;
  std::string out_;
  bool failed_ = false;
};

}  // namespace

std::string CheckFinding::columns() const {
  if (first_column <= 0) return "";
  if (last_column <= first_column) return std::to_string(first_column);
  return std::to_string(first_column) + "-" + std::to_string(last_column);
}

CheckCounts check_stream(InputFile& deck, CheckSink& sink, std::vector<NodeCardFields>* cards,
                         const ReviewCriteria& criteria, const Figures& figures) {
  return Checker(deck, sink, cards, criteria, figures).run();
}

CheckListing check_findings(std::string_view deck, const ReviewCriteria& criteria,
                            const Figures& figures) {
  CheckListing listing;
  BytesInput input(deck);
  CollectingSink sink(listing.findings);
  listing.counts = check_stream(input, sink, nullptr, criteria, figures);
  return listing;
}

CheckEnd check_deck(InputFile& deck, std::string_view deck_name, bool json, Console& console,
                    const LaterFindings& later, const ReviewCriteria& criteria,
                    const Figures& figures) {
  ConsoleSink sink(console, deck_name, json);
  try {
    std::vector<NodeCardFields> cards;
    CheckCounts c = check_stream(deck, sink, later ? &cards : nullptr, criteria, figures);
    if (later && c.read_error == 0) {
      sink.part_done();  // the check's own listing out before the design
      later(c, cards, [&](const CheckFinding& f) {
        ++(f.severity == Severity::Fault ? c.faults : c.warnings);
        if (c.listed >= static_cast<long>(kMaxListed)) return;
        ++c.listed;
        sink.finding(f);
      });
    }
    sink.end(c);
    if (c.read_error != 0) return {kExitError, false};
    return {c.faults > 0 ? kExitStopped : kExitDesigned, false, c.warnings};
  } catch (const ListingFailed&) {
    return {kExitError, true};
  } catch (const RunEnd& end) {
    if (end.kind == RunEnd::Kind::Interrupted) sink.interrupted(end.status);
    throw;
  }
}

namespace {

// The listing of a deck that cannot be opened (errno `error`): its one fault.
CheckEnd check_unopened(std::string_view deck_name, int error, bool json, Console& console) {
  const FileFault why = file_fault(error);
  CheckFinding f;
  f.message = std::string("the deck cannot be read: ") + class_text(why.cls) + " (error " +
              std::to_string(why.code) + ")";
  CheckCounts c;
  c.faults = c.listed = 1;
  ListingText text(deck_name, json);
  // The finding before the end, which closes what the finding opened.
  std::string listing = text.finding(f);
  listing += text.end(c);
  const bool written = console.write_out(listing);
  return {kExitError, !written};
}

}  // namespace

CheckEnd check_deck(FileSystem& fs, const std::string& deck_name, bool json, Console& console,
                    const ReviewCriteria& criteria, const Figures& figures) {
  std::unique_ptr<InputFile> file;
  if (const int error = fs.open_input(deck_name, file); error != 0) {
    if (const int signal = interrupt_signal(); signal != 0) {
      // The opening of a pipe given up for a signal: a JSON listing of
      // nothing but that.
      if (json) console.write_out(ListingText(deck_name, json).interrupted(128 + signal));
      end_if_interrupted();
    }
    return check_unopened(deck_name, error, json, console);
  }
  return check_deck(*file, deck_name, json, console, {}, criteria, figures);
}

}  // namespace nimbo::design
