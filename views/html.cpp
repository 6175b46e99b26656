#include "views/html.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

#include "format/errors.hpp"
#include "results/grade_run.hpp"
#include "results/program.hpp"
#include "text/text.hpp"
#include "views/criteria_shown.hpp"
#include "views/csv_json.hpp"
#include "views/markup.hpp"
#include "views/svg_plan.hpp"
#include "views/units_shown.hpp"

namespace nimbo::design {

namespace {

// A step of 1, 2 or 5 times a power of ten that cuts `span` into at most
// `most` parts.
double nice_step(double span, int most) {
  if (!(span > 0)) return 1;
  const double raw = span / most;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * p >= raw) return m * p;
  }
  return 10 * p;
}

// Decimals enough to tell the ticks of `step` apart.
int step_decimals(double step) {
  return step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
}

// ---- the rainfall basis -------------------------------------------------

constexpr double kPlotW = 420, kPlotH = 220, kPlotLeft = 52, kPlotTop = 14, kPlotBottom = 40;
// The durations used are kept as bins of log duration over five decades
// below the curve's last duration (the shortest in the first bin): fine
// enough for a tick per pixel on whatever stretch of the curve is drawn.
constexpr int kBins = 2048;
constexpr double kDecades = 5;

}  // namespace

// The durations (times of concentration) the run used: their range and
// count, those below the curve's first duration, and which pixel columns
// of the curve's plot they fall in. Constant size, whatever the deck.
struct HtmlWriter::Durations {
  long count = 0, below_first = 0;
  float least = std::numeric_limits<float>::infinity();
  float most = -std::numeric_limits<float>::infinity();
  std::array<bool, kBins> bins{};
};

namespace {

double plot_x(double duration, double last) {
  return kPlotLeft + duration / last * (kPlotW - kPlotLeft - 12);
}

int bin_of(double duration, double last) {
  if (!(duration > 0)) return 0;
  const double at = (std::log10(duration / last) + kDecades) / kDecades * kBins;
  return static_cast<int>(std::clamp(at, 0.0, double(kBins - 1)));
}
double duration_of(int bin, double last) {
  return last * std::pow(10.0, (bin + 0.5) / kBins * kDecades - kDecades);
}

// In SI the formula's scale C1 in mm/h, so that it gives mm/h.
std::string formula_text(const Rainfall& r, const UnitsShown& u) {
  const std::string c1 =
      u.si() ? si::text(r.card.C1, si::kMmPerHourPerInchPerHour) : shortest(r.card.C1);
  return "i = " + c1 + " \u00d7 " + shortest(r.card.RETPER) + "^" + shortest(r.card.C2) +
         " / (T + " + shortest(r.card.C3) + ") " + std::string(u.unit(si::Quantity::intensity)) +
         ", T in minutes";
}

std::string durations_text(const HtmlWriter::Durations& d) {
  if (d.count == 0) return "No time of concentration was reached: no pipe was designed.";
  return "Times of concentration used: " + fixed(d.least, 2) + " to " + fixed(d.most, 2) +
         " min, over " + std::to_string(d.count) + (d.count == 1 ? " pipe." : " pipes.");
}

// The curve's plot: the stretch of durations drawn and the intensity scale.
struct CurveScale {
  // `k`: the factor of the intensities shown (1 in US units).
  CurveScale(const Rainfall& r, const HtmlWriter::Durations& d, double k) : k(k) {
    const auto& pts = r.points;
    curve_end = std::max(1e-6, double(pts.back().first));
    // The stretch drawn: up to the first point past the longest duration
    // used (with room), the whole curve when none was used.
    last = curve_end;
    if (d.count > 0) {
      for (const auto& p : pts) {
        if (p.first >= 1.25 * d.most && p.first > pts[0].first) {
          last = p.first;
          break;
        }
      }
    }
    const double dd = double(pts[1].first) - pts[0].first;
    const double slope_back = dd == 0 ? 0.0 : (double(pts[1].second) - pts[0].second) / dd;
    at_zero = pts[0].first > 0 ? pts[0].second - pts[0].first * slope_back : pts[0].second;
    at_zero *= k;
    top = std::max(at_zero, k * pts[0].second);
    for (const auto& p : pts) top = std::max(top, k * p.second);
    ystep = nice_step(top, 5);
    top = std::ceil(top / ystep) * ystep;
  }
  double X(double duration) const { return plot_x(duration, last); }
  double Y(double i) const { return bottom - i / top * (bottom - kPlotTop); }  // i shown
  double Y_run(double i) const { return Y(k * i); }                            // i, in/h

