// Generated decks of drainage networks, for the benchmarks, for tests that
// need large or oddly ordered decks, and for nimbo-gendeck.
//
// A tree is a branching network that runs to the end of the design: slopes
// fall towards the outfall, diameters are near what the flow needs (some a
// size smaller, so they are resized, some a size larger), and a curve covers
// every time of concentration the network reaches. The trunk pipes of the
// largest networks need more than 120 inches and show the NEW field as
// asterisks, as real oversized systems do. A chain is one route of n pipes,
// a fan n - 1 pipes draining into the outfall pipe: with more than 100 pipes
// both stop at a level limit, which is what they are for.
//
// With decimals = 3 every real of the pipe cards is written with exactly
// three decimals (the same values, rounded), so a card reader meets no short
// field. Nothing rounds to zero or changes sign: a pipe falls at least
// 0.2 ft, a manhole drops 0.05 ft and the overland slopes start at 0.005.
//
// The same options and seed always give the same bytes:
// std::mt19937_64 is fully specified, and the values are drawn from it by
// the fixed formulas below, not by the library's distributions, whose
// algorithms are left to each library.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace nimbo::gendeck {

struct Options {
  unsigned long seed = 1;
  long subsystems = 1;
  long pipes = 10;                // per subsystem, 0..600
  std::string rain = "formula";   // formula | curve
  std::string shape = "tree";     // tree | chain | fan
  std::string order = "natural";  // natural (outfall first) | reverse | shuffled
  int decimals = 0;  // 0: the cards' usual decimals (4, 4, 3 and 3, 3, 1, 4); 3: three in each
};

inline bool valid(const Options& o) {
  return o.subsystems >= 0 && o.subsystems <= 32767 && o.pipes >= 0 && o.pipes <= 600 &&
         (o.rain == "formula" || o.rain == "curve") &&
         (o.shape == "tree" || o.shape == "chain" || o.shape == "fan") &&
         (o.order == "natural" || o.order == "reverse" || o.order == "shuffled") &&
         (o.decimals == 0 || o.decimals == 3);
}

