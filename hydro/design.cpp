#include "hydro/design.hpp"

#include <array>
#include <cmath>
#include <optional>

#include "control/stop_run.hpp"
#include "format/real.hpp"
#include "format/transfer.hpp"
#include "hydro/power.hpp"
#include "report/report.hpp"

namespace nimbo {

namespace {

using ld = long double;

// Each standard size in feet as stored, and back in inches, formed once:
// they are constants, and forming them for every resized pipe was 24 x87
// divisions in the scan below.
struct StandardSize {
  float feet;
  float inches;
};
const std::array<StandardSize, PIPESIZES.size()> kStandardSizes = [] {
  std::array<StandardSize, PIPESIZES.size()> sizes{};
  for (std::size_t i = 0; i < PIPESIZES.size(); ++i) {
    const float feet = to_single(ld(PIPESIZES[i]) / ld(12.0f));
    sizes[i] = StandardSize{feet, to_single(ld(feet) * ld(12.0f))};
  }
  return sizes;
}();

// The smallest standard diameter (inches) whose size in feet is not below
// DREQ feet, or nothing when even 120 inches is too small.
std::optional<float> standard_size(float DREQ) {
  for (const StandardSize& size : kStandardSizes) {
    if (!(size.feet < DREQ)) return size.inches;
  }
  return std::nullopt;
}

}  // namespace

void DESIGN_PIPE(UnitRecord& units, const PipeTable& pipes, int I, PipeDesign* design) {
  Unit& out = units.out();
  const float SL = pipes.SL(I);
  const float ANN = pipes.ANN(I);
  const float DIAM = pipes.DIAM(I);
  const float QPEAK = pipes.QPEAK(I);

  if (std::fabs(SL) <= 1.0e-6f) {
    write(out, kZeroDivideSLLayout, SL, I);
    STOP_RUN(units, kExitStopped);
  }
  const float SLOPE = to_single((ld(pipes.ELUP(I)) - ld(pipes.ELDN(I))) / ld(SL));
  // Worded as remarks on the pipe, but both end the run; no tolerance.
  if (SLOPE == 0.0f) {
    write(out, kZeroSlopeLayout, pipes.NFROM(I), pipes.NTO(I));
    STOP_RUN(units, kExitStopped);
  }
  if (SLOPE < 0.0f) {
    write(out, kNegativeSlopeLayout, pipes.NFROM(I), pipes.NTO(I));
    STOP_RUN(units, kExitStopped);
  }
  if (std::fabs(ANN) <= 1.0e-7f) {
    write(out, kZeroDivideANNLayout, ANN, I);
    STOP_RUN(units, kExitStopped);
  }

  const float ORIG = to_single(ld(DIAM) * ld(12.0f));
  // Manning, full circular pipe: 0.464/n x D^2.667 x S^0.5, D in feet, cfs.
  // Power and root are single-precision values before they are multiplied;
  // a negative deck diameter is the run-time error of a negative base.
  const float root = static_cast<float>(std::sqrt(ld(SLOPE)));
  const float QCAP = to_single(ld(real_power(DIAM, 2.667f)) * ld(root) * ld(0.464f) / ld(ANN));

  // Strictly below: a pipe exactly at capacity keeps its diameter, and a
  // pipe larger than it needs is never reduced.
  if (design) *design = PipeDesign{SLOPE, QCAP, ORIG, false, 0.0f, std::nullopt};
  if (!(QCAP < QPEAK)) {
    WRITE_ROW(out, pipes, I, SLOPE, QCAP, ORIG, std::nullopt);
    return;
  }
  if (std::fabs(to_single(ld(QPEAK) * ld(SLOPE) * ld(QPEAK))) <= 1.0e-6f) {
    write(out, kZeroDivideSlopeQpeakLayout, SLOPE, QPEAK, I);
    STOP_RUN(units, kExitStopped);
  }
  // Manning solved for D: (4.66 x n^2 x Q^2 / S)^(3/16), with its own
  // constant 4.66 (not 1/0.464^2), left to right as n x 4.66 x n / S x Q x Q.
  const float X = to_single(ld(ANN) * ld(4.66f) * ld(ANN) / ld(SLOPE) * ld(QPEAK) * ld(QPEAK));
  const float DREQ = real_power(X, 0.1875f);
  const std::optional<float> DNEW = standard_size(DREQ);
  if (design) *design = PipeDesign{SLOPE, QCAP, ORIG, true, DREQ, DNEW};
  WRITE_ROW(out, pipes, I, SLOPE, QCAP, ORIG, DNEW ? *DNEW : kBeyondStandardSizes);
}

}  // namespace nimbo
