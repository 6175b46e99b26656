#include "cli/design_values.hpp"

#include <cerrno>

#include "cli/files.hpp"
#include "cli/grade_check.hpp"
#include "cli/grade_inputs.hpp"
#include "cli/messages.hpp"
#include "cli/review_criteria.hpp"
#include "cli/watched.hpp"
#include "format/errors.hpp"
#include "results/design_run.hpp"

namespace nimbo::design {

// ---- BytesOverlay --------------------------------------------------------------

namespace {

// A held file read again from its start at each opening.
class HeldInput final : public InputFile {
 public:
  explicit HeldInput(const std::string& bytes) : rest_(bytes) {}
  long read(char* buffer, std::size_t n) override { return rest_.read(buffer, n); }

 private:
  BytesInput rest_;
};

}  // namespace

int BytesOverlay::open_input(const std::string& name, std::unique_ptr<InputFile>& file) {
  if (const auto h = held_.find(name); h != held_.end()) {
    file = std::make_unique<HeldInput>(*h->second);
    return 0;
  }
  return host_.open_input(name, file);
}
// A held name is an input's: never written over.
int BytesOverlay::create_output(const std::string& name, std::unique_ptr<OutputFile>& file) {
  return held(name) ? EACCES : host_.create_output(name, file);
}
int BytesOverlay::open_output(const std::string& name, std::unique_ptr<OutputFile>& file) {
  return held(name) ? EACCES : host_.open_output(name, file);
}
int BytesOverlay::open_device(const std::string& path, std::unique_ptr<OutputFile>& file) {
  return host_.open_device(path, file);
}
bool BytesOverlay::same_file(const InputFile& opened, const std::string& name) {
  return !held(name) && host_.same_file(opened, name);
}
std::optional<FileId> BytesOverlay::identity_of(const std::string& name) {
  return held(name) ? std::nullopt : host_.identity_of(name);
}
NameKind BytesOverlay::kind_of(const std::string& name) {
  return held(name) ? NameKind::File : host_.kind_of(name);
}
NameKind BytesOverlay::kind_reached(const std::string& name) {
  return held(name) ? NameKind::File : host_.kind_reached(name);
}
int BytesOverlay::resolve_links(const std::string& name, std::string& target) {
  if (!held(name)) return host_.resolve_links(name, target);
  target = name;
  return 0;
}
int BytesOverlay::create_new(const std::string& name, std::unique_ptr<OutputFile>& file) {
  return held(name) ? EEXIST : host_.create_new(name, file);
}
int BytesOverlay::rename_file(const std::string& from, const std::string& to) {
  return held(from) || held(to) ? EACCES : host_.rename_file(from, to);
}
int BytesOverlay::remove_file(const std::string& name) {
  return held(name) ? EACCES : host_.remove_file(name);
}
bool BytesOverlay::reserved_device(const std::string& name) const {
  return !held(name) && host_.reserved_device(name);
}
const char* BytesOverlay::folder_separators() const { return host_.folder_separators(); }

// ---- The run -------------------------------------------------------------------

namespace {

// Every value of the run kept, for the caller to take after it.
class Keeper final : public DesignView {
 public:
  explicit Keeper(DesignValues& into) : into_(into) {}
  void rainfall(const Rainfall& r) override { into_.rainfall = r; }
  void subsystem(const Subsystem& s) override { into_.subsystems.push_back(s); }
  // The intensity and the designed pipe are columns of the CSV.
  bool shows_designed_pipe() const override { return true; }

 private:
  DesignValues& into_;
};

// The report file in memory.
class Held final : public OutputFile {
 public:
  explicit Held(std::string& bytes) : bytes_(bytes) {}
  long write(const char* data, std::size_t n) override {
    bytes_.append(data, n);
    return static_cast<long>(n);
  }
  int close() override { return 0; }

 private:
  std::string& bytes_;
};

// Nothing goes to a console: a report file is always given, and what
// nimbo-design would say is kept as values.
class NoConsole final : public Console {
 public:
  bool write_out(std::string_view) override { return true; }
  bool write_err(std::string_view) override { return true; }
  Read read_line(std::string&) override { return Read::End; }
};

// Every finding listed, as the listing of --check takes them.
class KeepFindings final : public CheckSink {
 public:
  explicit KeepFindings(std::vector<CheckFinding>& into) : into_(into) {}
  void finding(const CheckFinding& f) override { into_.push_back(f); }

