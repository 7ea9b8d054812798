/*
 * Turns HTML text into a Dom, writes a Dom back as HTML, and replaces an element's children while
 * keeping nodes that match. The parser makes one pass: text gathers in a buffer, a comment or tag
 * flushes it into a text node, and a stack of open elements gives each new node its parent. Style
 * and script contents do not become nodes; they go to lists on the Dom in page order.
 * set_inner_html parses its markup the same way and hands the top-level nodes to
 * reconcile_children, which reuses old nodes where it can so that their ids survive.
 */
#include "html.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "unicode.h"

namespace vel::ui {

namespace {

constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_tag_name_char(char c) { return is_ascii_letter(c) || is_digit(c) || c == '-'; }

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A number of at most 10 bytes of digits in `base`, with one optional leading
// '+', that is a Unicode scalar value.
std::optional<char32_t> parse_scalar(std::string_view digits, int base) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : digits) {
    const int d = base == 16 ? hex_value(c) : (is_digit(c) ? c - '0' : -1);
    if (d < 0) return std::nullopt;
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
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
  static constexpr Named named[] = {{"lt", U'<'},         {"gt", U'>'},       {"amp", U'&'},
                                    {"quot", U'"'},       {"apos", U'\''},    {"nbsp", U'\u00A0'},
                                    {"times", U'\u00D7'}, {"middot", U'\u00B7'}};
  for (const Named& n : named) {
    if (n.name == name) return n.c;
  }
  // Names are matched exactly, upper and lower case apart. A numeric form needs at least one
  // character after '#': "#65" and "#x41" both give 'A'.
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  if (name[1] == 'x' || name[1] == 'X') return parse_scalar(name.substr(2), 16);
  return parse_scalar(name.substr(1), 10);
}

// Byte length of the White_Space character at `pos`, 0 when there is none.
inline std::size_t white_space_at(std::string_view s, std::size_t pos) {
  const unsigned char b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) return is_white_space(b) ? 1 : 0;
  if (b != 0xC2 && b != 0xE1 && b != 0xE2 && b != 0xE3) return 0;  // lead bytes of every non-ASCII one
  std::size_t p = pos;
  const char32_t c = next_code_point(s, p);
  return is_white_space(c) ? p - pos : 0;
}

std::string_view trim(std::string_view s) { return trim_white_space(s); }

enum class Special { None, Link, ClosesSibling, RawText };

Special special_kind(std::string_view tag) {
  switch (tag.size()) {
    case 1: return tag[0] == 'p' ? Special::ClosesSibling : Special::None;
    case 2: return tag == "li" ? Special::ClosesSibling : Special::None;
    case 4: return tag == "link" ? Special::Link : Special::None;
    case 5: return tag == "style" ? Special::RawText : Special::None;
    case 6: return tag == "script" ? Special::RawText : tag == "option" ? Special::ClosesSibling : Special::None;
    default: return Special::None;
  }
}

class Parser {
 public:
  explicit Parser(std::string_view in) : in_(in) {}

