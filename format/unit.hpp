// Units: the numbered connections that transfers read and write. A unit is
// the console (unit 0), a disk file, or a character device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "format/errors.hpp"
#include "format/platform.hpp"

namespace nimbo {

class LayoutCache;

// What `Unit::get` returns at the end of the current line.
inline constexpr int kLineEnd = -1;

class Unit {
 public:
  explicit Unit(std::string name);
  virtual ~Unit();
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  // The name as opened (trailing blanks dropped), for error reports.
  const std::string& name() const { return name_; }

  virtual bool writable() const { return false; }
  virtual bool readable() const { return false; }

  // Ends an output record: `chars` are its characters; with `hold` the line
  // is kept open (line hold) instead of being ended. Throws TransferError.
  virtual void write_record(std::string_view chars, bool hold);

  // Moves to the start of the next input line, skipping the rest of the
  // current one. False when there is no further line. Throws TransferError.
  virtual bool next_line();
  // The next character of the current line (0..255), or kLineEnd.
  virtual int get();
  // The characters of one field as `get` would hand them out, into
  // out[0..w): stops after w characters, at the end of the line (then
  // `line_ended` is set) or, when `comma_ends`, at a comma, which is taken
  // but not stored. Returns the number stored. One call per field instead of
  // one per character.
  virtual int take(char* out, int w, bool comma_ends, bool& line_ended);
  // The same characters as `take`, as a view: of the unit's own buffer where
  // the field lies whole in it, or else of `scratch` (room for w + 16), where
  // they are taken. Either way 16 bytes from the view's start can be read
  // (kFieldReadable of format/fields.hpp). Valid until the unit's next call.
  virtual std::string_view field(int w, bool comma_ends, bool& line_ended, char* scratch);
  // The rest of the current line up to its line feed (a carriage return
  // before it left out), when the line feed is in the unit's buffer, so that
  // fields of plain characters can be taken straight from it by column; 16
  // bytes past any of its characters can be read. A comma, an end-of-file
  // mark or a lone carriage return in it are the caller's to mind. A view
  // without data otherwise (and always for a unit without such a buffer).
  // Valid until the unit's next call.
  virtual std::string_view whole_line() { return {}; }
  // After fields taken from whole_line: the reading moves on by n of its
  // characters and, with `past_end`, past the line's end as well.
  virtual void advance_in_line(std::size_t n, bool past_end);
  // The number of the input line being read (1 the first) or, once the end
  // of the file is met, of the line that would have followed the last; 0
  // where lines are not counted, and before the first.
  virtual int line_number() const { return 0; }

  // Closes the unit, keeping what was written. Throws TransferError when the
  // last buffered characters cannot be written.
  virtual void close() {}

  // The compiled templates of this unit's transfers, made at the first one.
  LayoutCache& layouts() {
    if (!layouts_) make_layouts();
    return *layouts_;
  }
  // Before the first transfer: off, this unit's transfers take the general
  // ways only (no plans; F fields from their leading digits; fields read by
  // building their text), which the tests compare the quick ways with.
  void set_quick_ways(bool on) { quick_ = on; }
  bool quick_ways() const { return quick_; }

 protected:
  // One character of a field through `get`, as `take` takes it: false when
  // the field ends here (the line's end, or a comma that ends it).
  bool take_one(char* out, int& n, bool comma_ends, bool& line_ended) {
    const int c = get();
    if (c == kLineEnd) {
      line_ended = true;
      return false;
    }
    if (c == ',' && comma_ends) return false;
    out[n++] = static_cast<char>(c);
    return true;
  }

 private:
  std::string name_;
  bool quick_ = true;
  void make_layouts();
  std::unique_ptr<LayoutCache> layouts_;
};

// Unit 0: the screen and the keyboard, with the console's pending line end.
class ConsoleUnit final : public Unit {
 public:
  explicit ConsoleUnit(Console& console) : Unit("USER"), console_(console) {}

  bool writable() const override { return true; }
  bool readable() const override { return true; }
  void write_record(std::string_view chars, bool hold) override;
  bool next_line() override;
  int get() override;

