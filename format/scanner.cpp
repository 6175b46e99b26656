#include "format/scanner.hpp"

#include <cstring>
#include <utility>

#include "format/errors.hpp"

namespace nimbo {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// ---------------------------------------------------------------- reading a template once

namespace {

// One reading of a template, item by item. Each item's reader returns true
// when the reading ends there: at a malformed item, which is recorded as
// the last item, or at the outer ")".
class LayoutReader {
 public:
  LayoutReader(std::string_view layout, bool input) : layout_(layout), input_(input) {}

  CompiledLayout read() {
    skip_blanks();
    if (pos_ >= layout_.size() || layout_[pos_] != '(') {
      c_.begin_error = kNoOpenParen;
      return std::move(c_);
    }
    ++pos_;
    while (!item()) {
    }
    return std::move(c_);
  }

 private:
  bool item() {
    const long count = number();
    skip_blanks();
    if (pos_ >= layout_.size()) return failed(kRunsPastEnd);
    const char ch = upper(layout_[pos_++]);
    switch (ch) {
      case 'I':
      case 'F':
      case 'E':
      case 'A':
        return data_edit(ch, count);
      case '(':
        return open_group(count);
      case ')':
        return close_group(count);
      case '\'':
        return quoted_text(count);
      case 'H':
        return counted_text(count);
      case 'X':
        return skip(count);
      case '/':
        if (count >= 0) return failed(kCountBeforeSlash);
        add(LayoutItem::Kind::RecordEnd);
        return false;
      case '\\':
      case '$':
        if (count >= 0) return failed(kCountBeforeHold);
        add(LayoutItem::Kind::Hold);
        return false;
      case ',':
        if (count >= 0) return failed(kCountBeforeComma);
        return false;
      case '.':
        return failed(kMisplacedNumber);
      default:
        return failed(kUnknownItem);
    }
  }

  void skip_blanks() {
    while (pos_ < layout_.size() && layout_[pos_] == ' ') ++pos_;
  }

  // A number with blanks anywhere in it, or -1 where there is none.
  long number() {
    skip_blanks();
    if (pos_ >= layout_.size() || !is_digit(layout_[pos_])) return -1;
    long n = 0;
    while (pos_ < layout_.size()) {
      const char ch = layout_[pos_];
      if (is_digit(ch)) {
        if (n < 100000000) n = n * 10 + (ch - '0');
      } else if (ch != ' ') {
        break;
      }
      ++pos_;
    }
    return n;
  }

  void add(LayoutItem::Kind kind, int count = 0) {
    LayoutItem item{};
    item.kind = kind;
    item.count = count;
    c_.items.push_back(item);
  }
  static int repeat(long count) { return count < 0 ? 1 : static_cast<int>(count); }

  bool failed(int code) {
    add(LayoutItem::Kind::Fail, code);
    return true;
  }

  // Text items next to each other become one: the scanner only ever resumes
  // right after a "(" or at the start, never between two text items.
  void add_text(std::string_view chars) {
    if (chars.empty()) return;  // appends nothing to the record
    if (!c_.items.empty() && c_.items.back().kind == LayoutItem::Kind::Text) {
      c_.text.append(chars);
      c_.items.back().text_size += static_cast<std::uint32_t>(chars.size());
      return;
    }
    LayoutItem item{};
    item.kind = LayoutItem::Kind::Text;
    item.text_at = static_cast<std::uint32_t>(c_.text.size());
    item.text_size = static_cast<std::uint32_t>(chars.size());
    c_.text.append(chars);
    c_.items.push_back(item);
  }

  // Iw, Iw.m, Fw.d, Ew.d, A, Aw.
  bool data_edit(char letter, long count) {
    DataEdit e;
    e.letter = letter;
    const long w = number();
    if (letter == 'A') {
      if (w == 0) return failed(kZeroCharWidth);
    } else {
      if (w < 0) return failed(kNoWidth);
      if (w == 0) return failed(kZeroWidth);
      skip_blanks();
      const bool point = pos_ < layout_.size() && layout_[pos_] == '.';
      if (letter != 'I' && !point) return failed(kNoPoint);
      if (point) {
        ++pos_;
        const long d = number();
        if (d < 0) return failed(kNoDigits);
        if (letter != 'I') e.digits = static_cast<int>(d);
      }
    }
    if (count == 0) return failed(kZeroRepeat);
    e.width = static_cast<int>(w);
    add(LayoutItem::Kind::Data, repeat(count));
    c_.items.back().edit = e;
    return false;
  }

