#include "dom/html.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "ascii.h"
#include "unicode.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VEL_HTML_SSE2 1
#endif

namespace vel::ui {

namespace {

// A number of at most 10 bytes of digits in `base`, with one optional leading
// '+', that is a Unicode scalar value.
std::optional<char32_t> parse_scalar(std::string_view digits, int base) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : digits) {
    const int d = base == 16 ? hex_digit_value(c) : (is_ascii_digit(c) ? c - '0' : -1);
    if (d < 0) return std::nullopt;
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    if (v > 0x10FFFF) return std::nullopt;
  }
  if (v >= 0xD800 && v <= 0xDFFF) return std::nullopt;
  return static_cast<char32_t>(v);
}

std::optional<char32_t> reference_char(std::string_view name) {
  struct Named {
    std::string_view name;
    char32_t c;
  };
  static constexpr Named named[] = {{"lt", U'<'},         {"gt", U'>'},         {"amp", U'&'},
                                    {"quot", U'"'},       {"apos", U'\''},      {"nbsp", U'\u00A0'},
                                    {"times", U'\u00D7'}, {"middot", U'\u00B7'}};
  for (const Named& n : named) {
    if (n.name == name) return n.c;
  }
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  if (name[1] == 'x' || name[1] == 'X') return parse_scalar(name.substr(2), 16);
  return parse_scalar(name.substr(1), 10);
}

// Byte classes for the scanning loops. The parser only ever reads valid UTF-8
// (parse_html replaces bad sequences first), so the non-ASCII White_Space
// characters are recognised from their bytes.
enum : std::uint8_t {
  SPACE = 1,        // ASCII White_Space: tab, LF, VT, FF, CR, space
  WIDE_LEAD = 2,    // lead byte of a non-ASCII White_Space character
  NAME_STOP = 4,    // '/', '=', '>': end an attribute name
  GT = 8,           // '>'
  TAG_NAME = 16,    // ASCII letter, digit, '-'
  UPPER = 32,       // 'A'..'Z'
  PLAIN_CLOSE = 64  // 'a'..'z', digit, '-': what a tidy end tag holds
};

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0x09; c <= 0x0D; ++c) t[c] |= SPACE;
  t[' '] |= SPACE;
  for (int c : {0xC2, 0xE1, 0xE2, 0xE3}) t[c] |= WIDE_LEAD;
  for (int c : {'/', '=', '>'}) t[c] |= NAME_STOP;
  t['>'] |= GT;
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= TAG_NAME | PLAIN_CLOSE;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= TAG_NAME | UPPER;
  for (int c = '0'; c <= '9'; ++c) t[c] |= TAG_NAME | PLAIN_CLOSE;
  t['-'] |= TAG_NAME | PLAIN_CLOSE;
  return t;
}

constexpr std::array<std::uint8_t, 256> CLASSES = make_classes();

inline std::uint8_t byte_class(char c) { return CLASSES[static_cast<unsigned char>(c)]; }

// Byte searches. The distances in markup are short (text between tags,
// attribute values), where a library search spends more on setting up than
// on scanning; sixteen bytes are compared at a time where the CPU allows.

// The mask of the bytes equal to `c` among the 16 at `p`.
#ifdef VEL_HTML_SSE2
inline unsigned match_mask(const char* p, char c) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c))));
}
#else
inline unsigned match_mask(const char* p, char c) {
  unsigned m = 0;
  for (unsigned k = 0; k < 16; ++k) m |= static_cast<unsigned>(p[k] == c) << k;
  return m;
}
#endif

// Index of the first `c` in `s` at or after `from`, or s.size().
inline std::size_t find_byte(std::string_view s, std::size_t from, char c) {
  const std::size_t n = s.size();
  std::size_t i = from;
  for (; i + 16 <= n; i += 16) {
    if (const unsigned m = match_mask(s.data() + i, c))
      return i + static_cast<std::size_t>(std::countr_zero(m));
  }
  for (; i < n; ++i) {
    if (s[i] == c) return i;
  }
  return n;
}

// Calls f(index) for every `c` in s[from, to), in order.
template <class F>
inline void for_each_byte(std::string_view s, std::size_t from, std::size_t to, char c, F&& f) {
  std::size_t i = from;
  for (; i + 16 <= to; i += 16) {
    for (unsigned m = match_mask(s.data() + i, c); m != 0; m &= m - 1) {
      f(i + static_cast<std::size_t>(std::countr_zero(m)));
    }
  }
  for (; i < to; ++i) {
    if (s[i] == c) f(i);
  }
}

