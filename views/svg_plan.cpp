#include "views/svg_plan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "text/text.hpp"
#include "views/markup.hpp"
#include "views/units_shown.hpp"
#include "work/workers.hpp"

namespace nimbo::design {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMargin = 24;

// Two sizes of drawing: small networks get roomy spacing and 11 px labels;
// above 60 pipes the spacing tightens and labels drop to 9 px, the least
// that still reads on a screen. The spacing is set so that the longest
// pipe label ("120" → >120"") fits on its pipe's straight run, and below
// it the manhole's number and the pipe's length and peak flow, smaller.
struct Style {
  double font;    // label size, px
  double dx;      // from one level to the next
  double dy;      // least distance between two manholes of one level
  double stub;    // straight run of a pipe out of its manhole, share of dx
  double radius;  // manhole
  double scale;   // of line widths
};

Style style_for(const Subsystem& s) {
  if (s.pipe_count <= 60) return {11, 190, 38, 0.72, 4.5, 1.0};
  return {9, 150, 30, 0.72, 3.5, 0.82};
}

struct Box {
  double x0, y0, x1, y1;
  bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// A pipe above the standard sizes is designed at its deck diameter, as no
// standard pipe carries its flow; the plan depicts it one step beyond the
// largest standard size, so that it stands out as the widest line.
constexpr float kDrawnAboveStandardSizes = 132.0f;

// The diameter the line shows: the design diameter (the deck's where the
// pipe was not designed), but for the depiction above.
float drawn_diameter(const NetworkPipe& p, const PipeRow* row) {
  if (!row) return p.ORIG;
  if (row->above_standard_sizes()) return kDrawnAboveStandardSizes;
  return design_diameter_in(*row);
}

// In step with the diameter, so that a 48" line is plainly over twice as
// wide as a 12" one (5.3 px to 2.1 px at full scale).
double line_width(float diameter_in, const Style& st) {
  return (1.0 + 0.09 * std::clamp(double(diameter_in), 0.0, 132.0)) * st.scale;
}

// What a pipe carries, for ordering the upstream pipes of a manhole: the
// peak flow where designed, else the diameter.
double weight(const NetworkPipe& p, const PipeRow* row) {
  return row && std::isfinite(row->QPEAK) ? 1e6 + double(row->QPEAK) : double(p.ORIG);
}

// The room labels take: manholes, outfalls and the labels placed so far,
// filed by bands of height so that a box is compared only with its
// neighbours (a plain list made a 600-pipe subsystem quadratic).
// The bands are a run of consecutive numbers from first_, grown at either
// end as boxes come: a subsystem's drawing spans a few hundred of them.
class Labels {
 public:
  bool free(const Box& b) const {
    const long from = std::max(band_of(b.y0), first_);
    const long to = std::min(band_of(b.y1), first_ + static_cast<long>(bands_.size()) - 1);
    for (long band = from; band <= to; ++band) {
      for (const Box& t : bands_[static_cast<std::size_t>(band - first_)]) {
        if (t.overlaps(b)) return false;
      }
    }
    return true;
  }
  void take(const Box& b) {
    const long from = band_of(b.y0), to = band_of(b.y1);
    reach(from, to);
    for (long band = from; band <= to; ++band)
      bands_[static_cast<std::size_t>(band - first_)].push_back(b);
  }

 private:
  static long band_of(double y) { return static_cast<long>(std::floor(y / 24)); }
  // Bands from..to held.
  void reach(long from, long to) {
    if (bands_.empty()) {
      first_ = from;
      bands_.resize(static_cast<std::size_t>(to - from + 1));
      return;
    }
    if (from < first_) {
      bands_.insert(bands_.begin(), static_cast<std::size_t>(first_ - from), {});
      first_ = from;
    }
    const long last = first_ + static_cast<long>(bands_.size()) - 1;
    if (to > last) bands_.resize(bands_.size() + static_cast<std::size_t>(to - last));
  }
  long first_ = 0;
  std::vector<std::vector<Box>> bands_;
};

// The box of a line of text whose baseline starts at (x, y).
Box text_box(double x, double y, std::string_view text, double font) {
  return {x - 1, y - 0.80 * font, x + text_width(text, font) + 1, y + 0.25 * font};
}

// The layout of one subsystem's network. Every manhole has one pipe out of
// it, so the network is a set of trees with the outfall pipes as roots.
// Each tree is placed by the tidy-tree rule, upstream subtrees stacked as
// close as their outlines allow, with one change: a manhole is level with
// its main upstream pipe (the one of the largest peak flow), so a trunk
// line runs straight and only the branches joining it slant. The outline is kept per zone: zone 2c
// holds the manholes and straight runs of level c, zone 2c - 1 the slanted runs into them.
class Network {
 public:
  Network(const Subsystem& s, const Style& st) : s_(s), st_(st) {
    const int n = link();
    up_.assign(static_cast<std::size_t>(n), {});
    for (int i = 0; i < n; ++i) {
      const PipeLinks& l = s.network[static_cast<std::size_t>(i)].links;
      for (int u = l.first_up; u >= 1 && u <= n;
           u = s.network[static_cast<std::size_t>(u - 1)].links.next_up)
        up_[static_cast<std::size_t>(i)].push_back(u - 1);
    }
    y_.assign(static_cast<std::size_t>(n), 0.0);
    rel_.assign(static_cast<std::size_t>(n), 0.0);
    place_all();
  }
  // The network as placed before (ys() and height()), not placed again.
  Network(const Subsystem& s, const Style& st, std::vector<double> y, double height)
      : s_(s), st_(st), y_(std::move(y)), height_(height) {
    link();
  }

  int size() const { return static_cast<int>(s_.network.size()); }
  int levels() const { return nlev_; }
  int column(int i) const { return std::clamp<int>(pipe(i).level, 1, nlev_); }
  double x(int column) const { return kMargin + st_.radius + (column - 1) * st_.dx; }
  double y(int i) const { return y_[static_cast<std::size_t>(i)]; }
  int down(int i) const { return down_[static_cast<std::size_t>(i)]; }
  bool outfall(int i) const { return pipe(i).NTO == 0; }
  const NetworkPipe& pipe(int i) const { return s_.network[static_cast<std::size_t>(i)]; }
  const PipeRow* row(int i) const { return rows_[static_cast<std::size_t>(i)]; }
  double height() const { return height_; }
  const std::vector<double>& ys() const { return y_; }
  double width() const {
    return x(nlev_ + 1) + st_.radius + 4 + text_width("outfall", st_.font) + kMargin;
  }

