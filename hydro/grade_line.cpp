#include "hydro/grade_line.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "hydro/partly_full.hpp"

namespace nimbo {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kG = kGradeLineGravity;
constexpr double kNone = -std::numeric_limits<double>::infinity();

// Where a profile comes within this angle of the normal depth's it is taken
// to have reached it: at most D/4 x 1e-5 ft of depth, 2.5e-5 ft in a 10 ft
// pipe.
constexpr double kNormalReached = 1e-5;

// The section at the angle theta the surface subtends at the centre, in a
// pipe of diameter D: y/D = sin^2(theta/4), A = D^2 (theta - sin theta)/8,
// top width D sin(theta/2).
double depth_at_angle(double theta, double D) {
  const double s = std::sin(theta / 4);
  return D * s * s;
}
double area_at_angle(double theta, double D) {
  return D * D * part_full_angle_minus_sine(theta) / 8;
}
// The same from a = theta - sin theta.
double area_from(double a, double D) { return D * D * a / 8; }

// The first moment of the flow area about the surface, A ybar, with
// a = theta/2: D^3 (3 sin a - sin^3 a - 3 a cos a)/24, by its series when
// shallow, where the three terms cancel to a^5.
double moment_at_angle(double theta, double D) {
  const double a = theta / 2;
  double m;
  if (a < 0.25) {
    const double a2 = a * a;
    m = a2 * a2 * a *
        (2.0 / 5 +
         a2 * (-11.0 / 105 +
               a2 * (17.0 / 1260 + a2 * (-461.0 / 415800 +
                                         a2 * (8303.0 / 129729600 - a2 * 24911.0 / 9081072000)))));
  } else {
    const double s = std::sin(a);
    m = 3 * s - s * s * s - 3 * a * std::cos(a);
  }
  return D * D * D * m / 24;
}

double full_area(double D) { return kPi * D * D / 4; }

// The critical angle: where Q^2 T = g A^3. ln(g A^3 / T) rises from -inf
// (empty) to +inf (full); Newton in ln theta, where a shallow section's
// power law is a straight line, kept inside a bracket.
double critical_angle(double Q, double D) {
  const double target = 2 * std::log(Q) - std::log(kG);
  double lo = 0, hi = 2 * kPi, t = kPi;
  for (int k = 0; k < 100; ++k) {
    const double s = std::sin(t / 2), c = std::cos(t / 2);
    const double A = area_at_angle(t, D), T = D * s;
    const double f = 3 * std::log(A) - std::log(T) - target;
    if (f == 0) break;
    (f < 0 ? lo : hi) = t;
    const double slope = 3 * (D * D * s * s / 4) / A - (D * c / 2) / T;  // d f / d theta
    double next = t * std::exp(-f / (slope * t));
    if (std::fabs(next - t) <= 1e-14 * t) break;  // before the bracket: next may round to t
    if (!(next > lo && next < hi)) next = (lo + hi) / 2;
    t = next;
  }
  return t;
}

double force_at_angle(double Q, double D, double theta) {
  return Q * Q / (kG * area_at_angle(theta, D)) + moment_at_angle(theta, D);
}

// A pressure head h (ft above the invert, h >= D): the full area with its
// centroid h - D/2 below the grade line.
double force_under_pressure(double Q, double D, double h) {
  const double A = full_area(D);
  return Q * Q / (kG * A) + A * (h - D / 2);
}

// What a pipe's profiles need: diameter, bed slope S0, flow, the flow as a
// fraction of capacity, and the angles of the normal and critical depths.
struct Pipe {
  double D, L, S0, Q, qn;
  double theta_n, theta_c;
  double full_friction;  // S0 qn^2: the friction slope flowing full
};

// Gauss-Legendre, four nodes on [-1, 1], and the inverse of the
// Vandermonde matrix of the nodes: the coefficients of the cubic through a
// panel's four values, which the panel keeps to find a depth at any
// distance without working the rate again.
constexpr int kNodes = 4;
constexpr std::array<double, kNodes> kNode = {-0.8611363115940526, -0.3399810435848563,
                                              0.3399810435848563, 0.8611363115940526};
constexpr std::array<double, kNodes> kWeight = {0.3478548451374538, 0.6521451548625461,
                                                0.6521451548625461, 0.3478548451374538};
using Matrix = std::array<std::array<double, kNodes>, kNodes>;
const Matrix kToCubic = [] {
  Matrix a{}, inv{};
  for (int i = 0; i < kNodes; ++i) {
    double p = 1;
    for (int j = 0; j < kNodes; ++j, p *= kNode[i]) a[i][j] = p;
    inv[i][i] = 1;
  }
  for (int c = 0; c < kNodes; ++c) {  // Gauss-Jordan; the nodes are distinct
    int pivot = c;
    for (int r = c + 1; r < kNodes; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    }
    std::swap(a[c], a[pivot]);
    std::swap(inv[c], inv[pivot]);
    const double d = a[c][c];
    for (int j = 0; j < kNodes; ++j) a[c][j] /= d, inv[c][j] /= d;
    for (int r = 0; r < kNodes; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      for (int j = 0; j < kNodes; ++j) a[r][j] -= f * a[c][j], inv[r][j] -= f * inv[c][j];
    }
  }
  return inv;
}();

// A free-surface profile of gradually varied flow, from a start angle
// travelled upstream (subcritical) or downstream (supercritical) towards
// the normal depth, or to the critical depth where a subcritical profile
// in a steep pipe meets it:
//   dy/dx = (S0 - Sf) / (1 - F^2)   (x downstream)
// Worked as the distance travelled against the variable
// t = -ln|theta - theta_n|, in which the approach to the normal depth, a
// logarithmic one, takes a steady distance per unit of t and the critical
// depth is an ordinary point (the rate there is 0): panels of Gauss-Legendre
// quadrature in t, each keeping the cubic of its rate. Fixed storage.
class Profile {
 public:
  static constexpr int kMaxPanels = 64;
  // Panel width in t; measured, tests/hydro/grade_line_test.cpp holds the
  // inlet surface to a profile worked in far finer steps.
  static constexpr double kWidth = 1.0;

