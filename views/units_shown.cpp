#include "views/units_shown.hpp"

#include "views/markup.hpp"

namespace nimbo::design {

using si::Quantity;

std::string_view UnitsShown::unit(Quantity q) const {
  switch (q) {
    case Quantity::none:
      return "";
    case Quantity::length:
      return si() ? "m" : "ft";
    case Quantity::diameter:
      return si() ? "mm" : "in";
    case Quantity::area:
      return si() ? "ha" : "acres";
    case Quantity::flow:
      return si() ? "m\u00b3/s" : "cfs";
    case Quantity::velocity:
      return si() ? "m/s" : "ft/s";
    case Quantity::intensity:
      return si() ? "mm/h" : "in/h";
  }
  return "";
}

int UnitsShown::decimals(Quantity q, int us_decimals) const {
  if (!si()) return us_decimals;
  int more = 0;
  switch (q) {
    case Quantity::length:  // 0.01 ft is 3 mm
    case Quantity::area:    // 0.01 acre is 0.004 ha
    case Quantity::flow:    // 0.01 cfs is 0.3 L/s
      more = 1;
      break;
    case Quantity::intensity:  // 0.01 in/h is 0.25 mm/h
      more = -1;
      break;
    case Quantity::diameter:  // whole millimetres
      return 0;
    case Quantity::none:
    case Quantity::velocity:
      break;
  }
  return us_decimals + more < 0 ? 0 : us_decimals + more;
}

std::string UnitsShown::fixed(double us, Quantity q, int us_decimals) const {
  return design::fixed(value(us, q), decimals(q, us_decimals));
}

std::string UnitsShown::with_unit(double us, Quantity q, int us_decimals) const {
  std::string out = fixed(us, q, us_decimals);
  const std::string_view u = unit(q);
  if (!u.empty()) (out += ' ') += u;
  return out;
}

std::string UnitsShown::size(float inches) const {
  if (!si()) return design::inches(inches);
  return fixed(inches, Quantity::diameter, 0) + " mm";
}

}  // namespace nimbo::design
