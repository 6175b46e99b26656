#include "hydro/inlet_time.hpp"

#include <cmath>

#include "control/stop_run.hpp"
#include "format/real.hpp"
#include "format/transfer.hpp"
#include "hydro/power.hpp"

namespace nimbo {

void INLET_TIME(UnitRecord& units, PipeTable& pipes, int I, float GL, float GS) {
  // Strictly below: a slope of exactly the single-precision 1e-6 passes.
  if (std::fabs(GS) < 1.0e-6f) {
    write(units.out(), kZeroDivideByGLLayout, GL);
    STOP_RUN(units, kExitStopped);
  }
  const float P1 = real_power(GL, 0.77f);
  const float P2 = real_power(GS, 0.385f);
  // The product first, then the quotient, rounded once when stored.
  pipes.TI(I) = to_single((static_cast<long double>(P1) * static_cast<long double>(0.0078f)) /
                          static_cast<long double>(P2));
}

}  // namespace nimbo
