// nimbo-gendeck: writes a deck of generated drainage networks, for
// benchmarks and for tests that need large or oddly ordered decks.
//
//   nimbo-gendeck --seed 7 --subsystems 20 --pipes 500 [--rain formula|curve]
//                 [--shape tree|chain|fan] [--order natural|reverse|shuffled] [--out FILE]
//
// A tree is a branching network that runs to the end of the design: slopes
// fall towards the outfall, diameters are near what the flow needs (some
// pipes smaller, so they are resized), and a curve covers every time of
// concentration the network reaches. A chain is one route of n pipes, a fan
// n - 1 pipes draining into the outfall pipe; both are for level limits.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kMaxLevels = 100;
constexpr int kMaxPerLevel = 100;
constexpr int kSizes[] = {6, 8, 10, 12, 15, 18, 21, 24, 27, 30, 36, 42, 48, 54, 60, 66, 72, 78, 84, 90, 96, 102, 114, 120};

struct Options {
  unsigned long seed = 1;
  long subsystems = 1;
  long pipes = 10;
  std::string rain = "formula";
  std::string shape = "tree";
  std::string order = "natural";
  std::string out;
};

struct Pipe {
  int from = 0, to = 0, parent = -1, depth = 1;
  int diameter = 12, length = 200;
  double up = 0, down = 0, n = 0.013, area = 1, coef = 0.5, gl = 100, gs = 0.01;
  double sum_area = 0;
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: nimbo-gendeck [--seed N] [--subsystems N] [--pipes N] [--rain formula|curve]\n"
               "                     [--shape tree|chain|fan] [--order natural|reverse|shuffled] [--out FILE]\n");
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) usage();
    const char* v = argv[++i];
    if (a == "--seed") o.seed = std::strtoul(v, nullptr, 10);
    else if (a == "--subsystems") o.subsystems = std::strtol(v, nullptr, 10);
    else if (a == "--pipes") o.pipes = std::strtol(v, nullptr, 10);
    else if (a == "--rain") o.rain = v;
    else if (a == "--shape") o.shape = v;
    else if (a == "--order") o.order = v;
    else if (a == "--out") o.out = v;
    else usage();
  }
  if (o.subsystems < 0 || o.subsystems > 32767 || o.pipes < 0 || o.pipes > 600) usage();
  if (o.rain != "formula" && o.rain != "curve") usage();
  if (o.shape != "tree" && o.shape != "chain" && o.shape != "fan") usage();
  if (o.order != "natural" && o.order != "reverse" && o.order != "shuffled") usage();
  return o;
}

// The links of one network: pipe 0 is the outfall pipe, every other pipe
// drains into an earlier one. Trees keep within the level limits.
std::vector<Pipe> links(const Options& o, std::mt19937_64& rng) {
  const int n = static_cast<int>(o.pipes);
  std::vector<Pipe> p(static_cast<std::size_t>(n));
  std::vector<int> per_depth(kMaxLevels + 2, 0);
  for (int k = 0; k < n; ++k) {
    Pipe& q = p[static_cast<std::size_t>(k)];
    if (k == 0) {
      q.parent = -1;
    } else if (o.shape == "chain") {
      q.parent = k - 1;
    } else if (o.shape == "fan") {
      q.parent = 0;
    } else {
      // Mostly extend a recent branch, sometimes start a side branch
      // anywhere: networks of long mains with laterals.
      for (int tries = 0;; ++tries) {
        int parent;
        if (std::uniform_real_distribution<>(0, 1)(rng) < 0.75) {
          parent = std::max(0, k - 1 - static_cast<int>(std::uniform_int_distribution<>(0, 5)(rng)));
        } else {
          parent = std::uniform_int_distribution<>(0, k - 1)(rng);
        }
        const int d = p[static_cast<std::size_t>(parent)].depth + 1;
        if ((d <= kMaxLevels && per_depth[static_cast<std::size_t>(d)] < kMaxPerLevel) || tries > 1000) {
          q.parent = parent;
          break;
        }
      }
    }
    q.depth = q.parent < 0 ? 1 : p[static_cast<std::size_t>(q.parent)].depth + 1;
    ++per_depth[static_cast<std::size_t>(std::min(q.depth, kMaxLevels + 1))];
  }
  return p;
}

