// Fixed transfers against the same transfers through Transfer: the bytes of
// a record, and the values, errors, field counts and reading position of a
// card, whichever way each took. The way itself is checked too: the
// program's row and node cards take the fixed way, a template it cannot
// follow is left to Transfer.
#include "format/fixed_transfer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "deck/deck_reader.hpp"
#include "report/report.hpp"
#include "support/memory_report.hpp"

namespace nimbo {
namespace {

// The listing is computed when the program is compiled: a row's repeats
// expanded, text in apostrophes (with a doubled one), counted text holding a
// parenthesis, blanks between items and a "/" are all passed over.
constexpr std::string_view kTricky = "(' A''B,(',2H)(,I2/2(F5.1,1X),3HX(Y, I4,2X,E9.3)";
static_assert([] {
  // The five entries come from I2, then F5.1 twice because of the repeat 2 before its group, then
  // I4 and E9.3. The I2 inside no text is the first descriptor met: the parentheses and commas
  // before it belong to the apostrophe text and to the two characters counted by 2H.
  constexpr auto e = fixed_edits<5>(kTricky);
  return e.edit[0].letter == 'I' && e.edit[0].width == 2 && e.edit[1].letter == 'F' &&
         e.edit[1].width == 5 && e.edit[1].digits == 1 && e.edit[2].width == 5 &&
         e.edit[3].letter == 'I' && e.edit[3].width == 4 && e.edit[4].letter == 'E' &&
         e.edit[4].width == 9 && e.edit[4].digits == 3;
}());
static_assert([] {
  constexpr auto e = fixed_edits<16>(kRowLayout);
  constexpr FixedEdit want[] = {{'I', 3, 0}, {'I', 3, 0},  {'F', 11, 4}, {'F', 10, 4},
                                {'F', 9, 1}, {'F', 8, 4},  {'F', 8, 2},  {'F', 11, 2},
                                {'F', 8, 2}, {'F', 8, 2},  {'F', 7, 2},  {'F', 8, 2},
                                {'F', 8, 2}, {'F', 10, 2}, {'F', 7, 0},  {'F', 7, 0}};
  for (std::size_t k = 0; k < 16; ++k)
    if (e.edit[k].letter != want[k].letter || e.edit[k].width != want[k].width ||
        e.edit[k].digits != want[k].digits)
      return false;
  return true;
}());

// ------------------------------------------------------------------ writing

// A row's values: integers in and beyond I3, reals of every size the F
// fields meet, those that fill a field with asterisks, signed zeros,
// infinities and NaN.
struct Row {
  // I3 has three columns, so 999 and -99 still fit while 1000 and -100 do not.
  std::int16_t from, to;
  float v[14];
};

// A row is drawn once and then handed to both writers, so the comparison does not depend on which
// values come out. That matters because the two draws inside the ldexp call below may be made in
// either order, depending on the compiler.
Row row_of(std::mt19937& rng) {
  static const float kSpecial[] = {0.0f,
                                   -0.0f,
                                   0.005f,
                                   -0.005f,
                                   0.125f,
                                   99.995f,
                                   9999999.0f,
                                   1.0e9f,
                                   -1.0e9f,
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::quiet_NaN(),
                                   1.0e-30f,
                                   123456.7f};
  static const std::int16_t kInts[] = {0, 1, -1, 99, 999, -99, -100, 1000, 32767, -32768};
  Row r{};
  // One draw in four takes a value from the table of edge cases, the others a plain number from 0
  // to 599. The second integer comes from the table every time, so fields too narrow for their
  // value turn up often.
  r.from =
      rng() % 4 == 0 ? kInts[rng() % std::size(kInts)] : static_cast<std::int16_t>(rng() % 600);
  r.to = kInts[rng() % std::size(kInts)];
  for (float& f : r.v) {
    // One value in five is a special one. The others are a whole number below 1000000 divided by a
    // power of two up to 2^23, which spreads them over many magnitudes: 640 with exponent -6 gives
    // 10.
    f = rng() % 5 == 0
            ? kSpecial[rng() % std::size(kSpecial)]
            : std::ldexp(static_cast<float>(rng() % 1000000), -static_cast<int>(rng() % 24));
    // The sign change also applies to the special values, so a negative zero can turn positive
    // here and a NaN can get its sign bit set.
    if (rng() % 7 == 0) f = -f;
  }
  return r;
}

TEST(FixedTransfers, RowsAreTheTransfersRows) {
  std::mt19937 rng(20);
  testing::MemoryReport fixed, general;
  // Both units receive the same rows in the same order. One row in three has all 16 values and the
  // others stop after 15, leaving the last field of the template without a value. Mixing the two
  // lengths on one unit also shows whether a short row leaves the next one starting in the right
  // place.
  for (int i = 0; i < 3000; ++i) {
    const Row r = row_of(rng);
    const float* v = r.v;
    if (i % 3 == 0) {
      write_fixed<kRowLayout>(*fixed.unit, r.from, r.to, v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                              v[7], v[8], v[9], v[10], v[11], v[12], v[13]);
      write(*general.unit, kRowLayout, r.from, r.to, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
            v[8], v[9], v[10], v[11], v[12], v[13]);
    } else {
      write_fixed<kRowLayout>(*fixed.unit, r.from, r.to, v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                              v[7], v[8], v[9], v[10], v[11], v[12]);
      write(*general.unit, kRowLayout, r.from, r.to, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
            v[8], v[9], v[10], v[11], v[12]);
    }
  }
  // Equal bytes alone would not show which way was taken, since write_fixed may hand a row to
  // Transfer and still produce the right text. A plan that is not null shows that the fixed way
  // was open, and it is asked for with 15 and with 16 values because the rows above use both
  // counts.
  EXPECT_TRUE(fixed_plan(*fixed.unit, &kRowLayout, false, fixed_edits<15>(kRowLayout).edit.data(),
                         15) != nullptr);
  EXPECT_TRUE(fixed_plan(*fixed.unit, &kRowLayout, false, fixed_edits<16>(kRowLayout).edit.data(),
                         16) != nullptr);
  const std::string a = fixed.bytes(), b = general.bytes();
  // The sizes must agree before the loop starts: its bound comes from the first string only, and
  // substr throws when the start lies past the end of the second. Comparing 4096 bytes at a time
  // keeps a failure message short and tells roughly where the difference is.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t at = 0; at < a.size(); at += 4096)
    ASSERT_EQ(a.substr(at, 4096), b.substr(at, 4096)) << "at byte " << at;
}

// Templates the fixed way leaves to Transfer, and one it takes, each written
// both ways with the quick ways on and off.
constexpr std::string_view kEndsOnALine = "(1X,I4,F6.1,/)";  // a record end after the values
constexpr std::string_view kTwoLines = "(I3/F6.2)";          // a record end between them
// The text ahead of the first field is 27 characters long, against 3 in the plain template below,
// and the test expects no plan for it.
constexpr std::string_view kLongText = "(' ABCDEFGHIJKLMNOPQRSTUVWXYZ',I3,F6.2)";
constexpr std::string_view kPlain = "(1X,'N=',I3,' Q=',F6.2,' END')";

// The template is passed by reference, so the address given to fixed_plan is that of the very
// object write_fixed was instantiated with. The answer goes out through fixed_way, which is
// overwritten on each call and so has to be checked before the next one.
template <const std::string_view& Layout>
std::string written(bool quick, bool& fixed_way) {
  testing::MemoryReport out;
  // The switch is set before the first record, so both records and the later question about the
  // plan see the same setting.
  out.unit->set_quick_ways(quick);
  write_fixed<Layout>(*out.unit, std::int16_t{7}, 2.5f);
  write_fixed<Layout>(*out.unit, std::int16_t{-12}, -0.125f);
  fixed_way =
      fixed_plan(*out.unit, &Layout, false, fixed_edits<2>(Layout).edit.data(), 2) != nullptr;
  return out.bytes();
}

// This is the reference side: the same two records through the general write, with the unit's
// quick ways left as they are by default. For the plain template the first record is " N=  7 Q=
// 2.50 END".
template <const std::string_view& Layout>
std::string written_by_transfer() {
  testing::MemoryReport out;
  write(*out.unit, Layout, std::int16_t{7}, 2.5f);
  write(*out.unit, Layout, std::int16_t{-12}, -0.125f);
  return out.bytes();
}

TEST(FixedTransfers, TemplatesTheWayCannotFollowGoThroughTransfer) {
  bool way = false;
  EXPECT_EQ(written<kPlain>(true, way), written_by_transfer<kPlain>());
  EXPECT_TRUE(way);
  // The same template had a plan a moment ago, so the missing plan now comes from the switch and
  // not from the template.
  EXPECT_EQ(written<kPlain>(false, way), written_by_transfer<kPlain>());
  EXPECT_FALSE(way) << "the general ways only";
  EXPECT_EQ(written<kEndsOnALine>(true, way), written_by_transfer<kEndsOnALine>());
  EXPECT_FALSE(way);
  EXPECT_EQ(written<kTwoLines>(true, way), written_by_transfer<kTwoLines>());
  EXPECT_FALSE(way);
  EXPECT_EQ(written<kLongText>(true, way), written_by_transfer<kLongText>());
  EXPECT_FALSE(way);
}

// ------------------------------------------------------------------ reading

// An input that hands out its bytes a few at a time, so that some lines
// straddle the unit's blocks and are not whole in its buffer.
struct Pieces final : InputFile {
  Pieces(std::string bytes, std::size_t piece) : bytes(std::move(bytes)), piece(piece) {}
  long read(char* buffer, std::size_t n) override {
    // The smallest of the three limits wins: the room in the caller's buffer, the piece size and
    // what is left. Once the bytes are used up this is 0, so further calls return 0, the end of
    // the input, and pos never passes the size.
    const std::size_t k = std::min({n, piece, bytes.size() - pos});
    bytes.copy(buffer, k, pos);
    pos += k;
    return static_cast<long>(k);
  }
  std::optional<FileId> identity() const override { return std::nullopt; }
  std::string bytes;
  std::size_t piece;
  std::size_t pos = 0;
};

// Comparing bit patterns tells 0.0 from -0.0 and lets a NaN equal itself, which comparing the
// floats would not.
std::string bits(float f) { return std::to_string(std::bit_cast<std::uint32_t>(f)); }

// Node cards 1 and 2 in turns, read until the deck ends or a card fails:
// the values (bits of the reals), the error and its field, the line number,
// and at the end the next line as characters.
template <bool Fixed>
std::string read_cards(const std::string& deck, std::size_t piece) {
  StreamInputUnit in("deck", std::make_unique<Pieces>(deck, piece));
  std::string got;
  // The decks used below hold at most six cards, so the loop normally ends with the error raised
  // at the end of the deck. The bound of 40 stops a reader that never reports one.
  for (int card = 0; card < 40; ++card) {
    // The -1 marks show which variables a card left alone: after card 2 the integers still read
    // -1, and after card 1 so does the last real.
    std::int16_t i[4] = {-1, -1, -1, -1};
    float f[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    // The number goes up before its value is read, so an error finds the field that failed: "1x4"
    // in the third column group of card 1 is reported at field 3. It returns to 0 before the
    // record is ended, so an error raised there belongs to no field. The fixed way receives the
    // same variable and has to leave the same number in it.
    int field = 0;
    try {
      if (card % 2 == 0) {
        if constexpr (Fixed) {
          read_fixed<kNodeCard1Layout>(in, ErrorExit::Armed, field, i[0], i[1], i[2], i[3], f[0],
                                       f[1], f[2]);
        } else {
          Transfer t(in, Direction::Read, kNodeCard1Layout, ErrorExit::Armed);
          ((++field, t.get(i[0])), (++field, t.get(i[1])), (++field, t.get(i[2])),
           (++field, t.get(i[3])), (++field, t.get(f[0])), (++field, t.get(f[1])),
           (++field, t.get(f[2])));
          field = 0;
          t.end();
        }
      } else {
        if constexpr (Fixed) {
          read_fixed<kNodeCard2Layout>(in, ErrorExit::Armed, field, f[0], f[1], f[2], f[3]);
        } else {
          Transfer t(in, Direction::Read, kNodeCard2Layout, ErrorExit::Armed);
          ((++field, t.get(f[0])), (++field, t.get(f[1])), (++field, t.get(f[2])),
           (++field, t.get(f[3])));
          field = 0;
          t.end();
        }
      }
    } catch (const TransferError& e) {
      // The values of a failed card are not listed, since the loop is left before they are added.
      // What is compared is the code, the field and the line number.
      got += "error " + std::to_string(e.code) + " at field " + std::to_string(field) + " line " +
             std::to_string(in.line_number()) + "\n";
      break;
    }
    for (const std::int16_t v : i) got += std::to_string(v) + " ";
    for (const float v : f) got += bits(v) + " ";
    got += "line " + std::to_string(in.line_number()) + "\n";
  }
  // Reading one more line as plain characters shows where the failure or the end left the unit.
  // This read can fail too, and its code then becomes part of the result instead of ending the
  // test.
  try {
    char rest[12];
    std::span<char> text(rest);
    read(in, "(A)", ErrorExit::Armed, text);
    got += "next [" + std::string(rest, sizeof rest) + "]";
  } catch (const TransferError& e) {
    got += "next: error " + std::to_string(e.code);
  }
  return got;
}

TEST(FixedTransfers, CardsAreTheTransfersCards) {
  // Card 1 fills 50 columns, four fields of 5 and three of 10, and card 2 fills 40, four fields of
  // 10. A case that edits these strings must keep the columns unless shifting them is its purpose.
  const std::string card1 = "    1    0  120  225  100.7347  100.0000     0.015\r\n";
  const std::string card2 = "     0.881     0.680     372.6    0.0427\r\n";
  struct Case {
    const char* what;
    std::string first, second;  // a pair of cards that follows a plain pair
  };
  const std::vector<Case> cases = {
      {"plain, three decimals", "    2    1  114  196   101.187   100.785     0.013\r\n",
       "     2.125     0.730   312.582     0.043\r\n"},
      {"line feeds alone", "    2    1  114  196  101.1867  100.7847     0.013\n",
       "     2.125     0.730     312.6    0.0427\n"},
      {"text past the fields", card1.substr(0, card1.size() - 2) + "  COMMENT\r\n",
       card2.substr(0, card2.size() - 2) + "99999\r\n"},
      {"blank fields", "    2         114  196            100.7847          \r\n",
       "                              \r\n"},
      {"short lines", "    2    1  114\r\n", "     2.125\r\n"},
      {"empty lines", "\r\n", "\n"},
      {"whole numbers and points alone", "    2    1  114  196       101     100.5        0.\r\n",
       "         2        .7       300         .\r\n"},
      {"signs", "   -2    1  114  196  -101.187  +100.785     0.013\r\n",
       "    -2.125     0.730     312.6   -0.0427\r\n"},
      {"a comma ends a field", "    2,1  114  196  101.1867  100.7847     0.013\r\n",
       "     2.125,0.73,312.6,0.0427\r\n"},
      {"tabs", "    2\t   1  114  196  101.1867  100.7847     0.013\r\n",
       "     2.125\t    0.730     312.6    0.0427\r\n"},
      {"exponents", "    2    1  114  196  1.0187E2  100.7847      13-3\r\n",
       "    2125-3     0.730    3.12E2    0.0427\r\n"},
      {"an integer beyond 16 bits", "    2    1  114 99999  101.1867  100.7847     0.013\r\n",
       card2},
      {"a real beyond the single range", card1, "     2.125     0.730    1.0E39    0.0427\r\n"},
      {"a bad character", "    2    1  1x4  196  101.1867  100.7847     0.013\r\n", card2},
      {"two points", card1, "     2.1.5     0.730     312.6    0.0427\r\n"},
      {"the end-of-file mark in a field",
       "    2    1  114  196  101.1867  100\x1a"
       "7847\r\n",
       card2},
      {"the end-of-file mark past the fields", card1.substr(0, card1.size() - 2) + "\x1a\r\n",
       card2},
      {"a carriage return alone past the fields", card1.substr(0, card1.size() - 2) + "\r\r\n",
       card2.substr(0, card2.size() - 2) + "\r"},
      {"the deck ends after card 1", card1.substr(0, card1.size() - 2), ""},
      {"the deck ends before card 2", card1, ""},
  };
  for (const Case& c : cases) {
    // The plain pair in front puts the case in the middle of a running deck, and the plain pair
    // behind it shows whether reading goes on correctly afterwards. An empty second card means the
    // deck has to end right there, so nothing is added.
    std::string deck = card1 + card2 + c.first + c.second;
    if (!c.second.empty()) deck += card1 + card2;
    // The first size exceeds any of these decks, so the piece limit never cuts one. Pieces of 7
    // bytes split the full cards several times. With 64 bytes, the first piece holds the 52 bytes
    // of card 1 with its line end and only 12 bytes of card 2.
    for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{7}, std::size_t{64}}) {
      EXPECT_EQ(read_cards<true>(deck, piece), read_cards<false>(deck, piece))
          << c.what << ", read " << piece << " bytes at a time";
    }
  }
}

TEST(FixedTransfers, TheNodeCardsTakeTheFixedWay) {
  // No card is read here, so an empty deck is enough. Without this test the comparison of cards
  // could pass with both sides going through Transfer.
  StreamInputUnit in("deck", std::make_unique<Pieces>("", 1));
  EXPECT_TRUE(fixed_plan(in, &kNodeCard1Layout, true, fixed_edits<7>(kNodeCard1Layout).edit.data(),
                         7) != nullptr);
  EXPECT_TRUE(fixed_plan(in, &kNodeCard2Layout, true, fixed_edits<4>(kNodeCard2Layout).edit.data(),
                         4) != nullptr);
  StreamInputUnit general("deck", std::make_unique<Pieces>("", 1));
  general.set_quick_ways(false);
  EXPECT_TRUE(fixed_plan(general, &kNodeCard2Layout, true,
                         fixed_edits<4>(kNodeCard2Layout).edit.data(), 4) == nullptr);
}

}  // namespace
}  // namespace nimbo
