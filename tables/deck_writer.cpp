#include "tables/deck_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format/fields.hpp"
#include "tables/table_parsing.hpp"
#include "text/text.hpp"

namespace nimbo::design {

namespace {

// ---- Fields -----------------------------------------------------------------

bool reads_back(std::string_view field, float value) {
  float got = 0.0f;
  if (read_real(field, 0, BlankMode::Zero, got) != 0) return false;
  return std::memcmp(&got, &value, sizeof got) == 0;
}

// The widest field written without a string: the cards' are 5 and 10.
constexpr int kQuickWidth = 16;

// `text` right-justified in the `width` columns at `out`; false when it
// needs more.
bool put_justified(std::string_view text, int width, char* out) {
  if (static_cast<int>(text.size()) > width) return false;
  const std::size_t blanks = static_cast<std::size_t>(width) - text.size();
  std::memset(out, ' ', blanks);
  std::memcpy(out + blanks, text.data(), text.size());
  return true;
}

// The field of real_field() when it is the plainest layout of the shortest
// round-trip digits (nearly always), made in place; false when it is not,
// and the search of real_field() decides.
bool quick_real_field(float value, int width, char* out) {
  if (!std::isfinite(value) || width <= 0 || width > kQuickWidth) return false;
  const bool negative = std::signbit(value);
  char text[48];
  std::size_t length = 0;
  if (negative) text[length++] = '-';
  if (value == 0.0f) {
    text[length++] = '0';
  } else {
    char sci[32];
    const auto r =
        std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific);
    const char* e = std::find(sci, r.ptr, 'e');
    char digits[16];
    int n = 0;
    for (const char* c = sci; c < e; ++c)
      if (*c >= '0' && *c <= '9') digits[n++] = *c;
    int exponent = 0;
    std::from_chars(e + 1 + (e[1] == '+'), r.ptr, exponent);
    int scale = exponent - (n - 1);
    while (n > 1 && digits[n - 1] == '0') --n, ++scale;  // as trimmed_digits() trims them
    // plain_layout(), if it fits.
    const int sign = negative ? 1 : 0;
    const int size = scale >= 0 ? sign + n + scale : n > -scale ? sign + n + 1 : sign + 2 - scale;
    if (size > width) return false;
    auto copy = [&](int from, int to) {
      for (int k = from; k < to; ++k) text[length++] = digits[k];
    };
    if (scale >= 0) {
      copy(0, n);
      for (int k = 0; k < scale; ++k) text[length++] = '0';
    } else if (n > -scale) {
      copy(0, n + scale);
      text[length++] = '.';
      copy(n + scale, n);
    } else {
      text[length++] = '0';
      text[length++] = '.';
      for (int k = 0; k < -scale - n; ++k) text[length++] = '0';
      copy(0, n);
    }
  }
  if (!put_justified({text, length}, width, out)) return false;
  return reads_back({out, static_cast<std::size_t>(width)}, value);
}

std::string right_justified(const std::string& text, int width) {
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

// The texts of the value digits x 10^scale (digits without leading or
// trailing zeros), each with its rank, the plainest lowest: positional with a
// 0 before the point, positional, scientific with an exponent letter, the
// letter with the point elsewhere, then the same two with the sign alone as
// the exponent mark ("1.5-3" is 1.5E-3 to the field reader).
struct Layout {
  int rank;
  std::string text;
};
std::string plain_layout(bool negative, const std::string& digits, int scale) {
  const std::string sign = negative ? "-" : "";
  const int n = static_cast<int>(digits.size());
  if (scale >= 0) return sign + digits + std::string(static_cast<std::size_t>(scale), '0');
  if (n > -scale) return sign + digits.substr(0, n + scale) + "." + digits.substr(n + scale);
  return sign + "0." + std::string(static_cast<std::size_t>(-scale - n), '0') + digits;
}

std::vector<Layout> layouts(bool negative, const std::string& digits, int scale) {
  const std::string sign = negative ? "-" : "";
  const int n = static_cast<int>(digits.size());
  std::vector<Layout> out;
  out.push_back({0, plain_layout(negative, digits, scale)});
  if (scale < 0 && n <= -scale)
    out.push_back(
        {1, sign + "." + std::string(static_cast<std::size_t>(-scale - n), '0') + digits});
  // The point after j digits of the mantissa (j = n: no point).
  for (const bool letter : {true, false}) {
    for (int j = n; j >= 0; --j) {
      const int exponent = scale + (n - j);
      if (exponent == 0) continue;
      std::string mantissa = digits.substr(0, j);
      if (j < n) mantissa += "." + digits.substr(j);
      const std::string power = std::to_string(std::abs(exponent));
      const int rank = (letter ? 2 : 4) + (j == 1 ? 0 : 1);
      if (letter) {
        out.push_back({rank, sign + mantissa + "E" + (exponent < 0 ? "-" : "") + power});
      } else {
        out.push_back({rank, sign + mantissa + (exponent < 0 ? "-" : "+") + power});
      }
    }
  }
  return out;
}

// The best of the layouts offered that fit the width and read back as the
// value: the lower rank, then the shorter text, then the first offered.
class BestLayout {
 public:
  BestLayout(float value, int width) : value_(value), width_(width) {}
  void consider(const std::vector<Layout>& offered) {
    for (const Layout& l : offered) {
      if (static_cast<int>(l.text.size()) > width_) continue;
      if (best_ && (rank_ < l.rank || (rank_ == l.rank && length_ <= l.text.size()))) continue;
      std::string field = right_justified(l.text, width_);
      if (!reads_back(field, value_)) continue;
      best_ = std::move(field);
      rank_ = l.rank;
      length_ = l.text.size();
    }
  }
  const std::optional<std::string>& field() const { return best_; }

 private:
  float value_;
  int width_;
  std::optional<std::string> best_;
  int rank_ = 0;
  std::size_t length_ = 0;
};

// Digits of a whole number without trailing zeros, which go into the scale.
void trimmed_digits(unsigned long long mantissa, int& scale, std::string& digits) {
  while (mantissa != 0 && mantissa % 10 == 0) {
    mantissa /= 10;
    ++scale;
  }
  digits = std::to_string(mantissa);
}

// The plainest layout of the shortest round-trip digits that fits and reads
// back, if any.
std::optional<std::string> shortest_layout(float value, int width) {
  char text[32];
  const auto r =
      std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific);
  const char* e = std::find(text, r.ptr, 'e');
  unsigned long long mantissa = 0;
  int n = 0;
  for (const char* c = text; c < e; ++c) {
    if (*c >= '0' && *c <= '9') mantissa = mantissa * 10 + static_cast<unsigned>(*c - '0'), ++n;
  }
  // The exponent ends where to_chars stopped: the buffer has no NUL.
  int exponent = 0;
  std::from_chars(e + 1 + (e[1] == '+'), r.ptr, exponent);
  int scale = exponent - (n - 1);
  std::string digits;
  trimmed_digits(mantissa, scale, digits);
  // The plainest form, when it fits, is the answer: no other layout ranks
  // above it.
  if (const std::string plain = plain_layout(std::signbit(value), digits, scale);
      static_cast<int>(plain.size()) <= width) {
    std::string field = right_justified(plain, width);
    if (reads_back(field, value)) return field;
  }
  BestLayout best(value, width);
  best.consider(layouts(std::signbit(value), digits, scale));
  return best.field();
}

// real_field() without its quick path.
std::optional<std::string> searched_real_field(float value, int width) {
  if (!std::isfinite(value) || width <= 0) return std::nullopt;
  const bool negative = std::signbit(value);
  if (value == 0.0f) {
    const std::string zero = negative ? "-0" : "0";
    if (static_cast<int>(zero.size()) > width) return std::nullopt;
    const std::string field = right_justified(zero, width);
    if (reads_back(field, value)) return field;
    return std::nullopt;
  }
  // The shortest decimal that rounds to the value has the fewest digits any
  // text can have; it nearly always fits and reads back, so it is tried
  // first and the search below runs only where it does not.
  if (auto quick = shortest_layout(value, width)) return quick;

  // For each count of significant digits, the nearest decimal of that many
  // digits and its two neighbours: when any decimal of p digits reads back
  // as the value, one of these three does (near a power of two the nearest
  // may fall just outside the value's rounding interval on its short side).
  const double magnitude = std::fabs(static_cast<double>(value));
  for (int p = 1; p <= 9 && p <= width; ++p) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", p - 1, magnitude);
    const char* e = std::strchr(text, 'e');
    unsigned long long nearest = 0;
    for (const char* c = text; c < e; ++c) {
      if (*c >= '0' && *c <= '9') nearest = nearest * 10 + static_cast<unsigned>(*c - '0');
    }
    const int scale = std::atoi(e + 1) - (p - 1);
    BestLayout best(value, width);
    for (const unsigned long long m : {nearest, nearest - 1, nearest + 1}) {
      if (m == 0) continue;
      int s = scale;
      std::string digits;
      trimmed_digits(m, s, digits);
      // Cheap screen before the field reader: the decimal must round to
      // the value at all.
      const std::string probe = digits + "e" + std::to_string(s);
      const double as_double = std::strtod(probe.c_str(), nullptr);
      if (static_cast<float>(as_double) != static_cast<float>(magnitude) &&
          std::strtof(probe.c_str(), nullptr) != static_cast<float>(magnitude))
        continue;
      // The nearest decimal first, so that it wins a tie.
      best.consider(layouts(negative, digits, s));
    }
    if (best.field()) return best.field();
  }
  return std::nullopt;
}

