#include "format/fixed_transfer.hpp"

namespace nimbo {

namespace {

// Whether the fixed way can follow `plan` for n values edited as edits[0..n).
bool fixed_way_takes(const FieldPlan& plan, bool input, const FixedEdit* edits, std::size_t n) {
  if (plan.empty() || plan.steps.size() < n || !plan.ends[n].plain) return false;
  std::size_t record = plan.ends[n].text_size;
  for (std::size_t k = 0; k < n; ++k) {
    const PlanStep& step = plan.steps[k];
    const FixedEdit& e = edits[k];
    if (step.edit.letter != e.letter || step.edit.width != e.width ||
        step.edit.digits != e.digits) {
      return false;
    }
    if (e.letter != 'I' && e.letter != 'F') return false;
    if (e.width <= 0) return false;
    // Input: fields side by side from the first column; output: each text
    // copied in one whole-word store.
    if (input ? step.skip != 0 || step.text_size != 0
              : step.text_size > static_cast<std::uint32_t>(kFieldSlack))
      return false;
    record += step.text_size + static_cast<std::size_t>(e.width);
  }
  return input || record <= kFixedRecordMax;
}

}  // namespace

void look_at_fixed(Unit& unit, LayoutCache::Fixed& f, const FixedEdit* edits) {
  f.looked = true;
  const auto* text = static_cast<const std::string_view*>(f.key);
  const CompiledLayout* layout = unit.layouts().find(*text, f.input);
  f.plan = layout != nullptr && fixed_way_takes(layout->plan, f.input, edits, f.values)
               ? &layout->plan
               : nullptr;
}

void fixed_failure(Unit& unit, ErrorExit exit, const TransferError& e) {
  if (exit == ErrorExit::Armed) throw TransferError{e.code, e.cls};
  raise_file_error(e.code, e.cls, unit.name());
}

}  // namespace nimbo
