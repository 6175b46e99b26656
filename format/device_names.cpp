/*
 * Tells whether the last component of a path names a Windows device, by cutting it down to an
 * upper-cased stem and comparing that with the reserved names.
 */
#include <string_view>

#include "format/platform.hpp"

namespace nimbo {

bool windows_device_name(std::string_view name) {
  if (const auto sep = name.find_last_of("/\\"); sep != std::string_view::npos)
    name.remove_prefix(sep + 1);
  // Windows reads "nul.txt", "NUL:" and "nul " as the device itself.
  if (const auto dot = name.find_first_of(".:"); dot != std::string_view::npos)
    name = name.substr(0, dot);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  // Every name matched below has three or four characters, and this bound also keeps the copy
  // inside up[4].
  if (name.size() != 3 && name.size() != 4) return false;
  char up[4];
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    up[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const std::string_view stem(up, name.size());
  if (stem.size() == 3) return stem == "CON" || stem == "NUL" || stem == "AUX" || stem == "PRN";
  const std::string_view head = stem.substr(0, 3);
  // "com1.txt" gives COM1 and matches; COM0 fails here, and COM10 already failed the length test.
  return (head == "COM" || head == "LPT") && stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace nimbo