// real_field() into the `width` columns at `out`; false when none.
bool real_field_at(float value, int width, char* out) {
  if (quick_real_field(value, width, out)) return true;
  const auto field = searched_real_field(value, width);
  if (field) std::memcpy(out, field->data(), field->size());
  return field.has_value();
}

// integer_field() into the `width` columns at `out`; false when none.
bool integer_field_at(long value, int width, char* out) {
  char text[24];
  const auto r = std::to_chars(text, text + sizeof text, value);
  return put_justified({text, static_cast<std::size_t>(r.ptr - text)}, width, out);
}

}  // namespace

std::optional<std::string> real_field(float value, int width) {
  if (char out[kQuickWidth]; quick_real_field(value, width, out))
    return std::string(out, static_cast<std::size_t>(width));
  return searched_real_field(value, width);
}

std::optional<std::string> integer_field(long value, int width) {
  const std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) > width) return std::nullopt;
  return right_justified(text, width);
}

std::string CellFault::text() const {
  std::string out = source;
  if (row > 0) out += ":" + std::to_string(row);
  if (!column.empty()) out += ":" + column;
  return out + ": " + message;
}

namespace {

// ---- Cells ------------------------------------------------------------------

using parsing::decimal_text;
using parsing::nearest_float;
using parsing::shown;
using parsing::Whole;
using parsing::whole_value;

class Builder {
 public:
  std::vector<CellFault> faults;

