// nimbo-design --check on small decks: every fault of each kind at its line
// and columns, the warnings, the stop the design run meets, the listing as
// text and as JSON, and the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "check/deck_check.hpp"
#include "cli/nimbo_design.hpp"
#include "support/cards.hpp"
#include "support/check_listing.hpp"
#include "support/memory_platform.hpp"
#include "support/trickle.hpp"

namespace nimbo::design {
namespace {

using testing::check_listing;
using testing::cols;
using testing::deck_of;
using testing::node1;
using testing::node2;
using testing::run_card;

// Six curve points, 5 to 30 minutes, on one card.
const std::string kCurveCard = "   5.  8.0  10.  6.5  15.  5.5  20.  5.0  25.  4.6  30.  4.2";

std::vector<std::string> shared_manholes() {
  // With the three constants after it at 0, the second field of the run card is the number of
  // curve points, so "6." calls for the six pairs of kCurveCard on the next line. The crowns are
  // the other source of warnings in this chain: each pipe starts at the invert where the one above
  // it ends, so there is no reverse step, but the design makes each lower pipe larger.
  std::vector<std::string> d = {run_card("2", "6.", "0.", "0.", "0."),
                                kCurveCard,
                                "    4",
                                node1("1", "2", "12", "300", "106.5", "105.5"),
                                node2(),
                                node1("2", "3", "15", "300", "105.5", "104.5"),
                                node2(),
                                node1("3", "4", "18", "300", "104.5", "103.5"),
                                node2(),
                                node1("4", "0", "18", "300", "103.5", "102.5"),
                                node2(),
                                "    9"};
  // The nine pipes must match the "    9" card just above; with fewer, the check would report a
  // deck that ends too early instead of the shared manholes.
  for (int k = 1; k <= 9; ++k) {
    // Pipes 4 and 9 leave manhole 7, pipes 6 and 8 leave manhole 3. The other five get 10 + k,
    // that is 11, 12, 13, 15 and 17, which meet neither 3 nor 7 nor one another. Manhole 3 also
    // has a pipe in subsystem 1, and the listing holds no fault for that: a manhole number is
    // compared within its own subsystem.
    const char* from = k == 4 || k == 9 ? "7" : k == 6 || k == 8 ? "3" : nullptr;
    // The null test has to come first, as a std::string cannot be made from a null pointer. Every
    // pipe drains to 0, the outfall, so none of them drains into another and the shared upstream
    // manholes are the one thing wrong with the subsystem.
    d.push_back(node1(from ? from : std::to_string(10 + k), "0"));
    d.push_back(node2());
  }
  return d;
}

// A deck and the whole listing the check must give for it. The listing is compared as one string,
// so a finding lost, added or out of order fails a case just as a wrong word does. Three later
// tests use the same type for tables of their own.
struct Case {
  const char* name;
  std::vector<std::string> cards;
  // Ends with the count line, which is there even when nothing was found. A count of one takes the
  // singular, as in "1 fault, 1 warning".
  const char* listing;
};

// Four tests walk this table, so a case added here has to hold in each: its listing word for word,
// one stop exactly when it has a fault that is not the review's own, findings in deck order, and
// the same listing however the deck is cut into reads.
const std::vector<Case>& cases() {
  // Built on the first call, when a test is already running, so the namespace-scope string
  // kCurveCard is set up by the time the cards copy it. The table then lives to the end of the
  // program, which keeps the returned reference valid for each caller.
  static const std::vector<Case> list = {
      // Crowns matched, a time of concentration of 5 minutes or more, flow
      // well clear of critical.
      {"a sound deck",
       {run_card(), "    2", node1("1", "2"), node2("2.0", "0.5", "300.", "0.002"),
        node1("2", "0", "24", "300", "101.9", "101."), node2("2.0", "0.5", "300.", "0.002")},
       "0 faults, 0 warnings\n"},
      {"no card at all",
       {},
       "deck.dat:1:1: the deck is empty: the run card is missing; the design run stops here\n"
       "1 fault, 0 warnings\n"},
      {"every unreadable field of both node cards",
       {run_card(), "    1", "   1O    0   18 24.5    105.5    102.5         x",
        node2("2.0", "0.5", "3OO.", "")},
       "deck.dat:3:1-5: NFROM: \"1O\" is not a whole number; the design run stops here\n"
       "deck.dat:3:16-20: length: \"24.5\" is not a whole number: an integer field takes no "
       "decimal point\n"
       "deck.dat:3:41-50: ANN: \"x\" is not a number\n"
       "deck.dat:4:21-30: GL: \"3OO.\" is not a number\n"
       "deck.dat:4:31-40: pipe 1 (subsystem 1): overland slope GS 0 is below 1e-06 in magnitude: "
       "the inlet time divides by it\n"
       "5 faults, 0 warnings\n"},
      {"every unreadable curve value",
       {run_card("2", "6.", "0.", "0.", "0."),
        "   5.  8.0  1O.  6.5  15.  5.5  20.  5.0  25.  4.6  3O.  4.2"},
       "deck.dat:2:11-15: DUR(2): \"1O.\" is not a number; the design run stops here\n"
       "deck.dat:2:51-55: DUR(6): \"3O.\" is not a number\n"
       "deck.dat:3:1: the deck ends before card 3 of subsystem 1 (NSUB is 2)\n"
       "3 faults, 0 warnings\n"},
      {"a curve out of order twice",
       {run_card("2", "6.", "0.", "0.", "0."),
        "   5.  8.0  10.  8.5   9.  5.5  20.  5.0  25.  4.6  30.  4.2", "    0", "    0"},
       "deck.dat:2:16-20: RINT(2): 8.5 is above RINT(1) = 8: the intensities must not increase; "
       "the design run stops here\n"
       "deck.dat:2:21-25: DUR(3): 9 is below DUR(2) = 10: the durations must not decrease\n"
       "2 faults, 0 warnings\n"},
      {"every zero and negative slope, and the roughness",
       {run_card(), "    3", node1("1", "2", "18", "300", "100.", "100."), node2(),
        node1("2", "3", "18", "300", "99.", "99.5"), node2(),
        node1("3", "0", "18", "300", "98.", "98.", "0."), node2()},
       "deck.dat:3:21-40: pipe 1 (subsystem 1): zero slope: ELUP 100 equals ELDN; the design run "
       "stops here\n"
       "deck.dat:5:21-40: pipe 2 (subsystem 1): negative slope: ELUP 99 lies below ELDN 99.5\n"
       "deck.dat:7:21-40: pipe 3 (subsystem 1): zero slope: ELUP 98 equals ELDN\n"
       "deck.dat:7:41-50: pipe 3 (subsystem 1): roughness ANN 0: the capacity divides by it\n"
       "4 faults, 0 warnings\n"},
      // The design run reports the pair whose first pipe comes first: 7 at
      // pipes 4 and 9, though pipe 8 shares manhole 3 earlier in the deck.
      // The curve starts at 5 minutes: the inlet times below it read its
      // extension (8.0 + (5 - 2.84) x 0.3 = 8.65 in/h).
      {"every shared upstream manhole", shared_manholes(),
       "deck.dat:4:1-5: warning: pipe 1 (subsystem 1): time of concentration 2.84 min is below the "
       "curve's first duration 5 min: its intensity 8.65 in/h comes from the curve's extension "
       "(its first point gives 8 in/h)\n"
       "deck.dat:4:1-5: warning: pipe 1 (1 → 2, subsystem 1): time of concentration 2.84 min is "
       "below the least of 5 min\n"
       "deck.dat:6:1-5: warning: pipe 2 (subsystem 1): time of concentration 3.30 min is below the "
       "curve's first duration 5 min: its intensity 8.51 in/h comes from the curve's extension "
       "(its first point gives 8 in/h)\n"
       "deck.dat:6:1-5: warning: pipe 2 (2 → 3, subsystem 1): time of concentration 3.30 min is "
       "below the least of 5 min\n"
       "deck.dat:6:21-30: warning: pipe 2 (2 → 3, subsystem 1): its crown 107.75 ft (ELUP 105.5 + "
       "27 in) lies 0.50 ft above the crown 107.25 ft of pipe 1, 1 → 2 (line 4), which drains into "
       "it: the crowns are not matched\n"
       "deck.dat:8:1-5: warning: pipe 3 (subsystem 1): time of concentration 3.66 min is below the "
       "curve's first duration 5 min: its intensity 8.40 in/h comes from the curve's extension "
       "(its first point gives 8 in/h)\n"
       "deck.dat:8:1-5: warning: pipe 3 (3 → 4, subsystem 1): time of concentration 3.66 min is "
       "below the least of 5 min\n"
       "deck.dat:8:21-30: warning: pipe 3 (3 → 4, subsystem 1): its crown 107.50 ft (ELUP 104.5 + "
       "36 in) lies 0.75 ft above the crown 106.75 ft of pipe 2, 2 → 3 (line 6), which drains into "
       "it: the crowns are not matched\n"
       "deck.dat:10:1-5: warning: pipe 4 (subsystem 1): time of concentration 4.01 min is below "
       "the curve's first duration 5 min: its intensity 8.30 in/h comes from the curve's extension "
       "(its first point gives 8 in/h)\n"
       "deck.dat:10:1-5: warning: pipe 4 (4 → outfall, subsystem 1): time of concentration 4.01 "
       "min is "
       "below the least of 5 min\n"
       "deck.dat:27:1-5: pipe 8 (subsystem 2) has the same upstream manhole 3 as pipe 6 (line 23)\n"
       "deck.dat:29:1-5: pipe 9 (subsystem 2) has the same upstream manhole 7 as pipe 4 (line 19); "
       "the design run stops here\n"
       "2 faults, 10 warnings\n"},
      {"every loop and dangling NTO",
       {run_card(), "    7", node1("1", "2"), node2(), node1("2", "1"), node2(), node1("3", "4"),
        node2(), node1("4", "5"), node2(), node1("5", "3"), node2(), node1("6", "77"), node2(),
        node1("8", "0"), node2()},
       "deck.dat:3:1-5: pipe 1 (subsystem 1) lies on a closed loop through manhole 1: its route "
       "runs through pipes 1, 2 "
       "and back to 1; the design run stops here\n"
       "deck.dat:7:1-5: pipe 3 (subsystem 1) lies on a closed loop through manhole 3: its route "
       "runs through pipes 3, 4, 5 "
       "and back to 3\n"
       "deck.dat:13:6-10: pipe 6 (subsystem 1) drains into manhole 77, from which no pipe leaves\n"
       "3 faults, 0 warnings\n"},
      // Pipe 3 gets no time of concentration of its own, as pipe 1 above it
      // has none; pipe 2's arrival alone already lies beyond the curve.
      {"every time of concentration beyond the curve",
       {run_card("1", "6.", "0.", "0.", "0."), kCurveCard, "    4", node1("1", "3"),
        node2("2.0", "0.5", "8000.", "0.01"), node1("2", "3", "18", "30000", "130.", "105.5"),
        node2("2.0", "0.5", "3500.", "0.01"), node1("3", "0"), node2(), node1("4", "0"),
        node2("2.0", "0.5", "9000.", "0.01")},
       "deck.dat:4:1-5: pipe 1 (subsystem 1): time of concentration 46.50223 min is at or beyond "
       "the curve's last duration 30 min; the design run stops here\n"
       "deck.dat:6:16-20: warning: pipe 2 (2 → 3, subsystem 1): length 30000 ft is above the "
       "longest reach of 300 ft between structures for a pipe of 24 in (resized from 18 in)\n"
       "deck.dat:8:1-5: pipe 3 (subsystem 1): time of concentration, at least 215.37643 min, is at "
       "or beyond the curve's last duration 30 min\n"
       "deck.dat:8:21-30: warning: pipe 3 (3 → outfall, subsystem 1): its upstream invert ELUP "
       "105.5 "
       "lies 3.00 ft above the downstream invert ELDN 102.5 of pipe 1, 1 → 3 (line 4), which "
       "drains into it: a reverse step\n"
       "deck.dat:10:1-5: pipe 4 (subsystem 1): time of concentration 50.916813 min is at or beyond "
       "the curve's last duration 30 min\n"
       "3 faults, 2 warnings\n"},
      {"blanks after the digits of the count",
       {run_card(), "3    ", node1("1", "0"), node2()},
       "deck.dat:2:1-5: warning: NNODES: \"3    \" reads as 30000, not 3: blanks after its digits "
       "count as zeros\n"
       "deck.dat:2:1-5: NNODES: subsystem 1 has 30000 pipes; at most 600 are allowed; the 2 cards "
       "after it are checked "
       "as node cards, up to the end of the deck; the design run stops here\n"
       "1 fault, 1 warning\n"},
      {"blanks after the digits of an area",
       {run_card(), "    1", node1("1", "0"), "25        0.5       300.      0.02"},
       "deck.dat:3:1-5: warning: pipe 1 (1 → outfall, subsystem 1): time of concentration 2.84 min "
       "is "
       "below the least of 5 min\n"
       "deck.dat:3:11-15: warning: pipe 1 (subsystem 1): the peak flow 9256313856.00 cfs needs a "
       "diameter of 40704.90 in, above the largest standard size, 120 in: no standard pipe carries "
       "it\n"
       "deck.dat:3:11-15: warning: pipe 1 (1 → outfall, subsystem 1): the peak flow 9256313856.00 "
       "cfs "
       "flows at 879484245.62 times its full capacity 10.52 cfs in the 18 in pipe: surcharged, "
       "under pressure\n"
       "deck.dat:3:21-40: warning: pipe 1 (subsystem 1): design velocity 5238002176.00 ft/s (peak "
       "flow 9256313856.00 cfs in the 18 in pipe, flowing full) is above 15 ft/s\n"
       "deck.dat:4:1-10: warning: AREA: \"25        \" reads as 2.5e+09, not 25: blanks after its "
       "digits count as zeros\n"
       "0 faults, 5 warnings\n"},
      {"a count that cannot be read: the check goes on at the next card 3",
       {run_card("2"), "   1O", node1("1", "0"), node2(), node1("2", "0", "18", "300", "1.", "1."),
        node2(), "    1", node1("5", "0", "18", "0"), node2()},
       "deck.dat:2:1-5: NNODES: \"1O\" is not a whole number; the 4 cards after it are checked as "
       "node cards, and the "
       "check goes on at line 7 as subsystem 2; the design run stops here\n"
       "deck.dat:5:21-40: pipe 2 (subsystem 1): zero slope: ELUP 1 equals ELDN\n"
       "deck.dat:8:16-20: pipe 1 (subsystem 2): length 0: the slope divides by it\n"
       "3 faults, 0 warnings\n"},
      {"a number of subsystems that cannot be read: every subsystem the deck holds",
       {run_card("x"), "    1", node1("1", "0", "18", "0"), node2(), "    1",
        node1("5", "0", "18", "300", "1.", "2."), node2()},
       "deck.dat:1:1-5: NSUB: \"x\" is not a whole number; the design run stops here\n"
       "deck.dat:3:16-20: pipe 1 (subsystem 1): length 0: the slope divides by it\n"
       "deck.dat:6:21-40: pipe 1 (subsystem 2): negative slope: ELUP 1 lies below ELDN 2\n"
       "3 faults, 0 warnings\n"},
      {"a missing node card 1",
       {run_card("2"), "    3", node1("1", "2"), node2(), node2(), node1("3", "0"), node2(),
        "    1", node1("5", "0", "18", "0"), node2()},
       "deck.dat:5:6-10: NTO: \"2.0\" is not a whole number: an integer field takes no decimal "
       "point; the card reads as "
       "a node card 2, so a card before it is missing or one too many; the rest of subsystem 1 is "
       "not checked, and the "
       "check goes on at line 8 with subsystem 2; the design run stops here\n"
       "deck.dat:5:16-20: length: \"0.5\" is not a whole number: an integer field takes no decimal "
       "point\n"
       "deck.dat:9:16-20: pipe 1 (subsystem 2): length 0: the slope divides by it\n"
       "3 faults, 0 warnings\n"},
      // A comma ends a field and the next one starts right after it.
      {"fields cut short by commas",
       {run_card(), "    1", "1,0,18,300,105.5,102.5,.013", "2.,.5,300.,0."},
       "deck.dat:4:12-21: pipe 1 (subsystem 1): overland slope GS 0 is below 1e-06 in magnitude: "
       "the inlet time divides "
       "by it; the design run stops here\n"
       "1 fault, 0 warnings\n"},
      {"the deck ends before a subsystem",
       {run_card("2"), "    1", node1("1", "0"), node2()},
       "deck.dat:3:1-5: warning: pipe 1 (1 → outfall, subsystem 1): time of concentration 2.84 min "
       "is "
       "below the least of 5 min\n"
       "deck.dat:5:1: the deck ends before card 3 of subsystem 2 (NSUB is 2); the design run stops "
       "here\n"
       "1 fault, 1 warning\n"},
      {"the deck ends within a pipe",
       {run_card(), "    2", node1("1", "2"), node2(), node1("2", "0")},
       "deck.dat:6:1: the deck ends before node card 2 of pipe 2 (subsystem 1, NNODES 2); the "
       "design run stops here\n"
       "1 fault, 0 warnings\n"},
      {"values the run takes but that are most likely slips",
       {run_card(), "    2", node1("1", "2", "24", "300", "106.", "100.", "0.13"),
        node2("2.0", "5.", "300.", "2."), node1("2", "0", "12", "300", "100.", "99.9", "0.013"),
        node2(), "", "  extra", "more"},
       "deck.dat:3:1-5: warning: pipe 1 (1 → 2, subsystem 1): time of concentration 0.48 min is "
       "below the least of 5 min\n"
       "deck.dat:3:41-50: pipe 1 (1 → 2, subsystem 1): roughness ANN 0.13 lies outside "
       "0.008..0.05, the range of sewer pipes (a decimal point slipped?); the run designs the pipe "
       "with it all the same\n"
       "deck.dat:4:11-20: pipe 1 (1 → 2, subsystem 1): runoff coefficient COEF 5 lies outside "
       "0..1: no area sheds more than the rain that falls on it, nor less than none; the run "
       "designs the pipe with it all the same\n"
       "deck.dat:4:31-40: warning: pipe 1 (subsystem 1): overland slope GS 2 is above 1 ft/ft (a "
       "decimal point left out?)\n"
       "deck.dat:5:1-5: warning: pipe 2 (2 → outfall, subsystem 1): time of concentration 2.84 min "
       "is "
       "below the least of 5 min\n"
       "deck.dat:5:11-15: warning: pipe 2 (2 → outfall, subsystem 1): diameter 78 in as designed "
       "(resized from 12 in) is smaller than the 90 in (resized from 24 in) of pipe 1, 1 → 2 (line "
       "3), which drains into it\n"
       "deck.dat:8:1-7: warning: 2 cards after the last subsystem are never read\n"
       "2 faults, 5 warnings\n"},
      // The velocity of the peak flow at its depth in the pipe as designed:
      // a trickle in a flat 36 in pipe (0.37 cfs flows 0.09 of its diameter
      // deep), and a steep pipe resized to 18 in. 180 in is no standard size.
      {"velocities at the design flow and a diameter above the standard sizes",
       {run_card(), "    3", node1("1", "2", "36", "300", "100.3", "100.0"), node2("0.1", "0.5"),
        node1("2", "3", "12", "300", "130.", "100."), node2("30.", "0.9"),
        node1("3", "0", "180", "300", "99.", "98."), node2()},
       "deck.dat:3:1-5: warning: pipe 1 (1 → 2, subsystem 1): time of concentration 2.84 min is "
       "below the least of 5 min\n"
       "deck.dat:3:21-40: warning: pipe 1 (subsystem 1): design velocity 1.14 ft/s (peak flow 0.37 "
       "cfs in the 36 in pipe at a depth of 0.09 of its diameter) is below 2 ft/s: not "
       "self-cleansing\n"
       "deck.dat:5:11-15: warning: pipe 2 (2 → 3, subsystem 1): diameter 18 in as designed "
       "(resized from 12 in) is smaller than the 36 in of pipe 1, 1 → 2 (line 3), which drains "
       "into it\n"
       "deck.dat:5:21-40: warning: pipe 2 (subsystem 1): design velocity 20.46 ft/s (peak flow "
       "23.75 cfs in the 18 in pipe at a depth of 0.62 of its diameter) is above 15 ft/s\n"
       "deck.dat:5:21-30: warning: pipe 2 (2 → 3, subsystem 1): its crown 131.50 ft (ELUP 130 + 18 "
       "in) lies 28.50 ft above the crown 103.00 ft of pipe 1, 1 → 2 (line 3), which drains into "
       "it: the crowns are not matched\n"
       "deck.dat:5:21-30: warning: pipe 2 (2 → 3, subsystem 1): its upstream invert ELUP 130 lies "
       "30.00 ft above the downstream invert ELDN 100 of pipe 1, 1 → 2 (line 3), which drains into "
       "it: a reverse step\n"
       "deck.dat:7:11-15: warning: pipe 3 (subsystem 1): diameter 180 in is above the largest "
       "standard size, 120 in (a field typed a column off?)\n"
       "deck.dat:7:21-40: warning: pipe 3 (3 → outfall, subsystem 1): Froude number 1.06 at the "
       "normal "
       "depth (0.07 of the 180 in pipe) lies within 0.9..1.1: near-critical flow, its surface "
       "unstable\n"
       "deck.dat:7:21-30: warning: pipe 3 (3 → outfall, subsystem 1): its crown 114.00 ft (ELUP 99 "
       "+ 180 "
       "in) lies 12.50 ft above the crown 101.50 ft of pipe 2, 2 → 3 (line 5), which drains into "
       "it: the crowns are not matched\n"
       "0 faults, 9 warnings\n"},
      {"a formula that fails at the first peak flow",
       {run_card("1", "-10."), "    1", node1("1", "0"), node2()},
       "deck.dat:1:6-10: RETPER: -10 raised to C2 = 0.2 in the intensity formula is run-time error "
       "2133, negative REAL "
       "to REAL power at the first peak flow; the design run stops here\n"
       "1 fault, 0 warnings\n"},
      {"a formula that is never used",
       {run_card("1", "-10."), "    0"},
       "deck.dat:1:6-10: warning: RETPER: -10 raised to C2 = 0.2 in the intensity formula is "
       "run-time error 2133, "
       "negative REAL to REAL power at the first peak flow if a subsystem had a pipe\n"
       "0 faults, 1 warning\n"},
      {"a line end in the middle of a run card",
       {"    1  10.  60.\r 0.2  10.", "    0"},
       "deck.dat:1:16: warning: control character 13 in column 16: the reader takes it as an "
       "ordinary character of the card\n"
       "deck.dat:1:16-20: C2: \"\\r 0.2\" is not a number; whether curve cards follow cannot be "
       "told, so the rest of "
       "the deck is not checked; the design run stops here\n"
       "1 fault, 1 warning\n"},
      // A tab is one blank column: "1\t" in an I5 field is 10, the pipe's
      // diameter 18 shifted one field left of where an editor shows it.
      {"a tab and another control character inside cards",
       {run_card(), "    1", "    1    0\t  18  300    105.50    102.50     0.013",
        node2() + "\a\a"},
       "deck.dat:3:1-5: warning: pipe 1 (1 → outfall, subsystem 1): time of concentration 2.84 min "
       "is "
       "below the least of 5 min\n"
       "deck.dat:3:11: warning: a tab in column 11: the reader takes it as one blank column (a "
       "zero when it follows digits), so the fields after it are not where an editor shows them\n"
       "deck.dat:4:41: warning: control character 7 in column 41: the reader takes it as an "
       "ordinary character of the card (1 more on the line)\n"
       "0 faults, 3 warnings\n"},
      // With nothing typed after it, a tab moves no field.
      {"tabs after the last field of a card",
       {run_card() + "\t", "    1\t \t", node1("1", "0"), node2()},
       "deck.dat:1:26: warning: a tab in column 26: the reader takes it as one blank column (a "
       "zero when it follows digits)\n"
       "deck.dat:2:6: warning: a tab in column 6: the reader takes it as one blank column (a zero "
       "when it follows digits) (1 more on the line)\n"
       "deck.dat:3:1-5: warning: pipe 1 (1 → outfall, subsystem 1): time of concentration 2.84 min "
       "is "
       "below the least of 5 min\n"
       "0 faults, 3 warnings\n"},
      // A pipe nothing drains into carries its own AREA x COEF alone: the
      // one of them that is 0 is the fault's field. With both 0 the fault
      // stays at NFROM.
      {"a zero peak flow at the field that makes it",
       {run_card("3"), "    2", node1("1", "2"), node2("0."), node1("2", "0"), node2(), "    2",
        node1("5", "6"), node2("2.", "0."), node1("6", "0"), node2(), "    2", node1("7", "8"),
        node2("0.", "0."), node1("8", "0"), node2()},
       "deck.dat:3:1-5: warning: pipe 1 (1 → 2, subsystem 1): time of concentration 2.84 min is "
       "below the least of 5 min\n"
       "deck.dat:4:1-10: pipe 1 (subsystem 1): peak flow 0 cfs: the flow time divides by it; the "
       "design run stops here\n"
       "deck.dat:5:21-30: warning: pipe 2 (2 → outfall, subsystem 1): its upstream invert ELUP "
       "105.5 "
       "lies 3.00 ft above the downstream invert ELDN 102.5 of pipe 1, 1 → 2 (line 3), which "
       "drains into it: a reverse step\n"
       "deck.dat:8:1-5: warning: pipe 1 (5 → 6, subsystem 2): time of concentration 2.84 min is "
       "below the least of 5 min\n"
       "deck.dat:9:11-20: pipe 1 (subsystem 2): peak flow 0 cfs: the flow time divides by it\n"
       "deck.dat:10:21-30: warning: pipe 2 (6 → outfall, subsystem 2): its upstream invert ELUP "
       "105.5 "
       "lies 3.00 ft above the downstream invert ELDN 102.5 of pipe 1, 5 → 6 (line 8), which "
       "drains into it: a reverse step\n"
       "deck.dat:13:1-5: pipe 1 (subsystem 3): peak flow 0 cfs: the flow time divides by it\n"
       "deck.dat:13:1-5: warning: pipe 1 (7 → 8, subsystem 3): time of concentration 2.84 min is "
       "below the least of 5 min\n"
       "deck.dat:15:21-30: warning: pipe 2 (8 → outfall, subsystem 3): its upstream invert ELUP "
       "105.5 "
       "lies 3.00 ft above the downstream invert ELDN 102.5 of pipe 1, 7 → 8 (line 13), which "
       "drains into it: a reverse step\n"
       "3 faults, 6 warnings\n"},
      // Under a C3 of 0 (a curve's) the time of a pipe nothing drains into
      // is its inlet time, 0 exactly when its overland length GL is: above
      // another pipe and at the outfall.
      {"a zero time of concentration at the overland length",
       {run_card("2", "6.", "0.", "0.", "0."), kCurveCard, "    2", node1("1", "2"),
        node2("2.0", "0.5", "0."), node1("2", "0"), node2(), "    1", node1("3", "0"),
        node2("2.0", "0.5", "0.")},
       "deck.dat:5:21-30: pipe 1 (subsystem 1): time of concentration 0 min plus C3 = 0 is zero: "
       "the peak flow divides by it; the design run stops here\n"
       "deck.dat:6:21-30: warning: pipe 2 (2 → outfall, subsystem 1): its upstream invert ELUP "
       "105.5 "
       "lies 3.00 ft above the downstream invert ELDN 102.5 of pipe 1, 1 → 2 (line 4), which "
       "drains into it: a reverse step\n"
       "deck.dat:10:21-30: pipe 1 (subsystem 2): time of concentration 0 min plus C3 = 0 is zero "
       "at the outfall: the peak flow divides by it\n"
       "2 faults, 1 warning\n"},
  };
  return list;
}

// The name passed to check_listing heads each finding, so "deck.dat" here must be the prefix typed
// in the table. EXPECT instead of ASSERT lets the other cases run after one has failed, and the
// case's name tells which one it was.
TEST(Check, EveryFaultAtItsLineAndColumns) {
  for (const Case& c : cases()) {
    EXPECT_EQ(check_listing("deck.dat", deck_of(c.cards)), c.listing) << c.name;
  }
}

TEST(Check, LinesEndAtLineFeedAloneAndTheDeckAtCode26) {
  const std::string cards =
      run_card("1") + "\n    1\n" + node1("1", "0", "18", "0") + "\n" + node2() + "\n";
  EXPECT_EQ(check_listing("d", cards),
            "d:3:16-20: pipe 1 (subsystem 1): length 0: the slope divides by it; the design run "
            "stops here\n"
            "1 fault, 0 warnings\n");
  // Code 26 ends the file: what follows it is never read.
  const std::string cut = run_card("2") + "\r\n    0\r\n\x1a    1\r\n";
  EXPECT_EQ(
      check_listing("d", cut),
      "d:3:1: the deck ends before card 3 of subsystem 2 (NSUB is 2); the design run stops here\n"
      "1 fault, 0 warnings\n");
}

TEST(Check, OnlyOneFaultIsMarkedAsTheStop) {
  for (const Case& c : cases()) {
    int faults = 0, stops = 0;
    // The loop binds to a data member of the listing that check_findings returns, which keeps the
    // whole temporary alive until the loop ends. If findings became a function returning a
    // reference, the listing could be gone before the first pass, and it would have to be held in
    // a variable first.
    for (const CheckFinding& f : check_findings(deck_of(c.cards)).findings) {
      // The review's own faults are designed all the same: never the stop.
      faults += f.severity == CheckFinding::Severity::Fault && !f.review_only;
      // Adds 0 or 1 for each finding, warnings included, so a warning wrongly marked as the stop
      // also spoils the total.
      stops += f.stops_design;
      // Checked on each finding because the totals alone could hide a swap: with the mark on a
      // review fault instead of on the real one, stops would still be 1.
      EXPECT_FALSE(f.review_only && f.stops_design) << c.name;
    }
    // A deck with such a fault has exactly one stop, and one without has none. The case of the
    // likely slips shows the second: its listing counts 2 faults, a roughness of 0.13 and a runoff
    // coefficient of 5, but both are the review's own, so faults stays 0 here and no finding may
    // carry the mark.
    EXPECT_EQ(stops, faults > 0 ? 1 : 0) << c.name;
  }
}

// Deck order means by line and then by first column. The last column has no say: in the case of
// the velocities, 7:21-40 comes before 7:21-30.
TEST(Check, FindingsAreInDeckOrder) {
  for (const Case& c : cases()) {
    const std::vector<CheckFinding> f = check_findings(deck_of(c.cards)).findings;
    // Starting at 1 gives each finding a neighbour before it, and a listing of none or one passes
    // without a comparison.
    for (std::size_t i = 1; i < f.size(); ++i) {
      EXPECT_TRUE(f[i - 1].line < f[i].line ||
                  (f[i - 1].line == f[i].line && f[i - 1].first_column <= f[i].first_column))
          << c.name << " at " << i;
    }
  }
}

// The text of columns() stands after the line number in the text listing and is the "columns"
// value in JSON, so its three shapes are part of both formats: a single number when first and last
// are equal, a range with a hyphen, and nothing for 0.
TEST(Check, ColumnsOfOneColumnAndOfNone) {
  CheckFinding f;
  f.first_column = 7;
  f.last_column = 7;
  EXPECT_EQ(f.columns(), "7");
  f.last_column = 12;
  EXPECT_EQ(f.columns(), "7-12");
  // Columns of 0 mean that the finding has no place within a line, as for a deck that cannot be
  // read. The result must then be empty, not "0", or the listing would name a column that does not
  // exist.
  f.first_column = f.last_column = 0;
  EXPECT_EQ(f.columns(), "");
}

// JSON carries the same findings as the text, one object to a line, but drops the file name and
// the closing count and gives the severity as a word of its own. The stop still shows only in the
// message, in the same words as in the text.
TEST(Check, JsonHoldsTheSameFindings) {
  const std::string deck =
      deck_of({run_card(), "    2", node1("1", "2", "18", "300", "105.5", "102.5", "0.007"),
               cols({{"\"1\\2\"", 10}, {"0.5", 10}, {"300.", 10}, {"0.02", 10}}), node1("2", "0"),
               node2()});
  // The area is escaped twice. The message quotes the field and puts a backslash before each quote
  // and backslash in it, and JSON then escapes that text once more. The string literal here adds a
  // third layer, which is why a single backslash of the card is written as eight. The arrows are
  // written as they are, not as escapes.
  EXPECT_EQ(
      check_listing("d", deck, true),
      "[\n"
      "  {\"line\": 3, \"columns\": \"41-50\", \"severity\": \"fault\", \"message\": \"pipe 1 (1 → "
      "2, subsystem 1): roughness ANN 0.007 lies outside 0.008..0.05, the range of sewer pipes (a "
      "decimal point slipped?); the run designs the pipe with it all the same\"},\n"
      "  {\"line\": 4, \"columns\": \"1-10\", \"severity\": \"fault\", \"message\": \"AREA: "
      "\\\"\\\\\\\"1\\\\\\\\2\\\\\\\"\\\" is not a number; the design run stops here\"},\n"
      "  {\"line\": 5, \"columns\": \"21-30\", \"severity\": \"warning\", \"message\": \"pipe 2 (2 "
      "→ outfall, subsystem 1): its upstream invert ELUP 105.5 lies 3.00 ft above the downstream "
      "invert "
      "ELDN 102.5 of pipe 1, 1 → 2 (line 3), which drains into it: a reverse step\"}\n"
      "]\n");
  // Nothing found gives an empty array on one line, not an empty output and not a count, so a
  // program reading the listing gets valid JSON in this case too. The overland slope of 0.002
  // keeps the inlet time from falling below 5 minutes; the slope node2 gives by itself would add a
  // warning.
  EXPECT_EQ(check_listing("d",
                          deck_of({run_card(), "    1", node1("1", "0"),
                                   node2("2.0", "0.5", "300.", "0.002")}),
                          true),
            "[]\n");
}

// The listing a check writes to standard output, and how it ends.
struct Checked {
  // Holds the exit status and listing_failed. The second is needed because status 2 has two
  // causes, a deck that cannot be read and a listing that cannot be written, and the status alone
  // does not tell them apart.
  CheckEnd end;
  std::string out;
};
// Goes through the check_deck overload that opens the deck by name in the given file system, so a
// file that is not there is reported by the check itself. The stream tests further down use the
// other overload, which takes an input already open.
Checked check_file(nimbo::testing::MemoryFileSystem& fs, const std::string& name,
                   bool json = false) {
  // A fresh console for each call keeps the output of one deck out of the next one's comparison.
  nimbo::testing::ScriptedConsole console;
  const CheckEnd end = check_deck(fs, name, json, console);
  return {end, console.out};
}

// The status follows from the worst thing that happened: 0 with no fault, whether or not there are
// warnings, 1 with at least one fault, 2 when the deck cannot be read. A fault of the review
// counts as a fault here although the run would design the pipe, and asking for JSON leaves the
// status as it is.
TEST(Check, ExitStatusAndOutputOfTheDeckFile) {
  nimbo::testing::MemoryFileSystem fs;
  // The four decks differ in one field each. good.dat has an overland slope of 0.002 and so no
  // warning; short.dat takes the default slope and comes to 2.84 minutes, below the least of 5;
  // slip.dat adds a roughness of 0.007 to that; bad.dat has a length of 0, which stops the run.
  // There is no none.dat, which makes it the unreadable one.
  fs.files["good.dat"] =
      deck_of({run_card(), "    1", node1("1", "0"), node2("2.0", "0.5", "300.", "0.002")});
  fs.files["bad.dat"] = deck_of({run_card(), "    1", node1("1", "0", "18", "0"), node2()});
  fs.files["short.dat"] = deck_of({run_card(), "    1", node1("1", "0"), node2()});
  fs.files["slip.dat"] = deck_of(
      {run_card(), "    1", node1("1", "0", "18", "300", "105.5", "102.5", "0.007"), node2()});
  struct Row {
    const char* deck;
    bool json;
    int status;
    const char* out;
  };
  const Row rows[] = {
      {"good.dat", false, 0, "0 faults, 0 warnings\n"},
      // A warning alone passes; a roughness out of range is a fault of the
      // review, which the run designs all the same.
      {"short.dat", false, 0,
       "short.dat:3:1-5: warning: pipe 1 (1 → outfall, subsystem 1): time of concentration 2.84 "
       "min is "
       "below the least of 5 min\n"
       "0 faults, 1 warning\n"},
      {"slip.dat", false, 1,
       "slip.dat:3:1-5: warning: pipe 1 (1 → outfall, subsystem 1): time of concentration 2.84 min "
       "is "
       "below the least of 5 min\n"
       "slip.dat:3:41-50: pipe 1 (1 → outfall, subsystem 1): roughness ANN 0.007 lies outside "
       "0.008..0.05, the range of sewer pipes (a decimal point slipped?); the run designs the pipe "
       "with it all the same\n"
       "1 fault, 1 warning\n"},
      {"bad.dat", false, 1,
       "bad.dat:3:16-20: pipe 1 (subsystem 1): length 0: the slope divides by it; the design "
       "run stops here\n"
       "1 fault, 0 warnings\n"},
      {"bad.dat", true, 1,
       "[\n  {\"line\": 3, \"columns\": \"16-20\", \"severity\": \"fault\", \"message\": "
       "\"pipe 1 (subsystem 1): "
       "length 0: the slope divides by it; the design run stops here\"}\n]\n"},
      {"none.dat", false, 2,
       "none.dat: the deck cannot be read: File not found (error 1032)\n1 fault, 0 warnings\n"},
      {"none.dat", true, 2,
       "[\n  {\"line\": 0, \"columns\": \"\", \"severity\": \"fault\", \"message\": "
       "\"the deck cannot be read: File not found (error 1032)\"}\n]\n"},
  };
  for (const Row& r : rows) {
    const Checked c = check_file(fs, r.deck, r.json);
    EXPECT_EQ(c.end.status, r.status) << r.deck;
    // Stays false for none.dat as well: its status of 2 comes from the deck, while the listing
    // that says so was written in full.
    EXPECT_FALSE(c.end.listing_failed) << r.deck;
    EXPECT_EQ(c.out, r.out) << r.deck;
  }
}

// Fields the line does not reach keep their card columns; a comma still
// moves the fields after it.
TEST(Check, FieldsPastTheEndOfALineKeepTheirCardColumns) {
  // A field the line does not reach reads as 0, and that value is then judged like a typed one. In
  // the comma case each comma ends its field early: "1," and "0," take two columns each, so "18"
  // starts at column 5 and its field of five runs to 9. The length follows at 10-14, the two
  // levels of ten columns at 15-34, and ANN at 35-44, the columns the listing names.
  const Case short_lines[] = {
      {"a node card 1 that ends after the length",
       {run_card(), "    1", "    1    0   18  300", node2()},
       "deck.dat:3:21-40: pipe 1 (subsystem 1): zero slope: ELUP 0 equals ELDN; the design run "
       "stops here\n"
       "deck.dat:3:41-50: pipe 1 (subsystem 1): roughness ANN 0: the capacity divides by it\n"
       "2 faults, 0 warnings\n"},
      {"a node card 2 that ends after the area",
       {run_card(), "    1", node1("1", "0"), "      2.00"},
       "deck.dat:4:31-40: pipe 1 (subsystem 1): overland slope GS 0 is below 1e-06 in magnitude: "
       "the inlet time divides by it; the design run stops here\n"
       "1 fault, 0 warnings\n"},
      {"a run card that ends within NSUB",
       {"  1"},
       "deck.dat:1:6-10: RETPER: 0 makes 0 curve points; the curve takes 2 to 100, and the rest "
       "of the deck is not checked; the design run stops here\n"
       "1 fault, 0 warnings\n"},
      {"a line cut short by commas",
       {run_card(), "    1", "1,0,18", node2()},
       "deck.dat:3:10-14: pipe 1 (subsystem 1): length 0: the slope divides by it; the design "
       "run stops here\n"
       "deck.dat:3:35-44: pipe 1 (subsystem 1): roughness ANN 0: the capacity divides by it\n"
       "2 faults, 0 warnings\n"},
  };
  for (const Case& c : short_lines) {
    EXPECT_EQ(check_listing("deck.dat", deck_of(c.cards)), c.listing) << c.name;
  }
}

// A negative length is named as what it is; with the elevations the wrong
// way round as well, the run's slope comes out positive and it designs the pipe.
TEST(Check, ANegativeLengthAsTheRunSeesIt) {
  // The slope is (ELUP - ELDN) / length, so the signs of the fall and of the length decide
  // together. A fall of 3 over -9999 is -0.00030003, a fault at the length; -3 over -300 is 0.01,
  // which the run accepts, so it is a warning; -3 over 300 is a fault at the levels. Equal levels
  // give a zero slope whatever the length's sign, and the finding then names the levels alone.
  const Case lengths[] = {
      {"a negative length makes the slope negative",
       {run_card(), "    1", node1("1", "0", "18", "-9999", "105.5", "102.5"), node2()},
       "deck.dat:3:16-20: pipe 1 (subsystem 1): negative slope: length -9999 is negative, and "
       "the slope (ELUP - ELDN) / length with ELUP 105.5 above ELDN 102.5 is -0.00030003; the "
       "design run stops here\n"
       "1 fault, 0 warnings\n"},
      {"a negative length and ELUP below ELDN",
       {run_card(), "    1", node1("1", "0", "18", "-300", "102.5", "105.5"), node2()},
       "deck.dat:3:1-5: warning: pipe 1 (1 → outfall, subsystem 1): time of concentration 2.84 min "
       "is "
       "below the least of 5 min\n"
       "deck.dat:3:16-20: warning: pipe 1 (subsystem 1): length -300 is negative: with ELUP 102.5 "
       "below ELDN 105.5 the slope (ELUP - ELDN) / length is 0.01, and the run designs the pipe "
       "with it\n"
       "0 faults, 2 warnings\n"},
      {"a negative length and level ends",
       {run_card(), "    1", node1("1", "0", "18", "-300", "102.5", "102.5"), node2()},
       "deck.dat:3:21-40: pipe 1 (subsystem 1): zero slope: ELUP 102.5 equals ELDN; the design "
       "run stops here\n"
       "1 fault, 0 warnings\n"},
      {"a positive length and ELUP below ELDN",
       {run_card(), "    1", node1("1", "0", "18", "300", "102.5", "105.5"), node2()},
       "deck.dat:3:21-40: pipe 1 (subsystem 1): negative slope: ELUP 102.5 lies below ELDN "
       "105.5; the design run stops here\n"
       "1 fault, 0 warnings\n"},
  };
  for (const Case& c : lengths) {
    EXPECT_EQ(check_listing("deck.dat", deck_of(c.cards)), c.listing) << c.name;
  }
}

// A deck of faults only: the listing stops once it is long enough, and the
// count goes on to the end of the deck.
TEST(Check, AFloodOfFaultsIsCountedPastTheListing) {
  // One subsystem of 600 pipes, the most the check allows, so the count card itself is valid. Each
  // "xx" ends where a field of the card ends: seven on node card 1, four on node card 2. With a
  // single letter pair in each field, no field is read as blank and taken for 0.
  std::vector<std::string> cards = {run_card("1"), "  600"};
  for (int k = 1; k <= 600; ++k) {
    cards.push_back("   xx   xx   xx   xx        xx        xx        xx");
    cards.push_back("        xx        xx        xx        xx");
  }
  // Three more subsystems are added behind the first. Each brings its own count card and the same
  // pipe cards, copied from the third entry on to leave out the run card and the first count.
  std::string deck = deck_of(cards);
  for (int s = 0; s < 3; ++s)
    deck += deck_of({"  600"}) + deck_of(std::vector<std::string>(cards.begin() + 2, cards.end()));
  // The run card was written for one subsystem, and the deck now holds four. The replacement
  // covers exactly columns 1 to 5, the NSUB field, so the fields after it stay in their columns.
  deck.replace(0, 5, "    4");
  const CheckListing listing = check_findings(deck);
  const std::vector<CheckFinding>& f = listing.findings;
  // The stop is the very first fault here and so is within the listing already; the size is the
  // limit itself and not one more, unlike in the next test. It is an ASSERT because front() below
  // needs a finding to look at.
  ASSERT_EQ(f.size(), kMaxListed);
  EXPECT_TRUE(f.front().stops_design);
  // Eleven fields of each of the 2,400 pipes cannot be read.
  EXPECT_EQ(listing.counts.faults, 11 * 2400);
  EXPECT_EQ(listing.counts.warnings, 0);
  // The text ends with a line feed, so the search for the one before the last line starts a
  // character earlier, at size - 2; what follows it is the count line. Four subsystems of 600
  // pipes with 11 faults each make 26400, and with 16400 of them not listed, 10000 are.
  const std::string text = check_listing("d", deck);
  EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1),
            "26400 faults, 0 warnings (16400 not listed)\n");
  const std::string json = check_listing("d", deck, true);
  EXPECT_EQ(json.substr(json.rfind("\n  {")),
            "\n  {\"line\": 0, \"columns\": \"\", \"severity\": \"note\", \"message\": \"26400 "
            "faults and 0 warnings in all; 16400 of them are not listed\"}\n]\n");
}

