// The units of nimbo-design's outputs and tables: the run's own (US
// customary) or SI. The run works in feet, inches, acres, cfs, ft/s and
// in/h; SI values are those converted once, in double, by the factors
// below, each the double nearest its definition.
#pragma once

#include <string>
#include <string_view>

namespace nimbo::design {

enum class Units { us, si };

namespace si {

inline constexpr double kMetresPerFoot = 0.3048;  // the international foot, exactly
inline constexpr double kMillimetresPerInch = 25.4;
// An acre is 43560 ft^2, a hectare 10^4 m^2: 43560 x 0.3048^2 / 10^4.
inline constexpr double kHectaresPerAcre = 0.40468564224;
// A cubic foot a second: 0.3048^3 m^3/s. (L/s is m^3/s x 1000.)
inline constexpr double kCubicMetresPerCubicFoot = 0.028316846592;
inline constexpr double kMmPerHourPerInchPerHour = kMillimetresPerInch;
inline constexpr double kMetresPerSecondPerFootPerSecond = kMetresPerFoot;

// What a value measures, and so the factor it is converted by.
enum class Quantity { none, length, diameter, area, flow, velocity, intensity };

constexpr double factor(Quantity q) {
  switch (q) {
    case Quantity::none:
      return 1.0;
    case Quantity::length:
      return kMetresPerFoot;
    case Quantity::diameter:
      return kMillimetresPerInch;
    case Quantity::area:
      return kHectaresPerAcre;
    case Quantity::flow:
      return kCubicMetresPerCubicFoot;
    case Quantity::velocity:
      return kMetresPerSecondPerFootPerSecond;
    case Quantity::intensity:
      return kMmPerHourPerInchPerHour;
  }
  return 1.0;
}

// Each factor as its definition, in extended precision.
constexpr long double exact_factor(Quantity q) {
  switch (q) {
    case Quantity::none:
      return 1.0L;
    case Quantity::length:
    case Quantity::velocity:
      return 0.3048L;
    case Quantity::diameter:
    case Quantity::intensity:
      return 25.4L;
    case Quantity::area:
      return 0.40468564224L;
    case Quantity::flow:
      return 0.028316846592L;
  }
  return 1.0L;
}

// The run's value, in double, of an SI value written as `text` (a decimal
// number): read and divided by the factor in extended precision, rounded
// once to double, so that 304.8 mm is 12 in and 0.6096 m is 2 ft exactly.
double us_double(const std::string& text, Quantity q);

// The run's value of an SI value: divided by the factor in double, rounded
// once to single precision.
inline float us_value(double value, double factor) { return static_cast<float>(value / factor); }

// The text of a run's value in SI: the value times the factor in double,
// rounded once to the fewest significant digits from which us_value gives
// the run's value back bit for bit, so that no digit of it is lost and none
// is made up. Written as shortest() writes a float ("304.8", "1.5e-05").
// Not for infinities or NaN.
std::string text(float us, double factor);

// The decimals an SI figure takes for one written to `us_decimals` in US
// units: about the same grain (a hundredth of a foot is 3 mm, so
// elevations take three decimals of a metre; diameters whole millimetres).
int decimals(Quantity q, int us_decimals);

// The unit a value of `q` is written in: "ft" or "m", "in" or "mm", "acres"
// or "ha", "cfs" or "m\u00b3/s", "ft/s" or "m/s", "in/h" or "mm/h"; empty
// for none.
std::string_view unit(Quantity q, bool si);

}  // namespace si

// How a message (the check's findings, the grade line's warnings) writes
// its figures in the units asked for. US: as they always have been. SI:
//  - a figure worked out (a crown, a velocity) converted once, in double,
//    and written to si::decimals: "3.810 m";
//  - a figure given (a criterion, a value the check quotes) by si::text,
//    so that a figure asked in SI reads back as it was asked: "121.92 m";
//  - a card's field as typed, followed by its SI value to the grain of a
//    figure typed to a hundredth: "100.5 ft (30.632 m)";
//  - a diameter in whole millimetres with its inch size: "457 mm (18 in)".
// Only the SI text costs more than the US one.
class Figures {
 public:
  Figures() = default;
  explicit Figures(Units units) : units_(units) {}

  bool si() const { return units_ == Units::si; }
  // A figure worked out, US "%.*f" to `us_decimals`, with its unit.
  std::string worked(double us, si::Quantity q, int us_decimals) const;
  // A figure given, US as shortest() writes it, with its unit.
  std::string given(float us, si::Quantity q) const;
  // A field as typed (shortest()): US the value alone, or with its unit
  // when `us_unit`; SI with its unit and its SI value after it.
  std::string typed(float us, si::Quantity q, bool us_unit = false) const;
  // A diameter in inches: US "18 in", SI "457 mm (18 in)".
  std::string size(float inches) const;

 private:
  Units units_ = Units::us;
};
}  // namespace nimbo::design
