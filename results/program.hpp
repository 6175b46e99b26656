// The program whose run the values are, as the outputs name it.
#pragma once

#include <string_view>

namespace nimbo::design {

inline constexpr std::string_view kProgram = "nimbo-design";
inline constexpr std::string_view kVersion = "1.0.0";

}  // namespace nimbo::design