 private:
  // The zones first..first + top.size() - 1 a tree reaches; those between
  // it does not reach are +inf (top) / -inf (bottom). The zones of a tree
  // are a few of many levels: a tree's outline does not span them all.
  struct Outline {
    int first = 0;
    std::vector<double> top, bottom;
    int end() const { return first + static_cast<int>(top.size()); }
  };

  // The levels, rows and the pipes below, by the drawing's 0-based index
  // (-1: no pipe below). The number of pipes.
  int link() {
    const int n = static_cast<int>(s_.network.size());
    nlev_ = std::max(1, s_.levels);
    zones_ = 2 * nlev_ + 3;
    rows_.assign(static_cast<std::size_t>(n), nullptr);
    for (const PipeRow& r : s_.rows) {
      if (r.pipe >= 1 && r.pipe <= n) rows_[static_cast<std::size_t>(r.pipe - 1)] = &r;
    }
    down_.assign(static_cast<std::size_t>(n), -1);
    for (int i = 0; i < n; ++i) {
      const PipeLinks& l = s_.network[static_cast<std::size_t>(i)].links;
      if (l.down >= 1 && l.down <= n) down_[static_cast<std::size_t>(i)] = l.down - 1;
    }
    return n;
  }

  Outline empty() const { return {}; }
  void claim(Outline& o, int zone, double lo, double hi) const {
    if (zone < 0 || zone >= zones_) return;
    if (o.top.empty()) {
      o.first = zone;
      o.top.assign(1, kInf);
      o.bottom.assign(1, -kInf);
    } else if (zone < o.first) {
      const auto more = static_cast<std::size_t>(o.first - zone);
      o.top.insert(o.top.begin(), more, kInf);
      o.bottom.insert(o.bottom.begin(), more, -kInf);
      o.first = zone;
    } else if (zone >= o.end()) {
      const auto size = static_cast<std::size_t>(zone - o.first + 1);
      o.top.resize(size, kInf);
      o.bottom.resize(size, -kInf);
    }
    const auto z = static_cast<std::size_t>(zone - o.first);
    o.top[z] = std::min(o.top[z], lo);
    o.bottom[z] = std::max(o.bottom[z], hi);
  }
  // Manholes and their labels need a full step; slanted runs half of one.
  double gap(int zone) const { return zone % 2 == 0 ? st_.dy : st_.dy * 0.5; }

  // Where `next` goes below `above`: the least shift that keeps every zone
  // the two share a gap apart.
  double below(const Outline& above, const Outline& next) const {
    double shift = -kInf;
    const int from = std::max(above.first, next.first), to = std::min(above.end(), next.end());
    for (int z = from; z < to; ++z) {
      const auto a = static_cast<std::size_t>(z - above.first);
      const auto n = static_cast<std::size_t>(z - next.first);
      if (above.bottom[a] > -kInf && next.top[n] < kInf) {
        shift = std::max(shift, above.bottom[a] + gap(z) - next.top[n]);
      }
    }
    return shift == -kInf ? 0.0 : shift;
  }
  void merge(Outline& into, const Outline& o, double shift) const {
    for (int z = o.first; z < o.end(); ++z) {
      const auto k = static_cast<std::size_t>(z - o.first);
      if (o.bottom[k] > -kInf) claim(into, z, o.top[k] + shift, o.bottom[k] + shift);
    }
  }

  // The outline of pipe i's tree with its manhole at 0; rel_ of each
  // upstream pipe is set relative to it.
  Outline place(int i) {
    visited_[static_cast<std::size_t>(i)] = true;
    const int c = column(i);
    const std::vector<int>& ups = up_[static_cast<std::size_t>(i)];
    Outline o = empty();
    double mid = 0;
    if (!ups.empty()) {
      std::vector<double> at;
      for (const int u : ups) {
        Outline sub = place(u);
        if (at.empty()) {
          // The first one merged unshifted into nothing is itself: taken
          // whole, not copied zone by zone (a trunk line would copy its
          // outline at every manhole).
          o = std::move(sub);
          at.push_back(0.0);
          continue;
        }
        const double shift = below(o, sub);
        merge(o, sub, shift);
        at.push_back(shift);
      }
      std::size_t main = 0;
      for (std::size_t k = 1; k < ups.size(); ++k) {
        if (weight(pipe(ups[k]), row(ups[k])) > weight(pipe(ups[main]), row(ups[main]))) main = k;
      }
      mid = at[main];
      claim(o, 2 * c - 1, at.front(), at.back());  // the slanted runs into this manhole
      for (std::size_t k = 0; k < ups.size(); ++k)
        rel_[static_cast<std::size_t>(ups[k])] = at[k] - mid;
    }
    // Centred on this manhole: o merged, shifted by -mid, into an empty one.
    for (std::size_t k = 0; k < o.top.size(); ++k) {
      if (o.bottom[k] > -kInf) {
        o.top[k] += -mid;
        o.bottom[k] += -mid;
      }
    }
    claim(o, 2 * c - 1, 0, 0);
    claim(o, 2 * c, 0, 0);
    return o;
  }

