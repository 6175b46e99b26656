// The template read once and walked as items against the template read
// afresh, character by character: for every template in the program's
// sources, every kind of malformed template and thousands of random ones,
// both directions and value counts from 0 to 40, the two must hand out the
// same descriptors, pass the same text, blanks and record ends, stop the
// same way and raise the same code at the same point.
#include "format/scanner.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "format/errors.hpp"

namespace nimbo {
namespace {

// What a scanner passes to its sink, written down. Text and, on output,
// blanks are gathered into one entry up to the next other event: the items
// merge neighbouring text (and short blank runs on output), so only the
// characters and where they stand between the other events are the same.
class Log final : public LayoutSink {
 public:
  explicit Log(bool input) : input_(input) {}
  void text(std::string_view chars) override { pending_.append(chars); }
  void skip(int n) override {
    if (input_) {
      event("S" + std::to_string(n));
    } else {
      pending_.append(static_cast<std::size_t>(n), ' ');
    }
  }
  void record_end() override { event("R"); }
  // A failed transfer drops the record it was building, so text not yet
  // ended by a record end is not part of what either scanner leaves behind
  // (the character scanner passes the first pieces of a broken apostrophe
  // text before it finds the text has no end; the items hold none of it).
  void error(int code) {
    pending_.clear();
    event("ERROR" + std::to_string(code));
  }
  void event(const std::string& e) {
    if (!pending_.empty()) log_ += "T[" + pending_ + "] ";
    pending_.clear();
    log_ += e + " ";
  }
  const std::string& log() {
    event("");
    return log_;
  }

