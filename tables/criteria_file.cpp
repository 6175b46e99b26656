#include "tables/criteria_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "tables/table_parsing.hpp"

namespace nimbo::design {

namespace {

using namespace parsing;

// What a value is, as a message names it.
std::string kind_of(const Json& v) {
  switch (v.type) {
    case Json::Type::Null:
      return "null";
    case Json::Type::Bool:
      return v.text;
    case Json::Type::Number:
      return v.text;
    case Json::Type::String:
      return "the string " + shown(v.text);
    case Json::Type::Array:
      return "an array";
    case Json::Type::Object:
      return "an object";
  }
  return "";
}

class Criteria {
 public:
  explicit Criteria(CriteriaFile& file) : file_(file) {}

  void take(const std::string& key, const Json& v) {
    auto number = [&](CriteriaFile::Number& slot) {
      if (const auto x = limit(key, v)) slot = GivenCriterion<double>{*x, v.line};
    };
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
        return problem(v, key,
                       "needs an array of {\"diameter_in\": D, \"slope\": S}, not " + kind_of(v));
      if (auto steps = size_steps(key, v, "slope")) file_.min_slope = {std::move(*steps), v.line};
      return;
    }
    if (key == "max_reach_ft") {
      if (v.type == Json::Type::Number) {
        // One length at every size: the step's diameter never reached.
        if (const auto x = limit(key, v)) file_.max_reach_ft = {{{CriterionStep{1e9, *x}}}, v.line};
        return;
      }
      if (v.type != Json::Type::Array)
        return problem(v, key,
                       "needs a number, or an array of {\"diameter_in\": D, \"length_ft\": L}, "
                       "not " +
                           kind_of(v));
      if (auto steps = size_steps(key, v, "length_ft"))
        file_.max_reach_ft = {std::move(*steps), v.line};
      return;
    }
    if (key == "match_crowns") {
      if (v.type != Json::Type::Bool)
        return problem(v, key, "needs true or false, not " + kind_of(v));
      file_.match_crowns = {v.text == "true", v.line};
      return;
    }
    if (key == "near_critical_froude") {
      if (v.type != Json::Type::Array || v.items.size() != 2)
        return problem(v, key, "needs [low, high], two Froude numbers, not " + kind_of(v));
      const auto low = limit(key, v.items[0]);
      const auto high = limit(key, v.items[1]);
      if (!low || !high) return;
      if (*low > *high)
        return problem(
            v, key, "the low end " + v.items[0].text + " is above the high end " + v.items[1].text);
      file_.near_critical_froude = {{*low, *high}, v.line};
      return;
    }
    const std::vector<std::string_view> known(kCriteriaKeys.begin(), kCriteriaKeys.end());
    std::string message = "no such criterion";
    if (const std::string close = close_name(key, known); !close.empty())
      message += "; did you mean \"" + close + "\"?";
    problem(v, key, message);
  }

 private:
  void problem(const Json& v, std::string_view key, std::string message) {
    file_.problems.push_back({v.line, std::string(key), std::move(message)});
  }

  // A limit: a finite number, 0 or more.
  std::optional<double> limit(std::string_view key, const Json& v) {
    if (v.type != Json::Type::Number) {
      problem(v, key, "needs a number, not " + kind_of(v));
      return std::nullopt;
    }
    const double x = std::strtod(v.text.c_str(), nullptr);
    if (!std::isfinite(x)) {
      problem(v, key, v.text + " is out of range");
      return std::nullopt;
    }
    if (x < 0) {
      problem(v, key, "a limit may not be negative: " + v.text);
      return std::nullopt;
    }
    return x;
  }

  // The steps of an array of {"diameter_in": D, `value`: V}, D rising.
  std::optional<std::vector<CriterionStep>> size_steps(const std::string& key, const Json& v,
                                                       std::string_view value) {
    std::vector<CriterionStep> steps;
    const std::string shape = "{\"diameter_in\": D, \"" + std::string(value) +
                              "\": " + (value == "slope" ? "S" : "L") + "}";
    bool good = true;
    for (const Json& item : v.items) {
      if (item.type != Json::Type::Object) {
        problem(item, key, "each step must be " + shape + ", not " + kind_of(item));
        good = false;
        continue;
      }
      for (const std::string& k : item.keys) {
        if (k != "diameter_in" && k != value) {
          std::string message = "a step holds \"diameter_in\" and \"" + std::string(value) +
                                "\" only, not \"" + k + "\"";
          if (const std::string close = close_name(k, {"diameter_in", value}); !close.empty())
            message += "; did you mean \"" + close + "\"?";
          problem(*item.member(k), key, message);
          good = false;
        }
      }
      const Json* d = item.member("diameter_in");
      const Json* x = item.member(value);
      if (!d || !x) {
        problem(item, key, "each step must be " + shape);
        good = false;
        continue;
      }
      const auto dv = limit(key, *d);
      const auto xv = limit(key, *x);
      if (!dv || !xv) {
        good = false;
        continue;
      }
      if (!steps.empty() && !(*dv > steps.back().diameter_in)) {
        problem(*d, key,
                "the steps must be in ascending order of diameter, and " + d->text +
                    " in follows a larger or equal one");
        good = false;
        continue;
      }
      steps.push_back({*dv, *xv});
    }
    if (!good) return std::nullopt;
    return steps;
  }

  CriteriaFile& file_;
};

}  // namespace

CriteriaFile read_criteria_file(InputFile& file, int& read_error) {
  CriteriaFile out;
  ByteReader in(file);
  skip_bom(in);
  JsonReader reader(in);
  Json doc;
  const bool read = reader.read(doc);
  read_error = in.error();
  if (read_error != 0) return out;
  if (!read) {
    out.problems.push_back({reader.line(), "", reader.error()});
    return out;
  }
  if (doc.type != Json::Type::Object) {
    out.problems.push_back(
        {doc.line, "", "a criteria file is one JSON object of criteria, not " + kind_of(doc)});
    return out;
  }
  Criteria criteria(out);
  for (std::size_t k = 0; k < doc.keys.size(); ++k) {
    if (std::find(doc.repeated.begin(), doc.repeated.end(), k) != doc.repeated.end()) {
      out.problems.push_back({doc.values[k].line, doc.keys[k], "criterion given twice"});
      continue;
    }
    criteria.take(doc.keys[k], doc.values[k]);
  }
  return out;
}

CriteriaFile read_criteria_file(std::string_view bytes) {
  BytesInput input(bytes);
  int read_error = 0;
  return read_criteria_file(input, read_error);
}

}  // namespace nimbo::design