  void place_all() {
    const int n = size();
    visited_.assign(static_cast<std::size_t>(n), false);
    std::vector<int> roots;
    for (int i = 0; i < n; ++i) {
      if (down(i) < 0) roots.push_back(i);
    }
    Outline all = empty();
    std::vector<std::pair<int, double>> placed;
    auto add_tree = [&](int r) {
      Outline t = place(r);
      if (outfall(r)) {
        claim(t, 2 * nlev_ + 1, 0, 0);  // the run to the outfall
        claim(t, 2 * nlev_ + 2, 0, 0);  // the outfall
      }
      const double shift = placed.empty() ? 0.0 : below(all, t);
      merge(all, t, shift);
      placed.emplace_back(r, shift);
    };
    for (const int r : roots) add_tree(r);
    // A pipe no outfall is reached from cannot pass the level trace; drawn
    // apart all the same rather than lost.
    for (int i = 0; i < n; ++i) {
      if (!visited_[static_cast<std::size_t>(i)]) add_tree(i);
    }
    double lo = kInf, hi = -kInf;
    for (std::size_t k = 0; k < all.top.size(); ++k) {
      lo = std::min(lo, all.top[k]);
      hi = std::max(hi, all.bottom[k]);
    }
    if (lo == kInf) lo = hi = 0;
    // Room above the first manhole for its pipe label, below the last one
    // for its manhole label.
    const double pad = st_.font * 1.6 + 4;
    std::vector<int> stack;
    for (const auto& [r, shift] : placed) {
      y_[static_cast<std::size_t>(r)] = shift - lo + pad;
      stack.push_back(r);
      while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        for (const int u : up_[static_cast<std::size_t>(i)]) {
          y_[static_cast<std::size_t>(u)] =
              y_[static_cast<std::size_t>(i)] + rel_[static_cast<std::size_t>(u)];
          stack.push_back(u);
        }
      }
    }
    height_ = hi - lo + 2 * pad;
  }

  const Subsystem& s_;
  const Style& st_;
  int nlev_ = 1;
  int zones_ = 0;
  std::vector<const PipeRow*> rows_;
  std::vector<int> down_;
  std::vector<std::vector<int>> up_;
  std::vector<double> y_, rel_;
  std::vector<bool> visited_;
  double height_ = 0;
};

// In SI a standard size is given in mm with its inch size: "305 mm (12 in)".
std::string tooltip_size(float inches, const UnitsShown& u) {
  if (!u.si()) return design::inches(inches);
  return u.size(inches) + " (" + fixed(double(inches), 0) + " in)";
}

// The pipe's tooltip, in `t` (cleared first: it is reused from pipe to
// pipe).
void tooltip(std::string& t, const NetworkPipe& p, int pipe, const PipeRow* row,
             const UnitsShown& u) {
  t.assign("pipe ");
  append_integer(t, pipe);
  t += ", manhole ";
  append_integer(t, p.NFROM);
  if (p.NTO == 0) {
    t += " to the outfall";
  } else {
    t += " to manhole ";
    append_integer(t, p.NTO);
  }
  t += ", level ";
  append_integer(t, p.level);
  t += ": ";
  t += tooltip_size(p.ORIG, u);
  if (!row) {
    t += ", not designed (the run stopped)";
    return;
  }
  if (row->resized) {
    if (row->DNEW) {
      t += " → ";
      t += tooltip_size(*row->DNEW, u);
    } else {
      t += " → above the standard sizes";
    }
  }
  constexpr si::Quantity flow = si::Quantity::flow, length = si::Quantity::length;
  t += ", peak flow ";
  t += u.with_unit(row->QPEAK, flow, 2);
  t += ", capacity ";
  t += u.with_unit(row->QCAP, flow, 2);
  if (const auto ratio = capacity_ratio(*row)) {
    t += ", ratio ";
    t += fixed(*ratio, 2);
  }
  // The design flow above the full capacity of the pipe as designed.
  if (surcharged(*row)) t += ", flow regime surcharged";
  if (row->grade) {
    t += ", HGL ";
    t += u.fixed(row->grade->hgl_up, length, 2);
    t += " to ";
    t += u.with_unit(row->grade->hgl_down, length, 2);
    if (row->grade->surcharged) t += ", surcharged";
  }
}

// With the grade line: a surcharged pipe, and the manhole at the upper end
// of each pipe by the drawing's index (none without the grade line).
bool surcharged(const PipeRow* row) { return row && row->grade && row->grade->surcharged; }
std::vector<const ManholeRow*> manholes_by_index(const Subsystem& s) {
  std::vector<const ManholeRow*> at(s.network.size(), nullptr);
  if (!s.graded) return at;
  for (const ManholeRow& mh : s.manholes) {
    if (mh.pipe >= 1 && static_cast<std::size_t>(mh.pipe) <= at.size())
      at[static_cast<std::size_t>(mh.pipe - 1)] = &mh;
  }
  return at;
}

// The label on a pipe, and a shorter one for a run too short for it.
std::pair<std::string, std::string> pipe_labels(const NetworkPipe& p, const PipeRow* row,
                                                const UnitsShown& u) {
  const std::string orig = u.size(p.ORIG);
  if (!row || !row->resized) return {orig, orig};
  const std::string now = row->DNEW ? u.size(*row->DNEW) : u.si() ? ">" + u.size(120) : ">120\"";
  return {orig + " → " + now, "→ " + now};
}

constexpr double kTitleHeight = 30;

std::string panel_title(const Subsystem& s) {
  std::string title = "Subsystem " + std::to_string(s.number) + ": " +
                      std::to_string(s.pipe_count) + (s.pipe_count == 1 ? " pipe, " : " pipes, ") +
                      std::to_string(s.levels) + (s.levels == 1 ? " level" : " levels");
  if (!s.complete) {
    title += " (run stopped: " + std::to_string(s.rows.size()) + " of " +
             std::to_string(s.pipe_count) + " pipes designed)";
  }
  return title;
}

}  // namespace

// A subsystem's drawing and its size, in the drawing of the whole run
// (titled) or in a page that says what it is (untitled).
struct Panel {
  Panel(const Subsystem& s, bool titled, Units units)
      : sub(s), st(style_for(s)), net(s, st), title(titled ? panel_title(s) : ""), u{units} {
    size_up();
  }
  // With the network as placed before.
  Panel(const Subsystem& s, bool titled, Units units, std::vector<double> y, double net_height)
      : sub(s),
        st(style_for(s)),
        net(s, st, std::move(y), net_height),
        title(titled ? panel_title(s) : ""),
        u{units} {
    size_up();
  }
  void size_up() {
    width =
        titled() ? std::max(net.width(), kMargin + text_width(title, 14) + kMargin) : net.width();
    height = titled() ? kTitleHeight + net.height() + 12 : net.height() + 4;
  }
  // The network holds on to the style beside it.
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;
  bool titled() const { return !title.empty(); }

