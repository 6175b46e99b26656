// The criteria file: every key read into its criterion with the line it
// stands on, and each kind of fault placed at its line and key with a
// message that says what was wanted.
#include "tables/criteria_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace nimbo::design {
namespace {

std::string problems_of(const CriteriaFile& f) {
  std::string out;
  for (const TableProblem& p : f.problems)
    out += std::to_string(p.row) + ":" + p.column + ": " + p.message + "\n";
  return out;
}

std::string steps_of(const std::vector<CriterionStep>& steps) {
  std::string out;
  for (const CriterionStep& s : steps)
    out += std::to_string(s.diameter_in) + "=" + std::to_string(s.value) + ";";
  return out;
}

TEST(CriteriaFile, TheExampleGivesEveryCriterionItNamesAtItsLine) {
  std::ifstream in(std::string(NIMBO_SOURCE_DIR) + "/examples/criteria.json", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const CriteriaFile f = read_criteria_file(bytes.str());
  ASSERT_EQ(problems_of(f), "");
  ASSERT_TRUE(f.min_velocity_fps && f.max_velocity_fps && f.min_slope && f.min_diameter_in);
  EXPECT_EQ(f.min_velocity_fps->value, 2.5);
  EXPECT_EQ(f.min_velocity_fps->line, 2);
  EXPECT_EQ(f.max_velocity_fps->value, 12);
  EXPECT_EQ(steps_of(f.min_slope->value),
            steps_of({{12, 0.0022}, {15, 0.0015}, {18, 0.0012}, {24, 0.0008}}));
  EXPECT_EQ(f.min_slope->line, 4);
  EXPECT_EQ(f.min_diameter_in->value, 15);
  // A single reach is one step that holds at every size.
  ASSERT_TRUE(f.max_reach_ft);
  EXPECT_EQ(steps_of(f.max_reach_ft->value), steps_of({{1e9, 400}}));
  ASSERT_TRUE(f.match_crowns && f.min_tc_min && f.min_freeboard_ft);
  EXPECT_TRUE(f.match_crowns->value);
  EXPECT_EQ(f.min_tc_min->value, 10);
  EXPECT_EQ(f.min_freeboard_ft->value, 1.5);
  // What the file leaves out is not given.
  EXPECT_FALSE(f.min_full_velocity_fps || f.max_drop_ft || f.near_critical_froude ||
               f.min_cover_ft);
}

TEST(CriteriaFile, TheOtherShapesAreRead) {
  const CriteriaFile f = read_criteria_file(
      "\xEF\xBB\xBF{\"near_critical_froude\": [0.8, 1.25], \"match_crowns\": false,\n"
      " \"max_reach_ft\": [{\"length_ft\": 350, \"diameter_in\": 24},\n"
      "                  {\"diameter_in\": 48, \"length_ft\": 600}],\n"
      " \"min_slope\": [], \"max_drop_ft\": 0, \"min_cover_ft\": 3e0}");
  ASSERT_EQ(problems_of(f), "");
  ASSERT_TRUE(f.near_critical_froude && f.match_crowns && f.max_reach_ft && f.min_slope);
  EXPECT_EQ(f.near_critical_froude->value[0], 0.8);
  EXPECT_EQ(f.near_critical_froude->value[1], 1.25);
  EXPECT_FALSE(f.match_crowns->value);
  EXPECT_EQ(steps_of(f.max_reach_ft->value), steps_of({{24, 350}, {48, 600}}));
  EXPECT_TRUE(f.min_slope->value.empty());  // [] is none
  ASSERT_TRUE(f.max_drop_ft && f.min_cover_ft);
  EXPECT_EQ(f.max_drop_ft->value, 0);
  EXPECT_EQ(f.min_cover_ft->value, 3);
  EXPECT_EQ(f.min_cover_ft->line, 4);
}

TEST(CriteriaFile, EachFaultIsPlacedAtItsLineAndKey) {
  const std::pair<std::string, std::string> cases[] = {
      // Keys of no criterion, with the one they come close to.
      {"{\"min_slop\": []}", "1:min_slop: no such criterion; did you mean \"min_slope\"?\n"},
      {"{\"Min_Cover_Ft\": 2}",
       "1:Min_Cover_Ft: no such criterion; did you mean \"min_cover_ft\"?\n"},
      {"{\n\"colour\": 2}", "2:colour: no such criterion\n"},
      // Values of the wrong kind.
      {"{\"max_drop_ft\": \"2\"}", "1:max_drop_ft: needs a number, not the string \"2\"\n"},
      {"{\"min_tc_min\": null}", "1:min_tc_min: needs a number, not null\n"},
      {"{\"match_crowns\": \"yes\"}",
       "1:match_crowns: needs true or false, not the string \"yes\"\n"},
      {"{\"match_crowns\": 1}", "1:match_crowns: needs true or false, not 1\n"},
      {"{\"max_reach_ft\": {\"diameter_in\": 24}}",
       "1:max_reach_ft: needs a number, or an array of {\"diameter_in\": D, \"length_ft\": L}, "
       "not an object\n"},
      {"{\"min_slope\": 0.002}",
       "1:min_slope: needs an array of {\"diameter_in\": D, \"slope\": S}, not 0.002\n"},
      {"{\"near_critical_froude\": [0.9]}",
       "1:near_critical_froude: needs [low, high], two Froude numbers, not an array\n"},
      {"{\"near_critical_froude\": [0.9, true]}",
       "1:near_critical_froude: needs a number, not true\n"},
      // Limits out of their range, and the least above the greatest.
      {"{\"min_velocity_fps\": -2.5}", "1:min_velocity_fps: a limit may not be negative: -2.5\n"},
      {"{\"max_velocity_fps\": 1e999}", "1:max_velocity_fps: 1e999 is out of range\n"},
      {"{\"near_critical_froude\": [1.1, 0.9]}",
       "1:near_critical_froude: the low end 1.1 is above the high end 0.9\n"},
      // Steps: each an object of its two keys, diameters rising.
      {"{\"max_reach_ft\": [{\"diameter_in\": 36, \"length_ft\": 400},\n"
       "                  {\"diameter_in\": 24, \"length_ft\": 300}]}",
       "2:max_reach_ft: the steps must be in ascending order of diameter, and 24 in follows a "
       "larger or equal one\n"},
      {"{\"min_slope\": [{\"diameter_in\": 12, \"slope\": 0.002},\n"
       "               {\"diameter_in\": 12, \"slope\": 0.001}]}",
       "2:min_slope: the steps must be in ascending order of diameter, and 12 in follows a "
       "larger or equal one\n"},
      {"{\"min_slope\": [{\"diameter_in\": 12, \"slop\": 0.002}]}",
       "1:min_slope: a step holds \"diameter_in\" and \"slope\" only, not \"slop\"; did you mean "
       "\"slope\"?\n1:min_slope: each step must be {\"diameter_in\": D, \"slope\": S}\n"},
      {"{\"max_reach_ft\": [300]}",
       "1:max_reach_ft: each step must be {\"diameter_in\": D, \"length_ft\": L}, not 300\n"},
      {"{\"max_reach_ft\": [{\"diameter_in\": 24, \"length_ft\": -1}]}",
       "1:max_reach_ft: a limit may not be negative: -1\n"},
      // The file as a whole.
      {"{\"min_cover_ft\": 2,\n \"min_cover_ft\": 3}", "2:min_cover_ft: criterion given twice\n"},
      {"[1, 2]", "1:: a criteria file is one JSON object of criteria, not an array\n"},
      {"{\"min_cover_ft\": 2,\n}", "2:: an object needs a key here\n"},
      {"", "1:: the JSON text ends too soon\n"},
  };
  for (const auto& [text, want] : cases)
    EXPECT_EQ(problems_of(read_criteria_file(text)), want) << text;
}

TEST(CriteriaFile, EveryFaultOfAFileIsToldAndNoneOfItsValuesKeptWrong) {
  const CriteriaFile f = read_criteria_file(
      "{\n"
      "  \"min_velocity_fps\": 2.5,\n"
      "  \"max_velocity_fps\": -12,\n"
      "  \"min_slop\": [],\n"
      "  \"match_crowns\": \"yes\"\n"
      "}\n");
  EXPECT_EQ(problems_of(f),
            "3:max_velocity_fps: a limit may not be negative: -12\n"
            "4:min_slop: no such criterion; did you mean \"min_slope\"?\n"
            "5:match_crowns: needs true or false, not the string \"yes\"\n");
  ASSERT_TRUE(f.min_velocity_fps);
  EXPECT_FALSE(f.max_velocity_fps || f.match_crowns);
}

}  // namespace
}  // namespace nimbo::design