// Warnings fill the listing before the first fault: the stop is listed all
// the same, after them, and everything is counted. The subsystem of the
// stop holds more warnings found before it than the check keeps in waiting.
TEST(Check, TheStopIsListedPastAFullListing) {
  // Subsystems 1 to 120 have 100 pipes each, and subsystem 121 has 63 more of the same before the
  // one at fault. At two warnings a pipe, 12063 pipes give the 24126 warnings of the count line,
  // well past the limit, before the check comes to the fault.
  std::vector<std::string> cards = {run_card("121")};
  for (int s = 0; s < 120; ++s) {
    cards.push_back("  100");
    for (int k = 1; k <= 100; ++k) {
      // Each pipe drains straight to the outfall, so no pair of pipes adds warnings about crowns
      // or steps and the count stays at the same number for each pipe.
      cards.push_back(node1(std::to_string(k), "0"));
      cards.push_back(node2("2.0", "0.5", "300.", "2."));  // an overland slope above 1
    }
  }
  cards.push_back("   64");
  // These pipes are in the same subsystem as the stop, and the count card above must give one more
  // than this loop makes, for the pipe of length 0 added after it.
  for (int k = 1; k <= 63; ++k) {
    cards.push_back(node1(std::to_string(k), "0"));
    cards.push_back(node2("2.0", "0.5", "300.", "2."));
  }
  cards.insert(cards.end(), {node1("64", "0", "18", "0"), node2()});
  const std::string deck = deck_of(cards);
  const CheckListing listing = check_findings(deck);
  // The stop takes a place beyond the limit, so a reader still learns where the run ends. It is
  // the one finding allowed past it: 10001 are listed and 14126 are not, which together make the
  // 24127 found.
  ASSERT_EQ(listing.findings.size(), kMaxListed + 1);
  // The last regular place holds a warning, so the stop was added after the full listing and did
  // not push out a finding already in it.
  EXPECT_EQ(listing.findings[kMaxListed - 1].severity, CheckFinding::Severity::Warning);
  const std::string text = check_listing("d", deck);
  // Cuts out the last two lines of the text. The inner search finds the line feed before the count
  // line, the outer one the line feed before the finding above it, and the 1 added steps past
  // that.
  EXPECT_EQ(text.substr(text.rfind('\n', text.rfind('\n', text.size() - 2) - 1) + 1),
            "d:24249:16-20: pipe 64 (subsystem 121): length 0: the slope divides by it; the design "
            "run stops here\n"
            "1 fault, 24126 warnings (14126 not listed)\n");
}

