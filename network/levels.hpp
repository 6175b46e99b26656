// The level table of a subsystem: every pipe's level counted from the
// outfall, and the order in which the levels are swept.
#pragma once

#include <cstdint>

#include "deck/records.hpp"
#include "format/table.hpp"

namespace nimbo {

inline constexpr int kMaxLevels = 100;
inline constexpr int kMaxPerLevel = 100;

struct LevelTable {
  std::int16_t NLEV = 0;                    // number of levels
  Column<std::int16_t, kMaxPipes> LEVNO;    // level of each pipe; NLEV holds the outfall
  Column<std::int16_t, kMaxPipes> LEVSEQ;   // position within its level, input order
  Column<std::int16_t, kMaxLevels> LEVCNT;  // pipes per level
  Grid<std::int16_t, kMaxLevels, kMaxPerLevel> LEVMAP;  // pipe by (level, position)
  float NETERR = 0.0f;                                  // 1.0 once a bad connection is reported
};

}  // namespace nimbo