  bool open_group(long count) {
    if (count == 0) return failed(kZeroRepeat);
    if (depth_ == GroupWalk::kMaxLevels) return failed(kTooDeep);
    opens_.push_back(c_.items.size());
    add(LayoutItem::Kind::Open, repeat(count));
    ++depth_;
    return false;
  }

  bool close_group(long count) {
    if (count >= 0) return failed(kCountBeforeClose);
    if (depth_ == 1) {
      add(LayoutItem::Kind::Close);
      return true;  // the outer ")": nothing after it is read
    }
    --depth_;
    // A group of text alone, as the 130(1H*) of the asterisk rule, is its
    // text so many times over: it holds no data descriptor, so it is never
    // where a new record starts, and nothing but its own ")" comes back to
    // its "(". One item instead of 130 turns of the group.
    const std::size_t open = opens_.back();
    opens_.pop_back();
    const LayoutItem group = c_.items[open];
    if (c_.items.size() == open + 2 && c_.items.back().kind == LayoutItem::Kind::Text &&
        static_cast<std::size_t>(group.count) * c_.items.back().text_size <= kMaxCachedLayout) {
      const LayoutItem text = c_.items.back();
      c_.items.resize(open);
      const std::string once = c_.text.substr(text.text_at, text.text_size);
      c_.text.resize(text.text_at);
      std::string repeated;
      for (int k = 0; k < group.count; ++k) repeated += once;
      add_text(repeated);
      return false;
    }
    add(LayoutItem::Kind::Close);
    return false;
  }

  // 'text', a doubled quote standing for one.
  bool quoted_text(long count) {
    if (input_) return failed(kQuotedTextOnInput);
    if (count >= 0) return failed(kCountBeforeQuote);
    std::string chars;
    for (;;) {
      const std::size_t start = pos_;
      while (pos_ < layout_.size() && layout_[pos_] != '\'') ++pos_;
      if (pos_ >= layout_.size()) return failed(kRunsPastEnd);
      chars.append(layout_.substr(start, pos_ - start));
      ++pos_;
      if (pos_ < layout_.size() && layout_[pos_] == '\'') {
        chars += '\'';
        ++pos_;
        continue;
      }
      break;
    }
    add_text(chars);
    return false;
  }

  // nHtext.
  bool counted_text(long count) {
    if (input_) return failed(kCountedTextOnInput);
    if (count < 0) return failed(kNoTextCount);
    const auto n = static_cast<std::size_t>(count);
    if (layout_.size() - pos_ < n) return failed(kRunsPastEnd);
    add_text(layout_.substr(pos_, n));
    pos_ += n;
    return false;
  }

  bool skip(long count) {
    if (count == 0) return failed(kZeroRepeat);
    // On output a short run of blanks is text like any other.
    if (!input_ && count <= 64) {
      add_text(std::string(count < 0 ? 1 : static_cast<std::size_t>(count), ' '));
    } else {
      add(LayoutItem::Kind::Skip, repeat(count));
    }
    return false;
  }

