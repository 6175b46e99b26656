// SIGINT and SIGTERM sent to a run part way through a long report written
// to a file, by nimbo and by nimbo-design --report: the file must hold a
// prefix of the whole report that ends at a record's end, the screen no
// error report, and the exit status must be 128 + the signal. And a signal
// while nimbo waits, for an answer or in the opening of a report that is a
// named pipe, ends the run the same way, with nothing created.
//
// nimbo-design --json and --check --json, signalled while the deck comes
// through a pipe, each leave a whole JSON document whose last member (or
// entry) says "interrupted": true.
//
// nimbo-design --write-deck part way through a table read from a file
// ends the same way, its temporary file removed and a deck already in
// place left as it was; --check part way through a deck file leaves a
// prefix of its listing without the count. Both, waiting on a pipe for the
// rest of the table or deck, end the same way too.
//
//   nimbo-interrupt-test NIMBO NIMBO_DESIGN NIMBO_GENDECK
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/design/json_reader.hpp"

namespace {

using nimbo::design::testing::Json;
using nimbo::design::testing::parse_json;

int failures = 0;

void expect(bool holds, const std::string& what) {
  if (!holds) {
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    ++failures;
  }
}

std::string read_file(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

long size_of(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Starts argv with standard input from `in` (a file, or the read end of a
// pipe when `in_fd` >= 0) and output to `out`. Signals are as a shell's
// foreground job has them: caught by default.
pid_t start(const std::vector<std::string>& argv, const std::string& in, const std::string& out,
            int in_fd = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int fd0 = in_fd >= 0 ? in_fd : open(in.c_str(), O_RDONLY);
  const int fd1 = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int fd2 = open((out + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd0 < 0 || fd1 < 0 || fd2 < 0 || dup2(fd0, 0) < 0 || dup2(fd1, 1) < 0 || dup2(fd2, 2) < 0)
    _exit(126);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

// The exit status as a shell shows it.
int wait_for(pid_t pid) {
  int raw = 0;
  waitpid(pid, &raw, 0);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Waits until `file` holds at least `bytes` or the run has ended by itself;
// false in the second case. The bound only keeps a broken run from hanging.
bool grown_to(pid_t pid, const std::string& file, long bytes) {
  for (int i = 0; i < 20000; ++i) {
    if (size_of(file) >= bytes) return true;
    int raw;
    if (waitpid(pid, &raw, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// The run is stopped part way through the report and its file measured;
// the signal is then sent and the run let go on. What it had finished but
// not yet written must reach the file (a killed run would lose it), and the
// file must end at a record's end. A stop just after the program emptied its
// buffer leaves nothing to add; rare, so a case is tried up to three times.
void interrupted_report(const std::string& program, const std::vector<std::string>& argv,
                        const std::string& report, const std::string& full, int signal) {
  const std::string what = program + ", " + (signal == SIGINT ? "SIGINT" : "SIGTERM");
  for (int attempt = 1; attempt <= 3; ++attempt) {
    std::remove(report.c_str());
    const pid_t pid = start(argv, "answers", "screen");
    if (!grown_to(pid, report, 1 << 20)) {
      wait_for(pid);
      expect(false, what + ": the run ended before the report reached 1 MB");
      return;
    }
    kill(pid, SIGSTOP);
    int raw;
    waitpid(pid, &raw, WUNTRACED);
    const long at_signal = size_of(report);
    kill(pid, signal);
    kill(pid, SIGCONT);
    int status;
    do waitpid(pid, &raw, 0);
    while (!WIFEXITED(raw) && !WIFSIGNALED(raw));
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
    const std::string got = read_file(report);
    if (static_cast<long>(got.size()) == at_signal && attempt < 3 && status == 128 + signal)
      continue;
    // An exit of the program's own, not a death by the signal.
    expect(status == 128 + signal, what + ": ended with " +
                                       (status < 0 ? "death by signal " : "status ") +
                                       std::to_string(status < 0 ? -status : status));
    expect(static_cast<long>(got.size()) > at_signal,
           what + ": the records finished before the signal were not written");
    expect(got.size() < full.size(), what + ": the whole report was written");
    expect(full.compare(0, got.size(), got) == 0,
           what + ": the file is not a prefix of the report");
    expect(got.size() >= 2 && got.compare(got.size() - 2, 2, "\r\n") == 0,
           what + ": the file ends inside a record");
    const std::string screen = read_file("screen");
    expect(screen.find("? Error") == std::string::npos, what + ": an error report");
    expect(screen.find("Stop - Program terminated.") == std::string::npos, what + ": a stop line");
    expect(size_of("screen.err") == 0, what + ": standard error: " + read_file("screen.err"));
    std::printf("%s: %ld bytes at the signal, %zu of %zu kept\n", what.c_str(), at_signal,
                got.size(), full.size());
    return;
  }
}

// True when `pid` has one of `files` open and not yet read to its end, so
// that at least one more read of it is to come.
bool reading_short_of_end(pid_t pid, const std::vector<std::string>& files) {
  namespace fs = std::filesystem;
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator(fds, ec)) {
    const fs::path target = fs::read_symlink(fd.path(), ec);
    if (ec) continue;
    for (const std::string& file : files) {
      if (target != fs::absolute(file)) continue;
      std::istringstream info(
          read_file("/proc/" + std::to_string(pid) + "/fdinfo/" + fd.path().filename().string()));
      std::string key;
      long pos = -1;
      while (info >> key && key != "pos:") {
      }
      info >> pos;
      if (pos >= 0 && pos < size_of(file)) return true;
    }
  }
  return false;
}

// Stops the run at a moment it is part way through reading one of `files`,
// once `made` (when given) has been written to; false when it ended first
// (its status then in `status`). However slow the build, the run ends by
// itself; the bound only keeps a broken run from hanging.
bool stopped_reading(pid_t pid, const std::vector<std::string>& files, int& status,
                     const std::string& made = "") {
  for (int i = 0; i < 1000000; ++i) {
    if (!made.empty() && size_of(made) <= 0) {
      int raw = 0;
      if (waitpid(pid, &raw, WNOHANG) == pid) {
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    kill(pid, SIGSTOP);
    int raw = 0;
    waitpid(pid, &raw, WUNTRACED);
    if (!WIFSTOPPED(raw)) {
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
      return false;
    }
    if (reading_short_of_end(pid, files)) return true;
    kill(pid, SIGCONT);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  status = -1;
  return false;
}

// The signal sent to a stopped run, which is let go on; its exit status, or
// minus the signal that killed it.
int signalled(pid_t pid, int signal) {
  kill(pid, signal);
  kill(pid, SIGCONT);
  int raw = 0;
  do waitpid(pid, &raw, 0);
  while (!WIFEXITED(raw) && !WIFSIGNALED(raw));
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
}

std::string signal_name(int signal) { return signal == SIGINT ? "SIGINT" : "SIGTERM"; }

// --write-deck stopped in a reading of the table or of the deck it wrote
// (for the check) and signalled.
void interrupted_write_deck(const std::string& design, const std::vector<std::string>& rain,
                            int signal) {
  const std::string what = "--write-deck, " + signal_name(signal);
  std::ofstream("new.dat") << "the deck before\n";
  std::vector<std::string> argv = {design, "--write-deck", "new.dat"};
  argv.insert(argv.end(), rain.begin(), rain.end());
  argv.push_back("table.csv");
  const pid_t pid = start(argv, "/dev/null", "screen");
  int status = 0;
  if (!stopped_reading(pid, {"table.csv", ".new.dat.part"}, status, ".new.dat.part")) {
    expect(false, what + ": the run ended (status " + std::to_string(status) +
                      ") before it could be stopped while it read");
    return;
  }
  status = signalled(pid, signal);
  expect(status == 128 + signal, what + ": ended with " + std::to_string(status));
  expect(read_file("new.dat") == "the deck before\n", what + ": the deck in place was changed");
  expect(size_of(".new.dat.part") < 0, what + ": the temporary file was left");
  expect(size_of("screen") == 0 && size_of("screen.err") == 0,
         what + ": output: " + read_file("screen.err").substr(0, 300));
  std::printf("%s: stopped while it read, ended with %d\n", what.c_str(), status);
}

// --check stopped part way through the deck file, once it has listed
// something, and signalled: what it listed is a prefix of the whole
// listing, without the count at its end.
void interrupted_check(const std::string& design, const std::string& listing, int signal) {
  const std::string what = "--check, " + signal_name(signal);
  std::remove("listing");  // not to be taken for this run's
  const pid_t pid = start({design, "--check", "deck.dat"}, "/dev/null", "listing");
  int status = 0;
  if (!stopped_reading(pid, {"deck.dat"}, status, "listing")) {
    expect(false, what + ": the run ended (status " + std::to_string(status) +
                      ") before it could be stopped while it read");
    return;
  }
  status = signalled(pid, signal);
  expect(status == 128 + signal, what + ": ended with " + std::to_string(status));
  const std::string got = read_file("listing");
  expect(got.size() < listing.size() && listing.compare(0, got.size(), got) == 0,
         what + ": the listing is not a part of the whole listing");
  expect(size_of("listing.err") == 0,
         what + ": standard error: " + read_file("listing.err").substr(0, 300));
  std::printf("%s: ended with %d, %zu of %zu bytes of the listing\n", what.c_str(), status,
              got.size(), listing.size());
}

// A run waiting on a pipe for the rest of its input (the first `part`
// bytes of `file` given, the pipe kept open), signalled.
void interrupted_on_a_pipe(const std::vector<std::string>& argv, const std::string& file,
                           std::size_t part, int signal, const std::string& what) {
  int fds[2];
  if (pipe(fds) != 0) {
    expect(false, what + ": no pipe");
    return;
  }
  const pid_t pid = start(argv, "", "screen", fds[0]);
  close(fds[0]);
  const std::string bytes = read_file(file).substr(0, part);
  if (write(fds[1], bytes.data(), bytes.size()) != static_cast<long>(bytes.size()))
    std::perror("write");
  bool waits = false;
  for (int i = 0; i < 5000 && !waits; ++i) {
    // The kernel's name for a read waiting on an empty pipe.
    waits =
        read_file("/proc/" + std::to_string(pid) + "/wchan").find("pipe_read") != std::string::npos;
    if (!waits) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  expect(waits, what + ": the run never waited on the pipe");
  kill(pid, signal);
  int raw = 0;
  waitpid(pid, &raw, 0);
  close(fds[1]);
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
  expect(status == 128 + signal, what + ": ended with " + std::to_string(status));
  const std::string screen = read_file("screen");
  expect(screen.find(" warnings") == std::string::npos, what + ": the count was written");
  expect(size_of("screen.err") == 0,
         what + ": standard error: " + read_file("screen.err").substr(0, 300));
  std::printf("%s: ended with %d\n", what.c_str(), status);
}

// The JSON of a run cut by `signal`: a whole document whose last member, or
// last entry, is "interrupted": true; what it holds checked by `holds`.
void cut_json(const std::string& file, int signal, const std::string& what,
              bool (*holds)(const Json&, int signal)) {
  const std::string text = read_file(file);
  try {
    const Json doc = parse_json(text);
    const Json* last = nullptr;
    if (doc.kind == Json::Kind::Object && !doc.members.empty() &&
        doc.members.back().first == "interrupted")
      last = &doc.members.back().second;
    if (doc.kind == Json::Kind::Array && !doc.items.empty())
      last = doc.items.back().find("interrupted");
    expect(last && last->kind == Json::Kind::Bool && last->boolean,
           what + ": no \"interrupted\": true at the end: " +
               text.substr(text.size() > 300 ? text.size() - 300 : 0));
    expect(holds(doc, signal),
           what + ": " + text.substr(text.size() > 300 ? text.size() - 300 : 0));
  } catch (const std::exception& e) {
    expect(false, what + ": not a JSON document (" + e.what() +
                      "): " + text.substr(text.size() > 300 ? text.size() - 300 : 0));
  }
}

// The designed subsystems whole, and the end of the run its status.
bool designed_until_cut(const Json& doc, int signal) {
  const Json& subsystems = doc["subsystems"];
  if (subsystems.items.empty()) return false;
  for (const Json& s : subsystems.items) {
    if (std::to_string(s["pipes"].items.size()) != s["pipe_count"].text) return false;
  }
  return doc["end"]["status"].text == std::to_string(128 + signal);
}

// Findings, then the note of the cut.
bool listed_until_cut(const Json& doc, int) {
  if (doc.kind != Json::Kind::Array || doc.items.size() < 2) return false;
  for (std::size_t k = 0; k + 1 < doc.items.size(); ++k) {
    if (doc.items[k].find("interrupted")) return false;
  }
  return doc.items.back()["severity"].text == "note";
}

void interrupted_json(const std::string& design, int signal) {
  const std::string name = signal_name(signal);
  // Three subsystems of 600 pipes and part of the fourth.
  std::remove("cut.json");
  interrupted_on_a_pipe({design, "--json", "cut.json", "--report", "cut.rpt", "/dev/stdin"},
                        "deck.dat", 300000, signal, "--json on a pipe, " + name);
  cut_json("cut.json", signal, "--json on a pipe, " + name, designed_until_cut);
  // A few hundred findings (the deck's own warnings), then the wait.
  interrupted_on_a_pipe({design, "--check", "--json", "-"}, "deck.dat", 300000, signal,
                        "--check --json on a pipe, " + name);
  cut_json("screen", signal, "--check --json on a pipe, " + name, listed_until_cut);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: nimbo-interrupt-test NIMBO NIMBO_DESIGN NIMBO_GENDECK\n");
    return 2;
  }
  std::string programs[3];
  for (int i = 0; i < 3; ++i) {
    char* path = realpath(argv[i + 1], nullptr);
    if (!path) {
      std::fprintf(stderr, "%s: %s\n", argv[i + 1], std::strerror(errno));
      return 2;
    }
    programs[i] = path;
    std::free(path);
  }
  const std::string &nimbo = programs[0], &design = programs[1], &gendeck = programs[2];
  char tmpl[] = "/tmp/nimbo-interrupt.XXXXXX";
  if (!mkdtemp(tmpl) || chdir(tmpl) != 0) return 1;
  const std::string dir = tmpl;

  // About 30 MB of report, a few tenths of a second of writing.
  const std::string gen = gendeck + " --pipes 600 --subsystems 400 --shape tree --out deck.dat";
  if (std::system(gen.c_str()) != 0) {
    std::fprintf(stderr, "nimbo-gendeck failed\n");
    return 1;
  }
  std::ofstream("answers") << "Y\ndeck.dat\nN\nout.rpt\n";
  const pid_t whole = start({nimbo}, "answers", "screen");
  expect(wait_for(whole) == 0, "the whole run did not end with status 0");
  const std::string full = read_file("out.rpt");
  const std::string deck = read_file("deck.dat");

  for (const int signal : {SIGINT, SIGTERM}) {
    interrupted_report("nimbo", {nimbo}, "out.rpt", full, signal);
    interrupted_report("nimbo-design", {design, "--report", "out.rpt", "deck.dat"}, "out.rpt", full,
                       signal);
  }
  expect(read_file("deck.dat") == deck, "the deck was changed");

  // Waiting for the answer to the output-name question: the answers come
  // through a pipe that is kept open, so the read blocks.
  int fds[2];
  if (pipe(fds) != 0) return 1;
  const pid_t waiting = start({nimbo}, "", "screen", fds[0]);
  close(fds[0]);
  const char* given = "Y\ndeck.dat\nN\n";
  if (write(fds[1], given, std::strlen(given)) < 0) std::perror("write");
  std::remove("out.rpt");
  bool asked = false;
  for (int i = 0; i < 5000 && !asked; ++i) {
    asked = read_file("screen").find("OUTPUT DATA FILE") != std::string::npos;
    if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  expect(asked, "the output-name question was never asked");
  // The question is on the screen just before the read.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(waiting, SIGINT);
  int raw = 0;
  waitpid(waiting, &raw, 0);
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
  close(fds[1]);
  expect(status == 130, "a signal during a question: exit status " + std::to_string(status));
  expect(read_file("screen").find("? Error") == std::string::npos,
         "a signal during a question: an error report");
  expect(size_of("out.rpt") < 0, "a signal during a question: a report was created");

  // Waiting in the opening of a report that is a named pipe no one reads.
  if (mkfifo("pipe.rpt", 0644) != 0) return 1;
  std::ofstream("answers") << "Y\ndeck.dat\nN\npipe.rpt\n";
  const pid_t opening = start({nimbo}, "answers", "screen");
  bool waits = false;
  for (int i = 0; i < 5000 && !waits; ++i) {
    // The kernel's name for the wait of a pipe's opening for its other end.
    const std::string wchan = read_file("/proc/" + std::to_string(opening) + "/wchan");
    waits = wchan.find("partner") != std::string::npos || wchan.find("fifo") != std::string::npos;
    if (!waits) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  expect(waits, "the opening of the named pipe never waited");
  kill(opening, SIGTERM);
  waitpid(opening, &raw, 0);
  const int opened = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
  expect(opened == 143,
         "a signal in the opening of the report: exit status " + std::to_string(opened));
  expect(read_file("screen").find("? Error") == std::string::npos,
         "a signal in the opening of the report: an error report");

  // The deck as a table, and its rainfall as the run card has it
  // (I5, then RETPER, C1, C2, C3 in five columns each).
  const pid_t tabled = start({design, "--csv", "table.csv", "deck.dat"}, "/dev/null", "screen");
  expect(wait_for(tabled) == 0, "the deck's --csv did not end with status 0");
  auto field = [&](std::size_t at) {
    std::string f = deck.substr(at, 5);
    f.erase(0, f.find_first_not_of(' '));
    return f;
  };
  const std::vector<std::string> rain = {"--rain",
                                         "formula:" + field(10) + "," + field(15) + "," + field(20),
                                         "--return-period", field(5)};
  const pid_t listed = start({design, "--check", "deck.dat"}, "/dev/null", "whole.lst");
  const int listed_status = wait_for(listed);
  expect(listed_status == 0 || listed_status == 1,
         "the whole --check ended with status " + std::to_string(listed_status));
  const std::string listing = read_file("whole.lst");
  for (const int signal : {SIGINT, SIGTERM}) {
    interrupted_write_deck(design, rain, signal);
    interrupted_check(design, listing, signal);
    const std::string name = signal_name(signal);
    for (const std::string stream : {"-", "/dev/stdin"})
      interrupted_on_a_pipe({design, "--check", stream}, "deck.dat", 30000, signal,
                            "--check " + stream + " on a pipe, " + name);
    std::vector<std::string> piped = {design, "--write-deck", "piped.dat"};
    piped.insert(piped.end(), rain.begin(), rain.end());
    piped.push_back("/dev/stdin");
    interrupted_on_a_pipe(piped, "table.csv", 30000, signal, "--write-deck on a pipe, " + name);
    interrupted_json(design, signal);
    expect(size_of("piped.dat") < 0 && size_of(".piped.dat.part") < 0,
           "--write-deck on a pipe, " + name + ": a deck was written");
  }

  std::system(("rm -rf '" + dir + "'").c_str());
  return failures == 0 ? 0 : 1;
}
