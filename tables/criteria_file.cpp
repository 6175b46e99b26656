/*
 * Reads a JSON object of limits into a CriteriaFile held in US units, whichever units the file is
 * written in. read_criteria_file() parses the object and hands its keys one by one to
 * Criteria::take(), which finds the US name of the key, checks the value and fills the slot of
 * that name. A refused value adds to the file's problems and reading goes on, so one pass can
 * gather several. A refused criterion leaves its slot as empty as an absent one, so a caller has
 * to look at the problems too.
 */
#include "tables/criteria_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "tables/table_parsing.hpp"

namespace nimbo::design {

namespace {

using namespace parsing;

// Writes straight into the CriteriaFile it was given, by reference, so it must not outlive it.
class Criteria {
 public:
  Criteria(CriteriaFile& file, Units units) : file_(file), units_(units) {}

  // `given` is the key as the file spells it, kept for the problems; `key` is its US name, which
  // alone chooses the slot.
  void take(const std::string& given, const Json& v) {
    const std::string_view key = us_criterion_key(given, units_);
    if (key.empty()) return unknown(given, v);
    // The factor from the file's units to the run's.
    const auto at = std::find(kCriteriaKeys.begin(), kCriteriaKeys.end(), key);
    // The quantities stand in the order of kCriteriaKeys, so a key's place in one list is its
    // index in the other. The place is not tested against the end: a name us_criterion_key()
    // returns must be in that list.
    const si::Quantity q =
        si_ ? kCriteriaQuantities[std::size_t(at - kCriteriaKeys.begin())] : si::Quantity::none;
    auto number = [&](CriteriaFile::Number& slot) {
      if (const auto x = limit(given, v, q)) slot = GivenCriterion<double>{*x, v.line};
    };
    const std::string diameter(step_diameter_key(units_)), length(step_length_key(units_));
    if (key == "min_velocity_fps") return number(file_.min_velocity_fps);
    if (key == "max_velocity_fps") return number(file_.max_velocity_fps);
    if (key == "min_full_velocity_fps") return number(file_.min_full_velocity_fps);
    if (key == "min_diameter_in") return number(file_.min_diameter_in);
    if (key == "max_drop_ft") return number(file_.max_drop_ft);
    if (key == "min_tc_min") return number(file_.min_tc_min);
    if (key == "min_freeboard_ft") return number(file_.min_freeboard_ft);
    if (key == "min_cover_ft") return number(file_.min_cover_ft);
    if (key == "min_slope") {
      if (v.type != Json::Type::Array)
        return problem(
            v, given,
            "needs an array of {\"" + diameter + "\": D, \"slope\": S}, not " + kind_of(v));
      // A slope is a ratio, the same in both units, so only the steps' diameters are converted. An
      // empty array still fills the slot, with no steps, which differs from the key being absent.
      if (auto steps = size_steps(given, v, "slope", si::Quantity::none))
        file_.min_slope = {std::move(*steps), v.line};
      return;
    }
    if (key == "max_reach_ft") {
      if (v.type == Json::Type::Number) {
        // One length at every size: the step's diameter never reached.
        if (const auto x = limit(given, v, q))
          file_.max_reach_ft = {{{CriterionStep{1e9, *x}}}, v.line};
        return;
      }
      if (v.type != Json::Type::Array)
        return problem(v, given,
                       "needs a number, or an array of {\"" + diameter + "\": D, \"" + length +
                           "\": L}, not " + kind_of(v));
      if (auto steps = size_steps(given, v, length, q))
        file_.max_reach_ft = {std::move(*steps), v.line};
      return;
    }
    if (key == "match_crowns") {
      if (v.type != Json::Type::Bool)
        return problem(v, given, "needs true or false, not " + kind_of(v));
      file_.match_crowns = {v.text == "true", v.line};
      return;
    }
    if (key == "near_critical_froude") {
      if (v.type != Json::Type::Array || v.items.size() != 2)
        return problem(v, given, "needs [low, high], two Froude numbers, not " + kind_of(v));
      // Both ends are read before either is judged, so two bad ends give two problems. Froude
      // numbers have no unit, hence no quantity.
      const auto low = limit(given, v.items[0]);
      const auto high = limit(given, v.items[1]);
      if (!low || !high) return;
      // Equal ends pass: [0.8, 0.8] is taken, [1.2, 0.8] refused.
      if (*low > *high)
        return problem(
            v, given,
            "the low end " + v.items[0].text + " is above the high end " + v.items[1].text);
      file_.near_critical_froude = {{*low, *high}, v.line};
      return;
    }
  }

 private:
  // A key of no criterion: of the other units', or none at all.
  void unknown(const std::string& given, const Json& v) {
    // The other units are tried before a close spelling, so max_drop_m in a file read in US units
    // is answered with max_drop_ft. This too needs the key lists of both units to run in one
    // order.
    const Units other = si_ ? Units::us : Units::si;
    if (const std::string_view us = us_criterion_key(given, other); !us.empty()) {
      const auto at = std::find(kCriteriaKeys.begin(), kCriteriaKeys.end(), us);
      const std::string_view own = criteria_keys(units_)[std::size_t(at - kCriteriaKeys.begin())];
      return problem(v, given,
                     si_ ? "a US key under --units si; the file is read in SI: name it \"" +
                               std::string(own) + "\", or give --units us"
                         : "an SI key, and the file is read in US units: give --units si, or "
                           "name it \"" +
                               std::string(own) + "\"");
    }
    const auto& keys = criteria_keys(units_);
    const std::vector<std::string_view> known(keys.begin(), keys.end());
    std::string message = "no such criterion";
    if (const std::string close = close_name(given, known); !close.empty())
      message += "; did you mean \"" + close + "\"?";
    problem(v, given, message);
  }

