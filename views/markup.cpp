#include "views/markup.hpp"

#include <cassert>
#include <cstdio>
#include <string>

#include "text/text.hpp"

namespace nimbo::design {

namespace {

void append_fixed(std::string& out, Fixed v) {
  char b[64];
  const int n = std::snprintf(b, sizeof b, "%.*f", v.decimals, v.value);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof b) {
    out.append(b, static_cast<std::size_t>(n));
    return;
  }
  // A real of more digits than that (up to 309 before the point) written
  // again at its full length.
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(n) + 1);
  std::snprintf(out.data() + at, static_cast<std::size_t>(n) + 1, "%.*f", v.decimals, v.value);
  out.resize(at + static_cast<std::size_t>(n));
}

// Printable ASCII other than the five characters XML escapes, tab and LF:
// what xml_text leaves as it is.
bool plain(std::string_view text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x7f || (u < 0x20 && c != '\t' && c != '\n') || c == '&' || c == '<' || c == '>' ||
        c == '"' || c == '\'')
      return false;
  }
  return true;
}

}  // namespace

std::string fixed(double value, int decimals) {
  std::string out;
  append_fixed(out, Fixed(value, decimals));
  return out;
}

std::string inches(float diameter) { return fixed(double(diameter), 0) + '"'; }

void append_xml_text(std::string& out, std::string_view text) {
  if (plain(text))
    out += text;
  else
    out += xml_text(text);
}

Numbers& Numbers::put(std::string_view letters) {
  text_ += letters;
  return *this;
}

Numbers& Numbers::put(Fixed v) {
  append_fixed(text_, v);
  return *this;
}

Numbers& Numbers::put(long v) {
  text_ += std::to_string(v);
  return *this;
}

Numbers& Numbers::point(double x, double y) {
  if (!text_.empty()) text_ += ' ';
  append_fixed(text_, Fixed(x));
  text_ += ',';
  append_fixed(text_, Fixed(y));
  return *this;
}

void Markup::end_tag() {
  if (!in_tag_) return;
  out_ += '>';
  in_tag_ = false;
}

Markup& Markup::open(std::string_view name) {
  end_tag();
  out_ += '<';
  out_ += name;
  open_.push_back(name);
  in_tag_ = true;
  return *this;
}

Markup& Markup::attr(std::string_view name, std::string_view value) {
  assert(in_tag_);
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  append_xml_text(out_, value);
  out_ += '"';
  return *this;
}

Markup& Markup::attr(std::string_view name, long value) {
  assert(in_tag_);
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  out_ += std::to_string(value);
  out_ += '"';
  return *this;
}

Markup& Markup::attr(std::string_view name, Fixed value) {
  assert(in_tag_);
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  append_fixed(out_, value);
  out_ += '"';
  return *this;
}

Markup& Markup::leaf() {
  assert(in_tag_ && !open_.empty());
  out_ += "/>";
  in_tag_ = false;
  open_.pop_back();
  return *this;
}

Markup& Markup::close() {
  assert(!open_.empty());
  end_tag();
  out_ += "</";
  out_ += open_.back();
  out_ += '>';
  open_.pop_back();
  return *this;
}

Markup& Markup::text(std::string_view text) {
  end_tag();
  append_xml_text(out_, text);
  return *this;
}

Markup& Markup::text(long value) {
  end_tag();
  out_ += std::to_string(value);
  return *this;
}

Markup& Markup::text(Fixed value) {
  end_tag();
  append_fixed(out_, value);
  return *this;
}

Markup& Markup::raw(std::string_view trusted) {
  end_tag();
  out_ += trusted;
  return *this;
}

void open_svg(Markup& m, std::string_view cls, Fixed w, Fixed h, long font_px) {
  Numbers box;
  box.put("0 0 ").put(w).put(" ").put(h);
  m.open("svg");
  if (!cls.empty()) m.attr("class", cls);
  m.attr("xmlns", "http://www.w3.org/2000/svg").attr("width", w).attr("height", h);
  m.attr("viewBox", box).attr("font-family", "DejaVu Sans, Verdana, sans-serif");
  m.attr("font-size", font_px).nl();
}

}  // namespace nimbo::design
