// Deck bytes through nimbo-design --check, and through the design run.
//
// Properties:
// - the check ends on every input, and its listing renders as text and JSON;
// - it finds a fault exactly when the design run of the same deck stops
//   (status 1 or 2), and then marks exactly one fault as the stop; the
//   review's own faults (a runoff coefficient or roughness out of range),
//   which the run designs all the same, are never the stop and are the only
//   faults of a deck the run designs to the end;
// - every finding lies on the deck, at most the line after its last, in
//   deck order, with its columns the right way round;
// - the counts hold every finding listed, and a listing leaves findings out
//   only when it is full.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check/deck_check.hpp"
#include "fuzz_support.hpp"
#include "support/check_listing.hpp"

namespace {

using namespace nimbo;
using namespace nimbo::fuzz;
using design::CheckFinding;

long lines_of(const std::string& deck) {
  const std::string d = deck.substr(0, deck.find('\x1a'));
  long n = 0;
  for (const char c : d) n += c == '\n';
  if (!d.empty() && d.back() != '\n') ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string deck(reinterpret_cast<const char*>(data), size);
  const design::CheckListing listing = design::check_findings(deck);
  const std::vector<CheckFinding>& findings = listing.findings;
  // The listing as the program writes it to standard output.
  const std::string text = testing::check_listing("deck.dat", deck);
  const std::string json = testing::check_listing("deck.dat", deck, true);
  check(!text.empty() && text.back() == '\n', "the listing does not end with its summary line",
        text);
  check(json.front() == '[' && json.size() >= 3 && json.substr(json.size() - 2) == "]\n",
        "the JSON is no array", json);

  int faults = 0, stops = 0, review = 0;
  const long last = lines_of(deck) + 1;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const CheckFinding& f = findings[i];
    faults += f.severity == CheckFinding::Severity::Fault && !f.review_only;
    review += f.review_only;
    check(!f.review_only || (f.severity == CheckFinding::Severity::Fault && !f.stops_design),
          "a review fault that is no fault or is the stop", text);
    stops += f.stops_design;
    check(f.line >= 0 && f.line <= last, "a finding off the deck", text);
    check(f.first_column <= f.last_column || f.last_column == 0, "columns the wrong way round",
          text);
    check(!f.stops_design || f.severity == CheckFinding::Severity::Fault,
          "a warning marked as the stop", text);
    if (i > 0) {
      const CheckFinding& p = findings[i - 1];
      check(p.line < f.line || (p.line == f.line && p.first_column <= f.first_column),
            "findings out of deck order", text);
    }
  }

  const design::CheckCounts& counts = listing.counts;
  check(counts.listed == static_cast<long>(findings.size()), "the listing miscounts its findings",
        text);
  check(counts.review_faults >= review && counts.faults - counts.review_faults >= faults &&
            counts.faults + counts.warnings >= counts.listed,
        "fewer findings counted than listed", text);
  check(counts.unlisted() == 0 || findings.size() >= design::kMaxListed,
        "findings left out of a listing that has room for them", text);

  testing::Session s;
  s.fs.files["deck.dat"] = deck;
  const int status = s.run({"Y", "deck.dat", "N", "out.rpt"});
  if (status == 0) {
    check(counts.faults == counts.review_faults,
          "a fault in a deck the design run designs to the end", text);
  } else {
    check(faults > 0, "no fault listed in a deck whose design run stops", text);
    check(stops == 1, "not exactly one fault marked as the stop", text);
  }
  return 0;
}