  void fault(std::string_view source, std::string_view column, const TableCell& cell,
             std::string message) {
    faults.push_back({std::string(source), cell.row, std::string(column), std::move(message)});
  }
  void fault(const SourcedCell& c, std::string message) {
    fault(c.source, c.column, c.cell, std::move(message));
  }

  // The text of a number cell, or a fault and none.
  std::optional<std::string_view> number_text(std::string_view source, std::string_view column,
                                              const TableCell& cell) {
    switch (cell.kind) {
      case TableCell::Kind::Missing:
        fault(source, column, cell, "no value (a number belongs here)");
        return std::nullopt;
      case TableCell::Kind::Null:
        fault(source, column, cell, "null where a number belongs");
        return std::nullopt;
      default:
        break;
    }
    const std::string_view t = trimmed(cell.text);
    if (t.empty()) {
      fault(source, column, cell, "empty cell (a number belongs here)");
      return std::nullopt;
    }
    if (!decimal_text(t)) {
      fault(source, column, cell, shown(cell.text) + " is not a number");
      return std::nullopt;
    }
    return t;
  }

  // A real into the `width` columns at `out` (kQuickWidth at most); the
  // value read back is kept in `value`. False after a fault.
  bool real_at(std::string_view source, std::string_view column, const TableCell& cell, int width,
               char* out, float* value = nullptr) {
    const auto t = number_text(source, column, cell);
    if (!t) return false;
    const float f = nearest_float(*t);
    if (std::isinf(f)) {
      fault(source, column, cell, std::string(*t) + " is too large for a single-precision real");
      return false;
    }
    if (!real_field_at(f, width, out)) {
      fault(source, column, cell,
            std::string(*t) + " needs more digits than " + std::to_string(width) +
                " columns hold (as the single-precision real the deck reads)");
      return false;
    }
    if (value) *value = f;
    return true;
  }
  std::optional<std::string> real(std::string_view source, std::string_view column,
                                  const TableCell& cell, int width, float* value = nullptr) {
    char out[kQuickWidth];
    if (!real_at(source, column, cell, width, out, value)) return std::nullopt;
    return std::string(out, static_cast<std::size_t>(width));
  }
  std::optional<std::string> real(const SourcedCell& c, int width, float* value = nullptr) {
    return real(c.source, c.column, c.cell, width, value);
  }

