// The design report to hand in, as one HTML page that needs nothing else:
// a title block, the rainfall basis, then for each subsystem its plan, the
// profile of its critical path and its design table, then how the run ended
// and the deck check's findings. No scripts and no fetched resources; print
// styles start each subsystem on a page of its own.
//
// The rainfall basis at the top marks the durations the whole run used, so
// the subsystems' sections are written to a scratch file as each subsystem
// ends and copied after the top at the end: memory holds one subsystem.
//
// With more than one thread the deck check runs on a thread of its own
// beside the design, and the subsystems' sections are made on workers, a
// few at a time, and kept in the run's order: the bytes are the same.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "check/deck_check.hpp"
#include "format/platform.hpp"
#include "results/run_values.hpp"
#include "views/criteria_shown.hpp"
#include "views/markup.hpp"
#include "views/profile_path.hpp"
#include "views/scratch.hpp"
#include "views/text_out.hpp"
#include "views/units_shown.hpp"

namespace nimbo::design {

// The rows of a subsystem's critical path, from its upstream end down to
// the outfall, as the run worked it out (Subsystem::critical_path, by
// hydro/critical_path.hpp's rule). Empty when no outfall pipe was designed.
std::vector<const PipeRow*> critical_path(const Subsystem& s);

// How the page shows the grade line: the least freeboard and cover, ft,
// that the manholes table holds each manhole to, marking the ones short of
// them; and whether it was worked in the deck's diameters (--as-laid), in
// which the profile then draws the crowns.
struct GradeShown {
  double least_freeboard = 0, least_cover = 0;
  bool as_laid = false;
};

// Whom and what the report is for, as its title block shows it: each text
// as given, an empty one left out.
struct ProjectTitle {
  std::string project, location, client, engineer, date, revision;
};

class HtmlWriter final : public DesignView {
 public:
  // `method`: the title block's row that says how the method departs from
  // the legacy one (method_line), none when empty.
  HtmlWriter(TextOut& out, std::string deck, std::string title, std::unique_ptr<Scratch> body,
             std::unique_ptr<Scratch> findings, GradeShown shown, std::string method = {});
  // Every thread of its own joined: a run left on the way (a stop, an
  // interruption) does not wait for the check to reach the deck's end.
  ~HtmlWriter() override;
  // The threads of the run (1 by default: everything on the run's thread);
  // with more, the check is made on a thread of its own beside the run.
  // Before check() and the run.
  void threads(unsigned n);
  // The deck check's findings, from the deck opened once more: with more
  // than one thread made beside the run, else at once. Before the run;
  // without it the page says the deck could not be read a second time
  // (standard input). What the check throws comes out of end().
  void check(std::unique_ptr<InputFile> deck);
  // Why the page has no check, in place of "the deck was read from standard
  // input".
  void not_checked(std::string why) { unchecked_ = std::move(why); }
  // The review criteria in force, stated after the rainfall basis; without
  // them the page has no such section. Before the run.
  void criteria(CriteriaInForce c) { criteria_ = std::move(c); }
  // The title block's project texts and the printed pages' header. Before
  // the run.
  void project(ProjectTitle p) { project_ = std::move(p); }
  // The units of its figures (--units); US without it. Before the run.
  void units(Units u) { units_.units = u; }
  // The profiles asked for besides the critical paths', each with its
  // subsystem and found in the deck; each drawn after its subsystem's
  // critical path. Before the run.
  void profiles(std::vector<ProfileAsked> p) { asked_ = std::move(p); }
  void rainfall(const Rainfall& rain) override;
  // A subsystem's section, made from it alone (on the run's workers).
  std::unique_ptr<SubsystemPart> part(const Subsystem& s) const override;
  void take(const Subsystem& s, std::unique_ptr<SubsystemPart> part) override;
  void subsystem(const Subsystem& s) override;
  void end(const RunOutcome& outcome) override;
  bool shows_designed_pipe() const override { return true; }
  // False when the held sections could not be written or read back.
  bool kept() const { return kept_; }

  struct Durations;  // the times of concentration met, in constant room

 private:
  std::unique_ptr<SubsystemPart> section(const Subsystem& s) const;
  void run_check(InputFile& deck);
  // The check's thread joined, its end waited for; what it threw thrown.
  void join_check();
  void keep(std::string_view text, Scratch& where, std::size_t& size);
  bool copy(Scratch& from, std::size_t size);
  void title_block(Markup& m, const RunOutcome& outcome);
  void run_end(const RunOutcome& outcome);
  // Sends `text` on before the findings are copied after it.
  void check_section(Markup& m, std::string& text);

  TextOut& out_;
  std::string deck_, title_;
  std::unique_ptr<Scratch> body_, findings_;
  std::size_t body_size_ = 0, findings_size_ = 0;
  GradeShown shown_;
  UnitsShown units_;
  std::optional<CriteriaInForce> criteria_;
  ProjectTitle project_;
  std::string method_;
  bool checked_ = false;
  std::string unchecked_ = "the deck was read from standard input";
  CheckCounts counts_;
  std::optional<Rainfall> rainfall_;
  std::shared_ptr<Durations> durations_;
  int subsystems_ = 0;
  bool last_complete_ = true;
  bool grade_ = false;   // a subsystem had the grade line asked for
  bool parted_ = false;  // a subsystem's plan was printed in parts
  bool kept_ = true;
  std::vector<ProfileAsked> asked_;
  int last_number_ = 0;  // the last subsystem told of
  // The subsystems' sections, each kept as it ends; the last one is closed
  // by the next or by the end of the run.
  std::string section_text_;
  Markup sections_{section_text_};
  unsigned threads_ = 1;
  // The check beside the run: the deck it reads, what it threw, whether its
  // findings were kept (apart from kept_, which the run's thread writes),
  // and the word to give up (the run ended before it).
  std::unique_ptr<InputFile> check_deck_;
  std::thread checker_;
  std::exception_ptr check_thrown_;
  bool findings_kept_ = true;
  std::atomic<bool> give_up_{false};
  // The sections' buffers, used again once kept: a section is a large
  // string, grown afresh each time it would cost more than its making.
  PartBuffers buffers_;
};

}  // namespace nimbo::design
