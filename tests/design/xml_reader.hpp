// A small XML reader for the tests: it builds the element tree and throws
// at the first thing that keeps a document from being well-formed (tags
// that do not match, an attribute given twice or not quoted, a '<' or a
// bare '&' in text, an unknown entity, invalid UTF-8 or a character XML
// does not allow, anything but comments and white space outside the one
// root element).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utf8.hpp"

namespace nimbo::design::testing {

// Parses a whole XML text in one forward pass and returns it as a tree of elements that own their
// strings and children. XmlReader::document() first checks the encoding of the entire input, then
// steps over the parts around the root, while element() calls itself for each nested element. The
// parsing methods share one cursor, pos_, and each leaves it just past what it consumed. Errors
// end the parse by exception, so a partial tree is never returned.
struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;  // character data directly inside, references resolved
  std::vector<XmlElement> children;

  // The pointer refers into this element's own vector, so it holds only while the element lives
  // and its attributes stay unchanged. Null means absent, which differs from an attribute with an
  // empty value.
  const std::string* attribute(std::string_view key) const {
    for (const auto& [k, v] : attributes) {
      if (k == key) return &v;
    }
    return nullptr;
  }
  // An absent attribute and an empty one both give an empty string; use attribute() where the
  // difference matters.
  std::string get(std::string_view key) const {
    const std::string* v = attribute(key);
    return v ? *v : std::string();
  }
  // Every element below this one (itself included) named `tag`, in document order.
  void collect(std::string_view tag, std::vector<const XmlElement*>& out) const {
    if (name == tag) out.push_back(this);
    for (const XmlElement& c : children) c.collect(tag, out);
  }
  // The pointers refer into this tree, so it must outlive them and not be changed meanwhile.
  std::vector<const XmlElement*> all(std::string_view tag) const {
    std::vector<const XmlElement*> out;
    collect(tag, out);
    return out;
  }
};

class XmlReader {
 public:
  explicit XmlReader(std::string_view text) : s_(text) {}

