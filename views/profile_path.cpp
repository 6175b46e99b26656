/*
 * Splits a colon-separated request into manhole numbers, and follows a network's down links from
 * one manhole towards another. Parsing never looks at a network, so a request that parses may
 * still name manholes a subsystem lacks; has_manhole tells.
 */
#include "views/profile_path.hpp"

#include <charconv>
#include <cstdint>
#include <limits>

namespace nimbo::design {

namespace {

// A manhole's number as the deck holds it: a 16-bit whole number.
std::optional<int> manhole_number(std::string_view t) {
  int v = 0;
  const char* end = t.data() + t.size();
  const auto [at, err] = std::from_chars(t.data(), end, v);
  // Stopping short of the end counts as failure, so "12a" is refused rather than read as 12.
  if (t.empty() || err != std::errc() || at != end) return std::nullopt;
  if (v < std::numeric_limits<std::int16_t>::min() || v > std::numeric_limits<std::int16_t>::max())
    return std::nullopt;
  return v;
}

}  // namespace

std::optional<ProfileAsked> profile_asked(const std::string& text) {
  std::vector<std::string_view> parts;
  std::string_view rest = text;
  // Empty parts are kept: "3::7" gives "3", "" and "7", and fails on the empty number instead of
  // passing as "3:7".
  for (std::size_t colon; (colon = rest.find(':')) != std::string_view::npos;) {
    parts.push_back(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  parts.push_back(rest);
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  ProfileAsked p;
  p.text = text;
  if (parts.size() == 3) {
    const std::optional<int> s = manhole_number(parts[0]);
    if (!s || *s < 1) return std::nullopt;
    p.subsystem = *s;
  }
  const std::optional<int> from = manhole_number(parts[parts.size() - 2]);
  const std::string_view to = parts.back();
  const std::optional<int> to_number =
      to == "out" || to == "outfall" ? std::optional<int>(kOutfall) : manhole_number(to);
  if (!from || *from == kOutfall || !to_number) return std::nullopt;
  p.from = *from;
  p.to = *to_number;
  return p;
}

std::string manhole_named(int manhole) {
  return manhole == kOutfall ? "the outfall" : "manhole " + std::to_string(manhole);
}

bool has_manhole(const Subsystem& s, int m) {
  for (const NetworkPipe& p : s.network) {
    // An NTO of 0 marks an outfall, not a manhole, so it never counts as a match.
    if (p.NFROM == m || (m != kOutfall && p.NTO == m)) return true;
  }
  return false;
}

WayDown way_down(const Subsystem& s, int from, int to) {
  WayDown w;
  const std::size_t n = s.network.size();
  int pipe = 0;
  // Pipe numbers are 1-based, which leaves 0 to mean that no pipe leaves `from`.
  for (std::size_t k = 0; k < n && pipe == 0; ++k) {
    if (s.network[k].NFROM == from) pipe = static_cast<int>(k) + 1;
  }
  // At most every pipe once: a way that comes back on itself ends.
  std::vector<bool> seen(n + 1, false);
  while (pipe >= 1 && static_cast<std::size_t>(pipe) <= n && !seen[std::size_t(pipe)]) {
    seen[std::size_t(pipe)] = true;
    const NetworkPipe& p = s.network[std::size_t(pipe) - 1];
    w.pipes.push_back(pipe);
    w.reached.push_back(p.NTO);
    // Tested before the outfall check, so a way asked down to kOutfall still sets ends_at_to.
    if (p.NTO == to) {
      w.ends_at_to = true;
      break;
    }
    if (p.NTO == kOutfall) break;
    pipe = p.links.down;
  }
  return w;
}

}  // namespace nimbo::design
