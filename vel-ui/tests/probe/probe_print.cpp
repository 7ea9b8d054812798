/*
 * Turns a DOM into stable, readable text for the probe's output, and splits operation lines into
 * words. The section printers append to a string the caller owns, so they can be chained in any
 * order. They share quoted, which escapes text so that each item stays on one line, and
 * element_name, which labels a node in selector style.
 */
#include "probe_print.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "dom/html.h"
#include "unicode.h"

namespace probe {

using vel::ui::Dom;
using vel::ui::NodeId;

namespace {

bool prints(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  // Characters that take no visible space or steer line and text direction, such as the soft
  // hyphen, zero-width space and byte order mark, are escaped so that they show up in the output.
  if (c == 0x00AD || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
      (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF) {
    return false;
  }
  // The mask catches the last two code points of every plane: 0x1FFFE and 0x1FFFF both leave
  // 0xFFFE.
  if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) return false;
  return true;
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    // This call moves pos past the character, which is what lets every branch below simply
    // continue.
    const char32_t c = vel::ui::next_code_point(text, pos);
    switch (c) {
      case '\\':
        out += "\\\\";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case 0:
        out += "\\0";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      default:
        break;
    }
    if (prints(c)) {
      // The original bytes are copied instead of being encoded again.
      out.append(text.substr(start, pos - start));
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    }
  }
  out += '"';
  return out;
}

void print_dom_section(const Dom& dom, std::string& out) {
  std::string html;
  vel::ui::serialize_html(dom, vel::ui::DOCUMENT_NODE, html);
  out += "== dom\n";
  out += quoted(html);
  out += '\n';
}

void print_parse_section(const Dom& dom, std::string& out) {
  out += "== parse\n";
  out += "style_texts " + std::to_string(dom.style_texts.size()) + "\n";
  for (const auto& link : dom.style_links) {
    out += "style_link before_style=" + std::to_string(link.before_style) +
           " href=" + quoted(link.href) + "\n";
  }
  for (std::size_t i = 0; i < dom.script_texts.size(); ++i) {
    // script_infos is read with the same index as script_texts, so the two must stay the same
    // length.
    const auto& info = dom.script_infos[i];
    out += "script " + std::to_string(i) +
           " src=" + (info.src ? quoted(*info.src) : std::string("none")) +
           " line=" + std::to_string(info.line) + " text=" + quoted(dom.script_texts[i]) + "\n";
  }
}

// The result of element() is used unchecked, so id must not be a text node. A div with id main and
// classes a and b becomes div#main.a.b.
std::string element_name(const Dom& dom, NodeId id) {
  const auto& e = *dom.node(id).element();
  std::string out = e.tag;
  const std::string* id_attr = vel::ui::first_attr(e.attrs, "id");
  if (id_attr && !id_attr->empty()) out += "#" + *id_attr;
  if (const std::string* cls = vel::ui::first_attr(e.attrs, "class")) {
    std::size_t start = 0;
    while (start < cls->size()) {
      std::size_t end = start;
      while (end < cls->size() && !vel::ui::is_ascii_blank(static_cast<unsigned char>((*cls)[end])))
        ++end;
      // Repeated blanks give an empty run here, which is skipped so that no stray dot appears.
      if (end > start) out += "." + cls->substr(start, end - start);
      start = end + 1;
    }
  }
  return out;
}

void print_tree_section(const Dom& dom, std::string& out, const NodeFields& fields) {
  out += "== tree\n";
  // An explicit stack replaces recursion, so a deeply nested page cannot exhaust the call stack.
  std::vector<std::pair<NodeId, std::size_t>> work{{vel::ui::DOCUMENT_NODE, 0}};
  while (!work.empty()) {
    // The entry is copied, since pop_back destroys the original.
    const auto [id, depth] = work.back();
    work.pop_back();
    const vel::ui::Node& n = dom.node(id);
    out.append(2 * depth, ' ');
    out += std::to_string(id);
    if (const auto* t = n.text()) {
      out += " #text " + quoted(t->text);
    } else {
      out += ' ';
      out += element_name(dom, id);
    }
    if (fields) {
      const std::string extra = fields(id);
      if (!extra.empty()) out += "  " + extra;
    }
    out += '\n';
    // Children are pushed last to first so that the first one is popped next, giving document
    // order.
    for (auto k = n.children.rbegin(); k != n.children.rend(); ++k)
      work.emplace_back(*k, depth + 1);
  }
}

std::string_view word(std::string_view& rest) {
  const std::size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  const std::size_t end = rest.find(' ');
  const std::string_view w = rest.substr(0, end);
  // Only one space after the word is removed, so free text keeps any further leading spaces: for
  // "title  x" the rest is " x".
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return w;
}

}  // namespace probe
