#include "hydro/design.hpp"

#include <cmath>

#include "format/real.hpp"

namespace nimbo {

static_assert(has_power_lane(kCapacityDiameterPower), "the capacities' powers have a memo lane");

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

float ORIG_INCHES(float DIAM) { return to_single(ld(DIAM) * ld(12.0f)); }

bool zero_length(float SL) { return std::fabs(SL) <= 1.0e-6f; }

HydroOutcome<float> PIPE_SLOPE(float ELUP, float ELDN, float SL) {
  return stored((ld(ELUP) - ld(ELDN)) / ld(SL));
}

bool zero_roughness(float ANN) { return std::fabs(ANN) <= 1.0e-7f; }

HydroOutcome<float> PIPE_CAPACITY(float DIAM, float SLOPE, float ANN, PowerMemo& powers) {
  // Manning, full circular pipe: 0.464/n x D^2.667 x S^0.5, D in feet, cfs.
  // Power and root are single-precision values before they are multiplied.
  const float root = static_cast<float>(std::sqrt(ld(SLOPE)));
  const HydroOutcome<float> power = real_power(powers, DIAM, kCapacityDiameterPower);
  if (!power) return power;
  return stored(ld(*power) * ld(root) * ld(kCapacityCoefficient) / ld(ANN));
}

// Strictly below: a pipe exactly at capacity keeps its diameter, and a pipe
// larger than it needs is never reduced.
bool needs_resizing(float QCAP, float QPEAK) { return QCAP < QPEAK; }

HydroOutcome<float> RESIZE_DIVISOR(float SLOPE, float QPEAK) {
  return stored(ld(QPEAK) * ld(SLOPE) * ld(QPEAK));
}

bool zero_resize_divisor(float divisor) { return std::fabs(divisor) <= 1.0e-6f; }

HydroOutcome<float> REQUIRED_DIAMETER(float ANN, float SLOPE, float QPEAK, PowerMemo& powers) {
  // Manning solved for D: (4.66 x n^2 x Q^2 / S)^(3/16), with its own
  // constant 4.66 (not 1/0.464^2), left to right as n x 4.66 x n / S x Q x Q.
  const HydroOutcome<float> X =
      stored(ld(ANN) * ld(4.66f) * ld(ANN) / ld(SLOPE) * ld(QPEAK) * ld(QPEAK));
  if (!X) return X;
  return unkept_real_power(powers, *X, 0.1875f);
}

HydroOutcome<PipeDesign> DESIGN_PIPE(const PipeInput& pipe, int I, PowerMemo& powers) {
  const float SL = pipe.SL;
  const float ANN = pipe.ANN;
  const float QPEAK = pipe.QPEAK;

  if (zero_length(SL)) return ZeroLength{SL, I};
  const HydroOutcome<float> slope = PIPE_SLOPE(pipe.ELUP, pipe.ELDN, SL);
  if (!slope) return slope.fault();
  const float SLOPE = *slope;
  // Worded as remarks on the pipe, but both end the run; no tolerance.
  if (SLOPE == 0.0f) return ZeroSlope{pipe.NFROM, pipe.NTO};
  if (SLOPE < 0.0f) return NegativeSlope{pipe.NFROM, pipe.NTO};
  if (zero_roughness(ANN)) return ZeroRoughness{ANN, I};

  const float ORIG = ORIG_INCHES(pipe.DIAM);
  const HydroOutcome<float> QCAP = PIPE_CAPACITY(pipe.DIAM, SLOPE, ANN, powers);
  if (!QCAP) return QCAP.fault();
  if (!needs_resizing(*QCAP, QPEAK))
    return PipeDesign{SLOPE, *QCAP, ORIG, false, 0.0f, std::nullopt};
  const HydroOutcome<float> divisor = RESIZE_DIVISOR(SLOPE, QPEAK);
  if (!divisor) return divisor.fault();
  if (zero_resize_divisor(*divisor)) return ZeroResizeDivisor{SLOPE, QPEAK, I};
  const HydroOutcome<float> DREQ = REQUIRED_DIAMETER(ANN, SLOPE, QPEAK, powers);
  if (!DREQ) return DREQ.fault();
  return PipeDesign{SLOPE, *QCAP, ORIG, true, *DREQ, standard_size(*DREQ)};
}

}  // namespace nimbo