// The number of `c` in s[from, to). With SSE2 the matches are summed per byte
// lane and the lanes added up every 255 blocks (so no lane overflows): no bit
// count, which the x86-64 baseline lacks as an instruction.
inline std::size_t count_byte(std::string_view s, std::size_t from, std::size_t to, char c) {
  std::size_t count = 0;
  std::size_t i = from;
#ifdef VEL_HTML_SSE2
  const __m128i needle = _mm_set1_epi8(c);
  while (i + 16 <= to) {
    __m128i lanes = _mm_setzero_si128();
    for (int blocks = 0; blocks < 255 && i + 16 <= to; ++blocks, i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(block, needle));  // a match is -1
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; i < to; ++i) count += s[i] == c;
  return count;
}

// The value with its references decoded, written over `out`.
inline void assign_decoded(std::string& out, std::string_view value) {
  if (find_byte(value, 0, '&') == value.size()) {
    out.assign(value);
  } else {
    out = decode_char_refs(value);
  }
}

enum class Special { None, Void, Link, ClosesSibling, RawText };

Special special_kind(std::string_view tag) {
  switch (tag.size()) {
    case 1:
      if (tag[0] == 'p') return Special::ClosesSibling;
      break;
    case 2:
      if (tag == "li") return Special::ClosesSibling;
      break;
    case 4:
      if (tag == "link") return Special::Link;
      break;
    case 5:
      if (tag == "style") return Special::RawText;
      break;
    case 6:
      if (tag == "script") return Special::RawText;
      if (tag == "option") return Special::ClosesSibling;
      break;
    default:
      break;
  }
  return is_void_element(tag) ? Special::Void : Special::None;
}

// Most of the time goes to allocation, so the parser allocates each node's
// strings and lists once, at their final size: text is kept as a slice of the
// input until it becomes a node, attributes are gathered as slices, and the
// children of an open element wait on a shared stack until it closes.
class Parser {
 public:
  explicit Parser(std::string_view in) : in_(in) {}

  Dom run() {
    const std::size_t n = in_.size();
    reserve_nodes();
    open_.push_back(Open{DOCUMENT_NODE, 0});
    while (pos_ < n) {
      const std::size_t at = find_byte(in_, pos_, '<');
      add_text(pos_, at);
      if (at == n) {
        pos_ = n;
        break;
      }
      pos_ = at;
      markup();
    }
    flush();
    close_to(0);
    return std::move(dom_);
  }

 private:
  // An open element and where its children begin on `kids_`.
  struct Open {
    NodeId id;
    std::size_t kids_from;
  };

  // An attribute as read, before it is copied out.
  struct RawAttr {
    std::string_view name;
    std::string_view value;
    bool upper;
  };

  void markup() {
    const std::size_t n = in_.size();
    if (pos_ + 3 < n && in_[pos_ + 1] == '!' && in_[pos_ + 2] == '-' && in_[pos_ + 3] == '-') {
      flush();
      const std::size_t end = in_.find("-->", pos_ + 4);
      pos_ = end == std::string_view::npos ? n : end + 3;
      return;
    }
    if (pos_ + 1 == n) {
      add_text(pos_, n);
      pos_ = n;
      return;
    }
    const char next = in_[pos_ + 1];
    if (next == '!' || next == '?') {
      // Doctypes and the like vanish without splitting the text around them.
      const std::size_t gt = in_.find('>', pos_ + 2);
      pos_ = gt == std::string_view::npos ? n : gt + 1;
      return;
    }
    if (next == '/') return end_tag();
    if (!is_ascii_letter(next)) {
      add_text(pos_, pos_ + 1);
      ++pos_;
      return;
    }
    start_tag();
  }

  // Room for the nodes the text will likely make: one per start tag, and one
  // text node before each tag or comment that does not follow a '>' (text
  // ending in '>' is rare). Tags and comments end only at a '>' or the end of
  // the input, so there are never more than 2 * ('>' count) + 4 nodes: a text
  // with many '<' but few '>' reserves little.
  void reserve_nodes() {
    std::size_t elements = 0;
    std::size_t texts = 0;
    const std::size_t n = in_.size();
    for_each_byte(in_, 0, n, '<', [&](std::size_t i) {
      if (i + 1 == n) return;
      const char next = in_[i + 1];
      const bool letter = is_ascii_letter(next);
      elements += letter;
      texts += (letter || next == '/' || next == '!') && !(i > 0 && in_[i - 1] == '>');
    });
    dom_.nodes.reserve(std::min(2 + elements + texts, 4 + 2 * count_byte(in_, 0, n, '>')));
  }

