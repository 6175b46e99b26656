// Transfers through a constant template with the widths of its fields known
// when the program is compiled: the report row and the node cards, a
// million of each in a large deck.
//
//   write_fixed<kRowLayout>(out, NFROM, NTO, ELUP, ...);
//   read_fixed<kNodeCard2Layout>(in, ErrorExit::Armed, field, AREA, COEF, GL, GS);
//
// The template's data descriptors are listed at compile time (fixed_edits),
// so each field is edited with its width and decimals as constants. What
// stands between the fields, and how the record ends, still comes from the
// template's plan (format/scanner.hpp), which the unit's cache makes as for
// any transfer; the fixed way is taken only when that plan's descriptors are
// the listed ones, every step of it is one the way knows, and the unit takes
// the quick ways. Any other template, unit or line goes through Transfer, as
// `write` and `read` would: the bytes written and the values read are the
// same either way, errors and stops included.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "format/errors.hpp"
#include "format/field_kernels.hpp"
#include "format/fields.hpp"
#include "format/scanner.hpp"
#include "format/transfer.hpp"
#include "format/unit.hpp"

namespace nimbo {

struct FixedEdit {
  char letter = 0;  // 'I', 'F', 'E' or 'A'
  int width = 0;    // 0: A without a width
  int digits = 0;
};

// The first N data descriptors of a template, repeat counts expanded.
template <std::size_t N>
struct FixedEdits {
  std::array<FixedEdit, N> edit{};
  std::size_t count = 0;  // descriptors listed, up to N
  constexpr void add(FixedEdit e) {
    if (count < N) edit[count++] = e;
  }
};

namespace fixed_detail {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr int number(std::string_view s, std::size_t& i) {
  int n = 0;
  while (i < s.size() && is_digit(s[i])) n = n * 10 + (s[i++] - '0');
  return n;
}

// The descriptors of the group whose items start at s[i], up to its ")".
// Only the notation of the program's constant templates is known here; any
// other item stops the compilation, so a template this cannot list is never
// listed wrongly (and the plan is compared with the list all the same).
template <std::size_t N>
constexpr FixedEdits<N> group(std::string_view s, std::size_t& i) {
  FixedEdits<N> out;
  while (i < s.size()) {
    const char c = s[i];
    if (c == ' ' || c == ',' || c == '/') {
      ++i;
      continue;
    }
    if (c == ')') {
      ++i;
      return out;
    }
    if (c == '\'') {  // text in apostrophes; '' is one apostrophe
      for (++i; i < s.size(); ++i) {
        if (s[i] != '\'') continue;
        if (i + 1 < s.size() && s[i + 1] == '\'') {
          ++i;
          continue;
        }
        break;
      }
      ++i;
      continue;
    }
    const bool counted = is_digit(c);
    const int count = counted ? number(s, i) : 1;
    if (i >= s.size()) throw "a template that ends in a count";
    const char item = s[i++];
    if (item == 'H') {  // counted text
      i += static_cast<std::size_t>(count);
    } else if (item == 'X') {
    } else if (item == '(') {
      const FixedEdits<N> inner = group<N>(s, i);
      for (int r = 0; r < count; ++r)
        for (std::size_t k = 0; k < inner.count; ++k) out.add(inner.edit[k]);
    } else if (item == 'I' || item == 'F' || item == 'E' || item == 'A') {
      FixedEdit e{item, number(s, i), 0};
      if (i < s.size() && s[i] == '.') {
        ++i;
        e.digits = number(s, i);
      }
      for (int r = 0; r < count; ++r) out.add(e);
    } else {
      throw "an item the fixed transfers do not list";
    }
  }
  throw "a template without its closing parenthesis";
}

}  // namespace fixed_detail

template <std::size_t N>
constexpr FixedEdits<N> fixed_edits(std::string_view layout) {
  std::size_t i = 0;
  while (i < layout.size() && layout[i] == ' ') ++i;
  if (i >= layout.size() || layout[i] != '(') throw "a template that does not begin with (";
  ++i;
  const FixedEdits<N> edits = fixed_detail::group<N>(layout, i);
  if (edits.count < N) throw "fewer data descriptors than values";
  return edits;
}

// The longest record a fixed write builds, with room past it for the
// editors' and the texts' whole-word stores.
inline constexpr std::size_t kFixedRecordMax = 512;
inline constexpr std::size_t kFixedRecordRoom =
    kFixedRecordMax + 2 * static_cast<std::size_t>(kFieldSlack);

// The plan of `layout` for a fixed transfer of n values whose descriptors
// are edits[0..n), or null when the fixed way cannot take it there (no plan,
// other descriptors, an end after the n values that is not plain, a skip
// before a field read, a text longer than a whole-word store, a record
// longer than kFixedRecordMax, a unit without the quick ways). Kept by the
// unit by the address of the template's constant text.
void look_at_fixed(Unit& unit, LayoutCache::Fixed& f, const FixedEdit* edits);
inline const FieldPlan* fixed_plan(Unit& unit, const std::string_view* key, bool input,
                                   const FixedEdit* edits, std::size_t n) {
  if (!unit.quick_ways()) return nullptr;
  LayoutCache::Fixed* f = unit.layouts().fixed(key, n, input);
  if (f == nullptr) return nullptr;
  if (!f->looked) look_at_fixed(unit, *f, edits);
  return f->plan;
}

// The end of a fixed transfer through an error, as Transfer ends: thrown to
// the caller when the error exit is armed, else the run's error report.
[[noreturn]] void fixed_failure(Unit& unit, ErrorExit exit, const TransferError& e);

namespace fixed_detail {

// Value K of a fixed write: the text before its field, then the field.
template <FixedEdit E, class V>
[[gnu::always_inline]] inline char* put(char* at, const PlanStep& step, const char* texts,
                                        const V& value) {
  if (step.text_size != 0)
    std::memcpy(at, texts + step.text_at, static_cast<std::size_t>(kFieldSlack));
  at += step.text_size;
  if constexpr (E.letter == 'I') {
    static_assert(std::is_integral_v<V>, "an I field takes an integer");
    const auto v = static_cast<std::int16_t>(value);
    if constexpr (E.width <= 16) {
      format_integer_quick(at, v, E.width);
    } else {
      format_integer(at, v, E.width);
    }
  } else {
    static_assert(E.letter == 'F' && std::is_same_v<V, float>, "an F field takes a real");
    if (!format_fixed_scaled(at, value, E.width, E.digits))
      format_fixed(at, value, E.width, E.digits);
  }
  return at + E.width;
}

template <FixedEdit E, class V>
[[gnu::always_inline]] inline bool get(const char* line, std::size_t at, V& value) {
  int code = 0;
  if constexpr (E.letter == 'I') {
    static_assert(std::is_same_v<V, std::int16_t>, "an I field is read into an INTEGER*2");
    if (!read_plain_integer(line + at, E.width, value, code)) return false;
  } else {
    static_assert(E.letter == 'F' && std::is_same_v<V, float>, "an F field is read into a real");
    if (!read_plain_real(line + at, E.width, E.digits, value, code)) return false;
  }
  return code == 0;
}

template <std::size_t N>
constexpr std::array<std::size_t, N + 1> columns(const FixedEdits<N>& edits) {
  std::array<std::size_t, N + 1> at{};
  for (std::size_t k = 0; k < N; ++k)
    at[k + 1] = at[k] + static_cast<std::size_t>(edits.edit[k].width);
  return at;
}

}  // namespace fixed_detail

// write(unit, Layout, values...), with the fields' widths as constants.
template <const std::string_view& Layout, class... V>
void write_fixed(Unit& unit, const V&... values) {
  constexpr std::size_t n = sizeof...(V);
  static constexpr FixedEdits<n> kEdits = fixed_edits<n>(Layout);
  const FieldPlan* plan =
      unit.writable() ? fixed_plan(unit, &Layout, false, kEdits.edit.data(), n) : nullptr;
  if (plan == nullptr) return write(unit, Layout, values...);
  char record[kFixedRecordRoom];
  char* at = record;
  const PlanStep* steps = plan->steps.data();
  const char* texts = plan->text.data();
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    ((at = fixed_detail::put<kEdits.edit[K]>(at, steps[K], texts, values)), ...);
  }
  (std::make_index_sequence<n>{});
  const PlanEnd& end = plan->ends[n];
  if (end.text_size != 0) std::memcpy(at, texts + end.text_at, end.text_size);
  at += end.text_size;
  try {
    unit.write_record({record, static_cast<std::size_t>(at - record)}, end.hold);
  } catch (const TransferError& e) {
    fixed_failure(unit, ErrorExit::None, e);
  }
}