namespace nimbo::design {
namespace {

// Under --units si each SI key is its criterion's, the value the SI one
// converted once from its text: the US value the run holds, worked out by
// hand (0.6 m/s is 1.9685039370 ft/s), and exact where the SI figure is a
// US one's exact product (304.8 mm is 12 in, not 12.000000000000002).
TEST(SiCriteriaFile, EachKeyGivesTheUsValueInForce) {
  struct Case {
    std::string member;
    CriteriaFile::Number CriteriaFile::*slot;
    double us;
    bool exact;  // else within a part in 10^12
  };
  const Case cases[] = {
      {"\"min_velocity_mps\": 0.6", &CriteriaFile::min_velocity_fps, 1.9685039370078740, false},
      {"\"max_velocity_mps\": 3.6576", &CriteriaFile::max_velocity_fps, 12.0, true},
      {"\"min_full_velocity_mps\": 0.9", &CriteriaFile::min_full_velocity_fps, 2.9527559055118110,
       false},
      {"\"min_diameter_mm\": 304.8", &CriteriaFile::min_diameter_in, 12.0, true},
      {"\"min_diameter_mm\": 300", &CriteriaFile::min_diameter_in, 11.811023622047244, false},
      {"\"max_drop_m\": 0.6096", &CriteriaFile::max_drop_ft, 2.0, true},
      {"\"min_freeboard_m\": 0.3", &CriteriaFile::min_freeboard_ft, 0.98425196850393701, false},
      {"\"min_cover_m\": 0.6", &CriteriaFile::min_cover_ft, 1.9685039370078740, false},
      {"\"min_cover_m\": 0.9144", &CriteriaFile::min_cover_ft, 3.0, true},
      // Minutes are minutes in both.
      {"\"min_tc_min\": 7.5", &CriteriaFile::min_tc_min, 7.5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    const CriteriaFile f = read_criteria_file("{\n" + c.member + "}", Units::si);
    ASSERT_EQ(problems_of(f), "");
    const CriteriaFile::Number& got = f.*c.slot;
    ASSERT_TRUE(got);
    if (c.exact) {
      EXPECT_EQ(got->value, c.us);
    } else {
      EXPECT_NEAR(got->value, c.us, 1e-12 * c.us);
    }
    EXPECT_EQ(got->line, 2);
  }

  // Steps: diameters in mm, reaches in m; a slope and the Froude numbers
  // as they are.
  const CriteriaFile f = read_criteria_file(
      "{\"max_reach_m\": [{\"diameter_mm\": 609.6, \"length_m\": 91.44}, {\"diameter_mm\": 1200, "
      "\"length_m\": 152.4}],\n"
      " \"min_slope\": [{\"diameter_mm\": 304.8, \"slope\": 0.0022}],\n"
      " \"near_critical_froude\": [0.85, 1.2], \"match_crowns\": false}",
      Units::si);
  ASSERT_EQ(problems_of(f), "");
  ASSERT_TRUE(f.max_reach_ft && f.min_slope && f.near_critical_froude && f.match_crowns);
  ASSERT_EQ(f.max_reach_ft->value.size(), 2u);
  EXPECT_EQ(f.max_reach_ft->value[0].diameter_in, 24);
  EXPECT_EQ(f.max_reach_ft->value[0].value, 300);
  EXPECT_NEAR(f.max_reach_ft->value[1].diameter_in, 47.2440944882, 1e-9);
  EXPECT_EQ(f.max_reach_ft->value[1].value, 500);
  ASSERT_EQ(f.min_slope->value.size(), 1u);
  EXPECT_EQ(f.min_slope->value[0].diameter_in, 12);
  EXPECT_EQ(f.min_slope->value[0].value, 0.0022);
  EXPECT_EQ(f.near_critical_froude->value[0], 0.85);
  EXPECT_FALSE(f.match_crowns->value);
  // One reach at every size: the step's diameter never reached.
  const CriteriaFile one = read_criteria_file("{\"max_reach_m\": 120}", Units::si);
  ASSERT_TRUE(one.max_reach_ft);
  ASSERT_EQ(one.max_reach_ft->value.size(), 1u);
  EXPECT_EQ(one.max_reach_ft->value[0].diameter_in, 1e9);
  EXPECT_NEAR(one.max_reach_ft->value[0].value, 393.7007874016, 1e-9);
}

// A key of the other units is refused with a message that says so, in
// either direction; the SI file's own faults are told in its terms.
TEST(SiCriteriaFile, AKeyOfTheOtherUnitsIsRefused) {
  const std::pair<std::string, std::string> cases[] = {
      {"{\"min_velocity_fps\": 2.5}",
       "1:min_velocity_fps: a US key under --units si; the file is read in SI: name it "
       "\"min_velocity_mps\", or give --units us\n"},
      {"{\n\"max_reach_ft\": 400}",
       "2:max_reach_ft: a US key under --units si; the file is read in SI: name it "
       "\"max_reach_m\", or give --units us\n"},
      {"{\"max_reach_m\": [{\"diameter_in\": 24, \"length_m\": 90}]}",
       "1:max_reach_m: a step holds \"diameter_mm\" and \"length_m\" only, not \"diameter_in\"; "
       "did you mean \"diameter_mm\"?\n"
       "1:max_reach_m: each step must be {\"diameter_mm\": D, \"length_m\": L}\n"},
      {"{\"max_reach_m\": [{\"diameter_mm\": 900, \"length_m\": 120},\n"
       "{\"diameter_mm\": 600, \"length_m\": 90}]}",
       "2:max_reach_m: the steps must be in ascending order of diameter, and 600 mm follows a "
       "larger or equal one\n"},
      // Finite in m, past a double in ft.
      {"{\"min_cover_m\": 1e308}", "1:min_cover_m: 1e308 is out of range\n"},
      {"{\"min_cover_mm\": 0.6}",
       "1:min_cover_mm: no such criterion; did you mean \"min_cover_m\"?\n"},
  };
  for (const auto& [file, want] : cases) {
    SCOPED_TRACE(file);
    const CriteriaFile f = read_criteria_file(file, Units::si);
    EXPECT_EQ(problems_of(f), want);
    EXPECT_FALSE(f.min_velocity_fps || f.max_reach_ft || f.min_cover_ft);
  }
  const CriteriaFile us = read_criteria_file("{\"min_cover_m\": 0.6}");
  EXPECT_EQ(problems_of(us),
            "1:min_cover_m: an SI key, and the file is read in US units: give --units si, or "
            "name it \"min_cover_ft\"\n");
}

}  // namespace
}  // namespace nimbo::design
