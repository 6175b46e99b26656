// The faults of a subsystem's network: each carries the values its message
// shows, in the message's order (the messages are written by
// report/messages.hpp). Every one ends the run.
#pragma once

#include <cstdint>
#include <variant>

namespace nimbo {

// Two pipes leave one manhole: NFROM(lower), lower, higher.
struct SameUpstream {
  std::int16_t NFROM;
  int lower;
  int higher;
};
// A pipe drains into a manhole that no pipe leaves.
struct NoPipeLeaves {
  std::int16_t NTO;
};
// A route comes back to a pipe already on it: that pipe's NFROM.
struct ClosedLoop {
  std::int16_t NFROM;
};
// More than 100 levels: NLEV.
struct TooManyLevels {
  std::int16_t NLEV;
};
// A level of more than 100 pipes: their count, and the pipes between that
// level's upstream manholes and the upstream manhole of the outfall pipe.
struct TooManyInLevel {
  std::int16_t count;
  int between;
};

using NetworkFault =
    std::variant<SameUpstream, NoPipeLeaves, ClosedLoop, TooManyLevels, TooManyInLevel>;

}  // namespace nimbo