// read(unit, Layout, exit, values...), the fields taken from the line by
// constant columns and widths when every one of them is plain (digits and
// blanks, a point in a real, within the line, in range); any other line goes
// to Transfer from its first column, on the line already entered. `field`
// counts as read_card does: 0 when the line could not be entered or the card
// was read, else the value (from 1) whose field failed.
template <const std::string_view& Layout, class... V>
void read_fixed(Unit& unit, ErrorExit exit, int& field, V&... values) {
  constexpr std::size_t n = sizeof...(V);
  static constexpr FixedEdits<n> kEdits = fixed_edits<n>(Layout);
  static constexpr auto kColumn = fixed_detail::columns(kEdits);
  field = 0;
  const FieldPlan* plan =
      unit.readable() ? fixed_plan(unit, &Layout, true, kEdits.edit.data(), n) : nullptr;
  if (plan == nullptr) {
    Transfer t(unit, Direction::Read, Layout, exit);
    ((++field, t.get(values)), ...);
    field = 0;
    t.end();
    return;
  }
  try {
    if (!unit.next_line()) throw TransferError{kEndOfFile, ErrorClass::Operation};
  } catch (const TransferError& e) {
    fixed_failure(unit, exit, e);
  }
  const std::string_view line = unit.whole_line();
  if (line.data() != nullptr && line.size() >= kColumn[n]) {
    const bool plain = [&]<std::size_t... K>(std::index_sequence<K...>) {
      return (fixed_detail::get<kEdits.edit[K]>(line.data(), kColumn[K], values) && ...);
    }
    (std::make_index_sequence<n>{});
    if (plain) {
      // A card as wide as its fields (the decks' own) is left at its line
      // end, already found, rather than searched again by the next read.
      unit.advance_in_line(kColumn[n], line.size() == kColumn[n]);
      return;
    }
  }
  Transfer t(unit, Direction::Read, Layout, exit, Transfer::kLineEntered);
  ((++field, t.get(values)), ...);
  field = 0;
  t.end();
}

}  // namespace nimbo