  // A whole number from `low` to `high` into the `width` columns at `out`.
  // False after a fault.
  bool whole_at(std::string_view source, std::string_view column, const TableCell& cell, int width,
                long low, long high, std::string_view unit, char* out) {
    const auto t = number_text(source, column, cell);
    if (!t) return false;
    long long v = 0;
    const Whole kind = whole_value(*t, v);
    if (kind == Whole::Fraction) {
      fault(source, column, cell, std::string(*t) + " is not a whole number" + std::string(unit));
      return false;
    }
    if (kind == Whole::TooLarge || v < low || v > high) {
      fault(source, column, cell,
            std::string(*t) + " is outside " + std::to_string(low) + ".." + std::to_string(high) +
                ", what the card's " + std::to_string(width) + " columns hold");
      return false;
    }
    return integer_field_at(static_cast<long>(v), width, out);
  }

  // An SI value, its text and the value in the deck's units: the SI
  // value divided by `factor` in double. None after a fault.
  std::optional<double> deck_units_value(std::string_view source, std::string_view column,
                                         const TableCell& cell, double factor, std::string& text) {
    const auto t = number_text(source, column, cell);
    if (!t) return std::nullopt;
    text = std::string(*t);
    const double v = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(v)) {
      fault(source, column, cell, text + " is too large to be a finite number");
      return std::nullopt;
    }
    return v / factor;
  }

  // An SI value as the nearest whole number of the deck's unit.
  std::optional<std::string> si_whole(std::string_view source, std::string_view column,
                                      const TableCell& cell, double factor, int width, long low,
                                      long high, std::string_view unit) {
    std::string text;
    const auto us = deck_units_value(source, column, cell, factor, text);
    if (!us) return std::nullopt;
    const double nearest = std::round(*us);
    if (!(nearest >= static_cast<double>(low) && nearest <= static_cast<double>(high))) {
      fault(source, column, cell,
            text + " is " + shown_number(*us) + " " + std::string(unit) + ", outside " +
                std::to_string(low) + ".." + std::to_string(high) + ", what the card's " +
                std::to_string(width) + " columns hold");
      return std::nullopt;
    }
    return integer_field(static_cast<long>(nearest), width);
  }

  // An SI value as the nearest single-precision value of the deck's unit
  // that `width` columns hold.
  std::optional<std::string> si_real(std::string_view source, std::string_view column,
                                     const TableCell& cell, double factor, int width) {
    std::string text;
    const auto us = deck_units_value(source, column, cell, factor, text);
    if (!us) return std::nullopt;
    const float f = static_cast<float>(*us);  // as si::us_value rounds it
    if (std::isinf(f)) {
      fault(source, column, cell, text + " is too large for a single-precision real");
      return std::nullopt;
    }
    if (auto field = real_field(f, width)) return field;
    // Fewer digits, the most the field holds.
    for (int digits = 9; digits >= 1; --digits) {
      char decimal[40];
      std::snprintf(decimal, sizeof decimal, "%.*e", digits - 1, *us);
      if (auto field = real_field(std::strtof(decimal, nullptr), width)) return field;
    }
    fault(source, column, cell,
          text + " is " + shown_number(*us) + " in the deck's units, more than " +
              std::to_string(width) + " columns hold");
    return std::nullopt;
  }

