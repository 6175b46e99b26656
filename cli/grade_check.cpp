/*
 * Designs a deck that the check found without fault once more and turns its grade line into
 * warnings placed at the node cards. grade_check returns a callback that builds the grade line
 * request and runs the deck quietly with a GradeWarnings view. The view hands each subsystem to
 * grade_findings, which matches pipe rows with card columns and manholes, and the warnings go
 * straight on through the check's add function. Faults in the grade line's own inputs take a
 * separate list. The callback keeps references, so everything given to grade_check must still
 * exist when it is called.
 */
#include "cli/grade_check.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "cli/files.hpp"
#include "cli/grade_inputs.hpp"
#include "cli/messages.hpp"
#include "results/design_run.hpp"
#include "results/grade_run.hpp"

namespace nimbo::design {

namespace {

// A length worked out: feet to two decimals, as "%.2f" writes them, or
// metres to three; a figure that rounds to zero without a sign.
std::string feet(const Figures& fig, double v) {
  // The sign goes when no digit from 1 to 9 stands before the space. In text like "-0.00 ft" the
  // search finds none, and npos exceeds the space's position 5; in "-0.05 ft" the 5 at position 4
  // comes first and the sign stays.
  std::string out = fig.worked(v, si::Quantity::length, 2);
  if (out[0] == '-' && out.find_first_of("123456789") > out.find(' ')) out.erase(0, 1);
  return out;
}

// The fields of the node card 1 at `line`: as the check kept them, or the
// card's own columns.
NodeCardFields card_at(const std::vector<NodeCardFields>& cards, int line) {
  // The binary search needs the cards in rising order of line; out of order, a kept card could be
  // missed and its columns with it.
  const auto at = std::lower_bound(cards.begin(), cards.end(), line,
                                   [](const NodeCardFields& c, int l) { return c.line < l; });
  // lower_bound stops at the first card at or past the line, so the line must still be compared:
  // with cards at 4 and 9, asking for 6 lands on 9 and falls through to the default columns.
  if (at != cards.end() && at->line == line) return *at;
  NodeCardFields own;
  own.line = line;
  return own;
}

CheckFinding warning(int line, int first, int last, std::string message) {
  CheckFinding f;
  f.line = line;
  f.first_column = first;
  f.last_column = last;
  f.severity = CheckFinding::Severity::Warning;
  f.message = std::move(message);
  return f;
}

void pipe_findings(const Subsystem& s, const PipeRow& row, bool as_laid, const NodeCardFields& card,
                   const Figures& fig, std::vector<CheckFinding>& out) {
  if (!row.grade || !row.grade->surcharged) return;
  const PipeGrade& g = *row.grade;
  // Depth less diameter is the height of the grade line over the crown. With a diameter of 2 and
  // depths of 2.5 up and 3.1 down the ends give 0.5 and 1.1, so the downstream end is named; a tie
  // names the upstream one.
  const double D = grade_diameter_ft(row, as_laid);
  const double up = double(g.depth_up) - D, down = double(g.depth_down) - D;
  const bool at_up = up >= down;
  out.push_back(warning(row.line, card.diameter_first, card.diameter_last,
                        "pipe " + std::to_string(row.pipe) + " (subsystem " +
                            std::to_string(s.number) + ", " + std::to_string(row.NFROM) + " to " +
                            std::to_string(row.NTO) + "): surcharged: the grade line " +
                            feet(fig, at_up ? up : down) + " above the crown at its " +
                            (at_up ? "upstream" : "downstream") + " end"));
}

void manhole_findings(const Subsystem& s, const ManholeRow& m, const ReviewCriteria& criteria,
                      const NodeCardFields& card, const Figures& fig,
                      std::vector<CheckFinding>& out) {
  // The function has to be named with its namespace, since plain feet inside this initializer
  // would mean the lambda itself.
  const auto feet = [&fig](double v) { return design::feet(fig, v); };
  // Both freeboard and cover are measured from the rim, so a manhole without one yields no finding
  // at all.
  if (!m.rim) return;
  const int line = card.line, first = card.elup_first, last = card.elup_last;
  const std::string name =
      "manhole " + std::to_string(m.manhole) + " (subsystem " + std::to_string(s.number) + "): ";
  const double rim = *m.rim;
  if (m.grade) {
    const double surface = m.grade->water_surface;
    // Flooding rules out the freeboard warning, so a manhole gets one of the two at most. A
    // freeboard equal to the criterion passes.
    if (m.flooded) {
      out.push_back(warning(line, first, last,
                            name + "water surface " + feet(surface) + " above the rim " +
                                feet(rim) + " (flooded by " + feet(surface - rim) + ")"));
    } else if (m.freeboard && double(*m.freeboard) < criteria.min_freeboard_ft) {
      out.push_back(warning(line, first, last,
                            name + "freeboard " + feet(*m.freeboard) + ", below the " +
                                feet(criteria.min_freeboard_ft) + " asked (rim " + feet(rim) +
                                ", water surface " + feet(surface) + ")"));
    }
  }
  // Cover needs no water surface, so it is tested outside the grade block and can add a second
  // warning for the same manhole. A crown above the rim is a negative cover, written with its sign
  // turned.
  if (m.cover && double(*m.cover) < 0) {
    out.push_back(warning(line, first, last,
                          name + "no cover: the crown at " + feet(m.crown) + " stands " +
                              feet(-double(*m.cover)) + " above the rim " + feet(rim)));
  } else if (m.cover && double(*m.cover) < criteria.min_cover_ft) {
    out.push_back(warning(line, first, last,
                          name + "cover " + feet(*m.cover) + " over the crown at " + feet(m.crown) +
                              ", below the " + feet(criteria.min_cover_ft) + " asked"));
  }
}

// The findings of each subsystem passed on as the run ends it: the run
// keeps no more than one subsystem at a time, and neither does the check.
class GradeWarnings final : public DesignView {
 public:
  GradeWarnings(const ReviewCriteria& criteria, const Figures& figures, bool as_laid,
                const std::vector<NodeCardFields>& cards, const AddFinding& add)
      : criteria_(criteria), figures_(figures), as_laid_(as_laid), cards_(cards), add_(add) {}
  void subsystem(const Subsystem& s) override {
    for (const CheckFinding& f : grade_findings(s, criteria_, as_laid_, cards_, figures_)) add_(f);
  }

