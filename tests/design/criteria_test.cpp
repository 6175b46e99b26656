// The review criteria of a run: a --criteria file over the defaults, the
// options over the file, stated in the JSON (and given back as a file) and
// held by the check's grade line; a file that cannot be taken refuses the
// run before anything is written.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/review_criteria.hpp"
#include "tests/design/json_reader.hpp"
#include "tests/design/support.hpp"

namespace nimbo::design::testing {
namespace {

const std::string kReviewer =
    "{\n"
    "  \"min_velocity_fps\": 2.5,\n"
    "  \"max_velocity_fps\": 12,\n"
    "  \"min_tc_min\": 10,\n"
    "  \"min_slope\": [{\"diameter_in\": 12, \"slope\": 0.0022}, {\"diameter_in\": 24, "
    "\"slope\": 0.0008}],\n"
    "  \"min_freeboard_ft\": 1.5\n"
    "}\n";

ToolRun run_with(const std::map<std::string, std::string>& files, std::vector<std::string> args) {
  ToolRun t;
  t.fs.files["deck.dat"] = slurp(source("examples/example.dat"));
  for (const auto& [name, bytes] : files) t.fs.files[name] = bytes;
  args.push_back("deck.dat");
  t.run(args);
  return t;
}

// The "criteria" object of a run's JSON: each value's text (an array as
// its items' texts joined), and who set each.
struct Stated {
  std::map<std::string, std::string> values, set_by;
};
std::string text_of(const Json& v) {
  if (v.kind == Json::Kind::Bool) return v.boolean ? "true" : "false";
  if (v.kind == Json::Kind::Array) {
    std::string out = "[";
    for (const Json& item : v.items) out += (out.size() > 1 ? " " : "") + text_of(item);
    return out + "]";
  }
  if (v.kind == Json::Kind::Object) {
    std::string out = "{";
    for (const auto& [k, m] : v.members) out += (out.size() > 1 ? " " : "") + k + "=" + text_of(m);
    return out + "}";
  }
  return v.text;
}
Stated stated(const std::string& json) {
  const Json doc = JsonReader(json).document();
  Stated s;
  for (const auto& [k, v] : doc["criteria"]["values"].members) s.values[k] = text_of(v);
  for (const auto& [k, v] : doc["criteria"]["set_by"].members) s.set_by[k] = v.text;
  return s;
}

TEST(Criteria, TheDefaultsStandWhereNothingSetsThem) {
  ToolRun t = run_with({}, {"--report", "out.rpt", "--json", "out.json"});
  ASSERT_EQ(t.status, 0) << t.console.err;
  const Stated s = stated(t.file("out.json"));
  const std::map<std::string, std::string> want = {
      {"min_velocity_fps", "2"},
      {"max_velocity_fps", "15"},
      {"min_full_velocity_fps", "2"},
      {"min_slope", "[]"},
      {"min_diameter_in", "12"},
      {"max_reach_ft",
       "[{diameter_in=24 length_ft=300} {diameter_in=36 length_ft=400} {diameter_in=54 "
       "length_ft=500} {diameter_in=1e+09 length_ft=1000}]"},
      {"max_drop_ft", "2"},
      {"match_crowns", "true"},
      {"min_tc_min", "5"},
      {"near_critical_froude", "[0.9 1.1]"},
      {"min_freeboard_ft", "1"},
      {"min_cover_ft", "2"}};
  EXPECT_EQ(s.values, want);
  EXPECT_TRUE(s.set_by.empty());
}

TEST(Criteria, TheOptionsGoOverTheFileAndTheFileOverTheDefaults) {
  ToolRun t = run_with({{"review.json", kReviewer}},
                       {"--report", "out.rpt", "--json", "out.json", "--grade-line", "--criteria",
                        "review.json", "--velocity-range", "3,10", "--min-cover", "2.5"});
  ASSERT_EQ(t.status, 0) << t.console.err;
  const Stated s = stated(t.file("out.json"));
  EXPECT_EQ(s.values.at("min_velocity_fps"), "3");
  EXPECT_EQ(s.values.at("max_velocity_fps"), "10");
  EXPECT_EQ(s.values.at("min_tc_min"), "10");
  EXPECT_EQ(s.values.at("min_slope"),
            "[{diameter_in=12 slope=0.0022} {diameter_in=24 slope=0.0008}]");
  EXPECT_EQ(s.values.at("min_freeboard_ft"), "1.5");
  EXPECT_EQ(s.values.at("min_cover_ft"), "2.5");
  EXPECT_EQ(s.values.at("max_drop_ft"), "2");  // left to its default
  const std::map<std::string, std::string> by = {
      {"min_velocity_fps", "--velocity-range"},       {"max_velocity_fps", "--velocity-range"},
      {"min_slope", "--criteria review.json"},        {"min_tc_min", "--criteria review.json"},
      {"min_freeboard_ft", "--criteria review.json"}, {"min_cover_ft", "--min-cover"}};
  EXPECT_EQ(s.set_by, by);

  // --min-tc over the file's, in a check too (which writes no JSON: the
  // run is accepted, and the file's fault would have refused it). In a
  // design run it is also the method's floor, which writes no report.
  ToolRun c = run_with({{"review.json", kReviewer}},
                       {"--check", "--criteria", "review.json", "--min-tc", "7"});
  EXPECT_EQ(c.status, 0) << c.console.err;
  ToolRun j = run_with({{"review.json", kReviewer}},
                       {"--json", "out.json", "--criteria", "review.json", "--min-tc", "7"});
  EXPECT_EQ(stated(j.file("out.json")).values.at("min_tc_min"), "7");
  EXPECT_EQ(stated(j.file("out.json")).set_by.at("min_tc_min"), "--min-tc");
}

TEST(Criteria, TheJsonsValuesGoBackAsACriteriaFile) {
  ToolRun first = run_with({{"review.json", kReviewer}},
                           {"--report", "out.rpt", "--json", "out.json", "--criteria",
                            "review.json", "--velocity-range", "3,10"});
  ASSERT_EQ(first.status, 0) << first.console.err;
  // The "values" object cut out of the document as it was written
  // (compact: no blank after a colon or a comma).
  const std::string& json = first.file("out.json");
  const std::size_t at = json.find("\"values\":") + 9;
  const std::size_t end = json.find("},\"set_by\"", at) + 1;
  ASSERT_LT(at, end);
  ToolRun again =
      run_with({{"again.json", json.substr(at, end - at)}},
               {"--report", "out.rpt", "--json", "out.json", "--criteria", "again.json"});
  ASSERT_EQ(again.status, 0) << again.console.err;
  const Stated a = stated(first.file("out.json")), b = stated(again.file("out.json"));
  EXPECT_EQ(a.values, b.values);
  EXPECT_EQ(b.set_by.size(), b.values.size());  // every one now set by the file
  for (const auto& [key, by] : b.set_by) EXPECT_EQ(by, "--criteria again.json") << key;
}

TEST(Criteria, AFileThatCannotBeTakenRefusesTheRunBeforeAnythingIsWritten) {
  struct Case {
    std::string file;
    std::vector<std::string> options;
    std::string err;
  };
  const Case cases[] = {
      {"{\n  \"max_velocity_fps\": -12,\n  \"min_slop\": []\n}\n",
       {},
       "nimbo-design: c.json:2:max_velocity_fps: a limit may not be negative: -12\n"
       "nimbo-design: c.json:3:min_slop: no such criterion; did you mean \"min_slope\"?\n"
       "nimbo-design: 2 faults; nothing written\n"},
      // The least above the greatest, one of them the default.
      {"{\"min_velocity_fps\": 16}",
       {},
       "nimbo-design: c.json:1:min_velocity_fps: the least velocity, 16 ft/s, is above the "
       "greatest, 15 ft/s (the default)\nnimbo-design: 1 fault; nothing written\n"},
      {"{\"min_velocity_fps\": 9,\n \"max_velocity_fps\": 8}",
       {},
       "nimbo-design: c.json:1:min_velocity_fps: the least velocity, 9 ft/s, is above the "
       "greatest, 8 ft/s\nnimbo-design: 1 fault; nothing written\n"},
      {"not json",
       {},
       "nimbo-design: c.json:1: not a JSON value\n"
       "nimbo-design: 1 fault; nothing written\n"},
      {"",
       {"--criteria", "missing.json"},
       "nimbo-design: missing.json: No such file or directory\n"
       "nimbo-design: 1 fault; nothing written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> options = c.options;
    if (options.empty()) options = {"--criteria", "c.json"};
    for (const bool check : {false, true}) {
      std::vector<std::string> args = options;
      if (check) {
        args.insert(args.begin(), {"--check", "--json"});
      } else {
        args.insert(args.begin(),
                    {"--report", "out.rpt", "--json", "out.json", "--html", "o.html"});
      }
      ToolRun t = run_with({{"c.json", c.file}}, args);
      EXPECT_EQ(t.status, 2) << (check ? "check" : "design");
      EXPECT_EQ(t.console.err, c.err) << (check ? "check" : "design");
      EXPECT_EQ(t.console.out, "");
      EXPECT_EQ(
          t.fs.files.count("out.rpt") + t.fs.files.count("out.json") + t.fs.files.count("o.html"),
          0u);
    }
  }
  // The options, which set both velocities, take the file's least over
  // the default greatest.
  ToolRun t = run_with({{"c.json", "{\"min_velocity_fps\": 16}"}},
                       {"--check", "--criteria", "c.json", "--velocity-range", "3,20"});
  EXPECT_EQ(t.status, 0) << t.console.err;
}

TEST(Criteria, NoOutputMayBeTheCriteriaFile) {
  ToolRun t = run_with({{"c.json", kReviewer}},
                       {"--report", "out.rpt", "--json", "c.json", "--criteria", "c.json"});
  EXPECT_EQ(t.status, 2);
  EXPECT_NE(t.console.err.find("c.json"), std::string::npos) << t.console.err;
  EXPECT_EQ(t.file("c.json"), kReviewer);
}

// Under --units si the criteria go in and out in SI: the file's SI keys
// and the options' metres and m/s are the US values in force, the JSON
// states them under the SI keys in SI, and that JSON read back as an SI
// criteria file gives the same criteria.
const std::string kSiReviewer =
    "{\n"
    "  \"min_velocity_mps\": 0.75,\n"
    "  \"min_diameter_mm\": 375,\n"
    "  \"max_reach_m\": [{\"diameter_mm\": 600, \"length_m\": 90}, {\"diameter_mm\": 1e9, "
    "\"length_m\": 150}],\n"
    "  \"min_slope\": [{\"diameter_mm\": 300, \"slope\": 0.0022}],\n"
    "  \"min_freeboard_m\": 0.45\n"
    "}\n";

TEST(SiCriteria, TheFileAndTheOptionsAreReadInSiAndTheJsonStatesThemSo) {
  ToolRun t =
      run_with({{"review.json", kSiReviewer}},
               {"--units", "si", "--grade-line", "--report", "out.rpt", "--json", "out.json",
                "--criteria", "review.json", "--min-cover", "0.6", "--velocity-range", "0.9,3"});
  ASSERT_EQ(t.status, 0) << t.console.err;
  const Stated s = stated(t.file("out.json"));
  const std::map<std::string, std::string> want = {
      {"min_velocity_mps", "0.9"},
      {"max_velocity_mps", "3"},
      {"min_full_velocity_mps", "0.6096"},  // the default 2 ft/s
      {"min_slope", "[{diameter_mm=300 slope=0.0022}]"},
      {"min_diameter_mm", "375"},
      {"max_reach_m", "[{diameter_mm=600 length_m=90} {diameter_mm=1e+09 length_m=150}]"},
      {"max_drop_m", "0.6096"},
      {"match_crowns", "true"},
      {"min_tc_min", "5"},
      {"near_critical_froude", "[0.9 1.1]"},
      {"min_freeboard_m", "0.45"},
      {"min_cover_m", "0.6"}};
  EXPECT_EQ(s.values, want);
  const std::map<std::string, std::string> by = {{"min_velocity_mps", "--velocity-range"},
                                                 {"max_velocity_mps", "--velocity-range"},
                                                 {"min_slope", "--criteria review.json"},
                                                 {"min_diameter_mm", "--criteria review.json"},
                                                 {"max_reach_m", "--criteria review.json"},
                                                 {"min_freeboard_m", "--criteria review.json"},
                                                 {"min_cover_m", "--min-cover"}};
  EXPECT_EQ(s.set_by, by);

  // The same values read back as an SI criteria file: the same criteria,
  // every one now set by the file.
  const std::string& json = t.file("out.json");
  const std::size_t at = json.find("\"values\":") + 9;
  const std::size_t end = json.find("},\"set_by\"", at) + 1;
  ASSERT_LT(at, end);
  ToolRun again = run_with(
      {{"again.json", json.substr(at, end - at)}},
      {"--units", "si", "--report", "out.rpt", "--json", "out.json", "--criteria", "again.json"});
  ASSERT_EQ(again.status, 0) << again.console.err;
  const Stated b = stated(again.file("out.json"));
  EXPECT_EQ(b.values, s.values);
  EXPECT_EQ(b.set_by.size(), b.values.size());

  // The SI keys are refused in US units.
  ToolRun us = run_with(
      {{"again.json", json.substr(at, end - at)}},
      {"--units", "us", "--report", "out.rpt", "--json", "out.json", "--criteria", "again.json"});
  EXPECT_EQ(us.status, 2);
}

// The options' SI values are the US values in force: each converted once
// from its text, worked out by hand, exact where the SI figure is a US
// one's exact product; and the JSON states them back as given.
TEST(SiCriteria, TheOptionsInSiAreTheUsValuesInForce) {
  const std::vector<std::string> args = {
      "--units",    "si",          "--grade-line", "--report",        "out.rpt", "--json",
      "out.json",   "--min-cover", "0.6",          "--min-freeboard", "0.3048",  "--velocity-range",
      "0.6,3.6576", "deck.dat"};
  const ParsedOptions parsed = parse_options(args);
  ASSERT_EQ(parsed.error, "");
  nimbo::testing::MemoryFileSystem fs;
  const CriteriaRead read = review_criteria(parsed.options, fs);
  ASSERT_TRUE(read.faults.empty());
  const ReviewCriteria& v = read.in_force.values;
  EXPECT_NEAR(v.min_cover_ft, 1.9685039370, 1e-10);  // 0.6 m
  EXPECT_EQ(v.min_freeboard_ft, 1.0);                // 0.3048 m
  EXPECT_NEAR(v.min_velocity_fps, 1.9685039370, 1e-10);
  EXPECT_EQ(v.max_velocity_fps, 12.0);  // 3.6576 m/s
  // In US units the same texts are feet and ft/s.
  std::vector<std::string> us_args(args.begin() + 2, args.end());
  const CriteriaRead us = review_criteria(parse_options(us_args).options, fs);
  EXPECT_EQ(us.in_force.values.min_cover_ft, 0.6);
  EXPECT_EQ(us.in_force.values.max_velocity_fps, 3.6576);

  std::vector<std::string> run_args(args.begin(), args.end() - 1);
  ToolRun t = run_with({}, run_args);
  ASSERT_EQ(t.status, 0) << t.console.err;
  const Stated s = stated(t.file("out.json"));
  EXPECT_EQ(s.values.at("min_cover_m"), "0.6");
  EXPECT_EQ(s.values.at("min_freeboard_m"), "0.3048");
  EXPECT_EQ(s.values.at("min_velocity_mps"), "0.6");
  EXPECT_EQ(s.values.at("max_velocity_mps"), "3.6576");
}

TEST(SiCriteria, AUsFileOrAnSiFaultRefusesTheRunInSiTerms) {
  struct Case {
    std::string file;
    std::string err;
  };
  const Case cases[] = {
      {"{\"min_cover_ft\": 2}",
       "nimbo-design: c.json:1:min_cover_ft: a US key under --units si; the file is read in SI: "
       "name it \"min_cover_m\", or give --units us\n"
       "nimbo-design: 1 fault; nothing written\n"},
      // The least above the default greatest (15 ft/s), told in m/s.
      {"{\"min_velocity_mps\": 5}",
       "nimbo-design: c.json:1:min_velocity_mps: the least velocity, 5 m/s, is above the "
       "greatest, 4.572 m/s (the default)\nnimbo-design: 1 fault; nothing written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ToolRun t = run_with({{"c.json", c.file}}, {"--units", "si", "--report", "out.rpt", "--json",
                                                "out.json", "--criteria", "c.json"});
    EXPECT_EQ(t.status, 2);
    EXPECT_EQ(t.console.err, c.err);
    EXPECT_EQ(t.fs.files.count("out.json"), 0u);
  }
  const std::pair<std::vector<std::string>, std::string> options[] = {
      {{"--velocity-range", "3,x"}, "two numbers of 0 or more (m/s), not 3,x"},
      {{"--velocity-range", "0,1e308"}, "--velocity-range 0,1e308: out of range"},
      {{"--grade-line", "--min-cover", "1e308"}, "--min-cover 1e308 m is out of range"},
  };
  for (const auto& [given, err] : options) {
    std::vector<std::string> args = {"--units", "si", "--json", "out.json", "--report", "out.rpt"};
    args.insert(args.end(), given.begin(), given.end());
    ToolRun t = run_with({}, args);
    EXPECT_EQ(t.status, 2);
    EXPECT_NE(t.console.err.find(err), std::string::npos) << t.console.err;
  }
}

// The check's grade line holds the manholes to the criteria in force: the
// file's cover, or the option's over it.
TEST(Criteria, TheCheckHoldsTheGradeLineToTheCriteriaInForce) {
  const std::map<std::string, std::string> files = {
      {"rims.csv", slurp(source("examples/manholes.csv"))},
      {"low.json", "{\"min_cover_ft\": 0.5}"},
      {"high.json", "{\"min_cover_ft\": 0.95, \"min_freeboard_ft\": 0}"}};
  const std::vector<std::string> grade = {"--check", "--manholes",        "rims.csv",
                                          "--storm", "formula:25,0.2,10", "--storm-return-period",
                                          "10"};
  auto covers = [&](std::vector<std::string> more) {
    std::vector<std::string> args = grade;
    args.insert(args.end(), more.begin(), more.end());
    ToolRun t = run_with(files, args);
    EXPECT_EQ(t.status, 0) << t.console.err;
    std::string found;
    for (const std::string& line : lines_of(t.console.out))
      if (line.find(": cover ") != std::string::npos)
        found += line.substr(line.find("manhole")) + "\n";
    return found;
  };
  const std::string at_default = covers({});
  EXPECT_EQ(at_default,
            "manhole 14 (subsystem 2): cover 0.90 ft over the crown at 99.60 ft, below the 2.00 "
            "ft asked\n");
  EXPECT_EQ(covers({"--criteria", "low.json"}), "");
  EXPECT_EQ(covers({"--criteria", "high.json"}),
            "manhole 14 (subsystem 2): cover 0.90 ft over the crown at 99.60 ft, below the 0.95 "
            "ft asked\n");
  EXPECT_EQ(covers({"--criteria", "low.json", "--min-cover", "2"}), at_default);
}

}  // namespace
}  // namespace nimbo::design::testing
