/*
 * Puts a yes-or-no question on the console and repeats it until the reply can be understood; RUN
 * sends the report to its own file unit when the result is above 0 and to the console otherwise.
 */
#include "control/routing.hpp"

#include <span>
#include <string_view>

#include "format/transfer.hpp"

namespace nimbo {

namespace {
constexpr std::string_view kRoutingPrompt =
    R"t((/' SET YOUR KEYBOARD TO UPPER CASE'/                        ' DO YOU WISH TO HAVE YOUR OUTPUT DATA ROUTED TO'/                ' A DISK FILE ?'/                                                 ' TYPE ''Y'' FOR YES OR ''N'' FOR NO  :  '\))t";
constexpr std::string_view kInvalidAnswer = R"t((/' INVALID INPUT. TRY AGAIN'))t";
// First and third mean yes, second and fourth no.
constexpr std::string_view kAnswers = "YNyn";
}  // namespace

std::int16_t ASK_ROUTING(UnitRecord& units) {
  // Stays -1 while no reply has matched, so the question is put again.
  std::int16_t IROUTE = -1;
  for (;;) {
    write(units.console, kRoutingPrompt);
    char answer[1];
    std::span<char> reply(answer);
    // One character is kept: "yes" gives 1, while " Y" begins with a blank and is refused.
    read(units.console, "(A)", ErrorExit::None, reply);
    if (answer[0] == kAnswers[0] || answer[0] == kAnswers[2]) IROUTE = 1;
    if (answer[0] == kAnswers[1] || answer[0] == kAnswers[3]) IROUTE = 0;
    if (IROUTE >= 0) return IROUTE;
    write(units.console, kInvalidAnswer);
  }
}

}  // namespace nimbo
