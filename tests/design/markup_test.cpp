// The element writer the SVG and HTML are written with: the markup it
// makes, and that nothing it is given reaches the markup unescaped.
#include "views/markup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include "text/text.hpp"

namespace nimbo::design {
namespace {

std::string written(const std::function<void(Markup&)>& write) {
  std::string out;
  Markup m(out);
  write(m);
  return out;
}

TEST(Markup, WritesElementsAsTheyAreOpenedAndClosed) {
  const struct {
    const char* what;
    std::function<void(Markup&)> write;
    const char* markup;
  } table[] = {
      {"an empty element", [](Markup& m) { m.open("rect").attr("x", Fixed(1)).leaf(); },
       "<rect x=\"1.0\"/>"},
      {"an element with nothing in it", [](Markup& m) { m.open("p").close(); }, "<p></p>"},
      {"attributes in the order given",
       [](Markup& m) {
         m.open("line").attr("class", "tick").attr("x1", Fixed(2.25)).attr("n", 7L).leaf();
       },
       "<line class=\"tick\" x1=\"2.2\" n=\"7\"/>"},
      {"text ends the start tag",
       [](Markup& m) { m.open("td").attr("class", "c").text("a").text(12L).close(); },
       "<td class=\"c\">a12</td>"},
      {"close ends the innermost element",
       [](Markup& m) {
         m.open("tr").open("td").text("1").close().open("td").text("2").close().close();
       },
       "<tr><td>1</td><td>2</td></tr>"},
      {"an element inside a leaf's parent",
       [](Markup& m) { m.open("th").text("A").open("br").leaf().open("span").close().close(); },
       "<th>A<br/><span></span></th>"},
      {"line ends where asked, after the start tag's '>'",
       [](Markup& m) { m.open("g").attr("class", "pipes").nl().close().nl(); },
       "<g class=\"pipes\">\n</g>\n"},
      {"raw goes in as it is",
       [](Markup& m) { m.open("style").nl().raw("a > b { x: 'y'; }\n").close(); },
       "<style>\na > b { x: 'y'; }\n</style>"},
      {"reals with their decimals",
       [](Markup& m) {
         m.text(Fixed(2.5, 0)).text(" ").text(Fixed(-0.0)).text(" ").text(Fixed(1 / 3.0, 3));
       },
       "2 -0.0 0.333"},
  };
  for (const auto& row : table) EXPECT_EQ(written(row.write), row.markup) << row.what;
}

TEST(Markup, KeepsCountOfTheElementsOpen) {
  std::string out;
  Markup m(out);
  m.open("svg").open("g").open("circle");
  EXPECT_EQ(m.depth(), 3u);
  m.leaf();
  EXPECT_EQ(m.depth(), 2u);
  m.close().close();
  EXPECT_EQ(m.depth(), 0u);
  EXPECT_EQ(out, "<svg><g><circle/></g></svg>");
}

// Texts that need escaping, or look as though they might.
const char* const kTricky[] = {
    "",
    "plain text, 12\" \xE2\x86\x92 15\"",
    "a&b <c> \"d\" 'e'",
    "tab\tLF\nCR\r",
    "\x01\x1F\x7F",
    "\xEF\xBF\xBE \xEF\xBF\xBF \xEF\xBF\xBD",  // U+FFFE, U+FFFF, U+FFFD
    "\xFF\xFE cut \xE2\x86",                   // not UTF-8
    "\xED\xA0\x80",                            // a lone surrogate
    "&amp; already escaped",
};

TEST(Markup, TextAndAttributeValuesAreWhatXmlTextMakesOfThem) {
  for (const char* t : kTricky) {
    EXPECT_EQ(written([&](Markup& m) { m.open("p").text(t).close(); }),
              "<p>" + xml_text(t) + "</p>")
        << t;
    EXPECT_EQ(written([&](Markup& m) { m.open("p").attr("title", t).leaf(); }),
              "<p title=\"" + xml_text(t) + "\"/>")
        << t;
  }
}

TEST(Markup, EveryByteAloneIsEscapedAsXmlTextEscapesIt) {
  // The writer copies what it takes to be plain without xml_text: each byte
  // value on its own and between plain letters shows where it would be wrong.
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    for (const std::string& t : {one, "a" + one + "b"}) {
      std::string out;
      append_xml_text(out, t);
      EXPECT_EQ(out, xml_text(t)) << "byte " << b;
    }
  }
  std::string out = "kept ";
  append_xml_text(out, "<x>");
  EXPECT_EQ(out, "kept &lt;x&gt;");
}

TEST(Markup, EverySequenceOfTwoBytesAndTheEdgesOfThreeAreEscapedAsXmlTextEscapesThem) {
  // UTF-8 is copied as it is where it is well formed; the edges are the
  // overlong forms, the surrogates, U+FFFE and U+FFFF, and sequences cut
  // short at the end of the text.
  auto check = [](const std::string& t) {
    std::string out;
    append_xml_text(out, t);
    return out == xml_text(t);
  };
  int wrong = 0;
  for (int a = 0x80; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const std::string two{static_cast<char>(a), static_cast<char>(b)};
      wrong += !check(two) + !check("a" + two + "z");
      if (a != 0xE0 && a != 0xED && a != 0xEF && a != 0xF0 && a != 0xF4) continue;
      for (int c = 0x7F; c <= 0xC0; ++c) wrong += !check(two + static_cast<char>(c) + "\x80");
    }
  }
  EXPECT_EQ(wrong, 0);
  for (const char* t : {"12\" \xE2\x86\x92 15\"", "3 ft \xC2\xB7 1.5 cfs", "\xE2\x96\xBC low",
                        "\xF0\x9F\x98\x80", "\xF0\x9F\x98", "\xEF\xBF\xBE", "\xEF\xBF\xBD"})
    EXPECT_TRUE(check(t)) << t;
}

