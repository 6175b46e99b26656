// Layout templates through whole transfers: what each item of the notation
// writes to a report file, reversion, the end-of-values rule, and the codes
// of malformed templates.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "format/transfer.hpp"
#include "support/cards.hpp"
#include "support/memory_platform.hpp"
#include "support/memory_report.hpp"

namespace nimbo {
namespace {

using Value = std::variant<std::int16_t, float, std::string>;

using Report = testing::MemoryReport;

void write_values(Unit& unit, std::string_view layout, const std::vector<Value>& values,
                  ErrorExit exit = ErrorExit::None) {
  Transfer t(unit, Direction::Write, layout, exit);
  for (const Value& v : values) std::visit([&](const auto& x) { t.put(x); }, v);
  t.end();
}

using testing::blanks;

struct WriteCase {
  const char* layout;
  std::vector<Value> values;
  std::string expected;  // the file's bytes
};

TEST(LayoutWrite, EachItemOfTheNotation) {
  const std::vector<WriteCase> cases = {
      {"(' CARD 1:',I5)", {std::int16_t{7}}, " CARD 1:    7\r\n"},
      {"(' TYPE ''Y'' FOR YES')", {}, " TYPE 'Y' FOR YES\r\n"},
      {" (40X, 5HABCDE)", {}, blanks(40) + "ABCDE\r\n"},
      {"(5H  a b)", {}, "  a b\r\n"},  // counted text keeps blanks and lower case
      {" (1X,130(1H*))", {}, " " + std::string(130, '*') + "\r\n"},
      {"(1x,i3,1 2X,I2)",
       {std::int16_t{5}, std::int16_t{6}},  // either case; blanks inside numbers
       "   5" + blanks(12) + " 6\r\n"},
      {" (//5X,  9HFROM NODE,I4,4X,  7HTO NODE,I4,4X, 23HZERO SLOPE ON THIS PIPE)",
       {std::int16_t{12}, std::int16_t{13}},
       " \r\n \r\n     FROM NODE  12    TO NODE  13    ZERO SLOPE ON THIS PIPE\r\n"},
      {"(' X',I5,/)",
       {std::int16_t{1}},
       " X    1\r\n \r\n"},  // a closing "/" leaves a line of one blank
      {"(/)", {}, " \r\n \r\n"},
      {"(A)", {std::string("\f")}, "\f\r\n"},  // the page-eject record
      {"(A3,A)", {std::string("ABCDE"), std::string("xy")}, "ABCxy\r\n"},
      {"(A6)", {std::string("ABC")}, "   ABC\r\n"},
      {"(A2)", {std::string("ABC")}, "AB\r\n"},  // w < n: the first w characters
      {"(A3)", {std::string()}, "   \r\n"},
      {"(3I2)", {std::int16_t{1}, std::int16_t{2}, std::int16_t{3}}, " 1 2 3\r\n"},
      {"(I2,I2)", {std::int16_t{-5}, std::int16_t{123}}, "-5**\r\n"},
  };
  for (const auto& c : cases) {
    Report r;
    write_values(*r.unit, c.layout, c.values);
    EXPECT_EQ(r.bytes(), c.expected) << c.layout;
  }
}

TEST(LayoutWrite, ValuesRunningOutAndReversion) {
  const std::vector<WriteCase> cases = {
      // Text up to the next data descriptor is still written.
      {"(' A',I2,' B',I2,' C')", {std::int16_t{1}}, " A 1 B\r\n"},
      // A repeated descriptor with repetitions left stops the scan at once.
      {"(' D:',2I3,' END')", {std::int16_t{1}}, " D:  1\r\n"},
      // Values beyond the template start a new record from the outer "(".
      {"(' D:',2I3)",
       {std::int16_t{1}, std::int16_t{2}, std::int16_t{3}, std::int16_t{4}, std::int16_t{5}},
       " D:  1  2\r\n D:  3  4\r\n D:  5\r\n"},
      // ... or from the last group directly inside the outer parentheses.
      {"(' H',2(' G',I2))",
       {std::int16_t{1}, std::int16_t{2}, std::int16_t{3}, std::int16_t{4}, std::int16_t{5}},
       " H G 1 G 2\r\n G 3 G 4\r\n G 5 G\r\n"},
      // A group that served no value is no reversion point.
      {"(' H',I2,2(' G'),' T')",
       {std::int16_t{1}, std::int16_t{2}},
       " H 1 G G T\r\n H 2 G G T\r\n"},
      {"(1X,2(1X,I3),I2)",
       {std::int16_t{1}, std::int16_t{2}, std::int16_t{3}, std::int16_t{4}},
       "    1   2 3\r\n   4 \r\n"},  // the group starts again: its 1X is written
  };
  for (const auto& c : cases) {
    Report r;
    write_values(*r.unit, c.layout, c.values);
    EXPECT_EQ(r.bytes(), c.expected) << c.layout;
  }
}

TEST(LayoutWrite, TrailingTextAfterTheLastValueOfAReal) {
  Report r;
  write_values(*r.unit, " (49X, 15HRETURN PERIOD =,F5.0,  6H YEARS)", {10.0f});
  EXPECT_EQ(r.bytes(), blanks(49) + "RETURN PERIOD =  10. YEARS\r\n");
}

TEST(LayoutWrite, TwoValuesThroughAOneFieldMessageWriteItTwice) {
  Report r;
  write_values(
      *r.unit,
      "(' DURATION VALUE OF ', F8.1,' ENCOUNTERED DURING ',        'CALCULATIONS EXCEEDS',/,"
      "'  MAXIMUM DURATION VALUE OF CURVE.',    '  NIMBO PROGRAM STOPS.')",
      {65.0f, 60.0f});
  const std::string tail =
      " ENCOUNTERED DURING CALCULATIONS EXCEEDS\r\n"
      "  MAXIMUM DURATION VALUE OF CURVE.  NIMBO PROGRAM STOPS.\r\n";
  EXPECT_EQ(r.bytes(), " DURATION VALUE OF     65.0" + tail + " DURATION VALUE OF     60.0" + tail);
}

TEST(LayoutWrite, LineHoldKeepsTheLineOpenForTheNextRecord) {
  Report r;
  write_values(*r.unit, "(' A'\\)", {});
  write_values(*r.unit, "(' B')", {});
  write_values(*r.unit, "(\\)", {});  // an empty held record at a line start is one blank
  EXPECT_EQ(r.bytes(), " A B\r\n ");
}

TEST(LayoutWrite, LongRecordsAreWrittenWhole) {
  Report r;
  write_values(*r.unit, "(130(1H=))", {});
  EXPECT_EQ(r.bytes(), std::string(130, '=') + "\r\n");

  // Records longer than the unit's whole block, after short ones and
  // before one that is held: every byte in its place.
  Report big;
  write_values(*big.unit, "(' A')", {});
  write_values(*big.unit, "(100000(1H-))", {});
  write_values(*big.unit, "(' B'\\)", {});
  write_values(*big.unit, "(70000(1H+))", {});
  EXPECT_EQ(big.bytes(),
            " A\r\n" + std::string(100000, '-') + "\r\n B" + std::string(70000, '+') + "\r\n");
}

// A template longer than the unit's cache keeps is read by its transfer:
// the same records, and the same error after the same text. Records longer
// than the transfer's own room move to the heap whole.
TEST(LayoutWrite, TemplatesTheCacheDoesNotKeepWriteTheSame) {
  const std::string pad(kMaxCachedLayout, ' ');
  Report kept, long_one;
  write_values(*kept.unit, "(' A',I3/' B',2F6.1)", {std::int16_t{7}, 1.5f, 2.5f});
  write_values(*long_one.unit, "(" + pad + "' A',I3/' B',2F6.1)", {std::int16_t{7}, 1.5f, 2.5f});
  EXPECT_EQ(long_one.bytes(), kept.bytes());

  Report r;
  int code = 0;
  try {
    write_values(*r.unit, "(' A'/" + pad + "' B',Q)", {}, ErrorExit::Armed);
  } catch (const TransferError& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 1205);
  EXPECT_EQ(r.bytes(), " A\r\n");

  Report wide;
  write_values(*wide.unit, "(700(1H-),I2)", {std::int16_t{12}});
  EXPECT_EQ(wide.bytes(), std::string(700, '-') + "12\r\n");
}

struct BadCase {
  const char* layout;
  Direction direction;
  int values;  // integer values passed
  int code;
};

TEST(LayoutErrors, MalformedTemplatesGiveTheirCodes) {
  const std::vector<BadCase> cases = {
      {"I5)", Direction::Write, 1, 1232},
      {"(I5", Direction::Write, 1, 1200},
      {"('ABC", Direction::Write, 0, 1200},
      {"(9HABC)", Direction::Write, 0, 1200},
      {"(I2,Q)", Direction::Write, 2, 1205},
      {"(0I2)", Direction::Write, 1, 1206},
      {"(I)", Direction::Write, 1, 1207},
      {"(I0)", Direction::Write, 1, 1208},
      {"(F5)", Direction::Write, 0, 1209},
      {"(F5.)", Direction::Write, 0, 1210},
      {"(A0)", Direction::Write, 0, 1213},
      {"(5HABCDE)", Direction::Read, 0, 1214},
      {"(H)", Direction::Write, 0, 1215},
      {"((((((((I2))))))))", Direction::Write, 1, 0},  // eight levels are allowed
      {"(((((((((I2)))))))))", Direction::Write, 1, 1221},
      {"(I2,3)", Direction::Write, 1, 1222},
      {"(3,I2)", Direction::Write, 1, 1223},
      {"(.5)", Direction::Write, 0, 1224},
      {"('X')", Direction::Read, 0, 1225},
      {"(3'X')", Direction::Write, 0, 1226},
      {"(3/)", Direction::Write, 0, 1227},
      {"(3\\)", Direction::Write, 0, 1228},
      {"('NO FIELD')", Direction::Write, 1, 1205},  // a value with no data descriptor to take it
  };
  for (const auto& c : cases) {
    testing::MemoryFileSystem fs;
    fs.files["in.dat"] = "1 2 3\r\n";
    std::unique_ptr<InputFile> in;
    fs.open_input("in.dat", in);
    StreamInputUnit input("in.dat", std::move(in));
    Report r;
    int code = 0;
    try {
      if (c.direction == Direction::Write) {
        Transfer t(*r.unit, Direction::Write, c.layout, ErrorExit::Armed);
        for (int i = 0; i < c.values; ++i) t.put(std::int16_t{1});
        t.end();
      } else {
        Transfer t(input, Direction::Read, c.layout, ErrorExit::Armed);
        std::int16_t v;
        for (int i = 0; i < c.values; ++i) t.get(v);
        t.end();
      }
    } catch (const TransferError& e) {
      code = e.code;
      EXPECT_EQ(e.cls, ErrorClass::DataFormat) << c.layout;
    }
    EXPECT_EQ(code, c.code) << c.layout;
  }
}

TEST(LayoutErrors, ValueAndDescriptorMustMatch) {
  struct Case {
    Value value;
    const char* layout;
    int code;
  };
  const std::vector<Case> cases = {
      {std::int16_t{1}, "(F5.0)", 1241},
      {1.0f, "(I5)", 1244},
      {std::string("A"), "(I5)", 1246},
  };
  for (const auto& c : cases) {
    Report r;
    int code = 0;
    try {
      write_values(*r.unit, c.layout, {c.value}, ErrorExit::Armed);
    } catch (const TransferError& e) {
      code = e.code;
    }
    EXPECT_EQ(code, c.code) << c.layout;
  }
}

TEST(LayoutErrors, UnarmedFailureEndsTheRunWithAReportNamingTheFile) {
  Report r;
  try {
    write_values(*r.unit, "(F5.0)", {std::int16_t{1}});
    FAIL() << "no end of run";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.kind, RunEnd::Kind::ErrorReport);
    EXPECT_EQ(end.status, kExitError);
    EXPECT_EQ(end.code, 1241);
    EXPECT_EQ(end.file, "out.rpt");
  }
}

}  // namespace
}  // namespace nimbo
