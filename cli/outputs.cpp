/*
 * Maps the output options to the names to be opened, then to views that each write through a text
 * sink, to a file or the console. The constructor pairs opened files with views purely by
 * position, so its order and that of wanted_outputs must agree. Sinks and views are owned together
 * in outputs_; the run borrows the views through views(), and finish() then closes the sinks and
 * folds their failures into one exit status.
 */
#include "cli/outputs.hpp"

#include "cli/messages.hpp"
#include "format/errors.hpp"
#include "views/csv_json.hpp"
#include "views/scratch.hpp"
#include "views/svg_plan.hpp"

namespace nimbo::design {

std::vector<WantedOutput> wanted_outputs(const Options& o) {
  std::vector<WantedOutput> wanted;
  if (o.report) wanted.push_back({"--report", *o.report});
  if (o.csv) wanted.push_back({"--csv", *o.csv});
  if (o.json) wanted.push_back({"--json", *o.json});
  if (o.svg) wanted.push_back({"--svg", *o.svg});
  if (o.html) wanted.push_back({"--html", *o.html});
  if (o.manhole_csv) wanted.push_back({"--manhole-csv", *o.manhole_csv});
  return wanted;
}

// "jobs\north/a.txt" gives "a.txt", cut after whichever separator comes last; a name with neither
// comes back whole, which is how "-" survives.
std::string deck_file_name(const std::string& deck) {
  // Both separators: a Windows build is given either.
  const std::size_t slash = deck.find_last_of("/\\");
  return slash == std::string::npos ? deck : deck.substr(slash + 1);
}

TextOut& DesignOutputs::sink(const std::string& name, std::unique_ptr<OutputFile> file,
                             Console& console, bool beside) {
  // This reference lasts only until the next emplace_back, which may move the entries. The TextOut
  // returned below is on the heap, so a view can go on using it as outputs_ grows.
  Output& out = outputs_.emplace_back();
  out.name = name;
  if (file) {
    out.out = std::make_unique<FileOut>(std::move(file), beside);
  } else {
    out.out = std::make_unique<ConsoleOut>(console);
  }
  // The default for views that hold no drawings; the SVG and HTML branches replace it after the
  // call.
  out.kept = [] { return true; };
  return *out.out;
}

DesignOutputs::DesignOutputs(const Options& o, const CriteriaInForce& criteria,
                             std::vector<std::unique_ptr<OutputFile>> files, Console& console) {
  // The outputs are handed in and read on other machines: they name the
  // deck by its file name, never by where it lay on this one.
  const std::string deck = deck_file_name(o.deck);
  // Position in `files`, moved on once per view opened. A view added here needs its place in
  // wanted_outputs too, or later views write to each other's files; too few files make at() throw.
  std::size_t k = 0;
  const Method method = design_method(o);
  auto next = [&] { return std::move(files.at(k++)); };
  // With threads to spare, each file is written beside the run.
  const bool beside = design_threads(o).value_or(1) >= 2;
  if (o.csv) {
    TextOut& t = sink(*o.csv, next(), console, beside);
    outputs_.back().view = std::make_unique<CsvWriter>(t, o.grade(), o.output_units(), method);
  }
  if (o.json) {
    TextOut& t = sink(*o.json, next(), console, beside);
    auto writer = std::make_unique<JsonWriter>(
        t, deck, o.listing, o.grade(), method, o.json_pretty, o.output_units(),
        o.json_layout == "rows" ? JsonLayout::rows : JsonLayout::objects);
    writer->criteria(criteria_json(criteria, o.output_units()));
    // A second, non-owning pointer, taken before the move empties `writer`. The object itself
    // stays where it is, so the pointer holds as long as outputs_ keeps the view.
    json_ = writer.get();
    outputs_.back().view = std::move(writer);
  }
  if (o.svg) {
    TextOut& t = sink(*o.svg, next(), console, beside);
    auto writer =
        std::make_unique<SvgWriter>(t, deck, scratch_space(), scratch_space(), method_line(method),
                                    o.output_units(), design_threads(o).value_or(1));
    outputs_.back().kept = [svg = writer.get()] { return svg->kept(); };
    outputs_.back().view = std::move(writer);
  }
  if (o.html) {
    TextOut& t = sink(*o.html, next(), console, beside);
    // The page holds the manholes to the check's own criteria, and draws
    // the crowns in the diameters the grade line was worked in.
    auto writer = std::make_unique<HtmlWriter>(
        t, deck, o.title.value_or(""), scratch_space(), scratch_space(),
        GradeShown{criteria.values.min_freeboard_ft, criteria.values.min_cover_ft, o.as_laid},
        method_line(method));
    writer->criteria(criteria);
    writer->units(o.output_units());
    writer->threads(design_threads(o).value_or(1));
    html_ = writer.get();
    outputs_.back().kept = [html = html_] { return html->kept(); };
    outputs_.back().view = std::move(writer);
  }
  if (o.manhole_csv) {
    TextOut& t = sink(*o.manhole_csv, next(), console, beside);
    outputs_.back().view = std::make_unique<ManholeCsvWriter>(t, o.output_units());
  }
}

std::vector<DesignView*> DesignOutputs::views() const {
  std::vector<DesignView*> views;
  for (const Output& out : outputs_) views.push_back(out.view.get());
  return views;
}

// Without --json the pointer is null and nothing happens.
void DesignOutputs::interrupted(int status) {
  if (json_) json_->interrupted(status);
}

// The loop goes on past a failure, so one bad output doesn't leave the rest unclosed.
int DesignOutputs::finish(const Console& console, std::string& said) {
  int status = kExitDesigned;
  for (Output& out : outputs_) {
    const int err = out.out->finish();
    const bool to_console = out.name == kStandardStream;
    if (err != 0 && to_console) {
      const OutputEnd end = standard_output_failed(console.out_error());
      said += end.message;
      // A file's failure outranks the console's, whichever comes first: kExitError set by an
      // earlier file stays, and a later file overwrites the status set here.
      if (status == kExitDesigned) status = end.status;
    } else if (err != 0) {
      said += message(out.name, host_reason(err));
      // Reached only when the sink itself finished without error, so an output adds at most one
      // message.
      status = kExitError;
    } else if (!out.kept()) {
      said += message(to_console ? kStandardOutput : out.name,
                      "no room for the drawings held until the end");
      status = kExitError;
    }
  }
  return status;
}

}  // namespace nimbo::design