TEST(Fixed, IsPrintfsFixedFormEvenForLongNumbers) {
  const struct {
    double v;
    int decimals;
    const char* text;
  } table[] = {
      {0, 1, "0.0"},        {2.25, 1, "2.2"},
      {2.35, 1, "2.4"},     {-1.05, 1, "-1.1"},
      {0.5, 0, "0"},        {1.5, 0, "2"},
      {12, 0, "12"},        {7.4149999, 2, "7.41"},
      {-0.001, 2, "-0.00"}, {1e20, 1, "100000000000000000000.0"},
  };
  for (const auto& row : table) EXPECT_EQ(fixed(row.v, row.decimals), row.text) << row.text;
  // Longer than any buffer of a line: every digit all the same.
  const double big = std::numeric_limits<double>::max();
  const std::string text = fixed(big, 2);
  EXPECT_EQ(text.size(), 309u + 3u);
  EXPECT_EQ(text.substr(0, 6), "179769");
  EXPECT_EQ(text.substr(text.size() - 3), ".00");
  EXPECT_EQ(std::stod(text), big);
  // Against printf itself: halves of the last decimal (rounded to even on
  // the binary value), both signs, zeros of either sign, and reals across
  // the magnitudes the drawings use and past them.
  int wrong = 0;
  auto against_printf = [&](double v, int d) {
    char b[400];
    std::snprintf(b, sizeof b, "%.*f", d, v);
    wrong += fixed(v, d) != b;
  };
  for (int d = 0; d <= 4; ++d) {
    for (long k = -20000; k <= 20000; ++k) {
      against_printf(k / 2000.0, d);
      against_printf(k * 0.0005, d);
      against_printf(k / 8.0 * std::pow(10.0, -d), d);
      // Next to a half of the last decimal, either side: the rounding
      // error of the scaled value decides.
      const double half = (k + 0.5) * std::pow(10.0, -d);
      against_printf(std::nextafter(half, 0.0), d);
      against_printf(std::nextafter(half, 1e300), d);
      against_printf(std::nextafter(half * 1e9, 0.0), d);
      against_printf(std::nextafter(half * 1e9, 1e300), d);
    }
    for (double v = 1e-9; v < 1e18; v *= 1.0137) {
      against_printf(v, d);
      against_printf(-v, d);
      against_printf(std::nextafter(v, 0.0), d);
    }
    for (const double v : {0.0, -0.0, 1e15, -1e15, 999999999999999.9, 4503599627370495.5,
                           std::numeric_limits<double>::infinity()})
      against_printf(v, d);
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(inches(1e30f), "1000000015047466219876688855040\"");
  EXPECT_EQ(inches(12.4f), "12\"");
}

TEST(Numbers, PointsAreSpacedAndLettersKeptAsGiven) {
  Numbers points;
  EXPECT_TRUE(points.empty());
  points.point(1, 2.25).point(-0.04, 10);
  EXPECT_EQ(points.str(), "1.0,2.2 -0.0,10.0");
  Numbers path;
  path.put("M").put(Fixed(3)).put(" ").put(Fixed(4)).put("v8").put(" ").put(5L);
  EXPECT_EQ(path.str(), "M3.0 4.0v8 5");
  path.clear();
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(written([&](Markup& m) { m.open("polyline").attr("points", points).leaf(); }),
            "<polyline points=\"1.0,2.2 -0.0,10.0\"/>");
}

TEST(OpenSvg, StartsADrawingOfItsSizeInItsOwnUnits) {
  EXPECT_EQ(written([](Markup& m) { open_svg(m, "curve", Fixed(420), Fixed(220), 10); }),
            "<svg class=\"curve\" xmlns=\"http://www.w3.org/2000/svg\" width=\"420.0\" "
            "height=\"220.0\" viewBox=\"0 0 420.0 220.0\" font-family=\"DejaVu Sans, Verdana, "
            "sans-serif\" font-size=\"10\">\n");
  EXPECT_EQ(written([](Markup& m) {
              open_svg(m, "", Fixed(300, 0), Fixed(40, 0), 12);
              m.close();
            }),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"40\" "
            "viewBox=\"0 0 300 40\" font-family=\"DejaVu Sans, Verdana, sans-serif\" "
            "font-size=\"12\">\n</svg>");
}

}  // namespace
}  // namespace nimbo::design