  double k;
  double curve_end, last;
  double at_zero;  // the first segment carried back to a duration of 0
  double top, ystep;
  double bottom = kPlotH - kPlotBottom;
};

void curve_axes(Markup& m, const CurveScale& c, const UnitsShown& u) {
  const double x0 = c.X(0), x1 = c.X(c.last);
  Numbers d;
  d.put("M").put(Fixed(x0)).put(" ").put(Fixed(kPlotTop)).put(" V").put(Fixed(c.bottom));
  d.put(" H").put(Fixed(x1));
  m.open("path").attr("class", "axis").attr("d", d).leaf().nl();
  const double xstep = nice_step(c.last, 6);
  for (double t = 0; t <= c.last + 1e-9; t += xstep) {
    const double x = c.X(t);
    m.open("line").attr("class", "tick").attr("x1", Fixed(x)).attr("y1", Fixed(c.bottom));
    m.attr("x2", Fixed(x)).attr("y2", Fixed(c.bottom + 4)).leaf();
    m.open("text").attr("x", Fixed(x)).attr("y", Fixed(c.bottom + 14));
    m.attr("text-anchor", "middle").text(Fixed(t, step_decimals(xstep))).close().nl();
  }
  for (double i = 0; i <= c.top + 1e-9; i += c.ystep) {
    const double y = c.Y(i);
    m.open("line").attr("class", "tick").attr("x1", Fixed(x0 - 4)).attr("y1", Fixed(y));
    m.attr("x2", Fixed(x0)).attr("y2", Fixed(y)).leaf();
    m.open("text").attr("x", Fixed(x0 - 6)).attr("y", Fixed(y + 3.5));
    m.attr("text-anchor", "end").text(Fixed(i, step_decimals(c.ystep))).close().nl();
  }
  m.open("text").attr("x", Fixed((x0 + x1) / 2)).attr("y", Fixed(kPlotH - 6));
  m.attr("text-anchor", "middle").text("duration, min").close().nl();
  Numbers turn;
  turn.put("translate(12 ").put(Fixed((kPlotTop + c.bottom) / 2)).put(") rotate(-90)");
  m.open("text").attr("transform", turn).attr("text-anchor", "middle");
  m.text("intensity, " + std::string(u.unit(si::Quantity::intensity))).close().nl();
}

// The extension back to 0 (dashed), then the curve and its points as far
// as the plot goes.
void curve_line(Markup& m, const Rainfall& r, const CurveScale& c, const UnitsShown& u) {
  const auto& pts = r.points;
  if (pts[0].first > 0) {
    m.open("line").attr("class", "extension").attr("x1", Fixed(c.X(0)));
    m.attr("y1", Fixed(c.Y(c.at_zero))).attr("x2", Fixed(c.X(pts[0].first)));
    m.attr("y2", Fixed(c.Y_run(pts[0].second))).leaf().nl();
  }
  Numbers line;
  for (const auto& p : pts) {
    if (p.first > c.last) break;
    line.point(c.X(p.first), c.Y_run(p.second));
  }
  m.open("polyline").attr("class", "curve-line").attr("points", line).leaf().nl();
  for (const auto& p : pts) {
    if (p.first > c.last) break;
    m.open("circle").attr("class", "point").attr("cx", Fixed(c.X(p.first)));
    m.attr("cy", Fixed(c.Y_run(p.second))).attr("r", Fixed(2.5));
    m.open("title")
        .text(fixed(p.first, 1) + " min, " + u.with_unit(p.second, si::Quantity::intensity, 2))
        .close();
    m.close().nl();
  }
}

// The durations used, one tick per pixel column reached.
void used_durations(Markup& m, const HtmlWriter::Durations& d, const CurveScale& c) {
  Numbers ticks;
  double drawn = -1;
  for (int b = 0; b < kBins; ++b) {
    if (!d.bins[static_cast<std::size_t>(b)]) continue;
    const double x = std::round(c.X(duration_of(b, c.curve_end))) + 0.5;
    if (x == drawn || x > c.X(c.last)) continue;
    drawn = x;
    ticks.put("M").put(Fixed(x)).put(" ").put(Fixed(c.bottom - 9)).put("v8");
  }
  if (!ticks.empty()) m.open("path").attr("class", "used").attr("d", ticks).leaf().nl();
}

// The curve as the lookup reads it: straight between its points, the first
// segment carried back to a duration of 0 (dashed), the durations used as
// ticks under it. Nothing for a curve of fewer than two points.
void curve_plot(Markup& m, const Rainfall& r, const HtmlWriter::Durations& d, const UnitsShown& u) {
  if (r.points.size() < 2) return;
  const CurveScale c(r, d, u.value(1.0, si::Quantity::intensity));
  open_svg(m, "curve", Fixed(kPlotW), Fixed(kPlotH), 10);
  m.open("title").text("Intensity-duration curve").close().nl();
  curve_axes(m, c, u);
  curve_line(m, r, c, u);
  used_durations(m, d, c);
  m.close().nl();
}

void formula_basis(Markup& m, const Rainfall& rain, const HtmlWriter::Durations& d,
                   const UnitsShown& u) {
  m.open("p").text("Intensity formula, return period ").text(shortest(rain.card.RETPER));
  m.text(" years:").close().nl();
  m.open("p").attr("class", "formula").text(formula_text(rain, u)).close().nl();
  m.open("p").text(durations_text(d)).close().nl();
}

void curve_basis(Markup& m, const Rainfall& rain, const HtmlWriter::Durations& d,
                 const UnitsShown& u) {
  m.open("p").text("Intensity-duration curve of ").text(long(rain.points.size()));
  m.text(
      " points, read straight between them; below the first duration the first segment is "
      "carried on (dashed). The ticks above the axis mark the times of concentration the run "
      "used; the plot ends at the first point past the longest of them.");
  m.close().nl();
  m.open("div").attr("class", "figure");
  curve_plot(m, rain, d, u);
  m.close().nl();
  std::string used = durations_text(d);
  if (d.below_first > 0) {
    used += " " + std::to_string(d.below_first) +
            (d.below_first == 1 ? " of them lies" : " of them lie") +
            " below the curve's first duration: read off its extension.";
  }
  m.open("p").text(used).close().nl();
  // The points as a table too, for a reader without the picture.
  m.open("table").attr("class", "points").open("thead").open("tr");
  m.open("th").text("Duration min").close().open("th");
  m.text("Intensity " + std::string(u.unit(si::Quantity::intensity))).close();
  m.close().close().open("tbody").nl();
  for (const auto& p : rain.points) {
    m.open("tr").open("td").text(shortest(p.first)).close();
    m.open("td");
    m.text(u.si() ? si::text(p.second, si::kMmPerHourPerInchPerHour) : shortest(p.second));
    m.close().close().nl();
  }
  m.close().close().nl();
}

void rainfall_section(Markup& m, const std::optional<Rainfall>& rain,
                      const HtmlWriter::Durations& d, const UnitsShown& u) {
  m.open("section").attr("class", "rainfall").nl();
  m.open("h2").text("Rainfall basis").close().nl();
  if (!rain)
    m.open("p").text("Not read: the run stopped at the run card.").close().nl();
  else if (rain->formula)
    formula_basis(m, *rain, d, u);
  else
    curve_basis(m, *rain, d, u);
  m.close().nl();
}

// ---- the profile --------------------------------------------------------

// The diameter the profile draws a pipe at: the design diameter, but that a
// pipe above the standard sizes is depicted at the diameter it requires
// (DREQ), which no standard pipe has, so that its crown shows the room the
// flow needs.
float design_diameter(const PipeRow& r) {
  if (r.above_standard_sizes()) return *required_diameter_in(r);
  return design_diameter_in(r);
}

// In SI the sizes in whole mm, the unit once: "457\u2192533 mm".
std::string diameter_label(const PipeRow& r, const UnitsShown& u) {
  if (!u.si()) {
    if (!r.resized) return inches(r.ORIG);
    return inches(r.ORIG) + "\u2192" + (r.DNEW ? inches(*r.DNEW) : std::string(">120\""));
  }
  const auto mm = [&](float in) { return u.fixed(in, si::Quantity::diameter, 0); };
  if (!r.resized) return mm(r.ORIG) + " mm";
  return mm(r.ORIG) + "\u2192" + (r.DNEW ? mm(*r.DNEW) : ">" + mm(120)) + " mm";
}

// A pipe by its manholes, as the plan draws it: "12 → 11", "3 → outfall".
std::string pipe_name(int from, int to) {
  return std::to_string(from) + " \u2192 " +
         (to == 0 ? std::string("outfall") : std::to_string(to));
}
std::string pipe_name(const PipeRow& r) { return pipe_name(r.NFROM, r.NTO); }

// The label over a pipe of the profile: "pipe 3 (12 → 11) · 15"" across
// it where that fits, else "pipe 3 · 15"", and "3 · 15"" upright.
std::string profile_label(const PipeRow& r, const UnitsShown& u, bool across, bool named = false) {
  return (across ? "pipe " : "") + std::to_string(r.pipe) +
         (named ? " (" + pipe_name(r) + ")" : "") + " \u00b7 " + diameter_label(r, u);
}

// The manhole at the upper end of each pipe of the path, in a subsystem
// with the grade line; empty without it.
std::vector<const ManholeRow*> path_manholes(const Subsystem& s,
                                             const std::vector<const PipeRow*>& path) {
  if (!s.graded) return {};
  std::vector<const ManholeRow*> by_pipe(s.network.size() + 1, nullptr);
  for (const ManholeRow& mh : s.manholes) {
    if (mh.pipe >= 1 && static_cast<std::size_t>(mh.pipe) < by_pipe.size())
      by_pipe[static_cast<std::size_t>(mh.pipe)] = &mh;
  }
  std::vector<const ManholeRow*> at;
  for (const PipeRow* r : path) at.push_back(by_pipe[static_cast<std::size_t>(r->pipe)]);
  return at;
}

// The grade line's key under the profile: a sample of each mark and what
// it stands for.
enum class ProfileKey {
  Bore,
  Invert,
  Crown,
  Ground,
  Hgl,
  Surcharged,
  Egl,
  Surface,
  Flooded,
  Manhole
};
// Which profiles an entry of the key belongs to: every one, or only those
// with (or without) the grade line.
enum class KeyShown { Always, Graded, Plain };
struct ProfileKeyEntry {
  ProfileKey key;
  std::string_view cls, text;
  KeyShown shown = KeyShown::Always;
};
constexpr ProfileKeyEntry kProfileKey[] = {
    {ProfileKey::Bore, "bore fits", "bore, within capacity"},
    {ProfileKey::Bore, "bore resized", "resized"},
    {ProfileKey::Bore, "bore above", "above the standard sizes"},
    {ProfileKey::Invert, "invert", "invert"},
    {ProfileKey::Crown, "crown", "crown"},
    {ProfileKey::Ground, "ground", "ground (rims; a gap: no rim given)", KeyShown::Graded},
    {ProfileKey::Hgl, "hgl", "hydraulic grade line", KeyShown::Graded},
    {ProfileKey::Surcharged, "hgl surcharged", "HGL above the crown (surcharged)",
     KeyShown::Graded},
    {ProfileKey::Egl, "egl", "energy grade line", KeyShown::Graded},
    {ProfileKey::Surface, "ws", "water surface in the manhole", KeyShown::Graded},
    {ProfileKey::Flooded, "ws flooded", "flooded: above the rim", KeyShown::Graded},
    {ProfileKey::Manhole, "mh", "manhole, by number", KeyShown::Graded},
    {ProfileKey::Manhole, "mh", "manhole", KeyShown::Plain},
};
bool in_key(const ProfileKeyEntry& e, bool graded) {
  return e.shown == KeyShown::Always || (e.shown == KeyShown::Graded) == graded;
}
constexpr double kKeySample = 22, kKeyGap = 14, kKeyRow = 15, kKeyFont = 10;
double key_width(const ProfileKeyEntry& e) { return kKeySample + 5 + text_width(e.text, kKeyFont); }

// The profile's page: stations along the path across, elevations up, and
// for each pipe where it starts and whether its label fits across it. With
// the grade line the elevations take in the rims, the grade lines and the
// manholes' water surfaces, the key takes rows above the plot and the
// manholes' numbers a band below it.
struct ProfileScale {
  // Empty when the path has no length or no elevations to draw.
  static std::optional<ProfileScale> of(const std::vector<const PipeRow*>& path,
                                        const std::vector<const ManholeRow*>& manholes,
                                        bool as_laid, const UnitsShown& u) {
    ProfileScale p;
    p.u = u;
    p.graded = !manholes.empty();
    p.as_laid = p.graded && as_laid;
    p.low = std::numeric_limits<double>::infinity();
    p.high = -p.low;
    const auto take = [&p](double el) {
      if (!std::isfinite(el)) return;
      p.low = std::min(p.low, el);
      p.high = std::max(p.high, el);
    };
    for (std::size_t k = 0; k < path.size(); ++k) {
      const PipeRow* r = path[k];
      p.start.push_back(p.total);
      p.total += std::max(0.0f, r->SL);
      const double crown = p.diameter(*r);
      p.low = std::min({p.low, double(r->ELUP), double(r->ELDN)});
      p.high = std::max({p.high, r->ELUP + crown, r->ELDN + crown});
      if (!p.graded) continue;
      // The top of what is drawn at the pipe: its label goes above it.
      double lid = std::max(r->ELUP, r->ELDN) + crown;
      const auto lift = [&](double el) {
        take(el);
        if (std::isfinite(el)) lid = std::max(lid, el);
      };
      if (r->grade) {
        for (const float el :
             {r->grade->hgl_up, r->grade->hgl_down, r->grade->egl_up, r->grade->egl_down})
          lift(el);
      }
      for (const ManholeRow* mh :
           {manholes[k], k + 1 < manholes.size() ? manholes[k + 1] : nullptr}) {
        if (!mh) continue;
        if (mh->rim) lift(*mh->rim);
        if (mh->grade) lift(mh->grade->water_surface);
      }
      p.lid.push_back(lid);
    }
    if (!(p.total > 0) || !std::isfinite(p.low) || !std::isfinite(p.high)) return std::nullopt;
    if (p.high - p.low < 1) p.high = p.low + 1;
    const double pad = (p.high - p.low) * 0.08;
    // Below the lowest invert, room for the manholes' numbers too.
    p.low -= p.graded ? 2.5 * pad : pad;
    p.high += pad;
    p.width = std::max(860.0, 16.0 * double(path.size()) + 120);
    // Labels across their pipes where they fit, upright otherwise; room
    // above the highest crown for the tallest of them.
    double room = 16;
    for (const PipeRow* r : path) {
      const double w = std::max(0.0f, r->SL) / p.total * (p.width - kLeft - kRight);
      p.named.push_back(text_width(profile_label(*r, u, true, true), 10) + 6 <= w);
      p.across.push_back(p.named.back() || text_width(profile_label(*r, u, true), 10) + 6 <= w);
      if (!p.across.back()) room = std::max(room, text_width(profile_label(*r, u, false), 10) + 10);
    }
    {
      // The key's rows, its entries laid left to right.
      double x = kLeft;
      int rows = 1;
      for (const ProfileKeyEntry& e : kProfileKey) {
        if (!in_key(e, p.graded)) continue;
        if (x > kLeft && x + key_width(e) > p.width - kRight) {
          x = kLeft;
          ++rows;
        }
        x += key_width(e) + kKeyGap;
      }
      p.key_height = rows * kKeyRow + 8;
    }
    p.top = room + p.key_height;
    p.height = 250 + p.top;
    return p;
  }

  double X(double station) const { return kLeft + station / total * (width - kLeft - kRight); }
  double Y(double el) const { return top + (high - el) / (high - low) * (height - top - kBottom); }
  double foot() const { return height - kBottom; }  // the station axis
  // The station of the manhole at the upper end of pipe `k` of the path,
  // or of the path's lower end past its last pipe.
  double station(std::size_t k) const { return k < start.size() ? start[k] : total; }
  // The diameter a pipe is drawn at, ft: the one the grade line was worked
  // in, so that the HGL stands against the crown it was worked against.
  double diameter(const PipeRow& r) const {
    return graded ? grade_diameter_ft(r, as_laid) : design_diameter(r) / 12.0;
  }

