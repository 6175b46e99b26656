// A deck unit hands out a field in place, as a view of its block, where the
// field lies whole in the block; elsewhere it takes the field character by
// character. Over random byte streams read in blocks of random sizes (so
// that fields and line ends fall across blocks), both ways must give the
// same characters, end the same lines and leave the unit at the same place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "format/fields.hpp"
#include "format/unit.hpp"

namespace nimbo {
namespace {

// The bytes in reads of 1 to 40, decided by the seed: two readers with the
// same seed see the same blocks.
class ShortReads final : public InputFile {
 public:
  ShortReads(std::string bytes, unsigned seed) : bytes_(std::move(bytes)), rng_(seed) {}
  long read(char* buffer, std::size_t n) override {
    const std::size_t k = std::min({n, bytes_.size() - pos_, std::size_t{1} + rng_() % 40});
    std::memcpy(buffer, bytes_.data() + pos_, k);
    pos_ += k;
    return static_cast<long>(k);
  }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
  std::mt19937 rng_;
};

TEST(UnitFields, InPlaceFieldsAreTheCharactersTaken) {
  std::mt19937 rng(11);
  static const char kAlphabet[] = "0123456789 ..,,\r\n\n\x1a-E";
  int in_place = 0, steps = 0;
  for (int round = 0; round < 6000; ++round) {
    std::string text;
    const int length = static_cast<int>(rng() % 200);
    for (int i = 0; i < length; ++i) text += kAlphabet[rng() % (sizeof kAlphabet - 1)];
    const unsigned seed = rng();
    StreamInputUnit a("A", std::make_unique<ShortReads>(text, seed));
    StreamInputUnit b("B", std::make_unique<ShortReads>(text, seed));
    char scratch_a[32 + 16], scratch_b[32 + 16];
    bool ended_a = false, ended_b = false;
    for (int op = 0; op < 60; ++op, ++steps) {
      if (rng() % 5 == 0) {
        const bool more = a.next_line();
        ASSERT_EQ(more, b.next_line()) << "round " << round << " step " << op;
        ended_a = ended_b = false;
        if (!more) break;
        continue;
      }
      const int w = 1 + static_cast<int>(rng() % 20);
      const bool comma = rng() % 2 == 0;
      if (ended_a) continue;  // a transfer takes nothing more from an ended line
      const std::string_view got = a.field(w, comma, ended_a, scratch_a);
      const int n = b.take(scratch_b, w, comma, ended_b);
      ASSERT_EQ(got, std::string_view(scratch_b, static_cast<std::size_t>(n)))
          << "round " << round << " step " << op << " w " << w;
      ASSERT_EQ(ended_a, ended_b) << "round " << round << " step " << op;
      if (got.data() != scratch_a) ++in_place;
    }
  }
  EXPECT_GT(in_place, 6000) << "fields found in place";
  EXPECT_GT(steps, 90000);
}

// The rule on a line held whole, which the deck check walks its cards by,
// is the one a unit follows: the same characters, commas and line ends,
// field after field, over random lines read through a deck unit.
TEST(UnitFields, LineFieldsAreTheFieldsAUnitTakes) {
  std::mt19937 rng(5);
  static const char kAlphabet[] = "0123456789  ..,,\r\t-E";
  long fields = 0, commas = 0, ends = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string line;
    const int length = static_cast<int>(rng() % 90);
    for (int i = 0; i < length; ++i) line += kAlphabet[rng() % (sizeof kAlphabet - 1)];
    if (!line.empty() && line.back() == '\r') line.back() = '5';  // CR LF would end it sooner
    StreamInputUnit unit("U", std::make_unique<ShortReads>(line + "\n", rng()));
    ASSERT_TRUE(unit.next_line());
    char scratch[32 + 16];
    bool unit_ended = false, ended = false;
    std::size_t at = 0;
    for (int k = 0; k < 20; ++k, ++fields) {
      const int w = 1 + static_cast<int>(rng() % 20);
      ASSERT_EQ(field_blank_mode(ended), unit_ended ? BlankMode::Null : BlankMode::Zero);
      const std::string_view got =
          unit_ended ? std::string_view() : unit.field(w, true, unit_ended, scratch);
      const LineField f = ended ? LineField{{}, at, false, true} : take_line_field(line, at, w);
      ASSERT_EQ(f.text, got) << "round " << round << " field " << k << " w " << w;
      ASSERT_EQ(f.line_ended, unit_ended) << "round " << round << " field " << k;
      ended = f.line_ended;
      at = f.next;
      commas += f.comma;
      ends += f.line_ended && k > 0;
    }
  }
  EXPECT_GT(commas, 10000);
  EXPECT_GT(ends, 2000);
}

TEST(UnitFields, AViewCanBeReadPastItsEnd) {
  // The last field of a block at the very end of the buffer: the 16 bytes
  // the field readers may look at are still the unit's own.
  std::string deck(64 * 1024 - 3, '1');
  deck += "2.5\n";
  StreamInputUnit unit("D", std::make_unique<ShortReads>(deck, 1));
  ASSERT_TRUE(unit.next_line());
  char scratch[64];
  bool ended = false;
  std::string_view f;
  do f = unit.field(16, true, ended, scratch);
  while (!ended && f.size() == 16);
  float value = 0;
  EXPECT_EQ(read_real_field(f.data(), f.size(), 0, BlankMode::Zero, value), 0);
}

}  // namespace
}  // namespace nimbo