  // Text waiting to become a node is `buf_` followed by the input slice
  // [text_from_, text_to_); the buffer is needed only when a doctype-like
  // construct splits the text.
  void add_text(std::size_t from, std::size_t to) {
    if (from == to) return;
    if (from != text_to_) {
      buf_.append(in_.substr(text_from_, text_to_ - text_from_));
      text_from_ = from;
    }
    text_to_ = to;
  }

  void flush() {
    const std::string_view slice = in_.substr(text_from_, text_to_ - text_from_);
    if (slice.empty() && buf_.empty()) return;
    std::string& text = new_node<TextData>().text;
    if (buf_.empty()) {
      assign_decoded(text, slice);
    } else {
      buf_.append(slice);
      assign_decoded(text, buf_);
      buf_.clear();
    }
    text_from_ = text_to_ = 0;
  }

  // A new child of the stack top. A fresh document has no free slots, so
  // nodes are appended in place (cheaper than moving a finished one in).
  template <class Data>
  Data& new_node() {
    const NodeId id = dom_.nodes.size();
    Node& n = dom_.nodes.emplace_back();
    n.parent = open_.back().id;
    kids_.push_back(id);
    if constexpr (std::is_same_v<Data, ElementData>) {
      return *std::get_if<ElementData>(&n.data);
    } else {
      return n.data.template emplace<Data>();
    }
  }

  // Pops the top element, handing it its children.
  void close_top() {
    const Open o = open_.back();
    open_.pop_back();
    const auto first = kids_.begin() + static_cast<std::ptrdiff_t>(o.kids_from);
    dom_.nodes[o.id].children.assign(first, kids_.end());
    kids_.erase(first, kids_.end());
  }

  void close_to(std::size_t depth) {
    while (open_.size() > depth) close_top();
  }

  const std::string& open_tag(std::size_t i) const {
    return std::get_if<ElementData>(&dom_.nodes[open_[i].id].data)->tag;
  }

  std::size_t skip_white_space(std::size_t p) const {
    while (p < in_.size()) {
      const std::uint8_t k = byte_class(in_[p]);
      if (k & SPACE) {
        ++p;
      } else if (const std::size_t w = (k & WIDE_LEAD) ? wide_white_space_at(in_, p) : 0) {
        p += w;
      } else {
        break;
      }
    }
    return p;
  }

  void start_tag() {
    flush();
    std::size_t p = pos_ + 1;
    std::string name = read_tag_name(p);
    raw_attrs_.clear();
    bool self_closing = false;
    p = read_attributes(p, self_closing);
    pos_ = p;
    open_element(std::move(name), decoded_attrs(), self_closing);
  }

  // The tag name from `p` on, lower-cased; `p` moves past it.
  std::string read_tag_name(std::size_t& p) const {
    const std::size_t name_start = p;
    std::uint8_t seen = 0;
    for (; p < in_.size(); ++p) {
      const std::uint8_t k = byte_class(in_[p]);
      if (!(k & TAG_NAME)) break;
      seen |= k;
    }
    std::string name(in_.substr(name_start, p - name_start));
    if (seen & UPPER) ascii_lower_in_place(name);
    return name;
  }

  // Reads the attributes into raw_attrs_ up to and past the closing '>' (or
  // the end of the input); says whether a '/' stood among them.
  std::size_t read_attributes(std::size_t p, bool& self_closing) {
    const std::size_t n = in_.size();
    for (;;) {
      p = skip_white_space(p);
      if (p >= n) break;
      const char c = in_[p];
      if (c == '/') {
        self_closing = true;
        ++p;
        continue;
      }
      if (c == '>') {
        ++p;
        break;
      }
      p = read_attribute(p);
    }
    return p;
  }