  static constexpr double kLeft = 64, kRight = 16, kBottom = 46;
  double total = 0, low = 0, high = 0, width = 0, top = 0, height = 0;
  std::vector<double> start;  // each pipe's station at its upper end
  std::vector<bool> across;
  std::vector<bool> named;  // across, with the pipe's manholes
  bool graded = false;
  bool as_laid = false;     // the grade line in the deck's diameters
  double key_height = 0;    // the key's rows at the top
  std::vector<double> lid;  // with the grade line: the top of each pipe's marks, ft
  UnitsShown u;             // the axes' and labels' units; the scale itself in ft
};

void profile_axes(Markup& m, const ProfileScale& p) {
  const double left = p.kLeft, right = p.width - p.kRight;
  // Ticks at round figures of the units shown (k of them a foot).
  const double k = p.u.value(1.0, si::Quantity::length);
  const double ystep = nice_step((p.high - p.low) * k, 6);
  for (double el = std::ceil(p.low * k / ystep) * ystep; el <= p.high * k; el += ystep) {
    const double y = p.Y(el / k);
    m.open("line").attr("class", "grid").attr("x1", Fixed(left)).attr("y1", Fixed(y));
    m.attr("x2", Fixed(right)).attr("y2", Fixed(y)).leaf();
    m.open("text").attr("x", Fixed(left - 6)).attr("y", Fixed(y + 3.5));
    m.attr("text-anchor", "end").text(Fixed(el, step_decimals(ystep))).close().nl();
  }
  const double xstep = nice_step(p.total * k, 10);
  for (double st = 0; st <= p.total * k + 1e-9; st += xstep) {
    const double x = p.X(st / k);
    m.open("line").attr("class", "tick").attr("x1", Fixed(x)).attr("y1", Fixed(p.foot()));
    m.attr("x2", Fixed(x)).attr("y2", Fixed(p.foot() + 4)).leaf();
    m.open("text").attr("x", Fixed(x)).attr("y", Fixed(p.foot() + 15));
    m.attr("text-anchor", "middle").text(Fixed(st, step_decimals(xstep))).close().nl();
  }
  Numbers d;
  d.put("M").put(Fixed(left)).put(" ").put(Fixed(p.top)).put(" V").put(Fixed(p.foot()));
  d.put(" H").put(Fixed(right));
  m.open("path").attr("class", "axis").attr("d", d).leaf().nl();
  m.open("text").attr("x", Fixed((left + p.width - p.kRight) / 2)).attr("y", Fixed(p.height - 8));
  const std::string unit(p.u.unit(si::Quantity::length));
  m.attr("text-anchor", "middle").text("station, " + unit + " from the upstream end of the path");
  m.close().nl();
  Numbers turn;
  turn.put("translate(12 ").put(Fixed((p.top + p.height - p.kBottom) / 2)).put(") rotate(-90)");
  m.open("text").attr("transform", turn).attr("text-anchor", "middle");
  m.text("elevation, " + unit).close().nl();
}

// Each pipe's bore between invert and crown, coloured as it fares.
void profile_bores(Markup& m, const std::vector<const PipeRow*>& path, const ProfileScale& p) {
  Numbers points;
  for (std::size_t k = 0; k < path.size(); ++k) {
    const PipeRow& r = *path[k];
    const double d = p.diameter(r);
    const double xa = p.X(p.start[k]), xb = p.X(p.start[k] + std::max(0.0f, r.SL));
    points.clear();
    points.point(xa, p.Y(r.ELUP)).point(xb, p.Y(r.ELDN));
    points.point(xb, p.Y(r.ELDN + d)).point(xa, p.Y(r.ELUP + d));
    const std::string cls = "bore " + std::string(fare_class(fare_of(&r)));
    m.open("polygon").attr("class", cls).attr("data-pipe", long{r.pipe}).attr("points", points);
    const UnitsShown& u = p.u;
    constexpr si::Quantity length = si::Quantity::length;
    m.open("title")
        .text("pipe " + std::to_string(r.pipe) + ", " + pipe_name(r) + ": " + diameter_label(r, u) +
              ", " + u.with_unit(r.SL, length, 0) + ", inverts " + u.fixed(r.ELUP, length, 2) +
              " to " + u.with_unit(r.ELDN, length, 2))
        .close();
    m.close().nl();
  }
}

// The invert and the crown as two lines over the whole path.
void profile_lines(Markup& m, const std::vector<const PipeRow*>& path, const ProfileScale& p) {
  Numbers invert, crown;
  for (std::size_t k = 0; k < path.size(); ++k) {
    const PipeRow& r = *path[k];
    const double d = p.diameter(r);
    const double xa = p.X(p.start[k]), xb = p.X(p.start[k] + std::max(0.0f, r.SL));
    invert.point(xa, p.Y(r.ELUP)).point(xb, p.Y(r.ELDN));
    crown.point(xa, p.Y(r.ELUP + d)).point(xb, p.Y(r.ELDN + d));
  }
  m.open("polyline").attr("class", "invert").attr("points", invert).leaf().nl();
  m.open("polyline").attr("class", "crown").attr("points", crown).leaf().nl();
}

// A manhole at the upper end of each pipe, from above the higher of the
// two crowns it joins to below the invert.
void profile_manholes(Markup& m, const std::vector<const PipeRow*>& path, const ProfileScale& p) {
  for (std::size_t k = 0; k < path.size(); ++k) {
    const PipeRow& r = *path[k];
    const double d = p.diameter(r);
    const double xa = p.X(p.start[k]);
    const double above =
        std::max(r.ELUP + d, k ? path[k - 1]->ELDN + p.diameter(*path[k - 1]) : 0.0);
    m.open("line").attr("class", "mh").attr("x1", Fixed(xa)).attr("y1", Fixed(p.Y(above) - 6));
    m.attr("x2", Fixed(xa)).attr("y2", Fixed(p.Y(r.ELUP) + 6)).leaf().nl();
  }
}

// The label over each pipe's middle: across it where it fits, upright
// where the pipe is short on the page.
void profile_labels(Markup& m, const std::vector<const PipeRow*>& path, const ProfileScale& p) {
  for (std::size_t k = 0; k < path.size(); ++k) {
    const PipeRow& r = *path[k];
    const double d = p.diameter(r);
    const double xa = p.X(p.start[k]), xb = p.X(p.start[k] + std::max(0.0f, r.SL));
    const double xm = (xa + xb) / 2;
    const double ym = p.Y(p.lid.empty() ? std::max(r.ELUP, r.ELDN) + d : p.lid[k]) - 6;
    m.open("text").attr("class", "pl").attr("data-pipe", long{r.pipe});
    if (p.across[k]) {
      m.attr("x", Fixed(xm)).attr("y", Fixed(ym)).attr("text-anchor", "middle");
    } else {
      Numbers turn;
      turn.put("translate(").put(Fixed(xm + 3.5)).put(" ").put(Fixed(ym)).put(") rotate(-90)");
      m.attr("transform", turn);
    }
    m.text(profile_label(r, p.u, p.across[k], p.named[k])).close().nl();
  }
}

// The ground over the path: a line through the rims of its manholes, broken
// where a manhole has none; a rim between two without one a short level
// stroke, so that it shows.
void profile_ground(Markup& m, const std::vector<const ManholeRow*>& manholes,
                    const ProfileScale& p) {
  Numbers d;
  for (std::size_t k = 0; k < manholes.size(); ++k) {
    const ManholeRow* mh = manholes[k];
    if (!mh || !mh->rim || !std::isfinite(*mh->rim)) continue;
    const double x = p.X(p.station(k)), y = p.Y(*mh->rim);
    const ManholeRow* before = k ? manholes[k - 1] : nullptr;
    const ManholeRow* after = k + 1 < manholes.size() ? manholes[k + 1] : nullptr;
    const bool joined = before && before->rim && std::isfinite(*before->rim);
    const bool alone = !joined && !(after && after->rim && std::isfinite(*after->rim));
    if (alone)
      d.put("M").put(Fixed(x - 6)).put(" ").put(Fixed(y)).put("H").put(Fixed(x + 6));
    else
      d.put(joined ? "L" : "M").put(Fixed(x)).put(" ").put(Fixed(y));
  }
  if (!d.empty()) m.open("path").attr("class", "ground").attr("d", d).leaf().nl();
}

// The energy and the hydraulic grade lines of each pipe with flow, from its
// upper to its lower end: a surcharged pipe's HGL apart.
void profile_grades(Markup& m, const std::vector<const PipeRow*>& path, const ProfileScale& p) {
  for (const bool energy : {true, false}) {
    for (std::size_t k = 0; k < path.size(); ++k) {
      const PipeRow& r = *path[k];
      if (!r.grade) continue;
      const PipeGrade& g = *r.grade;
      const double up = energy ? g.egl_up : g.hgl_up, down = energy ? g.egl_down : g.hgl_down;
      if (!std::isfinite(up) || !std::isfinite(down)) continue;
      const double xa = p.X(p.start[k]), xb = p.X(p.start[k] + std::max(0.0f, r.SL));
      const std::string_view cls = energy ? "egl" : g.surcharged ? "hgl surcharged" : "hgl";
      m.open("line").attr("class", cls).attr("data-pipe", long{r.pipe});
      m.attr("x1", Fixed(xa)).attr("y1", Fixed(p.Y(up))).attr("x2", Fixed(xb));
      m.attr("y2", Fixed(p.Y(down)));
      constexpr si::Quantity length = si::Quantity::length;
      std::string title = "pipe " + std::to_string(r.pipe) + " (" + pipe_name(r) + ")" +
                          (energy ? ": EGL " : ": HGL ") + p.u.fixed(float(up), length, 2) +
                          " to " + p.u.with_unit(float(down), length, 2);
      if (!energy) {
        title += ", " + std::string(grade_regime_name(g.regime));
        if (g.surcharged) title += ", surcharged";
        if (g.jump_station)
          title += ", a jump " + p.u.with_unit(*g.jump_station, length, 1) + " below the inlet";
      }
      m.open("title").text(title).close().close().nl();
    }
  }
}

// The water surface at a manhole: the mark engineers draw, a level stroke
// under a small triangle, its point on the surface.
void surface_mark(Numbers& d, double x, double y) {
  d.put("M").put(Fixed(x - 7)).put(" ").put(Fixed(y)).put("H").put(Fixed(x + 7));
  d.put("M").put(Fixed(x - 4)).put(" ").put(Fixed(y - 7)).put("H").put(Fixed(x + 4));
  d.put("L").put(Fixed(x)).put(" ").put(Fixed(y)).put("Z");
}

// Each manhole's water surface, a loss above the energy grade leaving it;
// a flooded one apart.
void profile_surfaces(Markup& m, const std::vector<const ManholeRow*>& manholes,
                      const ProfileScale& p) {
  Numbers d;
  for (std::size_t k = 0; k < manholes.size(); ++k) {
    const ManholeRow* mh = manholes[k];
    if (!mh || !mh->grade || !std::isfinite(mh->grade->water_surface)) continue;
    d.clear();
    // At the path's upper end the mark stands inside the plot, off the axis;
    // at a lower end that is a manhole (a profile asked for), off the end.
    double x = std::max(p.X(p.station(k)), p.kLeft + 8);
    if (k == p.start.size()) x = std::min(x, p.X(p.total) - 8);
    surface_mark(d, x, p.Y(mh->grade->water_surface));
    m.open("path").attr("class", mh->flooded ? "ws flooded" : "ws");
    m.attr("data-manhole", long{mh->manhole}).attr("d", d);
    constexpr si::Quantity length = si::Quantity::length;
    std::string title = "manhole " + std::to_string(mh->manhole) + ": water surface " +
                        p.u.with_unit(mh->grade->water_surface, length, 2);
    if (mh->rim) title += ", rim " + p.u.with_unit(*mh->rim, length, 2);
    if (mh->flooded) title += ", flooded";
    m.open("title").text(title).close().close().nl();
  }
}

// Each manhole's number at its station, above the station axis, left out
// where it would run into the one before; "outfall" at the path's end
// where it fits.
void profile_manhole_numbers(Markup& m, const std::vector<const PipeRow*>& path,
                             const ProfileScale& p) {
  constexpr double kFont = 9;
  const double y = p.foot() - 5;
  double free_from = -std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < path.size(); ++k) {
    const std::string t = std::to_string(path[k]->NFROM);
    const double w = text_width(t, kFont);
    // The first clear of the elevation axis.
    const double x = std::max(p.X(p.start[k]), p.kLeft + w / 2 + 3);
    if (x - w / 2 < free_from) continue;
    m.open("text").attr("class", "mhl").attr("data-manhole", long{path[k]->NFROM});
    m.attr("x", Fixed(x)).attr("y", Fixed(y)).attr("text-anchor", "middle").text(t).close().nl();
    free_from = x + w / 2 + 4;
  }
  // A path that ends at a manhole, not the outfall, is named by it there.
  const int last = path.back()->NTO;
  const std::string t = last == 0 ? "outfall" : std::to_string(last);
  const double end = p.X(p.total);
  if (end - text_width(t, kFont) >= free_from) {
    m.open("text").attr("class", "mhl");
    if (last != 0) m.attr("data-manhole", long{last});
    m.attr("x", Fixed(end)).attr("y", Fixed(y));
    m.attr("text-anchor", "end").text(t).close().nl();
  }
}

// The key above the plot, in rows.
void profile_key(Markup& m, const ProfileScale& p) {
  m.open("g").attr("class", "key").attr("font-size", Fixed(kKeyFont, 0)).nl();
  double x = p.kLeft, y = 12;
  Numbers d;
  for (const ProfileKeyEntry& e : kProfileKey) {
    if (!in_key(e, p.graded)) continue;
    if (x > p.kLeft && x + key_width(e) > p.width - p.kRight) {
      x = p.kLeft;
      y += kKeyRow;
    }
    const double mid = y - 3.5;
    switch (e.key) {
      case ProfileKey::Bore:
        m.open("rect").attr("class", e.cls).attr("x", Fixed(x)).attr("y", Fixed(mid - 4));
        m.attr("width", Fixed(kKeySample)).attr("height", Fixed(8)).leaf();
        break;
      case ProfileKey::Surface:
      case ProfileKey::Flooded:
        d.clear();
        surface_mark(d, x + kKeySample / 2, mid + 3);
        m.open("path").attr("class", e.cls).attr("d", d).leaf();
        break;
      case ProfileKey::Manhole:
        m.open("line").attr("class", e.cls).attr("x1", Fixed(x + kKeySample / 2));
        m.attr("y1", Fixed(mid - 6)).attr("x2", Fixed(x + kKeySample / 2));
        m.attr("y2", Fixed(mid + 6)).leaf();
        break;
      default:
        m.open("line").attr("class", e.cls).attr("x1", Fixed(x)).attr("y1", Fixed(mid));
        m.attr("x2", Fixed(x + kKeySample)).attr("y2", Fixed(mid)).leaf();
    }
    m.open("text").attr("x", Fixed(x + kKeySample + 5)).attr("y", Fixed(y)).text(e.text);
    m.close().nl();
    x += key_width(e) + kKeyGap;
  }
  m.close().nl();
}

