#include "views/html.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>

#include "format/errors.hpp"
#include "results/program.hpp"
#include "text/text.hpp"
#include "views/csv_json.hpp"
#include "views/svg_plan.hpp"

namespace nimbo::design {

namespace {

std::string esc(std::string_view text) { return xml_text(text); }

std::string num(double v) { return fixed(v, 1); }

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

std::string formula_text(const Rainfall& r) {
  return "i = " + shortest(r.card.C1) + " \u00d7 " + shortest(r.card.RETPER) + "^" +
         shortest(r.card.C2) + " / (T + " + shortest(r.card.C3) + ") in/h, T in minutes";
}

std::string durations_text(const HtmlWriter::Durations& d) {
  if (d.count == 0) return "No time of concentration was reached: no pipe was designed.";
  return "Times of concentration used: " + fixed(d.least, 2) + " to " + fixed(d.most, 2) +
         " min, over " + std::to_string(d.count) + (d.count == 1 ? " pipe." : " pipes.");
}

// The curve as the lookup reads it: straight between its points, the first
// segment carried back to a duration of 0 (dashed), the durations used as
// ticks under it.
std::string curve_plot(const Rainfall& r, const HtmlWriter::Durations& d) {
  const auto& pts = r.points;
  if (pts.size() < 2) return "";
  const double curve_end = std::max(1e-6, double(pts.back().first));
  // The stretch drawn: up to the first point past the longest duration used
  // (with room), the whole curve when none was used.
  double last = curve_end;
  if (d.count > 0) {
    for (const auto& p : pts) {
      if (p.first >= 1.25 * d.most && p.first > pts[0].first) {
        last = p.first;
        break;
      }
    }
  }
  auto slope_back = [&]() {
    const double dd = double(pts[1].first) - pts[0].first;
    return dd == 0 ? 0.0 : (double(pts[1].second) - pts[0].second) / dd;
  };
  const double at_zero =
      pts[0].first > 0 ? pts[0].second - pts[0].first * slope_back() : pts[0].second;
  double top = std::max(at_zero, double(pts[0].second));
  for (const auto& p : pts) top = std::max(top, double(p.second));
  const double ystep = nice_step(top, 5);
  top = std::ceil(top / ystep) * ystep;
  const double plot_bottom = kPlotH - kPlotBottom;
  auto Y = [&](double i) { return plot_bottom - i / top * (plot_bottom - kPlotTop); };

  std::string s = "<svg class=\"curve\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                  num(kPlotW) + "\" height=\"" + num(kPlotH) + "\" viewBox=\"0 0 " + num(kPlotW) +
                  " " + num(kPlotH) + "\" font-family=\"DejaVu Sans, Verdana, sans-serif\" " +
                  "font-size=\"10\">\n";
  s += "<title>Intensity-duration curve</title>\n";
  // Axes and their ticks.
  const double x0 = plot_x(0, last), x1 = plot_x(last, last);
  s += "<path class=\"axis\" d=\"M" + num(x0) + " " + num(kPlotTop) + " V" + num(plot_bottom) +
       " H" + num(x1) + "\"/>\n";
  const double xstep = nice_step(last, 6);
  for (double t = 0; t <= last + 1e-9; t += xstep) {
    const double x = plot_x(t, last);
    s += "<line class=\"tick\" x1=\"" + num(x) + "\" y1=\"" + num(plot_bottom) + "\" x2=\"" +
         num(x) + "\" y2=\"" + num(plot_bottom + 4) + "\"/><text x=\"" + num(x) + "\" y=\"" +
         num(plot_bottom + 14) + "\" text-anchor=\"middle\">" + fixed(t, step_decimals(xstep)) +
         "</text>\n";
  }
  for (double i = 0; i <= top + 1e-9; i += ystep) {
    const double y = Y(i);
    s += "<line class=\"tick\" x1=\"" + num(x0 - 4) + "\" y1=\"" + num(y) + "\" x2=\"" + num(x0) +
         "\" y2=\"" + num(y) + "\"/><text x=\"" + num(x0 - 6) + "\" y=\"" + num(y + 3.5) +
         "\" text-anchor=\"end\">" + fixed(i, step_decimals(ystep)) + "</text>\n";
  }
  s += "<text x=\"" + num((x0 + x1) / 2) + "\" y=\"" + num(kPlotH - 6) +
       "\" text-anchor=\"middle\">duration, min</text>\n";
  s += "<text transform=\"translate(12 " + num((kPlotTop + plot_bottom) / 2) +
       ") rotate(-90)\" text-anchor=\"middle\">intensity, in/h</text>\n";
  // The extension back to 0, then the curve and its points.
  if (pts[0].first > 0) {
    s += "<line class=\"extension\" x1=\"" + num(x0) + "\" y1=\"" + num(Y(at_zero)) + "\" x2=\"" +
         num(plot_x(pts[0].first, last)) + "\" y2=\"" + num(Y(pts[0].second)) + "\"/>\n";
  }
  std::string line;
  for (const auto& p : pts) {
    if (p.first > last) break;
    line += (line.empty() ? "" : " ") + num(plot_x(p.first, last)) + "," + num(Y(p.second));
  }
  s += "<polyline class=\"curve-line\" points=\"" + line + "\"/>\n";
  for (const auto& p : pts) {
    if (p.first > last) break;
    s += "<circle class=\"point\" cx=\"" + num(plot_x(p.first, last)) + "\" cy=\"" +
         num(Y(p.second)) + "\" r=\"2.5\"><title>" +
         esc(fixed(p.first, 1) + " min, " + fixed(p.second, 2) + " in/h") + "</title></circle>\n";
  }
  // The durations used, one tick per pixel column reached.
  std::string ticks;
  double drawn = -1;
  for (int b = 0; b < kBins; ++b) {
    if (!d.bins[static_cast<std::size_t>(b)]) continue;
    const double x = std::round(plot_x(duration_of(b, curve_end), last)) + 0.5;
    if (x == drawn || x > plot_x(last, last)) continue;
    drawn = x;
    ticks += "M" + num(x) + " " + num(plot_bottom - 9) + "v8";
  }
  if (!ticks.empty()) s += "<path class=\"used\" d=\"" + ticks + "\"/>\n";
  s += "</svg>\n";
  return s;
}

std::string rainfall_section(const std::optional<Rainfall>& rain, const HtmlWriter::Durations& d) {
  std::string s = "<section class=\"rainfall\">\n<h2>Rainfall basis</h2>\n";
  if (!rain) {
    return s + "<p>Not read: the run stopped at the run card.</p>\n</section>\n";
  }
  if (rain->formula) {
    s += "<p>Intensity formula, return period " + esc(shortest(rain->card.RETPER)) +
         " years:</p>\n<p class=\"formula\">" + esc(formula_text(*rain)) + "</p>\n";
    s += "<p>" + esc(durations_text(d)) + "</p>\n";
    return s + "</section>\n";
  }
  s += "<p>Intensity-duration curve of " + std::to_string(rain->points.size()) +
       " points, read straight between them; below the first duration the first segment is "
       "carried on (dashed). The ticks above the axis mark the times of concentration the run "
       "used; the plot ends at the first point past the longest of them.</p>\n";
  s += "<div class=\"figure\">" + curve_plot(*rain, d) + "</div>\n";
  std::string used = durations_text(d);
  if (d.below_first > 0) {
    used += " " + std::to_string(d.below_first) +
            (d.below_first == 1 ? " of them lies" : " of them lie") +
            " below the curve's first duration: read off its extension.";
  }
  s += "<p>" + esc(used) + "</p>\n";
  // The points as a table too, for a reader without the picture.
  s += "<table class=\"points\"><thead><tr><th>Duration min</th><th>Intensity in/h</th></tr>"
       "</thead><tbody>\n";
  for (const auto& p : rain->points) {
    s += "<tr><td>" + esc(shortest(p.first)) + "</td><td>" + esc(shortest(p.second)) +
         "</td></tr>\n";
  }
  return s + "</tbody></table>\n</section>\n";
}

// ---- the profile --------------------------------------------------------

float design_diameter(const PipeRow& r) {
  if (!r.resized) return r.ORIG;
  if (r.DNEW) return *r.DNEW;
  const auto req = required_diameter_in(r);
  return req ? *req : r.ORIG;
}

std::string diameter_label(const PipeRow& r) {
  if (!r.resized) return inches(r.ORIG);
  return inches(r.ORIG) + "\u2192" + (r.DNEW ? inches(*r.DNEW) : std::string(">120\""));
}

std::string profile(const std::vector<const PipeRow*>& path) {
  const std::size_t n = path.size();
  double total = 0, low = std::numeric_limits<double>::infinity(), high = -low;
  for (const PipeRow* r : path) {
    total += std::max(0.0f, r->SL);
    const double crown = design_diameter(*r) / 12.0;
    low = std::min({low, double(r->ELUP), double(r->ELDN)});
    high = std::max({high, r->ELUP + crown, r->ELDN + crown});
  }
  if (!(total > 0) || !std::isfinite(low) || !std::isfinite(high)) return "";
  if (high - low < 1) high = low + 1;
  const double pad = (high - low) * 0.08;
  low -= pad;
  high += pad;

  const double width = std::max(860.0, 16.0 * double(n) + 120);
  const double left = 64, right = 16, bottom = 46;
  // Labels across their pipes where they fit, upright otherwise; room
  // above the highest crown for the tallest of them.
  auto label_of = [](const PipeRow& r, bool full) {
    return (full ? "pipe " : "") + std::to_string(r.pipe) + " \u00b7 " + diameter_label(r);
  };
  std::vector<bool> across(n);
  double room = 16;
  for (std::size_t k = 0; k < n; ++k) {
    const double w = std::max(0.0f, path[k]->SL) / total * (width - left - right);
    across[k] = text_width(label_of(*path[k], true), 10) + 6 <= w;
    if (!across[k]) room = std::max(room, text_width(label_of(*path[k], false), 10) + 10);
  }
  const double top = room, height = 250 + top;
  auto X = [&](double station) { return left + station / total * (width - left - right); };
  auto Y = [&](double el) { return top + (high - el) / (high - low) * (height - top - bottom); };

  std::string s = "<svg class=\"profile\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                  num(width) + "\" height=\"" + num(height) + "\" viewBox=\"0 0 " + num(width) +
                  " " + num(height) + "\" font-family=\"DejaVu Sans, Verdana, sans-serif\" " +
                  "font-size=\"10\">\n";
  // Grid and axes.
  const double ystep = nice_step(high - low, 6);
  for (double el = std::ceil(low / ystep) * ystep; el <= high; el += ystep) {
    const double y = Y(el);
    s += "<line class=\"grid\" x1=\"" + num(left) + "\" y1=\"" + num(y) + "\" x2=\"" +
         num(width - right) + "\" y2=\"" + num(y) + "\"/><text x=\"" + num(left - 6) + "\" y=\"" +
         num(y + 3.5) + "\" text-anchor=\"end\">" + fixed(el, step_decimals(ystep)) + "</text>\n";
  }
  const double xstep = nice_step(total, 10);
  for (double st = 0; st <= total + 1e-9; st += xstep) {
    const double x = X(st);
    s += "<line class=\"tick\" x1=\"" + num(x) + "\" y1=\"" + num(height - bottom) + "\" x2=\"" +
         num(x) + "\" y2=\"" + num(height - bottom + 4) + "\"/><text x=\"" + num(x) + "\" y=\"" +
         num(height - bottom + 15) + "\" text-anchor=\"middle\">" +
         fixed(st, step_decimals(xstep)) + "</text>\n";
  }
  s += "<path class=\"axis\" d=\"M" + num(left) + " " + num(top) + " V" + num(height - bottom) +
       " H" + num(width - right) + "\"/>\n";
  s += "<text x=\"" + num((left + width - right) / 2) + "\" y=\"" + num(height - 8) +
       "\" text-anchor=\"middle\">station, ft from the upstream end of the path</text>\n";
  s += "<text transform=\"translate(12 " + num((top + height - bottom) / 2) +
       ") rotate(-90)\" text-anchor=\"middle\">elevation, ft</text>\n";

  // Each pipe: its bore between invert and crown, then the invert and crown
  // lines over the whole path, manholes at the joints, and the labels.
  std::string bores, invert, crown, manholes, labels;
  double station = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const PipeRow& r = *path[k];
    const double d = design_diameter(r) / 12.0;
    const double xa = X(station), xb = X(station + std::max(0.0f, r.SL));
    const char* cls = !r.resized ? "fits" : r.DNEW ? "resized" : "above";
    bores += "<polygon class=\"bore " + std::string(cls) + "\" data-pipe=\"" +
             std::to_string(r.pipe) + "\" points=\"" + num(xa) + "," + num(Y(r.ELUP)) + " " +
             num(xb) + "," + num(Y(r.ELDN)) + " " + num(xb) + "," + num(Y(r.ELDN + d)) + " " +
             num(xa) + "," + num(Y(r.ELUP + d)) + "\"><title>" +
             esc("pipe " + std::to_string(r.pipe) + ", manhole " + std::to_string(r.NFROM) + ": " +
                 diameter_label(r) + ", " + fixed(r.SL, 0) + " ft, inverts " + fixed(r.ELUP, 2) +
                 " to " + fixed(r.ELDN, 2) + " ft") +
             "</title></polygon>\n";
    invert +=
        (k ? " " : "") + num(xa) + "," + num(Y(r.ELUP)) + " " + num(xb) + "," + num(Y(r.ELDN));
    crown += (k ? " " : "") + num(xa) + "," + num(Y(r.ELUP + d)) + " " + num(xb) + "," +
             num(Y(r.ELDN + d));
    manholes +=
        "<line class=\"mh\" x1=\"" + num(xa) + "\" y1=\"" +
        num(Y(std::max(r.ELUP + d,
                       k ? path[k - 1]->ELDN + design_diameter(*path[k - 1]) / 12.0 : 0.0)) -
            6) +
        "\" x2=\"" + num(xa) + "\" y2=\"" + num(Y(r.ELUP) + 6) + "\"/>\n";
    // The label over the pipe's middle: across it where it fits, upright
    // where the pipe is short on the page.
    const double xm = (xa + xb) / 2;
    const double ym = Y(std::max(r.ELUP, r.ELDN) + d) - 6;
    if (across[k]) {
      labels += "<text class=\"pl\" data-pipe=\"" + std::to_string(r.pipe) + "\" x=\"" + num(xm) +
                "\" y=\"" + num(ym) + "\" text-anchor=\"middle\">" + esc(label_of(r, true)) +
                "</text>\n";
    } else {
      labels += "<text class=\"pl\" data-pipe=\"" + std::to_string(r.pipe) +
                "\" transform=\"translate(" + num(xm + 3.5) + " " + num(ym) + ") rotate(-90)\">" +
                esc(label_of(r, false)) + "</text>\n";
    }
    station += std::max(0.0f, r.SL);
  }
  s += bores;
  s += "<polyline class=\"invert\" points=\"" + invert + "\"/>\n";
  s += "<polyline class=\"crown\" points=\"" + crown + "\"/>\n";
  s += manholes + labels + "</svg>\n";
  return s;
}

// ---- the design table ---------------------------------------------------

// The table's columns: the CSV column each shows (so the cell is that very
// value), its heading and unit, and its decimals (-1: as few as read back,
// -4: four significant digits).
struct TableColumn {
  std::string_view key, heading, unit;
  int decimals;
};
constexpr TableColumn kTable[] = {
    {"pipe", "Pipe", "", 0},
    {"from", "From manhole", "", 0},
    {"to", "To manhole", "", 0},
    {"level", "Level", "", 0},
    {"up_invert_ft", "Upper invert", "ft", 2},
    {"down_invert_ft", "Lower invert", "ft", 2},
    {"length_ft", "Length", "ft", 1},
    {"slope", "Slope", "ft/ft", -4},
    {"roughness", "Manning n", "", 3},
    {"area_acres", "Area", "acres", 2},
    {"runoff_coef", "Runoff coef.", "", 2},
    {"sum_ca_acres", "Sum C\u00d7A", "acres", 2},
    {"inlet_time_min", "Inlet time", "min", 2},
    {"flow_time_min", "Flow time", "min", 2},
    {"time_of_concentration_min", "Time of conc.", "min", 2},
    {"intensity_in_per_hr", "Intensity", "in/h", 2},
    {"peak_flow_cfs", "Peak flow", "cfs", 2},
    {"capacity_cfs", "Capacity", "cfs", 2},
    {"capacity_ratio", "Peak / capacity", "", 2},
    {"diameter_in", "Diameter", "in", -1},
    {"new_diameter_in", "New diameter", "in", -1},
    {"required_diameter_in", "Required diameter", "in", 1},
    {"design_diameter_in", "Design diameter", "in", -1},
    {"full_capacity_cfs", "Design capacity", "cfs", 2},
    {"full_velocity_fps", "Velocity full", "ft/s", 2},
    {"depth_ratio", "Depth / diameter", "", 3},
    {"design_velocity_fps", "Design velocity", "ft/s", 2},
    {"flow_regime", "Flow regime", "", 0},
    {"note", "Note", "", 0},
};

const OutputColumn& column_named(std::string_view key) {
  for (const OutputColumn& c : output_columns()) {
    if (c.name == key) return c;
  }
  throw std::logic_error("no pipe column " + std::string(key));
}

std::string table_cell(const Cell& c, int decimals) {
  if (const auto* n = std::get_if<long>(&c)) return std::to_string(*n);
  if (const auto* v = std::get_if<float>(&c)) {
    if (decimals == -4) {
      char b[48];
      std::snprintf(b, sizeof b, "%.4g", double(*v));
      return b;
    }
    return decimals < 0 ? shortest(*v) : fixed(*v, decimals);
  }
  if (const auto* t = std::get_if<std::string_view>(&c)) return esc(*t);
  return "";
}

std::string table_head() {
  std::string s = "<thead><tr>";
  for (const TableColumn& c : kTable) {
    s += "<th data-key=\"" + std::string(c.key) + "\">" + esc(c.heading);
    if (!c.unit.empty()) s += "<br/><span class=\"unit\">" + esc(c.unit) + "</span>";
    s += "</th>";
  }
  return s + "</tr></thead>\n";
}

std::string design_table(const Subsystem& s) {
  static const std::vector<const OutputColumn*> cols = [] {
    std::vector<const OutputColumn*> v;
    for (const TableColumn& c : kTable) v.push_back(&column_named(c.key));
    return v;
  }();
  static const std::string head = table_head();
  // Wider than a narrow window: the table scrolls, not the page.
  std::string out = "<div class=\"wide\"><table class=\"design\">\n" + head + "<tbody>\n";
  for (const PipeRow& r : s.rows) {
    const char* cls = !r.resized ? "" : r.DNEW ? " class=\"resized\"" : " class=\"above\"";
    out += "<tr" + std::string(cls) + " data-pipe=\"" + std::to_string(r.pipe) + "\">";
    for (std::size_t k = 0; k < cols.size(); ++k) {
      std::string cell = table_cell(cols[k]->cell(r), kTable[k].decimals);
      if (kTable[k].key == "note" && cell.empty() && r.resized) cell = "resized";
      out += "<td>" + cell + "</td>";
    }
    out += "</tr>\n";
  }
  return out + "</tbody></table></div>\n";
}

std::string section_head(const Subsystem& s) {
  std::string h = "<section class=\"subsystem\" id=\"subsystem-" + std::to_string(s.number) +
                  "\" data-subsystem=\"" + std::to_string(s.number) + "\">\n";
  h += "<h2>Subsystem " + std::to_string(s.number) + "</h2>\n";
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
  return h + "<p class=\"facts\">" + esc(facts) + "</p>\n";
}

std::string stop_block(const RunOutcome& outcome) {
  std::string s = "<div class=\"stop\" role=\"alert\"><h3>";
  s += outcome.status == kExitStopped ? "The run stopped here" : "The run ended with an error here";
  s += "</h3>\n<pre>";
  for (std::size_t k = 0; k < outcome.message.size(); ++k) {
    if (k) s += "\n";
    s += esc(outcome.message[k]);
  }
  return s + "</pre></div>\n";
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
    "table.design td:last-child { text-align: left; }\n"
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
    "@media print {\n"
    "  @page { size: letter landscape; margin: 12mm; }\n"
    "  body { margin: 0; font-size: 11px; }\n"
    "  section.subsystem { break-before: page; }\n"
    "  h2, h3 { break-after: avoid; }\n"
    "  .figure { overflow: visible; }\n"
    "  .figure svg { width: auto; height: auto; max-width: 100%; max-height: 165mm; }\n"
    "  tr, .figure, .stop { break-inside: avoid; }\n"
    "  thead { display: table-header-group; }\n"
    // The design table's 35 columns across a landscape page.
    "  .wide { overflow: visible; }\n"
    "  table.design { font-size: 7.5px; }\n"
    "  table.design th, table.design td { padding: 1px 2px; }\n"
    "  th, tr.resized td, tr.above td { -webkit-print-color-adjust: exact; "
    "print-color-adjust: exact; }\n"
    "}\n";

// The findings of the deck check, as rows of its table.
class FindingRows final : public CheckSink {
 public:
  explicit FindingRows(std::function<void(std::string_view)> keep) : keep_(std::move(keep)) {}
  void finding(const CheckFinding& f) override {
    const bool fault = f.severity == CheckFinding::Severity::Fault;
    std::string row = std::string("<tr class=\"") + (fault ? "fault" : "warning") + "\"><td>" +
                      std::to_string(f.line) + "</td><td>" + esc(f.columns()) + "</td><td>" +
                      (fault ? "fault" : "warning") + "</td><td>" + esc(f.message);
    if (f.stops_design) row += " <strong>(the design run stops here)</strong>";
    row += "</td></tr>\n";
    rows_ += row;
  }
  void part_done() override {
    keep_(rows_);
    rows_.clear();
  }
  void flush() { part_done(); }

 private:
  std::function<void(std::string_view)> keep_;
  std::string rows_;
};

}  // namespace

std::vector<const PipeRow*> critical_path(const Subsystem& s) {
  const std::size_t n = s.network.size();
  std::vector<const PipeRow*> row_of(n, nullptr);
  for (const PipeRow& r : s.rows) {
    if (r.pipe >= 1 && static_cast<std::size_t>(r.pipe) <= n)
      row_of[static_cast<std::size_t>(r.pipe - 1)] = &r;
  }
  // The pipe leaving each manhole: the first in input order, as the level
  // trace takes it; each pipe's upstream pipes by that.
  std::map<int, std::size_t> leaving;
  for (std::size_t i = n; i-- > 0;) leaving[s.network[i].NFROM] = i;
  std::vector<std::vector<std::size_t>> ups(n);
  const PipeRow* outfall = nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    const NetworkPipe& p = s.network[i];
    if (p.NTO == 0) {
      const PipeRow* r = row_of[i];
      if (r && (!outfall || r->QPEAK > outfall->QPEAK)) outfall = r;
      continue;
    }
    const auto it = leaving.find(p.NTO);
    if (it != leaving.end() && it->second != i) ups[it->second].push_back(i);
  }
  std::vector<const PipeRow*> path;
  for (const PipeRow* at = outfall; at && path.size() < n;) {
    path.push_back(at);
    // The arrival of each upstream pipe, its time of concentration plus its
    // flow time as the sweep rounded it; the first of the latest wins.
    const PipeRow* from = nullptr;
    float latest = 0;
    for (const std::size_t u : ups[static_cast<std::size_t>(at->pipe - 1)]) {
      const PipeRow* r = row_of[u];
      if (!r) continue;
      const float arrival = static_cast<float>(double(r->TC) + double(r->TF));
      if (!from || arrival > latest) {
        from = r;
        latest = arrival;
      }
    }
    at = from && latest == at->TC && latest > at->TI ? from : nullptr;
  }
  std::reverse(path.begin(), path.end());
  return path;
}