 private:
  static std::string shown_number(double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    return buffer;
  }
};

// The field's characters, or blanks in its place when the cell was refused,
// so that later columns keep their places while the faults are gathered.
void put(std::string& line, const std::optional<std::string>& field, int width) {
  line += field ? *field : std::string(static_cast<std::size_t>(width), ' ');
}

struct CardField {
  int first_column, last_column;
  PipeColumn column;
};
constexpr CardField kNode1Fields[] = {
    {1, 5, kFrom},       {6, 10, kTo},          {11, 15, kDiameter}, {16, 20, kLength},
    {21, 30, kUpInvert}, {31, 40, kDownInvert}, {41, 50, kRoughness}};
constexpr CardField kNode2Fields[] = {
    {1, 10, kArea}, {11, 20, kRunoffCoef}, {21, 30, kOverlandLength}, {31, 40, kOverlandSlope}};

constexpr int kMinCurvePoints = 2;
constexpr int kMaxPoints = 100;
// What an I5 field of 16-bit integers holds.
constexpr long kI5Low = -9999, kI5High = 32767;

}  // namespace

std::vector<FieldOrigin> WrittenDeck::fields_of(const LineOrigin& line) const {
  std::vector<FieldOrigin> out;
  auto layout = [&](const auto& fields) {
    for (const CardField& f : fields)
      out.push_back({f.first_column, f.last_column, line.source, line.row,
                     pipe_column_names(units)[f.column]});
  };
  switch (line.card) {
    case LineOrigin::Card::Node1:
      layout(kNode1Fields);
      break;
    case LineOrigin::Card::Node2:
      layout(kNode2Fields);
      break;
    case LineOrigin::Card::Own:
      out.assign(fields.begin() + line.first_field,
                 fields.begin() + line.first_field + line.field_count);
      break;
  }
  return out;
}

struct DeckCards::State {
  const std::string& source;
  const RainCells& rain;
  DeckLines& out;
  Units units;
  Builder b;
  std::string line;
  std::vector<FieldOrigin> fields;
  int pipes = 0;

  void end_line(const LineOrigin& origin) {
    out.line(line, origin, fields);
    line.clear();
    fields.clear();
  }
  // A node card made in place: `text`, whose fields are its layout's.
  void card(std::string_view text, const LineOrigin& origin) { out.line(text, origin, fields); }
  // A field of a line that lists its own fields.
  // The views kept must be of names that outlive the deck: the caller's.
  void own_at(LineOrigin& origin, std::string_view from, int row, std::string_view column,
              const std::optional<std::string>& field, int width) {
    const int first = static_cast<int>(line.size()) + 1;
    fields.push_back({first, first + width - 1, from, row, column});
    ++origin.field_count;
    put(line, field, width);
  }
  void own(LineOrigin& origin, const SourcedCell& c, const std::optional<std::string>& field,
           int width) {
    own_at(origin, c.source, c.cell.row, c.column, field, width);
  }
};

DeckCards::DeckCards(const std::string& source, const RainCells& rain, DeckLines& out, Units units)
    : state_(new State{source, rain, out, units, {}, {}, {}, 0}) {}
DeckCards::~DeckCards() = default;
std::vector<CellFault>& DeckCards::faults() { return state_->b.faults; }
int DeckCards::pipes() const { return state_->pipes; }

