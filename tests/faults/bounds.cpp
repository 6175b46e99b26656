// Memory and work of whole runs against the size of the deck, on decks of
// the deck generator: trees of 600 pipes in natural, reverse and shuffled
// card order, chains and fans at the level limits.
//
//   nimbo-bounds memory NIMBO GENDECK
//       The peak resident memory of a run (getrusage of the child) does not
//       grow with the deck: ten times the subsystems, or ten times the pipes
//       per subsystem, stay within 1 MB of the smaller deck, to a file and
//       to the screen.
//   nimbo-bounds work NIMBO GENDECK
//       The instructions a run executes, counted by valgrind's callgrind
//       (exactly, unlike time), grow no faster than the deck: ten times the
//       subsystems at most 12 times the count, ten times the pipes per
//       subsystem at most 15 times (a pass per pipe over the table would be
//       100), any card order at most twice the natural order. Exit status
//       77 (skipped) without valgrind.
//   nimbo-bounds tables NIMBO_DESIGN
//       The peak resident memory of --write-deck does not grow with the
//       subsystems of the table: a CSV and a JSON table whose every pipe is
//       a subsystem of its own, ten times the pipes (past the subsystems a
//       deck may hold either way), stay within 1 MB of the smaller table.
//       Nor with the rows of a table whose subsystems' rows are interleaved
//       (sorted in runs spilled to a temporary file): 32,767 subsystems of
//       2 pipes in round-robin order, and of 20.
//   nimbo-bounds tables-work NIMBO_DESIGN
//       The instructions of --write-deck (callgrind) grow no faster than the
//       table, however its subsystems' rows are interleaved: ten times the
//       subsystems of 2 pipes in round-robin order at most 12 times the
//       count (a reading per subsystem would be some 100), and the
//       round-robin order at most twice the grouped. Exit status 77
//       (skipped) without valgrind.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

int failures = 0;

void expect(bool holds, const std::string& what) {
  if (!holds) {
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    ++failures;
  }
}

struct Child {
  int status = -1;
  long max_rss_kb = 0;
};

