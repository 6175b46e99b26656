// The option list of a program's --help, laid out one way for every program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nimbo::design {

// The words of `text` in lines of at most `width` characters (a longer word
// alone on its line), each line after the first indented by `indent`; the
// first line is taken to start at column `indent`. Ends with a line end.
std::string wrapped(std::string_view text, std::size_t indent, std::size_t width);

// One entry of an option list: "  --name ARGUMENT", then the help from
// column kHelpColumn, on the option's line when it leaves two blanks, else
// on the next.
inline constexpr std::size_t kHelpColumn = 17, kHelpWidth = 79;
std::string option_entry(std::string_view option, std::string_view argument, std::string_view help);

}  // namespace nimbo::design
