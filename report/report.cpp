#include "report/report.hpp"

#include "format/fixed_transfer.hpp"
#include "format/transfer.hpp"

namespace nimbo {

void WRITE_RULE(Unit& out) { write(out, kAsteriskRule); }

void WRITE_HEADER(Unit& out, const RunCard& card, const Curve& curve, int ISUB, int NNODES) {
  write(out, kPageEjectLayout, std::string_view(&kPageEject, 1));
  WRITE_RULE(out);
  write(out, kBannerLayout);
  // The deck carries a curve when C1 or C2 is zero, and the header says so
  // even where the formula is used (C1 > 0, C2 = 0).
  if (card.C1 == 0.0f || card.C2 == 0.0f) {
    write(out, kCurveLineLayout, curve.NPTS);
  } else {
    write(out, kReturnPeriodLayout, card.RETPER);
  }
  write(out, kSubsystemLayout, ISUB, NNODES);
  WRITE_RULE(out);
  write(out, kHeadingLayout);
  WRITE_RULE(out);
}

void WRITE_ROW(Unit& out, const PipeTable& pipes, int I, const PipeDesign& design) {
  // Without a 16th value the last F7.0 writes nothing: the row ends at 122.
  if (design.resized) {
    write_fixed<kRowLayout>(out, pipes.NFROM(I), pipes.NTO(I), pipes.ELUP(I), pipes.ELDN(I),
                            pipes.SL(I), design.SLOPE, pipes.AREA(I), pipes.COEF(I),
                            pipes.CA(I),  // SUMCA: the accumulated C x A
                            pipes.TI(I), pipes.TF(I), pipes.TC(I), pipes.QPEAK(I), design.QCAP,
                            design.ORIG, design.DNEW ? *design.DNEW : kBeyondStandardSizes);
  } else {
    write_fixed<kRowLayout>(out, pipes.NFROM(I), pipes.NTO(I), pipes.ELUP(I), pipes.ELDN(I),
                            pipes.SL(I), design.SLOPE, pipes.AREA(I), pipes.COEF(I), pipes.CA(I),
                            pipes.TI(I), pipes.TF(I), pipes.TC(I), pipes.QPEAK(I), design.QCAP,
                            design.ORIG);
  }
}

}  // namespace nimbo
