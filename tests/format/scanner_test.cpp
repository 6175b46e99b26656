// The template read once into items and walked: what the walk hands out,
// passes to its sink and raises, for each kind of item, reversion, the end
// of the values, and malformed templates, whose errors surface with their
// codes only when the walk reaches them, after everything before them has
// been passed on. Every template of the program reads without a fault. And
// the cache of compiled templates.
#include "format/scanner.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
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
  // ended by a record end is not part of what the walk leaves behind.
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

std::string by_items(std::string_view layout, bool input, int values) {
  const CompiledLayout compiled = compile_layout(layout, input);
  Log log(input);
  CompiledScanner scanner(&compiled, log);
  drive(scanner, log, values);
  return log.log();
}

// What the walk does with each template, written down as the log above:
// text (T[...]), a data descriptor (Dletter width.digits), a record end (R),
// blanks skipped on input (S), a line hold, the end of the values, and an
// error with its code.
struct WalkCase {
  const char* layout;
  bool input;
  int values;
  const char* log;
};

TEST(CompiledLayouts, TheWalkOfEachKindOfTemplate) {
  const std::vector<WalkCase> cases = {
      {"(' A',I3,' B')", false, 1, "T[ A] DI3.0 T[ B] FINISH-END  "},
      {"(' A',I3,' B')", false, 3,
       "T[ A] DI3.0 T[ B] R T[ A] DI3.0 T[ B] R T[ A] DI3.0 T[ B] FINISH-END  "},
      {"(' A',I3,' B')", false, 0, "T[ A] FINISH-DATA  "},
      {"(2(I2,' X'),' END')", false, 5,
       "DI2.0 T[ X] DI2.0 T[ X END] R DI2.0 T[ X] DI2.0 T[ X END] R DI2.0 T[ X] FINISH-DATA  "},
      {"(' H',/,2I3)", false, 5,
       "T[ H] R DI3.0 DI3.0 R T[ H] R DI3.0 DI3.0 R T[ H] R DI3.0 FINISH-DATA  "},
      {"(1X,I4,3(F5.1))", false, 7,
       "T[ ] DI4.0 DF5.1 DF5.1 DF5.1 R DF5.1 DF5.1 DF5.1 FINISH-END  "},
      {"(' A'/' B',Q)", false, 0, "T[ A] R ERROR1205  "},
      {"(I2,Q)", false, 1, "DI2.0 ERROR1205  "},
      {"(I2,Q)", false, 2, "DI2.0 ERROR1205  "},
      {"(I2,I3,Q)", false, 1, "DI2.0 FINISH-DATA  "},
      {"(I2,' T'/,3)", false, 1, "DI2.0 T[ T] R ERROR1222  "},
      {"('OPEN", false, 0, "ERROR1200  "},
      {"(I2,'OPEN", false, 1, "DI2.0 ERROR1200  "},
      {" (I5)", true, 1, "DI5.0 FINISH-END  "},
      {"(2X,I5)", true, 2, "S2 DI5.0 R S2 DI5.0 FINISH-END  "},
      {"(I5,' Q')", true, 1, "DI5.0 ERROR1225  "},
      {"(8(I1))", true, 3, "DI1.0 DI1.0 DI1.0 FINISH-DATA  "},
      {"(((((((((I2)))))))))", false, 1, "ERROR1221  "},
      {"(((((((('A'))))))),(I2))", false, 1, "T[A] DI2.0 FINISH-END  "},
      {"(I2\\)", false, 1, "DI2.0 FINISH-HOLD  "},
      {"(I2)", false, 0, "FINISH-DATA  "},
      {"('X',\\)", false, 0, "T[X] FINISH-HOLD  "},
      {"(130(1H*))", false, 0,
       "T[*****************************************************************************************"
       "*****************************************] FINISH-END  "},
      {"(3(1H*),I2)", false, 2, "T[***] DI2.0 R T[***] DI2.0 FINISH-END  "},
      {"I5)", false, 1, "ERROR1232  "},
  };
  for (const WalkCase& c : cases) {
    EXPECT_EQ(by_items(c.layout, c.input, c.values), c.log)
        << "template [" << c.layout << "] " << (c.input ? "read" : "write") << " with " << c.values
        << " values";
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

TEST(CompiledLayouts, EveryTemplateOfTheProgramReadsWithoutAFault) {
  const std::vector<std::string> templates = program_templates();
  // The row, the headings, the cards, the listing, the messages, the dialogue.
  EXPECT_GT(templates.size(), 40u);
  bool row = false;
  for (const std::string& t : templates) {
    row = row || t.find("2F8.2,F10.2,2F7.0") != std::string::npos;
    const CompiledLayout c = compile_layout(t, false);
    EXPECT_EQ(c.begin_error, 0) << t;
    ASSERT_FALSE(c.items.empty()) << t;
    EXPECT_EQ(c.items.back().kind, LayoutItem::Kind::Close)
        << t << ": code " << c.items.back().count;
  }
  EXPECT_TRUE(row) << "the report row's template was not found in the sources";
}

// ------------------------------------------------- malformed templates

TEST(CompiledLayouts, RaiseEveryCodeOfAMalformedTemplate) {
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

// ------------------------------------------------- the cache

TEST(CompiledLayouts, TheCacheGoesByTheTextNotByWhereItLies) {
  LayoutCache cache;
  const auto cached_layout = [&](std::string_view layout, bool input) {
    return cache.find(layout, input);
  };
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
  // Templates too long to keep are read by the transfer that meets them.
  EXPECT_EQ(cached_layout("(" + std::string(kMaxCachedLayout, ' ') + "I5)", false), nullptr);
  EXPECT_EQ(cached_layout(copy, false), first);
  // Another cache keeps its own.
  LayoutCache other;
  const CompiledLayout* elsewhere = other.find(copy, false);
  ASSERT_NE(elsewhere, nullptr);
  EXPECT_NE(elsewhere, first);
  EXPECT_EQ(cache.find(copy, false), first);
}

}  // namespace
}  // namespace nimbo
