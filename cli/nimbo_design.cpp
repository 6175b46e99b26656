#include "cli/nimbo_design.hpp"

#include <cerrno>
#include <cstring>
#include <new>

#include "check/deck_check.hpp"
#include "cli/files.hpp"
#include "cli/options.hpp"
#include "cli/write_deck.hpp"
#include "format/errors.hpp"
#include "results/design_run.hpp"
#include "views/csv_json.hpp"
#include "views/html.hpp"
#include "views/svg_plan.hpp"
#include "views/text_out.hpp"

namespace nimbo::design {

namespace {

std::string prefix() { return std::string(kProgram) + ": "; }

// The file system reports a missing directory as ENOTDIR.
std::string describe(int err) { return err == ENOTDIR ? "No such directory" : std::strerror(err); }

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& m : lines) out += " " + m;
  return out;
}

// Text that is the whole of what a run writes to standard output.
int say(Console& console, const std::string& text) {
  if (console.write_out(text)) return kExitDesigned;
  console.write_err(prefix() + "standard output: cannot be written\n");
  return kExitError;
}

}  // namespace

static int design_tool(const std::vector<std::string>& args, Console& console, FileSystem& fs) {
  const ParsedOptions parsed = parse_options(args);
  const Options& o = parsed.options;
  if (!parsed.error.empty()) {
    console.write_err(prefix() + parsed.error + "\n" + usage_text() +
                      "Try 'nimbo-design --help' for more.\n");
    return kExitError;
  }
  if (o.help) return say(console, help_text());
  if (o.version) return say(console, std::string(kProgram) + " " + std::string(kVersion) + "\n");
  if (o.write_deck) {
    return write_deck({*o.write_deck, o.deck, o.rain, o.return_period}, console, fs);
  }
  if (o.check) {
    const CheckEnd end =
        check_deck(*with_standard_input(console, fs), o.deck, o.check_json, console);
    if (end.listing_failed)
      console.write_err(prefix() + "standard output: the listing cannot be written\n");
    if (o.strict && end.status == kExitDesigned && end.warnings > 0) return kExitStopped;
    return end.status;
  }

  // The deck first, so that a deck that cannot be opened touches no output.
  std::unique_ptr<InputFile> deck;
  if (const int err = open_deck(console, fs, o.deck, deck); err != 0) {
    console.write_err(prefix() + o.deck + ":" + joined(file_error_message(err, o.deck)) + "\n");
    return kExitError;
  }

  // Every output open, checked and emptied before the run writes any.
  std::vector<WantedOutput> wanted;
  if (o.report) wanted.push_back({"--report", *o.report});
  if (o.csv) wanted.push_back({"--csv", *o.csv});
  if (o.json) wanted.push_back({"--json", *o.json});
  if (o.svg) wanted.push_back({"--svg", *o.svg});
  if (o.html) wanted.push_back({"--html", *o.html});
  OpenedOutputs opened = open_outputs(fs, o.deck, *deck, wanted);
  if (!opened.refusal.empty()) {
    if (opened.error != 0) {
      console.write_err(prefix() + o.deck + ":" +
                        joined(file_error_message(opened.error, opened.failed)) + "\n");
    } else {
      console.write_err(prefix() + opened.refusal + "\n");
    }
    return kExitError;
  }

  // Each output's text goes to its file, or to standard output for "-".
  DeckRun what;
  what.deck = o.deck;
  what.input = std::move(deck);
  what.listing = o.listing;
  struct Output {
    std::string name;
    std::unique_ptr<TextOut> out;
    std::unique_ptr<DesignView> view;
  };
  std::vector<Output> outputs;
  std::size_t k = 0;
  if (o.report) {
    what.report = std::move(opened.files[k++]);
    what.report_name = *o.report;
  }
  auto sink = [&](const std::string& name) -> TextOut& {
    std::unique_ptr<OutputFile> file = std::move(opened.files[k++]);
    Output& out = outputs.emplace_back();
    out.name = name;
    if (file) {
      out.out = std::make_unique<FileOut>(std::move(file));
    } else {
      out.out = std::make_unique<ConsoleOut>(console);
    }
    return *out.out;
  };
  if (o.csv) {
    TextOut& t = sink(*o.csv);
    outputs.back().view = std::make_unique<CsvWriter>(t);
  }
  if (o.json) {
    TextOut& t = sink(*o.json);
    outputs.back().view = std::make_unique<JsonWriter>(t, o.deck, o.listing);
  }
  const SvgWriter* svg = nullptr;
  if (o.svg) {
    TextOut& t = sink(*o.svg);
    auto writer = std::make_unique<SvgWriter>(t, o.deck, scratch_space(), scratch_space());
    svg = writer.get();
    outputs.back().view = std::move(writer);
  }
  HtmlWriter* html = nullptr;
  if (o.html) {
    TextOut& t = sink(*o.html);
    auto writer = std::make_unique<HtmlWriter>(t, o.deck, o.title.value_or(""), scratch_space(),
                                               scratch_space());
    html = writer.get();
    outputs.back().view = std::move(writer);
    // The page lists the deck check's findings: the deck read once more,
    // on its own, before the run (standard input cannot be read twice).
    std::unique_ptr<InputFile> again;
    if (o.deck != kStandardStream && open_deck(console, fs, o.deck, again) == 0)
      html->check(*again);
  }
  std::vector<DesignView*> views;
  for (Output& out : outputs) views.push_back(out.view.get());

  // Every output is written whatever the end: a stopped run's files hold
  // the pipes designed before the stop and say how the run ended.
  const RunOutcome outcome = run_deck(console, fs, std::move(what), views);
  int status = outcome.status;
  for (Output& out : outputs) {
    const int err = out.out->finish();
    const bool to_console = out.name == kStandardStream;
    const std::string shown = to_console ? "standard output" : out.name;
    if (err != 0) {
      console.write_err(prefix() + shown + ": " +
                        (to_console ? "cannot be written" : describe(err)) + "\n");
      status = kExitError;
    } else if ((out.view.get() == svg && !svg->kept()) ||
               (html && out.view.get() == html && !html->kept())) {
      console.write_err(prefix() + shown + ": no room for the drawings held until the end\n");
      status = kExitError;
    }
  }

  if (outcome.status != kExitDesigned) {
    std::string line = prefix() + o.deck + ":" + joined(outcome.message);
    if (outcome.message.empty())
      line += outcome.status == kExitStopped ? " stopped" : " run-time error";
    console.write_err(line + "\n");
  }
  return status;
}

int nimbo_design(const std::vector<std::string>& args, Console& console, FileSystem& fs) {
  try {
    return design_tool(args, console, fs);
  } catch (const std::bad_alloc&) {
    // Nothing more is allocated here: the message is a constant.
    console.write_err("nimbo-design: out of memory\n");
    return kExitError;
  }
}

}  // namespace nimbo::design
