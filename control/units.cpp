#include "control/units.hpp"

#include "format/errors.hpp"

namespace nimbo {

namespace {
void close_unit(std::unique_ptr<Unit>& unit) {
  if (!unit) return;
  std::unique_ptr<Unit> u = std::move(unit);
  try {
    u->close();
  } catch (const TransferError& e) {
    raise_file_error(e.code, e.cls, u->name());
  }
}
}  // namespace

void UnitRecord::close_input() { close_unit(input); }
void UnitRecord::close_output() { close_unit(report); }

void UnitRecord::close_quietly() {
  for (auto* unit : {&input, &report}) {
    if (!*unit) continue;
    try {
      (*unit)->close();
    } catch (const TransferError&) {
      // Already ending with a report: a second fault is not shown.
    }
    unit->reset();
  }
}

}  // namespace nimbo
