/*
 * Checks the printed report byte for byte: the pipe rows, the page header with its rainfall line,
 * the rule, the page eject and the remarks written from faults. Each test gives a fresh
 * ReportCapture to a writer and then compares either the raw bytes, where line ends matter, or the
 * split lines, where columns matter. The row tests share one sample pipe and one expected row, and
 * vary a single value or cut that row short. Column numbers in the tables count from 1, while
 * string offsets count from 0, so the tests subtract one when they cut out a field.
 */
#include "report/report.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "format/transfer.hpp"
#include "report/messages.hpp"
#include "support/cards.hpp"
#include "support/report_capture.hpp"

namespace nimbo {
namespace {

using testing::kEjectLine;
using testing::ReportCapture;

// One blank and 130 asterisks make 131 characters, two more than the longest pipe row.
const std::string kRule = " " + std::string(130, '*');

// The three heading lines must keep their inner runs of blanks: the header tests check their
// lengths (127, 129 and 129) and the starting column of the words in them.
const std::string kHeading1 =
    " MANHOLES    INVERT ELEVATIONS    PIPE     PIPE  CATCHMENT  RUNOFF  SUM CA   INLET   FLOW    "
    "PEAK    PIPE     PIPE     DIAMETER";
const std::string kHeading2 =
    " FROM  TO       UP      DOWN     LENGTH   SLOPE    AREA      COEFF            TIME   TIME    "
    "TIME    FLOW  CAPACITY   ORIG    NEW";
const std::string kHeading3 =
    "               (FT)     (FT)      (FT)            (ACRES)                    (MIN)  (MIN)   "
    "(MIN)   (CFS)    (CFS)    (IN)   (IN)";

using testing::blanks;

// The report row example: pipe 1 to 2, resized from 12 to 15 inches.
struct RowPipe {
  // Each test builds its own RowPipe, so changing a value in one, such as the manhole number,
  // cannot affect another row test.
  PipeTable pipes;
  RowPipe() {
    pipes.NNODES = 1;
    pipes.NFROM(1) = 1;
    pipes.NTO(1) = 2;
    pipes.ELUP(1) = 102.35f;
    pipes.ELDN(1) = 101.20f;
    pipes.SL(1) = 250.0f;
    pipes.AREA(1) = 2.5f;
    pipes.COEF(1) = 0.45f;
    // CA is AREA times COEF, 2.5 * 0.45 = 1.125, and appears in the row as 1.13. The table is
    // filled by hand, so a change to AREA or COEF needs CA changed with it.
    pipes.CA(1) = 1.125f;
    pipes.TI(1) = 12.34f;
    pipes.TF(1) = 1.23f;
    pipes.TC(1) = 12.34f;
    pipes.QPEAK(1) = 5.67f;
  }
};

// A pipe's design values: resized to `DNEW`, or kept when `resized` is false;
// resized with no DNEW when no standard size is large enough.
PipeDesign design(float SLOPE, float QCAP, float ORIG, std::optional<float> DNEW,
                  bool resized = true) {
  PipeDesign d;
  d.SLOPE = SLOPE;
  d.QCAP = QCAP;
  d.ORIG = ORIG;
  // The two flags give three row endings: resized with a DNEW prints the size, resized without one
  // prints asterisks, and not resized ends the row after ORIG.
  d.resized = resized;
  d.DNEW = DNEW;
  return d;
}

// The row is 129 characters: 122 up to the end of ORIG, then 7 for the new diameter. Other tests
// cut it at 122 or replace ten characters from offset 105, so any change to its spacing moves
// those checks too.
const std::string kExampleRow =
    "    1   2   102.3500  101.2000    250.0   .0046    2.50        .45    1.13   12.34   1.23   "
    "12.34    5.67      4.32    12.    15.";

TEST(ReportRow, ResizedPipeMatchesTheExampleByteForByte) {
  ReportCapture report;
  RowPipe row;
  WRITE_ROW(report.out(), row.pipes, 1, design(0.0046f, 4.32f, 12.0f, 15.0f));
  EXPECT_EQ(report.bytes(), kExampleRow + "\r\n");
  EXPECT_EQ(kExampleRow.size(), 129u);
}

TEST(ReportRow, PipeKeepingItsDiameterEndsAfterTheOrigColumn) {
  ReportCapture report;
  RowPipe row;
  // The last argument must be false here. With the default of true, an empty DNEW would mean that
  // no standard size fits, and the row would end in asterisks.
  WRITE_ROW(report.out(), row.pipes, 1, design(0.0046f, 4.32f, 12.0f, std::nullopt, false));
  // Nothing, not even blanks, follows the ORIG field at column 122.
  EXPECT_EQ(report.bytes(), kExampleRow.substr(0, 122) + "\r\n");
}

TEST(ReportRow, FieldsLandInTheirColumns) {
  ReportCapture report;
  RowPipe row;
  WRITE_ROW(report.out(), row.pipes, 1, design(0.0046f, 4.32f, 12.0f, 15.0f));
  const std::string line = report.lines().at(0);
  // {first column (1-based), width, text}
  struct Field {
    int column, width;
    const char* text;
  };
  // The fields adjoin without a gap, each column plus width giving the next column, from 1 to 123
  // + 7 - 1 = 129. A field that grows or shrinks therefore shows up in the ones after it as well.
  const Field fields[] = {
      {1, 2, "  "},
      {3, 3, "  1"},
      {6, 1, " "},
      {7, 3, "  2"},
      {10, 11, "   102.3500"},
      {21, 10, "  101.2000"},
      {31, 9, "    250.0"},
      {40, 8, "   .0046"},
      {48, 8, "    2.50"},
      {56, 11, "        .45"},
      {67, 8, "    1.13"},
      {75, 8, "   12.34"},
      {83, 7, "   1.23"},
      {90, 8, "   12.34"},
      {98, 8, "    5.67"},
      {106, 10, "      4.32"},
      {116, 7, "    12."},
      {123, 7, "    15."},
  };
  for (const Field& f : fields) {
    EXPECT_EQ(
        line.substr(static_cast<std::size_t>(f.column - 1), static_cast<std::size_t>(f.width)),
        f.text)
        << "field at column " << f.column;
  }
}

TEST(ReportRow, NumbersTooWideForTheirFieldShowAsterisksAndTheRestStands) {
  struct Case {
    // With two decimals, 1234567.00 fills the ten columns exactly, while 12345678.00 needs eleven
    // and turns into asterisks. Both values are below 2^24, so a float holds them exactly.
    float QCAP;
    const char* field;  // columns 106-115
  } const cases[] = {
      {12345678.0f, "**********"},
      {1234567.0f, "1234567.00"},
  };
  for (const Case& c : cases) {
    ReportCapture report;
    RowPipe row;
    WRITE_ROW(report.out(), row.pipes, 1, design(0.0046f, c.QCAP, 12.0f, 15.0f));
    const std::string line = report.lines().at(0);
    std::string expected = kExampleRow;
    // Offset 105 is column 106, where the capacity field starts. Each replacement text is ten
    // characters long, so the fields after it stay in place and must match unchanged.
    expected.replace(105, 10, c.field);
    EXPECT_EQ(line, expected) << c.QCAP;
  }
}

TEST(ReportRow, ManholeNumberAbove999OverflowsItsField) {
  ReportCapture report;
  RowPipe row;
  // 1000 needs four digits and the field has three, so three asterisks appear after the two
  // leading blanks. The TO number still stands in columns 7 to 9.
  row.pipes.NFROM(1) = 1000;
  WRITE_ROW(report.out(), row.pipes, 1, design(0.0046f, 4.32f, 12.0f, std::nullopt, false));
  EXPECT_EQ(report.lines().at(0).substr(0, 9), "  ***   2");
}

TEST(ReportRow, NoStandardSizeShowsSevenAsterisksInTheNewColumn) {
  ReportCapture report;
  RowPipe row;
  // Leaving out the last argument keeps resized true, which together with the empty DNEW selects
  // the asterisks.
  WRITE_ROW(report.out(), row.pipes, 1, design(0.0046f, 4.32f, 12.0f, std::nullopt));
  EXPECT_EQ(report.bytes(), kExampleRow.substr(0, 122) + "*******\r\n");
}

// The header of a curve deck with 7 points, subsystem 3 of 12 pipes.
TEST(ReportHeader, CurveDeckByteForByte) {
  ReportCapture report;
  RunCard card;
  // A zero C1 is enough to choose the curve line, even though C2 is 2. The return period is then
  // not printed.
  card.C1 = 0.0f;
  card.C2 = 2.0f;
  Curve curve;
  curve.NPTS = 7;
  WRITE_HEADER(report.out(), card, curve, 3, 12);
  const std::string expected = std::string("\f\r\n") +                                            //
                               kRule + "\r\n" +                                                   //
                               blanks(40) + "ESTIMATE THE STORM RUNOFF BY RATIONAL METHOD\r\n" +  //
                               blanks(49) + "NO POINTS ON RAINFALL CURVE:    7\r\n" +             //
                               blanks(49) + "SUBSYSTEM NO.   3\r\n" +                             //
                               blanks(49) + "TOTAL NO. OF NODES  12\r\n" +                        //
                               kRule + "\r\n" +                                                   //
                               kHeading1 + "\r\n" + kHeading2 + "\r\n" + kHeading3 + "\r\n" +     //
                               kRule + "\r\n";
  EXPECT_EQ(report.bytes(), expected);
}

TEST(ReportHeader, ElevenLinesInTheirColumns) {
  ReportCapture report;
  RunCard card;
  card.RETPER = 10.0f;
  // Both C1 and C2 are nonzero, so the fourth line shows the return period instead of the number
  // of curve points.
  card.C1 = 12.0f;
  card.C2 = 0.25f;
  Curve curve;
  WRITE_HEADER(report.out(), card, curve, 1, 250);
  const std::vector<std::string> lines = report.lines();
  // ASSERT stops the test here on a wrong count, since the checks below index up to lines[10].
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], kEjectLine);
  EXPECT_EQ(lines[1], kRule);
  EXPECT_EQ(lines[1].size(), 131u);
  EXPECT_EQ(lines[2].find("ESTIMATE"), 40u);  // column 41
  EXPECT_EQ(lines[2].size(), 84u);
  EXPECT_EQ(lines[3], blanks(49) + "RETURN PERIOD =  10. YEARS");
  EXPECT_EQ(lines[3].substr(64, 5), "  10.");  // columns 65-69
  EXPECT_EQ(lines[4], blanks(49) + "SUBSYSTEM NO.   1");
  // 49 blanks and 17 characters of text give 66. The node count line below has 22 characters after
  // the same indent, which gives 71.
  EXPECT_EQ(lines[4].size(), 66u);
  EXPECT_EQ(lines[5], blanks(49) + "TOTAL NO. OF NODES 250");
  EXPECT_EQ(lines[5].size(), 71u);
  EXPECT_EQ(lines[6], kRule);
  EXPECT_EQ(lines[7], kHeading1);
  EXPECT_EQ(lines[8], kHeading2);
  EXPECT_EQ(lines[9], kHeading3);
  EXPECT_EQ(lines[7].size(), 127u);
  EXPECT_EQ(lines[8].size(), 129u);
  EXPECT_EQ(lines[9].size(), 129u);
  EXPECT_EQ(lines[10], kRule);
}

