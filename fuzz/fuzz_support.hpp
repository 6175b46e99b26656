// What every fuzz target checks about the end of a run, written apart from
// the program's own code so that a fault there cannot hide itself here.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/session.hpp"

namespace nimbo::fuzz {

// A broken property: print what was seen and abort, so that libFuzzer keeps
// the input that did it.
[[noreturn]] inline void broken(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "property broken: %s\n", what);
  if (!detail.empty()) {
    std::fprintf(stderr, "---\n");
    std::fwrite(detail.data(), 1, detail.size(), stderr);
    std::fprintf(stderr, "\n---\n");
  }
  std::abort();
}

inline void check(bool holds, const char* what, std::string_view detail = {}) {
  if (!holds) broken(what, detail);
}

inline bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

using testing::error_report;

// The reports of the real-arithmetic errors, the only run-time errors a deck
// can cause while the report file takes every byte.
inline const std::vector<std::string>& arithmetic_reports() {
  static const std::vector<std::string> reports = {
      error_report("REAL math overflow ", 2101, 0),
      error_report("negative REAL to REAL power ", 2133, 0),
      error_report("REAL zero to negative power ", 2134, 0),
      error_report("REAL Indefinite (uninitialized or previous error)", 2136, 0),
  };
  return reports;
}

inline bool is_arithmetic_report(std::string_view tail) {
  for (const auto& r : arithmetic_reports()) {
    if (tail == r) return true;
  }
  return false;
}

// A report file: printable characters, the form feed of a page eject, and
// lines ended by CR LF, nothing else; a record is never left half written.
inline void check_report_bytes(std::string_view report) {
  for (std::size_t i = 0; i < report.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(report[i]);
    if (c == '\r') {
      check(i + 1 < report.size() && report[i + 1] == '\n', "a CR in the report is not a line end",
            report);
    } else if (c == '\n') {
      check(i > 0 && report[i - 1] == '\r', "an LF in the report without its CR", report);
    } else {
      check((c >= 0x20 && c < 0x7F) || c == '\f', "a character that no record writes", report);
    }
  }
  check(report.empty() || ends_with(report, "\r\n"), "the report ends inside a record", report);
  // Numbers too wide show asterisks; a value that is not a number must never
  // reach a field, as every stored result is checked when it is rounded.
  for (const char* mark : {"#INF", "#IND", "#NAN"}) {
    check(report.find(mark) == std::string_view::npos, "a field shows a value that is not a number",
          report);
  }
}

// A report file as the screen shows it: each record's first character is
// carriage control, the line end comes before the next record, and the page
// eject is a line break. The screen starts with no line end pending, as
// after an answer.
inline std::string as_on_screen(std::string_view report, bool& pending) {
  std::string out;
  while (!report.empty()) {
    const std::size_t end = report.find("\r\n");
    std::string_view record = report.substr(0, end);
    report.remove_prefix(end == std::string_view::npos ? report.size() : end + 2);
    const char control = record.empty() ? ' ' : record.front();
    if (!record.empty()) record.remove_prefix(1);
    switch (control) {
      case ' ':
        if (pending) out += '\n';
        break;
      case '0':
        out += "\n\n";
        break;
      case '+':
        out += '\r';
        break;
      case '1':
        out += "\n\f\b \r";
        break;
      default:
        out += '\n';
        break;
    }
    out.append(record);
    pending = true;
  }
  return out;
}

// Lines of the input listing: the cards echoed before the report.
inline bool is_listing_line(std::string_view line) {
  for (std::string_view head :
       {" CARD 1:", " DURATIONS:", " NODES:", " CARD 1 - NODES", " CARD 2 - NODES"}) {
    if (line.substr(0, head.size()) == head) return true;
  }
  return false;
}

inline std::string without_listing(std::string_view report) {
  std::string out;
  while (!report.empty()) {
    const std::size_t end = report.find("\r\n");
    const std::size_t next = end == std::string_view::npos ? report.size() : end + 2;
    if (!is_listing_line(report.substr(0, end))) out.append(report.substr(0, next));
    report.remove_prefix(next);
  }
  return out;
}

inline std::size_t hash_bytes(std::string_view data) {
  std::size_t h = 1469598103934665603ull;
  for (unsigned char c : data) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace nimbo::fuzz
