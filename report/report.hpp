// The design report: the subsystem header, the column headings, one row per
// pipe and the closing rule. The messages of the faults are in
// report/messages.hpp.
//
// Every layout below is quoted character for character as the report has
// always been written, odd inner blanks included: the blank runs between
// items mean nothing to the scanner, the blanks inside apostrophes are text.
// On a report file each line begins with its carriage-control blank (column
// 1) and ends with CR LF; the page-eject record is a line holding the form
// feed alone.
#pragma once

#include <optional>
#include <string_view>

#include "deck/records.hpp"
#include "format/unit.hpp"
#include "hydro/design.hpp"

namespace nimbo {

// Page eject: one record whose only character is the form feed (code 12).
// Starts every subsystem and closes every run that ends through STOP_RUN.
inline constexpr char kPageEject = '\f';
inline constexpr std::string_view kPageEjectLayout = " (A1)";

// A blank and 130 asterisks: 131 characters on a report file.
inline constexpr std::string_view kAsteriskRule = " (1X,130(1H*))";

inline constexpr std::string_view kBannerLayout =
    " (40X, 44HESTIMATE THE STORM RUNOFF BY RATIONAL METHOD)";

// The rainfall line: the number of curve points when the deck carries a
// curve (C1 or C2 zero), otherwise the return period ("RETURN PERIOD =  10. YEARS").
inline constexpr std::string_view kCurveLineLayout = " (49X, 'NO POINTS ON RAINFALL CURVE:', I5)";
inline constexpr std::string_view kReturnPeriodLayout =
    " (49X, 15HRETURN PERIOD =,F5.0,  6H YEARS)";

// Two lines: ISUB, then NNODES.
inline constexpr std::string_view kSubsystemLayout =
    " (49X, 13HSUBSYSTEM NO.,I4,/49X, 18HTOTAL NO. OF NODES,I4)";

// Three heading lines of 127, 129 and 129 characters.
inline constexpr std::string_view kHeadingLayout =
    "(' MANHOLES    INVERT ELEVATIONS    PIPE     PIPE',          "
    "2X,'CATCHMENT  RUNOFF  SUM CA   INLET   FLOW',                    "
    "4X,'PEAK    PIPE     PIPE     DIAMETER',                          "
    "/,' FROM  TO',7X,'UP',6X,'DOWN',5X,'LENGTH   SLOPE',              "
    "4X,'AREA',6X,'COEFF',12X,'TIME   TIME    TIME',                   "
    "4X,'FLOW  CAPACITY',3X,'ORIG    NEW',                             "
    "/15X,'(FT)     (FT)',6X,'(FT)',12X,'(ACRES)',                     "
    "20X,'(MIN)  (MIN)   (MIN)   (CFS)    (CFS)',                      "
    "4X,'(IN)   (IN)')";

// One report row: 16 data descriptors. A pipe that keeps its diameter passes
// 15 values and the row ends after the ORIG field (column 122); a resized
// pipe passes 16 and the row is 129 characters.
inline constexpr std::string_view kRowLayout =
    "(1X,2(1X,I3),F11.4,F10.4,F9.1,F8.4,F8.2,                     "
    "F11.2,F8.2,F8.2,F7.2,2F8.2,F10.2,2F7.0)";

// The NEW value of a pipe that no standard size carries (required diameter
// above 120 inches). The row still gets all 16 fields and the run goes on;
// the NEW field must show seven asterisks. A finite value of 999999.5 or
// more needs at least eight positions in F7.0 ("1000000000." here), so the
// field writer fills the seven positions with asterisks, through the same
// row layout as every other row. (An infinity would show "*#INF**" instead.)
inline constexpr float kBeyondStandardSizes = 1.0e9f;

// The 11-line subsystem header, starting a new page.
void WRITE_HEADER(Unit& out, const RunCard& card, const Curve& curve, int ISUB, int NNODES);

// The row of pipe I from its design: SLOPE, QCAP and ORIG (DIAM x 12,
// inches), and the NEW field only for a resized pipe (kBeyondStandardSizes
// when no standard size is large enough).
void WRITE_ROW(Unit& out, const PipeTable& pipes, int I, const PipeDesign& design);

// The asterisk rule that closes a subsystem.
void WRITE_RULE(Unit& out);

}  // namespace nimbo