// The review's warnings past a full listing are counted without being
// listed: a deck of the same subsystem many times over warns as many times
// as the subsystem alone, and lists the first ones as the subsystem alone
// lists them.
TEST(Check, ReviewWarningsPastAFullListingAreCountedAll) {
  // Makes the same 50 pipes for each subsystem, so that both the warnings and their order repeat
  // from one to the next. Only the run card depends on the number of subsystems, and it is one
  // line in any case, so subsystem 1 stands on the same lines in a deck of one as in a deck of
  // many.
  auto deck = [](int subsystems) {
    std::vector<std::string> cards = {run_card(std::to_string(subsystems))};
    for (int s = 0; s < subsystems; ++s) {
      cards.push_back("   50");
      for (int k = 1; k <= 50; ++k) {
        // Small, long and steep, or level: below the least diameter, past
        // the longest reach, too fast or too slow, each pipe its own outfall.
        const bool steep = k % 2 == 0;
        // The steep pipes fall 30 ft in 600, a slope of 0.05; the others fall 2.55 ft, a slope of
        // 0.00425. Each third pipe is 24 in wide and the rest 10 in, so width and slope come in
        // all four combinations, and the areas vary over a cycle of seven besides.
        cards.push_back(node1(std::to_string(k), "0", k % 3 ? "10" : "24", "600",
                              steep ? "130." : "102.55", "100."));
        cards.push_back(node2(std::to_string(1 + k % 7) + ".0", "0.6"));
      }
    }
    return deck_of(cards);
  };
  const CheckListing one = check_findings(deck(1));
  ASSERT_EQ(one.counts.faults, 0);
  // The test needs a subsystem with plenty of warnings, and the next line divides by their number.
  // Stopping here keeps a zero out of that division and also holds n below 400, as 20000 / 51 is
  // 392.
  ASSERT_GT(one.counts.warnings, 50);
  // Rounding the quotient down and adding 1 makes n times the warnings of one subsystem come out
  // above twice the limit. The listing is therefore full before half of the deck's warnings have
  // been found, and the rest has to be counted without a place in it.
  const int n =
      static_cast<int>(2 * kMaxListed / static_cast<std::size_t>(one.counts.warnings)) + 1;
  const CheckListing many = check_findings(deck(n));
  EXPECT_EQ(many.counts.faults, 0);
  // Exact, not just large: a finding dropped or counted twice where the listing fills up would
  // show here.
  EXPECT_EQ(many.counts.warnings, n * one.counts.warnings);
  // The listed count and the size of the vector must agree, and both are the limit itself, as a
  // deck without a fault has no stop to list beyond it.
  EXPECT_EQ(many.counts.listed, static_cast<long>(kMaxListed));
  ASSERT_EQ(many.findings.size(), kMaxListed);
  // Subsystem 1 comes first in both decks, so its findings must be the same to the letter, with
  // the same line numbers. The size of the shorter listing bounds the loop.
  for (std::size_t k = 0; k < one.findings.size(); ++k) {
    EXPECT_EQ(many.findings[k].line, one.findings[k].line);
    EXPECT_EQ(many.findings[k].message, one.findings[k].message);
  }
  // The last one listed is of the subsystem that filled the listing, as
  // it lists its own.
  const std::size_t last = kMaxListed - 1, w = static_cast<std::size_t>(one.counts.warnings);
  const std::string own = one.findings[last % w].message;
  const std::string sub = "subsystem " + std::to_string(last / w + 1) + ")";
  // Takes the message of subsystem 1 and puts the other number in its place; 12 is the length of
  // "subsystem 1)". The closing bracket belongs to the pattern, so it cannot match the start of a
  // longer number. No pipe here drains into another, so the message names no other pipe's line,
  // which would differ between subsystems.
  EXPECT_EQ(many.findings[last].message, own.substr(0, own.find("subsystem 1)")) + sub +
                                             own.substr(own.find("subsystem 1)") + 12));
}