  // From theta0 (dir -1 upstream, +1 downstream) until the distance
  // `reach` is covered or the end is met; to_critical ends a subcritical
  // profile at the critical depth.
  Profile(const Pipe& p, double theta0, int dir, bool to_critical, double reach)
      : p_(p), theta0_(theta0), dir_(dir), sigma_(theta0 >= p.theta_n ? 1 : -1) {
    const double gap = std::fabs(theta0 - p.theta_n);
    // A critical depth all but at the normal depth ends within 1e-12 of it.
    const double end_gap = to_critical ? std::max(p.theta_c - p.theta_n, 1e-12) : kNormalReached;
    if (!(gap > end_gap)) {  // starts at its end
      end_theta_ = theta0;
      return;
    }
    end_theta_ = to_critical ? p.theta_c : p.theta_n;
    const double t0 = -std::log(gap), t_end = -std::log(end_gap);
    int n = static_cast<int>(std::ceil((t_end - t0) / kWidth));
    n = std::clamp(n, 1, kMaxPanels);
    const double h = (t_end - t0) / n;
    for (int k = 0; k < n && length_ < reach; ++k) {
      Panel& pn = panel_[static_cast<std::size_t>(k)];
      pn.t = t0 + k * h;
      pn.h = h;
      pn.xi = length_;
      std::array<double, kNodes> r{};
      double sum = 0;
      for (int i = 0; i < kNodes; ++i) {
        r[i] = rate(pn.t + h / 2 * (kNode[i] + 1));
        sum += kWeight[i] * r[i];
      }
      for (int j = 0; j < kNodes; ++j) {
        double c = 0;
        for (int i = 0; i < kNodes; ++i) c += kToCubic[j][i] * r[i];
        pn.c[j] = c;
      }
      pn.len = h / 2 * sum;
      length_ += pn.len;
      count_ = k + 1;
    }
    ended_ = count_ == n;
  }

  // The distance covered: to the end, or past `reach` where it got there.
  double length() const { return length_; }

