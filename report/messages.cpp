/*
 * Turns a fault value into its printed message on the given unit. Each write_fault overload takes
 * one family of faults as a variant, and std::visit picks the lambda for the alternative held,
 * which pairs that fault's layout with its values. The values go by position, so their order in
 * each call has to stay that of the message.
 */
#include "report/messages.hpp"

#include <type_traits>

#include "format/transfer.hpp"

namespace nimbo {

namespace {

// Merges the lambdas' call operators into one overload set. No lambda here takes a generic
// parameter, so an alternative added to a variant without its own lambda fails to compile instead
// of going unreported.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The read-error message names the card alone.
std::string_view unreadable_layout(DeckCard card) {
  // With no default label, a compiler that checks enum switches can point out a card added later.
  // Node2 breaks out to the final return, which also gives the function a value on every path.
  switch (card) {
    case DeckCard::Run:
      return kRunCardUnreadableLayout;
    case DeckCard::Curve:
      return kCurveUnreadableLayout;
    case DeckCard::PipeCount:
      return kCard3UnreadableLayout;
    case DeckCard::Node1:
      return kNodeCard1UnreadableLayout;
    case DeckCard::Node2:
      break;
  }
  return kNodeCard2UnreadableLayout;
}

}  // namespace

void write_fault(Unit& out, const DeckFault& fault) {
  std::visit(
      Overloaded{
          [&](const UnreadableCard& f) { write(out, unreadable_layout(f.at.card)); },
          [&](const PointCountOutOfRange& f) { write(out, kPointCountOutOfRangeLayout, f.NPTS); },
          [&](const CurveOutOfOrder&) { write(out, kCurveOutOfOrderLayout); },
          [&](const TooManyPipes& f) { write(out, kTooManyPipesLayout, f.NNODES, f.ISUB); },
          [&](const CurveNeverRead&) { write(out, kCurveNeverReadLayout); },
      },
      fault);
}

void write_fault(Unit& out, const NetworkFault& fault) {
  std::visit(
      Overloaded{
          [&](const SameUpstream& f) {
            // If pipes 3 and 7 both leave manhole 12, CHECK_UPSTREAM gives {12, 3, 7} and the
            // values are written in that order.
            write(out, kSameUpstreamLayout, f.NFROM, f.lower, f.higher);
          },
          [&](const NoPipeLeaves& f) { write(out, kNoPipeLeavesLayout, f.NTO); },
          [&](const ClosedLoop& f) { write(out, kClosedLoopLayout, f.NFROM); },
          [&](const TooManyLevels& f) { write(out, kTooManyLevelsLayout, f.NLEV); },
          [&](const TooManyInLevel& f) { write(out, kTooManyInLevelLayout, f.count, f.between); },
      },
      fault);
}

void write_fault(Unit& out, const HydroFault& fault) {
  std::visit(
      Overloaded{
          [&](const ZeroOverlandSlope& f) { write(out, kZeroDivideByGLLayout, f.GL); },
          [&](const DurationBeyondCurve& f) { write(out, kDurationExceededLayout, f.T, f.last); },
          [&](const EqualDurations& f) {
            // Each index is followed by its own duration: J with DURJ, then K with DURK.
            write(out, kZeroDivideDurationsLayout, f.J, f.DURJ, f.K, f.DURK);
          },
          [&](const ZeroTimeUpstream& f) { write(out, kZeroDivideTccC3Layout, f.TC, f.C3, f.P); },
          [&](const ZeroPeakFlow& f) { write(out, kZeroDivideQpeakLayout, f.QPEAK, f.P); },
          [&](const ZeroTimeOutfall& f) { write(out, kZeroDivideOutfallLayout, f.TC, f.C3, f.P); },
          [&](const ZeroLength& f) { write(out, kZeroDivideSLLayout, f.SL, f.I); },
          [&](const ZeroSlope& f) { write(out, kZeroSlopeLayout, f.NFROM, f.NTO); },
          [&](const NegativeSlope& f) { write(out, kNegativeSlopeLayout, f.NFROM, f.NTO); },
          [&](const ZeroRoughness& f) { write(out, kZeroDivideANNLayout, f.ANN, f.I); },
          [&](const ZeroResizeDivisor& f) {
            write(out, kZeroDivideSlopeQpeakLayout, f.SLOPE, f.QPEAK, f.I);
          },
          // No message: the run ends here with the error report.
          [&](const MathError& f) { raise_math_error(f.code); },
      },
      fault);
}

}  // namespace nimbo