void DeckCards::run_card(int nsub, int excess_row) {
  State& st = *state_;
  Builder& b = st.b;
  const RainCells& rain = st.rain;
  const std::string& source = st.source;
  LineOrigin card1{rain.c1.source, rain.c1.cell.row, "", LineOrigin::Card::Own, 0, 0};
  if (nsub > kMaxSubsystems) {
    b.faults.push_back(
        {source, excess_row, "subsystem",
         "more subsystems than the " + std::to_string(kMaxSubsystems) + " a deck may hold"});
  }
  st.own_at(card1, source, 0, "", integer_field(nsub, 5), 5);

  const int points = static_cast<int>(rain.points.size());
  // Without a return period given, a curve's field counts its points.
  SourcedCell counted;
  if (!rain.return_period)
    counted = {rain.curve_source, "", {TableCell::Kind::Text, std::to_string(points), 0}};
  const SourcedCell& period = rain.return_period ? *rain.return_period : counted;
  float retper = 0.0f, c1 = 0.0f, c2 = 0.0f;
  const auto retper_field = b.real(period, 5, &retper);
  if (rain.return_period) {
    st.own(card1, period, retper_field, 5);
  } else {
    st.own_at(card1, rain.curve_source, rain.curve_row, "", retper_field, 5);
  }
  // An intensity in mm/h goes on the card in in/h, as the deck reads it.
  const auto intensity = [&](bool mm_per_h, std::string_view source, std::string_view column,
                             const TableCell& cell, float* value) {
    if (!mm_per_h) return b.real(source, column, cell, 5, value);
    auto field = b.si_real(source, column, cell, si::kMmPerHourPerInchPerHour, 5);
    if (field && value) *value = std::strtof(field->c_str(), nullptr);
    return field;
  };
  const auto c1_field =
      intensity(rain.c1_mm_per_h, rain.c1.source, rain.c1.column, rain.c1.cell, &c1);
  st.own(card1, rain.c1, c1_field, 5);
  const auto c2_field = b.real(rain.c2, 5, &c2);
  st.own(card1, rain.c2, c2_field, 5);
  st.own(card1, rain.c3, b.real(rain.c3, 5), 5);
  st.end_line(card1);

  // The curve cards follow exactly when the reader will look for them.
  const bool curve_cards = c1_field && c2_field && (c1 == 0.0f || c2 == 0.0f);
  if (c1_field && c2_field && !curve_cards && rain.curve) {
    b.faults.push_back({rain.curve_source, rain.curve_row, "curve",
                        "a deck carries a curve only when C1 or C2 is 0"});
  }
  if (curve_cards && !rain.curve) {
    b.fault(c1 == 0.0f ? rain.c1 : rain.c2,
            "0 here calls for the cards of a curve, and the rainfall has none");
  }
  if (curve_cards && rain.curve) {
    if (points < kMinCurvePoints) {
      b.faults.push_back({rain.curve_source, rain.curve_row, "",
                          "a curve needs at least " + std::to_string(kMinCurvePoints) +
                              " points, not " + std::to_string(points)});
    } else if (points > kMaxPoints) {
      const CurvePoint& p = rain.points[kMaxPoints];
      b.faults.push_back(
          {rain.curve_source, p.duration.row, "",
           "more points than the " + std::to_string(kMaxPoints) + " a curve may have"});
    }
    if (retper_field && std::trunc(retper) != static_cast<float>(points)) {
      b.fault(period, period.cell.text + " would be read as " +
                          std::to_string(static_cast<long>(std::trunc(retper))) +
                          " curve points, but the curve has " + std::to_string(points));
    }
    LineOrigin card2{rain.curve_source, 0, "", LineOrigin::Card::Own, 0, 0};
    for (int k = 0; k < points; ++k) {
      const CurvePoint& p = rain.points[static_cast<std::size_t>(k)];
      if (card2.row == 0) card2.row = p.duration.row;
      st.own_at(card2, rain.curve_source, p.duration.row, rain.duration_column,
                b.real(rain.curve_source, rain.duration_column, p.duration, 5), 5);
      st.own_at(card2, rain.curve_source, p.intensity.row, rain.intensity_column,
                intensity(rain.curve_mm_per_h, rain.curve_source, rain.intensity_column,
                          p.intensity, nullptr),
                5);
      if (k % 8 == 7 || k + 1 == points) {
        st.end_line(card2);
        card2 = {rain.curve_source, 0, "", LineOrigin::Card::Own, 0, 0};
      }
    }
  }
}

void DeckCards::subsystem(int number, int nnodes, int row, int excess_row) {
  State& st = *state_;
  if (nnodes > kMaxPipesPerSubsystem && number <= kMaxSubsystems) {
    st.b.faults.push_back({st.source, excess_row, "subsystem",
                           "subsystem " + std::to_string(number) + " has more than the " +
                               std::to_string(kMaxPipesPerSubsystem) +
                               " pipes a subsystem may have"});
  }
  put(st.line, integer_field(nnodes, 5), 5);
  st.end_line({st.source, row, "subsystem", LineOrigin::Card::Own, 0, 0});
}

