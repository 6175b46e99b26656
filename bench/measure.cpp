// nimbo-measure: runs a command several times and prints the median wall
// time, the fastest and slowest run, the peak resident memory of the
// largest run and the exit status of the last.
//
//   nimbo-measure [--reps N] [--stdin FILE] [--stdout FILE] [--fresh FILE] [--sync]
//                 -- COMMAND ARGS...
//
// --fresh FILE removes FILE before each run, so that a run creates its output
// anew: truncating a file whose pages are still being written back makes the
// truncating process wait for the disk (about 0.1 s for 130 MB here), which
// is the file system's time, not the program's. --sync flushes the page
// cache's dirty pages before each run, so that one run's write-back does not
// fall into the next one's time. Both happen outside the timed part.
//
// The runner keeps itself and the command on the processor it starts on,
// and spins there for 0.3 s before each run: after the idle wait of a sync
// the processor is clocked down, and a run of a tenth of a second would be
// timed at the slow clock (a 100,000-pipe deck showed 1.9 us per pipe where
// the million-pipe deck, long enough to clock up, showed 1.3).
//
// --all-cores keeps the processors the runner was given instead (as taskset
// gives them), for a command of several threads; the spin then warms the
// runner's own.
//
// Output, one line: "median_s 0.412 min_s 0.405 max_s 0.431 cpu_s 0.410
// peak_kb 3204 status 0". Each run is timed from fork to exit; cpu_s is the
// median of the child's user and system time, which its threads add to; the
// memory is the child's own ru_maxrss from wait4, so the runner's size does
// not count.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void usage() {
  std::fprintf(
      stderr,
      "usage: nimbo-measure [--reps N] [--stdin FILE] [--stdout FILE] [--fresh FILE] [--sync]\n"
      "                     [--all-cores] -- COMMAND ARGS...\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 5;
  const char* in = nullptr;
  const char* out = nullptr;
  std::vector<const char*> fresh;
  bool sync_first = false;
  bool all_cores = false;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--sync") == 0) {
      sync_first = true;
      continue;
    }
    if (std::strcmp(argv[i], "--all-cores") == 0) {
      all_cores = true;
      continue;
    }
    if (i + 1 >= argc) usage();
    if (std::strcmp(argv[i], "--reps") == 0)
      reps = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--fresh") == 0)
      fresh.push_back(argv[++i]);
    else if (std::strcmp(argv[i], "--stdin") == 0)
      in = argv[++i];
    else if (std::strcmp(argv[i], "--stdout") == 0)
      out = argv[++i];
    else
      usage();
  }
  if (i + 1 >= argc || reps < 1) usage();
  char** command = argv + i + 1;

  if (!all_cores) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);  // the command inherits it
  }

  std::vector<double> seconds, cpu;
  long peak_kb = 0;
  int status = -1;
  for (int r = 0; r < reps; ++r) {
    for (const char* f : fresh) unlink(f);
    if (sync_first) sync();
    const auto spin_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    volatile unsigned spin = 0;
    while (std::chrono::steady_clock::now() < spin_until) spin = spin + 1;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
      std::perror("fork");
      return 2;
    }
    if (pid == 0) {
      if (in) {
        const int fd = open(in, O_RDONLY);
        if (fd < 0 || dup2(fd, 0) < 0) _exit(127);
      }
      const int fd = open(out ? out : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(127);
      execvp(command[0], command);
      _exit(127);
    }
    int ws = 0;
    struct rusage ru {};
    if (wait4(pid, &ws, 0, &ru) < 0) {
      std::perror("wait4");
      return 2;
    }
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    const auto time_s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    cpu.push_back(time_s(ru.ru_utime) + time_s(ru.ru_stime));
    peak_kb = std::max(peak_kb, static_cast<long>(ru.ru_maxrss));
    status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  }
  const auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  };
  const double wall = median(seconds), cpu_s = median(cpu);
  std::printf("median_s %.4f min_s %.4f max_s %.4f cpu_s %.4f peak_kb %ld status %d\n", wall,
              seconds.front(), seconds.back(), cpu_s, peak_kb, status);
  return 0;
}
