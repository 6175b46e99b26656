// One field conversion at a time: reading F10.0 and I5 as the node cards
// hold them, writing F11.4, F8.2 and E9.3 as the report and the messages do.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "format/fields.hpp"
#include "format/fields_paths.hpp"

namespace nimbo {
namespace {

// Fields of the node cards of a generated deck: inverts, roughness, areas,
// coefficients, overland lengths and slopes, in F10.0.
const std::vector<std::string>& real_fields() {
  static const std::vector<std::string> fields = [] {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<std::string> f;
    char text[32];
    for (int i = 0; i < 256; ++i) {
      switch (i % 6) {
        case 0:
          std::snprintf(text, sizeof text, "%10.4f", 100 + u(rng) * 60);
          break;
        case 1:
          std::snprintf(text, sizeof text, "%10.3f", u(rng) < 0.8 ? 0.013 : 0.015);
          break;
        case 2:
          std::snprintf(text, sizeof text, "%10.3f", 0.2 + u(rng) * 2);
          break;
        case 3:
          std::snprintf(text, sizeof text, "%10.3f", 0.3 + u(rng) * 0.6);
          break;
        case 4:
          std::snprintf(text, sizeof text, "%10.1f", 50 + u(rng) * 450);
          break;
        default:
          std::snprintf(text, sizeof text, "%10.4f", 0.005 + u(rng) * 0.045);
          break;
      }
      f.emplace_back(text);
    }
    return f;
  }();
  return fields;
}

// Values of the report's columns: elevations, lengths, slopes, areas, times
// and flows, of every magnitude the report shows.
const std::vector<float>& report_values() {
  static const std::vector<float> values = [] {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<float> v;
    for (int i = 0; i < 256; ++i) {
      switch (i % 4) {
        case 0:
          v.push_back(100 + u(rng) * 60);
          break;  // elevations
        case 1:
          v.push_back(0.002f + u(rng) * 0.02f);
          break;  // slopes
        case 2:
          v.push_back(u(rng) * 50);
          break;  // times
        default:
          v.push_back(u(rng) * 2500);
          break;  // flows
      }
    }
    return v;
  }();
  return values;
}

// As a transfer reads them: the field in place in the unit's block, with
// the characters of the card after it.
void BM_ReadF10_0(benchmark::State& state) {
  std::vector<std::string> fields = real_fields();
  for (std::string& f : fields) f += "    0.0133  ";
  std::size_t i = 0;
  float value = 0;
  for (auto _ : state) {
    const std::string& f = fields[i++ & 255];
    const int code = read_real_field(f.data(), 10, 0, BlankMode::Zero, value);
    benchmark::DoNotOptimize(code);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ReadF10_0);

// The general reading, which builds the field's text first.
void BM_ReadF10_0_ByText(benchmark::State& state) {
  const auto& fields = real_fields();
  std::size_t i = 0;
  float value = 0;
  for (auto _ : state) {
    const int code = read_real_by_text(fields[i++ & 255], 0, BlankMode::Zero, value);
    benchmark::DoNotOptimize(code);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ReadF10_0_ByText);

void BM_ReadI5(benchmark::State& state) {
  // Node card 1 from its first column on: each field followed by the rest.
  static const std::array<const char*, 8> fields = {
      "    1    0  114  258  104.0788", "    2    1  114  253  105.3489",
      "    3    1   36  100  105.5747", "  258    1  120  343  114.1338",
      "  499  258   42  172  115.8842", "    0   12  120  228  116.6665",
      "   36   12   21  350  116.3912", " 1000   13   12  342  122.5075"};
  std::size_t i = 0;
  std::int16_t value = 0;
  for (auto _ : state) {
    const int code = read_integer_field(fields[i++ & 7], 5, BlankMode::Zero, value);
    benchmark::DoNotOptimize(code);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ReadI5);

// The editors as a transfer calls them: the field laid out in place in the
// record, which has room for the field and the editors' slack.
template <int W, int D, bool Exponent>
void BM_Write(benchmark::State& state) {
  const auto& values = report_values();
  char record[W + kFieldSlack];
  std::size_t i = 0;
  for (auto _ : state) {
    if (Exponent) {
      format_exponent(record, values[i++ & 255], W, D);
    } else {
      format_fixed(record, values[i++ & 255], W, D);
    }
    benchmark::DoNotOptimize(record);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Write<11, 4, false>)->Name("BM_WriteF11_4");
BENCHMARK(BM_Write<8, 2, false>)->Name("BM_WriteF8_2");
BENCHMARK(BM_Write<9, 3, true>)->Name("BM_WriteE9_3");

void BM_WriteI4(benchmark::State& state) {
  char record[4 + kFieldSlack];
  std::int16_t n = 0;
  for (auto _ : state) {
    format_integer(record, n, 4);
    n = static_cast<std::int16_t>((n + 7) & 1023);
    benchmark::DoNotOptimize(record);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WriteI4);

}  // namespace
}  // namespace nimbo
