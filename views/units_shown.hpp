// How the page and the drawings write a run's values in the units asked
// for. US: as they always have. SI: each value converted once, in double,
// by si::factor and written to the decimals that keep about the same grain
// as the US figure (a hundredth of a foot is 3 mm, so elevations take
// three decimals of a metre).
#pragma once

#include <string>
#include <string_view>

#include "text/units.hpp"

namespace nimbo::design {

struct UnitsShown {
  Units units = Units::us;

  bool si() const { return units == Units::si; }
  // The unit's label: "ft" or "m", "in" or "mm", "acres" or "ha", "cfs" or
  // "m³/s", "ft/s" or "m/s", "in/h" or "mm/h"; empty for none.
  std::string_view unit(si::Quantity q) const;
  // The value in the units shown, in double.
  double value(double us, si::Quantity q) const { return si() ? us * si::factor(q) : us; }
  // The decimals of a figure written to `us_decimals` in US units.
  int decimals(si::Quantity q, int us_decimals) const;
  // "%.*f" of the value in the units shown.
  std::string fixed(double us, si::Quantity q, int us_decimals) const;
  // The same followed by its unit: "12.50 ft", "3.810 m".
  std::string with_unit(double us, si::Quantity q, int us_decimals) const;
  // A standard (inch) size: 12" in US units, "305 mm" in SI.
  std::string size(float inches) const;
};

}  // namespace nimbo::design
