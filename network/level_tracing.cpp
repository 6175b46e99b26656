#include "network/level_tracing.hpp"

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "control/stop_run.hpp"
#include "format/errors.hpp"
#include "format/transfer.hpp"

namespace nimbo {

namespace {

constexpr std::string_view kSharedUpstream =
    "(//5X, 29HTHE SAME UPSTREAM NODE NUMBER,I4,3X,  8HON LINES,I4,3X,  9HAND LINES,I4)";
constexpr std::string_view kNoPipeLeaves =
    "(//,5X, 63HIMPROPER CONNECTION OF NODES READ IN= NO UPSTREAM NODE FOR NODE,I5,/)";
// A route that comes back to a pipe already on it never reaches an outfall;
// followed as it stands the walk would never end.
constexpr std::string_view kClosedLoop =
    "(//,5X,'IMPROPER CONNECTION OF NODES READ IN= CLOSED LOOP THROUGH NODE',I5,/)";
// The count shown is NLEV itself, and a route of 100 pipes passes, though
// the text names 99.
constexpr std::string_view kTooManyLevels =
    "(/' A TOTAL OF',I5,' PIPES SEPARATE THE MOST UPSTREAM ',     'MANHOLE',/"
    "'  FROM THE MOST DOWNSTREAM MANHOLE. ',                ' A MAXIMUM OF 99 ALLOWED. '/"
    "' PROGRAM TERMINATED SO THAT ',      'THIS SUBSYSTEM CAN BE FURTHER DIVIDED.')";
constexpr std::string_view kTooManyInLevel =
    "(1X,I4,' MANHOLES, RATHER THAN THE PERMITTED MAXIMUM OF',    ' 100 MANHOLES, '/"
    "'  ARE SEPARATED FROM THE MOST DOWNSTREAM ',    'MANHOLE BY', I4,' PIPES.',/,"
    "' PROGRAM TERMINATED SO THIS ',      'SUBSYSTEM CAN BE FURTHER DIVIDED.')";

// Pipes listed by manhole number. Manhole numbers are 16-bit, so one entry
// per possible number (0 meaning no pipe) makes every look-up a single
// step, and a network in any card order costs one pass over its pipes. The
// table lives for the whole run; each user clears exactly the entries it
// set, on every way out (a stop throws), so nothing is allocated or cleared
// in full per subsystem.
class ManholeTable {
 public:
  class Use {
   public:
    explicit Use(ManholeTable& t) : t_(t) { assert(t_.used_ == 0); }
    ~Use() {
      for (int i = 0; i < t_.used_; ++i) t_.pipe_[t_.keys_[static_cast<std::size_t>(i)]] = 0;
      t_.used_ = 0;
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    std::int16_t operator[](std::int16_t manhole) const { return t_.pipe_[slot(manhole)]; }
    // Sets the entry once: later pipes at the same manhole leave it as it is.
    void keep_first(std::int16_t manhole, std::int16_t pipe) { set_if(manhole, pipe, true); }
    void set(std::int16_t manhole, std::int16_t pipe) { set_if(manhole, pipe, false); }

   private:
    static std::size_t slot(std::int16_t manhole) { return static_cast<std::uint16_t>(manhole); }
    void set_if(std::int16_t manhole, std::int16_t pipe, bool first_only) {
      const std::size_t s = slot(manhole);
      if (t_.pipe_[s] == 0) {
        assert(t_.used_ < kMaxPipes);
        t_.keys_[static_cast<std::size_t>(t_.used_++)] = static_cast<std::uint16_t>(s);
      } else if (first_only) {
        return;
      }
      t_.pipe_[s] = pipe;
    }
    ManholeTable& t_;
  };

