// A design run of nimbo-design for a caller in the same process (the Python
// module): the options as the command line gives them, the deck a file or
// bytes, and every value kept whole instead of written out: the report
// file's bytes, the rainfall basis, each subsystem with its rows and
// manholes, and the end. Nothing is said on the console and no file but
// the inputs is opened.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "check/deck_check.hpp"
#include "cli/options.hpp"
#include "format/platform.hpp"
#include "results/run_values.hpp"

namespace nimbo::design {

// Files held in memory under names of their own, every other name the
// host's: a deck or a table handed over as text is read as a file is.
class BytesOverlay final : public FileSystem {
 public:
  explicit BytesOverlay(FileSystem& host) : host_(host) {}
  // `bytes` must outlive every file opened from it.
  void add(const std::string& name, const std::string& bytes) { held_[name] = &bytes; }

  int open_input(const std::string& name, std::unique_ptr<InputFile>& file) override;
  int create_output(const std::string& name, std::unique_ptr<OutputFile>& file) override;
  int open_output(const std::string& name, std::unique_ptr<OutputFile>& file) override;
  int open_device(const std::string& path, std::unique_ptr<OutputFile>& file) override;
  bool same_file(const InputFile& opened, const std::string& name) override;
  std::optional<FileId> identity_of(const std::string& name) override;
  NameKind kind_of(const std::string& name) override;
  NameKind kind_reached(const std::string& name) override;
  int resolve_links(const std::string& name, std::string& target) override;
  int create_new(const std::string& name, std::unique_ptr<OutputFile>& file) override;
  int rename_file(const std::string& from, const std::string& to) override;
  int remove_file(const std::string& name) override;
  bool reserved_device(const std::string& name) const override;
  const char* folder_separators() const override;

 private:
  bool held(const std::string& name) const { return held_.count(name) != 0; }
  FileSystem& host_;
  std::map<std::string, const std::string*> held_;
};

struct DesignValues {
  // 0, 1 or 2 as nimbo-design's. With `refused` or a deck that could not be
  // opened, no run was made.
  int status = 0;
  // The deck could not be opened or read: its errno (the run, if any, ended
  // with the error report).
  int deck_error = 0;
  // Why the run was not made: the grade line's inputs refused, each fault
  // "FILE:ROW:COLUMN: message" or "FILE: reason" as nimbo-design lists them.
  std::vector<std::string> refused;
  std::string report;  // the report file's bytes, as --report writes them
  std::optional<Rainfall> rainfall;
  std::vector<Subsystem> subsystems;  // each subsystem whose header was written
  RunOutcome outcome;
  // The one line nimbo-design ends a run that did not finish with, without
  // its program name ("deck.dat: ..."); and its warning of manholes without
  // a row of the table. Empty when there is none.
  std::string end_line;
  std::string warning;
  // The deck check's finding where the design run stops, for the line and
  // columns of the stop (one of the system's own, or a run-time error of
  // its arithmetic); none for any other end, or a deck that cannot be read
  // twice.
  std::optional<CheckFinding> stop_finding;
};

// `o` as parse_options gives it, design outputs ignored. With `deck_text`
// the deck is those bytes, named o.deck in messages; otherwise the file
// o.deck. The other inputs (--manholes, --storm curve:) are files of `fs`.
DesignValues design_values(const Options& o, const std::optional<std::string>& deck_text,
                           FileSystem& fs);

// The deck check of nimbo-design --check for the same caller: every finding
// listed, and with the grade line (o.grade()) the findings of its design
// against the review criteria after the check's own.
struct CheckValues {
  int deck_error = 0;  // the deck could not be opened: its errno
  // The grade line's inputs refused, as nimbo-design lists them: the deck
  // was checked, its grade line not.
  std::vector<std::string> refused;
  std::vector<CheckFinding> findings;  // in deck order, the grade line's last
  CheckCounts counts;
};
CheckValues check_values(const Options& o, const std::optional<std::string>& deck_text,
                         FileSystem& fs);

}  // namespace nimbo::design
