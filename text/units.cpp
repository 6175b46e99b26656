#include "text/units.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>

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

}  // namespace nimbo::design::si