  const std::string_view layout_;
  const bool input_;
  std::size_t pos_ = 0;
  CompiledLayout c_;
  int depth_ = 1;                   // levels open at this point of the text
  std::vector<std::size_t> opens_;  // item index of each open group's "("
};

}  // namespace

// Each item read and checked, recorded instead of acted on. Everything that
// depends on the walk (repeat counts, reversion, the data-descriptor mark)
// is left to CompiledScanner.
CompiledLayout compile_layout(std::string_view layout, bool input) {
  return LayoutReader(layout, input).read();
}

// ---------------------------------------------------------------- walking the items

void CompiledScanner::begin() {
  if (layout_->begin_error != 0) throw TransferError{layout_->begin_error, ErrorClass::DataFormat};
  pos_ = 0;
  groups_.enter_outer(0);
}

CompiledScanner::Stop CompiledScanner::finish() {
  data_mark_ = false;
  ending_ = true;
  if (current_left_ > 0) return Stop::Data;
  DataEdit unused;
  return scan(unused);
}

CompiledScanner::Stop CompiledScanner::scan(DataEdit& edit) {
  const LayoutItem* items = layout_->items.data();
  for (;;) {
    const LayoutItem& item = items[pos_++];
    switch (item.kind) {
      case LayoutItem::Kind::Data:
        take_data(item, edit);
        return Stop::Data;
      case LayoutItem::Kind::Open:
        groups_.open(item.count, pos_, data_seen_);
        continue;
      case LayoutItem::Kind::Close: {
        if (groups_.close(pos_, data_seen_, data_mark_, sink_)) continue;
        --pos_;  // stay on the outer ")"
        return Stop::End;
      }
      case LayoutItem::Kind::Text:
        sink_.text(std::string_view(layout_->text).substr(item.text_at, item.text_size));
        continue;
      case LayoutItem::Kind::Skip:
        sink_.skip(item.count);
        continue;
      case LayoutItem::Kind::RecordEnd:
        sink_.record_end();
        continue;
      case LayoutItem::Kind::Hold:
        return Stop::Hold;
      case LayoutItem::Kind::Fail:
        throw TransferError{item.count, ErrorClass::DataFormat};
    }
  }
}

// ---------------------------------------------------------------- the cache

struct LayoutCache::Entry {
  std::uint64_t hash;
  bool input;
  std::string text;  // the template, to tell templates of equal hash apart
  CompiledLayout layout;
};

LayoutCache::LayoutCache(bool plans) : plans_(plans) {}
LayoutCache::~LayoutCache() = default;

namespace {

// Eight characters at a time: a template of a report row costs a handful of
// multiplications, less than comparing it.
std::uint64_t hash_layout(std::string_view s, bool input) {
  std::uint64_t h = 0x9E37'79B9'7F4A'7C15ull ^ (s.size() << 1) ^ (input ? 1 : 0);
  std::size_t i = 0;
  const auto mix = [&h](std::uint64_t w) {
    h = (h ^ w) * 0xBF58'476D'1CE4'E5B9ull;
    h ^= h >> 31;
  };
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    mix(w);
  }
  if (i < s.size()) {
    std::uint64_t w = 0;
    std::memcpy(&w, s.data() + i, s.size() - i);
    mix(w);
  }
  return h;
}

}  // namespace

const LayoutCache::Entry* LayoutCache::find_entry(std::string_view layout, bool input) {
  const std::uint64_t h = hash_layout(layout, input);
  for (std::size_t k = 0; k < kSlots; ++k) {
    std::unique_ptr<Entry>& e = slot_[(h + k) & (kSlots - 1)];
    if (!e) {
      if (entries_ == kMaxEntries) return nullptr;
      e.reset(new Entry{h, input, std::string(layout), compile_layout(layout, input)});
      if (plans_) e->layout.plan = plan_layout(e->layout, input);
      ++entries_;
      return e.get();
    }
    if (e->hash == h && e->input == input && e->text == layout) return e.get();
  }
  return nullptr;
}

const CompiledLayout* LayoutCache::find(std::string_view layout, bool input) {
  if (layout.size() > kMaxCachedLayout) return nullptr;
  Recent& r = recent_[((reinterpret_cast<std::uintptr_t>(layout.data()) >> 3) ^ layout.size()) &
                      (recent_.size() - 1)];
  if (r.data == layout.data() && r.size == layout.size() && r.input == input &&
      std::memcmp(r.entry->text.data(), layout.data(), layout.size()) == 0) {
    return &r.entry->layout;
  }
  const Entry* e = find_entry(layout, input);
  if (!e) return nullptr;
  r = Recent{layout.data(), layout.size(), input, e};
  return &e->layout;
}

}  // namespace nimbo