TEST(ReportHeader, HeadingWordsStandOverTheirFields) {
  ReportCapture report;
  RunCard card;
  Curve curve;
  curve.NPTS = 2;
  WRITE_HEADER(report.out(), card, curve, 1, 1);
  const std::vector<std::string> lines = report.lines();
  ASSERT_EQ(lines.size(), 11u);
  struct Word {
    int line, column;  // heading line 1..3, first column (1-based)
    const char* text;
  } const words[] = {
      {1, 2, "MANHOLES"}, {1, 14, "INVERT"},    {1, 21, "ELEVATIONS"}, {1, 35, "PIPE"},
      {1, 44, "PIPE"},    {1, 50, "CATCHMENT"}, {1, 61, "RUNOFF"},     {1, 69, "SUM CA"},
      {1, 78, "INLET"},   {1, 86, "FLOW"},      {1, 94, "PEAK"},       {1, 102, "PIPE"},
      {1, 111, "PIPE"},   {1, 120, "DIAMETER"}, {2, 2, "FROM"},        {2, 8, "TO"},
      {2, 17, "UP"},      {2, 25, "DOWN"},      {2, 34, "LENGTH"},     {2, 43, "SLOPE"},
      {2, 52, "AREA"},    {2, 62, "COEFF"},     {2, 79, "TIME"},       {2, 86, "TIME"},
      {2, 94, "TIME"},    {2, 102, "FLOW"},     {2, 108, "CAPACITY"},  {2, 119, "ORIG"},
      {2, 127, "NEW"},    {3, 16, "(FT)"},      {3, 25, "(FT)"},       {3, 35, "(FT)"},
      {3, 51, "(ACRES)"}, {3, 78, "(MIN)"},     {3, 85, "(MIN)"},      {3, 93, "(MIN)"},
      {3, 101, "(CFS)"},  {3, 110, "(CFS)"},    {3, 119, "(IN)"},      {3, 126, "(IN)"},
  };
  for (const Word& w : words) {
    const std::string& line = lines[static_cast<std::size_t>(6 + w.line)];
    EXPECT_EQ(line.substr(static_cast<std::size_t>(w.column - 1), std::string(w.text).size()),
              w.text)
        << "heading line " << w.line << " column " << w.column;
  }
}