  // The angle at distance xi from the start. Beyond the end: the normal
  // depth's, or the critical depth's; beyond `reach`, where it stopped.
  // `refine` Newton steps on the quadrature: 0 where the panel's cubic
  // will do (finding a jump), 2 for a depth that is stored.
  double theta_at(double xi, int refine = 2) const {
    if (count_ == 0) return end_theta_;
    if (xi >= length_) {
      const Panel& last = panel_[static_cast<std::size_t>(count_ - 1)];
      return ended_ ? end_theta_ : theta_of(last.t + last.h);
    }
    if (xi <= 0) return theta0_;
    int lo = 0, hi = count_ - 1;  // the last panel starting at or before xi
    while (lo < hi) {
      const int mid = (lo + hi + 1) / 2;
      if (panel_[static_cast<std::size_t>(mid)].xi <= xi) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    const Panel& pn = panel_[static_cast<std::size_t>(lo)];
    double t = pn.t + pn.h / 2 * (solve(pn, xi - pn.xi) + 1);
    // The cubic's integral is good to a part in a thousand of the panel;
    // Newton on the quadrature itself takes it to the profile's own
    // accuracy where a depth is stored.
    for (int k = 0; k < refine; ++k) {
      const double b = pn.t, w = t - b;
      double sum = 0;
      for (int i = 0; i < kNodes; ++i) sum += kWeight[i] * rate(b + w / 2 * (kNode[i] + 1));
      const double r = rate(t);
      if (!(r > 0)) break;
      t = std::clamp(t - (pn.xi + w / 2 * sum - xi) / r, pn.t, pn.t + pn.h);
    }
    return theta_of(t);
  }

 private:
  struct Panel {
    double t = 0, h = 0, xi = 0, len = 0;
    std::array<double, kNodes> c{};  // rate(t) = sum c_j u^j, u in [-1, 1]
  };

  double theta_of(double t) const { return p_.theta_n + sigma_ * std::exp(-t); }

  // d xi / d t at t.
  double rate(double t) const {
    const double e = std::exp(-t);
    const double theta = p_.theta_n + sigma_ * e;
    const double D = p_.D, s = std::sin(theta / 2);
    // theta - sin theta once for the area and the flow ratio.
    const double a = part_full_angle_minus_sine(theta);
    const double A = area_from(a, D);
    const double froude2 = p_.Q * p_.Q * (D * s) / (kG * A * A * A);
    const double ratio = p_.qn / part_full_flow_ratio_at_angle(theta, a);
    const double drop = p_.S0 * (1 - ratio * ratio);  // S0 - Sf
    const double dxi_dtheta = dir_ * (1 - froude2) / drop * (D * s / 4);
    return dxi_dtheta * (-sigma_ * e);
  }

  // The u in [-1, 1] at which the panel's integral from its start is d.
  static double solve(const Panel& pn, double d) {
    double lo = -1, hi = 1;
    double u = std::clamp(2 * d / pn.len - 1, -1.0, 1.0);
    for (int k = 0; k < 50; ++k) {
      double integral = 0, value = 0, up = 1, um = 1;
      for (int j = 0; j < kNodes; ++j) {
        value += pn.c[j] * up;
        up *= u;
        um *= -1;
        integral += pn.c[j] * (up - um) / (j + 1);
      }
      const double f = pn.h / 2 * integral - d;
      if (f == 0) break;
      (f < 0 ? lo : hi) = u;
      double next = value > 0 ? u - f / (pn.h / 2 * value) : (lo + hi) / 2;
      if (!(next >= lo && next <= hi)) next = (lo + hi) / 2;
      if (std::fabs(next - u) < 1e-14) {
        u = next;
        break;
      }
      u = next;
    }
    return u;
  }

  const Pipe& p_;
  double theta0_, end_theta_ = 0;
  int dir_, sigma_;
  std::array<Panel, kMaxPanels> panel_;
  int count_ = 0;
  bool ended_ = false;  // built to its end, not stopped at `reach`
  double length_ = 0;
};

// One pipe's grade line, in double precision, before it is stored.
struct Grade {
  double hgl_up = 0, hgl_down = 0, depth_up = 0, depth_down = 0;
  double velocity_up = 0, velocity_down = 0;
  double critical = 0;
  std::optional<double> normal, froude, jump;
  GradeRegime regime = GradeRegime::Subcritical;
  bool surcharged = false;
};

// The velocity at a depth (or a pressure head) h above the invert.
double velocity_at(const Pipe& p, double h) {
  if (h >= p.D) return p.Q / full_area(p.D);
  return p.Q / area_at_angle(part_full_angle(h / p.D), p.D);
}

// A full pipe, under pressure from the higher of the outlet water surface
// and its crown, its grade line rising at the full friction slope, which
// is at least the bed slope: the surface stays above the crown.
void full_pipe(const Pipe& p, double z_down, double outlet_surface, Grade& g) {
  g.hgl_down = std::max(outlet_surface, z_down + p.D);
  g.hgl_up = g.hgl_down + p.full_friction * p.L;
  g.regime = GradeRegime::Pressurized;
}

// A mild pipe: the subcritical profile from the outlet surface, under
// pressure until the grade line, rising at the full friction slope (below
// the bed slope), meets the crown, then a free surface that tends to the
// normal depth and never goes below the critical depth.
void mild_pipe(const Pipe& p, double z_down, double outlet_surface, Grade& g) {
  g.hgl_down = outlet_surface;
  const double h = outlet_surface - z_down;
  double pressurized = 0;  // length under pressure from the outlet
  double theta0 = 2 * kPi;
  if (h >= p.D) {
    pressurized = (h - p.D) / (p.S0 - p.full_friction);
    if (pressurized >= p.L) {
      g.hgl_up = outlet_surface + p.full_friction * p.L;
      g.regime = GradeRegime::Pressurized;
      return;
    }
  } else {
    theta0 = part_full_angle(h / p.D);
  }
  const double free = p.L - pressurized;
  const Profile profile(p, theta0, -1, false, free);
  g.hgl_up = z_down + p.S0 * p.L + depth_at_angle(profile.theta_at(free), p.D);
}

// A steep pipe: critical depth at the inlet and the supercritical profile
// from it, unless the subcritical profile from a receiving surface above
// the outlet's critical depth reaches the inlet; where that profile meets
// the critical depth inside the pipe, the jump lies where the two
// profiles' specific forces are equal, inside the pipe or beyond its
// outlet.
void steep_pipe(const Pipe& p, double z_down, std::optional<double> receiving, Grade& g) {
  const double z_up = z_down + p.S0 * p.L;
  g.hgl_up = z_up + g.critical;
  g.regime = GradeRegime::Supercritical;
  const auto supercritical_outlet = [&] {
    const Profile down(p, p.theta_c, +1, false, p.L);
    g.hgl_down = z_down + depth_at_angle(down.theta_at(p.L), p.D);
  };
  if (!receiving || !(*receiving - z_down > g.critical)) {
    supercritical_outlet();
    return;
  }
  const double h = *receiving - z_down;
  const double drop = p.S0 - p.full_friction;  // the crown's rise over the grade line's
  const double pressurized = h > p.D ? (h - p.D) / drop : 0;
  if (pressurized >= p.L) {
    g.hgl_down = *receiving;
    g.hgl_up = *receiving + p.full_friction * p.L;
    g.regime = GradeRegime::Pressurized;
    return;
  }
  const double free = p.L - pressurized;
  const Profile back(p, h >= p.D ? 2 * kPi : part_full_angle(h / p.D), -1, true, free);
  if (back.length() >= free) {  // backed up to the inlet
    g.hgl_down = *receiving;
    g.hgl_up = z_up + depth_at_angle(back.theta_at(free), p.D);
    g.regime = GradeRegime::Subcritical;
    return;
  }
  // Specific forces at x ft below the inlet: the supercritical profile's,
  // and the subcritical one's from the outlet (under pressure near it).
  const Profile down(p, p.theta_c, +1, false, p.L);
  const auto super = [&](double x) { return force_at_angle(p.Q, p.D, down.theta_at(x, 0)); };
  const auto sub = [&](double x) {
    const double xi = p.L - x;
    if (h > p.D && xi <= pressurized) return force_under_pressure(p.Q, p.D, h - drop * xi);
    return force_at_angle(p.Q, p.D, back.theta_at(xi - pressurized, 0));
  };
  if (super(p.L) >= sub(p.L)) {  // the jump is swept out of the pipe
    g.hgl_down = z_down + depth_at_angle(down.theta_at(p.L), p.D);
    return;
  }
  // Where the backwater meets the critical depth its force is the least
  // there is, at most the supercritical one's; at the outlet it is more.
  double lo = p.L - pressurized - back.length(), hi = p.L;
  while (hi - lo > 1e-4) {
    const double mid = (lo + hi) / 2;
    (super(mid) >= sub(mid) ? lo : hi) = mid;
  }
  g.jump = (lo + hi) / 2;
  g.hgl_down = *receiving;
  g.regime = GradeRegime::Mixed;
}

Grade pipe_grade(const GradeLinePipe& in, double capacity, std::optional<double> receiving) {
  Pipe p{};
  p.D = in.diameter;
  p.L = in.length;
  p.S0 = (in.up_invert - in.down_invert) / in.length;
  p.Q = in.flow;
  p.qn = in.flow / capacity;
  p.full_friction = p.S0 * p.qn * p.qn;
  p.theta_c = critical_angle(p.Q, p.D);
  Grade g;
  g.critical = depth_at_angle(p.theta_c, p.D);
  const double floor = in.down_invert + (g.critical + p.D) / 2;
  const double outlet_surface = receiving ? std::max(*receiving, floor) : floor;
  if (p.qn >= 1) {
    full_pipe(p, in.down_invert, outlet_surface, g);
  } else {
    p.theta_n = in.normal && in.normal->flow_ratio == p.qn
                    ? in.normal->angle
                    : part_full_angle(normal_depth_ratio(p.qn).value_or(1));
    const double A = area_at_angle(p.theta_n, p.D), T = p.D * std::sin(p.theta_n / 2);
    g.normal = depth_at_angle(p.theta_n, p.D);
    g.froude = p.Q / A / std::sqrt(kG * A / T);
    if (p.theta_n > p.theta_c) {
      mild_pipe(p, in.down_invert, outlet_surface, g);
    } else {
      steep_pipe(p, in.down_invert, receiving, g);
    }
  }
  g.depth_up = g.hgl_up - in.up_invert;
  g.depth_down = g.hgl_down - in.down_invert;
  g.velocity_up = velocity_at(p, g.depth_up);
  g.velocity_down = velocity_at(p, g.depth_down);
  // Above the crown by more than rounding: a pipe at exactly its capacity
  // from an outlet at its crown runs with its surface at the crown.
  const double crown = p.D * (1 + 1e-9);
  g.surcharged = g.depth_up > crown || g.depth_down > crown;
  return g;
}

std::optional<GradeLineFault> check_pipe(const GradeLinePipe& p, int i, int count,
                                         double& capacity) {
  const auto bad = [](double v) { return !(v > 0) || !std::isfinite(v); };
  if (bad(p.diameter)) return GradeLineNoDiameter{i, p.diameter};
  if (bad(p.length)) return GradeLineNoLength{i, p.length};
  if (bad(p.up_invert - p.down_invert)) return GradeLineNoFall{i, p.up_invert, p.down_invert};
  capacity = p.full_capacity ? *p.full_capacity
                             : full_flow_capacity(p.roughness, p.diameter,
                                                  (p.up_invert - p.down_invert) / p.length);
  if (bad(capacity)) return GradeLineNoCapacity{i, capacity};
  if (!(p.loss_k >= 0) || !std::isfinite(p.loss_k)) return GradeLineNegativeLoss{i, p.loss_k};
  if (std::isinf(p.flow)) return GradeLineBadFlow{i, p.flow};
  if (p.tailwater && (!std::isfinite(*p.tailwater) || p.down != kToOutfall)) {
    return GradeLineBadTailwater{i};
  }
  if (p.down != kToOutfall && (p.down < 0 || p.down >= count)) {
    return GradeLineBadDownLink{i, p.down};
  }
  return std::nullopt;
}

PipeGrade stored(const Grade& g) {
  const auto f = [](double v) { return static_cast<float>(v); };
  const auto of = [&](const std::optional<double>& v) {
    return v ? std::optional<float>(f(*v)) : std::nullopt;
  };
  PipeGrade s;
  s.hgl_up = f(g.hgl_up);
  s.hgl_down = f(g.hgl_down);
  s.egl_up = f(g.hgl_up + g.velocity_up * g.velocity_up / (2 * kG));
  s.egl_down = f(g.hgl_down + g.velocity_down * g.velocity_down / (2 * kG));
  s.depth_up = f(g.depth_up);
  s.depth_down = f(g.depth_down);
  s.critical_depth = f(g.critical);
  s.normal_depth = of(g.normal);
  s.froude = of(g.froude);
  s.regime = g.regime;
  s.surcharged = g.surcharged;
  s.jump_station = of(g.jump);
  return s;
}

}  // namespace

Outcome<GradeLine, GradeLineFault> grade_line(std::span<const GradeLinePipe> pipes) {
  const int n = static_cast<int>(pipes.size());
  std::vector<double> capacity(pipes.size());
  for (int i = 0; i < n; ++i) {
    const std::optional<GradeLineFault> fault =
        check_pipe(pipes[static_cast<std::size_t>(i)], i, n, capacity[static_cast<std::size_t>(i)]);
    if (fault) return *fault;
  }
  GradeLine out;
  out.pipes.resize(pipes.size());
  out.manholes.resize(pipes.size());
  // The water surface of each pipe's upstream manhole, in double precision
  // for the pipes upstream; none (kNone) where its pipe has no flow.
  std::vector<double> surface(pipes.size(), kNone);
  enum : unsigned char { kWaiting, kOnWalk, kDone };
  std::vector<unsigned char> state(pipes.size(), kWaiting);
  std::vector<int> walk;
  walk.reserve(pipes.size());
  for (int i = 0; i < n; ++i) {
    // Down the links to a pipe already worked or an outfall, then back up
    // the walk: each pipe after the one it discharges into.
    for (int k = i; state[static_cast<std::size_t>(k)] == kWaiting;) {
      state[static_cast<std::size_t>(k)] = kOnWalk;
      walk.push_back(k);
      const int d = pipes[static_cast<std::size_t>(k)].down;
      if (d == kToOutfall) break;
      if (state[static_cast<std::size_t>(d)] == kOnWalk) return GradeLineClosedLoop{d};
      k = d;
    }
    for (; !walk.empty(); walk.pop_back()) {
      const int k = walk.back();
      const auto ku = static_cast<std::size_t>(k);
      state[ku] = kDone;
      const GradeLinePipe& p = pipes[ku];
      if (!(p.flow > 0)) continue;
      std::optional<double> receiving = p.tailwater;
      if (p.down != kToOutfall && surface[static_cast<std::size_t>(p.down)] != kNone) {
        receiving = surface[static_cast<std::size_t>(p.down)];
      }
      const Grade g = pipe_grade(p, capacity[ku], receiving);
      const PipeGrade s = stored(g);
      const double energy = g.hgl_up + g.velocity_up * g.velocity_up / (2 * kG);
      const double loss = p.loss_k * g.velocity_up * g.velocity_up / (2 * kG);
      surface[ku] = energy + loss;
      out.pipes[ku] = s;
      out.manholes[ku] = ManholeGrade{static_cast<float>(surface[ku]), static_cast<float>(energy),
                                      static_cast<float>(p.loss_k), static_cast<float>(loss)};
    }
  }
  return out;
}

double critical_depth(double Q, double D) { return depth_at_angle(critical_angle(Q, D), D); }

double specific_force(double Q, double D, double y) {
  if (y >= D) return force_under_pressure(Q, D, y);
  return force_at_angle(Q, D, part_full_angle(y / D));
}

}  // namespace nimbo
