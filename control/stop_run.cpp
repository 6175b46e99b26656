/*
 * Ends a run in a fixed order: the fault's message, the page eject where its kind has one, both
 * units closed, then the stop. The stop comes last because it throws, and finish turns what it
 * carries into the exit status.
 */
#include "control/stop_run.hpp"

#include <memory>

#include "format/transfer.hpp"
#include "report/messages.hpp"
#include "report/report.hpp"

namespace nimbo {

namespace {

void write_page_eject(UnitRecord& units) {
  const char eject[] = {kPageEject};
  // The length is given because the array has no terminating null.
  write(units.out(), kPageEjectLayout, std::string_view(eject, 1));
}

// The message is written: the page eject unless the kind goes without it,
// both units closed, and the stop with the fault as its value.
template <class Fault>
[[noreturn]] void stop_on(UnitRecord& units, const Fault& fault, int line) {
  const RunEnd::Kind kind = end_kind(fault);
  // The fault is copied into shared storage, as the caller's own may be gone once the throw
  // unwinds the stack.
  auto value = std::make_shared<const StopFault>(StopFault{fault});
  if (kind != RunEnd::Kind::LevelLimit && kind != RunEnd::Kind::Curve) write_page_eject(units);
  units.close_input();
  units.close_output();
  stop_program(kind, std::move(value), line);
}

}  // namespace

RunEnd::Kind end_kind(const DeckFault& fault) {
  return std::holds_alternative<UnreadableCard>(fault) ? RunEnd::Kind::DeckRead
                                                       : RunEnd::Kind::DeckCheck;
}

RunEnd::Kind end_kind(const NetworkFault& fault) {
  return std::holds_alternative<TooManyLevels>(fault) ||
                 std::holds_alternative<TooManyInLevel>(fault)
             ? RunEnd::Kind::LevelLimit
             : RunEnd::Kind::Network;
}

// The kind also settles the page eject in stop_on: EqualDurations gives Curve and no eject,
// ZeroSlope gives Slope and one.
RunEnd::Kind end_kind(const HydroFault& fault) {
  if (std::holds_alternative<DurationBeyondCurve>(fault) ||
      std::holds_alternative<EqualDurations>(fault)) {
    return RunEnd::Kind::Curve;
  }
  if (std::holds_alternative<ZeroSlope>(fault) || std::holds_alternative<NegativeSlope>(fault)) {
    return RunEnd::Kind::Slope;
  }
  return RunEnd::Kind::ZeroDivide;
}

void STOP_RUN(UnitRecord& units) {
  write_page_eject(units);
  units.close_input();
  units.close_output();
  stop_program();
}

void stop_with(UnitRecord& units, const DeckFault& fault) {
  write_fault(units.out(), fault);
  stop_on(units, fault, place_of(fault).line);
}

void stop_with(UnitRecord& units, const NetworkFault& fault, int line) {
  write_fault(units.out(), fault);
  stop_on(units, fault, line);
}

// An arithmetic error is raised before anything is written or closed here; finish closes the units
// after its report.
void stop_with(UnitRecord& units, const HydroFault& fault, int line) {
  // A run-time error of the arithmetic has no message: the error report.
  if (const int code = math_error_code(fault)) raise_math_error(code);
  write_fault(units.out(), fault);
  stop_on(units, fault, line);
}

void write_fault(Unit& out, const StopFault& fault) {
  // Each alternative goes to the overload for its own fault type, so this function does not call
  // itself.
  std::visit([&](const auto& f) { nimbo::write_fault(out, f); }, fault.what);
}

}  // namespace nimbo