 private:
  std::vector<CheckFinding>& into_;
};

// The one finding the design run stops at.
class StopSink final : public CheckSink {
 public:
  void finding(const CheckFinding& f) override {
    if (f.stops_design) stop = f;
  }
  std::optional<CheckFinding> stop;
};

}  // namespace

DesignValues design_values(const Options& o, const std::optional<std::string>& deck_text,
                           FileSystem& host) {
  DesignValues v;
  BytesOverlay fs(host);
  if (deck_text) fs.add(o.deck, *deck_text);

  NoConsole console;
  std::unique_ptr<InputFile> deck;
  // Standard input is the interpreter's own, never a deck of the module.
  if (o.deck == kStandardStream) {
    v.deck_error = ENOENT;
  } else if (const int err = fs.open_input(o.deck, deck); err != 0) {
    v.deck_error = err;
  }
  if (v.deck_error != 0) {
    v.status = kExitError;
    v.end_line = o.deck + ": " + host_reason(v.deck_error);
    return v;
  }
  const bool rereadable = deck->reopens();

  const GradeInputs grade = grade_inputs(o, fs, rereadable);
  if (!grade.faults.empty()) {
    v.status = kExitError;
    v.refused = grade.faults;
    return v;
  }

  int deck_error = 0;
  DeckRun what;
  what.deck = o.deck;
  what.input = std::make_unique<WatchedInput>(std::move(deck), deck_error);
  what.listing = o.listing;
  what.method = design_method(o);  // by another than the legacy one, no report
  what.grade = grade.request ? &*grade.request : nullptr;
  what.failure = [&] {
    return deck_error != 0 ? o.deck + ": " + host_reason(deck_error) : std::string();
  };
  what.report_name = "report";
  what.report = std::make_unique<Held>(v.report);
  Keeper keeper(v);
  v.outcome = run_deck(console, fs, std::move(what), {&keeper});

  v.deck_error = deck_error;
  v.status = deck_error != 0 ? kExitError : v.outcome.status;
  if (deck_error != 0) {
    v.end_line = o.deck + ": " + host_reason(deck_error);
  } else if (v.outcome.status != kExitDesigned) {
    std::string line;
    for (const std::string& m : v.outcome.message) line += " " + m;
    if (v.outcome.message.empty())
      line = v.outcome.status == kExitStopped ? " stopped" : " run-time error";
    v.end_line = o.deck + ":" + line;
  }
  if (const std::string w = without_rim_warning(o, v.outcome); !w.empty()) {
    const std::string program = std::string(kProgram) + ": ";
    v.warning = w.substr(w.starts_with(program) ? program.size() : 0);
    if (v.warning.ends_with('\n')) v.warning.pop_back();
  }

  // The columns of the stop are the check's: the same deck read once more.
  // An error report of the run's own arithmetic is a stop the check finds too.
  const bool arithmetic =
      v.outcome.end.kind == RunEnd::Kind::ErrorReport && v.outcome.end.file.empty();
  if ((v.outcome.end.stopped() || arithmetic) && deck_error == 0 && rereadable) {
    std::unique_ptr<InputFile> again;
    if (fs.open_input(o.deck, again) == 0) {
      StopSink sink;
      check_stream(*again, sink);
      v.stop_finding = sink.stop;
    }
  }
  return v;
}

CheckValues check_values(const Options& o, const std::optional<std::string>& deck_text,
                         FileSystem& host) {
  CheckValues v;
  BytesOverlay fs(host);
  if (deck_text) fs.add(o.deck, *deck_text);
  std::unique_ptr<InputFile> deck;
  if (o.deck == kStandardStream) {
    v.deck_error = ENOENT;
  } else {
    v.deck_error = fs.open_input(o.deck, deck);
  }
  if (v.deck_error != 0) return v;
  // The grade line is checked on a design of the deck after its check.
  if (o.grade() && !deck->reopens()) {
    v.refused.push_back(std::string(o.manholes ? "--manholes" : "--grade-line") +
                        " with --check: the deck is a pipe, which cannot be read twice; the deck "
                        "is designed once more after its check");
    return v;
  }
  // The criteria the deck is checked against, made here and handed on.
  const CriteriaRead criteria = review_criteria(o, fs);
  if (!criteria.faults.empty()) {
    v.refused = criteria.faults;
    return v;
  }
  const Figures figures(o.output_units());
  const LaterFindings later = o.grade()
                                  ? grade_check(o, criteria.in_force.values, figures, fs, v.refused)
                                  : LaterFindings();
  KeepFindings keep(v.findings);
  std::vector<NodeCardFields> cards;
  v.counts = check_stream(*deck, keep, later ? &cards : nullptr, criteria.in_force.values, figures);
  if (later && v.counts.read_error == 0) {
    // Counted and listed as check_deck counts and lists them.
    later(v.counts, cards, [&](const CheckFinding& f) {
      ++(f.severity == CheckFinding::Severity::Fault ? v.counts.faults : v.counts.warnings);
      if (v.counts.listed >= static_cast<long>(kMaxListed)) return;
      ++v.counts.listed;
      v.findings.push_back(f);
    });
  }
  return v;
}

}  // namespace nimbo::design
