// SIGINT and SIGTERM sent to a run part way through a long report written
// to a file, by nimbo and by nimbo-design --report: the file must hold a
// prefix of the whole report that ends at a record's end, the screen no
// error report, and the exit status must be 128 + the signal. And a signal
// while nimbo waits, for an answer or in the opening of a report that is a
// named pipe, ends the run the same way, with nothing created.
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
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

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

  std::system(("rm -rf '" + dir + "'").c_str());
  return failures == 0 ? 0 : 1;
}