// ---------------------------------------------------------------- the deck as a stream

// Endless zero bytes, as /dev/zero gives them; counts what was read.
class Zeros final : public InputFile {
 public:
  // Fills whatever buffer it is given and returns the full size, so the caller sees neither an end
  // of file nor a line feed nor an error. Only a bound of the check's own can end the reading.
  long read(char* buffer, std::size_t n) override {
    std::fill(buffer, buffer + n, '\0');
    taken += n;
    return static_cast<long>(n);
  }
  // The total over all reads, which the test uses to see how far into the endless line the check
  // went.
  std::size_t taken = 0;
};

// The card is judged from its first 80 columns, one control character named and 79 more counted.
// The run card's five fields fail there, and as C1 cannot be read, nobody can tell whether curve
// cards follow, so the check ends without looking for a second line. The status is 1, a deck with
// faults, and not 2, as the reads themselves succeeded.
TEST(Check, AnEndlessLineIsCheckedAsFarAsItsFirstCard) {
  Zeros zeros;
  nimbo::testing::ScriptedConsole console;
  const CheckEnd end = check_deck(zeros, "z", false, console);
  EXPECT_EQ(end.status, 1);
  // What the listing shows for a field of five zero bytes: each byte spelled out as a backslash, x
  // and two digits between the quotes. The doubled backslashes put that spelling into the string,
  // not the bytes themselves.
  const std::string zero5 = "\"\\x00\\x00\\x00\\x00\\x00\"";
  EXPECT_EQ(console.out,
            "z:1:1: warning: control character 0 in column 1: the reader takes it as an ordinary "
            "character of the card (79 more on the line)\n"
            "z:1:1-5: NSUB: " +
                zero5 +
                " is not a whole number; the design run stops here\n"
                "z:1:6-10: RETPER: " +
                zero5 +
                " is not a number\n"
                "z:1:11-15: C1: " +
                zero5 +
                " is not a number; whether curve cards follow cannot be told, so the rest of the "
                "deck is not checked\n"
                "z:1:16-20: C2: " +
                zero5 +
                " is not a number\n"
                "z:1:21-25: C3: " +
                zero5 +
                " is not a number\n"
                "5 faults, 1 warning\n");
  // One block of the file, not the line to its end.
  EXPECT_LE(zeros.taken, 65536u);
}