// The critical path's profile, upstream end on the left: bores, invert and
// crown lines, manholes at the joints, labels over all. With the grade line
// the ground, the grade lines and the water surfaces over the pipes, the
// manholes' numbers along the foot and the key at the top.
void profile(Markup& m, const std::vector<const PipeRow*>& path,
             const std::vector<const ManholeRow*>& manholes, const ProfileScale& p) {
  open_svg(m, "profile", Fixed(p.width), Fixed(p.height), 10);
  profile_axes(m, p);
  profile_bores(m, path, p);
  profile_lines(m, path, p);
  if (p.graded) profile_ground(m, manholes, p);
  profile_manholes(m, path, p);
  if (p.graded) {
    profile_grades(m, path, p);
    profile_surfaces(m, manholes, p);
  }
  profile_labels(m, path, p);
  if (p.graded) profile_manhole_numbers(m, path, p);
  profile_key(m, p);
  m.close().nl();
}

// ---- the design table ---------------------------------------------------

// The table's columns: the output column each shows (so the cell is that
// very value), its heading and unit, and its decimals (-1: as few as read
// back, -4: four significant digits).
struct TableColumn {
  Column column;
  std::string_view heading, unit;
  int decimals;
};
// The design table comes in parts, each a table of its own that repeats
// the pipe: so many columns in one would be wider than a printed page or a
// window. The flows first, then the pipes that carry them (the note last).
constexpr TableColumn kHydrology[] = {
    {Column::pipe, "Pipe", "", 0},
    {Column::from, "From manhole", "", 0},
    {Column::to, "To manhole", "", 0},
    {Column::level, "Level", "", 0},
    {Column::area_acres, "Area", "acres", 2},
    {Column::runoff_coef, "Runoff coef.", "", 2},
    {Column::sum_ca_acres, "Sum C\u00d7A", "acres", 2},
    {Column::inlet_time_min, "Inlet time", "min", 2},
    {Column::flow_time_min, "Flow time", "min", 2},
    {Column::time_of_concentration_min, "Time of conc.", "min", 2},
    {Column::intensity_in_per_hr, "Intensity", "in/h", 2},
    {Column::peak_flow_cfs, "Peak flow", "cfs", 2},
};
constexpr TableColumn kHydraulics[] = {
    {Column::pipe, "Pipe", "", 0},
    {Column::up_invert_ft, "Upper invert", "ft", 2},
    {Column::down_invert_ft, "Lower invert", "ft", 2},
    {Column::length_ft, "Length", "ft", 1},
    {Column::slope, "Slope", "ft/ft", -4},
    {Column::roughness, "Manning n", "", 3},
    {Column::capacity_cfs, "Capacity", "cfs", 2},
    {Column::capacity_ratio, "Peak / capacity as laid", "", 2},
    {Column::diameter_in, "Diameter", "in", -1},
    {Column::new_diameter_in, "New diameter", "in", -1},
    {Column::required_diameter_in, "Required diameter", "in", 1},
    {Column::design_diameter_in, "Design diameter", "in", -1},
    {Column::full_capacity_cfs, "Design capacity", "cfs", 2},
    {Column::full_velocity_fps, "Velocity full", "ft/s", 2},
    {Column::depth_ratio, "Depth / diameter", "", 3},
    {Column::design_velocity_fps, "Design velocity", "ft/s", 2},
    {Column::flow_regime, "Flow regime", "", 0},
    {Column::note, "Note", "", 0},
};
// With the grade line, a third part: what a reviewer reads off it.
constexpr TableColumn kGradeTable[] = {
    {Column::pipe, "Pipe", "", 0},
    {Column::grade_flow_cfs, "Grade flow", "cfs", 2},
    {Column::hgl_up_ft, "HGL up", "ft", 2},
    {Column::hgl_down_ft, "HGL down", "ft", 2},
    {Column::egl_up_ft, "EGL up", "ft", 2},
    {Column::egl_down_ft, "EGL down", "ft", 2},
    {Column::grade_regime, "Grade regime", "", 0},
    {Column::surcharged, "Surcharged", "", 0},
};

// A part of the design table: its class and heading, its columns.
struct TablePart {
  std::string_view cls, heading;
  std::vector<TableColumn> columns;
};
std::vector<TablePart> table_parts(bool graded) {
  std::vector<TablePart> parts = {
      {"hydrology", "Flows", {std::begin(kHydrology), std::end(kHydrology)}},
      {"hydraulics", "Pipes", {std::begin(kHydraulics), std::end(kHydraulics)}}};
  if (graded)
    parts.push_back({"grade", "Grade line", {std::begin(kGradeTable), std::end(kGradeTable)}});
  return parts;
}

// A cell's text, unescaped; a real of `quantity` in the units shown.
std::string table_cell(const Cell& c, int decimals, si::Quantity quantity = si::Quantity::none,
                       const UnitsShown& u = {}) {
  if (const auto* n = std::get_if<long>(&c)) return std::to_string(*n);
  if (const auto* v = std::get_if<float>(&c)) {
    // In SI a standard size too in whole mm (12 in: 305).
    if (u.si() && quantity != si::Quantity::none)
      return u.fixed(*v, quantity, decimals < 0 ? 0 : decimals);
    if (decimals == -4) {
      char b[48];
      std::snprintf(b, sizeof b, "%.4g", double(*v));
      return b;
    }
    return decimals < 0 ? shortest(*v) : fixed(*v, decimals);
  }
  if (const auto* t = std::get_if<std::string_view>(&c)) return std::string(*t);
  if (const auto* f = std::get_if<Flag>(&c)) return f->value ? "yes" : "no";
  return "";
}

// The peak flow over the full capacity of the design diameter (the pipe as
// designed, where "as laid" is over the deck's diameter's capacity); none
// where the pipe has no design diameter's capacity.
std::string designed_ratio(const PipeRow& r) {
  if (!r.designed.full_capacity || !(*r.designed.full_capacity > 0)) return "";
  return fixed(double(r.QPEAK) / double(*r.designed.full_capacity), 2);
}

// A column's unit in the units shown.
std::string_view table_unit(const TableColumn& c, const UnitsShown& u) {
  if (!u.si() || c.unit.empty()) return c.unit;
  if (c.column == Column::slope) return "m/m";
  const si::Quantity q = column_units(c.column).quantity;
  return q == si::Quantity::none ? c.unit : u.unit(q);
}

void table_head(Markup& m, const std::vector<TableColumn>& columns, const UnitsShown& u) {
  m.open("thead").open("tr");
  for (const TableColumn& c : columns) {
    m.open("th").attr("data-key", column_name(c.column, u.units)).text(c.heading);
    if (const std::string_view unit = table_unit(c, u); !unit.empty())
      m.open("br").leaf().open("span").attr("class", "unit").text(unit).close();
    m.close();
    // The pipe by its manholes beside its number: no column of the CSV.
    if (c.column == Column::pipe) m.open("th").attr("class", "name").text("Manholes").close();
    if (c.column == Column::full_capacity_cfs)
      m.open("th").attr("class", "designed-ratio").text("Peak / capacity as designed").close();
  }
  m.close().close().nl();
}

// The most rows of a table printed whole rather than across pages.
constexpr std::size_t kWholeRows = 40;

void design_table(Markup& m, const Subsystem& s, const UnitsShown& u) {
  for (const TablePart& part : table_parts(s.graded)) {
    m.open("h4").attr("class", "table-part").text(part.heading).close().nl();
    // Wider than a narrow window: the table scrolls, not the page. A short
    // one is kept on one printed page.
    m.open("div").attr("class", s.rows.size() <= kWholeRows ? "wide whole" : "wide").open("table");
    m.attr("class", "design " + std::string(part.cls)).nl();
    table_head(m, part.columns, u);
    m.open("tbody").nl();
    for (const PipeRow& r : s.rows) {
      m.open("tr");
      const bool surcharged = r.grade && r.grade->surcharged;
      std::string cls = r.resized ? std::string(fare_class(fare_of(&r))) : "";
      if (surcharged) cls += cls.empty() ? "surcharged" : " surcharged";
      if (!cls.empty()) m.attr("class", cls);
      m.attr("data-pipe", long{r.pipe});
      for (const TableColumn& c : part.columns) {
        const Cell value = output_column(c.column).cell(r);
        const si::Quantity quantity = column_units(c.column).quantity;
        m.open("td");
        if (c.column == Column::surcharged && surcharged) m.attr("class", "mark");
        if (const auto* n = std::get_if<long>(&value)) {
          // The numbers that need no text of their own, straight in.
          m.text(*n);
        } else if (const auto* v = std::get_if<float>(&value);
                   v && c.decimals >= 0 && !(u.si() && quantity != si::Quantity::none)) {
          m.text(Fixed(*v, c.decimals));
        } else {
          std::string cell = table_cell(value, c.decimals, quantity, u);
          if (c.column == Column::note && cell.empty() && r.resized) cell = "resized";
          m.text(cell);
        }
        m.close();
        if (c.column == Column::pipe) m.open("td").attr("class", "name").text(pipe_name(r)).close();
        if (c.column == Column::full_capacity_cfs)
          m.open("td").attr("class", "designed-ratio").text(designed_ratio(r)).close();
      }
      m.close().nl();
    }
    m.close().close().close().nl();
  }
}

// ---- the manholes ------------------------------------------------------

// The manhole table's columns, by their names in --manhole-csv.
struct ManholeTableColumn {
  std::string_view key, heading, unit;
  int decimals;
};
constexpr ManholeTableColumn kManholeTable[] = {
    {"manhole", "Manhole", "", 0},
    {"pipe", "Outlet pipe", "", 0},
    {"rim_ft", "Rim", "ft", 2},
    {"water_surface_ft", "Water surface", "ft", 2},
    {"energy_ft", "Energy", "ft", 2},
    {"loss_k", "Loss K", "", 2},
    {"structure_loss_ft", "Structure loss", "ft", 3},
    {"freeboard_ft", "Freeboard", "ft", 2},
    {"cover_ft", "Cover", "ft", 2},
    {"crown_ft", "Highest crown", "ft", 2},
    {"flooded", "Flooded", "", 0},
};

Cell manhole_cell(std::string_view key, const ManholeRow& mh) {
  for (const ManholeColumn& c : manhole_columns()) {
    if (c.name == key) return c.cell(mh);
  }
  return std::monostate{};
}

// The SI face of the manhole column named `key`.
const ColumnUnits& manhole_units(std::string_view key) {
  std::size_t k = 0;
  while (k + 1 < manhole_columns().size() && manhole_columns()[k].name != key) ++k;
  return manhole_column_units(k);
}

// Whether a manhole's freeboard or cover is below the least it should have.
bool short_freeboard(const ManholeRow& mh, const GradeShown& shown) {
  return mh.freeboard && double(*mh.freeboard) < shown.least_freeboard;
}
bool short_cover(const ManholeRow& mh, const GradeShown& shown) {
  return mh.cover && double(*mh.cover) < shown.least_cover;
}