void DeckCards::pipe(const TablePipe& pipe) {
  State& st = *state_;
  Builder& b = st.b;
  const std::string& source = st.source;
  const auto& names = pipe_column_names(st.units);
  // Each card's fields made in place at their columns, blanks for a
  // refused cell, so that later columns keep their places while the
  // faults are gathered.
  char card[kNode1Fields[std::size(kNode1Fields) - 1].last_column];
  // A cell of a column with a unit, in SI, is converted; the rest as written.
  auto si = [&](PipeColumn c) {
    return st.units == Units::si && kPipeColumnQuantities[c] != si::Quantity::none;
  };
  auto put_at = [&](char* out, const std::optional<std::string>& field, int width) {
    if (field) std::memcpy(out, field->data(), static_cast<std::size_t>(width));
    return field.has_value();
  };
  auto field = [&](const CardField& f) {
    const PipeColumn c = f.column;
    const TableCell& cell = pipe.cells[c];
    const int width = f.last_column - f.first_column + 1;
    char* out = card + f.first_column - 1;
    // The node numbers, the diameter and the length are whole numbers.
    const bool whole = c == kFrom || c == kTo || c == kDiameter || c == kLength;
    bool made = false;
    if (si(c)) {
      const double factor = si::factor(kPipeColumnQuantities[c]);
      made = put_at(out,
                    whole ? b.si_whole(source, names[c], cell, factor, width, kI5Low, kI5High,
                                       c == kDiameter ? "in" : "ft")
                          : b.si_real(source, names[c], cell, factor, width),
                    width);
    } else if (whole) {
      const std::string_view unit = c == kDiameter ? " (the deck holds whole inches)"
                                    : c == kLength ? " (the deck holds whole feet)"
                                                   : "";
      made = b.whole_at(source, names[c], cell, width, kI5Low, kI5High, unit, out);
    } else {
      made = b.real_at(source, names[c], cell, width, out);
    }
    if (!made) std::memset(out, ' ', static_cast<std::size_t>(width));
  };
  for (const CardField& f : kNode1Fields) field(f);
  st.card({card, sizeof card}, {source, pipe.row, "", LineOrigin::Card::Node1, 0, 0});
  for (const CardField& f : kNode2Fields) field(f);
  st.card({card, static_cast<std::size_t>(kNode2Fields[std::size(kNode2Fields) - 1].last_column)},
          {source, pipe.row, "", LineOrigin::Card::Node2, 0, 0});
  ++st.pipes;
}

WrittenDeck build_deck(const Table& table, const std::string& source, const RainCells& rain) {
  struct Whole : DeckLines {
    WrittenDeck& deck;
    explicit Whole(WrittenDeck& d) : deck(d) {}
    void line(std::string_view text, const LineOrigin& origin,
              const std::vector<FieldOrigin>& own_fields) override {
      deck.bytes += text;
      deck.bytes += "\r\n";
      LineOrigin o = origin;
      if (!own_fields.empty()) o.first_field = static_cast<std::uint32_t>(deck.fields.size());
      deck.fields.insert(deck.fields.end(), own_fields.begin(), own_fields.end());
      deck.lines.push_back(o);
    }
  };
  WrittenDeck deck;
  deck.units = table.units;
  Whole out(deck);
  DeckCards cards(source, rain, out, table.units);
  const int nsub = static_cast<int>(table.subsystems.size());
  cards.run_card(nsub, nsub > kMaxSubsystems ? table.subsystems[kMaxSubsystems].row : 0);
  for (std::size_t s = 0; s < table.subsystems.size(); ++s) {
    const TableSubsystem& sub = table.subsystems[s];
    const int n = static_cast<int>(sub.pipes.size());
    cards.subsystem(static_cast<int>(s + 1), n, sub.row,
                    n > kMaxPipesPerSubsystem ? sub.pipes[kMaxPipesPerSubsystem].row : 0);
    for (const TablePipe& pipe : sub.pipes) cards.pipe(pipe);
  }
  deck.pipes = cards.pipes();
  deck.faults = std::move(cards.faults());
  return deck;
}

}  // namespace nimbo::design
