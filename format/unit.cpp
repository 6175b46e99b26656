#include "format/unit.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

#include "format/errors.hpp"
#include "format/interrupt.hpp"
#include "format/runtime.hpp"
#include "format/scanner.hpp"

namespace nimbo {

Unit::Unit(std::string name) : name_(std::move(name)) {}
Unit::~Unit() = default;

void Unit::make_layouts() { layouts_ = std::make_unique<LayoutCache>(quick_); }

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;
constexpr int kEndOfFileMark = 26;

[[noreturn]] void throw_fault(int host_error) {
  end_if_interrupted();  // a read or write given up for a signal
  const FileFault f = file_fault(host_error);
  throw TransferError{f.code, f.cls};
}

// What carriage control sends before a record that begins a line. The
// console sends the line end for a blank only when one is pending.
void carriage_control(std::string& out, char control, std::string_view line_end, bool pending,
                      bool console) {
  switch (control) {
    case ' ':
      if (pending || !console) out += line_end;
      break;
    case '0':
      out += line_end;
      out += '\n';
      break;
    case '+':
      out += '\r';
      break;
    case '1':
      out += line_end;
      out += "\f\b \r";
      break;
    default:  // the page-eject character included: a line break
      out += line_end;
      break;
  }
}

// The characters at which a field taken straight from the block stops and
// `get` decides: the line end, a carriage return, the end-of-file mark, and
// (for numeric fields) the comma. One table look-up per character.
constexpr std::array<bool, 256> stop_table(bool comma) {
  std::array<bool, 256> t{};
  t['\n'] = t['\r'] = t[kEndOfFileMark] = true;
  t[','] = comma;
  return t;
}
constexpr std::array<bool, 256> kLineStops = stop_table(false);
constexpr std::array<bool, 256> kFieldStops = stop_table(true);

}  // namespace

// ---------------------------------------------------------------- Unit

void Unit::write_record(std::string_view, bool) {
  throw TransferError{kNotFormatted, ErrorClass::Operation};
}
bool Unit::next_line() { throw TransferError{kNotFormatted, ErrorClass::Operation}; }
int Unit::get() { return kLineEnd; }

std::string_view Unit::field(int w, bool comma_ends, bool& line_ended, char* scratch) {
  return {scratch, static_cast<std::size_t>(take(scratch, w, comma_ends, line_ended))};
}

// A unit whose whole_line gives no view is never asked to move by it.
void Unit::advance_in_line(std::size_t, bool) {}

int Unit::take(char* out, int w, bool comma_ends, bool& line_ended) {
  int n = 0;
  while (n < w && take_one(out, n, comma_ends, line_ended)) {
  }
  return n;
}

// ---------------------------------------------------------------- console

namespace {

// Any failed write of the console is one that stored too little, except
// to a standard output that was closed.
FileFault console_fault(const Console& console) {
  if (console.out_error() == EBADF) return file_fault(EBADF);
  return {kIncompleteWrite, ErrorClass::DeviceFull};
}

}  // namespace

void ConsoleUnit::send(std::string_view text) {
  if (console_.write_out(text)) return;
  end_if_interrupted();
  const FileFault f = console_fault(console_);
  throw TransferError{f.code, f.cls};
}

void ConsoleUnit::write_record(std::string_view chars, bool hold) {
  std::string out;
  if (!held_) {
    if (chars.empty()) chars = " ";
    carriage_control(out, chars.front(), "\n", pending_, true);
    chars.remove_prefix(1);
  }
  out.append(chars);
  send(out);
  pending_ = true;
  held_ = hold;
  if (!hold) end_if_interrupted();  // a record finished: where a signal ends the run
}

void ConsoleUnit::begin_keyboard() {
  // The answer starts on a fresh line unless it follows a held prompt.
  if (pending_ && !held_) send("\n");
  pending_ = false;
  held_ = false;
  switch (console_.read_line(line_)) {
    case Console::Read::Line:
      break;
    case Console::Read::TooLong:
      throw TransferError{kKeyboardTooLong, ErrorClass::DataFormat};
    case Console::Read::End:
      end_if_interrupted();  // a read given up for a signal
      throw TransferError{kEndOfFile, ErrorClass::Operation};
  }
  pos_ = 0;
}