  const Subsystem& sub;
  const Style st;
  const Network net;
  const std::string title;
  const UnitsShown u;  // of the labels and tooltips
  double width = 0, height = 0;
};

namespace {

// The classes of a pipe's line: "pipe" and its fare_class.
std::string_view pipe_class(Fare fare) {
  switch (fare) {
    case Fare::Fits:
      return "pipe fits";
    case Fare::Resized:
      return "pipe resized";
    case Fare::AboveStandardSizes:
      return "pipe above";
    case Fare::NotDesigned:
      return "pipe undesigned";
  }
  return "pipe undesigned";
}

// Each pipe a line from its manhole: a straight run, then a slant to the
// manhole below (or straight on to the outfall).
void draw_pipes(Markup& m, const Panel& p, double y0) {
  const Network& net = p.net;
  const Style& st = p.st;
  Numbers points;
  const auto route = [&](int i) {
    const int c = net.column(i);
    const double x1 = net.x(c), y1 = y0 + net.y(i);
    points.clear();
    points.point(x1, y1);
    if (net.down(i) >= 0) {
      points.point(x1 + st.stub * st.dx, y1);
      points.point(net.x(net.column(net.down(i))), y0 + net.y(net.down(i)));
    } else {
      points.point(net.x(c + 1), y1);
    }
  };
  std::string tip;
  m.open("g").attr("class", "pipes").nl();
  // A surcharged pipe's heavier outline under every line, whatever its
  // colour.
  for (int i = 0; p.sub.graded && i < net.size(); ++i) {
    if (!surcharged(net.row(i))) continue;
    route(i);
    const double width = line_width(drawn_diameter(net.pipe(i), net.row(i)), st);
    m.open("polyline").attr("class", "surcharge").attr("data-pipe", long{i + 1});
    m.attr("stroke-width", Fixed(width + 5)).attr("points", points).leaf().nl();
  }
  for (int i = 0; i < net.size(); ++i) {
    const NetworkPipe& pipe = net.pipe(i);
    const PipeRow* row = net.row(i);
    route(i);
    m.open("polyline")
        .attr("class", pipe_class(fare_of(row)))
        .attr("data-pipe", long{i + 1})
        .attr("stroke-width", Fixed(line_width(drawn_diameter(pipe, row), st)))
        .attr("points", points);
    tooltip(tip, pipe, i + 1, row, p.u);
    m.open("title").text(tip).close().close().nl();
  }
  m.close().nl();
}

// Manholes, and the outfalls as squares; both keep labels off.
void draw_manholes(Markup& m, const Panel& p, double y0, Labels& labels) {
  const Network& net = p.net;
  const double r = p.st.radius;
  const std::vector<const ManholeRow*> graded = manholes_by_index(p.sub);
  m.open("g").attr("class", "manholes").nl();
  for (int i = 0; i < net.size(); ++i) {
    const double x = net.x(net.column(i)), y = y0 + net.y(i);
    const ManholeRow* mh = graded[static_cast<std::size_t>(i)];
    if (mh && mh->flooded) {
      // Filled and ringed: a flooded manhole reads apart without its colour.
      m.open("circle").attr("class", "flood-ring").attr("cx", Fixed(x)).attr("cy", Fixed(y));
      m.attr("r", Fixed(r + 3)).leaf().nl();
      m.open("circle").attr("class", "manhole flooded").attr("data-manhole", long{mh->manhole});
      m.attr("cx", Fixed(x)).attr("cy", Fixed(y)).attr("r", Fixed(r));
      std::string title = "manhole " + std::to_string(mh->manhole) + ": flooded";
      if (mh->grade && mh->rim) {
        constexpr si::Quantity length = si::Quantity::length;
        title += ", water surface " + p.u.with_unit(mh->grade->water_surface, length, 2) +
                 " over the rim at " + p.u.with_unit(*mh->rim, length, 2);
      }
      m.open("title").text(title).close().close().nl();
    } else {
      m.open("circle").attr("class", "manhole").attr("cx", Fixed(x)).attr("cy", Fixed(y));
      m.attr("r", Fixed(r)).leaf().nl();
    }
    // The labels keep off a ringed manhole as off any other, so that none
    // is lost to the ring; their halo clears it under them.
    labels.take({x - r - 1, y - r - 1, x + r + 1, y + r + 1});
    if (net.outfall(i)) {
      const double ox = net.x(net.column(i) + 1);
      m.open("rect").attr("class", "outfall").attr("x", Fixed(ox - r)).attr("y", Fixed(y - r));
      m.attr("width", Fixed(2 * r)).attr("height", Fixed(2 * r)).leaf().nl();
      labels.take({ox - r - 1, y - r - 1, ox + r + 1, y + r + 1});
    }
  }
  m.close().nl();
}

// The labels, in order of importance, each left out where it would
// overlap one already placed or a manhole: the outfalls, the pipes that
// change size, the manholes, then the pipes that keep theirs, then each
// pipe's length and flow.
class LabelWriter {
 public:
  LabelWriter(Markup& m, const Panel& p, double y0, Labels& labels)
      : m_(m),
        net_(p.net),
        st_(p.st),
        u_(p.u),
        y0_(y0),
        r_(p.st.radius),
        small_(p.st.font * 0.85),
        labels_(labels),
        below_from_(static_cast<std::size_t>(p.net.size()), 0.0) {}

  void write() {
    m_.open("g").attr("class", "labels").attr("font-size", Fixed(st_.font)).nl();
    for (int i = 0; i < net_.size(); ++i) {
      if (net_.outfall(i))
        put("ol", net_.x(net_.column(i) + 1) + r_ + 4, Y(i) + 0.35 * st_.font, "outfall", st_.font);
    }
    for (int i = 0; i < net_.size(); ++i) {
      const Fare f = fare_of(net_.row(i));
      if (f == Fare::Resized || f == Fare::AboveStandardSizes) pipe_label(i);
    }
    for (int i = 0; i < net_.size(); ++i) manhole_label(i);
    for (int i = 0; i < net_.size(); ++i) {
      const Fare f = fare_of(net_.row(i));
      if (f == Fare::Fits || f == Fare::NotDesigned) pipe_label(i);
    }
    for (int i = 0; i < net_.size(); ++i) data_label(i);
    m_.close().nl();
  }

