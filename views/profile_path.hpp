// A profile asked for besides the critical path's (--profile): the pipes
// from one manhole of a subsystem down to another, or to the outfall.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "results/run_values.hpp"

namespace nimbo::design {

// The outfall as a profile's lower end.
inline constexpr int kOutfall = 0;

struct ProfileAsked {
  std::optional<int> subsystem;  // none: the one subsystem with manhole `from`
  int from = 0, to = kOutfall;
  std::string text;  // as given, for the messages
};

// "S:FROM:TO" or "FROM:TO", manholes by number and TO also "out",
// "outfall" or 0; none for any other text.
std::optional<ProfileAsked> profile_asked(const std::string& text);

// A manhole as the messages and headings name it: "manhole 12", "the outfall".
std::string manhole_named(int manhole);

// The way down from manhole `from` of `s`: the pipes by number, upstream
// first, each the first pipe in input order leaving the manhole the one
// before drains into, as the level tracing links them; and the manholes
// they reach, in order (kOutfall last at an outfall). `ends_at_to`: the
// way reached `to` and stops there. No pipe when no pipe leaves `from`.
struct WayDown {
  std::vector<int> pipes;
  std::vector<int> reached;
  bool ends_at_to = false;
};
WayDown way_down(const Subsystem& s, int from, int to);

// Whether manhole `m` is one of `s`'s: a pipe leaves it or drains into it.
bool has_manhole(const Subsystem& s, int m);

}  // namespace nimbo::design
