// nimbo-gendeck: writes a deck of generated drainage networks, for
// benchmarks and for tests that need large or oddly ordered decks.
//
//   nimbo-gendeck --seed 7 --subsystems 20 --pipes 500 [--rain formula|curve]
//                 [--shape tree|chain|fan] [--order natural|reverse|shuffled]
//                 [--decimals 3] [--out FILE]
//
// What the networks look like is described in tools/deck_generator.hpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/deck_generator.hpp"

namespace {

[[noreturn]] void usage(int status) {
  std::fprintf(
      status == 0 ? stdout : stderr,
      "usage: nimbo-gendeck [--seed N] [--subsystems N] [--pipes N] [--rain formula|curve]\n"
      "                     [--shape tree|chain|fan] [--order natural|reverse|shuffled]\n"
      "                     [--decimals 3] [--out FILE]\n"
      "Writes a deck of N subsystems of N pipes each (at most 32767 and 600) to FILE\n"
      "or standard output. Trees run to the end of the design (status 0) with a mix of\n"
      "resized and kept pipes; chains and fans of more than 100 pipes stop at a level\n"
      "limit. --decimals 3 writes every real of the pipe cards with three decimals\n"
      "(the same values rounded; without it the cards carry 4, 4, 3 and 3, 3, 1, 4).\n"
      "The same options give the same bytes.\n");
  std::exit(status);
}

long number(const char* v) {
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  if (end == v || *end != '\0') usage(2);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  nimbo::gendeck::Options o;
  std::string out_name;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") usage(0);
    if (i + 1 >= argc) usage(2);
    const char* v = argv[++i];
    if (a == "--seed")
      o.seed = static_cast<unsigned long>(number(v));
    else if (a == "--subsystems")
      o.subsystems = number(v);
    else if (a == "--pipes")
      o.pipes = number(v);
    else if (a == "--rain")
      o.rain = v;
    else if (a == "--shape")
      o.shape = v;
    else if (a == "--order")
      o.order = v;
    else if (a == "--decimals")
      o.decimals = number(v) == 3 ? 3 : -1;  // three is the one choice
    else if (a == "--out")
      out_name = v;
    else
      usage(2);
  }
  if (!nimbo::gendeck::valid(o)) usage(2);

  FILE* out = out_name.empty() ? stdout : std::fopen(out_name.c_str(), "wb");
  if (!out) {
    std::perror(out_name.c_str());
    return 2;
  }
  bool ok = true;
  nimbo::gendeck::generate(o, [&](const std::string& piece) {
    ok = ok && std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
  });
  ok = (std::fclose(out) == 0) && ok;
  if (!ok) std::perror(out_name.empty() ? "standard output" : out_name.c_str());
  return ok ? 0 : 2;
}