 private:
  double Y(int i) const { return y0_ + net_.y(i); }
  double half_width(int i) const {
    return line_width(drawn_diameter(net_.pipe(i), net_.row(i)), st_) / 2;
  }
  // The end of pipe i's straight run.
  double run(int i) const { return net_.down(i) >= 0 ? st_.stub * st_.dx : st_.dx - r_; }

  // The label, where it is free.
  bool put(std::string_view cls, double x, double y, std::string_view t, double font) {
    const Box b = text_box(x, y, t, font);
    if (!labels_.free(b)) return false;
    labels_.take(b);
    m_.open("text").attr("class", cls).attr("x", Fixed(x)).attr("y", Fixed(y));
    if (font != st_.font) m_.attr("font-size", Fixed(font));
    m_.text(t).close().nl();
    return true;
  }

  // The diameter above the straight run, or the shorter form of it.
  void pipe_label(int i) {
    const double x = net_.x(net_.column(i)) + r_ + 3;
    const double room = run(i) - r_ - 6;
    const double y = Y(i) - half_width(i) - 3;
    const auto [full, brief] = pipe_labels(net_.pipe(i), net_.row(i), u_);
    if (text_width(full, st_.font) <= room && put("pl", x, y, full, st_.font)) return;
    if (brief != full && text_width(brief, st_.font) <= room) put("pl", x, y, brief, st_.font);
  }

  // The manhole's number below its pipe; above it, where the pipe's own
  // label did not go, when below is taken.
  void manhole_label(int i) {
    const double x = net_.x(net_.column(i)) + r_ + 3;
    const double w = half_width(i);
    const std::string t = std::to_string(net_.pipe(i).NFROM);
    below_from_[static_cast<std::size_t>(i)] = x;
    if (put("ml", x, Y(i) + w + 3 + 0.8 * st_.font, t, st_.font)) {
      below_from_[static_cast<std::size_t>(i)] = x + text_width(t, st_.font) + 5;
      return;
    }
    put("ml", x, Y(i) - w - 3, t, st_.font);
  }

  // Length and peak flow, below the straight run after the manhole's
  // number; the flow alone where both do not fit.
  void data_label(int i) {
    const PipeRow* row = net_.row(i);
    if (!row) return;
    const double x = below_from_[static_cast<std::size_t>(i)];
    const double end = net_.x(net_.column(i)) + run(i) - 3;
    const double y = Y(i) + half_width(i) + 3 + 0.8 * small_;
    const std::string flow = u_.with_unit(row->QPEAK, si::Quantity::flow, 2);
    const std::string both = u_.with_unit(row->SL, si::Quantity::length, 0) + " \u00b7 " + flow;
    if (x + text_width(both, small_) <= end && put("dl", x, y, both, small_)) return;
    if (x + text_width(flow, small_) <= end) put("dl", x, y, flow, small_);
  }

  Markup& m_;
  const Network& net_;
  const Style& st_;
  const UnitsShown& u_;
  const double y0_, r_, small_;
  Labels& labels_;
  // Where the text below each pipe's straight run may start: after its
  // manhole's number when that went there.
  std::vector<double> below_from_;
};

// Pipes first, manholes over them, labels over both.
void draw_subsystem(Markup& m, const Panel& p, double top) {
  m.open("g").attr("class", "subsystem").attr("data-subsystem", long{p.sub.number}).nl();
  if (p.titled()) {
    m.open("text").attr("class", "title").attr("x", Fixed(kMargin)).attr("y", Fixed(top + 20));
    m.text(p.title).close().nl();
  }
  const double y0 = top + (p.titled() ? kTitleHeight : 0);
  draw_pipes(m, p, y0);
  Labels labels;
  draw_manholes(m, p, y0, labels);
  LabelWriter(m, p, y0, labels).write();
  m.close().nl();
}

std::string rainfall_line(const std::optional<Rainfall>& rainfall, const UnitsShown& u) {
  if (!rainfall) return "Rainfall: not read (the run stopped at the run card)";
  const Rainfall& r = *rainfall;
  if (r.formula) {
    // In SI the scale C1 in mm/h, so that the formula gives mm/h.
    const std::string c1 =
        u.si() ? si::text(r.card.C1, si::kMmPerHourPerInchPerHour) : shortest(r.card.C1);
    char b[160];
    std::snprintf(b, sizeof b, "Rainfall: i = %s x %s^%s / (T + %s) %s", c1.c_str(),
                  shortest(r.card.RETPER).c_str(), shortest(r.card.C2).c_str(),
                  shortest(r.card.C3).c_str(),
                  std::string(u.unit(si::Quantity::intensity)).c_str());
    return b;
  }
  return "Rainfall: intensity-duration curve of " + std::to_string(r.points.size()) + " points";
}

}  // namespace