bool ConsoleUnit::next_line() {
  begin_keyboard();
  return true;
}

int ConsoleUnit::get() {
  return pos_ < line_.size() ? static_cast<unsigned char>(line_[pos_++]) : kLineEnd;
}

// The run-time services' own console text is no transfer: a failed write
// of it is reported at once.
void ConsoleUnit::message_line(std::string_view text) {
  std::string out;
  if (pending_) out += '\n';
  out.append(text);
  out += '\n';
  pending_ = false;
  held_ = false;
  if (console_.write_out(out)) return;
  end_if_interrupted();
  const FileFault f = console_fault(console_);
  raise_file_error(f.code, f.cls, name());
}

void ConsoleUnit::prompt(std::string_view text) {
  pending_ = true;
  held_ = true;
  if (console_.write_out(text)) return;
  end_if_interrupted();
  const FileFault f = console_fault(console_);
  raise_file_error(f.code, f.cls, name());
}

std::string ConsoleUnit::read_answer() {
  begin_keyboard();
  return line_;
}

void ConsoleUnit::stop_line() {
  std::string out;
  if (pending_) out += '\n';
  out += "Stop - Program terminated.\n";
  pending_ = false;
  held_ = false;
  console_.write_out(out);
}

void ConsoleUnit::end_line() {
  if (!pending_) return;
  pending_ = false;
  held_ = false;
  console_.write_out("\n");
}

void ConsoleUnit::write_raw(std::string_view text) { console_.write_out(text); }

// ---------------------------------------------------------------- devices

void DeviceUnit::send(std::string_view bytes) {
  if (sink_->write(bytes)) return;
  end_if_interrupted();
  throw TransferError{kIncompleteWrite, ErrorClass::DeviceFull};
}

void DeviceUnit::write_record(std::string_view chars, bool hold) {
  std::string out;
  if (!held_) {
    if (chars.empty()) chars = " ";
    carriage_control(out, chars.front(), line_end_, pending_, false);
    chars.remove_prefix(1);
  }
  out.append(chars);
  send(out);
  pending_ = true;
  held_ = hold;
  if (!hold) end_if_interrupted();  // a record finished: where a signal ends the run
}

void DeviceUnit::close() {
  if (!sink_) return;
  const bool pending = pending_;
  pending_ = false;
  auto sink = std::move(sink_);
  const bool ok = (!pending || sink->write(line_end_)) && sink->close();
  if (!ok) throw TransferError{kIncompleteWrite, ErrorClass::DeviceFull};
}

// ---------------------------------------------------------------- disk output

DiskOutputUnit::DiskOutputUnit(std::string name, std::unique_ptr<OutputFile> file)
    : Unit(std::move(name)), file_(std::move(file)), block_(new char[kBlockRoom]) {}

DiskOutputUnit::~DiskOutputUnit() {
  try {
    close();
  } catch (const TransferError&) {
    // Closing during an unwind: the fault has nowhere to go.
  }
}

void DiskOutputUnit::write_record(std::string_view chars, bool hold) {
  if (!file_) throw TransferError{kNotFormatted, ErrorClass::Operation};
  if (chars.empty() && at_line_start_) chars = " ";
  if (used_ + chars.size() + 2 > kBlockRoom) {
    flush();
    // A record longer than the block goes out as it is.
    if (chars.size() + 2 > kBlockRoom) {
      write_out(chars.data(), chars.size());
      chars = {};
    }
  }
  // (memcpy is not to be handed the null data of an emptied view, even for
  // no characters.)
  if (!chars.empty()) std::memcpy(block_.get() + used_, chars.data(), chars.size());
  used_ += chars.size();
  if (!hold) {
    block_[used_++] = '\r';
    block_[used_++] = '\n';
  }
  at_line_start_ = !hold;
  if (used_ >= kWriteBlock) flush();
  // A signal: the finished records out, then the end of the run.
  if (!hold && interrupt_signal() != 0) {
    flush();
    end_if_interrupted();
  }
}

// Writes the buffered characters. A write that stores fewer characters than
// asked is "Device full"; what was stored stays in the file.
void DiskOutputUnit::flush() {
  const std::size_t n = used_;
  used_ = 0;
  write_out(block_.get(), n);
}