  Dom run() {
    const std::size_t n = in_.size();
    reserve_nodes();
    // markup() must move pos_ forward on each call, or this loop would not end. Text is only
    // buffered here, since what follows the '<' decides whether the text node ends.
    while (pos_ < n) {
      const void* lt = std::memchr(in_.data() + pos_, '<', n - pos_);
      if (!lt) {
        buf_.append(in_.substr(pos_));
        break;
      }
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lt) - in_.data());
      buf_.append(in_.substr(pos_, at - pos_));
      pos_ = at;
      markup();
    }
    flush();
    return std::move(dom_);
  }

 private:
  void markup() {
    const std::size_t n = in_.size();
    if (in_.compare(pos_, 4, "<!--") == 0) {
      // A comment splits the text around it into two nodes. One without an end swallows the rest
      // of the input.
      flush();
      const std::size_t end = in_.find("-->", pos_ + 4);
      pos_ = end == std::string_view::npos ? n : end + 3;
      return;
    }
    if (pos_ + 1 == n) {
      buf_ += '<';
      ++pos_;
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
    // A '<' that opens nothing is ordinary text, so "a < b" stays one text node.
    if (!is_ascii_letter(next)) {
      buf_ += '<';
      ++pos_;
      return;
    }
    start_tag();
  }

  // Room for about as many nodes as the text has start tags (each usually
  // comes with a text node), so that the arena does not move while it fills.
  void reserve_nodes() {
    std::size_t tags = 0;
    const char* p = in_.data();
    const char* end = p + in_.size();
    while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)))) != nullptr) {
      ++p;
      if (p < end && is_ascii_letter(*p)) ++tags;
    }
    dom_.nodes.reserve(1 + 2 * tags);
  }

  // A fresh document has no free slots: nodes are appended in place, without
  // the moves a NodeData argument would take.
  NodeId new_node(NodeId parent) {
    // Growing the list can move its nodes, so callers keep ids rather than references across this
    // call.
    dom_.nodes.emplace_back().parent = parent;
    return dom_.nodes.size() - 1;
  }

  // Child lists start with room for a few, which spares most regrowth.
  void add_child(NodeId parent, NodeId id) {
    std::vector<NodeId>& kids = dom_.nodes[parent].children;
    if (kids.capacity() == 0) kids.reserve(4);
    kids.push_back(id);
  }

  void skip_white_space(std::size_t& p) const {
    while (p < in_.size()) {
      const std::size_t w = white_space_at(in_, p);
      if (w == 0) return;
      p += w;
    }
  }

  void start_tag() {
    flush();
    const std::size_t n = in_.size();
    std::size_t p = pos_ + 1;
    const std::size_t name_start = p;
    while (p < n && is_tag_name_char(in_[p])) ++p;
    std::string name(in_.substr(name_start, p - name_start));
    ascii_lower_in_place(name);
    std::vector<Attr> attrs;
    bool self_closing = false;
    for (;;) {
      skip_white_space(p);
      if (p >= n) break;
      const char c = in_[p];
      // A slash between attributes marks the tag as self-closing, wherever it stands. Inside an
      // unquoted value it is plain text, because that loop stops only at '>' or white space.
      if (c == '/') {
        self_closing = true;
        ++p;
        continue;
      }
      if (c == '>') {
        ++p;
        break;
      }
      const std::size_t attr_start = p;
      while (p < n) {
        const char a = in_[p];
        if (a == '/' || a == '=' || a == '>' || white_space_at(in_, p) != 0) break;
        ++p;
      }
      std::string_view attr_name = in_.substr(attr_start, p - attr_start);
      skip_white_space(p);
      std::string_view value;
      if (p < n && in_[p] == '=') {
        ++p;
        skip_white_space(p);
        if (p < n && (in_[p] == '"' || in_[p] == '\'')) {
          // A quoted value may contain '>' and line feeds. Without a closing quote it runs to the
          // end of the input.
          const std::size_t close = in_.find(in_[p], p + 1);
          const std::size_t end = close == std::string_view::npos ? n : close;
          value = in_.substr(p + 1, end - p - 1);
          p = close == std::string_view::npos ? n : close + 1;
        } else {
          const std::size_t value_start = p;
          while (p < n && in_[p] != '>' && white_space_at(in_, p) == 0) ++p;
          value = in_.substr(value_start, p - value_start);
        }
      }
      // A nameless attribute ('=' where a name should begin) is dropped with its
      // value; reading goes on right after it, so a following '>' still ends the tag.
      if (!attr_name.empty()) {
        if (attrs.empty()) attrs.reserve(4);
        Attr& a = attrs.emplace_back(Attr{std::string(attr_name), decode_char_refs(value)});
        ascii_lower_in_place(a.name);
      }
    }
    pos_ = p;

    const Special kind = special_kind(name);
    if (kind == Special::Link) note_style_link(attrs);
    // Only the innermost open element is compared. A new li directly in an open li closes it and
    // becomes its sibling; with a ul open in between, it nests. Index 0 is the document, which
    // must stay on the stack.
    if (kind == Special::ClosesSibling && stack_.size() > 1 && dom_.nodes[stack_.back()].element()->tag == name) {
      stack_.pop_back();
    }
    if (kind == Special::RawText) return raw_text(name, attrs, self_closing);

    const NodeId parent = stack_.back();
    // Computed before `name` is moved into the node. Void and self-closed elements stay off the
    // stack, so the text after them goes to their parent.
    const bool is_void = kind == Special::Link || is_void_element(name);
    const NodeId id = new_node(parent);
    dom_.nodes[id].data.emplace<ElementData>(ElementData{std::move(name), std::move(attrs)});
    add_child(parent, id);
    if (!is_void && !self_closing) stack_.push_back(id);
  }

  void note_style_link(const std::vector<Attr>& attrs) {
    const std::string* rel = first_attr(attrs, "rel");
    if (!rel) return;
    const std::string lower = ascii_lower(*rel);
    bool stylesheet = false;
    std::size_t start = 0;
    // rel is a list of words separated by blanks; "alternate stylesheet" matches on its second
    // word. `start` passes the end of the text after the last word, which ends the loop.
    while (start <= lower.size() && !stylesheet) {
      std::size_t end = start;
      while (end < lower.size() && !is_ascii_blank(static_cast<unsigned char>(lower[end]))) ++end;
      stylesheet = std::string_view(lower).substr(start, end - start) == "stylesheet";
      start = end + 1;
    }
    if (!stylesheet) return;
    const std::string* href = first_attr(attrs, "href");
    if (!href) return;
    const std::string_view trimmed = trim(*href);
    if (trimmed.empty()) return;
    // The number of style blocks seen so far records the link's place in page order: a link after
    // two blocks stores 2.
    dom_.style_links.push_back(StyleLink{dom_.style_texts.size(), std::string(trimmed)});
  }

  void raw_text(const std::string& name, const std::vector<Attr>& attrs, bool self_closing) {
    const std::size_t n = in_.size();
    const std::size_t content_start = pos_;
    std::string_view content;
    const bool is_script = name == "script";
    // A self-closed script with a src has no contents. Searching for its end tag would swallow the
    // page up to the end tag of some later script.
    if (!(is_script && self_closing && first_attr(attrs, "src"))) {
      std::size_t match = n;
      // Nothing inside counts as markup, so the contents end at the first matching end tag,
      // compared without regard to case. With none, they run to the end of the input.
      for (std::size_t p = in_.find("</", pos_); p != std::string_view::npos; p = in_.find("</", p + 1)) {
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
      const std::string t = ascii_lower(trim(*type));
      if (!(t.empty() || t == "text/javascript" || t == "application/javascript" || t == "module")) return;
    }
    dom_.script_texts.emplace_back(content);
    const std::string* src = first_attr(attrs, "src");
    dom_.script_infos.push_back(
        ScriptInfo{src ? std::optional<std::string>(*src) : std::nullopt, 1 + line_feeds_before(content_start)});
  }

  // Line feeds in the input before `pos`, counted on from the last call.
  std::uint64_t line_feeds_before(std::size_t pos) {
    // Calls must come with positions that do not go back. Each one counts only the new stretch, so
    // a page with many scripts is not reread from its start.
    line_feeds_ += static_cast<std::uint64_t>(std::count(in_.begin() + static_cast<std::ptrdiff_t>(counted_to_),
                                                         in_.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
    counted_to_ = pos;
    return line_feeds_;
  }

  void end_tag() {
    flush();
    const std::size_t n = in_.size();
    std::size_t p = pos_ + 2;
    const std::size_t gt = std::min(in_.find('>', p), n);
    std::string_view raw = in_.substr(p, gt - p);
    pos_ = gt < n ? gt + 1 : n;
    // The usual end tag is a bare lower-case name; anything else is cleaned first.
    std::string cleaned;
    bool plain = true;
    for (char c : raw) {
      if (!(c >= 'a' && c <= 'z') && !is_digit(c) && c != '-') {
        plain = false;
        break;
      }
    }
    if (!plain) {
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
    // Closes the nearest open element of that name and everything opened inside it. An end tag
    // that matches nothing is ignored, and the loop stops before index 0, the document.
    for (std::size_t i = stack_.size(); i-- > 1;) {
      if (dom_.nodes[stack_[i]].element()->tag == raw) {
        stack_.resize(i);
        return;
      }
    }
  }

  void flush() {
    if (buf_.empty()) return;
    std::string text;
    // Text without '&' is moved instead of copied; buf_ then gets a fresh value because a
    // moved-from string has no specified contents.
    if (buf_.find('&') == std::string::npos) {
      text = std::move(buf_);
      buf_ = std::string();
    } else {
      text = decode_char_refs(buf_);
      buf_.clear();
    }
    const NodeId parent = stack_.back();
    const NodeId id = new_node(parent);
    dom_.nodes[id].data.emplace<TextData>(TextData{std::move(text)});
    add_child(parent, id);
  }

  // A view, so the input must outlive the parser. What goes into the Dom is copied.
  std::string_view in_;
  std::size_t pos_ = 0;
  Dom dom_;
  std::vector<NodeId> stack_{DOCUMENT_NODE};
  std::string buf_;
  std::size_t counted_to_ = 0;
  std::uint64_t line_feeds_ = 0;
};

}  // namespace

namespace {

// Length of the leading run of ASCII bytes, eight at a time.
std::size_t ascii_prefix(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    // The mask tests the top bit of each of the eight bytes, which is set in non-ASCII bytes. The
    // byte loop below finds the exact place and handles a tail shorter than eight.
    if (w & 0x8080808080808080ull) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// Whether the text is valid UTF-8, skipping ASCII runs eight bytes at a time.
bool valid_utf8(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    pos += ascii_prefix(s.substr(pos));
    if (pos == s.size()) return true;
    const std::size_t start = pos;
    // The decoder gives the replacement character for broken bytes, but the text may also contain
    // a real one, whose three bytes are EF BF BD; only the first case is invalid.
    if (next_code_point(s, pos) == REPLACEMENT_CHARACTER && s.substr(start, pos - start) != "\xEF\xBF\xBD") {
      return false;
    }
  }
  return true;
}

}  // namespace

Dom parse_html(std::string_view html) {
  if (!valid_utf8(html)) {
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
    // The name has to be non-empty and known. Otherwise the '&' stays as text and scanning resumes
    // right after it, so "&foo&lt;" becomes "&foo<".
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

// Used by both the parser and serialize_html: a tag listed here takes no children when parsed and
// is written without an end tag.
bool is_void_element(std::string_view tag) {
  switch (tag.size()) {
    case 2: return tag == "br" || tag == "hr";
    case 3: return tag == "img" || tag == "col" || tag == "wbr";
    case 4: return tag == "meta" || tag == "link";
    case 5: return tag == "input";
    case 6: return tag == "source";
    default: return false;
  }
}

void escape_html(std::string_view text, bool attribute_mode, std::string& out) {
  // `run` is the start of the stretch not yet copied. Characters that need no escape continue the
  // loop and stay in the run, so they are copied in blocks.
  std::size_t run = 0;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    std::string_view with;
    switch (c) {
      case '&': with = "&amp;"; break;
      case '<': with = "&lt;"; break;
      case '>': with = "&gt;"; break;
      case '"':
        if (!attribute_mode) continue;
        with = "&quot;";
        break;
      case '\xC2':
        // C2 A0 is a no-break space in UTF-8; C2 before another byte begins a different character
        // and is left as it is. After a match the index skips both bytes.
        if (i + 1 >= n || text[i + 1] != '\xA0') continue;
        out.append(text.substr(run, i - run));
        out += "&nbsp;";
        run = ++i + 1;
        continue;
      default: continue;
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
    // Nodes whose tag starts with '#' get no tags of their own; only their children are written.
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
      // The stack is last in, first out: the end tag goes in before the children, and the children
      // in reverse, so they come out in order with the end tag last.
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
  // Points into the source document, which must not change until the frame is done.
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
      // An id may match beyond the first free child, so elements with ids survive being reordered.
      // With no match there is no fallback: the element is copied.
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
  // Without an id only the first untaken child is considered. For old children li, li and new ones
  // p, li, the p is copied and the li reuses the first old li; the second is detached.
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
    // Untaken children are cut loose but not removed from the node list here; dom.detached counts
    // them.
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

void reconcile_children(Dom& dom, NodeId target, const Dom& source, std::span<const NodeId> new_children) {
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
        // The attributes are replaced as a set, but the node keeps its id, so state stored by node
        // id, such as scroll offsets, still applies.
        oe->attrs = clone_attrs(ne.attrs);
        ++dom.version;
      }
    } else {
      // find_reusable pairs elements with elements and text with text, so the source node is text
      // here as well.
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
  // Style and script blocks in the markup make no nodes, and the lists that hold them go away with
  // `parsed`, so such scripts do not run.
  const Dom parsed = parse_html(markup);
  const std::vector<NodeId> children = parsed.node(DOCUMENT_NODE).children;
  reconcile_children(dom, element, parsed, children);
}

}  // namespace vel::ui
