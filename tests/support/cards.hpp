// Deck cards for tests, fields right-justified in their columns as a card
// is punched.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace nimbo::testing {

// A deck of these cards, each ended by CR LF as the report files are.
inline std::string deck_of(const std::vector<std::string>& cards) {
  std::string d;
  for (const std::string& c : cards) d += c + "\r\n";
  return d;
}

// n blank columns.
inline std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

inline std::string cols(std::initializer_list<std::pair<std::string, int>> fields) {
  std::string card;
  for (const auto& [text, width] : fields) {
    card += std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
  }
  return card;
}

// NSUB, RETPER, C1, C2, C3 (I5, 4F5.0): by default one subsystem and the formula.
inline std::string run_card(const std::string& nsub = "1", const std::string& retper = "10.",
                            const std::string& c1 = "60.", const std::string& c2 = "0.2",
                            const std::string& c3 = "10.") {
  return cols({{nsub, 5}, {retper, 5}, {c1, 5}, {c2, 5}, {c3, 5}});
}

// One card of curve pairs, durations and intensities as typed (F5.0 each).
inline std::string curve_card(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string card;
  for (const auto& [dur, rint] : pairs) card += cols({{dur, 5}, {rint, 5}});
  return card;
}

// Node card 1 (4I5, 3F10.0) and node card 2 (4F10.0) of a sound pipe.
inline std::string node1(const std::string& from, const std::string& to,
                         const std::string& diam = "18", const std::string& length = "300",
                         const std::string& up = "105.5", const std::string& down = "102.5",
                         const std::string& n = "0.013") {
  return cols({{from, 5}, {to, 5}, {diam, 5}, {length, 5}, {up, 10}, {down, 10}, {n, 10}});
}
inline std::string node2(const std::string& area = "2.0", const std::string& coef = "0.5",
                         const std::string& gl = "300.", const std::string& gs = "0.02") {
  return cols({{area, 10}, {coef, 10}, {gl, 10}, {gs, 10}});
}

}  // namespace nimbo::testing