// Past the columns the reader takes a line is not kept, but what the check
// must tell from it is still seen: where the typing ends, and the code 26.
TEST(Check, WhatLiesPastTheColumnsReadStillCounts) {
  // Longer than the 65536 bytes the test above allows for one block of the file, so what is typed
  // after the blanks comes in a later block than the card's own fields.
  const std::string far_blanks(90000, ' ');
  const Case far[] = {
      {"typing far out: the line is no card 3",
       {run_card("2"), "   1O", node1("1", "0"), node2(), "    1" + far_blanks + "7", node2(),
        "    1", node1("5", "0", "18", "0"), node2()},
       "deck.dat:2:1-5: NNODES: \"1O\" is not a whole number; the 4 cards after it are checked "
       "as node cards, and the check goes on at line 7 as subsystem 2; the design run stops "
       "here\n"
       "deck.dat:5:16-20: pipe 2 (subsystem 1): length 0: the slope divides by it\n"
       "deck.dat:5:41-50: pipe 2 (subsystem 1): roughness ANN 0: the capacity divides by it\n"
       "deck.dat:8:16-20: pipe 1 (subsystem 2): length 0: the slope divides by it\n"
       "4 faults, 0 warnings\n"},
      {"only blanks far out: the line is a card 3",
       {run_card("2"), "   1O", node1("1", "0"), node2(), "    1" + far_blanks, node2(), "    1",
        node1("5", "0", "18", "0"), node2()},
       "deck.dat:2:1-5: NNODES: \"1O\" is not a whole number; the 2 cards after it are checked "
       "as node cards, and the check goes on at line 5 as subsystem 2; the design run stops "
       "here\n"
       "deck.dat:6:6-10: NTO: \"2.0\" is not a whole number: an integer field takes no decimal "
       "point; the card reads as a node card 2, so a card before it is missing or one too many; "
       "the rest of the deck is not checked\n"
       "deck.dat:6:16-20: length: \"0.5\" is not a whole number: an integer field takes no "
       "decimal point\n"
       "3 faults, 0 warnings\n"},
      {"a misplaced card 2 with typing far out is read as a card 1",
       {run_card(), "    1", node2() + far_blanks + "x", node2()},
       "deck.dat:3:6-10: NTO: \"2.0\" is not a whole number: an integer field takes no decimal "
       "point; the design run stops here\n"
       "deck.dat:3:16-20: length: \"0.5\" is not a whole number: an integer field takes no "
       "decimal point\n"
       "deck.dat:3:41-50: pipe 1 (subsystem 1): roughness ANN 0: the capacity divides by it\n"
       "3 faults, 0 warnings\n"},
      {"code 26 far out ends the deck",
       {run_card("2"), "    0" + far_blanks + "\x1a", "    0"},
       "deck.dat:3:1: the deck ends before card 3 of subsystem 2 (NSUB is 2); the design run "
       "stops here\n"
       "1 fault, 0 warnings\n"},
      {"a card after the last subsystem typed far out",
       {run_card(), "    0", far_blanks + "x"},
       "deck.dat:3:1-90001: warning: 1 card after the last subsystem is never read\n"
       "0 faults, 1 warning\n"},
  };
  for (const Case& c : far) {
    EXPECT_EQ(check_listing("deck.dat", deck_of(c.cards)), c.listing) << c.name;
  }
}