void manhole_table(Markup& m, const Subsystem& s, const GradeShown& shown, const UnitsShown& u) {
  m.open("div").attr("class", "wide").open("table").attr("class", "manholes").nl();
  m.open("thead").open("tr");
  for (const ManholeTableColumn& c : kManholeTable) {
    const ColumnUnits& su = manhole_units(c.key);
    m.open("th").attr("data-key", u.si() ? su.si_name : c.key).text(c.heading);
    if (const std::string_view unit = u.si() ? u.unit(su.quantity) : c.unit; !unit.empty())
      m.open("br").leaf().open("span").attr("class", "unit").text(unit).close();
    m.close();
    if (c.key == "pipe") m.open("th").attr("class", "name").text("Outlet").close();
  }
  m.close().close().nl().open("tbody").nl();
  for (const ManholeRow& mh : s.manholes) {
    m.open("tr");
    if (mh.flooded) m.attr("class", "flooded");
    m.attr("data-manhole", long{mh.manhole}).attr("data-pipe", long{mh.pipe});
    for (const ManholeTableColumn& c : kManholeTable) {
      const std::string cell =
          table_cell(manhole_cell(c.key, mh), c.decimals, manhole_units(c.key).quantity, u);
      const bool low = (c.key == "freeboard_ft" && short_freeboard(mh, shown)) ||
                       (c.key == "cover_ft" && short_cover(mh, shown));
      m.open("td");
      if (low || (c.key == "flooded" && mh.flooded)) m.attr("class", "mark");
      m.text(cell);
      if (low) m.text("\u00a0\u25bc");
      m.close();
      if (c.key == "pipe") {
        // Pipes are numbered in their rows' order; a row is looked for
        // only where that does not hold.
        const std::size_t at = static_cast<std::size_t>(mh.pipe) - 1;
        const auto outlet = mh.pipe >= 1 && at < s.rows.size() && s.rows[at].pipe == mh.pipe
                                ? s.rows.begin() + static_cast<std::ptrdiff_t>(at)
                                : std::find_if(s.rows.begin(), s.rows.end(),
                                               [&](const PipeRow& r) { return r.pipe == mh.pipe; });
        m.open("td").attr("class", "name");
        if (outlet != s.rows.end()) m.text(pipe_name(*outlet));
        m.close();
      }
    }
    m.close().nl();
  }
  m.close().close().close().nl();
}

// The manholes of a subsystem with the grade line, after its design table.
void manholes_part(Markup& m, const Subsystem& s, const GradeShown& shown, const UnitsShown& u) {
  if (!s.graded) return;
  m.open("h3").text("Manholes").close().nl();
  m.open("p").attr("class", "key");
  m.open("span").attr("class", "flooded").text("flooded: the water surface above the rim").close();
  m.open("span").attr("class", "low");
  constexpr si::Quantity length = si::Quantity::length;
  m.text("\u25bc below the least freeboard (" +
         u.with_unit(float(shown.least_freeboard), length, 2) + ") or cover (" +
         u.with_unit(float(shown.least_cover), length, 2) + ")");
  m.close().close().nl();
  m.open("p").text(
      "Each manhole at the upper end of its outlet pipe: its water surface stands the structure "
      "loss (K \u00d7 V\u00b2/2g of the outlet) above the energy leaving it; freeboard is the rim "
      "less the water surface, cover the rim less the highest crown at it.");
  m.close().nl();
  manhole_table(m, s, shown, u);
}

void section_head(Markup& m, const Subsystem& s) {
  m.open("section").attr("class", "subsystem").attr("id", "subsystem-" + std::to_string(s.number));
  m.attr("data-subsystem", long{s.number}).nl();
  m.open("h2").text("Subsystem ").text(long{s.number}).close().nl();
  long resized = 0, above = 0;
  for (const PipeRow& r : s.rows) {
    resized += r.resized && r.DNEW;
    above += r.above_standard_sizes();
  }
  std::string facts = std::to_string(s.pipe_count) + (s.pipe_count == 1 ? " pipe, " : " pipes, ") +
                      std::to_string(s.levels) + (s.levels == 1 ? " level; " : " levels; ") +
                      std::to_string(resized) + " resized, " + std::to_string(above) +
                      " above the standard sizes.";
  if (!s.complete) {
    facts += " The run stopped: " + std::to_string(s.rows.size()) + " of " +
             std::to_string(s.pipe_count) + " pipes designed.";
  }
  m.open("p").attr("class", "facts").text(facts).close().nl();
}

// ---- the plan in parts, for print -----------------------------------------

// A plan larger than a printed page is printed as a key plan (the whole
// drawing, shrunk to the page, with the parts boxed and named on it) and
// its parts, each on a page of its own, enlarged by kPartScale: the plan's
// least label (its small labels, 0.85 of 9 px) prints at 7.65 x 1.3 = 9.9
// px, 7.4 pt. A part covers at most kPartW by kPartH of the drawing, which
// at that scale fills the page under the header band.
constexpr double kPageW = 960, kPageH = 620;  // the printed page's room, px
constexpr double kPartScale = 1.3;
constexpr double kPartW = 738, kPartH = 470;  // kPageW / 1.3, and room for the heading

// A part's name: its column's letter, its row's number ("B3").
std::string part_name(int column, int row) {
  std::string name;
  for (int c = column + 1; c > 0; c = (c - 1) / 26)
    name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
  return name + std::to_string(row + 1);
}

struct PlanParts {
  double w = 0, h = 0;  // the drawing
  int columns = 1, rows = 1;
  // By row, then column: whether a pipe crosses the part. Only those are
  // printed and boxed on the key plan.
  std::vector<bool> piped;
  double part_w() const { return w / columns; }
  double part_h() const { return h / rows; }
  int count() const { return columns * rows; }
  bool printed(int column, int row) const {
    return column >= 0 && row >= 0 && column < columns && row < rows &&
           piped[static_cast<std::size_t>(row * columns + column)];
  }
  int printed_count() const {
    return static_cast<int>(std::count(piped.begin(), piped.end(), true));
  }
};

// Whether the segment from (x1, y1) to (x2, y2) meets the box, its edges
// included: the segment clipped to the box (Liang-Barsky) is not empty.
bool meets(double x1, double y1, double x2, double y2, double left, double top, double right,
           double bottom) {
  double t0 = 0, t1 = 1;
  const double dx = x2 - x1, dy = y2 - y1;
  const std::array<std::pair<double, double>, 4> sides = {
      {{-dx, x1 - left}, {dx, right - x1}, {-dy, y1 - top}, {dy, bottom - y1}}};
  for (const auto& [p, q] : sides) {
    if (p == 0) {
      if (q < 0) return false;
      continue;
    }
    const double t = q / p;
    if (p < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  return true;
}

// Marks each part that a pipe of the drawing (a polyline with a pipe's
// number) crosses.
void find_piped_parts(std::string_view drawing, PlanParts& p) {
  p.piped.assign(static_cast<std::size_t>(p.count()), false);
  const double pw = p.part_w(), ph = p.part_h();
  std::vector<double> xy;
  for (std::size_t at = 0; (at = drawing.find("<polyline ", at)) != std::string_view::npos;) {
    const std::size_t end = drawing.find('>', at);
    const std::string_view tag = drawing.substr(at, end - at);
    at = end;
    const std::size_t points = tag.find(" points=\"");
    if (tag.find(" data-pipe=") == std::string_view::npos || points == std::string_view::npos)
      continue;
    const std::string_view list = tag.substr(points + 9, tag.find('"', points + 9) - points - 9);
    xy.clear();
    // from_chars reads a decimal as strtod does, to the nearest double.
    for (const char *c = list.data(), *end = list.data() + list.size(); c != end;) {
      double v = 0;
      const auto [next, ec] = std::from_chars(c, end, v);
      if (ec != std::errc{}) break;
      xy.push_back(v);
      c = next;
      while (c != end && (*c == ',' || *c == ' ')) ++c;
    }
    for (std::size_t k = 0; k + 3 < xy.size(); k += 2) {
      const double x1 = xy[k], y1 = xy[k + 1], x2 = xy[k + 2], y2 = xy[k + 3];
      // Only the parts under the segment's bounds are tried.
      const int c0 = std::clamp(int(std::floor(std::min(x1, x2) / pw)), 0, p.columns - 1);
      const int c1 = std::clamp(int(std::floor(std::max(x1, x2) / pw)), 0, p.columns - 1);
      const int r0 = std::clamp(int(std::floor(std::min(y1, y2) / ph)), 0, p.rows - 1);
      const int r1 = std::clamp(int(std::floor(std::max(y1, y2) / ph)), 0, p.rows - 1);
      for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
          if (meets(x1, y1, x2, y2, c * pw, r * ph, (c + 1) * pw, (r + 1) * ph))
            p.piped[static_cast<std::size_t>(r * p.columns + c)] = true;
        }
      }
    }
  }
}

// The parts of a plan of w by h px that would be shrunk on the page; none
// (one part) for a plan that prints whole at its size. Which parts its
// pipes cross is for find_piped_parts to tell.
PlanParts plan_parts(double w, double h) {
  PlanParts p;
  p.w = w;
  p.h = h;
  p.piped = {true};
  if (p.w <= kPageW && p.h <= kPageH) return p;
  p.columns = static_cast<int>(std::ceil(p.w / kPartW));
  p.rows = static_cast<int>(std::ceil(p.h / kPartH));
  return p;
}

// The key plan's boxes and names: a printed part's box, its name in its
// corner at a size that reads on the shrunk drawing.
void key_plan_boxes(Markup& m, const PlanParts& p) {
  const double font = std::max(14.0, std::round(std::max(p.w / kPageW, p.h / kPageH) * 14));
  m.open("g").attr("class", "part-key").attr("font-size", Fixed(font, 0)).nl();
  for (int r = 0; r < p.rows; ++r) {
    for (int c = 0; c < p.columns; ++c) {
      if (!p.printed(c, r)) continue;
      const double x = c * p.part_w(), y = r * p.part_h();
      m.open("rect").attr("data-part", part_name(c, r)).attr("x", Fixed(x)).attr("y", Fixed(y));
      m.attr("width", Fixed(p.part_w())).attr("height", Fixed(p.part_h())).leaf();
      m.open("text").attr("x", Fixed(x + font * 0.4)).attr("y", Fixed(y + font * 1.1));
      m.text(part_name(c, r)).close().nl();
    }
  }
  m.close().nl();
}

// A part's match lines: along each edge it shares with a printed part, a
// dash-dot line and "match line: see B2" inside it, so that a pipe that
// runs off the page can be followed onto the next.
void match_lines(Markup& m, const PlanParts& p, int c, int r) {
  constexpr double kFont = 9, kIn = 1.5, kText = 12;
  const double left = c * p.part_w(), top = r * p.part_h();
  const double right = left + p.part_w(), bottom = top + p.part_h();
  const double mx = (left + right) / 2, my = (top + bottom) / 2;
  struct Edge {
    int dc, dr;
    double x1, y1, x2, y2;  // the line
    double tx, ty, turn;    // the label's middle and turn
  };
  const Edge edges[] = {
      {0, -1, left, top + kIn, right, top + kIn, mx, top + kText, 0},
      {1, 0, right - kIn, top, right - kIn, bottom, right - kText + kFont * 0.8, my, 90},
      {0, 1, left, bottom - kIn, right, bottom - kIn, mx, bottom - kText + kFont * 0.8, 0},
      {-1, 0, left + kIn, top, left + kIn, bottom, left + kText, my, -90},
  };
  for (const Edge& e : edges) {
    if (!p.printed(c + e.dc, r + e.dr)) continue;
    const std::string see = part_name(c + e.dc, r + e.dr);
    m.open("g").attr("class", "match").attr("data-see", see);
    m.open("line").attr("x1", Fixed(e.x1)).attr("y1", Fixed(e.y1)).attr("x2", Fixed(e.x2));
    m.attr("y2", Fixed(e.y2)).leaf();
    m.open("text").attr("font-size", Fixed(kFont, 0)).attr("text-anchor", "middle");
    if (e.turn == 0) {
      m.attr("x", Fixed(e.tx)).attr("y", Fixed(e.ty));
    } else {
      Numbers turn;
      turn.put("translate(").put(Fixed(e.tx)).put(" ").put(Fixed(e.ty)).put(") rotate(");
      turn.put(Fixed(e.turn, 0)).put(")");
      m.attr("transform", turn);
    }
    m.text("match line: see " + see).close().close().nl();
  }
}

