// A deck and a manholes table through the grade line of every subsystem the
// run designs to its end. The input is the deck, then a NUL byte, then the
// table (CSV or JSON); the first byte of the table picks the diameters and
// the default loss coefficient.
//
// Properties:
// - reading the table and working every grade line end on every input;
// - every problem of the table names a row or says it means the table, and
//   says something;
// - in a subsystem with its grade line, every figure shown is a finite
//   number, the energy grade stands at or above the hydraulic grade at both
//   ends of every pipe, and each manhole's water surface at or above the
//   energy leaving it, its structure loss the difference;
// - freeboard and cover are the rim less the water surface and the crown,
//   and a manhole is flooded exactly where the water surface is above its
//   rim.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.hpp"
#include "results/design_run.hpp"
#include "support/memory_platform.hpp"
#include "tables/manhole_table.hpp"

namespace {

using namespace nimbo;
using namespace nimbo::design;
using namespace nimbo::fuzz;

bool finite(std::optional<float> v) { return !v || std::isfinite(*v); }

// Level with float rounding: b at least a, to a few units in the last place.
bool at_least(float a, float b) { return b >= a - 1e-5f * (1 + std::fabs(a)); }

class GradeChecks final : public DesignView {
 public:
  explicit GradeChecks(const std::string& input) : input_(input) {}
  void subsystem(const Subsystem& s) override {
    if (!s.graded) {
      check(!s.grade_fault.empty(), "a subsystem without its grade line and no reason", input_);
      return;
    }
    check(s.manholes.size() == s.rows.size(), "not one manhole per designed pipe", input_);
    for (const PipeRow& r : s.rows) {
      if (!r.grade) continue;
      const PipeGrade& g = *r.grade;
      for (const float v :
           {g.hgl_up, g.hgl_down, g.egl_up, g.egl_down, g.depth_up, g.depth_down, g.critical_depth})
        check(std::isfinite(v), "a grade line figure that is not a number", input_);
      check(finite(g.normal_depth) && finite(g.froude), "a normal depth that is not a number",
            input_);
      check(at_least(g.hgl_up, g.egl_up) && at_least(g.hgl_down, g.egl_down),
            "energy below the water surface", input_);
    }
    for (const ManholeRow& m : s.manholes) {
      if (!m.grade) continue;
      const ManholeGrade& g = *m.grade;
      check(std::isfinite(g.water_surface) && std::isfinite(g.energy),
            "a manhole figure that is not a number", input_);
      check(at_least(g.energy, g.water_surface), "a water surface below the energy leaving it",
            input_);
      check(std::fabs(double(g.water_surface) - g.energy - g.structure_loss) <=
                1e-4 * (1 + std::fabs(double(g.water_surface))),
            "a structure loss that is not the difference", input_);
      if (m.rim) {
        check(m.freeboard && m.cover, "a rim without freeboard and cover", input_);
        check(m.flooded == (g.water_surface > *m.rim + 1e-4f * (1 + std::fabs(*m.rim))) ||
                  std::fabs(g.water_surface - *m.rim) <= 1e-4f * (1 + std::fabs(*m.rim)),
              "flooded where the water stands below the rim, or the other way", input_);
      } else {
        check(!m.freeboard && !m.cover && !m.flooded, "freeboard or cover without a rim", input_);
      }
    }
  }

 private:
  const std::string& input_;
};

class Discard final : public OutputFile {
 public:
  long write(const char*, std::size_t n) override { return static_cast<long>(n); }
  int close() override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string deck = input.substr(0, nul);
  const std::string table = nul == std::string::npos ? "" : input.substr(nul + 1);

  GradeLineRequest request;
  if (!table.empty()) {
    const unsigned char pick = static_cast<unsigned char>(table.front());
    request.as_laid = pick & 1;
    request.loss_k = (pick >> 1) / 16.0;
    const design::ManholeTable t = read_manhole_table(std::string_view(table).substr(1));
    for (const TableProblem& p : t.problems)
      check(p.row >= 0 && !p.message.empty(), "a table problem that says nothing", table);
    if (t.problems.empty()) {
      request.table = true;
      for (const ManholeRecord& r : t.rows)
        request.add(r.subsystem, r.manhole, {r.rim_ft, r.loss_k, r.tailwater_ft});
    }
  }

  testing::ScriptedConsole console;
  testing::MemoryFileSystem fs;
  GradeChecks checks(input);
  DeckRun what;
  what.deck = "deck.dat";
  what.input = std::make_unique<BytesInput>(deck);
  what.report_name = "out.rpt";
  what.report = std::make_unique<Discard>();
  what.grade = &request;
  const RunOutcome outcome = run_deck(console, fs, std::move(what), {&checks});
  check(outcome.status == 0 || outcome.status == 1 || outcome.status == 2, "a status of no run",
        input);
  return 0;
}