// The drawing's style, one rule a line; every selector under `scope` (a
// page that holds the drawings gives "svg.plan ").
std::string plan_css(std::string_view scope, bool grade) {
  static constexpr std::string_view kRules[] = {
      "text { fill: #222; }",
      ".heading { font-size: 18px; font-weight: bold; }",
      ".title { font-size: 14px; font-weight: bold; }",
      ".stop { fill: #b00020; font-weight: bold; }",
      ".pl, .ml, .ol, .dl { stroke: #fff; stroke-width: 3px; stroke-linejoin: round; "
      "paint-order: stroke; }",
      ".ml { fill: #555; }",
      ".dl { fill: #444; }",
      ".pipe { fill: none; stroke-linecap: round; stroke-linejoin: round; }",
      ".fits { stroke: #3a7dc9; }",
      ".resized { stroke: #ef8a17; }",
      ".above { stroke: #c0132b; stroke-dasharray: 6 3; stroke-linecap: butt; }",
      ".undesigned { stroke: #a0a0a0; stroke-dasharray: 2 3; stroke-linecap: butt; }",
      ".sample { stroke: #666; }",
      ".manhole { fill: #fff; stroke: #333; stroke-width: 1.2px; }",
      ".outfall { fill: #333; }",
      ".rule { stroke: #ccc; stroke-width: 1px; }",
  };
  // With the grade line, after the rest.
  static constexpr std::string_view kGradeRules[] = {
      ".surcharge { fill: none; stroke: #6a1b9a; stroke-linecap: round; stroke-linejoin: round; "
      "}",
      ".flooded { fill: #c0132b; stroke: #5a0010; stroke-width: 1.2px; }",
      ".flood-ring { fill: none; stroke: #c0132b; stroke-width: 1.5px; }",
  };
  std::vector<std::string_view> rules(std::begin(kRules), std::end(kRules));
  if (grade) rules.insert(rules.end(), std::begin(kGradeRules), std::end(kGradeRules));
  std::string out;
  for (const std::string_view rule : rules) {
    // Each selector of the rule scoped: ".pl, .ml" → "svg.plan .pl, svg.plan .ml".
    const std::size_t brace = rule.find('{');
    std::string_view selectors = rule.substr(0, brace);
    std::size_t from = 0;
    while (from < selectors.size()) {
      std::size_t comma = selectors.find(',', from);
      if (comma == std::string_view::npos) comma = selectors.size();
      std::string_view one = selectors.substr(from, comma - from);
      while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
      if (from) out += ", ";
      out += scope;
      out += one;
      from = comma + 1;
    }
    if (!out.empty() && out.back() != ' ') out += ' ';
    out += rule.substr(brace);
    out += '\n';
  }
  return out;
}

void plan_drawing(Markup& m, const Subsystem& s, Units units) {
  const PlanDrawing d(s, units);
  d.open(m);
  m.nl();
  d.body(m);
  m.close().nl();
}

PlanDrawing::PlanDrawing(const Subsystem& s, Units units)
    : panel_(std::make_unique<const Panel>(s, false, units)) {}
PlanDrawing::~PlanDrawing() = default;
double PlanDrawing::width() const { return std::ceil(panel_->width); }
double PlanDrawing::height() const { return std::ceil(panel_->height); }
void PlanDrawing::open(Markup& m) const {
  open_svg_tag(m, "plan", Fixed(width(), 0), Fixed(height(), 0), 12);
}
void PlanDrawing::body(Markup& m) const { draw_subsystem(m, *panel_, 0); }

Fare fare_of(const PipeRow* row) {
  if (!row) return Fare::NotDesigned;
  if (!row->resized) return Fare::Fits;
  return row->DNEW ? Fare::Resized : Fare::AboveStandardSizes;
}

std::string_view fare_class(Fare fare) {
  switch (fare) {
    case Fare::Fits:
      return "fits";
    case Fare::Resized:
      return "resized";
    case Fare::AboveStandardSizes:
      return "above";
    case Fare::NotDesigned:
      return "undesigned";
  }
  return "undesigned";
}

double text_width(std::string_view text, double font_px) {
  // Advance widths of DejaVu Sans in em, by character class.
  double em = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // One wide glyph (the arrow) per multi-byte character.
      em += 0.84;
      ++i;
      while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
      continue;
    }
    ++i;
    if (c >= '0' && c <= '9')
      em += 0.64;
    else if (c == ' ' || c == '.' || c == ',' || c == ':' || c == ';' || c == 'i' || c == 'l' ||
             c == 'j' || c == '\'' || c == '!' || c == '|')
      em += 0.32;
    else if (c == '"')
      em += 0.46;
    else if (c == '(' || c == ')' || c == '-' || c == 'f' || c == 't' || c == 'r' || c == '/')
      em += 0.40;
    else if (c == 'm' || c == 'w' || c == 'M' || c == 'W')
      em += 0.98;
    else if (c >= 'A' && c <= 'Z')
      em += 0.74;
    else if (c == '>' || c == '<' || c == '=' || c == '+' || c == '^')
      em += 0.84;
    else
      em += 0.62;
  }
  return em * font_px;
}