  // One attribute from `p`: its name, and its value when an '=' follows.
  std::size_t read_attribute(std::size_t p) {
    const std::size_t n = in_.size();
    const std::size_t attr_start = p;
    std::uint8_t seen = 0;
    for (; p < n; ++p) {
      const std::uint8_t k = byte_class(in_[p]);
      if ((k & (SPACE | NAME_STOP)) || ((k & WIDE_LEAD) && wide_white_space_at(in_, p))) break;
      seen |= k;
    }
    const std::string_view attr_name = in_.substr(attr_start, p - attr_start);
    p = skip_white_space(p);
    std::string_view value;
    if (p < n && in_[p] == '=') {
      p = skip_white_space(p + 1);
      if (p < n && (in_[p] == '"' || in_[p] == '\'')) {
        const std::size_t end = find_byte(in_, p + 1, in_[p]);
        value = in_.substr(p + 1, end - p - 1);
        p = end == n ? n : end + 1;
      } else {
        const std::size_t value_start = p;
        for (; p < n; ++p) {
          const std::uint8_t k = byte_class(in_[p]);
          if ((k & (SPACE | GT)) || ((k & WIDE_LEAD) && wide_white_space_at(in_, p))) break;
        }
        value = in_.substr(value_start, p - value_start);
      }
    }
    // A nameless attribute ('=' where a name should begin) is dropped with its
    // value; reading goes on right after it, so a following '>' still ends the tag.
    if (!attr_name.empty()) raw_attrs_.push_back(RawAttr{attr_name, value, (seen & UPPER) != 0});
    return p;
  }

  // raw_attrs_ with lower-case names and decoded values.
  std::vector<Attr> decoded_attrs() const {
    std::vector<Attr> attrs;
    attrs.reserve(raw_attrs_.size());
    for (const RawAttr& r : raw_attrs_) {
      Attr& a = attrs.emplace_back();
      a.name.assign(r.name);
      if (r.upper) ascii_lower_in_place(a.name);
      assign_decoded(a.value, r.value);
    }
    return attrs;
  }

  // The element of a start tag, after what its kind asks first: a link is
  // noted, a p/li/option closes an open sibling, style and script read raw text.
  void open_element(std::string&& name, std::vector<Attr>&& attrs, bool self_closing) {
    const Special kind = special_kind(name);
    if (kind == Special::Link) note_style_link(attrs);
    if (kind == Special::ClosesSibling && open_.size() > 1 && open_tag(open_.size() - 1) == name)
      close_top();
    if (kind == Special::RawText) return raw_text(name, attrs, self_closing);

    const bool is_void = kind == Special::Void || kind == Special::Link;
    ElementData& e = new_node<ElementData>();
    e.tag = std::move(name);
    e.attrs = std::move(attrs);
    if (!is_void && !self_closing) open_.push_back(Open{dom_.nodes.size() - 1, kids_.size()});
  }

  void note_style_link(const std::vector<Attr>& attrs) {
    const std::string* rel = first_attr(attrs, "rel");
    if (!rel) return;
    if (!any_blank_token(*rel,
                         [](std::string_view token) { return ascii_iequals(token, "stylesheet"); }))
      return;
    const std::string* href = first_attr(attrs, "href");
    if (!href) return;
    const std::string_view trimmed = trim_white_space(*href);
    if (trimmed.empty()) return;
    dom_.style_links.push_back(StyleLink{dom_.style_texts.size(), std::string(trimmed)});
  }

  void raw_text(const std::string& name, const std::vector<Attr>& attrs, bool self_closing) {
    const std::size_t n = in_.size();
    const std::size_t content_start = pos_;
    std::string_view content;
    const bool is_script = name == "script";
    if (!(is_script && self_closing && first_attr(attrs, "src"))) {
      std::size_t match = n;
      for (std::size_t p = in_.find("</", pos_); p != std::string_view::npos;
           p = in_.find("</", p + 1)) {
        if (p + 2 + name.size() <= n && ascii_iequals(in_.substr(p + 2, name.size()), name)) {
          match = p;
          break;
        }
      }
      content = in_.substr(content_start, match - content_start);
      const std::size_t gt = match == n ? std::string_view::npos : in_.find('>', match);
      pos_ = gt == std::string_view::npos ? n : gt + 1;
    }
    if (!is_script) {
      dom_.style_texts.emplace_back(content);
      return;
    }
    if (const std::string* type = first_attr(attrs, "type")) {
      const std::string t = ascii_lower(trim_white_space(*type));
      if (!(t.empty() || t == "text/javascript" || t == "application/javascript" || t == "module"))
        return;
    }
    dom_.script_texts.emplace_back(content);
    const std::string* src = first_attr(attrs, "src");
    dom_.script_infos.push_back(ScriptInfo{src ? std::optional<std::string>(*src) : std::nullopt,
                                           1 + line_feeds_before(content_start)});
  }

  // Line feeds in the input before `pos`, counted on from the last call.
  std::uint64_t line_feeds_before(std::size_t pos) {
    line_feeds_ += count_byte(in_, counted_to_, pos, '\n');
    counted_to_ = pos;
    return line_feeds_;
  }

