// A float from its bit pattern and back, for values no literal spells
// (negative zero, subnormals, the neighbours of a value).
#pragma once

#include <bit>
#include <cstdint>

namespace nimbo::testing {

constexpr float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }
constexpr std::uint32_t bits_of(float value) { return std::bit_cast<std::uint32_t>(value); }

}  // namespace nimbo::testing
