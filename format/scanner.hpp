// The layout-template scanner: reads a template once into its items, then
// walks them alongside the values of a transfer, handing out data
// descriptors and passing text, blanks and record ends to a sink.
//
// Reading an item of the notation depends only on the text at its position
// (and on the direction, for the items a read template may not hold), never
// on the values or on the repeat counts already used, and the walk only ever
// resumes at the start of an item. So the items are read once, in order, up
// to the outer ")" or the first malformed item; that item is kept as a
// failure with its code, raised when, and only when, the walk reaches it,
// after everything before it has been written. Group nesting is fixed by the
// text too, so the ninth level (1221) is found at reading as well.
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

// The groups of a template and its reversion point; a position is an item
// index.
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

// One item of a template, as the scanner meets it.
struct LayoutItem {
  enum class Kind : std::uint8_t { Data, Open, Close, Text, Skip, RecordEnd, Hold, Fail };
  Kind kind;
  DataEdit edit;  // Data
  int count = 0;  // Data, Open: repeat count; Skip: n; Fail: the error code
  std::uint32_t text_at = 0, text_size = 0;  // Text: where in CompiledLayout::text
};

// The walk of a template laid out in advance, value by value. What the walk
// does between two data descriptors depends only on how many values came
// before, never on the values, so for each count it can be written down
// once: the text (output) or the characters skipped (input) before the
// next value's field, and that field's descriptor; and, for the end of the
// transfer after that many values, the trailing text and whether the line
// is held. A transfer then walks the steps with nothing left to decide.
//
// The steps run from the first value up to the first value that a record
// end would come before (a "/" or a reversion), or a malformed item, or (on
// input) a character field; an end is plain when no record end, no item
// that fails and (on input) no skip comes before its stop. Past the steps,
// or at an end that is not plain, the transfer takes the scanner from
// there on (see Transfer), so a plan only ever covers a leading part of
// the walk and the scanner stays the one authority on the notation.
struct PlanStep {
  DataEdit edit;
  std::uint32_t text_at = 0, text_size = 0;  // output: the text before the field
  int skip = 0;                              // input: characters skipped before it
};
struct PlanEnd {
  bool plain = false;
  bool hold = false;  // the scan stopped at a line hold
  std::uint32_t text_at = 0, text_size = 0;
};
struct FieldPlan {
  std::vector<PlanStep> steps;  // steps[i]: before value i (from 0) and its descriptor
  std::vector<PlanEnd> ends;    // ends[i]: the end after i values; steps.size() + 1 of them
  std::string text;             // the texts, and 16 bytes past the last that can be read
  bool empty() const { return ends.empty(); }
};

// The items of one template for one direction, read once, and (for a
// template the cache keeps) its plan.
struct CompiledLayout {
  int begin_error = 0;            // 1232 when the template does not begin with "("
  std::vector<LayoutItem> items;  // up to the outer ")" or the first failure
  std::string text;               // the characters of the text items
  FieldPlan plan;                 // empty: none made
};

// Reads `layout` into its items; a malformed item ends them as a Fail item
// (a template that does not begin with "(" sets begin_error instead).
CompiledLayout compile_layout(std::string_view layout, bool input);

// The walk over a CompiledLayout for one transfer.
class CompiledScanner {
 public:
  using Stop = ScanStop;

  CompiledScanner(const CompiledLayout* layout, LayoutSink& sink) : layout_(layout), sink_(sink) {}

  // Enters the outer parentheses. Throws TransferError (1232) when the
  // template does not begin with "(".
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
  // The walk at the end of a transfer: writes the text that stands before
  // the next data descriptor; stops there, at a line hold, or at the end.
  // Throws TransferError (12xx) for a malformed template.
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

// The plan of a compiled template, made by walking it with the scanner
// itself; empty when the template does not begin with "(".
FieldPlan plan_layout(const CompiledLayout& layout, bool input);

// The compiled templates of one unit's transfers, each read at its first use
// and kept by its text and direction. Entries are never replaced or freed
// while the cache lives: a transfer may hold one for as long as it likes, and
// the size is bounded by the entry count, not by the deck. A template that
// is not kept (longer than kMaxCachedLayout characters, or the cache full)
// is compiled afresh by the transfer that meets it.
inline constexpr std::size_t kMaxCachedLayout = 4096;

class LayoutCache {
 public:
  // `plans`: a plan is made for every template kept (off, the transfers walk
  // every template with the scanner: the general way the tests compare with).
  explicit LayoutCache(bool plans = true);
  ~LayoutCache();
  LayoutCache(const LayoutCache&) = delete;
  LayoutCache& operator=(const LayoutCache&) = delete;

  // The compiled form of `layout` for one direction, or null when it is not
  // kept.
  const CompiledLayout* find(std::string_view layout, bool input);

  // What a fixed transfer (format/fixed_transfer.hpp) found for a constant
  // template, by the address of its text, its direction and its count of
  // values: `looked` once it has been looked at, and then the plan it takes,
  // or null for the general way. Null when the table is full.
  struct Fixed {
    const void* key = nullptr;
    std::size_t values = 0;
    bool input = false;
    bool looked = false;
    const FieldPlan* plan = nullptr;
  };
  Fixed* fixed(const void* key, std::size_t values, bool input) {
    std::size_t at = ((reinterpret_cast<std::uintptr_t>(key) >> 3) + values * 5 + (input ? 1 : 0));
    for (std::size_t k = 0; k < fixed_.size(); ++k, ++at) {
      Fixed& f = fixed_[at & (fixed_.size() - 1)];
      if (f.key == key && f.values == values && f.input == input) return &f;
      if (f.key == nullptr) {
        f.key = key;
        f.values = values;
        f.input = input;
        return &f;
      }
    }
    return nullptr;
  }
  bool plans() const { return plans_; }

 private:
  struct Entry;
  // The entry last found for a template at this address: the program's
  // templates are constants, each met at one address, so a look-up is mostly
  // one comparison of the text with the entry's copy, which is cheaper than
  // hashing it. The comparison keeps the look-up by text: a template built
  // at an address where another one stood before is not mistaken for it.
  struct Recent {
    const char* data = nullptr;
    std::size_t size = 0;
    bool input = false;
    const Entry* entry = nullptr;
  };
  // Open addressing, at most half full. The program has about fifty
  // templates.
  static constexpr std::size_t kSlots = 512;
  static constexpr std::size_t kMaxEntries = kSlots / 2;

  const Entry* find_entry(std::string_view layout, bool input);

  bool plans_;
  std::array<std::unique_ptr<Entry>, kSlots> slot_;
  std::size_t entries_ = 0;
  std::array<Recent, 64> recent_{};
  std::array<Fixed, 32> fixed_{};
};

}  // namespace nimbo
