// nimbo-gendeck: writes a deck of generated drainage networks, for
// benchmarks and for tests that need large or oddly ordered decks.
//
//   nimbo-gendeck --seed 7 --subsystems 20 --pipes 500 [--rain formula|curve]
//                 [--shape tree|chain|fan] [--order natural|reverse|shuffled]
//                 [--decimals 3] [--out FILE]
//
// What the networks look like is described in tools/deck_generator.hpp; the
// options are those of kOptions, from which --help is written and against
// which nimbo-gendeck(1) is held.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "text/option_list.hpp"
#include "tools/deck_generator.hpp"

namespace {

using nimbo::gendeck::Options;

struct Option {
  std::string_view name;
  std::string_view argument;  // "" for none
  std::string_view help;
  // Takes the value into the options; false when it is not one.
  bool (*take)(Options&, std::string&, const char*);
};

bool number(const char* v, long& n) {
  char* end = nullptr;
  errno = 0;
  n = std::strtol(v, &end, 10);
  return end != v && *end == '\0' && errno == 0;
}

constexpr Option kOptions[] = {
    {"--seed", "N", "the seed of the generator (1); the same options give the same bytes.",
     [](Options& o, std::string&, const char* v) {
       long n;
       if (!number(v, n) || n < 0) return false;
       o.seed = static_cast<unsigned long>(n);
       return true;
     }},
    {"--subsystems", "N", "how many subsystems the deck holds (1), at most 32767.",
     [](Options& o, std::string&, const char* v) { return number(v, o.subsystems); }},
    {"--pipes", "N", "the pipes of each subsystem (10), at most 600.",
     [](Options& o, std::string&, const char* v) { return number(v, o.pipes); }},
    {"--rain", "formula|curve",
     "the intensity formula (formula, the default) or an intensity-duration curve (curve).",
     [](Options& o, std::string&, const char* v) {
       o.rain = v;
       return true;
     }},
    {"--shape", "tree|chain|fan",
     "branching networks that run to the end of the design (tree, the default), one route of "
     "pipes (chain), "
     "or pipes all draining into the outfall pipe (fan); chains and fans of more than 100 pipes "
     "stop at a level limit.",
     [](Options& o, std::string&, const char* v) {
       o.shape = v;
       return true;
     }},
    {"--order", "natural|reverse|shuffled",
     "the order of the pipe cards: the outfall first (natural), last (reverse), or shuffled.",
     [](Options& o, std::string&, const char* v) {
       o.order = v;
       return true;
     }},
    {"--decimals", "3",
     "every real of the pipe cards with three decimals (the same values rounded); without it "
     "the cards carry 4, 4, 3 and 3, 3, 1, 4.",
     [](Options& o, std::string&, const char* v) {
       o.decimals = 3;  // the one choice
       return std::strcmp(v, "3") == 0;
     }},
    {"--out", "FILE", "the file to write (else standard output).",
     [](Options&, std::string& out, const char* v) {
       out = v;
       return *v != '\0';
     }},
    {"--help", "", "this text.", nullptr},
};

std::string help_text() {
  std::string text =
      "usage: nimbo-gendeck [--seed N] [--subsystems N] [--pipes N]\n"
      "                     [--rain formula|curve] [--shape tree|chain|fan]\n"
      "                     [--order natural|reverse|shuffled] [--decimals 3]\n"
      "                     [--out FILE]\n"
      "Writes a deck of generated drainage networks: trees run to the end of the\n"
      "design (status 0) with a mix of resized and kept pipes.\n\n";
  for (const Option& o : kOptions) text += nimbo::design::option_entry(o.name, o.argument, o.help);
  return text;
}

// The options, or a status to end with at once.
struct Parsed {
  Options options;
  std::string out;
  int status = -1;  // -1: go on and write the deck
};

Parsed parse(int argc, char** argv) {
  Parsed p;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(help_text().c_str(), stdout);
      p.status = std::fflush(stdout) == 0 ? 0 : 2;
      return p;
    }
    const Option* match = nullptr;
    for (const Option& o : kOptions) {
      if (o.name == a && o.take) match = &o;
    }
    std::string why;
    if (!match) {
      why = "unknown option " + std::string(a);
    } else if (i + 1 >= argc) {
      why = std::string(a) + " needs a value";
    } else if (!match->take(p.options, p.out, argv[++i])) {
      why = std::string(a) + ": a bad value: " + argv[i];
    }
    if (!why.empty()) {
      std::fprintf(stderr, "nimbo-gendeck: %s\nTry 'nimbo-gendeck --help' for more.\n",
                   why.c_str());
      p.status = 2;
      return p;
    }
  }
  if (!nimbo::gendeck::valid(p.options)) {
    std::fprintf(stderr,
                 "nimbo-gendeck: a value out of its range\nTry 'nimbo-gendeck --help' for more.\n");
    p.status = 2;
  }
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  const Parsed p = parse(argc, argv);
  if (p.status >= 0) return p.status;
  FILE* out = p.out.empty() ? stdout : std::fopen(p.out.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "nimbo-gendeck: %s: %s\n", p.out.c_str(), std::strerror(errno));
    return 2;
  }
  // The first failed write's reason, else the close's (buffered bytes
  // fail only there).
  int err = 0;
  nimbo::gendeck::generate(p.options, [&](const std::string& piece) {
    if (err == 0 && std::fwrite(piece.data(), 1, piece.size(), out) != piece.size())
      err = errno != 0 ? errno : EIO;
  });
  if (std::fclose(out) != 0 && err == 0) err = errno != 0 ? errno : EIO;
  if (err != 0) {
    std::fprintf(stderr, "nimbo-gendeck: %s: %s\n",
                 p.out.empty() ? "standard output" : p.out.c_str(), std::strerror(err));
  }
  return err == 0 ? 0 : 2;
}
