// The messages of the deck, network and hydrology faults, written to the
// output unit from the values each fault carries. Every layout is quoted character
// for character as the program has always written it.
#pragma once

#include <string_view>

#include "deck/faults.hpp"
#include "format/unit.hpp"
#include "hydro/faults.hpp"
#include "network/faults.hpp"

namespace nimbo {

// ---- the deck

// What a card that cannot be read says. The run card's template has its
// leading blank, as it always had.
inline constexpr std::string_view kRunCardUnreadableLayout = " (' READ ERROR IN CARD 1')";
inline constexpr std::string_view kCurveUnreadableLayout = "(' READ ERROR IN CARD 2')";
inline constexpr std::string_view kCard3UnreadableLayout = "(' READ ERROR IN CARD 3 - NNODES')";
inline constexpr std::string_view kNodeCard1UnreadableLayout = "(' READ ERROR IN NODES - CARD 1')";
inline constexpr std::string_view kNodeCard2UnreadableLayout = "(' READ ERROR IN NODES - CARD 2')";

inline constexpr std::string_view kPointCountOutOfRangeLayout =
    "(' NUMBER OF POINTS ON RAINFALL INTENSITY-DURATION CURVE',  ' MUST BE BETWEEN',/,"
    "'  2 AND 100, RATHER THAN ',I5,' ENTERED',   /,' NIMBO PROGRAM STOPS.')";
inline constexpr std::string_view kCurveOutOfOrderLayout =
    "(' DURATION VALUES NOT IN ASCENDING ORDER OR INTENSITY',    ' VALUES NOT IN',/"
    "'  DESCENDING ORDER.  NIMBO PROGRAM STOPS.')";
// NNODES, ISUB.
inline constexpr std::string_view kTooManyPipesLayout =
    "(/' ONLY 600 NODES/SUBSYSTEM ALLOWED, BUT',I6,               ' INDICATED FOR SUBSYSTEM',I3,/,"
    "' PROGRAM OPERATION ',            'TERMINATED.')";
// C1 below zero makes the intensity come from the curve, but the curve cards
// are only in the deck when C1 or C2 is zero: with C2 nonzero the design
// would read a curve that was never given.
inline constexpr std::string_view kCurveNeverReadLayout =
    "(' C1 NEGATIVE SELECTS THE RAINFALL INTENSITY-DURATION CURVE,',/,"
    "'  BUT NO CURVE IS READ WHEN C2 IS NOT ZERO.  NIMBO PROGRAM STOPS.')";

// ---- the network

inline constexpr std::string_view kSameUpstreamLayout =
    "(//5X, 29HTHE SAME UPSTREAM NODE NUMBER,I4,3X,  8HON LINES,I4,3X,  9HAND LINES,I4)";
inline constexpr std::string_view kNoPipeLeavesLayout =
    "(//,5X, 63HIMPROPER CONNECTION OF NODES READ IN= NO UPSTREAM NODE FOR NODE,I5,/)";
// A route that comes back to a pipe already on it never reaches an outfall;
// followed as it stands the walk would never end.
inline constexpr std::string_view kClosedLoopLayout =
    "(//,5X,'IMPROPER CONNECTION OF NODES READ IN= CLOSED LOOP THROUGH NODE',I5,/)";
// The count shown is NLEV itself, and a route of 100 pipes passes, though
// the text names 99.
inline constexpr std::string_view kTooManyLevelsLayout =
    "(/' A TOTAL OF',I5,' PIPES SEPARATE THE MOST UPSTREAM ',     'MANHOLE',/"
    "'  FROM THE MOST DOWNSTREAM MANHOLE. ',                ' A MAXIMUM OF 99 ALLOWED. '/"
    "' PROGRAM TERMINATED SO THAT ',      'THIS SUBSYSTEM CAN BE FURTHER DIVIDED.')";
inline constexpr std::string_view kTooManyInLevelLayout =
    "(1X,I4,' MANHOLES, RATHER THAN THE PERMITTED MAXIMUM OF',    ' 100 MANHOLES, '/"
    "'  ARE SEPARATED FROM THE MOST DOWNSTREAM ',    'MANHOLE BY', I4,' PIPES.',/,"
    "' PROGRAM TERMINATED SO THIS ',      'SUBSYSTEM CAN BE FURTHER DIVIDED.')";

// ---- the hydrology

// Shows the length GL, not the slope that is zero.
inline constexpr std::string_view kZeroDivideByGLLayout =
    " (' PROGRAM STOP: ZERO DIVIDE BY GL:' , E9.3)";
// One numeric field for two values (T, then DUR(NPTS)): the two-line
// message is written twice, by reversion.
inline constexpr std::string_view kDurationExceededLayout =
    "(' DURATION VALUE OF ', F8.1,' ENCOUNTERED DURING ',        "
    "'CALCULATIONS EXCEEDS',/,'  MAXIMUM DURATION VALUE OF CURVE.',    "
    "'  NIMBO PROGRAM STOPS.')";
// J, DUR(J), K, DUR(K).
inline constexpr std::string_view kZeroDivideDurationsLayout =
    " (' ZERO DIVIDE/ DURATIONS OF:', I3, E9.3, I3,E9.3,          "
    "'     NIMBO PROGRAM STOPS.')";
// Upstream visit: TC(P), C3, P.
inline constexpr std::string_view kZeroDivideTccC3Layout =
    "(' PROGRAM STOP: ZERO DIVIDE TCC+C3,IX:',2E9.3, I6)";
// Upstream visit: QPEAK(P), P.
inline constexpr std::string_view kZeroDivideQpeakLayout =
    "(' PROGRAM STOP: ZERO DIVIDE: QPEAK,IX:', E9.3,I6)";
// Outfall visit: TC(P), C3, P.
inline constexpr std::string_view kZeroDivideOutfallLayout =
    "(' PROGRAM STOP:ZERO DIVIDE,TC,C3,IX ',2E9.3,I6)";
inline constexpr std::string_view kZeroDivideSLLayout =
    "(' PROGRAM STOP:ZERO DIVIDE:SL,I ', E9.3,I6)";
// Warning lines, each after two lines holding one blank; each ends the run.
inline constexpr std::string_view kZeroSlopeLayout =
    " (//5X,  9HFROM NODE,I4,4X,  7HTO NODE,I4,4X, 23HZERO SLOPE ON THIS PIPE)";
inline constexpr std::string_view kNegativeSlopeLayout =
    " (//5X,  9HFROM NODE,I4,4X,  7HTO NODE,I4,4X, 27HNEGATIVE SLOPE ON THIS PIPE)";
inline constexpr std::string_view kZeroDivideANNLayout =
    "(' PROGRAM STOP:ZERO DIVIDE: ANN,I ',E9.3,I6)";
inline constexpr std::string_view kZeroDivideSlopeQpeakLayout =
    "(' PROGRAM STOP:ZERO DIVIDE:SLOPE,QPEAK,I ',2E9.3,I6)";

// The message of a fault, to `out`. A run-time error of the arithmetic has
// none: it is raised, to end the run with the error report.
void write_fault(Unit& out, const DeckFault& fault);
void write_fault(Unit& out, const NetworkFault& fault);
void write_fault(Unit& out, const HydroFault& fault);

}  // namespace nimbo
