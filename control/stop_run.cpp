#include "control/stop_run.hpp"

#include "format/transfer.hpp"
#include "report/messages.hpp"
#include "report/report.hpp"

namespace nimbo {

void STOP_RUN(UnitRecord& units, int status) {
  const char eject[] = {kPageEject};
  write(units.out(), kPageEjectLayout, std::string_view(eject, 1));
  STOP_WITHOUT_EJECT(units, status);
}

void STOP_WITHOUT_EJECT(UnitRecord& units, int status) {
  units.close_input();
  units.close_output();
  stop_program(status);
}

void stop_after(UnitRecord& units, const FatalStop& stop) {
  if (stop.eject) STOP_RUN(units, kExitStopped);
  STOP_WITHOUT_EJECT(units, kExitStopped);
}

void stop_with(UnitRecord& units, const HydroFault& fault) {
  write_fault(units.out(), fault);
  const bool curve = std::holds_alternative<DurationBeyondCurve>(fault) ||
                     std::holds_alternative<EqualDurations>(fault);
  stop_after(units, FatalStop{!curve});
}

void stop_with(UnitRecord& units, const NetworkFault& fault) {
  write_fault(units.out(), fault);
  const bool limits =
      std::holds_alternative<TooManyLevels>(fault) || std::holds_alternative<TooManyInLevel>(fault);
  stop_after(units, FatalStop{!limits});
}

}  // namespace nimbo
