// nimbo-design --check as a process on decks no memory could hold, and on a
// standard output that refuses the listing: its exit status, what it
// writes, and its peak resident memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/design/support.hpp"

namespace nimbo::design::testing {
namespace {

// Resident memory means nothing under the sanitizers, which keep freed
// memory aside.
#ifdef NIMBO_SANITIZED
constexpr bool kMeasured = false;
#else
constexpr bool kMeasured = true;
#endif

constexpr long kMaxRssKb = 16 * 1024;

struct Child {
  int status = -1;
  long max_rss_kb = 0;
  std::string out, err;
};

// nimbo-design with these arguments in `dir`, standard output to `out`.
Child spawn(const fs::path& dir, const std::vector<std::string>& args,
            const std::string& out = "") {
  const fs::path out_file = out.empty() ? dir / ".stdout" : fs::path(out);
  const fs::path err_file = dir / ".stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int fds[3] = {open("/dev/null", O_RDONLY),
                        open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                        open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
    for (int i = 0; i < 3; ++i) {
      if (fds[i] < 0 || dup2(fds[i], i) < 0) _exit(126);
    }
    std::vector<char*> argv = {const_cast<char*>(NIMBO_DESIGN_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Child c;
  int raw = 0;
  rusage usage{};
  if (pid > 0 && wait4(pid, &raw, 0, &usage) == pid) {
    c.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    c.max_rss_kb = usage.ru_maxrss;
  }
  if (out.empty()) c.out = slurp(out_file);
  c.err = slurp(err_file);
  return c;
}

std::string zeros_listing(const std::string& name) {
  const std::string z = "\"\\x00\\x00\\x00\\x00\\x00\"";
  return name +
         ":1:1: warning: control character 0 in column 1: the reader takes it as an ordinary "
         "character of the card (79 more on the line)\n" +
         name + ":1:1-5: NSUB: " + z + " is not a whole number; the design run stops here\n" +
         name + ":1:6-10: RETPER: " + z + " is not a number\n" + name + ":1:11-15: C1: " + z +
         " is not a number; whether curve cards follow cannot be told, so the rest of the deck "
         "is not checked\n" +
         name + ":1:16-20: C2: " + z + " is not a number\n" + name + ":1:21-25: C3: " + z +
         " is not a number\n5 faults, 1 warning\n";
}

// /dev/zero never ends, and a 2 GB sparse file is one line of zero bytes:
// both are checked as far as their first card and no further.
TEST(CheckProcess, DecksOfEndlessZeroBytes) {
  const fs::path d = fresh_dir("check-zeros");
  { std::ofstream(d / "sparse.dat", std::ios::binary); }
  fs::resize_file(d / "sparse.dat", std::uintmax_t{2} << 30);
  for (const std::string name : {"/dev/zero", "sparse.dat"}) {
    const Child c = spawn(d, {"--check", name});
    EXPECT_EQ(c.status, 1) << name;
    EXPECT_EQ(c.out, zeros_listing(name));
    EXPECT_EQ(c.err, "") << name;
    if (kMeasured) {
      EXPECT_LT(c.max_rss_kb, kMaxRssKb) << name;
    }
  }
  fs::remove_all(d);
}

TEST(CheckProcess, AFullStandardOutputIsStatus2) {
  const fs::path d = fresh_dir("check-full");
  std::ofstream(d / "good.dat", std::ios::binary) << slurp(source("examples/example.dat"));
  std::ofstream(d / "bad.dat", std::ios::binary) << slurp(source("tests/decks/closed-loop.dat"));
  // A deck that cannot be opened is told before the listing starts.
  const std::pair<const char*, const char*> table[] = {
      {"good.dat", "nimbo-design: standard output: No space left on device\n"},
      {"bad.dat", "nimbo-design: standard output: No space left on device\n"},
      {"none.dat", "nimbo-design: none.dat: No such file or directory\n"},
  };
  for (const auto& [deck, err] : table) {
    for (const bool json : {false, true}) {
      std::vector<std::string> args = {"--check"};
      if (json) args.push_back("--json");
      args.push_back(deck);
      const Child c = spawn(d, args, "/dev/full");
      EXPECT_EQ(c.status, 2) << deck << json;
      EXPECT_EQ(c.err, err) << deck << json;
    }
  }
  fs::remove_all(d);
}

// A subsystem at a time: the memory does not grow with the deck (measured
// outside the sanitizers), and every finding is counted.
TEST(CheckProcess, MemoryStaysBoundedOnALargeDeck) {
  const fs::path d = fresh_dir("check-large");
  const std::string cmd = std::string("'") + NIMBO_GENDECK_BINARY +
                          "' --seed 1 --subsystems 400 --pipes 500 --out '" +
                          (d / "large.dat").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const Child c = spawn(d, {"--check", "large.dat"});
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.err, "");
  if (kMeasured) {
    EXPECT_LT(c.max_rss_kb, kMaxRssKb);
  }
  // Every warning is counted, not only those listed.
  const std::string summary = c.out.substr(c.out.rfind('\n', c.out.size() - 2) + 1);
  EXPECT_NE(summary.find(" not listed)\n"), std::string::npos) << summary;
  fs::remove_all(d);
}

}  // namespace
}  // namespace nimbo::design::testing
