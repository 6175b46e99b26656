#include "report/report.hpp"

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
  Transfer row(out, Direction::Write, kRowLayout);
  row.put(pipes.NFROM(I));
  row.put(pipes.NTO(I));
  row.put(pipes.ELUP(I));
  row.put(pipes.ELDN(I));
  row.put(pipes.SL(I));
  row.put(design.SLOPE);
  row.put(pipes.AREA(I));
  row.put(pipes.COEF(I));
  row.put(pipes.CA(I));  // SUMCA: the accumulated C x A
  row.put(pipes.TI(I));
  row.put(pipes.TF(I));
  row.put(pipes.TC(I));
  row.put(pipes.QPEAK(I));
  row.put(design.QCAP);
  row.put(design.ORIG);
  // Without a 16th value the last F7.0 writes nothing: the row ends at 122.
  if (design.resized) row.put(design.DNEW ? *design.DNEW : kBeyondStandardSizes);
  row.end();
}

}  // namespace nimbo