 private:
  bool input_;
  std::string pending_, log_;
};

// The calls a transfer makes: one next() per value (a line hold only counts
// at the end; no descriptor left is the end of the values), then finish().
template <class Scanner>
void drive(Scanner& scanner, Log& log, int values) {
  try {
    scanner.begin();
    for (int v = 0; v < values; ++v) {
      for (;;) {
        DataEdit e;
        const ScanStop stop = scanner.next(e);
        if (stop == ScanStop::Data) {
          log.event(std::string("D") + e.letter + std::to_string(e.width) + "." +
                    std::to_string(e.digits));
          break;
        }
        if (stop == ScanStop::End) {
          log.event("NONE");
          return;
        }
        log.event("HOLD");
      }
    }
    const ScanStop stop = scanner.finish();
    log.event(stop == ScanStop::Data   ? "FINISH-DATA"
              : stop == ScanStop::Hold ? "FINISH-HOLD"
                                       : "FINISH-END");
  } catch (const TransferError& e) {
    log.error(e.code);
  }
}

std::string by_characters(std::string_view layout, bool input, int values) {
  Log log(input);
  LayoutScanner scanner(layout, input, log);
  drive(scanner, log, values);
  return log.log();
}

std::string by_items(std::string_view layout, bool input, int values) {
  const CompiledLayout compiled = compile_layout(layout, input);
  Log log(input);
  CompiledScanner scanner(&compiled, log);
  drive(scanner, log, values);
  return log.log();
}

int compared = 0;

void expect_same(std::string_view layout) {
  for (const bool input : {false, true}) {
    for (const int values : {0, 1, 2, 3, 5, 15, 16, 17, 24, 40}) {
      const std::string want = by_characters(layout, input, values);
      const std::string got = by_items(layout, input, values);
      ++compared;
      if (want != got) {
        ADD_FAILURE() << "template [" << layout << "] " << (input ? "read" : "write") << " with "
                      << values << " values\n  afresh: " << want << "\n  items:  " << got;
        return;
      }
    }
  }
}

// ------------------------------------------------- the program's templates

// The string literals of a C++ source, adjacent ones joined, as the
// compiler sees them (comments and character literals skipped).
std::vector<std::string> literals(const std::string& src) {
  std::vector<std::string> out;
  std::string current;
  bool joining = false;
  for (std::size_t i = 0; i < src.size();) {
    const char c = src[i];
    if (src.compare(i, 2, "//") == 0) {
      i = src.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (src.compare(i, 2, "/*") == 0) {
      i = src.find("*/", i) + 2;
      continue;
    }
    if (c == '\'' && i > 0 && std::isalnum(static_cast<unsigned char>(src[i - 1]))) {
      ++i;  // a digit separator, as in 100'000
      continue;
    }
    if (c == '\'') {  // a character literal
      i += src[i + 1] == '\\' ? 4 : 3;
      while (i < src.size() && src[i - 1] != '\'') ++i;
      continue;
    }
    if (c == '"') {
      std::string text;
      for (++i; i < src.size() && src[i] != '"'; ++i) {
        if (src[i] == '\\') {
          const char e = src[++i];
          text += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'f' ? '\f' : e;
        } else {
          text += src[i];
        }
      }
      ++i;
      if (joining) {
        current += text;
      } else {
        current = text;
      }
      joining = true;
      continue;
    }
    if (joining && c != ' ' && c != '\n' && c != '\r' && c != '\t') {
      out.push_back(current);
      joining = false;
    }
    ++i;
  }
  if (joining) out.push_back(current);
  return out;
}

std::vector<std::string> program_templates() {
  namespace fs = std::filesystem;
  std::vector<std::string> templates;
  for (const char* folder : {"control", "deck", "network", "hydro", "report", "format"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(NIMBO_SOURCE_DIR) / folder)) {
      std::ifstream f(entry.path(), std::ios::binary);
      std::stringstream ss;
      ss << f.rdbuf();
      for (const std::string& text : literals(ss.str())) {
        const std::size_t start = text.find_first_not_of(' ');
        if (start != std::string::npos && text[start] == '(' && text.back() == ')')
          templates.push_back(text);
      }
    }
  }
  return templates;
}

TEST(CompiledLayouts, AgreeOnEveryTemplateOfTheProgram) {
  const std::vector<std::string> templates = program_templates();
  // The row, the headings, the cards, the listing, the messages, the dialogue.
  EXPECT_GT(templates.size(), 40u);
  bool row = false;
  for (const std::string& t : templates) {
    row = row || t.find("2F8.2,F10.2,2F7.0") != std::string::npos;
    expect_same(t);
  }
  EXPECT_TRUE(row) << "the report row's template was not found in the sources";
}

// ------------------------------------------------- malformed templates

TEST(CompiledLayouts, RaiseEveryCodeOfAMalformedTemplateWhereTheCharactersDo) {
  // Each with the code the character scanner raises for it.
  const std::vector<std::pair<std::string, int>> malformed = {
      {"(I5", 1200},                         // no closing parenthesis
      {"(' NO END)", 1200},                  // apostrophe text runs past the end
      {"(' A''B)", 1200},                    // the same after a doubled apostrophe
      {"(5HABC)", 1200},                     // counted text past the end
      {"(1X,I3,' AFTER',/,E9.3,  F", 1207},  // after a record end
      {"(I5,Q)", 1205},                      // no item of the notation
      {"(' TEXT',I5,2I3,#)", 1205},          // after text and data
      {"(I5,(I3,Q))", 1205},                 // inside a group
      {"(0I5)", 1206},                       // repeat counts of 0
      {"(0(I5))", 1206},
      {"(0X,I5)", 1206},
      {"(2(I3,' X'),0I2)", 1206},  // after a repeated group
      {"(I)", 1207},               // no width
      {"(F.2)", 1207},
      {"(2I,I5)", 1207},
      {"(I0)", 1208},  // a width of 0
      {"(F0.0)", 1208},
      {"(F5)", 1209},  // no point
      {"(E9,I3)", 1209},
      {"(F5.)", 1210},  // no digit count after the point
      {"(I5.)", 1210},
      {"(A0)", 1213},  // A of width 0
      {"(I2,/,A0)", 1213},
      {"(4HABCD,I5)", 1214},  // counted text, on input
      {"(H)", 1215},          // H without a count
      {"(I5,H)", 1215},
      {"((((((((I5))))))))", 0},                // eight levels: allowed
      {"(((((((((I5)))))))))", 1221},           // a ninth level
      {"(2(3(4(5(6(7(8(9(I2))))))))))", 1221},  // inside repeated groups
      {"(I1,(((((((I2),I3))))))(I4))", 0},      // eight, closed, then a second again
      {"(I5,3)", 1222},                         // a count before ")"
      {"(I5,2,I3)", 1223},                      // a count before a comma
      {"(.5)", 1224},                           // a point where an item belongs
      {"(I5,.)", 1224},
      {"('A',I5)", 1225},   // apostrophe text, on input
      {"(3'ABC')", 1226},   // a count before apostrophe text
      {"(I5,2/I5)", 1227},  // a count before "/"
      {"(I5,3\\)", 1228},   // a count before the line hold
      {"(2$)", 1228},
      {"I5)", 1232},  // no "(" to begin with
      {"", 1232},
      {"   ", 1232},
      {"x(I5)", 1232},
  };
  for (const auto& [t, code] : malformed) {
    expect_same(t);
    // The code is met on output (on input for 1214 and 1225) by the time
    // the values run out.
    const bool input = code == 1214 || code == 1225;
    const std::string log = by_items(t, input, 40);
    if (code != 0) {
      EXPECT_NE(log.find("ERROR" + std::to_string(code)), std::string::npos) << t << ": " << log;
    } else {
      EXPECT_EQ(log.find("ERROR"), std::string::npos) << t << ": " << log;
    }
  }
}

// ------------------------------------------------- random templates

std::string random_template(std::mt19937& rng) {
  static const char* const kItems[] = {"I", "F", "E",  "A", "X", "H",  "/",   "\\", "$", ",",
                                       ".", "'", "''", "(", ")", " ",  "i",   "f",  "x", "a",
                                       "e", "Q", "5",  "2", "0", "10", "1 2", "ABC"};
  std::string t = (rng() % 8 == 0) ? " (" : "(";
  const int n = 1 + static_cast<int>(rng() % 14);
  for (int k = 0; k < n; ++k) {
    if (rng() % 3 == 0) t += std::to_string(rng() % 4);
    t += kItems[rng() % (sizeof kItems / sizeof *kItems)];
    if (rng() % 3 == 0) t += std::to_string(1 + rng() % 12);
    if (rng() % 4 == 0) t += "." + std::to_string(rng() % 4);
  }
  if (rng() % 5 != 0) t += ")";
  return t;
}

// A template of the program with one character taken out, put in or changed.
std::string mutated(std::mt19937& rng, std::string t) {
  static const std::string kChars = "()IFEAXH/\\$,.' 0123456789Q";
  const std::size_t at = rng() % (t.size() + 1);
  switch (rng() % 4) {
    case 0:
      if (at < t.size()) t.erase(at, 1);
      break;
    case 1:
      t.insert(at, 1, kChars[rng() % kChars.size()]);
      break;
    case 2:
      if (at < t.size()) t[at] = kChars[rng() % kChars.size()];
      break;
    default:
      t.resize(at);
      break;
  }
  return t;
}

TEST(CompiledLayouts, AgreeOnRandomAndMutatedTemplates) {
  std::mt19937 rng(20240611);
  for (int i = 0; i < 1500; ++i) expect_same(random_template(rng));
  const std::vector<std::string> templates = program_templates();
  for (int i = 0; i < 1500; ++i) expect_same(mutated(rng, templates[rng() % templates.size()]));
  EXPECT_GT(compared, 50000);
}

// ------------------------------------------------- the cache

TEST(CompiledLayouts, TheCacheGoesByTheTextNotByWhereItLies) {
  std::string buffer = "(' ONE',I5)";
  const CompiledLayout* first = cached_layout(buffer, false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cached_layout(buffer, false), first);
  // Another text at the same place is another template.
  buffer.replace(0, buffer.size(), "(' TWO',I4)");
  const CompiledLayout* second = cached_layout(buffer, false);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->text, " TWO");
  // The same text elsewhere, and the other direction.
  const std::string copy = "(' ONE',I5)";
  EXPECT_EQ(cached_layout(copy, false), first);
  const CompiledLayout* read = cached_layout(copy, true);
  ASSERT_NE(read, nullptr);
  EXPECT_NE(read, first);
  EXPECT_EQ(read->items.back().count, 1225) << "apostrophe text in a read template";
  // Templates too long to keep are read afresh.
  EXPECT_EQ(cached_layout("(" + std::string(kMaxCachedLayout, ' ') + "I5)", false), nullptr);
  use_compiled_layouts(false);
  EXPECT_EQ(cached_layout(copy, false), nullptr);
  use_compiled_layouts(true);
  EXPECT_EQ(cached_layout(copy, false), first);
}

}  // namespace
}  // namespace nimbo
