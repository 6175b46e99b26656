#include <string>

#include "format/errors.hpp"
#include "format/scanner.hpp"

namespace nimbo {

namespace {

// What the scanner meets between two stops, written down instead of done.
class Recorder final : public LayoutSink {
 public:
  explicit Recorder(bool input) : input_(input) {}
  void text(std::string_view chars) override { text_.append(chars); }
  void skip(int n) override {
    if (input_) {
      skipped_ += n;
    } else {
      text_.append(static_cast<std::size_t>(n), ' ');
    }
  }
  void record_end() override { record_end_ = true; }
  void clear() {
    text_.clear();
    skipped_ = 0;
    record_end_ = false;
  }

  const std::string& text() const { return text_; }
  int skipped() const { return skipped_; }
  bool ended_record() const { return record_end_; }

 private:
  bool input_;
  std::string text_;
  int skipped_ = 0;
  bool record_end_ = false;
};

// The next data descriptor as a transfer asks for it (a line hold only
// counts at the end); false at the outer ")" or a malformed item.
bool next_data(CompiledScanner& scanner, DataEdit& edit) {
  try {
    for (;;) {
      switch (scanner.next(edit)) {
        case ScanStop::Data:
          return true;
        case ScanStop::Hold:
          continue;
        case ScanStop::End:
          return false;
      }
    }
  } catch (const TransferError&) {
    return false;
  }
}

bool suits_plan(const DataEdit& edit, bool input) {
  switch (edit.letter) {
    case 'I':
    case 'F':
    case 'E':
      return true;
    case 'A':
      return !input;  // read as exactly w characters with fill blanks: left to the scanner
    default:
      return false;
  }
}

std::uint32_t add_text(FieldPlan& plan, const std::string& chars) {
  const auto at = static_cast<std::uint32_t>(plan.text.size());
  plan.text.append(chars);
  return at;
}

// Longer runs of values (a curve's pairs) take the scanner past this many.
constexpr std::size_t kMaxSteps = 64;

}  // namespace

FieldPlan plan_layout(const CompiledLayout& layout, bool input) {
  FieldPlan plan;
  if (layout.begin_error != 0) return plan;

  Recorder recorder(input);
  CompiledScanner walk(&layout, recorder);
  walk.begin();
  while (plan.steps.size() < kMaxSteps) {
    recorder.clear();
    DataEdit edit;
    if (!next_data(walk, edit) || recorder.ended_record() || !suits_plan(edit, input)) break;
    PlanStep step;
    step.edit = edit;
    step.skip = recorder.skipped();
    step.text_size = static_cast<std::uint32_t>(recorder.text().size());
    step.text_at = add_text(plan, recorder.text());
    plan.steps.push_back(step);
  }

  // The end after n values: a fresh walk handed n values, then ended.
  for (std::size_t n = 0; n <= plan.steps.size(); ++n) {
    Recorder ending(input);
    CompiledScanner counted(&layout, ending);
    counted.begin();
    DataEdit edit;
    for (std::size_t k = 0; k < n; ++k) next_data(counted, edit);
    PlanEnd end;
    ending.clear();
    try {
      end.hold = counted.finish() == ScanStop::Hold;
      end.plain = !ending.ended_record() && ending.skipped() == 0;
    } catch (const TransferError&) {
      end.plain = false;
    }
    if (end.plain) {
      end.text_size = static_cast<std::uint32_t>(ending.text().size());
      end.text_at = add_text(plan, ending.text());
    }
    plan.ends.push_back(end);
  }
  // Room to read past every text, for the transfer's whole-word copies.
  plan.text.append(16, '\0');
  return plan;
}

}  // namespace nimbo