// Each printed part of the plan on a page of its own: the drawing's body
// drawn again (by reference, not copied) through a window on it, with its
// match lines.
void plan_part_pages(Markup& m, const Subsystem& s, const PlanParts& p, const std::string& body) {
  int k = 0;
  for (int r = 0; r < p.rows; ++r) {
    for (int c = 0; c < p.columns; ++c) {
      if (!p.printed(c, r)) continue;
      const std::string name = part_name(c, r);
      m.open("div").attr("class", "plan-part").attr("data-part", name).nl();
      m.open("p").attr("class", "part-head");
      m.text("Subsystem " + std::to_string(s.number) + ", plan part " + name + " (" +
             std::to_string(++k) + " of " + std::to_string(p.printed_count()) +
             "; boxed on the key plan)");
      m.close().nl();
      Numbers box;
      box.put(Fixed(c * p.part_w())).put(" ").put(Fixed(r * p.part_h())).put(" ");
      box.put(Fixed(p.part_w())).put(" ").put(Fixed(p.part_h()));
      m.open("svg").attr("class", "part").attr("xmlns", "http://www.w3.org/2000/svg");
      m.attr("width", Fixed(std::ceil(p.part_w() * kPartScale), 0));
      m.attr("height", Fixed(std::ceil(p.part_h() * kPartScale), 0)).attr("viewBox", box);
      m.attr("font-family", "DejaVu Sans, Verdana, sans-serif").attr("font-size", long{12});
      m.open("use").attr("href", "#" + body).leaf().nl();
      match_lines(m, p, c, r);
      m.close().nl();
      m.close().nl();
    }
  }
}

// The plan, with the key to its colours; a plan larger than a page also
// in parts for print. Whether it was.
bool plan_part(Markup& m, const Subsystem& s, const UnitsShown& u) {
  m.open("h3").text("Plan").close().nl();
  // Drawn straight into the page, its size known before.
  const PlanDrawing drawing(s, u.units);
  PlanParts parts = plan_parts(drawing.width(), drawing.height());
  const std::string body = "plan-" + std::to_string(s.number);
  m.open("div").attr("class", parts.count() > 1 ? "figure key-plan" : "figure");
  drawing.open(m);
  if (parts.count() > 1) {
    // The drawing's body as a group the parts refer to, the parts' boxes
    // over it (shown in print only).
    m.open("g").attr("id", body).attr("class", "plan-body").nl();
    const std::size_t from = m.written().size();
    drawing.body(m);
    find_piped_parts(m.written().substr(from), parts);
    m.close().nl();
    key_plan_boxes(m, parts);
  } else {
    m.nl();
    drawing.body(m);
  }
  m.close().nl();
  m.close().nl();
  m.open("p").attr("class", "legend");
  m.text(
      "Manholes by number, from the farthest (left) to the outfall; line width by design "
      "diameter. ");
  m.open("span").attr("class", "fits").text("Blue").close().text(": peak flow within capacity; ");
  m.open("span").attr("class", "resized").text("orange").close();
  m.text(": resized to a standard size; ");
  m.open("span").attr("class", "above").text("dashed red").close();
  m.text(": above the standard sizes");
  if (!s.complete) {
    m.text("; ").open("span").attr("class", "undesigned").text("dotted grey").close();
    m.text(": not designed");
  }
  if (s.graded) {
    m.text("; ").open("span").attr("class", "surcharge-key").text("heavy purple outline").close();
    m.text(": surcharged (the grade line above the crown); ");
    m.open("span").attr("class", "flood-key").text("ringed red manhole").close();
    m.text(": flooded (the water surface above the rim)");
  }
  m.text(".").close().nl();
  if (parts.count() > 1) {
    m.open("p").attr("class", "part-note");
    const int printed = parts.printed_count();
    m.text("Printed, this plan is the key plan: its " + std::to_string(printed) +
           (printed == 1 ? " part follows" : " parts follow") +
           ", each boxed and named on it, on a page of its own, with match lines where it meets "
           "another; parts the pipes do not reach are left out.");
    m.close().nl();
    plan_part_pages(m, s, parts, body);
  }
  return parts.count() > 1;
}

// The end of a profile's lead (what its inverts and crowns are, and its
// grade lines) and its drawing.
void profile_lead_end_and_figure(Markup& m, const Subsystem& s,
                                 const std::vector<const PipeRow*>& path,
                                 const std::vector<const ManholeRow*>& manholes,
                                 const ProfileScale& scale) {
  if (scale.as_laid) {
    m.text(". Inverts and crowns as laid: the grade line was worked in the deck's diameters.");
  } else {
    m.text(". Inverts as laid, crowns at the design diameters.");
  }
  if (s.graded)
    m.text(
        " The grade lines at the flows the grade line was worked at, the ground through the rims.");
  m.close().nl();
  m.open("div").attr("class", "figure");
  profile(m, path, manholes, scale);
  m.close().nl();
}

void profile_part(Markup& m, const Subsystem& s, const GradeShown& shown, const UnitsShown& u) {
  m.open("h3").text("Profile of the critical path").close().nl();
  const std::vector<const PipeRow*> path = critical_path(s);
  const std::vector<const ManholeRow*> manholes = path_manholes(s, path);
  const std::optional<ProfileScale> scale =
      path.empty() ? std::nullopt : ProfileScale::of(path, manholes, shown.as_laid, u);
  if (!s.graded && !s.grade_fault.empty())
    m.open("p")
        .attr("class", "grade-fault")
        .text("No grade line: " + s.grade_fault + ".")
        .close()
        .nl();
  if (!scale) {
    m.open("p").text("No profile: no outfall pipe of this subsystem was designed.").close().nl();
    return;
  }
  std::string pipes;
  for (const PipeRow* r : path) pipes += (pipes.empty() ? "" : ", ") + std::to_string(r->pipe);
  // Its apostrophe plain, as the page has always had it.
  m.open("p")
      .attr("class", "lead")
      .raw("From the upstream end of the path that sets the outfall's time of concentration (");
  m.text(Fixed(path.back()->TC, 2)).text(" min) down to the outfall: pipes ").text(pipes);
  profile_lead_end_and_figure(m, s, path, manholes, *scale);
}

// ---- the profiles asked for (--profile) --------------------------------

std::string pipe_list(const std::vector<int>& pipes) {
  std::string text;
  for (const int P : pipes) text += (text.empty() ? "" : ", ") + std::to_string(P);
  return text;
}

// The profile from one manhole down to another, drawn as the critical
// path's is; left out, with a line saying why, where a pipe of it was not
// designed before the run stopped.
void asked_profile(Markup& m, const Subsystem& s, const ProfileAsked& a, const GradeShown& shown,
                   const UnitsShown& u) {
  const std::string to = a.to == kOutfall ? "the outfall" : std::to_string(a.to);
  m.open("div").attr("class", "asked-profile").attr("data-from", long{a.from});
  m.attr("data-to", long{a.to}).nl();
  m.open("h3").text("Profile from manhole " + std::to_string(a.from) + " to " + to).close().nl();
  const WayDown way = way_down(s, a.from, a.to);
  std::vector<const PipeRow*> row_of(s.network.size() + 1, nullptr);
  for (const PipeRow& r : s.rows) {
    if (r.pipe >= 1 && static_cast<std::size_t>(r.pipe) < row_of.size())
      row_of[static_cast<std::size_t>(r.pipe)] = &r;
  }
  std::vector<const PipeRow*> path;
  std::vector<int> undesigned;
  for (const int P : way.pipes) {
    if (const PipeRow* r = row_of[static_cast<std::size_t>(P)])
      path.push_back(r);
    else
      undesigned.push_back(P);
  }
  const auto left_out = [&](const std::string& why) {
    m.open("p").attr("class", "left-out").text("Not drawn: " + why + ".").close().nl();
    m.close().nl();
  };
  if (!way.ends_at_to)
    return left_out("the pipes from manhole " + std::to_string(a.from) + " do not reach " +
                    manhole_named(a.to));
  if (!undesigned.empty())
    return left_out(std::string("the run stopped before ") +
                    (undesigned.size() == 1 ? "pipe " : "pipes ") + pipe_list(undesigned) +
                    " of it " + (undesigned.size() == 1 ? "was" : "were") + " designed");
  std::vector<const ManholeRow*> manholes = path_manholes(s, path);
  // With the grade line a lower end that is a manhole has its rim and its
  // water surface drawn too.
  if (!manholes.empty() && a.to != kOutfall) {
    const ManholeRow* end = nullptr;
    for (const ManholeRow& mh : s.manholes) {
      if (mh.manhole == a.to && (!end || mh.pipe < end->pipe)) end = &mh;
    }
    manholes.push_back(end);
  }
  const std::optional<ProfileScale> scale = ProfileScale::of(path, manholes, shown.as_laid, u);
  if (!scale) return left_out("its pipes have no length to draw");
  m.open("p").attr("class", "lead").text("From manhole " + std::to_string(a.from) + " down to ");
  m.text(manhole_named(a.to) + (way.pipes.size() == 1 ? ": pipe " : ": pipes ") +
         pipe_list(way.pipes));
  profile_lead_end_and_figure(m, s, path, manholes, *scale);
  m.close().nl();
}

void asked_profiles_part(Markup& m, const Subsystem& s, const std::vector<ProfileAsked>& asked,
                         const GradeShown& shown, const UnitsShown& u) {
  for (const ProfileAsked& a : asked) {
    if (a.subsystem == s.number) asked_profile(m, s, a, shown, u);
  }
}

// The profiles asked for in subsystems that a stopped run did not reach.
void unreached_profiles(Markup& m, const std::vector<ProfileAsked>& asked, int last) {
  for (const ProfileAsked& a : asked) {
    if (!a.subsystem || *a.subsystem <= last) continue;
    m.open("p").attr("class", "left-out");
    m.text("Not drawn: the profile from manhole " + std::to_string(a.from) + " to " +
           (a.to == kOutfall ? "the outfall" : std::to_string(a.to)) + " of subsystem " +
           std::to_string(*a.subsystem) + ", which the run stopped before designing.");
    m.close().nl();
  }
}

void table_part(Markup& m, const Subsystem& s, const UnitsShown& u) {
  m.open("h3").text("Design table").close().nl();
  m.open("p").attr("class", "key");
  m.open("span").attr("class", "resized").text("resized to a standard size").close();
  m.open("span").attr("class", "above");
  m.text("above the standard sizes (over " + u.with_unit(120, si::Quantity::diameter, 0) +
         " needed)");
  m.close();
  if (s.graded) m.open("span").attr("class", "surcharged").text("surcharged: yes").close();
  m.close().nl();
  if (s.rows.empty())
    m.open("p").text("No pipe was designed before the run stopped.").close().nl();
  else
    design_table(m, s, u);
}