namespace {

// The drawing's header: what, the rainfall, the legend, and how the run
// ended. Each part moves `at` down and widens it to what it holds.
struct HeaderBox {
  double y = 30, width = 0;
};

void heading_lines(Markup& m, const std::string& deck, const std::optional<Rainfall>& rainfall,
                   const std::string& method, const UnitsShown& u, HeaderBox& at) {
  const std::string heading = "Plan of " + deck;
  m.open("text").attr("class", "heading").attr("x", Fixed(kMargin)).attr("y", Fixed(at.y));
  m.text(heading).close().nl();
  at.width = kMargin + text_width(heading, 18) * 1.1 + kMargin;
  at.y += 22;
  const std::string rain = rainfall_line(rainfall, u);
  m.open("text").attr("x", Fixed(kMargin)).attr("y", Fixed(at.y)).text(rain).close().nl();
  at.width = std::max(at.width, 2 * kMargin + text_width(rain, 12));
  if (method.empty()) return;
  at.y += 18;
  m.open("text").attr("class", "method").attr("x", Fixed(kMargin)).attr("y", Fixed(at.y));
  m.text(method).close().nl();
  at.width = std::max(at.width, 2 * kMargin + text_width(method, 12));
}

// A sample line of the legend, its text after it; `x` moves past both.
void legend_entry(Markup& m, std::string_view cls, Fixed stroke, double x1, double x2, double& x,
                  double y, std::string_view text) {
  m.open("line").attr("class", cls).attr("stroke-width", stroke);
  m.attr("x1", Fixed(x1)).attr("y1", Fixed(y - 4)).attr("x2", Fixed(x2)).attr("y2", Fixed(y - 4));
  m.leaf().nl();
  m.open("text").attr("x", Fixed(x + 34)).attr("y", Fixed(y)).text(text).close().nl();
  x += 34 + text_width(text, 12) + 22;
}

// The colours of the fares, then what a 12", 36", 72" and 120" line look
// like.
void legend(Markup& m, bool any_undesigned, bool any_graded, const UnitsShown& u, HeaderBox& at) {
  struct Key {
    Fare fare;
    const char* text;
  };
  std::vector<Key> keys = {
      {Fare::Fits, "fits: peak flow / capacity up to 1"},
      {Fare::Resized, "resized: above 1, to the least standard size that carries it"},
      {Fare::AboveStandardSizes, u.si() ? "above the standard sizes: over 3048 mm (120 in) needed"
                                        : "above the standard sizes: over 120\" needed"}};
  if (any_undesigned) keys.push_back({Fare::NotDesigned, "not designed: the run stopped"});
  at.y += 24;
  double x = kMargin;
  m.open("g").attr("class", "legend").nl();
  for (const Key& k : keys)
    legend_entry(m, pipe_class(k.fare), Fixed(4, 0), x, x + 28, x, at.y, k.text);
  at.width = std::max(at.width, x + kMargin);
  if (any_graded) {
    // The grade line's marks: an outlined pipe, a ringed manhole.
    at.y += 22;
    x = kMargin;
    m.open("line").attr("class", "surcharge").attr("stroke-width", Fixed(9, 0));
    m.attr("x1", Fixed(x + 2)).attr("y1", Fixed(at.y - 4)).attr("x2", Fixed(x + 26));
    m.attr("y2", Fixed(at.y - 4)).leaf().nl();
    legend_entry(m, pipe_class(Fare::Fits), Fixed(4, 0), x + 2, x + 26, x, at.y,
                 "surcharged: the grade line above the crown");
    const double cx = x + 14;
    m.open("circle").attr("class", "flood-ring").attr("cx", Fixed(cx)).attr("cy", Fixed(at.y - 4));
    m.attr("r", Fixed(7.5)).leaf().nl();
    m.open("circle").attr("class", "manhole flooded").attr("cx", Fixed(cx));
    m.attr("cy", Fixed(at.y - 4)).attr("r", Fixed(4.5)).leaf().nl();
    const std::string flooded = "flooded manhole: the water surface above the rim";
    m.open("text").attr("x", Fixed(x + 34)).attr("y", Fixed(at.y)).text(flooded).close().nl();
    x += 34 + text_width(flooded, 12) + 22;
    at.width = std::max(at.width, x + kMargin);
  }
  at.y += 22;
  x = kMargin;
  const std::string widths = "line width: design diameter, the new one where resized";
  m.open("text").attr("x", Fixed(x)).attr("y", Fixed(at.y)).text(widths).close().nl();
  x += text_width(widths, 12) + 14;
  const Style small{11, 0, 0, 0, 0, 1.0};
  for (const float d : {12.0f, 36.0f, 72.0f, 120.0f}) {
    // Round caps reach half a width past each end of the line.
    const double w = line_width(d, small);
    legend_entry(m, "pipe sample", Fixed(w), x + w / 2, x + 28 - w / 2, x, at.y, u.size(d));
  }
  m.close().nl();
  at.width = std::max(at.width, x + kMargin);
}

// How the run ended, a text line for each line of the message.
void run_end(Markup& m, bool any_subsystem, const RunOutcome& outcome, HeaderBox& at) {
  if (outcome.status != 0) {
    std::vector<std::string> lines = outcome.message;
    if (lines.empty()) lines.emplace_back();
    lines[0] = (outcome.status == 1 ? "Run stopped: " : "Run-time error: ") + lines[0];
    for (std::size_t k = 0; k < lines.size(); ++k) {
      at.y += k == 0 ? 24 : 16;
      m.open("text").attr("class", "stop").attr("x", Fixed(kMargin)).attr("y", Fixed(at.y));
      m.text(lines[k]).close().nl();
      at.width = std::max(at.width, 2 * kMargin + text_width(lines[k], 12) * 1.1);
    }
  }
  if (!any_subsystem) {
    at.y += 24;
    m.open("text").attr("x", Fixed(kMargin)).attr("y", Fixed(at.y));
    m.text("No subsystem was designed.").close().nl();
  }
  at.y += 16;
}

// The XML declaration and the drawing's start, its title, style and
// white ground; the <svg> is left open.
void prologue(Markup& m, long w, long h, const std::string& deck, bool grade) {
  m.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  open_svg(m, "", Fixed(double(w), 0), Fixed(double(h), 0), 12);
  m.open("title").text("Plan of " + deck).close().nl();
  m.open("style").nl().raw(plan_css("", grade)).close().nl();
  m.open("rect").attr("width", "100%").attr("height", "100%").attr("fill", "#fff").leaf().nl();
}

// A subsystem as kept back: its counts, then its network and its rows as
// they lie in memory (read back by the same process).
static_assert(std::is_trivially_copyable_v<NetworkPipe> && std::is_trivially_copyable_v<PipeRow>);

static_assert(std::is_trivially_copyable_v<ManholeRow>);

struct KeptHead {
  int number, pipe_count, levels;
  bool complete, graded;
  std::uint32_t network, rows, manholes;
};

bool keep(Scratch& scratch, const Subsystem& s) {
  const KeptHead head{s.number,
                      s.pipe_count,
                      s.levels,
                      s.complete,
                      s.graded,
                      static_cast<std::uint32_t>(s.network.size()),
                      static_cast<std::uint32_t>(s.rows.size()),
                      static_cast<std::uint32_t>(s.manholes.size())};
  return scratch.write(&head, sizeof head) &&
         scratch.write(s.network.data(), s.network.size() * sizeof(NetworkPipe)) &&
         scratch.write(s.rows.data(), s.rows.size() * sizeof(PipeRow)) &&
         scratch.write(s.manholes.data(), s.manholes.size() * sizeof(ManholeRow));
}

bool take_back(Scratch& scratch, Subsystem& s) {
  KeptHead head;
  if (!scratch.read(&head, sizeof head)) return false;
  s.number = head.number;
  s.pipe_count = head.pipe_count;
  s.levels = head.levels;
  s.complete = head.complete;
  s.graded = head.graded;
  s.network.resize(head.network);
  s.rows.resize(head.rows);
  s.manholes.resize(head.manholes);
  return scratch.read(s.network.data(), s.network.size() * sizeof(NetworkPipe)) &&
         scratch.read(s.rows.data(), s.rows.size() * sizeof(PipeRow)) &&
         scratch.read(s.manholes.data(), s.manholes.size() * sizeof(ManholeRow));
}

// A subsystem's panel as the drawing of the run has it: the rule above it
// at `y`, as wide as the widest of the header and the panels before
// (`width`), then its drawing.
void panel_at(Markup& m, const Panel& p, double y, double width) {
  m.open("line").attr("class", "rule").attr("x1", Fixed(kMargin)).attr("y1", Fixed(y));
  m.attr("x2", Fixed(std::max(p.width, width) - kMargin)).attr("y2", Fixed(y)).leaf().nl();
  draw_subsystem(m, p, y);
}

// A subsystem laid out: the place of each manhole, the network's height,
// and the panel's size.
struct SvgPart final : SubsystemPart {
  std::vector<double> y;
  double net_height = 0, width = 0, height = 0;
};

// A panel as end() hands it to a worker: the subsystem read back, its
// layout, and where it goes.
struct PanelJob {
  Subsystem s;
  std::vector<double> y;
  double net_height = 0, top = 0, width = 0;
};

}  // namespace

