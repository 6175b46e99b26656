// The layout-template scanner: walks a template alongside the values of a
// transfer, handing out data descriptors and passing text, blanks and record
// ends to a sink.
//
// Two scanners behave identically, byte for byte and error for error:
//
// - LayoutScanner reads the template text afresh, character by character,
//   at every transfer;
// - CompiledScanner walks the items of the same text, read once into a
//   CompiledLayout and kept in a cache keyed by the text.
//
// Reading an item of the notation depends only on the text at its position
// (and on the direction, for the items a read template may not hold), never
// on the values or on the repeat counts already used, and the scanner only
// ever resumes at the start of an item. So the items can be read once, in
// order, up to the outer ")" or the first malformed item; that item is kept
// as a failure with its code, raised when, and only when, the walk reaches
// it, after everything before it has been written, exactly where the
// character scanner raises it. Group nesting is fixed by the text too, so
// the ninth level (1221) is found at reading as well.
//
// The items can be fewer than the notation's: neighbouring text and, on
// output, short runs of blanks (nX) are one text item, and a group holding
// text alone (the 130(1H*) of the asterisk rule) is that text repeated. The
// walk resumes only just after a "(" or at the start, never inside such a
// run, and a group without a data descriptor is never where a new record
// starts, so none of this changes what the walk does or writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nimbo {

// One data edit descriptor handed out by the scanner.
struct DataEdit {
  char letter = 0;  // 'I', 'F', 'E' or 'A'
  int width = -1;   // -1: A without a width
  int digits = 0;   // d of Fw.d and Ew.d
};

// Receives what the scanner meets between data descriptors.
class LayoutSink {
 public:
  virtual void text(std::string_view chars) = 0;  // apostrophe or counted text
  virtual void skip(int n) = 0;                   // nX
  virtual void record_end() = 0;                  // "/" or a reversion
 protected:
  ~LayoutSink() = default;
};

enum class ScanStop { Data, Hold, End };

// A character that is no item of the notation, and a value for which the
// template has no data descriptor (class "Data format").
inline constexpr int kUnknownItem = 1205;

// The groups of a template and its reversion point, as both scanners keep
// them; a position is a character index for the one, an item index for the
// other.
class GroupWalk {
 public:
  static constexpr int kMaxLevels = 8;

  // Just inside the outer "(" at `pos`: level 1, and the reversion point.
  void enter_outer(std::size_t pos) {
    levels_[0] = Level{1, 1, pos, 0};
    depth_ = 1;
    revert_pos_ = pos;
    revert_count_ = 1;
    revert_depth_ = 1;
  }
  bool full() const { return depth_ == kMaxLevels; }
  // A "(" with its repeat count; the group's items start at `pos`.
  void open(int repeat, std::size_t pos, long data_seen) {
    levels_[static_cast<std::size_t>(depth_++)] = Level{repeat, repeat, pos, data_seen};
  }
  // A ")": the position to go on from, and false when the outer ")" ends
  // the scan (no data descriptor met yet, or the end of the transfer).
  bool close(std::size_t& pos, long data_seen, bool data_mark, LayoutSink& sink) {
    Level& level = levels_[static_cast<std::size_t>(depth_ - 1)];
    // A group directly inside the outer parentheses that has served a
    // value is where a new record starts when the values outlast the template.
    if (depth_ == 2 && data_seen > level.data_at_open &&
        !(revert_depth_ == 2 && revert_pos_ == level.start)) {
      revert_pos_ = level.start;
      revert_count_ = level.written;
      revert_depth_ = 2;
    }
    if (level.remaining > 1) {
      --level.remaining;
      pos = level.start;
      return true;
    }
    if (depth_ > 1) {
      --depth_;
      return true;
    }
    if (!data_mark) return false;
    sink.record_end();
    pos = revert_pos_;
    depth_ = revert_depth_;
    if (depth_ == 2) levels_[1] = Level{revert_count_, revert_count_, revert_pos_, data_seen};
    return true;
  }

 private:
  struct Level {
    int remaining;      // repetitions still to run, this one included
    int written;        // the repeat count as written
    std::size_t start;  // position just after its "("
    long data_at_open;  // data descriptors met when it was entered
  };
  std::array<Level, kMaxLevels> levels_;  // levels 1..depth_ are set
  int depth_ = 0;                         // open levels; 1 = the outer parentheses
  std::size_t revert_pos_ = 0;            // reversion point
  int revert_count_ = 1;
  int revert_depth_ = 1;
};

