// The profiles asked for with --profile, each found in the deck before
// anything is written: its subsystem, its manholes, and a way down the
// pipes from the one to the other.
#pragma once

#include <string>
#include <vector>

#include "cli/options.hpp"
#include "format/platform.hpp"
#include "views/profile_path.hpp"

namespace nimbo::design {

struct ProfilesFound {
  // Each asked profile with its subsystem named, in the order given.
  std::vector<ProfileAsked> profiles;
  // The faults that refuse the run, each "--profile TEXT: why"; none
  // when it may go on.
  std::vector<std::string> faults;
};

// The profiles of `o` looked up in its deck, run once on its own with
// nothing written, when it can be read twice (`rereadable`). A subsystem
// that a stopped run did not reach cannot be looked into: a profile named
// in it is taken as given, and the page says that it was not reached.
ProfilesFound find_profiles(const Options& o, FileSystem& fs, bool rereadable);

}  // namespace nimbo::design