SvgWriter::SvgWriter(TextOut& out, std::string deck, std::unique_ptr<Scratch> drawings,
                     std::unique_ptr<Scratch> heights, std::string method, Units units,
                     unsigned threads)
    : out_(out),
      deck_(std::move(deck)),
      method_(std::move(method)),
      drawings_(std::move(drawings)),
      heights_(std::move(heights)),
      units_(units),
      threads_(threads) {}

SvgWriter::Room SvgWriter::header(std::string& head, const RunOutcome& outcome) const {
  HeaderBox at;
  Markup m(head);
  heading_lines(m, deck_, rainfall_, method_, UnitsShown{units_}, at);
  legend(m, any_undesigned_, any_graded_, UnitsShown{units_}, at);
  run_end(m, subsystems_ > 0, outcome, at);
  return {at.y, at.width};
}

void SvgWriter::rainfall(const Rainfall& rain) { rainfall_ = rain; }

void SvgWriter::subsystem(const Subsystem& s) { take(s, part(s)); }

std::unique_ptr<SubsystemPart> SvgWriter::part(const Subsystem& s) const {
  Panel p(s, true, units_);
  auto laid = std::make_unique<SvgPart>();
  laid->y = p.net.ys();
  laid->net_height = p.net.height();
  laid->width = p.width;
  laid->height = p.height;
  return laid;
}

void SvgWriter::take(const Subsystem& s, std::unique_ptr<SubsystemPart> part) {
  const auto* laid = dynamic_cast<const SvgPart*>(part.get());
  if (!laid) {
    take(s, this->part(s));
    return;
  }
  ++subsystems_;
  any_undesigned_ = any_undesigned_ || !s.complete;
  any_graded_ = any_graded_ || s.graded;
  widest_ = std::max(widest_, laid->width);
  // Kept with the place of each manhole and the panel's size, so that the
  // end draws it without placing its network again.
  kept_ = kept_ && keep(*drawings_, s) &&
          drawings_->write(laid->y.data(), laid->y.size() * sizeof(double)) &&
          drawings_->write(&laid->net_height, sizeof laid->net_height) &&
          drawings_->write(&laid->width, sizeof laid->width) &&
          drawings_->write(&laid->height, sizeof laid->height) &&
          heights_->write(&laid->height, sizeof laid->height);
}

void SvgWriter::end(const RunOutcome& outcome) {
  // The header first, for the room it takes; written after the prologue.
  std::string head;
  const Room at = header(head, outcome);
  // The size of the whole drawing: the panels' heights added in the order
  // they are drawn, so that it is the very sum the drawing reaches.
  kept_ = kept_ && drawings_->rewind() && heights_->rewind();
  double bottom = at.y;
  for (std::size_t k = 0; k < subsystems_ && kept_; ++k) {
    double h = 0;
    kept_ = heights_->read(&h, sizeof h);
    bottom += h;
  }
  if (!kept_) return;
  double y = at.y, width = at.width;
  const long w = static_cast<long>(std::ceil(std::max(width, widest_)));
  const long h = static_cast<long>(std::ceil(bottom + 8));
  std::string text;
  Markup m(text);
  prologue(m, w, h, deck_, any_graded_);
  text += head;
  out_.put(text);

  // Each panel's place from the ones before it, worked out here in their
  // order; each drawn into a text of its own on the workers, put out in
  // order. A few wait their turn, so that memory holds a few panels.
  const Units units = units_;
  Workers workers(threads_);
  InOrder<std::string> drawn(workers, 2 * std::size_t{workers.count()},
                             [this](std::string text) { out_.put(text); });
  for (std::size_t k = 0; k < subsystems_; ++k) {
    PanelJob job;
    double panel_width = 0, panel_height = 0;
    kept_ = take_back(*drawings_, job.s);
    if (kept_) {
      job.y.resize(job.s.network.size());
      kept_ = drawings_->read(job.y.data(), job.y.size() * sizeof(double)) &&
              drawings_->read(&job.net_height, sizeof job.net_height) &&
              drawings_->read(&panel_width, sizeof panel_width) &&
              drawings_->read(&panel_height, sizeof panel_height);
    }
    if (!kept_) {
      drawn.finish();  // what was drawn before goes out
      return;
    }
    job.top = y;
    job.width = width;
    y += panel_height;
    width = std::max(width, panel_width);
    drawn.give([units, job = std::move(job)]() mutable {
      const Panel p(job.s, true, units, std::move(job.y), job.net_height);
      std::string panel;
      // About half a kilobyte a pipe: grown once or not at all.
      panel.reserve(640 * job.s.network.size() + 4096);
      Markup pm(panel);
      panel_at(pm, p, job.top, job.width);
      return panel;
    });
  }
  drawn.finish();
  text.clear();
  m.close().nl();
  out_.put(text);
}

}  // namespace nimbo::design
