// What `nimbo --help` and `nimbo --version` write.
#pragma once

#include <string_view>

namespace nimbo {

// Holds two fixed texts as compile-time views over string literals, so they need no allocation or
// set-up and stay valid for the whole run. Being inline, each is one object however many sources
// include the header. Both already end in a newline, so a writer sends them as they stand.
inline constexpr std::string_view kNimboVersion = "nimbo 1.0.0\n";

// The adjacent literals join into one string with nothing put between them, so each line needs its
// own \n; without the one after "[NAME ...]" the two usage lines would run together. The limits,
// device names and exit statuses are plain text, not taken from constants, so a change in
// behaviour must be repeated here by hand. The interrupt statuses are 128 plus the signal number:
// SIGINT 2 gives 130, SIGTERM 15 gives 143.
inline constexpr std::string_view kNimboUsage =
    "usage: nimbo [NAME ...]\n"
    "       nimbo --help | --version\n"
    "\n"
    "Designs the storm sewer networks of a deck of cards by the rational method\n"
    "and writes the design report. nimbo asks, in turn:\n"
    "  whether the report goes to a disk file (Y) or to the screen (N);\n"
    "  the name of the deck (at most 20 characters);\n"
    "  whether to list the cards before the report (only an upper-case Y does);\n"
    "  the name of the report file, when it goes to a file (at most 20\n"
    "  characters; a longer name is refused and both names are asked again).\n"
    "\n"
    "Devices, in place of a file name, in any letter case:\n"
    "  USER, CON    the screen and the keyboard\n"
    "  ERR          standard error\n"
    "  PRN, LPT1    the printer, /dev/lp0\n"
    "  LINE         the serial line, /dev/ttyS0\n"
    "\n"
    "A name answered with a blank line is taken from the command line: the NAMEs,\n"
    "separated by blanks or commas, at most 80 characters; when none is left,\n"
    "nimbo asks \"UNIT n? \". `nimbo deck.dat report.rpt` and Enter at both name\n"
    "prompts design deck.dat into report.rpt.\n"
    "\n"
    "Exit status:\n"
    "  0  every subsystem of the deck was read, designed and reported\n"
    "  1  the run was stopped by one of the program's own messages (a read error\n"
    "     or check of the deck, a bad network, a level limit, a curve or slope stop)\n"
    "  2  a run-time error report (a file that cannot be opened or written, a\n"
    "     report file another run is writing, the end of the console input, an\n"
    "     arithmetic error), or out of memory\n"
    "  130, 143  interrupted (SIGINT, SIGTERM): the finished records are kept\n"
    "\n"
    "For scripts, nimbo-design designs a deck without the dialogue and writes CSV,\n"
    "JSON, SVG and an HTML report as well; `nimbo-design --check DECK` names the\n"
    "line and columns of every fault of a deck. See nimbo(1) and nimbo-design(1).\n";

}  // namespace nimbo
