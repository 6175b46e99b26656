#include "hydro/design.hpp"

#include <cmath>

#include "format/real.hpp"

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

}  // namespace

std::optional<float> standard_size(float DREQ) {
  for (const StandardSize& size : kStandardSizes) {
    if (!(size.feet < DREQ)) return size.inches;
  }
  return std::nullopt;
}

PipeInput pipe_input(const PipeTable& pipes, int I) {
  return PipeInput{pipes.NFROM(I), pipes.NTO(I),  pipes.DIAM(I), pipes.SL(I),
                   pipes.ELUP(I),  pipes.ELDN(I), pipes.ANN(I),  pipes.QPEAK(I)};
}

HydroOutcome<PipeDesign> DESIGN_PIPE(const PipeInput& pipe, int I, PowerMemo& powers) {
  const float SL = pipe.SL;
  const float ANN = pipe.ANN;
  const float DIAM = pipe.DIAM;
  const float QPEAK = pipe.QPEAK;

  if (std::fabs(SL) <= 1.0e-6f) return ZeroLength{SL, I};
  const float SLOPE = to_single((ld(pipe.ELUP) - ld(pipe.ELDN)) / ld(SL));
  // Worded as remarks on the pipe, but both end the run; no tolerance.
  if (SLOPE == 0.0f) return ZeroSlope{pipe.NFROM, pipe.NTO};
  if (SLOPE < 0.0f) return NegativeSlope{pipe.NFROM, pipe.NTO};
  if (std::fabs(ANN) <= 1.0e-7f) return ZeroRoughness{ANN, I};

  const float ORIG = to_single(ld(DIAM) * ld(12.0f));
  // Manning, full circular pipe: 0.464/n x D^2.667 x S^0.5, D in feet, cfs.
  // Power and root are single-precision values before they are multiplied;
  // a negative deck diameter is the run-time error of a negative base.
  const float root = static_cast<float>(std::sqrt(ld(SLOPE)));
  const float QCAP =
      to_single(ld(real_power(powers, DIAM, 2.667f)) * ld(root) * ld(0.464f) / ld(ANN));

  // Strictly below: a pipe exactly at capacity keeps its diameter, and a
  // pipe larger than it needs is never reduced.
  if (!(QCAP < QPEAK)) return PipeDesign{SLOPE, QCAP, ORIG, false, 0.0f, std::nullopt};
  if (std::fabs(to_single(ld(QPEAK) * ld(SLOPE) * ld(QPEAK))) <= 1.0e-6f) {
    return ZeroResizeDivisor{SLOPE, QPEAK, I};
  }
  // Manning solved for D: (4.66 x n^2 x Q^2 / S)^(3/16), with its own
  // constant 4.66 (not 1/0.464^2), left to right as n x 4.66 x n / S x Q x Q.
  const float X = to_single(ld(ANN) * ld(4.66f) * ld(ANN) / ld(SLOPE) * ld(QPEAK) * ld(QPEAK));
  const float DREQ = real_power(powers, X, 0.1875f);
  return PipeDesign{SLOPE, QCAP, ORIG, true, DREQ, standard_size(DREQ)};
}

}  // namespace nimbo