void DiskOutputUnit::write_out(const char* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const long n = file_->write(bytes + done, size - done);
    if (n <= 0) {
      end_if_interrupted();
      if (n < 0) throw_fault(static_cast<int>(-n));
      throw TransferError{kIncompleteWrite, ErrorClass::DeviceFull};
    }
    done += static_cast<std::size_t>(n);
  }
}

void DiskOutputUnit::close() {
  if (!file_) return;
  try {
    flush();
  } catch (const TransferError&) {
    file_->close();
    file_.reset();
    throw;
  }
  const int err = file_->close();
  file_.reset();
  if (err != 0) throw_fault(err);
}

// ---------------------------------------------------------------- stream input

// 16 bytes past the block can always be read (field views promise them);
// they are zeros and stay so, as reads fill only the block.
StreamInputUnit::StreamInputUnit(std::string name, std::unique_ptr<InputFile> file)
    : Unit(std::move(name)), file_(std::move(file)), buffer_(new char[kReadBlock + 16]()) {}

void StreamInputUnit::fill() {
  pos_ = 0;
  len_ = 0;
  if (at_end_) return;
  const long n = file_->read(buffer_.get(), kReadBlock);
  if (n < 0) throw_fault(static_cast<int>(-n));
  len_ = static_cast<std::size_t>(n);
}

int StreamInputUnit::peek() {
  if (pos_ == len_) fill();
  return pos_ < len_ ? static_cast<unsigned char>(buffer_[pos_]) : -1;
}

int StreamInputUnit::byte() {
  const int c = peek();
  if (c >= 0) ++pos_;
  return c;
}

bool StreamInputUnit::next_line() {
  if (in_line_ && !line_done_) {
    // Skip the rest of the line: only the columns of the card are read,
    // however long the line is.
    while (!line_done_) {
      if (pos_ == len_) fill();
      if (pos_ == len_) {
        at_end_ = true;
        break;
      }
      const char* start = buffer_.get() + pos_;
      const std::size_t avail = len_ - pos_;
      std::size_t k = 0;
      while (k < avail && start[k] != '\n' && start[k] != kEndOfFileMark) ++k;
      pos_ += k;
      if (k == avail) continue;
      if (start[k] == '\n')
        ++pos_;
      else
        at_end_ = true;
      line_done_ = true;
    }
  }
  in_line_ = false;
  if (!at_end_) {
    const int c = peek();
    at_end_ = c < 0 || c == kEndOfFileMark;
  }
  if (at_end_) {
    if (!past_last_) ++lines_;
    past_last_ = true;
    return false;
  }
  in_line_ = true;
  line_done_ = false;
  ++lines_;
  return true;
}

int StreamInputUnit::get() {
  if (!in_line_ || line_done_) return kLineEnd;
  const int c = byte();
  if (c < 0 || c == kEndOfFileMark) {
    at_end_ = true;
    line_done_ = true;
    return kLineEnd;
  }
  if (c == '\n' || (c == '\r' && peek() == '\n')) {
    if (c == '\r') ++pos_;
    line_done_ = true;
    return kLineEnd;
  }
  return c;
}

// Straight from the block while the characters are ordinary; a line end, a
// carriage return (a line end only when a line feed follows), the end-of-file
// mark, a comma that ends the field, and the end of the block go through
// `get`, one character, exactly as it takes them.
int StreamInputUnit::take(char* out, int w, bool comma_ends, bool& line_ended) {
  int n = 0;
  while (n < w) {
    if (in_line_ && !line_done_ && pos_ < len_) {
      const char* p = buffer_.get() + pos_;
      const std::size_t room = std::min(len_ - pos_, static_cast<std::size_t>(w - n));
      const std::array<bool, 256>& stops = comma_ends ? kFieldStops : kLineStops;
      std::size_t k = 0;
      for (; k < room; ++k) {
        const char c = p[k];
        if (stops[static_cast<unsigned char>(c)]) break;
        out[n + static_cast<int>(k)] = c;
      }
      pos_ += k;
      n += static_cast<int>(k);
      if (k == room) continue;
    }
    if (!take_one(out, n, comma_ends, line_ended)) break;
  }
  return n;
}

