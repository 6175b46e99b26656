// Transfers by a template's plan against the same transfers walked by the
// scanner alone. A template longer than the unit's cache keeps gets no plan
// (what follows the outer ")" is never read, so blanks there change nothing
// else), which gives the scanner's walk of the very same template.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "format/fields_paths.hpp"
#include "format/scanner.hpp"
#include "format/transfer.hpp"
#include "support/memory_platform.hpp"
#include "support/memory_report.hpp"

namespace nimbo {
namespace {

std::string unplanned(std::string_view layout) {
  return std::string(layout) + std::string(kMaxCachedLayout, ' ');
}

// ------------------------------------------------------------------ writing

using Value = std::variant<std::int16_t, float, std::string>;

using Output = testing::MemoryReport;

// The bytes written by one transfer of `values`, then a second record to
// show where the first left the line, and the error code (0 for none).
std::string write_once(std::string_view layout, const std::vector<Value>& values) {
  Output out;
  int code = 0;
  try {
    Transfer t(*out.unit, Direction::Write, layout, ErrorExit::Armed);
    for (const Value& v : values) std::visit([&](const auto& x) { t.put(x); }, v);
    t.end();
  } catch (const TransferError& e) {
    code = e.code;
  }
  write(*out.unit, "(' NEXT')");
  return out.bytes() + "|" + std::to_string(code);
}

// Values of the kinds given, one letter each (I, F, A), from a spread of
// magnitudes and signs.
std::vector<Value> values_of(std::string_view kinds, std::mt19937& rng) {
  static const float kReals[] = {0.0f,      -0.0f,   0.5f,   0.125f,    2.675f,  -3.25f,
                                 9.996f,    102.35f, 1.0e9f, 12345.68f, 0.0078f, -0.001f,
                                 123456.0f, 1.0e-6f, 0.7f,   99.995f};
  std::vector<Value> v;
  for (const char k : kinds) {
    if (k == 'I') {
      v.emplace_back(static_cast<std::int16_t>(static_cast<int>(rng() % 2001) - 1000));
    } else if (k == 'F') {
      const float r = rng() % 3 == 0 ? kReals[rng() % std::size(kReals)]
                                     : std::ldexp(static_cast<float>(rng() % 100000) - 50000.0f,
                                                  static_cast<int>(rng() % 20) - 14);
      v.emplace_back(r);
    } else {
      v.emplace_back(std::string("TEXT").substr(0, rng() % 5));
    }
  }
  return v;
}

TEST(FieldPlans, WritesAreTheScannersWrites) {
  struct Case {
    const char* layout;
    const char* kinds;  // the values in order, the longest run tried
  };
  const std::vector<Case> cases = {
      // The program's own: a report row (15 or 16 values), the header lines,
      // the listing's echoes, a message with a value in it and one after it.
      {"(1X,2(1X,I3),F11.4,F10.4,F9.1,F8.4,F8.2,                     "
       "F11.2,F8.2,F8.2,F7.2,2F8.2,F10.2,2F7.0)",
       "IIFFFFFFFFFFFFFFFIIFFFF"},
      {" (49X, 15HRETURN PERIOD =,F5.0,  6H YEARS)", "FF"},
      {" (49X, 13HSUBSYSTEM NO.,I4,/49X, 18HTOTAL NO. OF NODES,I4)", "III"},
      {"(' CARD 1 - NODES',4I5,3F10.0)", "IIIIFFFIIIIF"},
      {"(' DURATIONS:',16F5.0)", "FFFFFFFFFFFFFFFFFFFFFFFF"},
      {"(' DURATION VALUE OF ', F8.1,' ENCOUNTERED DURING ',        "
       "'CALCULATIONS EXCEEDS',/,'  MAXIMUM DURATION VALUE OF CURVE.',    "
       "'  NIMBO PROGRAM STOPS.')",
       "FF"},
      {" (A1)", "A"},
      {" (1X,130(1H*))", ""},
      // Line holds, record ends among the fields, exponents, characters,
      // groups within groups, a reversion into a group.
      {"(' NAME: ',A8,' END'\\)", "AA"},
      {"(I3/F6.2,2X,I2/)", "IFIIF"},
      {"(2E9.3,1X,A,I2)", "FFAIFF"},
      {"(2(I2,3(F5.1,1X)),'|')", "IFFFIFFFIF"},
      {"(' H',I2,2(' G',F6.2))", "IFFIFFIFF"},
      {"(F20.9,F5.8,E12.4,F12.3)", "FFFFFF"},  // fields the quick writers decline
      // A value of the wrong kind for its field, inside the plan and past it.
      {"(I3,F6.2)", "FI"},
      {"(I3,F6.2)", "IFA"},
  };
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    const std::string kinds = c.kinds;
    for (std::size_t n = 0; n <= kinds.size(); ++n) {
      for (int round = 0; round < 20; ++round) {
        const std::vector<Value> values = values_of(std::string_view(kinds).substr(0, n), rng);
        ASSERT_EQ(write_once(c.layout, values), write_once(unplanned(c.layout), values))
            << c.layout << " with " << n << " values";
      }
    }
  }
}

// ------------------------------------------------------------------ reading

// An input that hands out its bytes a few at a time: lines straddle the
// unit's blocks, so transfers start without the line whole in the buffer.
struct Trickle final : InputFile {
  explicit Trickle(std::string bytes, std::size_t piece) : bytes(std::move(bytes)), piece(piece) {}
  long read(char* buffer, std::size_t n) override {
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

// Every value a run of reads gave, as text (bits of the reals), with the
// error code of a read that failed and what the next read found.
std::string read_all(std::string_view layout, const std::string& bytes, std::string_view kinds,
                     int reads, std::size_t piece) {
  StreamInputUnit unit("deck", std::make_unique<Trickle>(bytes, piece));
  std::string got;
  for (int r = 0; r < reads; ++r) {
    try {
      Transfer t(unit, Direction::Read, layout, ErrorExit::Armed);
      for (const char k : kinds) {
        if (k == 'I') {
          std::int16_t v = -1;
          t.get(v);
          got += std::to_string(v) + " ";
        } else if (k == 'A') {
          char chars[3];
          t.get(std::span<char>(chars));
          got += "[" + std::string(chars, sizeof chars) + "] ";
        } else {
          float v = -1.0f;
          t.get(v);
          got += std::to_string(std::bit_cast<std::uint32_t>(v)) + " ";
        }
      }
      t.end();
      got += "/ ";
    } catch (const TransferError& e) {
      got += "error " + std::to_string(e.code) + " / ";
    }
  }
  // Where the reading stands: the next line as characters.
  try {
    char rest[12];
    std::span<char> text(rest);
    read(unit, "(A)", ErrorExit::Armed, text);
    got += "next [" + std::string(rest, sizeof rest) + "]";
  } catch (const TransferError& e) {
    got += "next: error " + std::to_string(e.code);
  }
  return got;
}

TEST(FieldPlans, ReadsAreTheScannersReads) {
  struct Case {
    const char* layout;
    const char* kinds;
    int reads;
  };
  const std::vector<Case> cases = {
      {" (4I5,3F10.0)", "IIIIFFF", 3},  // the deck's node cards
      {" (4F10.0)", "FFFF", 3},
      {" (I5,4F5.0)", "IFFFF", 2},               // the run card
      {" (16F5.0)", "FFFFFFFFFFFFFFFFFFFF", 1},  // the curve: 16 to a line
      {" (I5)", "I", 4},
      {"(I2,3X,F4.0,2X,I3)", "IFI", 3},  // skips among the fields
      {"(2I3/I3)", "III", 2},            // a record end among them
      {"(I3,E8.0)", "IFIF", 2},          // values past the template
      {"(F6.2)", "F", 3},                // digits after the point
      {"(I3,2X)", "I", 3},               // a skip at the end
      {"(I3)", "F", 1},                  // the wrong kind for the field
      {"(I3,A4,I2)", "IAI", 3},          // characters: the scanner from there
  };
  // Full lines, short ones (ending inside a field, at its edge, before a
  // skip), empty ones, commas, tabs, signs and exponents, a carriage return
  // inside a line, line ends of both kinds, fields that do not convert, the
  // end-of-file mark and a last line without a line end.
  const std::vector<std::string> decks = {
      "    1    2   12  100  100.7347  100.0000     0.015\n"
      "     0.881     0.680     372.6    0.0427\n"
      "    3    1  114  196  101.1867  100.7847     0.013\r\n",
      "   12   3\n12\n\n   45    6.5 1.5-3  7\n",
      "1234567890123456789012345678901234567890\n 5,6,7,8\n\t1\t2.5\t\n 1E2 -3.5e1 +4\n",
      "  7  .5   8\r\n  9\r 10\r\n 11  12  13\n",
      "   1   2   3   4   5   6   7   8   9  10  11  12  13  14  15  16\n  17  18  19  20\n",
      "  1.5X  2\n 40000\n  3\n",
      "    5\n\x1a    6\n",
      "    5 x\x1a\n    6\n",    // the mark after the fields still ends the file
      " 1\x1a   2.5  3\n  4\n",  // the mark where a skip passes it ends the file too
      "  1  2  3",
  };
  for (const Case& c : cases) {
    for (const std::string& deck : decks) {
      for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{7}}) {
        EXPECT_EQ(read_all(c.layout, deck, c.kinds, c.reads, piece),
                  read_all(unplanned(c.layout), deck, c.kinds, c.reads, piece))
            << c.layout << " from [" << deck.substr(0, 30) << "] in pieces of " << piece;
      }
    }
  }
}

// The templates of the hot paths do have plans, whole: a report row of 16
// fields, and the two node cards; the curve's 16 fields to a line up to the
// reversion.
TEST(FieldPlans, TheProgramsRowsAndCardsArePlannedWhole) {
  const auto plan_of = [](std::string_view layout, bool input) {
    return plan_layout(compile_layout(layout, input), input);
  };
  const FieldPlan row = plan_of(
      "(1X,2(1X,I3),F11.4,F10.4,F9.1,F8.4,F8.2,F11.2,F8.2,F8.2,F7.2,2F8.2,F10.2,2F7.0)", false);
  ASSERT_EQ(row.steps.size(), 16u);
  EXPECT_EQ(row.text.substr(row.steps[0].text_at, row.steps[0].text_size), "  ");
  EXPECT_TRUE(row.ends[15].plain && row.ends[16].plain);
  EXPECT_EQ(plan_of(" (4I5,3F10.0)", true).steps.size(), 7u);
  EXPECT_EQ(plan_of(" (4F10.0)", true).steps.size(), 4u);
  const FieldPlan curve = plan_of(" (16F5.0)", true);
  EXPECT_EQ(curve.steps.size(), 16u);
  EXPECT_TRUE(curve.ends[16].plain);
  // Nothing to plan in a template that does not begin with "(".
  EXPECT_TRUE(plan_of("I5)", false).empty());
}

// ------------------------------------------------------------------ F fields

std::string fixed_two_ways(float value, int w, int d, bool& scaled) {
  char a[16 + kFieldSlack], b[16 + kFieldSlack];
  scaled = format_fixed_scaled(a, value, w, d);
  format_fixed_by_digits(b, value, w, d);
  if (scaled && std::memcmp(a, b, static_cast<std::size_t>(w)) != 0) {
    return "[" + std::string(a, static_cast<std::size_t>(w)) + "] by scaling, [" +
           std::string(b, static_cast<std::size_t>(w)) + "] by digits";
  }
  return {};
}

// Fw.d by scaling, where it takes a field, against the leading digits: the
// halves of every last place and their neighbours (where the 16-digit
// string might round otherwise), values near 10^7 in the field's units,
// the report's own kinds of value and a spread over all bit patterns.
TEST(FieldPlans, FixedFieldsByScalingAreTheDigitWays) {
  std::vector<float> values;
  std::mt19937 rng(17);
  for (int d = 0; d <= 8; ++d) {
    const double unit = std::pow(10.0, -d);
    for (int i = 0; i < 20000; ++i) {
      const double half = (static_cast<double>(rng() % 10'000'000) + 0.5) * unit;
      float f = static_cast<float>(half);
      for (int k = 0; k < 3; ++k) f = std::nextafter(f, 0.0f);
      for (int k = 0; k < 7; ++k) {
        values.push_back(f);
        values.push_back(-f);
        f = std::nextafter(f, INFINITY);
      }
    }
    float edge = static_cast<float>(9'999'999.0 * unit);
    for (int k = 0; k < 40; ++k) {
      values.push_back(edge);
      edge = std::nextafter(edge, INFINITY);
    }
  }
  for (std::uint32_t i = 0; i < (1u << 18); ++i)
    values.push_back(std::bit_cast<float>(i * 2654435761u));
  for (int i = 0; i < 100000; ++i) {
    const float u = static_cast<float>(rng() % 1000000) / 1e6f;
    values.insert(values.end(), {100 + u * 60, 0.002f + u * 0.02f, u * 50, u * 2500, -u * 9});
  }
  values.insert(values.end(), {0.0f, -0.0f, INFINITY, -INFINITY, NAN, 1.0e-45f, 3.4e38f});

  long scaled_fields = 0, fields = 0;
  int failures = 0;
  for (const float value : values) {
    const int w = 1 + static_cast<int>(rng() % 16);
    for (const int d : {0, 1, 2, 4, static_cast<int>(rng() % 9)}) {
      bool scaled = false;
      const std::string diff = fixed_two_ways(value, w, d, scaled);
      ++fields;
      scaled_fields += scaled;
      if (!diff.empty() && ++failures <= 10) {
        ADD_FAILURE() << "F" << w << "." << d << " of " << value << " (bits " << std::hex
                      << std::bit_cast<std::uint32_t>(value) << std::dec << "): " << diff;
      }
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(scaled_fields, fields / 2) << "scaling should take most fields";
}

// Iw the quick way against the field editor, for every 16-bit value in every
// width the quick way takes.
TEST(FieldPlans, QuickIntegerFieldsAreTheEditorsFields) {
  int failures = 0;
  for (int v = -32768; v <= 32767; ++v) {
    for (int w = 1; w <= 16; ++w) {
      char quick[16 + kFieldSlack], editor[16 + kFieldSlack];
      format_integer_quick(quick, static_cast<std::int16_t>(v), w);
      format_integer(editor, static_cast<std::int16_t>(v), w);
      if (std::memcmp(quick, editor, static_cast<std::size_t>(w)) != 0 && ++failures <= 10) {
        ADD_FAILURE() << "I" << w << " of " << v << ": ["
                      << std::string(quick, static_cast<std::size_t>(w)) << "], editor ["
                      << std::string(editor, static_cast<std::size_t>(w)) << "]";
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace nimbo
