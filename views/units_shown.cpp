/*
 * Writes a run's US values as text in the units asked for, converting each once and then rounding
 * it to its quantity's decimals.
 */
#include "views/units_shown.hpp"

#include "views/markup.hpp"

namespace nimbo::design {

using si::Quantity;

std::string_view UnitsShown::unit(Quantity q) const { return si::unit(q, si()); }

int UnitsShown::decimals(Quantity q, int us_decimals) const {
  return si() ? si::decimals(q, us_decimals) : us_decimals;
}

std::string UnitsShown::fixed(double us, Quantity q, int us_decimals) const {
  // Qualified because the member of the same name hides the free function.
  return design::fixed(value(us, q), decimals(q, us_decimals));
}

std::string UnitsShown::with_unit(double us, Quantity q, int us_decimals) const {
  std::string out = fixed(us, q, us_decimals);
  const std::string_view u = unit(q);
  // A quantity with no unit gets no trailing space.
  if (!u.empty()) (out += ' ') += u;
  return out;
}

std::string UnitsShown::size(float inches) const {
  if (!si()) return design::inches(inches);
  return fixed(inches, Quantity::diameter, 0) + " mm";
}

}  // namespace nimbo::design