  XmlElement document() {
    // This runs before any parsing because later steps work byte by byte, and name_start() accepts
    // any byte from 0x80 up without decoding it.
    check_utf8();
    if (s_.substr(0, 5) == "<?xml") {
      const std::size_t end = s_.find("?>");
      if (end == std::string_view::npos) fail("unterminated declaration");
      pos_ = end + 2;
    }
    misc();
    if (!at('<')) fail("no root element");
    XmlElement root = element();
    misc();
    if (pos_ != s_.size()) fail("content after the root element");
    return root;
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw std::runtime_error("XML at " + std::to_string(pos_) + ": " + why);
  }
  bool at(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
  // At the end of the text substr() gives an empty view and the test is false. It would throw if
  // pos_ passed the end, so pos_ must never exceed s_.size().
  bool starts(std::string_view w) const { return s_.substr(pos_, w.size()) == w; }
  static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  void skip_space() {
    while (pos_ < s_.size() && space(s_[pos_])) ++pos_;
  }

  void check_utf8() const {
    for (std::size_t i = 0; i < s_.size();) {
      const auto c = static_cast<unsigned char>(s_[i]);
      // n is the number of continuation bytes the lead byte calls for, or -1 if it cannot start a
      // character.
      const int n = c < 0x80             ? 0
                    : (c & 0xE0) == 0xC0 ? 1
                    : (c & 0xF0) == 0xE0 ? 2
                    : (c & 0xF8) == 0xF0 ? 3
                                         : -1;
      if (n < 0 || (n == 1 && c < 0xC2) || (n > 0 && i + static_cast<std::size_t>(n) >= s_.size()))
        throw std::runtime_error("XML: invalid UTF-8 at " + std::to_string(i));
      // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for n of 1, 2 or 3.
      // For E2 82 AC, cp goes 0x2, 0x82, 0x20AC.
      std::uint32_t cp = n == 0 ? c : c & (0x3Fu >> n);
      for (int k = 1; k <= n; ++k) {
        const auto b = static_cast<unsigned char>(s_[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80)
          throw std::runtime_error("XML: invalid UTF-8 at " + std::to_string(i));
        cp = (cp << 6) | (b & 0x3Fu);
      }
      // Smallest code point that needs each length; anything below it is an overlong form. E0 80
      // 80 decodes to 0, under 0x800, and is refused.
      static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
      if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        throw std::runtime_error("XML: invalid UTF-8 at " + std::to_string(i));
      // Control characters other than tab, LF and CR, and U+FFFE and U+FFFF,
      // are not XML characters.
      if ((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF)
        throw std::runtime_error("XML: not an XML character at " + std::to_string(i));
      i += static_cast<std::size_t>(n) + 1;
    }
  }

  // Comments and white space between the top-level parts.
  void misc() {
    for (;;) {
      skip_space();
      if (starts("<!--")) {
        comment();
        continue;
      }
      if (starts("<!")) fail("no DOCTYPE expected");
      return;
    }
  }
  void comment() {
    // The search starts after the opening four characters, so the dashes of "<!-->" cannot also
    // serve as the end.
    const std::size_t end = s_.find("-->", pos_ + 4);
    if (end == std::string_view::npos) fail("unterminated comment");
    if (s_.substr(pos_ + 4, end - pos_ - 4).find("--") != std::string_view::npos)
      fail("'--' in a comment");
    pos_ = end + 3;
  }

  static bool name_start(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
  }
  static bool name_char(char c) {
    return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
  }
  std::string name() {
    if (pos_ >= s_.size() || !name_start(s_[pos_])) fail("bad name");
    const std::size_t start = pos_;
    while (pos_ < s_.size() && name_char(s_[pos_])) ++pos_;
    return std::string(s_.substr(start, pos_ - start));
  }

  void reference(std::string& out) {
    // pos_ is on the '&' here. The distance limit leaves at most 11 characters for the reference,
    // so a ';' much further on in the text is not taken as its end.
    const std::size_t end = s_.find(';', pos_);
    if (end == std::string_view::npos || end - pos_ > 12) fail("bare '&'");
    const std::string_view ref = s_.substr(pos_ + 1, end - pos_ - 1);
    if (ref == "amp")
      out += '&';
    else if (ref == "lt")
      out += '<';
    else if (ref == "gt")
      out += '>';
    else if (ref == "quot")
      out += '"';
    else if (ref == "apos")
      out += '\'';
    else if (ref.size() > 1 && ref[0] == '#') {
      const bool hex = ref[1] == 'x';
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      if (digits.empty()) fail("empty character reference");
      std::uint32_t cp = 0;
      for (const char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9')
          d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
          d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
          d = c - 'A' + 10;
        if (d < 0) fail("bad character reference");
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        // Checking after every digit also prevents overflow: cp is at most 0x10FFFF before the
        // next multiplication by 16, which fits in 32 bits. For "&#x41;" cp goes 4, then 65.
        if (cp > 0x10FFFF) fail("character reference out of range");
      }
      append_utf8(out, cp);
    } else {
      fail("unknown entity &" + std::string(ref) + ";");
    }
    // The cursor moves only once the reference is resolved, so errors above report the position of
    // the '&'.
    pos_ = end + 1;
  }

  XmlElement element() {
    expect('<');
    XmlElement e;
    e.name = name();
    for (;;) {
      // Noted before the space is skipped: space is optional before '>' or "/>" but required
      // before an attribute, so a="1"b="2" is refused.
      const bool had_space = pos_ < s_.size() && space(s_[pos_]);
      skip_space();
      if (starts("/>")) {
        pos_ += 2;
        return e;
      }
      if (at('>')) {
        ++pos_;
        break;
      }
      if (!had_space) fail("no space before an attribute");
      std::string key = name();
      if (e.attribute(key)) fail("attribute given twice: " + key);
      skip_space();
      expect('=');
      skip_space();
      if (!at('"') && !at('\'')) fail("attribute value not quoted");
      const char quote = s_[pos_++];
      std::string value;
      for (;;) {
        if (pos_ >= s_.size()) fail("unterminated attribute value");
        const char c = s_[pos_];
        // Only the quote that opened the value closes it; the other kind is ordinary text, as in
        // "it's".
        if (c == quote) {
          ++pos_;
          break;
        }
        if (c == '<') fail("'<' in an attribute value");
        if (c == '&') {
          reference(value);
        } else {
          value += c;
          ++pos_;
        }
      }
      e.attributes.emplace_back(std::move(key), std::move(value));
    }
    // Content up to the matching end tag.
    for (;;) {
      if (pos_ >= s_.size()) fail("unterminated element " + e.name);
      if (starts("</")) {
        pos_ += 2;
        if (name() != e.name) fail("end tag does not match " + e.name);
        skip_space();
        expect('>');
        return e;
      }
      // Comments and CDATA must be tested before the general "<!" case below, which refuses
      // everything else that starts that way.
      if (starts("<!--")) {
        comment();
      } else if (starts("<![CDATA[")) {
        const std::size_t end = s_.find("]]>", pos_);
        if (end == std::string_view::npos) fail("unterminated CDATA");
        // CDATA content is copied as it stands, past the nine characters of the opening, so
        // "&amp;" inside it stays five characters.
        e.text.append(s_.substr(pos_ + 9, end - pos_ - 9));
        pos_ = end + 3;
      } else if (starts("<?") || starts("<!")) {
        fail("unexpected markup");
      } else if (at('<')) {
        // The nested call consumes the child up to its own end tag. Text on both sides joins in
        // e.text: <p>a<b/>c</p> gives "ac", and where the child stood is not kept.
        e.children.push_back(element());
      } else if (at('&')) {
        reference(e.text);
      } else {
        if (starts("]]>")) fail("']]>' in text");
        e.text += s_[pos_++];
      }
    }
  }
  void expect(char c) {
    if (!at(c)) fail(std::string("expected '") + c + "'");
    ++pos_;
  }

  // A view, not a copy: the text must outlive the reader.
  std::string_view s_;
  std::size_t pos_ = 0;
};

// Each call makes a new reader, since pos_ is never reset. The returned tree holds copies, so the
// text may go once this returns.
inline XmlElement parse_xml(std::string_view text) { return XmlReader(text).document(); }

}  // namespace nimbo::design::testing