// Runs argv with standard input, output and error on the given files.
Child spawn(const std::vector<std::string>& argv, const std::string& in, const std::string& out,
            const std::string& err = "/dev/null") {
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (pid == 0) {
    const int fds[3] = {open(in.c_str(), O_RDONLY),
                        open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                        open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
    for (int i = 0; i < 3; ++i) {
      if (fds[i] < 0 || dup2(fds[i], i) < 0) _exit(126);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int raw = 0;
  rusage usage{};
  wait4(pid, &raw, 0, &usage);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), usage.ru_maxrss};
}

std::string dir;
std::string nimbo, gendeck;

struct Deck {
  std::string shape, order;
  int pipes, subsystems;
  std::string name() const {
    return shape + "-" + order + "-" + std::to_string(pipes) + "x" + std::to_string(subsystems);
  }
};

// Decks are named d1.dat, d2.dat, ...: a typed name holds 20 characters,
// and the runs start in `dir`.
std::string make_deck(const Deck& d) {
  static int made = 0;
  const std::string name = "d" + std::to_string(++made) + ".dat";
  const std::string path = dir + "/" + name;
  const Child c =
      spawn({gendeck, "--shape", d.shape, "--order", d.order, "--pipes", std::to_string(d.pipes),
             "--subsystems", std::to_string(d.subsystems), "--out", path},
            "/dev/null", "/dev/null");
  if (c.status != 0) {
    std::fprintf(stderr, "nimbo-gendeck failed for %s\n", d.name().c_str());
    std::exit(1);
  }
  return name;
}

// The answers of a run of `deck`, to a report file or to the screen.
std::string answers(const std::string& deck, bool to_file) {
  const std::string path = dir + "/answers";
  std::ofstream(path) << (to_file ? "Y\n" : "N\n") << deck << "\nN\n"
                      << (to_file ? "out.rpt\n" : "");
  return path;
}

Child run(const Deck& d, bool to_file, const std::vector<std::string>& prefix = {}) {
  const std::string in = answers(make_deck(d), to_file);
  std::vector<std::string> argv = prefix;
  argv.push_back(nimbo);
  if (chdir(dir.c_str()) != 0) std::exit(1);
  return spawn(argv, in, "/dev/null", dir + "/stderr");
}

const std::vector<std::string> kOrders = {"natural", "reverse", "shuffled"};

int memory() {
  for (const auto& order : kOrders) {
    for (bool to_file : {true, false}) {
      const std::string where = std::string(to_file ? " to a file" : " to the screen");
      const Deck small{"tree", order, 600, 2}, more{"tree", order, 600, 20},
          fewer{"tree", order, 60, 20};
      const Child a = run(small, to_file), b = run(more, to_file), c = run(fewer, to_file);
      expect(a.status == 0 && b.status == 0 && c.status == 0,
             "a tree deck did not run to its end" + where);
      expect(b.max_rss_kb <= a.max_rss_kb + 1024,
             "ten times the subsystems took " + std::to_string(b.max_rss_kb) + " KB against " +
                 std::to_string(a.max_rss_kb) + " KB, " + order + where);
      expect(b.max_rss_kb <= c.max_rss_kb + 1024,
             "ten times the pipes took " + std::to_string(b.max_rss_kb) + " KB against " +
                 std::to_string(c.max_rss_kb) + " KB, " + order + where);
      std::printf("%s%s: %ld KB, %ld KB with 10x the subsystems, %ld KB with 1/10 the pipes\n",
                  order.c_str(), where.c_str(), a.max_rss_kb, b.max_rss_kb, c.max_rss_kb);
    }
  }
  return failures == 0 ? 0 : 1;
}

bool have_valgrind() { return std::system("valgrind --version >/dev/null 2>&1") == 0; }

// Instructions of one run, from callgrind's summary on standard error;
// each deck is counted once.
long long instructions(const Deck& d) {
  static std::map<std::string, long long> counted;
  if (const auto known = counted.find(d.name()); known != counted.end()) return known->second;
  const Child c = run(d, true, {"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"});
  std::ifstream err(dir + "/stderr");
  std::string line;
  long long count = -1;
  while (std::getline(err, line)) {
    const auto at = line.find("Collected : ");
    if (at != std::string::npos) count = std::atoll(line.c_str() + at + 12);
  }
  if (count < 0) {
    std::fprintf(stderr, "no instruction count for %s (status %d)\n", d.name().c_str(), c.status);
    std::exit(1);
  }
  expect(c.status == 0, d.name() + " did not run to its end");
  counted[d.name()] = count;
  return count;
}

void at_most(const Deck& big, const Deck& small, double ratio) {
  const long long a = instructions(big), b = instructions(small);
  const double seen = static_cast<double>(a) / static_cast<double>(b);
  std::printf("%s / %s: %lld / %lld = %.2f (at most %.0f)\n", big.name().c_str(),
              small.name().c_str(), a, b, seen, ratio);
  expect(seen <= ratio, big.name() + " against " + small.name() + " grows faster than the deck");
}

int work() {
  if (!have_valgrind()) {
    std::printf(
        "skipped: valgrind is not installed (Debian package valgrind): no instruction counts\n");
    return 77;
  }
  for (const auto& order : kOrders) {
    at_most({"tree", order, 600, 20}, {"tree", order, 600, 2}, 12);
    at_most({"tree", order, 600, 20}, {"tree", order, 60, 20}, 15);
    if (order != "natural") at_most({"tree", order, 600, 20}, {"tree", "natural", 600, 20}, 2);
    // The longest route and the widest level the limits allow.
    at_most({"chain", order, 100, 20}, {"chain", order, 10, 20}, 15);
    at_most({"fan", order, 100, 20}, {"fan", order, 10, 20}, 15);
  }
  return failures == 0 ? 0 : 1;
}

// A table of `rows` pipes, each a subsystem of its own: CSV, each row with
// a label of its own; JSON, each subsystem's object on a line.
std::string make_table(bool json, int rows) {
  const std::string name = dir + "/t" + std::to_string(rows) + (json ? ".json" : ".csv");
  std::ofstream out(name, std::ios::binary);
  const std::string pipe =
      "\"from\": 1, \"to\": 0, \"diameter_in\": 18, \"length_ft\": 300, \"up_invert_ft\": 105.5, "
      "\"down_invert_ft\": 102.5, \"roughness\": 0.013, \"area_acres\": 2, \"runoff_coef\": 0.5, "
      "\"overland_length_ft\": 300, \"overland_slope\": 0.02";
  if (json) {
    out << "{\"rainfall\": {\"method\": \"formula\", \"return_period_years\": 10, \"c1\": 60, "
           "\"c2\": 0.2, \"c3\": 10},\n \"subsystems\": [\n";
    for (int k = 0; k < rows; ++k)
      out << (k ? ",\n" : "") << "  {\"number\": " << k + 1 << ", \"pipes\": [{" << pipe << "}]}";
    out << "\n ]}\n";
  } else {
    out << "subsystem,from,to,diameter_in,length_ft,up_invert_ft,down_invert_ft,roughness,"
           "area_acres,runoff_coef,overland_length_ft,overland_slope\n";
    for (int k = 0; k < rows; ++k)
      out << "s" << k << ",1,0,18,300,105.5,102.5,0.013,2,0.5,300,0.02\n";
  }
  return name;
}

Child write_deck(const std::string& table, bool json, const std::vector<std::string>& prefix = {},
                 const std::string& err = "/dev/null") {
  std::vector<std::string> argv = prefix;
  for (const std::string& a : {nimbo, std::string("--write-deck"), dir + "/out.dat"})
    argv.push_back(a);
  if (!json) {
    for (const char* a : {"--rain", "formula:60,0.2,10", "--return-period", "10"})
      argv.push_back(a);
  }
  argv.push_back(table);
  return spawn(argv, "/dev/null", "/dev/null", err);
}

// A CSV table of `subsystems` subsystems of `pipes` pipes each (every pipe
// an outfall of its own), the rows in round-robin order (the first pipe of
// each subsystem, then the second of each, ...) or grouped by subsystem.
std::string interleaved_table(int subsystems, int pipes, bool round_robin) {
  const std::string name = dir + "/i" + std::to_string(subsystems) + "x" + std::to_string(pipes) +
                           (round_robin ? "r" : "g") + ".csv";
  std::ofstream out(name, std::ios::binary);
  out << "subsystem,from,to,diameter_in,length_ft,up_invert_ft,down_invert_ft,roughness,"
         "area_acres,runoff_coef,overland_length_ft,overland_slope\n";
  auto row = [&](int s, int p) {
    out << "s" << s << "," << p + 1 << ",0,18,300,105.5,102.5,0.013,2,0.5,300,0.02\n";
  };
  for (int a = 0; a < (round_robin ? pipes : subsystems); ++a) {
    for (int b = 0; b < (round_robin ? subsystems : pipes); ++b) {
      if (round_robin)
        row(b, a);
      else
        row(a, b);
    }
  }
  return name;
}

int tables() {
  for (const bool json : {false, true}) {
    const int rows = 40000;
    const Child a = write_deck(make_table(json, rows), json),
                b = write_deck(make_table(json, 10 * rows), json);
    const char* what = json ? "a JSON table" : "a CSV table";
    // Too many subsystems for a deck.
    const int expected = 2;
    expect(a.status == expected && b.status == expected,
           std::string(what) + ": --write-deck ended with " + std::to_string(a.status) + " and " +
               std::to_string(b.status));
    expect(b.max_rss_kb <= a.max_rss_kb + 1024, std::string(what) + ": ten times the rows took " +
                                                    std::to_string(b.max_rss_kb) + " KB against " +
                                                    std::to_string(a.max_rss_kb) + " KB");
    std::printf("%s: %ld KB, %ld KB with 10x the rows\n", what, a.max_rss_kb, b.max_rss_kb);
  }
  // Both past what a sort holds in memory, so both spill.
  const Child a = write_deck(interleaved_table(32767, 2, true), false),
              b = write_deck(interleaved_table(32767, 20, true), false);
  expect(a.status == 0 && b.status == 0, "an interleaved table: --write-deck ended with " +
                                             std::to_string(a.status) + " and " +
                                             std::to_string(b.status));
  expect(b.max_rss_kb <= a.max_rss_kb + 1024, "an interleaved table: ten times the rows took " +
                                                  std::to_string(b.max_rss_kb) + " KB against " +
                                                  std::to_string(a.max_rss_kb) + " KB");
  std::printf("an interleaved table: %ld KB, %ld KB with 10x the rows\n", a.max_rss_kb,
              b.max_rss_kb);
  return failures == 0 ? 0 : 1;
}

// Instructions of --write-deck of `table`, from callgrind's summary.
long long table_instructions(const std::string& table) {
  const std::string err = dir + "/stderr";
  const Child c = write_deck(
      table, false, {"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"}, err);
  std::ifstream in(err);
  std::string line;
  long long count = -1;
  while (std::getline(in, line)) {
    const auto at = line.find("Collected : ");
    if (at != std::string::npos) count = std::atoll(line.c_str() + at + 12);
  }
  if (count < 0) {
    std::fprintf(stderr, "no instruction count for %s (status %d)\n", table.c_str(), c.status);
    std::exit(1);
  }
  expect(c.status == 0, table + ": --write-deck ended with " + std::to_string(c.status));
  return count;
}

int tables_work() {
  if (!have_valgrind()) {
    std::printf(
        "skipped: valgrind is not installed (Debian package valgrind): no instruction counts\n");
    return 77;
  }
  const long long small = table_instructions(interleaved_table(300, 2, true)),
                  big = table_instructions(interleaved_table(3000, 2, true)),
                  grouped = table_instructions(interleaved_table(3000, 2, false));
  const double more = static_cast<double>(big) / static_cast<double>(small),
               order = static_cast<double>(big) / static_cast<double>(grouped);
  std::printf("round robin, 3000 / 300 subsystems: %lld / %lld = %.2f (at most 12)\n", big, small,
              more);
  std::printf("3000 subsystems, round robin / grouped: %lld / %lld = %.2f (at most 2)\n", big,
              grouped, order);
  expect(more <= 12, "ten times the interleaved subsystems grow faster than the table");
  expect(order <= 2, "interleaved rows cost more than twice grouped ones");
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  const bool tables_only = what == "tables" || what == "tables-work";
  if (argc != (tables_only ? 3 : 4)) {
    std::fprintf(stderr,
                 "usage: nimbo-bounds memory|work NIMBO GENDECK\n"
                 "       nimbo-bounds tables|tables-work NIMBO_DESIGN\n");
    return 2;
  }
  nimbo = argv[2];
  if (argc > 3) gendeck = argv[3];
  char tmpl[] = "/tmp/nimbo-bounds.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  dir = tmpl;
  const int status = what == "memory"        ? memory()
                     : what == "work"        ? work()
                     : what == "tables"      ? tables()
                     : what == "tables-work" ? tables_work()
                                             : 2;
  std::system(("rm -rf '" + dir + "'").c_str());
  return status;
}