void design(std::vector<Pipe>& p, std::mt19937_64& rng) {
  std::uniform_real_distribution<> u(0, 1);
  const int n = static_cast<int>(p.size());
  for (int k = 0; k < n; ++k) {
    Pipe& q = p[static_cast<std::size_t>(k)];
    q.from = k + 1;
    q.to = q.parent < 0 ? 0 : q.parent + 1;
    q.length = 100 + static_cast<int>(u(rng) * 300);
    q.area = 0.3 + u(rng) * 3.0;
    q.coef = 0.3 + u(rng) * 0.6;
    q.gl = 50 + u(rng) * 450;
    q.gs = 0.005 + u(rng) * 0.045;
    q.n = u(rng) < 0.8 ? 0.013 : 0.015;
    q.sum_area = q.area * q.coef;
  }
  for (int k = n - 1; k > 0; --k) p[static_cast<std::size_t>(p[static_cast<std::size_t>(k)].parent)].sum_area += p[static_cast<std::size_t>(k)].sum_area;
  for (int k = 0; k < n; ++k) {
    Pipe& q = p[static_cast<std::size_t>(k)];
    const double slope = 0.002 + u(rng) * 0.018;
    q.down = q.parent < 0 ? 100.0 : p[static_cast<std::size_t>(q.parent)].up + 0.05;
    q.up = q.down + slope * q.length;
    // Size for about 9 in/h on the catchment, then often one size off either
    // way: a deck of pipes that fit and pipes to be resized.
    const double flow = 9.0 * q.sum_area;
    const double need_ft = std::pow(flow * q.n / (0.464 * std::sqrt(slope)), 1.0 / 2.667);
    int s = 0;
    while (s < 23 && kSizes[s] < need_ft * 12.0) ++s;
    const double r = u(rng);
    if (r < 0.3 && s > 0) --s;
    else if (r > 0.8 && s < 23) ++s;
    q.diameter = kSizes[s];
  }
}

void run_card(std::string& deck, const Options& o, long subsystems) {
  char line[64];
  if (o.rain == "formula") {
    std::snprintf(line, sizeof line, "%5ld%5.1f%5.0f%5.2f%5.1f\r\n", subsystems, 10.0, 120.0, 0.2, 15.0);
    deck += line;
    return;
  }
  // Durations in minutes and intensities in inches per hour.
  static const double kDur[] = {5, 10, 15, 30, 60, 120, 180, 360, 720, 1440, 2880, 9999};
  static const double kInt[] = {7.5, 6.0, 5.1, 3.6, 2.4, 1.5, 1.1, .70, .42, .25, .14, .05};
  const int points = 12;
  std::snprintf(line, sizeof line, "%5ld%5.1f%5.1f%5.2f%5.1f\r\n", subsystems, double(points), 0.0, 0.0, 0.0);
  deck += line;
  for (int i = 0; i < points; ++i) {
    std::snprintf(line, sizeof line, "%5.0f%5.2f", kDur[i], kInt[i]);
    deck += line;
    if (i % 8 == 7 || i == points - 1) deck += "\r\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  std::mt19937_64 rng(o.seed);
  FILE* out = o.out.empty() ? stdout : std::fopen(o.out.c_str(), "wb");
  if (!out) {
    std::perror(o.out.c_str());
    return 2;
  }
  std::string deck;
  run_card(deck, o, o.subsystems);
  for (long s = 0; s < o.subsystems; ++s) {
    std::vector<Pipe> p = links(o, rng);
    design(p, rng);
    std::vector<int> order(p.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    if (o.order == "reverse") std::reverse(order.begin(), order.end());
    if (o.order == "shuffled") std::shuffle(order.begin(), order.end(), rng);
    char line[128];
    std::snprintf(line, sizeof line, "%5ld\r\n", o.pipes);
    deck += line;
    for (int k : order) {
      const Pipe& q = p[static_cast<std::size_t>(k)];
      std::snprintf(line, sizeof line, "%5d%5d%5d%5d%10.4f%10.4f%10.3f\r\n", q.from, q.to, q.diameter, q.length,
                    q.up, q.down, q.n);
      deck += line;
      std::snprintf(line, sizeof line, "%10.3f%10.3f%10.1f%10.4f\r\n", q.area, q.coef, q.gl, q.gs);
      deck += line;
    }
    if (deck.size() > (1u << 20)) {
      std::fwrite(deck.data(), 1, deck.size(), out);
      deck.clear();
    }
  }
  std::fwrite(deck.data(), 1, deck.size(), out);
  return std::fclose(out) == 0 ? 0 : 2;
}