  void end_tag() {
    flush();
    const std::size_t n = in_.size();
    const std::size_t p = pos_ + 2;
    const std::size_t gt = find_byte(in_, p, '>');
    std::string_view raw = in_.substr(p, gt - p);
    pos_ = gt == n ? n : gt + 1;
    // The usual end tag is a bare lower-case name; anything else is cleaned first.
    std::string cleaned;
    if (!std::all_of(raw.begin(), raw.end(),
                     [](char c) { return (byte_class(c) & PLAIN_CLOSE) != 0; })) {
      for (std::size_t i = 0; i < raw.size();) {
        if (const std::size_t w = white_space_at(raw, i)) {
          i += w;
          continue;
        }
        cleaned += ascii_lower(raw[i]);
        ++i;
      }
      raw = cleaned;
    }
    for (std::size_t i = open_.size(); i-- > 1;) {
      if (open_tag(i) == raw) {
        close_to(i);
        return;
      }
    }
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  Dom dom_;
  std::vector<Open> open_;    // never empty while reading; node 0 at the bottom
  std::vector<NodeId> kids_;  // children of the open elements, outermost first
  std::vector<RawAttr> raw_attrs_;
  std::string buf_;
  std::size_t text_from_ = 0;
  std::size_t text_to_ = 0;
  std::size_t counted_to_ = 0;
  std::uint64_t line_feeds_ = 0;
};

}  // namespace

Dom parse_html(std::string_view html) {
  if (!is_valid_utf8(html)) {
    const std::string clean = sanitize_utf8(html);
    return Parser(clean).run();
  }
  return Parser(html).run();
}

std::string decode_char_refs(std::string_view text) {
  std::size_t amp = text.find('&');
  if (amp == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (amp != std::string_view::npos) {
    out.append(text.substr(i, amp - i));
    // Only a ';' within the 10-byte name limit can end a reference.
    const std::size_t semi = text.substr(0, amp + 12).find(';', amp + 1);
    if (semi != std::string_view::npos && semi > amp + 1) {
      if (const std::optional<char32_t> c = reference_char(text.substr(amp + 1, semi - amp - 1))) {
        append_utf8(out, *c);
        i = semi + 1;
        amp = text.find('&', i);
        continue;
      }
    }
    out += '&';
    i = amp + 1;
    amp = text.find('&', i);
  }
  out.append(text.substr(i));
  return out;
}

bool is_void_element(std::string_view tag) {
  switch (tag.size()) {
    case 2:
      return tag == "br" || tag == "hr";
    case 3:
      return tag == "img" || tag == "col" || tag == "wbr";
    case 4:
      return tag == "meta" || tag == "link";
    case 5:
      return tag == "input";
    case 6:
      return tag == "source";
    default:
      return false;
  }
}

void escape_html(std::string_view text, bool attribute_mode, std::string& out) {
  std::size_t run = 0;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    std::string_view with;
    switch (c) {
      case '&':
        with = "&amp;";
        break;
      case '<':
        with = "&lt;";
        break;
      case '>':
        with = "&gt;";
        break;
      case '"':
        if (!attribute_mode) continue;
        with = "&quot;";
        break;
      case '\xC2':
        if (i + 1 >= n || text[i + 1] != '\xA0') continue;
        out.append(text.substr(run, i - run));
        out += "&nbsp;";
        run = ++i + 1;
        continue;
      default:
        continue;
    }
    out.append(text.substr(run, i - run));
    out += with;
    run = i + 1;
  }
  out.append(text.substr(run));
}

void serialize_html(const Dom& dom, NodeId node, std::string& out) {
  // Work items: a node to write, or (with the top bit) the end tag of one.
  constexpr NodeId END = NodeId{1} << 63;
  std::vector<NodeId> work{node};
  while (!work.empty()) {
    const NodeId item = work.back();
    work.pop_back();
    if (item & END) {
      out += "</";
      out += dom.node(item & ~END).element()->tag;
      out += '>';
      continue;
    }
    const Node& n = dom.node(item);
    if (const TextData* t = n.text()) {
      escape_html(t->text, false, out);
      continue;
    }
    const ElementData& e = *n.element();
    if (!e.tag.starts_with('#')) {
      out += '<';
      out += e.tag;
      for (const Attr& a : e.attrs) {
        out += ' ';
        out += a.name;
        out += "=\"";
        escape_html(a.value, true, out);
        out += '"';
      }
      out += '>';
      if (is_void_element(e.tag)) continue;
      work.push_back(item | END);
    }
    work.insert(work.end(), n.children.rbegin(), n.children.rend());
  }
}

