#include "text/units.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "text/text.hpp"

namespace nimbo::design::si {

double us_double(const std::string& text, Quantity q) {
  return static_cast<double>(std::strtold(text.c_str(), nullptr) / exact_factor(q));
}

std::string text(float us, double factor) {
  const double exact = static_cast<double>(us) * factor;
  double value = exact;
  // Seventeen digits give the double itself, which comes back whenever the
  // factor's product and quotient do; otherwise the product is the answer.
  for (int digits = 1; digits <= 17; ++digits) {
    char decimal[40];
    const auto end = std::to_chars(decimal, decimal + sizeof decimal, exact,
                                   std::chars_format::scientific, digits - 1);
    double rounded = 0.0;
    std::from_chars(decimal, end.ptr, rounded);
    const float back = us_value(rounded, factor);
    if (std::memcmp(&back, &us, sizeof back) == 0) {
      value = rounded;
      break;
    }
  }
  // The shortest text of the rounded value is its own digits or fewer.
  char buffer[40];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

int decimals(Quantity q, int us_decimals) {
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

std::string_view unit(Quantity q, bool si) {
  switch (q) {
    case Quantity::none:
      return "";
    case Quantity::length:
      return si ? "m" : "ft";
    case Quantity::diameter:
      return si ? "mm" : "in";
    case Quantity::area:
      return si ? "ha" : "acres";
    case Quantity::flow:
      return si ? "m\u00b3/s" : "cfs";
    case Quantity::velocity:
      return si ? "m/s" : "ft/s";
    case Quantity::intensity:
      return si ? "mm/h" : "in/h";
  }
  return "";
}

}  // namespace nimbo::design::si

namespace nimbo::design {

namespace {

std::string with(std::string figure, si::Quantity q, bool si) {
  const std::string_view u = si::unit(q, si);
  if (!u.empty()) (figure += ' ') += u;
  return figure;
}

// "%.*f" as printf writes it (to_chars gives the same digits, without the
// cost of a format); a figure too long for the buffer cut as printf cuts it.
std::string fixed(double v, int places) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, places);
  if (r.ec == std::errc()) return std::string(buffer, r.ptr);
  std::snprintf(buffer, sizeof buffer, "%.*f", places, v);
  return buffer;
}

}  // namespace

std::string Figures::worked(double us, si::Quantity q, int us_decimals) const {
  if (!si()) return with(fixed(us, us_decimals), q, false);
  return with(fixed(us * si::factor(q), si::decimals(q, us_decimals)), q, true);
}

std::string Figures::given(float us, si::Quantity q) const {
  if (!si()) return with(shortest(us), q, false);
  return with(si::text(us, si::factor(q)), q, true);
}

std::string Figures::typed(float us, si::Quantity q, bool us_unit) const {
  if (!si()) return us_unit ? with(shortest(us), q, false) : shortest(us);
  // Typed to a hundredth, as inverts are: its SI value to the same grain.
  return with(shortest(us), q, false) + " (" + worked(us, q, 2) + ")";
}

std::string Figures::size(float inches) const {
  if (!si()) return shortest(inches) + " in";
  return worked(double(inches), si::Quantity::diameter, 0) + " (" + shortest(inches) + " in)";
}

}  // namespace nimbo::design