namespace {

// A bit for each of the 16 bytes at p (8 unless `wide`) that is a line end,
// a carriage return, the end-of-file mark or (with `comma`) a comma: eight
// bytes at a time, each compared exactly (no byte disturbs another).
std::uint32_t stops_in(const char* p, bool comma, bool wide) {
  constexpr std::uint64_t kOnes = 0x0101'0101'0101'0101ull, kLow7 = 0x7F7F'7F7F'7F7F'7F7Full;
  const auto equal = [](std::uint64_t v, unsigned char c) {
    const std::uint64_t x = v ^ (kOnes * c);
    return ~(((x & kLow7) + kLow7) | x) & (kOnes << 7);
  };
  const auto stops = [&](std::uint64_t v) {
    std::uint64_t m = equal(v, '\n') | equal(v, '\r') | equal(v, kEndOfFileMark);
    if (comma) m |= equal(v, ',');
    // The high bits of the bytes gathered into the low byte, byte i to bit i.
    return static_cast<std::uint32_t>(((m >> 7) * 0x0102'0408'1020'4080ull) >> 56);
  };
  std::uint64_t lo;
  std::memcpy(&lo, p, 8);
  if (!wide) return stops(lo);  // a field of at most 8: the first word tells
  std::uint64_t hi;
  std::memcpy(&hi, p + 8, 8);
  return stops(lo) | (stops(hi) << 8);
}

}  // namespace

// A field of up to 16 characters that lies in the block is found in place:
// the first stop among its characters decides, as `get` would (a line end,
// a carriage return with its line feed, a comma). Anything else (the end of
// the block inside the field, a carriage return without a line feed after
// it, the end-of-file mark, a wider field) is taken by `take`.
std::string_view StreamInputUnit::field(int w, bool comma_ends, bool& line_ended, char* scratch) {
  if (in_line_ && !line_done_ && w <= 16 && pos_ < len_) {
    const char* p = buffer_.get() + pos_;
    const std::size_t avail = len_ - pos_;
    const std::size_t limit = std::min(static_cast<std::size_t>(w), avail);
    const std::uint32_t stops = stops_in(p, comma_ends, w > 8) & ((1u << limit) - 1);
    if (stops == 0) {
      if (limit == static_cast<std::size_t>(w)) {
        pos_ += limit;
        return {p, limit};
      }
    } else {
      const auto k = static_cast<std::size_t>(std::countr_zero(stops));
      const char c = p[k];
      if (c == '\n' || c == ',' || (c == '\r' && k + 1 < avail && p[k + 1] == '\n')) {
        pos_ += k + (c == '\r' ? 2 : 1);
        if (c != ',') {
          line_done_ = true;
          line_ended = true;
        }
        return {p, k};
      }
    }
  }
  return {scratch, static_cast<std::size_t>(take(scratch, w, comma_ends, line_ended))};
}

std::string_view StreamInputUnit::whole_line() {
  if (!in_line_ || line_done_ || pos_ >= len_) return {};
  const char* p = buffer_.get() + pos_;
  const auto* feed = static_cast<const char*>(std::memchr(p, '\n', len_ - pos_));
  if (feed == nullptr) return {};  // the line goes on in the next block
  std::size_t n = static_cast<std::size_t>(feed - p);
  if (n > 0 && p[n - 1] == '\r') --n;  // a carriage return before the line feed ends the line
  return {p, n};
}

void StreamInputUnit::advance_in_line(std::size_t n, bool past_end) {
  pos_ += n;
  if (!past_end) return;
  if (buffer_[pos_] == '\r') ++pos_;
  ++pos_;  // the line feed
  line_done_ = true;
}

// ---------------------------------------------------------------- keyboard input

bool KeyboardInputUnit::next_line() {
  switch (console_.read_line(line_)) {
    case Console::Read::Line:
      break;
    case Console::Read::TooLong:
      ++lines_;
      throw TransferError{kKeyboardTooLong, ErrorClass::DataFormat};
    case Console::Read::End:
      end_if_interrupted();
      if (!past_last_) ++lines_;
      past_last_ = true;
      return false;
  }
  ++lines_;
  pos_ = 0;
  return true;
}

int KeyboardInputUnit::get() {
  return pos_ < line_.size() ? static_cast<unsigned char>(line_[pos_++]) : kLineEnd;
}

}  // namespace nimbo