 private:
  std::array<std::int16_t, 65536> pipe_{};
  std::array<std::uint16_t, kMaxPipes> keys_{};  // the entries set, to clear
  int used_ = 0;
};

ManholeTable manholes;

// The first pipe in input order leaving each manhole: the downstream pipe of
// a pipe P is the first pipe whose NFROM is NTO(P).
void index_first_pipes(const PipeTable& pipes, ManholeTable::Use& first) {
  for (int i = 1; i <= pipes.NNODES; ++i) {
    first.keep_first(pipes.NFROM(i), static_cast<std::int16_t>(i));
  }
}

}  // namespace

void CHECK_UPSTREAM(UnitRecord& units, const PipeTable& pipes) {
  // The pair reported is that of the first pipe, in input order, that
  // shares its upstream manhole with any other, and the next pipe leaving
  // the same manhole. That first pipe is the first one at its manhole, and
  // the pipe met next at a manhole after its first is the next one there.
  ManholeTable::Use first(manholes);
  index_first_pipes(pipes, first);
  int lower = 0, higher = 0;
  for (int k = 1; k <= pipes.NNODES; ++k) {
    const int i = first[pipes.NFROM(k)];
    if (i != k && (lower == 0 || i < lower)) {
      lower = i;
      higher = k;
    }
  }
  if (lower != 0) {
    write(units.out(), kSharedUpstream, pipes.NFROM(lower), lower, higher);
    STOP_RUN(units, kExitStopped);
  }
}

void TRACE_LEVELS(UnitRecord& units, const PipeTable& pipes, LevelTable& levels) {
  const int n = pipes.NNODES;
  constexpr std::int16_t kUnset = 0;
  constexpr std::int16_t kOnWalk = -1;  // on the route being walked, depth not yet known
  // Pipes on a route are numbered from its outfall pipe (depth 1) upwards.
  Column<std::int16_t, kMaxPipes> depth;
  for (int i = 1; i <= n; ++i) depth(i) = pipes.NTO(i) == 0 ? 1 : kUnset;

  ManholeTable::Use first(manholes);
  index_first_pipes(pipes, first);

  // Each pipe without a depth walks its route down to the first pipe whose
  // depth is known, keeping the pipes passed on a stack; the depths are then
  // given back up the stack. A pipe is walked once in all, and the result
  // is that of restarting the walk from the top after every depth found.
  // The first pipe in input order whose route fails names the fault.
  Column<std::int16_t, kMaxPipes> walk;
  for (int J = 1; J <= n; ++J) {
    if (depth(J) != kUnset) continue;
    int top = 0;
    int K = J;
    depth(K) = kOnWalk;
    walk(++top) = static_cast<std::int16_t>(K);
    for (;;) {
      const int M = first[pipes.NTO(K)];
      if (M == 0) {
        // A manhole from which no pipe leaves.
        write(units.out(), kNoPipeLeaves, pipes.NTO(K));
        levels.NETERR = 1.0f;
        return;
      }
      if (depth(M) == kOnWalk) {
        // Back at a pipe already on this route (itself, too, when it leaves
        // the manhole it drains into).
        write(units.out(), kClosedLoop, pipes.NFROM(M));
        levels.NETERR = 1.0f;
        return;
      }
      if (depth(M) != kUnset) {
        std::int16_t d = depth(M);
        while (top > 0) depth(walk(top--)) = ++d;
        break;
      }
      K = M;
      depth(K) = kOnWalk;
      walk(++top) = static_cast<std::int16_t>(K);
    }
  }

  // The number of levels is the longest route, outfall pipe included.
  std::int16_t NLEV = 0;
  for (int i = 1; i <= n; ++i) {
    if (depth(i) > NLEV) NLEV = depth(i);
  }
  if (NLEV > kMaxLevels) {
    write(units.out(), kTooManyLevels, NLEV);
    STOP_WITHOUT_EJECT(units, kExitStopped);
  }

  // Levels are counted from the outfall: depth d is level NLEV + 1 - d. The
  // levels are filled from the outfall upwards and the first level over its
  // limit stops the run, so the one reported is the offending level nearest
  // the outfall, with the levels below it already filled.
  std::array<std::int16_t, kMaxLevels + 1> count{};  // pipes of each depth
  for (int i = 1; i <= n; ++i) ++count[static_cast<std::size_t>(depth(i))];
  int over = 0;  // the first depth holding too many pipes
  for (int d = 1; d <= NLEV && over == 0; ++d) {
    if (count[static_cast<std::size_t>(d)] > kMaxPerLevel) over = d;
  }
  const int filled = over != 0 ? over : NLEV;      // depths entered in the table
  std::array<std::int16_t, kMaxLevels + 1> seq{};  // positions given so far, per depth
  for (int i = 1; i <= n; ++i) {
    const int d = depth(i);
    if (d > filled) continue;
    levels.LEVNO(i) = static_cast<std::int16_t>(NLEV - d + 1);
    levels.LEVSEQ(i) = ++seq[static_cast<std::size_t>(d)];
  }
  for (int d = 1; d <= filled; ++d) {
    levels.LEVCNT(NLEV - d + 1) = count[static_cast<std::size_t>(d)];
  }
  if (over != 0) {
    // d - 1: the pipes between that level's upstream manholes and the
    // upstream manhole of the outfall pipe.
    write(units.out(), kTooManyInLevel, count[static_cast<std::size_t>(over)], over - 1);
    STOP_WITHOUT_EJECT(units, kExitStopped);
  }
  levels.NLEV = NLEV;
}

void BUILD_LEVMAP(const PipeTable& pipes, LevelTable& levels) {
  for (int i = 1; i <= pipes.NNODES; ++i)
    levels.LEVMAP(levels.LEVNO(i), levels.LEVSEQ(i)) = static_cast<std::int16_t>(i);
}

void SWEEP_ORDER(const PipeTable& pipes, const LevelTable& levels, SweepOrder& sweep) {
  // Level step L visits, for each pipe M of level L + 1 in position order,
  // the pipes P of level L draining into it (NTO(P) = NFROM(M)) in position
  // order. The pipes of level L are chained under the manhole they drain
  // into, so each step costs the size of its two levels.
  sweep.count = 0;
  if (pipes.NNODES <= 0) return;
  Column<std::int16_t, kMaxPipes>
      next;  // the next pipe of the level draining into the same manhole
  for (int L = 1; L <= levels.NLEV - 1; ++L) {
    ManholeTable::Use head(manholes);
    for (int K = levels.LEVCNT(L); K >= 1; --K) {
      const std::int16_t P = levels.LEVMAP(L, K);
      next(P) = head[pipes.NTO(P)];
      head.set(pipes.NTO(P), P);
    }
    for (int J = 1; J <= levels.LEVCNT(L + 1); ++J) {
      const std::int16_t M = levels.LEVMAP(L + 1, J);
      for (std::int16_t P = head[pipes.NFROM(M)]; P != 0; P = next(P)) {
        // After the upstream check every pipe outside the outfall level
        // drains into exactly one pipe: at most one visit each.
        assert(sweep.count < kMaxPipes);
        ++sweep.count;
        sweep.P(sweep.count) = P;
        sweep.M(sweep.count) = M;
      }
    }
  }
}

}  // namespace nimbo