void stop_block(Markup& m, const RunOutcome& outcome) {
  m.open("div").attr("class", "stop").attr("role", "alert").open("h3");
  m.text(outcome.status == kExitStopped ? "The run stopped here"
                                        : "The run ended with an error here");
  m.close().nl().open("pre");
  for (std::size_t k = 0; k < outcome.message.size(); ++k) {
    if (k) m.text("\n");
    m.text(outcome.message[k]);
  }
  m.close().close().nl();
}

constexpr std::string_view kStyle =
    "body { font-family: 'DejaVu Sans', Verdana, sans-serif; font-size: 13px; color: #222; "
    "margin: 24px; background: #fff; }\n"
    "h1 { font-size: 22px; margin: 0 0 6px; }\n"
    "h2 { font-size: 17px; border-bottom: 1px solid #999; padding-bottom: 3px; margin-top: 28px; "
    "}\n"
    "h3 { font-size: 14px; margin: 16px 0 6px; }\n"
    "table { border-collapse: collapse; }\n"
    "th, td { border: 1px solid #bbb; padding: 2px 5px; }\n"
    "th { background: #eef1f5; font-weight: bold; vertical-align: bottom; }\n"
    ".unit { font-weight: normal; color: #555; }\n"
    "table.facts th { text-align: left; }\n"
    "table.design { font-size: 11px; }\n"
    ".wide { overflow-x: auto; }\n"
    "table.design td { text-align: right; white-space: nowrap; }\n"
    "table.design.hydraulics td:last-child { text-align: left; }\n"
    "table.design { margin-bottom: 10px; }\n"
    "h4.table-part { font-size: 13px; margin: 8px 0 3px; }\n"
    // Narrow enough for a 1280 px window: the headings wrap by word, the
    // note too.
    "table.design th, table.design td { padding: 2px 3px; }\n"
    "table.design.hydraulics td:last-child { white-space: normal; min-width: 6em; }\n"
    "table.design td.name, table.manholes td.name { text-align: center; }\n"
    "table.criteria td.value { max-width: 32em; }\n"
    "table.criteria tr.set td { font-weight: bold; }\n"
    "tr.resized td { background: #fdebd3; }\n"
    "tr.above td { background: #f8d3d8; font-weight: bold; }\n"
    ".key span { display: inline-block; padding: 0 6px; margin-right: 8px; border: 1px solid "
    "#bbb; }\n"
    ".key .resized { background: #fdebd3; }\n"
    ".key .above { background: #f8d3d8; font-weight: bold; }\n"
    ".legend .fits { color: #3a7dc9; font-weight: bold; }\n"
    ".legend .resized { color: #d9770b; font-weight: bold; }\n"
    ".legend .above { color: #c0132b; font-weight: bold; }\n"
    ".legend .undesigned { color: #808080; font-weight: bold; }\n"
    ".formula { font-family: 'DejaVu Sans Mono', monospace; font-size: 14px; }\n"
    ".figure { overflow-x: auto; margin: 6px 0; }\n"
    ".figure svg { display: block; }\n"
    "svg .axis, svg .tick { fill: none; stroke: #333; stroke-width: 1px; }\n"
    "svg .grid { stroke: #e2e2e2; stroke-width: 1px; }\n"
    "svg text { fill: #222; }\n"
    "svg.curve .curve-line { fill: none; stroke: #3a7dc9; stroke-width: 2px; }\n"
    "svg.curve .extension { stroke: #3a7dc9; stroke-width: 1.5px; stroke-dasharray: 5 3; }\n"
    "svg.curve .point { fill: #fff; stroke: #3a7dc9; stroke-width: 1.5px; }\n"
    "svg.curve .used { stroke: #c0132b; stroke-width: 1px; }\n"
    "svg.profile .bore { stroke: none; }\n"
    "svg.profile .bore.fits { fill: #d6e5f5; }\n"
    "svg.profile .bore.resized { fill: #fbd9ae; }\n"
    "svg.profile .bore.above { fill: #f3b3bc; }\n"
    "svg.profile .invert { fill: none; stroke: #222; stroke-width: 2px; }\n"
    "svg.profile .crown { fill: none; stroke: #555; stroke-width: 1.2px; }\n"
    "svg.profile .mh { stroke: #777; stroke-width: 1px; stroke-dasharray: 2 2; }\n"
    "svg.profile .pl { font-size: 10px; }\n"
    ".stop { border: 2px solid #b00020; padding: 4px 12px; margin: 16px 0; }\n"
    ".stop h3 { color: #b00020; }\n"
    ".stop pre { font-size: 13px; }\n"
    "table.findings td { vertical-align: top; }\n"
    ".fault { color: #b00020; font-weight: bold; }\n"
    // The plan's parts and their boxes are for print.
    "div.plan-part, .part-note, svg.plan g.part-key { display: none; }\n"
    "svg.plan g.part-key rect { fill: none; stroke: #6a6a6a; stroke-width: 2px; "
    "stroke-dasharray: 10 6; }\n"
    "svg.plan g.part-key text { fill: #6a6a6a; font-weight: bold; }\n"
    "svg.part g.match line { stroke: #444; stroke-width: 1.5px; stroke-dasharray: 14 4 3 4; }\n"
    "svg.part g.match text { fill: #222; font-weight: bold; stroke: #fff; stroke-width: 3px; "
    "paint-order: stroke; }\n"
    ".band { display: flex; flex-wrap: wrap; gap: 6px 24px; align-items: flex-start; }\n"
    "table.facts th, table.facts td { padding: 1px 6px; }\n"
    "th.designed-ratio { background: #e4eedc; }\n"
    "@media print {\n"
    "  body { margin: 0; font-size: 11px; }\n"
    // The first subsystem follows the title block on page 1.
    "  section.subsystem + section.subsystem { break-before: page; }\n"
    "  h2, h3, h4, p.lead, p.facts, p.key { break-after: avoid; }\n"
    "  .wide.whole { break-inside: avoid; }\n"
    "  h4.table-part { font-size: 11px; }\n"
    "  .figure { overflow: visible; }\n"
    "  .figure svg { width: auto; height: auto; max-width: 100%; max-height: 165mm; }\n"
    // The key plan leaves room on its page for its legend and note.
    "  .figure.key-plan svg { max-height: 150mm; }\n"
    "  tr, .figure, .stop { break-inside: avoid; }\n"
    "  thead { display: table-header-group; }\n"
    // The design table's 35 columns across a landscape page.
    "  .wide { overflow: visible; }\n"
    "  table.design { font-size: 7.5px; }\n"
    "  table.design th, table.design td { padding: 1px 2px; }\n"
    "  table.design th, table.design td.designed-ratio { padding: 1px 2px; }\n"
    "  div.plan-part { display: block; break-before: page; break-inside: avoid; }\n"
    "  .part-note { display: block; }\n"
    "  svg.plan g.part-key { display: inline; }\n"
    "  div.plan-part svg { display: block; }\n"
    "  th, tr.resized td, tr.above td { -webkit-print-color-adjust: exact; "
    "print-color-adjust: exact; }\n"
    "}\n";

// With the grade line: its lines in the profile, its marks in the tables.
// A mark is a sign or a word as well as a colour.
constexpr std::string_view kGradeStyle =
    "svg.profile .ground { fill: none; stroke: #7a4a1c; stroke-width: 2px; }\n"
    "svg.profile .hgl { stroke: #1f5fbf; stroke-width: 2px; }\n"
    "svg.profile .hgl.surcharged { stroke: #c0132b; stroke-width: 3px; }\n"
    "svg.profile .egl { stroke: #2e8b57; stroke-width: 1.5px; stroke-dasharray: 6 3; }\n"
    "svg.profile .ws { fill: #1f5fbf; stroke: #1f5fbf; stroke-width: 1.2px; }\n"
    "svg.profile .ws.flooded { fill: #c0132b; stroke: #c0132b; }\n"
    "svg.profile .mhl { font-size: 9px; fill: #444; stroke: #fff; stroke-width: 3px; "
    "paint-order: stroke; }\n"
    "table.design tr.surcharged td.mark, table.manholes td.mark { color: #b00020; "
    "font-weight: bold; }\n"
    "table.manholes { font-size: 11px; }\n"
    "table.manholes td { text-align: right; white-space: nowrap; }\n"
    "table.manholes tr.flooded td { background: #f8d3d8; }\n"
    ".key .surcharged { color: #b00020; font-weight: bold; }\n"
    ".key .flooded { background: #f8d3d8; }\n"
    ".key .low { color: #b00020; font-weight: bold; }\n"
    ".legend .surcharge-key { color: #6a1b9a; font-weight: bold; }\n"
    ".legend .flood-key { color: #c0132b; font-weight: bold; }\n"
    ".grade-fault { font-style: italic; }\n"
    "@media print {\n"
    "  table.manholes tr.flooded td { -webkit-print-color-adjust: exact; print-color-adjust: "
    "exact; }\n"
    "}\n";

// `text` as a CSS string, inside a <style> element: quotes and
// backslashes escaped, line ends, '<', '>' and '&' as code points, so that
// no text given ends the string or the element (and the page stays XML).
std::string css_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '<' || c == '>' || c == '&' || static_cast<unsigned char>(c) < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\%X ", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += b;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The printed page: landscape, with a header band on every page (the
// project, the deck, the revision) and "Page K of N" at its foot, in
// Chromium's page margin boxes.
std::string page_css(std::string_view heading, std::string_view deck, const ProjectTitle& p) {
  const std::string_view box =
      " font-family: 'DejaVu Sans', Verdana, sans-serif; font-size: 9px; color: #444; }\n";
  std::string css = "@media print {\n  @page { size: letter landscape; margin: 15mm 12mm 13mm;\n";
  css += "    @top-left { content: " + css_string(heading) + ";" + std::string(box);
  css += "    @top-center { content: " + css_string(deck) + ";" + std::string(box);
  if (!p.revision.empty())
    css += "    @top-right { content: " + css_string("Revision " + p.revision) + ";" +
           std::string(box);
  if (!p.date.empty())
    css += "    @bottom-left { content: " + css_string(p.date) + ";" + std::string(box);
  css += "    @bottom-right { content: \"Page \" counter(page) \" of \" counter(pages);" +
         std::string(box);
  css += "  }\n}\n";
  return css;
}

// The times of concentration of a subsystem's designed pipes, among those
// the run used.
void note_durations(HtmlWriter::Durations& d, const Subsystem& s,
                    const std::optional<Rainfall>& rain) {
  const bool curve = rain && !rain->formula && rain->points.size() >= 2;
  for (const PipeRow& r : s.rows) {
    if (!std::isfinite(r.TC)) continue;
    ++d.count;
    d.least = std::min(d.least, r.TC);
    d.most = std::max(d.most, r.TC);
    if (!curve) continue;
    d.below_first += r.TC < rain->points.front().first;
    const double last = std::max(1e-6, double(rain->points.back().first));
    d.bins[static_cast<std::size_t>(bin_of(r.TC, last))] = true;
  }
}

// The findings of the deck check, as rows of its table.
class FindingRows final : public CheckSink {
 public:
  explicit FindingRows(std::function<void(std::string_view)> keep) : keep_(std::move(keep)) {}
  void finding(const CheckFinding& f) override {
    const std::string_view kind = f.severity == CheckFinding::Severity::Fault ? "fault" : "warning";
    m_.open("tr").attr("class", kind);
    m_.open("td").text(long{f.line}).close();
    m_.open("td").text(f.columns()).close();
    m_.open("td").text(kind).close();
    m_.open("td").text(f.message);
    if (f.stops_design) m_.text(" ").open("strong").text("(the design run stops here)").close();
    m_.close().close().nl();
  }
  void part_done() override {
    keep_(rows_);
    rows_.clear();
  }
  void flush() { part_done(); }

