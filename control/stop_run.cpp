#include "control/stop_run.hpp"

#include "format/transfer.hpp"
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

}  // namespace nimbo