  // Console text of the run-time services, outside every transfer.
  void message_line(std::string_view text);  // a line of its own
  void prompt(std::string_view text);        // text left open for the answer
  std::string read_answer();                 // one keyboard line; throws TransferError
  void stop_line();                          // "Stop - Program terminated."
  void end_line();                           // the line end owed, if one is
  void write_raw(std::string_view text);     // as is, state unchanged

  Console& console() { return console_; }

 private:
  void send(std::string_view text);
  void begin_keyboard();

  Console& console_;
  bool pending_ = false;  // a line has been shown and its line end not yet sent
  bool held_ = false;     // the last record ended with a line hold
  std::string line_;      // the keyboard line being read
  std::size_t pos_ = 0;
};

// Where the bytes of a character device go.
class DeviceSink {
 public:
  virtual ~DeviceSink() = default;
  virtual bool write(std::string_view bytes) = 0;
  virtual bool close() { return true; }
};

// A unit opened on a device name: records undergo carriage control and the
// line end is left pending until the next record or the close.
class DeviceUnit final : public Unit {
 public:
  DeviceUnit(std::string name, std::unique_ptr<DeviceSink> sink, std::string_view line_end)
      : Unit(std::move(name)), sink_(std::move(sink)), line_end_(line_end) {}
  bool writable() const override { return true; }
  void write_record(std::string_view chars, bool hold) override;
  void close() override;

 private:
  void send(std::string_view bytes);
  std::unique_ptr<DeviceSink> sink_;
  std::string line_end_;
  bool pending_ = false;
  bool held_ = false;
};

// A disk file written record by record: CR LF line ends, every character kept.
class DiskOutputUnit final : public Unit {
 public:
  DiskOutputUnit(std::string name, std::unique_ptr<OutputFile> file);
  ~DiskOutputUnit() override;
  bool writable() const override { return true; }
  void write_record(std::string_view chars, bool hold) override;
  void close() override;

 private:
  void flush();
  void write_out(const char* bytes, std::size_t size);
  // Records gather in a block written out once kWriteBlock is reached, with
  // room for the longest record past that.
  static constexpr std::size_t kWriteBlock = 64 * 1024;
  static constexpr std::size_t kBlockRoom = kWriteBlock + 4096;
  std::unique_ptr<OutputFile> file_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
  bool at_line_start_ = true;
};

// Lines read from a byte stream (a disk file or a device): a line ends at
// LF (with a CR before it dropped); code 26 ends the file.
class StreamInputUnit final : public Unit {
 public:
  StreamInputUnit(std::string name, std::unique_ptr<InputFile> file);
  bool readable() const override { return true; }
  bool next_line() override;
  int get() override;
  int take(char* out, int w, bool comma_ends, bool& line_ended) override;
  std::string_view field(int w, bool comma_ends, bool& line_ended, char* scratch) override;
  std::string_view whole_line() override;
  void advance_in_line(std::size_t n, bool past_end) override;
  int line_number() const override { return lines_; }
  const InputFile& file() const { return *file_; }

 private:
  int byte();  // next byte, or -1 at the end of the file
  int peek();
  void fill();
  std::unique_ptr<InputFile> file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t pos_ = 0, len_ = 0;
  bool in_line_ = false;    // a line has been entered
  bool line_done_ = false;  // its end has been reached
  bool at_end_ = false;     // end of the file (or code 26) reached
  int lines_ = 0;           // lines entered, and one more once none is left
  bool past_last_ = false;
};

// A unit opened for reading on the console devices: keyboard lines.
class KeyboardInputUnit final : public Unit {
 public:
  KeyboardInputUnit(std::string name, Console& console)
      : Unit(std::move(name)), console_(console) {}
  bool readable() const override { return true; }
  bool next_line() override;
  int get() override;
  int line_number() const override { return lines_; }

 private:
  Console& console_;
  std::string line_;
  std::size_t pos_ = 0;
  int lines_ = 0;  // as for a stream
  bool past_last_ = false;
};

}  // namespace nimbo
