/*
 * Settles which subsystem each --profile request belongs to by running a quiet design of the deck
 * with a view that watches the subsystems go by. For each request, ProfileWays records the
 * subsystems looked into and why a way down is lacking there, if it is. Once the run is over,
 * found() turns those records into profiles with their subsystem filled in, or into faults worded
 * for the user. It must be called after the run, since what an empty record means depends on how
 * the run ended.
 */
#include "cli/profiles.hpp"

#include <iterator>
#include <map>

#include "cli/grade_inputs.hpp"
#include "format/errors.hpp"

namespace nimbo::design {

namespace {

// "7, 5 and the outfall", "7 and 5, where they end": the manholes a way
// down reaches.
std::string reached_text(const WayDown& w) {
  // `reached` must hold at least one entry, as back() is read below; no_way calls this only after
  // finding that a pipe leaves the upper manhole.
  std::vector<std::string> names;
  for (const int m : w.reached) names.push_back(m == kOutfall ? "the outfall" : std::to_string(m));
  std::string text;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k) text += k + 1 == names.size() ? " and " : ", ";
    text += names[k];
  }
  if (w.reached.back() != kOutfall) text += ", where they end";
  return text;
}

// Why a subsystem holds no way from `a.from` down to `a.to`, or "".
std::string no_way(const Subsystem& s, const ProfileAsked& a) {
  // The checks go from the plainest cause to the subtlest, so the message names the first thing
  // wrong. The outfall is no manhole, so it skips the lookup and is judged by the way down alone.
  const std::string in = " in subsystem " + std::to_string(s.number);
  if (!has_manhole(s, a.from))
    return "subsystem " + std::to_string(s.number) + " has no manhole " + std::to_string(a.from);
  if (a.to != kOutfall && !has_manhole(s, a.to))
    return "subsystem " + std::to_string(s.number) + " has no manhole " + std::to_string(a.to);
  const WayDown w = way_down(s, a.from, a.to);
  if (w.pipes.empty()) return "no pipe leaves manhole " + std::to_string(a.from) + in;
  if (w.ends_at_to) return "";
  return manhole_named(a.to) + " is not below manhole " + std::to_string(a.from) + in +
         ": the pipes from " + std::to_string(a.from) + " run to " + reached_text(w);
}

// Each asked profile held to the subsystems as the run meets them. A
// profile without its subsystem is looked for in every subsystem that
// has its upper manhole.
class ProfileWays final : public DesignView {
 public:
  explicit ProfileWays(const std::vector<ProfileAsked>& asked)
      : asked_(asked), seen_(asked.size()) {}

  void subsystem(const Subsystem& s) override {
    last_ = s.number;
    for (std::size_t k = 0; k < asked_.size(); ++k) {
      const ProfileAsked& a = asked_[k];
      // A named subsystem is looked into even when it lacks the upper manhole, so that no_way can
      // say so. Without a name, such subsystems are passed over and leave no entry.
      if (a.subsystem ? *a.subsystem != s.number : !has_manhole(s, a.from)) continue;
      seen_[k].emplace(s.number, no_way(s, a));
    }
  }
  void end(const RunOutcome& outcome) override { stopped_ = outcome.status != kExitDesigned; }

  ProfilesFound found() const {
    ProfilesFound f;
    for (std::size_t k = 0; k < asked_.size(); ++k) {
      // A copy, because the subsystem may be filled in below while asked_ stays as given.
      ProfileAsked a = asked_[k];
      const std::map<int, std::string>& in = seen_[k];
      const std::string head = "--profile " + a.text + ": ";
      if (in.empty()) {
        // If the run stopped after subsystem 3, a request for 5 may still be good and is kept; had
        // the run finished, the same request would be a fault.
        if (a.subsystem && stopped_ && *a.subsystem > last_) {
          f.profiles.push_back(a);  // not reached: the page says so
        } else if (a.subsystem) {
          f.faults.push_back(head + "the deck has no subsystem " + std::to_string(*a.subsystem) +
                             " (it has " + std::to_string(last_) + ")");
        } else {
          f.faults.push_back(
              head + "no subsystem " +
              (stopped_ ? "that the run reached before it stopped " : "of the deck ") +
              "has manhole " + std::to_string(a.from));
        }
      } else if (!a.subsystem && in.size() > 1) {
        std::string which;
        for (auto at = in.begin(); at != in.end(); ++at) {
          if (at != in.begin()) which += std::next(at) == in.end() ? " and " : ", ";
          which += std::to_string(at->first);
        }
        f.faults.push_back(head + "manhole " + std::to_string(a.from) + " is in subsystems " +
                           which + "; name one, as --profile " + std::to_string(in.begin()->first) +
                           ":" + a.text);
      } else if (!in.begin()->second.empty()) {
        f.faults.push_back(head + in.begin()->second);
      } else {
        // Exactly one subsystem is left here, with an empty reason, so its key is the answer; for
        // a request that named it, the value is unchanged.
        a.subsystem = in.begin()->first;
        f.profiles.push_back(a);
      }
    }
    return f;
  }

 private:
  // Held by reference: the caller's vector must outlive this view and keep its size, since seen_
  // is indexed alongside it.
  const std::vector<ProfileAsked>& asked_;
  // For each asked profile, the subsystems looked into: why no way, or "".
  std::vector<std::map<int, std::string>> seen_;
  int last_ = 0;
  bool stopped_ = false;
};

}  // namespace

ProfilesFound find_profiles(const Options& o, FileSystem& fs, bool rereadable) {
  ProfilesFound f;
  // Without profiles the extra pass over the deck is spared.
  if (o.profiles.empty()) return f;
  if (!rereadable) {
    f.faults.push_back(
        "--profile: the deck is a pipe, which cannot be read twice; the profiles' manholes are "
        "found in the deck before the run");
    return f;
  }
  std::vector<ProfileAsked> asked;
  for (const std::string& text : o.profiles)
    asked.push_back(*profile_asked(text));  // held by the options
  ProfileWays ways(asked);
  // When the quiet run gives a reason, that alone is reported, and whatever the view gathered is
  // dropped.
  if (std::string why = design_quietly(o, fs, {&ways}); !why.empty()) {
    f.faults.push_back(why);
    return f;
  }
  return ways.found();
}

}  // namespace nimbo::design