using testing::Trickle;

// Line ends, a CR before them and the code 26 fall anywhere between two
// reads: the listing is the same whatever the reads return.
TEST(Check, TheListingDoesNotDependOnHowTheDeckArrives) {
  // The table's decks are joined by one made for awkward cuts: a card with 100 blanks after it, so
  // the line runs past 80 columns, a line that ends in two CRs, and a CR with the code 26 right
  // behind it. The "    1" after the code must not be read, so the third subsystem is found to be
  // lacking.
  std::vector<std::string> decks;
  for (const Case& c : cases()) decks.push_back(deck_of(c.cards));
  decks.push_back(run_card("3") + "\r\n    1\r\n" + node1("1", "0") + std::string(100, ' ') +
                  "\r\r\n" + node2() + "\r\n    0" + std::string(70, ' ') + "\r\x1a\r\n    1\r\n");
  for (const std::string& deck : decks) {
    // The listing of the same deck through check_listing is the reference, so the decks need no
    // expected text of their own, and the added one has none.
    const std::string whole = check_listing("d", deck);
    // Reads of 1 byte part every CR from its line feed, reads of 2 shift the cuts from line to
    // line, and 79, 80 and 81 fall just before, at and just after the width of a card.
    for (const std::size_t step : {1, 2, 79, 80, 81}) {
      Trickle input(deck, step);
      nimbo::testing::ScriptedConsole console;
      check_deck(input, "d", false, console);
      EXPECT_EQ(console.out, whole) << "reads of " << step << " bytes:\n" << deck;
    }
  }
}