 private:
  // The view keeps references to its arguments and must not outlive them; grade_check makes and
  // drops it within one call.
  const ReviewCriteria& criteria_;
  const Figures& figures_;
  bool as_laid_;
  const std::vector<NodeCardFields>& cards_;
  const AddFinding& add_;
};

}  // namespace

std::vector<CheckFinding> grade_findings(const Subsystem& s, const ReviewCriteria& criteria,
                                         bool as_laid, const std::vector<NodeCardFields>& cards,
                                         const Figures& figures) {
  std::vector<CheckFinding> out;
  // The fault branch below starts from the first row, so a subsystem without rows has to leave
  // here.
  if (s.rows.empty()) return out;
  if (!s.graded) {
    if (s.grade_fault.empty()) return out;
    // At the pipe the fault names, when it names one.
    const PipeRow* at = &s.rows.front();
    for (const PipeRow& row : s.rows) {
      // The whole prefix is compared, numbers and brackets included, so a fault for pipe 12 is not
      // taken for one of pipe 1. Without a match the warning stays at the first row's line.
      const std::string named = "pipe " + std::to_string(row.pipe) + " (" +
                                std::to_string(row.NFROM) + " to " + std::to_string(row.NTO) +
                                "): ";
      if (s.grade_fault.starts_with(named)) at = &row;
    }
    out.push_back(warning(
        at->line, 0, 0,
        "subsystem " + std::to_string(s.number) +
            ": no grade line, so no freeboard, cover or surcharge is checked: " + s.grade_fault));
    return out;
  }
  // A pipe's surcharge (its diameter field) comes before its upstream
  // manhole's findings (its ELUP field) on the same card.
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    const PipeRow& row = s.rows[i];
    // Position i is tried first for the manhole and a search by pipe number follows when it does
    // not match, so a pipe without a manhole row costs only time.
    const NodeCardFields card = card_at(cards, row.line);
    pipe_findings(s, row, as_laid, card, figures, out);
    // The manholes come in the order of their outlet pipes.
    const auto m = i < s.manholes.size() && s.manholes[i].pipe == row.pipe
                       ? s.manholes.begin() + static_cast<std::ptrdiff_t>(i)
                       : std::find_if(s.manholes.begin(), s.manholes.end(),
                                      [&](const ManholeRow& h) { return h.pipe == row.pipe; });
    if (m != s.manholes.end()) manhole_findings(s, *m, criteria, card, figures, out);
  }
  // The sort must be stable: a manhole's freeboard and cover warnings share line and column, and
  // keep the order in which they were added.
  std::stable_sort(out.begin(), out.end(), [](const CheckFinding& a, const CheckFinding& b) {
    return a.line != b.line ? a.line < b.line : a.first_column < b.first_column;
  });
  return out;
}

LaterFindings grade_check(const Options& o, const ReviewCriteria& criteria, const Figures& figures,
                          FileSystem& fs, std::vector<std::string>& faults) {
  return [&o, &criteria, &figures, &fs, &faults](const CheckCounts& counts,
                                                 const std::vector<NodeCardFields>& cards,
                                                 const AddFinding& add) {
    // A deck with a fault stops its design: the check's own findings say why.
    if (counts.faults > 0) return;
    GradeInputs in = grade_inputs(o, fs, true);
    if (!in.faults.empty()) {
      faults = std::move(in.faults);
      return;
    }
    GradeWarnings seen(criteria, figures, o.as_laid, cards, add);
    // grade_inputs gives neither a request nor a fault when o.grade() is false, so this
    // dereference relies on options that ask for the grade line. Warnings are added while the run
    // goes on; the returned text is only for a deck that cannot be opened.
    if (std::string why = design_quietly(o, fs, {&seen}, &*in.request); !why.empty())
      faults.push_back(why);
  };
}

}  // namespace nimbo::design
