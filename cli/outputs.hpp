// The design outputs of a run (--csv, --json, --svg, --html): each a view
// of the run on its file or on standard output, written out at the end.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/files.hpp"
#include "cli/options.hpp"
#include "results/run_values.hpp"
#include "views/criteria_shown.hpp"
#include "views/csv_json.hpp"
#include "views/html.hpp"
#include "views/text_out.hpp"

namespace nimbo::design {

// What the options ask to be written, in the order they are opened: the
// report first, then the views.
std::vector<WantedOutput> wanted_outputs(const Options& o);

// The deck as the outputs name it: its file name, without the folders
// (either separator); "-" for standard input stays "-".
std::string deck_file_name(const std::string& deck);

class DesignOutputs {
 public:
  // Takes the views' files out of `files` (one per wanted view, in
  // wanted_outputs order after the report); none stands for standard output.
  // The HTML page and the JSON state `criteria`; the page holds the
  // manholes to them.
  DesignOutputs(const Options& o, const CriteriaInForce& criteria,
                std::vector<std::unique_ptr<OutputFile>> files, Console& console);

  std::vector<DesignView*> views() const;
  // The HTML page, which also lists the deck check's findings; or none.
  HtmlWriter* html() const { return html_; }
  // A run ended by a signal (`status` 128 + the signal): the JSON document
  // closed and marked as cut, so that a consumer tells it from a finished
  // run's; the other outputs as they are.
  void interrupted(int status);

  // Every output written out and closed. Each that failed adds its message
  // to `said`; the status is 0, 2 when a file failed, or kExitClosedPipe
  // when standard output's reader went away and no file failed.
  int finish(const Console& console, std::string& said);

 private:
  struct Output {
    std::string name;  // "-" for standard output
    std::unique_ptr<TextOut> out;
    std::unique_ptr<DesignView> view;
    // The drawings an SVG plan or an HTML page holds until the end were kept.
    std::function<bool()> kept;
  };
  // `beside`: a file's blocks written by a thread of its own.
  TextOut& sink(const std::string& name, std::unique_ptr<OutputFile> file, Console& console,
                bool beside);
  std::vector<Output> outputs_;
  HtmlWriter* html_ = nullptr;
  JsonWriter* json_ = nullptr;
};

}  // namespace nimbo::design
