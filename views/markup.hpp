// SVG and HTML written element by element into one buffer. Element and
// attribute names are the caller's constants; every text and attribute
// value it hands over goes through xml_text on the way in, so nothing from
// a deck reaches the markup unescaped. Only constant snippets go in as they
// are (raw): the style sheets, the XML declaration and the doctype, and two
// fixed sentences of the page whose apostrophe it has always had plain.
//
//   Markup m(out);
//   m.open("text").attr("x", Fixed(24)).attr("y", Fixed(50)).text(title).close().nl();
//   // <text x="24.0" y="50.0">Plan of a&amp;b.dat</text>\n
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

namespace nimbo::design {

// A real as printf's "%.*f" writes it: Fixed(2.25) is "2.2" (one decimal
// by default, the drawings' unit of a tenth of a pixel), Fixed(2.5, 0)
// is "2".
struct Fixed {
  explicit Fixed(double v, int d = 1) : value(v), decimals(d) {}
  double value;
  int decimals;
};

// The text forms the drawings and tables share.
std::string fixed(double value, int decimals);  // "%.*f"
std::string inches(float diameter);             // a whole number of inches: 12"

// An attribute value made of numbers (points, path data, transforms),
// built up before it goes to Markup::attr.
class Numbers {
 public:
  Numbers& put(std::string_view letters);  // separators and path commands
  Numbers& put(Fixed v);
  Numbers& put(long v);
  // "x,y", after a space unless it is the first thing in the value.
  Numbers& point(double x, double y);
  bool empty() const { return text_.empty(); }
  std::string_view str() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

class Markup {
 public:
  explicit Markup(std::string& out) : out_(out) {}
  Markup(const Markup&) = delete;
  Markup& operator=(const Markup&) = delete;

  // The start of <name ...>: attributes follow, and whatever comes next
  // (text, an element, close) ends the tag. Names are string constants:
  // they are kept, not copied, until their element is closed.
  Markup& open(std::string_view name);
  Markup& attr(std::string_view name, std::string_view value);
  Markup& attr(std::string_view name, long value);
  Markup& attr(std::string_view name, Fixed value);
  Markup& attr(std::string_view name, const Numbers& value) { return attr(name, value.str()); }
  // A real says how it is written (Fixed); a bare double would be turned
  // into a whole number without a word.
  template <std::floating_point F>
  Markup& attr(std::string_view name, F value) = delete;

  // The open element as an empty one: <name .../>.
  Markup& leaf();
  // The end tag of the innermost open element.
  Markup& close();

  Markup& text(std::string_view text);
  Markup& text(long value);
  Markup& text(Fixed value);
  template <std::floating_point F>
  Markup& text(F value) = delete;

  // Trusted constant markup or style rules, as they are.
  Markup& raw(std::string_view trusted);
  Markup& nl() { return raw("\n"); }

  // What has been written, a start tag still open excepted: for a part of
  // it (from an earlier size()) to be read back.
  std::string_view written() const { return out_; }
  // Elements opened and not yet closed.
  std::size_t depth() const { return open_.size(); }

 private:
  void end_tag();  // the '>' of a start tag still open, if any
  std::string& out_;
  std::vector<std::string_view> open_;
  bool in_tag_ = false;
};

// The start of an SVG drawing of w by h px, the same size in its own
// units, in the sans-serif of the labels; `cls` is its class, none when
// empty. The element is left open.
void open_svg(Markup& m, std::string_view cls, Fixed w, Fixed h, long font_px);
// The same start tag without the line end after it, for more attributes
// or for what goes right after the tag.
void open_svg_tag(Markup& m, std::string_view cls, Fixed w, Fixed h, long font_px);

// What xml_text makes of `text`, appended to `out`; text that needs no
// escaping (the labels and numbers, nearly always) is copied as it is.
void append_xml_text(std::string& out, std::string_view text);

}  // namespace nimbo::design
