// A deck read from a terminal (the serial line, or a terminal named as the
// deck) must not make that terminal the program's controlling terminal: a
// hangup on it would then kill the run part way through the report, which
// is none of the program's ends. The program is started in a session of its
// own with no controlling terminal (as from a script or a service) and given
// the name of a pseudo-terminal as its deck; while it has the terminal open,
// its session must still have none. (A terminal opened only for writing, as
// a report is, never becomes a controlling terminal on Linux.)
//
//   nimbo-terminal-test NIMBO
//
// Exit status 77 (skipped) where no pseudo-terminal can be had.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

const char* kDeck = "    0  10. 100.  0.2  10.\n";

// The terminal of the process's session, 0 for none (field 7 of its stat).
long session_terminal(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string stat = ss.str();
  std::istringstream rest(stat.substr(stat.rfind(')') + 1));
  std::string state;
  long ppid = 0, pgrp = 0, session = 0, tty = -1;
  rest >> state >> ppid >> pgrp >> session >> tty;
  return tty;
}

bool has_open(pid_t pid, const std::string& path) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd/";
  for (int fd = 0; fd < 64; ++fd) {
    char target[256];
    const ssize_t n = readlink((dir + std::to_string(fd)).c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: nimbo-terminal-test NIMBO\n");
    return 2;
  }
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master)) {
    std::printf("skipped: no pseudo-terminal here (%s)\n", std::strerror(errno));
    return 77;
  }
  const std::string terminal = ptsname(master);
  if (terminal.size() > 20) {
    std::printf("skipped: the terminal's name %s is longer than a typed name\n", terminal.c_str());
    return 77;
  }

  char tmpl[] = "/tmp/nimbo-terminal.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  // The report on the screen; the run waits for the deck on the terminal.
  std::ofstream(dir + "/answers") << "N\n" + terminal + "\nN\n";

  const pid_t pid = fork();
  if (pid == 0) {
    setsid();  // a session of its own, with no controlling terminal
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int in = open("answers", O_RDONLY),
              out = open("screen", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
    execl(argv[1], argv[1], static_cast<char*>(nullptr));
    _exit(127);
  }

  int failures = 0;
  // Wait for the terminal to be opened; the bound only keeps a broken run
  // from hanging the test.
  bool opened = false;
  for (int i = 0; i < 4000 && !opened; ++i) {
    opened = has_open(pid, terminal);
    if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!opened) {
    std::fprintf(stderr, "FAIL: the program never opened %s\n", terminal.c_str());
    ++failures;
  } else if (const long tty = session_terminal(pid); tty != 0) {
    std::fprintf(stderr, "FAIL: %s became the controlling terminal (tty %ld)\n", terminal.c_str(),
                 tty);
    ++failures;
  }
  // Let the run finish: the deck typed on the terminal.
  if (write(master, kDeck, std::strlen(kDeck)) < 0) std::perror("write");
  int raw = 0;
  for (;;) {
    // Drain what the terminal echoes meanwhile.
    char buffer[4096];
    fcntl(master, F_SETFL, O_NONBLOCK);
    while (read(master, buffer, sizeof buffer) > 0) {
    }
    if (waitpid(pid, &raw, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0) {
    std::fprintf(stderr, "FAIL: the run ended with status %d\n",
                 WIFEXITED(raw) ? WEXITSTATUS(raw) : -1);
    ++failures;
  }
  std::system(("rm -rf '" + dir + "'").c_str());
  if (failures == 0) std::printf("deck on %s: not the controlling terminal\n", terminal.c_str());
  return failures == 0 ? 0 : 1;
}