  void problem(const Json& v, std::string_view key, std::string message) {
    file_.problems.push_back({v.line, std::string(key), std::move(message)});
  }

  // A limit: a finite number, 0 or more; of `q` in SI, the run's value
  // of it (converted once from its text), finite too.
  std::optional<double> limit(std::string_view key, const Json& v,
                              si::Quantity q = si::Quantity::none) {
    if (v.type != Json::Type::Number) {
      problem(v, key, "needs a number, not " + kind_of(v));
      return std::nullopt;
    }
    const double x =
        q == si::Quantity::none ? std::strtod(v.text.c_str(), nullptr) : si::us_double(v.text, q);
    // Tested as converted and as written. 1e999 is already infinite as text, while 1e308 m is
    // finite until its division by 0.3048 overflows.
    if (!std::isfinite(x) || !std::isfinite(std::strtod(v.text.c_str(), nullptr))) {
      problem(v, key, v.text + " is out of range");
      return std::nullopt;
    }
    if (x < 0) {
      problem(v, key, "a limit may not be negative: " + v.text);
      return std::nullopt;
    }
    return x;
  }

  // The steps of an array of {"diameter_in": D, `value`: V}, D rising
  // (diameter_mm in SI), each V a value of `q`.
  std::optional<std::vector<CriterionStep>> size_steps(const std::string& key, const Json& v,
                                                       std::string_view value, si::Quantity q) {
    std::vector<CriterionStep> steps;
    const std::string diameter(step_diameter_key(units_));
    const std::string shape = "{\"" + diameter + "\": D, \"" + std::string(value) +
                              "\": " + (value == "slope" ? "S" : "L") + "}";
    // Cleared at a fault and not set again; the loop goes on only to gather the faults of the
    // later steps.
    bool good = true;
    for (const Json& item : v.items) {
      if (item.type != Json::Type::Object) {
        problem(item, key, "each step must be " + shape + ", not " + kind_of(item));
        good = false;
        continue;
      }
      // An unknown member spoils the list but does not end the step: its two values are still
      // checked, and the step still counts for the order of those after it.
      for (const std::string& k : item.keys) {
        if (k != diameter && k != value) {
          std::string message = "a step holds \"" + diameter + "\" and \"" + std::string(value) +
                                "\" only, not \"" + k + "\"";
          if (const std::string close = close_name(k, {diameter, value}); !close.empty())
            message += "; did you mean \"" + close + "\"?";
          problem(*item.member(k), key, message);
          good = false;
        }
      }
      const Json* d = item.member(diameter);
      const Json* x = item.member(value);
      if (!d || !x) {
        problem(item, key, "each step must be " + shape);
        good = false;
        continue;
      }
      // Held in the run's units: the order is the file's, as the SI
      // diameters keep the order of their quotients.
      const auto dv = limit(key, *d, si_ ? si::Quantity::diameter : si::Quantity::none);
      const auto xv = limit(key, *x, q);
      if (!dv || !xv) {
        good = false;
        continue;
      }
      // Compared with the last step kept, not the last one read: in 8, 12, 10, 11 both 10 and 11
      // are refused, each against 12. An equal diameter is refused as well.
      if (!steps.empty() && !(*dv > steps.back().diameter_in)) {
        problem(*d, key,
                "the steps must be in ascending order of diameter, and " + d->text +
                    (si_ ? " mm" : " in") + " follows a larger or equal one");
        good = false;
        continue;
      }
      steps.push_back({*dv, *xv});
    }
    // One bad step drops the whole list, so no limit is held with a size missing from it.
    if (!good) return std::nullopt;
    return steps;
  }

  CriteriaFile& file_;
  Units units_;
  // Initialized from units_, so it must stay declared after it.
  bool si_ = units_ == Units::si;
};

}  // namespace

CriteriaFile read_criteria_file(InputFile& file, int& read_error, Units units) {
  CriteriaFile out;
  Json doc;
  // On a failure the result goes back with no criterion filled, only what the reader put in its
  // problems.
  if (!read_json_object(file, read_error, "a criteria file is one JSON object of criteria", doc,
                        out.problems))
    return out;
  Criteria criteria(out, units);
  for (std::size_t k = 0; k < doc.keys.size(); ++k) {
    // `repeated` holds positions in doc.keys. A key at such a position is reported and not taken,
    // so it cannot overwrite a value already held.
    if (std::find(doc.repeated.begin(), doc.repeated.end(), k) != doc.repeated.end()) {
      out.problems.push_back({doc.values[k].line, doc.keys[k], "criterion given twice"});
      continue;
    }
    criteria.take(doc.keys[k], doc.values[k]);
  }
  return out;
}

CriteriaFile read_criteria_file(std::string_view bytes, Units units) {
  BytesInput input(bytes);
  int read_error = 0;
  return read_criteria_file(input, read_error, units);
}

}  // namespace nimbo::design