 private:
  std::function<void(std::string_view)> keep_;
  std::string rows_;
  Markup m_{rows_};
};

}  // namespace

std::vector<const PipeRow*> critical_path(const Subsystem& s) {
  const std::size_t n = s.network.size();
  std::vector<const PipeRow*> row_of(n + 1, nullptr);
  for (const PipeRow& r : s.rows) {
    if (r.pipe >= 1 && static_cast<std::size_t>(r.pipe) <= n)
      row_of[static_cast<std::size_t>(r.pipe)] = &r;
  }
  std::vector<const PipeRow*> path;
  for (const int P : s.critical_path) {
    if (P >= 1 && static_cast<std::size_t>(P) <= n && row_of[static_cast<std::size_t>(P)])
      path.push_back(row_of[static_cast<std::size_t>(P)]);
  }
  return path;
}

HtmlWriter::HtmlWriter(TextOut& out, std::string deck, std::string title,
                       std::unique_ptr<Scratch> body, std::unique_ptr<Scratch> findings,
                       GradeShown shown, std::string method)
    : out_(out),
      deck_(std::move(deck)),
      title_(std::move(title)),
      body_(std::move(body)),
      findings_(std::move(findings)),
      shown_(shown),
      method_(std::move(method)),
      durations_(std::make_shared<Durations>()) {}

void HtmlWriter::keep(std::string_view text, Scratch& where, std::size_t& size) {
  kept_ = kept_ && where.write(text.data(), text.size());
  size += text.size();
}

bool HtmlWriter::copy(Scratch& from, std::size_t size) {
  if (!from.rewind()) return false;
  std::string block;
  while (size > 0) {
    block.resize(std::min<std::size_t>(size, FileOut::kBlock));
    if (!from.read(block.data(), block.size())) return false;
    out_.put(block);
    size -= block.size();
  }
  return true;
}

HtmlWriter::~HtmlWriter() {
  if (checker_.joinable()) {
    give_up_ = true;
    checker_.join();
  }
}

void HtmlWriter::threads(unsigned n) { threads_ = n < 1 ? 1 : n; }

void HtmlWriter::check(std::unique_ptr<InputFile> deck) {
  if (threads_ < 2) {
    run_check(*deck);
    return;
  }
  check_deck_ = std::move(deck);
  checker_ = std::thread([this] {
    try {
      run_check(*check_deck_);
    } catch (...) {
      check_thrown_ = std::current_exception();
    }
  });
}

namespace {
// The run ended before the check did: the check goes no further.
struct CheckGivenUp {};
}  // namespace

void HtmlWriter::run_check(InputFile& deck) {
  // Only the check's own state is touched here: it may run beside the run.
  FindingRows rows([this](std::string_view t) {
    if (give_up_) throw CheckGivenUp{};
    findings_kept_ = findings_kept_ && findings_->write(t.data(), t.size());
    findings_size_ += t.size();
  });
  // Held to the criteria the page states.
  const Figures figures(units_.units);
  try {
    counts_ = check_stream(deck, rows, nullptr, criteria_ ? criteria_->values : ReviewCriteria{},
                           figures);
    rows.flush();
  } catch (const CheckGivenUp&) {
    return;
  }
  checked_ = true;
}

void HtmlWriter::join_check() {
  if (checker_.joinable()) checker_.join();
  check_deck_.reset();
  kept_ = kept_ && findings_kept_;
  if (check_thrown_) std::rethrow_exception(std::exchange(check_thrown_, nullptr));
}

void HtmlWriter::rainfall(const Rainfall& rain) { rainfall_ = rain; }

namespace {
struct HtmlSection final : SubsystemPart {
  std::string text;
  bool parted = false;  // its plan printed in parts
};
}  // namespace

std::unique_ptr<SubsystemPart> HtmlWriter::section(const Subsystem& s) const {
  auto made = std::make_unique<HtmlSection>();
  made->text = buffers_.take(s.rows.size());
  // The section is left open: the stop may yet go inside it.
  Markup m(made->text);
  section_head(m, s);
  made->parted = plan_part(m, s, units_);
  profile_part(m, s, shown_, units_);
  asked_profiles_part(m, s, asked_, shown_, units_);
  table_part(m, s, units_);
  manholes_part(m, s, shown_, units_);
  return made;
}

std::unique_ptr<SubsystemPart> HtmlWriter::part(const Subsystem& s) const { return section(s); }

void HtmlWriter::take(const Subsystem& s, std::unique_ptr<SubsystemPart> part) {
  auto& made = static_cast<HtmlSection&>(*part);
  note_durations(*durations_, s, rainfall_);
  // The section before closed.
  if (subsystems_ > 0) keep("</section>\n", *body_, body_size_);
  ++subsystems_;
  last_complete_ = s.complete;
  grade_ = grade_ || s.graded || !s.grade_fault.empty();
  parted_ = made.parted || parted_;
  last_number_ = s.number;
  keep(made.text, *body_, body_size_);
  buffers_.give_back(std::move(made.text), s.rows.size());
}

void HtmlWriter::subsystem(const Subsystem& s) { take(s, section(s)); }

void HtmlWriter::title_block(Markup& m, const RunOutcome& outcome) {
  const std::string title = !title_.empty()             ? title_
                            : !project_.project.empty() ? project_.project
                                                        : "Storm sewer design: " + deck_;
  m.raw("<!DOCTYPE html>\n");
  m.open("html").attr("lang", "en").nl().open("head").nl();
  m.open("meta").attr("charset", "utf-8").leaf().nl();
  m.open("title").text(title).close().nl();
  m.open("style").nl().raw(kStyle);
  m.raw(page_css(project_.project.empty() ? title : project_.project, deck_, project_));
  if (grade_) m.raw(kGradeStyle);
  m.raw(plan_css("svg.plan ", grade_));
  // The plan's parts draw its body again, where the plan's own rules do
  // not reach: the same rules on the body.
  if (parted_) m.raw(plan_css("g.plan-body ", grade_));
  m.close().nl();
  m.close().nl().open("body").nl();
  m.open("header").attr("class", "title-block").nl();
  m.open("h1").text(title).close().nl();
  // A row of the facts table: its name, then its value.
  const auto fact = [&](std::string_view name, std::string_view value, std::string_view cls = {}) {
    m.open("tr").open("th").text(name).close().open("td");
    if (!cls.empty()) m.attr("class", cls);
    m.text(value).close().close();
  };
  // A compact band: whom the report is for beside what the run was.
  m.open("div").attr("class", "band").nl();
  const std::pair<std::string_view, const std::string*> given[] = {
      {"Project", &project_.project}, {"Location", &project_.location},
      {"Client", &project_.client},   {"Engineer", &project_.engineer},
      {"Date", &project_.date},       {"Revision", &project_.revision}};
  if (std::any_of(std::begin(given), std::end(given),
                  [](const auto& g) { return !g.second->empty(); })) {
    m.open("table").attr("class", "facts project");
    for (const auto& [name, value] : given) {
      if (!value->empty()) {
        std::string cls(name);
        cls[0] = static_cast<char>(cls[0] - 'A' + 'a');
        fact(name, *value, cls);
      }
    }
    m.close().nl();
  }
  m.open("table").attr("class", "facts");
  fact("Deck", deck_, "deck");
  fact("Subsystems", std::to_string(subsystems_));
  fact("Run", outcome.status == kExitDesigned  ? "every subsystem designed"
              : outcome.status == kExitStopped ? "stopped (see below)"
                                               : "ended by a run-time error (see below)");
  if (!method_.empty()) fact("Method", method_.substr(method_.find(' ') + 1), "method");
  fact("Program", std::string(kProgram) + " " + std::string(kVersion));
  m.close().nl().close().nl().close().nl();
}

// The stop where the run stopped: inside the subsystem it cut short, else
// after the last one; the last subsystem's section closed.
void HtmlWriter::run_end(const RunOutcome& outcome) {
  // The last subsystem's section is still open, its start kept.
  if (outcome.status != kExitDesigned && subsystems_ > 0 && !last_complete_) {
    stop_block(sections_, outcome);
    unreached_profiles(sections_, asked_, last_number_);
    sections_.raw("</section>").nl();
    return;
  }
  if (subsystems_ > 0) sections_.raw("</section>").nl();
  if (outcome.status == kExitDesigned) return;
  sections_.open("section").attr("class", "end").nl();
  sections_.open("h2").text("End of the run").close().nl();
  stop_block(sections_, outcome);
  unreached_profiles(sections_, asked_, last_number_);
  sections_.close().nl();
}

// The deck check's findings, copied from where they were kept.
void HtmlWriter::check_section(Markup& m, std::string& text) {
  m.open("section").attr("class", "check").nl();
  m.open("h2").text("Deck check").close().nl();
  if (!checked_) {
    // Its apostrophe plain, as the page has always had it.
    m.open("p")
        .raw("Not checked: ")
        .text(unchecked_)
        .raw(units_.si()
                 ? ". Run nimbo-design --check --units si on the deck's file for its findings."
                 : ". Run nimbo-design --check on the deck's file for its findings.");
    m.close().nl();
  } else if (counts_.faults + counts_.warnings == 0) {
    m.open("p").text("No faults and no warnings.").close().nl();
  } else {
    m.open("p").text(long{counts_.faults}).text(counts_.faults == 1 ? " fault, " : " faults, ");
    m.text(long{counts_.warnings}).text(counts_.warnings == 1 ? " warning" : " warnings");
    if (counts_.unlisted() > 0) m.text(" (").text(long{counts_.unlisted()}).text(" not listed)");
    m.text(".").close().nl();
    m.open("table").attr("class", "findings").open("thead").open("tr");
    for (const std::string_view head : {"Line", "Columns", "Kind", "Finding"})
      m.open("th").text(head).close();
    m.close().close().open("tbody").nl();
    out_.put(text);
    text.clear();
    kept_ = kept_ && copy(*findings_, findings_size_);
    m.close().close().nl();
  }
  if (checked_ && counts_.read_error != 0)
    m.open("p").text("The check could not read the deck to its end.").close().nl();
  m.close().nl();
}

namespace {

// The criteria the design is reviewed against, each with where it came
// from; stated whether or not the deck was checked.
void criteria_section(Markup& m, const CriteriaInForce& c, Units units) {
  m.open("section").attr("class", "criteria").nl();
  m.open("h2").text("Design criteria").close().nl();
  m.open("p").text(
      "The limits the design is reviewed against: a reviewer's own where set (by --criteria or "
      "an option), else the common figures of the practice, their sources beside them.");
  m.close().nl();
  m.open("table").attr("class", "criteria").open("thead").open("tr");
  for (const std::string_view head : {"Criterion", "Value", "Unit", "Source"})
    m.open("th").text(head).close();
  m.close().close().open("tbody").nl();
  for (const CriterionShown& row : criteria_shown(c, units)) {
    m.open("tr").attr("data-key", row.key);
    if (row.set) m.attr("class", "set");
    m.open("td").text(row.name).close().open("td").attr("class", "value").text(row.value).close();
    m.open("td").text(row.unit).close().open("td").text(row.source).close();
    m.close().nl();
  }
  m.close().close().nl().close().nl();
}

}  // namespace

void HtmlWriter::end(const RunOutcome& outcome) {
  // The check done before the page is.
  join_check();
  std::string text;
  Markup page(text);
  title_block(page, outcome);
  rainfall_section(page, rainfall_, *durations_, units_);
  if (criteria_) criteria_section(page, *criteria_, units_.units);
  out_.put(text);
  text.clear();
  kept_ = kept_ && copy(*body_, body_size_);
  run_end(outcome);
  out_.put(section_text_);
  section_text_.clear();
  check_section(page, text);
  page.close().nl().close().nl();
  out_.put(text);
}

}  // namespace nimbo::design