// The rainfall line: C1 or C2 zero means the deck carries a curve.
TEST(ReportHeader, RainfallLineFollowsC1AndC2) {
  struct Case {
    // The choice depends on zero, not on sign: -1 with 0.5 still prints the return period, while
    // -1 with 0 prints the curve line.
    float C1, C2;
    bool curve_line;
  } const cases[] = {
      {0.0f, 2.0f, true},  {12.0f, 0.0f, true},  {12.0f, 0.25f, false},
      {-1.0f, 0.0f, true}, {-1.0f, 0.5f, false}, {0.0f, 0.0f, true},
  };
  for (const Case& c : cases) {
    ReportCapture report;
    RunCard card;
    card.RETPER = 25.0f;
    card.C1 = c.C1;
    card.C2 = c.C2;
    Curve curve;
    curve.NPTS = 12;
    WRITE_HEADER(report.out(), card, curve, 2, 5);
    // Index 3 is the line after the page eject, the rule and the title.
    const std::string line = report.lines().at(3);
    EXPECT_EQ(line, blanks(49) + (c.curve_line ? "NO POINTS ON RAINFALL CURVE:   12"
                                               : "RETURN PERIOD =  25. YEARS"))
        << "C1 " << c.C1 << " C2 " << c.C2;
  }
}