// Walks a layout template, handing out data descriptors and passing text,
// blanks and record ends to the sink. Nothing is compiled or stored: the
// template is read afresh, character by character, for every transfer.
class LayoutScanner {
 public:
  using Stop = ScanStop;

  LayoutScanner(std::string_view layout, bool input, LayoutSink& sink)
      : layout_(layout), input_(input), sink_(sink) {}

  // Enters the outer parentheses. Throws TransferError (1232) when the
  // template does not begin with "(".
  void begin();

  // The next data descriptor for a value. Throws TransferError (12xx) for a
  // malformed template.
  Stop next(DataEdit& edit);
  // The scan at the end of a transfer: writes the text that stands before
  // the next data descriptor; stops there, at a line hold, or at the end.
  Stop finish();

 private:
  Stop scan(DataEdit& edit);
  [[noreturn]] void fail(int code) const;
  void skip_blanks();
  long number();  // digits with blanks between them; -1 when none

  std::string_view layout_;
  std::size_t pos_ = 0;
  bool input_;
  LayoutSink& sink_;
  GroupWalk groups_;
  DataEdit current_{};
  long current_left_ = 0;   // further values the current descriptor serves
  long data_seen_ = 0;      // data descriptors met in this transfer
  bool data_mark_ = false;  // a data descriptor met before the end began
  bool ending_ = false;
};

// One item of a template, as the scanner meets it.
struct LayoutItem {
  enum class Kind : std::uint8_t { Data, Open, Close, Text, Skip, RecordEnd, Hold, Fail };
  Kind kind;
  DataEdit edit;  // Data
  int count = 0;  // Data, Open: repeat count; Skip: n; Fail: the error code
  std::uint32_t text_at = 0, text_size = 0;  // Text: where in CompiledLayout::text
};

// The items of one template for one direction, read once.
struct CompiledLayout {
  int begin_error = 0;            // 1232 when the template does not begin with "("
  std::vector<LayoutItem> items;  // up to the outer ")" or the first failure
  std::string text;               // the characters of the text items
};

// Reads `layout` into its items, with the errors the character scanner
// would raise, where it would raise them.
CompiledLayout compile_layout(std::string_view layout, bool input);

// The walk over a CompiledLayout: the state and the rules of LayoutScanner,
// with item indexes for text positions.
class CompiledScanner {
 public:
  using Stop = ScanStop;

  // `layout` may be null for a scanner that is never begun.
  CompiledScanner(const CompiledLayout* layout, LayoutSink& sink) : layout_(layout), sink_(sink) {}

  void begin();
  // The next data descriptor: a repetition, or a data item met straight
  // away, as most are in a report row, is handed out here without the walk.
  Stop next(DataEdit& edit) {
    if (current_left_ > 0) {
      --current_left_;
      edit = current_;
      data_mark_ = true;
      return Stop::Data;
    }
    const LayoutItem& item = layout_->items[pos_];
    if (item.kind != LayoutItem::Kind::Data) return scan(edit);
    ++pos_;
    take_data(item, edit);
    return Stop::Data;
  }
  Stop finish();

 private:
  Stop scan(DataEdit& edit);
  void take_data(const LayoutItem& item, DataEdit& edit) {
    current_ = item.edit;
    current_left_ = item.count - 1;
    ++data_seen_;
    if (!ending_) data_mark_ = true;
    edit = item.edit;
  }

  const CompiledLayout* layout_;
  LayoutSink& sink_;
  std::size_t pos_ = 0;
  GroupWalk groups_;
  DataEdit current_{};
  long current_left_ = 0;
  long data_seen_ = 0;
  bool data_mark_ = false;
  bool ending_ = false;
};

// The compiled form of `layout` for one direction, from the cache, read and
// stored at its first use; null when the template is not kept (longer than
// kMaxCachedLayout characters, the cache full, or compiled layouts switched
// off), and the transfer then reads the text afresh. Entries are never
// replaced or freed while the program runs: a transfer may hold one for as
// long as it likes, and the cache's size is bounded by its entry count, not
// by the deck.
inline constexpr std::size_t kMaxCachedLayout = 4096;
const CompiledLayout* cached_layout(std::string_view layout, bool input);

// Compiled layouts are used unless switched off; the tests run whole decks
// both ways and compare the bytes.
void use_compiled_layouts(bool on);

}  // namespace nimbo
