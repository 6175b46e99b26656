// Running a deck without the dialogue, taking the values out of the run as
// it goes and its end as a value.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/run.hpp"
#include "format/platform.hpp"
#include "results/grade_run.hpp"
#include "results/run_values.hpp"

namespace nimbo::design {

struct DeckRun {
  std::string deck;                    // its name, as the run's messages give it
  std::unique_ptr<InputFile> input;    // the deck, open
  std::string report_name;             // with `report`
  std::unique_ptr<OutputFile> report;  // the report file, open and empty; none: the console
  bool listing = false;
  // For a run that did not finish its design: the failed read or write of
  // its own files that ended it, in the host's words ("out.rpt: No space
  // left on device"), or empty. Asked once the run has ended; the views'
  // end then says it in place of the legacy error report, which keeps the
  // kind of failure but not the host's reason.
  std::function<std::string()> failure;
  // The grade line of each subsystem designed to its end, worked out before
  // the views are told of it; none when not asked for.
  const GradeLineRequest* grade = nullptr;
  // The method of the design; with any other than the legacy one no report
  // is written (it is the legacy design's): `report` must be none, and the
  // report's records, the listing among them, go nowhere.
  Method method;
  // The threads the views' work of each subsystem is shared among, the
  // run going on meanwhile; one: all of it on the run's thread, each
  // subsystem told before the run goes on. The outputs are the same.
  unsigned threads = 1;
};

// Designs every subsystem of the deck as nimbo does once its dialogue is
// over, telling every view of each subsystem as it ends, and ends the run:
// units closed, and on the console the line end the last report line is
// owed. The views are told of the end too; nothing else is shown: the end
// of the run (its RunEnd, and the message written from it) is the outcome.
// Adopted sizes that do not settle end the run as a stop (status 1) whose
// message names the pipes still changing.
RunOutcome run_deck(Console& console, FileSystem& fs, DeckRun what,
                    const std::vector<DesignView*>& views);

}  // namespace nimbo::design