TEST(ReportRule, BlankAndHundredThirtyAsterisks) {
  ReportCapture report;
  WRITE_RULE(report.out());
  EXPECT_EQ(report.bytes(), kRule + "\r\n");
}

TEST(ReportPageEject, FormFeedAloneOnItsLine) {
  ReportCapture report;
  // kPageEject is a single character with no terminating null, so the view needs its length of 1
  // given explicitly.
  write(report.out(), kPageEjectLayout, std::string_view(&kPageEject, 1));
  EXPECT_EQ(report.bytes(), "\f\r\n");
}

// The remarks on a pipe or a manhole: two lines holding a blank, then the
// remark, as the run writes them from the faults.
TEST(ReportWarningLines, TwoBlankLinesThenTheRemark) {
  struct Case {
    // The two fault families are separate types, so the outer variant lets one table hold both,
    // and the visit below picks the write_fault overload for the one held.
    std::variant<HydroFault, NetworkFault> fault;
    std::string line;
  } const cases[] = {
      {HydroFault{ZeroSlope{12, 13}},
       "     FROM NODE  12    TO NODE  13    ZERO SLOPE ON THIS PIPE"},
      {HydroFault{NegativeSlope{7, 0}},
       "     FROM NODE   7    TO NODE   0    NEGATIVE SLOPE ON THIS PIPE"},
      {NetworkFault{SameUpstream{7, 4, 9}},
       "     THE SAME UPSTREAM NODE NUMBER   7   ON LINES   4   AND LINES   9"},
  };
  // Lengths pair with the cases by index, so a new case needs its length added at the same
  // position. They check the expected text itself, catching a blank lost while editing the table.
  const std::size_t lengths[] = {60, 64, 69};
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    ReportCapture report;
    std::visit([&](const auto& f) { write_fault(report.out(), f); }, c.fault);
    // The first two lines hold one blank each and are not empty, so comparing with empty strings
    // would fail.
    EXPECT_EQ(report.lines(), (std::vector<std::string>{" ", " ", c.line}));
    EXPECT_EQ(c.line.size(), lengths[k]);
  }
}

}  // namespace
}  // namespace nimbo