TEST(Check, AReadThatFailsEndsTheCheckWithStatus2) {
  nimbo::testing::FailsAfter deck(deck_of({run_card("2"), "    1", node1("1", "0", "18", "0")}));
  nimbo::testing::ScriptedConsole console;
  const CheckEnd end = check_deck(deck, "d", false, console);
  EXPECT_EQ(end.status, 2);
  EXPECT_FALSE(end.listing_failed);
  EXPECT_EQ(console.out,
            "d:4: the deck cannot be read from this line on: File system (error 1035); the "
            "design run stops here\n"
            "1 fault, 0 warnings\n");
}

// A listing that cannot be written overrides what the check found: the deck with a fault, the one
// without and the one that cannot be read give status 2 alike, in text and in JSON. A sound deck
// is included because it too has something to write, its count line or an empty array.
TEST(Check, AListingThatCannotBeWrittenIsStatus2) {
  nimbo::testing::MemoryFileSystem fs;
  fs.files["bad.dat"] = deck_of({run_card(), "    1", node1("1", "0", "18", "0"), node2()});
  fs.files["good.dat"] = deck_of({run_card(), "    1", node1("1", "0"), node2()});
  for (const char* deck : {"bad.dat", "good.dat", "none.dat"}) {
    for (const bool json : {false, true}) {
      nimbo::testing::FullConsole console;
      const CheckEnd end = check_deck(fs, deck, json, console);
      EXPECT_EQ(end.status, 2) << deck << json;
      EXPECT_TRUE(end.listing_failed) << deck << json;
    }
  }
  // The command line says why in the host's words; a reader gone away
  // (a closed pipe) is told by the status alone.
  const std::pair<int, const char*> reasons[] = {
      {EIO, "nimbo-design: standard output: Input/output error\n"},
      {ENOSPC, "nimbo-design: standard output: No space left on device\n"},
      {EPIPE, ""},
  };
  // The deck's own result has no effect here either: bad.dat and good.dat must end with the same
  // status and the same words for the same error.
  for (const auto& [err, text] : reasons) {
    for (const char* deck : {"bad.dat", "good.dat"}) {
      nimbo::testing::FullConsole console(err);
      // 141 is 128 + 13, the status a shell reports for a program ended by SIGPIPE, so a closed
      // pipe looks the same to the caller as with other command-line tools. The other two errors
      // give the usual 2.
      EXPECT_EQ(nimbo_design({"--check", deck}, console, fs), err == EPIPE ? 141 : 2) << err;
      // The reason goes to standard error, as standard output is the stream that failed. For EPIPE
      // the expected text is empty: nothing may be written there at all.
      EXPECT_EQ(console.err, text) << err;
    }
  }
}

}  // namespace
}  // namespace nimbo::design