namespace {

// One target's reconciliation in progress; the explicit stack of these stands
// in for recursion and keeps its order of work (and so of slot allocation).
struct Frame {
  NodeId target;
  std::span<const NodeId> wanted;
  std::vector<NodeId> old;
  std::vector<bool> taken;
  std::size_t first_untaken = 0;
  std::vector<NodeId> result;
  std::size_t next = 0;
};

Frame make_frame(const Dom& dom, NodeId target, std::span<const NodeId> wanted) {
  Frame f{target, wanted, dom.node(target).children, {}, 0, {}, 0};
  f.taken.assign(f.old.size(), false);
  f.result.reserve(wanted.size());
  return f;
}

// The old child that source node `n` may reuse, as an index into f.old.
std::optional<std::size_t> find_reusable(const Dom& dom, Frame& f, const Node& n) {
  while (f.first_untaken < f.old.size() && f.taken[f.first_untaken]) ++f.first_untaken;
  const ElementData* ne = n.element();
  if (ne) {
    if (const std::string* id = first_attr(ne->attrs, "id")) {
      for (std::size_t i = f.first_untaken; i < f.old.size(); ++i) {
        if (f.taken[i]) continue;
        const ElementData* oe = dom.node(f.old[i]).element();
        if (!oe || oe->tag != ne->tag) continue;
        const std::string* old_id = first_attr(oe->attrs, "id");
        if (old_id && *old_id == *id) return i;
      }
      return std::nullopt;
    }
  }
  if (f.first_untaken == f.old.size()) return std::nullopt;
  const Node& candidate = dom.node(f.old[f.first_untaken]);
  if (!ne) {
    if (candidate.is_text()) return f.first_untaken;
    return std::nullopt;
  }
  const ElementData* oe = candidate.element();
  if (oe && oe->tag == ne->tag && !first_attr(oe->attrs, "id")) return f.first_untaken;
  return std::nullopt;
}

void finish_frame(Dom& dom, Frame& f) {
  for (std::size_t i = 0; i < f.old.size(); ++i) {
    if (f.taken[i]) continue;
    Node& gone = dom.node(f.old[i]);
    if (gone.parent == f.target) {
      gone.parent.reset();
      ++dom.detached;
    }
  }
  if (f.result == f.old) return;
  for (NodeId id : f.result) dom.node(id).parent = f.target;
  dom.node(f.target).children = std::move(f.result);
  ++dom.version;
}

}  // namespace

void reconcile_children(Dom& dom, NodeId target, const Dom& source,
                        std::span<const NodeId> new_children) {
  std::vector<Frame> stack;
  stack.push_back(make_frame(dom, target, new_children));
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.wanted.size()) {
      finish_frame(dom, f);
      stack.pop_back();
      continue;
    }
    const NodeId from = f.wanted[f.next++];
    const Node& n = source.node(from);
    const std::optional<std::size_t> reuse = find_reusable(dom, f, n);
    if (!reuse) {
      f.result.push_back(copy_subtree(dom, source, from));
      continue;
    }
    f.taken[*reuse] = true;
    const NodeId kept = f.old[*reuse];
    f.result.push_back(kept);
    Node& old = dom.node(kept);
    if (ElementData* oe = old.element()) {
      const ElementData& ne = *n.element();
      if (oe->attrs != ne.attrs) {
        oe->attrs = ne.attrs;
        ++dom.version;
      }
    } else {
      TextData& ot = *old.text();
      const std::string& nt = n.text()->text;
      if (ot.text != nt) {
        ot.text = nt;
        ++dom.version;
      }
    }
    const std::vector<NodeId>& wanted = source.node(from).children;
    if (wanted.empty() && dom.node(kept).children.empty()) continue;
    // `f` may move when the stack grows; nothing of it is used past this point.
    stack.push_back(make_frame(dom, kept, wanted));
  }
}

void set_inner_html(Dom& dom, NodeId element, std::string_view markup) {
  if (!dom.node(element).is_element()) return;  // text nodes never take children
  const Dom parsed = parse_html(markup);
  const std::vector<NodeId> children = parsed.node(DOCUMENT_NODE).children;
  reconcile_children(dom, element, parsed, children);
}

}  // namespace vel::ui
