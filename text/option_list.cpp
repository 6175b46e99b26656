/*
 * Greedy word wrap for help text: option_entry brings the output to the help column, by padding or
 * a new line, and wrapped continues from there.
 */
#include "text/option_list.hpp"

namespace nimbo::design {

std::string wrapped(std::string_view text, std::size_t indent, std::size_t width) {
  std::string out;
  std::size_t column = indent;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find(' ');
    const std::string_view word = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Blanks in a row or at either end give empty words; skipping them leaves single blanks.
    if (word.empty()) continue;
    // The 1 is the joining blank: at column 70 of 79, eight characters fit and nine wrap.
    if (!first && column + 1 + word.size() > width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  }
  return out + "\n";
}

std::string option_entry(std::string_view option, std::string_view argument,
                         std::string_view help) {
  std::string head = "  " + std::string(option);
  if (!argument.empty()) head += " " + std::string(argument);
  // A head of 15 gets two blanks, one of 16 a new line; the test also keeps the unsigned
  // subtraction from wrapping around.
  head += head.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - head.size(), ' ')
                                         : "\n" + std::string(kHelpColumn, ' ');
  return head + wrapped(help, kHelpColumn, kHelpWidth);
}

}  // namespace nimbo::design