HtmlWriter::HtmlWriter(TextOut& out, std::string deck, std::string title,
                       std::unique_ptr<Scratch> body, std::unique_ptr<Scratch> findings)
    : out_(out),
      deck_(std::move(deck)),
      title_(std::move(title)),
      body_(std::move(body)),
      findings_(std::move(findings)),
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

void HtmlWriter::check(InputFile& deck) {
  FindingRows rows([this](std::string_view t) { keep(t, *findings_, findings_size_); });
  counts_ = check_stream(deck, rows);
  rows.flush();
  checked_ = true;
}

void HtmlWriter::rainfall(const Rainfall& rain) { rainfall_ = rain; }

void HtmlWriter::subsystem(const Subsystem& s) {
  if (subsystems_ > 0) keep("</section>\n", *body_, body_size_);
  ++subsystems_;
  last_complete_ = s.complete;
  Durations& d = *durations_;
  const bool curve = rainfall_ && !rainfall_->formula && rainfall_->points.size() >= 2;
  for (const PipeRow& r : s.rows) {
    if (!std::isfinite(r.TC)) continue;
    ++d.count;
    d.least = std::min(d.least, r.TC);
    d.most = std::max(d.most, r.TC);
    if (!curve) continue;
    d.below_first += r.TC < rainfall_->points.front().first;
    const double last = std::max(1e-6, double(rainfall_->points.back().first));
    d.bins[static_cast<std::size_t>(bin_of(r.TC, last))] = true;
  }

  std::string text = section_head(s);
  std::string plan;
  {
    Markup m(plan);
    plan_drawing(m, s);
  }
  text += "<h3>Plan</h3>\n<div class=\"figure\">" + plan + "</div>\n";
  text +=
      "<p class=\"legend\">Manholes by number, from the farthest (left) to the outfall; "
      "line width by design diameter. <span class=\"fits\">Blue</span>: peak flow within "
      "capacity; <span class=\"resized\">orange</span>: resized to a standard size; "
      "<span class=\"above\">dashed red</span>: above the standard sizes";
  text += s.complete ? ".</p>\n"
                     : "; <span class=\"undesigned\">dotted grey</span>: not designed.</p>\n";
  text += "<h3>Profile of the critical path</h3>\n";
  const std::vector<const PipeRow*> path = critical_path(s);
  const std::string drawn = path.empty() ? "" : profile(path);
  if (drawn.empty()) {
    text += "<p>No profile: no outfall pipe of this subsystem was designed.</p>\n";
  } else {
    std::string pipes;
    for (const PipeRow* r : path) pipes += (pipes.empty() ? "" : ", ") + std::to_string(r->pipe);
    text +=
        "<p>From the upstream end of the path that sets the outfall's time of "
        "concentration (" +
        fixed(path.back()->TC, 2) + " min) down to the outfall: pipes " + pipes +
        ". Inverts as laid, crowns at the design diameters.</p>\n";
    text += "<div class=\"figure\">" + drawn + "</div>\n";
  }
  text += "<h3>Design table</h3>\n";
  text +=
      "<p class=\"key\"><span class=\"resized\">resized to a standard size</span>"
      "<span class=\"above\">above the standard sizes (over 120 in needed)</span></p>\n";
  text +=
      s.rows.empty() ? "<p>No pipe was designed before the run stopped.</p>\n" : design_table(s);
  keep(text, *body_, body_size_);
}