namespace detail {

constexpr int kMaxLevels = 100;
constexpr int kMaxPerLevel = 100;
constexpr int kSizes[] = {6,  8,  10, 12, 15, 18, 21, 24, 27, 30,  36,  42,
                          48, 54, 60, 66, 72, 78, 84, 90, 96, 102, 114, 120};

struct Pipe {
  int from = 0, to = 0, parent = -1, depth = 1;
  int diameter = 12, length = 200;
  double up = 0, down = 0, n = 0.013, area = 1, coef = 0.5, gl = 100, gs = 0.01;
  double sum_ca = 0;
};

// Uniform in [0, 1) from 53 bits of the engine: the same on every library,
// unlike std::uniform_real_distribution, whose algorithm is not fixed.
inline double unit(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }
inline int below(std::mt19937_64& rng, int n) { return static_cast<int>(unit(rng) * n); }

// The links of one network: pipe 0 is the outfall pipe, every other pipe
// drains into an earlier one. Trees keep within the level limits.
inline std::vector<Pipe> links(const Options& o, std::mt19937_64& rng) {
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
        const int parent = unit(rng) < 0.75 ? std::max(0, k - 1 - below(rng, 6)) : below(rng, k);
        const int d = p[static_cast<std::size_t>(parent)].depth + 1;
        if ((d <= kMaxLevels && per_depth[static_cast<std::size_t>(d)] < kMaxPerLevel) ||
            tries > 1000) {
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

inline void design(std::vector<Pipe>& p, std::mt19937_64& rng) {
  const int n = static_cast<int>(p.size());
  for (int k = 0; k < n; ++k) {
    Pipe& q = p[static_cast<std::size_t>(k)];
    q.from = k + 1;
    q.to = q.parent < 0 ? 0 : q.parent + 1;
    q.length = 100 + below(rng, 300);  // feet between manholes
    q.area = 0.2 + unit(rng) * 2.0;    // acres per inlet
    q.coef = 0.3 + unit(rng) * 0.6;    // lawns to roofs and paving
    q.gl = 50 + unit(rng) * 450;       // overland flow length, feet
    q.gs = 0.005 + unit(rng) * 0.045;  // overland slope
    q.n = unit(rng) < 0.8 ? 0.013 : 0.015;
    q.sum_ca = q.area * q.coef;
  }
  for (int k = n - 1; k > 0; --k) {
    Pipe& q = p[static_cast<std::size_t>(k)];
    p[static_cast<std::size_t>(q.parent)].sum_ca += q.sum_ca;
  }
  for (int k = 0; k < n; ++k) {
    Pipe& q = p[static_cast<std::size_t>(k)];
    const double slope = 0.002 + unit(rng) * 0.018;
    // Inverts fall towards the outfall, with a drop of 0.05 ft at each manhole.
    q.down = q.parent < 0 ? 100.0 : p[static_cast<std::size_t>(q.parent)].up + 0.05;
    q.up = q.down + slope * q.length;
    // Sized for about 9 in/h on the catchment, then often one size off either
    // way: a deck of pipes that fit and pipes to be resized.
    const double flow = 9.0 * q.sum_ca;
    const double need_ft = std::pow(flow * q.n / (0.464 * std::sqrt(slope)), 1.0 / 2.667);
    int s = 0;
    while (s < 23 && kSizes[s] < need_ft * 12.0) ++s;
    const double r = unit(rng);
    if (r < 0.3 && s > 0)
      --s;
    else if (r > 0.8 && s < 23)
      ++s;
    q.diameter = kSizes[s];
  }
}

inline void run_card(std::string& deck, const Options& o) {
  char line[64];
  if (o.rain == "formula") {
    // i = 120 x 10^0.2 / (T + 15) in/h: about 9 in/h at five minutes.
    std::snprintf(line, sizeof line, "%5ld%5.1f%5.0f%5.2f%5.1f\r\n", o.subsystems, 10.0, 120.0, 0.2,
                  15.0);
    deck += line;
    return;
  }
  // Durations in minutes and intensities in inches per hour: a ten-year
  // curve out to a week, so every time of concentration lies within it.
  static const double kDur[] = {5, 10, 15, 30, 60, 120, 180, 360, 720, 1440, 2880, 9999};
  static const double kInt[] = {7.5, 6.0, 5.1, 3.6, 2.4, 1.5, 1.1, .70, .42, .25, .14, .05};
  const int points = 12;
  std::snprintf(line, sizeof line, "%5ld%5.1f%5.1f%5.2f%5.1f\r\n", o.subsystems, double(points),
                0.0, 0.0, 0.0);
  deck += line;
  for (int i = 0; i < points; ++i) {
    std::snprintf(line, sizeof line, "%5.0f%5.2f", kDur[i], kInt[i]);
    deck += line;
    if (i % 8 == 7 || i == points - 1) deck += "\r\n";
  }
}

}  // namespace detail

// Writes the deck in pieces to `sink(const std::string&)`, about 1 MB at a
// time, so a deck of any size is generated in constant memory.
template <class Sink>
void generate(const Options& o, Sink&& sink) {
  std::mt19937_64 rng(o.seed);
  std::string deck;
  detail::run_card(deck, o);
  for (long s = 0; s < o.subsystems; ++s) {
    std::vector<detail::Pipe> p = detail::links(o, rng);
    detail::design(p, rng);
    std::vector<int> order(p.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    if (o.order == "reverse") std::reverse(order.begin(), order.end());
    if (o.order == "shuffled") {
      for (std::size_t i = order.size(); i > 1; --i) {
        std::swap(order[i - 1],
                  order[static_cast<std::size_t>(detail::below(rng, static_cast<int>(i)))]);
      }
    }
    char line[128];
    std::snprintf(line, sizeof line, "%5ld\r\n", o.pipes);
    deck += line;
    for (int k : order) {
      const detail::Pipe& q = p[static_cast<std::size_t>(k)];
      if (o.decimals == 3) {
        std::snprintf(line, sizeof line, "%5d%5d%5d%5d%10.3f%10.3f%10.3f\r\n", q.from, q.to,
                      q.diameter, q.length, q.up, q.down, q.n);
        deck += line;
        std::snprintf(line, sizeof line, "%10.3f%10.3f%10.3f%10.3f\r\n", q.area, q.coef, q.gl,
                      q.gs);
      } else {
        std::snprintf(line, sizeof line, "%5d%5d%5d%5d%10.4f%10.4f%10.3f\r\n", q.from, q.to,
                      q.diameter, q.length, q.up, q.down, q.n);
        deck += line;
        std::snprintf(line, sizeof line, "%10.3f%10.3f%10.1f%10.4f\r\n", q.area, q.coef, q.gl,
                      q.gs);
      }
      deck += line;
    }
    if (deck.size() > (1u << 20)) {
      sink(deck);
      deck.clear();
    }
  }
  if (!deck.empty()) sink(deck);
}

// The whole deck as one string (small decks).
inline std::string generate(const Options& o) {
  std::string all;
  generate(o, [&](const std::string& piece) { all += piece; });
  return all;
}

}  // namespace nimbo::gendeck
