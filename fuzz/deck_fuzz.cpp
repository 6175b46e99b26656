// Deck bytes through whole runs: report to a file with the listing off and
// on, to a file on a disk that fills up part way, and to the screen.
//
// Properties:
// - every run ends in one of its defined ways: status 0 or 1 with the stop
//   line as the console's last line, or status 2 with a run-time error
//   report, and the console shows nothing else after the dialogue;
// - a normal end (0) has closed the report with its page eject;
// - the report holds whole CR LF records of printable characters and never
//   a field of a value that is not a number;
// - the listing only adds the echo lines: without them the report is the
//   report without the listing, and the end is the same;
// - a disk that takes only k bytes leaves exactly the first k bytes of the
//   report, and then the run ends with the "Device full" report (or with
//   the report the full run ended with, when the write that fails is the
//   last one, made while the units are closed after it);
// - the screen shows the same records as the file, and the end is the same;
// - the deck is never changed and no third file appears.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"

namespace {

using namespace nimbo;
using namespace nimbo::fuzz;
using testing::Session;

const std::string kFilePrompts = testing::kRoutingPrompt + testing::kInputPrompt +
                                 testing::kListingPrompt + testing::kOutputPrompt;
const std::string kScreenPrompts =
    testing::kRoutingPrompt + testing::kInputPrompt + testing::kListingPrompt;

struct DeckEnd {
  int status;
  std::string console;  // after the dialogue's prompts
  std::string report;
};

DeckEnd to_file(const std::string& deck, bool listing, std::optional<std::size_t> disk_space = {}) {
  Session s;
  s.fs.files["deck.dat"] = deck;
  s.fs.disk_space = disk_space;
  const int status = s.run({"Y", "deck.dat", listing ? "Y" : "N", "out.rpt"});
  check(status == 0 || status == 1 || status == 2, "an exit status outside 0, 1, 2");
  check(s.console.answers_left() == 0, "an answer was left unread");
  check(s.console.out.substr(0, kFilePrompts.size()) == kFilePrompts,
        "the dialogue is not as asked", s.console.out);
  check(s.fs.files.size() == 2 && s.fs.files.count("out.rpt") == 1,
        "a file other than the report appeared");
  check(s.fs.files["deck.dat"] == deck, "the deck was changed");
  check(s.console.err.empty(), "something went to standard error");
  return {status, s.console.out.substr(kFilePrompts.size()), s.fs.files["out.rpt"]};
}

void check_end(const DeckEnd& o) {
  if (o.status == 2) {
    check(is_arithmetic_report(o.console), "status 2 without a real-arithmetic error report",
          o.console);
  } else {
    // After the last answer no line end is pending: the stop line comes alone.
    check(o.console == testing::kStop, "status 0 or 1 without the stop line alone", o.console);
  }
  if (o.status == 0)
    check(ends_with(o.report, "\f\r\n"), "a normal end without the page eject", o.report);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string deck(reinterpret_cast<const char*>(data), size);

  const DeckEnd plain = to_file(deck, false);
  check_end(plain);
  check_report_bytes(plain.report);

  const DeckEnd listed = to_file(deck, true);
  check_end(listed);
  check_report_bytes(listed.report);
  check(listed.status == plain.status, "the listing changed the end of the run");
  check(listed.console == plain.console, "the listing changed what the console shows");
  check(without_listing(listed.report) == plain.report, "the listing changed the report",
        listed.report);

  // A disk with room for k bytes of the report, k anywhere from 0 to the
  // whole report.
  const std::size_t k = hash_bytes(deck) % (plain.report.size() + 1);
  const DeckEnd cut = to_file(deck, false, k);
  check(cut.report == plain.report.substr(0, k), "a full disk lost or garbled what was written",
        cut.report);
  if (k == plain.report.size()) {
    check(cut.status == plain.status && cut.console == plain.console,
          "a disk just large enough changed the run");
  } else {
    const std::string full = error_report("Device full error in file out.rpt", 1028, 8);
    const bool same_end = plain.status == 2 && cut.console == plain.console;
    check(cut.status == 2 && (cut.console == full || same_end),
          "a full disk without its error report", cut.console);
  }

  // The same deck to the screen.
  Session screen;
  screen.fs.files["deck.dat"] = deck;
  const int status = screen.run({"N", "deck.dat", "N"});
  check(status == plain.status, "the screen run ended otherwise than the file run");
  const std::string& out = screen.console.out;
  check(out.substr(0, kScreenPrompts.size()) == kScreenPrompts,
        "the screen dialogue is not as asked", out);
  bool pending = false;
  std::string expected = kScreenPrompts + as_on_screen(plain.report, pending);
  if (plain.status == 2) {
    expected += plain.console;
  } else {
    if (pending) expected += '\n';
    expected += testing::kStop;
  }
  check(out == expected, "the screen does not show the report the file holds", out);
  check(screen.fs.files.size() == 1, "a screen run created a file");
  return 0;
}