void HtmlWriter::end(const RunOutcome& outcome) {
  const std::string title = title_.empty() ? "Storm sewer design: " + deck_ : title_;
  std::string top = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n";
  top += "<title>" + esc(title) + "</title>\n<style>\n" + std::string(kStyle) +
         plan_css("svg.plan ") + "</style>\n</head>\n<body>\n";
  top += "<header class=\"title-block\">\n<h1>" + esc(title) + "</h1>\n<table class=\"facts\">";
  top += "<tr><th>Deck</th><td class=\"deck\">" + esc(deck_) + "</td></tr>";
  top += "<tr><th>Subsystems</th><td>" + std::to_string(subsystems_) + "</td></tr>";
  std::string ended = outcome.status == kExitDesigned  ? "every subsystem designed"
                      : outcome.status == kExitStopped ? "stopped (see below)"
                                                       : "ended by a run-time error (see below)";
  top += "<tr><th>Run</th><td>" + esc(ended) + "</td></tr>";
  top += "<tr><th>Program</th><td>" + esc(std::string(kProgram) + " " + std::string(kVersion)) +
         "</td></tr></table>\n</header>\n";
  top += rainfall_section(rainfall_, *durations_);
  out_.put(top);
  kept_ = kept_ && copy(*body_, body_size_);

  // The stop where the run stopped: inside the subsystem it cut short,
  // else after the last one.
  std::string tail;
  if (outcome.status != kExitDesigned) {
    if (subsystems_ > 0 && !last_complete_) {
      tail += stop_block(outcome) + "</section>\n";
    } else {
      if (subsystems_ > 0) tail += "</section>\n";
      tail += "<section class=\"end\">\n<h2>End of the run</h2>\n" + stop_block(outcome) +
              "</section>\n";
    }
  } else if (subsystems_ > 0) {
    tail += "</section>\n";
  }
  tail += "<section class=\"check\">\n<h2>Deck check</h2>\n";
  if (!checked_) {
    tail +=
        "<p>Not checked: the deck was read from standard input. Run nimbo-design --check "
        "on the deck's file for its findings.</p>\n";
  } else if (counts_.faults + counts_.warnings == 0) {
    tail += "<p>No faults and no warnings.</p>\n";
  } else {
    tail += "<p>" + std::to_string(counts_.faults) +
            (counts_.faults == 1 ? " fault, " : " faults, ") + std::to_string(counts_.warnings) +
            (counts_.warnings == 1 ? " warning" : " warnings");
    if (counts_.unlisted() > 0) tail += " (" + std::to_string(counts_.unlisted()) + " not listed)";
    tail += ".</p>\n";
    out_.put(tail);
    tail.clear();
    out_.put(
        "<table class=\"findings\"><thead><tr><th>Line</th><th>Columns</th><th>Kind</th>"
        "<th>Finding</th></tr></thead><tbody>\n");
    kept_ = kept_ && copy(*findings_, findings_size_);
    tail += "</tbody></table>\n";
  }
  if (checked_ && counts_.read_error != 0)
    tail += "<p>The check could not read the deck to its end.</p>\n";
  tail += "</section>\n</body>\n</html>\n";
  out_.put(tail);
}

}  // namespace nimbo::design
