/*
 * Runs the subcommands that work on documents and page paths. One parses a file and prints its DOM
 * sections, one replays a script of DOM operations, and one resolves a reference against a base.
 * The script runner feeds each line to a single Ops object, whose Dom carries over from line to
 * line, so later lines can use node ids that earlier ones made. Output is collected in a string
 * and written at the end or just before an error.
 */
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "dom/dom.h"
#include "dom/html.h"
#include "page/page.h"
#include "probe.h"
#include "probe_print.h"

namespace probe {

using vel::ui::Dom;
using vel::ui::NodeId;

namespace {

// An unreadable file gives nullopt, while an empty one gives an empty string. Binary mode keeps
// line endings as they are in the file.
std::optional<std::string> read_file(std::string_view path) {
  std::ifstream in{std::string(path), std::ios::binary};
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// \n, \t and \\ in the free text of an operation line.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash takes the next character with it, so \\n yields a backslash and an n, not a
    // newline. An unknown escape such as \x yields just x, and a lone backslash at the end is
    // kept.
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char c = s[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

class Ops {
 public:
  // The printed line of one operation, or nullopt when the line is malformed.
  std::optional<std::string> run(std::string_view line) {
    // Each word() call cuts one operand off the front of rest, so the calls must follow the
    // operand order. What remains is the free text.
    std::string_view rest = line;
    const std::string_view op = word(rest);
    std::string result;
    if (op == "parse") {
      // This replaces the whole document, so ids from earlier lines now refer to the new node
      // array.
      dom_ = vel::ui::parse_html(unescape(rest));
    } else if (op == "insert") {
      const auto parent = node(word(rest));
      const auto child = node(word(rest));
      const std::string_view ref_word = word(rest);
      // A dash means no reference node. A bad id also gives an empty ref, so the next check
      // compares the word itself to tell the two apart.
      const auto ref = ref_word == "-" ? std::optional<NodeId>() : node(ref_word);
      if (!parent || !child || (ref_word != "-" && !ref)) return std::nullopt;
      // A refused insertion is a normal result: the error text becomes the printed line and the
      // script goes on, whereas nullopt stops it.
      if (const auto s = dom_.insert_before(*parent, *child, ref); !s)
        return std::string(s.error());
    } else if (op == "remove") {
      const auto n = node(word(rest));
      if (!n) return std::nullopt;
      dom_.remove_node(*n);
    } else if (op == "attr") {
      const auto n = node(word(rest));
      const std::string_view name = word(rest);
      if (!n || name.empty()) return std::nullopt;
      dom_.set_attr(*n, name, unescape(rest));
    } else if (op == "rmattr") {
      const auto n = node(word(rest));
      if (!n) return std::nullopt;
      dom_.remove_attr(*n, word(rest));
    } else if (op == "text") {
      const auto n = node(word(rest));
      if (!n) return std::nullopt;
      dom_.set_text_content(*n, unescape(rest));
    } else if (op == "clone") {
      const auto n = node(word(rest));
      const std::string_view how = word(rest);
      if (!n || (how != "deep" && how != "shallow")) return std::nullopt;
      result = std::to_string(dom_.clone_node(*n, how == "deep"));
    } else if (op == "html") {
      const auto n = node(word(rest));
      if (!n) return std::nullopt;
      std::string html;
      vel::ui::serialize_html(dom_, *n, html);
      result = probe::quoted(html);
    } else if (op == "sethtml") {
      const auto n = node(word(rest));
      if (!n) return std::nullopt;
      // On a node that is not an element nothing changes, but the line still reports ok.
      if (dom_.node(*n).is_element()) vel::ui::set_inner_html(dom_, *n, unescape(rest));
    } else if (op == "byid") {
      // The id is the whole remaining text, so it may contain spaces.
      const auto found = dom_.find_by_id(unescape(rest));
      result = found ? std::to_string(*found) : "none";
    } else if (op == "kids") {
      const auto n = node(word(rest));
      if (!n) return std::nullopt;
      for (NodeId k : dom_.node(*n).children)
        result += (result.empty() ? "" : " ") + std::to_string(k);
    } else {
      return std::nullopt;
    }
    // Each successful operation reports both counters, even one that only reads, so a script shows
    // which operations change them.
    std::string out =
        "ok version=" + std::to_string(dom_.version) + " detached=" + std::to_string(dom_.detached);
    if (!result.empty()) out += " " + result;
    return out;
  }

 private:
  // A NodeId within the arena.
  std::optional<NodeId> node(std::string_view text) const {
    NodeId id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    // The number must fill the whole word and lie within the node array: 12x is rejected, and so
    // is 5 when there are only five nodes.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() ||
        id >= dom_.nodes.size()) {
      return std::nullopt;
    }
    return id;
  }

  Dom dom_;
};

}  // namespace

// dom FILE.html
int cmd_dom(Args args) {
  if (args.size() != 1) return fail("usage: velui-probe dom FILE.html");
  const auto html = read_file(args[0]);
  if (!html) return fail("cannot read " + std::string(args[0]));
  const Dom dom = vel::ui::parse_html(*html);
  std::string out;
  print_dom_section(dom, out);
  print_parse_section(dom, out);
  print_tree_section(dom, out);
  write(out);
  return 0;
}

// ops FILE: one operation a line; blank lines and lines starting with '#' are skipped.
int cmd_ops(Args args) {
  if (args.size() != 1) return fail("usage: velui-probe ops FILE");
  const auto script = read_file(args[0]);
  if (!script) return fail("cannot read " + std::string(args[0]));
  Ops ops;
  std::string out;
  std::size_t start = 0;
  // Skipped lines are counted too, so the number in an error matches the line in the file.
  for (std::size_t number = 1; start < script->size(); ++number) {
    std::size_t end = script->find('\n', start);
    // The last line may lack a newline.
    if (end == std::string::npos) end = script->size();
    std::string_view line = std::string_view(*script).substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Moving on before the skip test below keeps a blank or comment line from being read forever.
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    const auto printed = ops.run(line);
    if (!printed) {
      // The results of the lines before the bad one are printed ahead of the error.
      write(out);
      return fail("line " + std::to_string(number) + ": cannot run: " + std::string(line));
    }
    out += *printed + "\n";
  }
  write(out);
  return 0;
}

// resolve BASE REF
int cmd_resolve(Args args) {
  if (args.size() != 2) return fail("usage: velui-probe resolve BASE REF");
  const vel::ui::PageResult r = vel::ui::resolve_page_path(args[0], args[1]);
  if (!r.ok()) return fail(r.error());
  std::printf("%s\n", r->c_str());
  return 0;
}

}  // namespace probe
