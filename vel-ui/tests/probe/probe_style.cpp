/*
 * Shows how style values are parsed and checks whole pages against golden case files. A case file
 * is split into named sections, which are written to a temporary folder; the page is then parsed,
 * its stylesheet loaded from there and its styles computed. Everything found on the way is
 * appended to one text, in a fixed order of sections. That text is either printed or compared with
 * the case's expect section, with a line diff on a mismatch.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "css/css.h"
#include "css/sheet_loader.h"
#include "css/style_values.h"
#include "dom/html.h"
#include "page/page.h"
#include "probe.h"
#include "probe_print.h"
#include "style/style.h"
#include "style/style_text.h"

namespace probe {

namespace {

std::string words_text(const std::vector<std::string_view>& words) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ", ";
    out += vel::ui::quoted_text(words[i]);
  }
  return out + "]";
}

// The name stands between the dashes of the heading line; the body keeps its line breaks as they
// are in the file.
struct Section {
  std::string name;
  std::string body;
};

// Sections of a case file: a line "-- NAME --" starts one; text before the
// first is a comment.
std::vector<Section> read_sections(std::string_view text) {
  std::vector<Section> sections;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    // The length test stops the prefix and suffix from sharing a blank, as they would in "-- --"
    // (5 characters). "-- expect --" has 12 characters, so substr(3, 6) gives "expect".
    if (line.size() >= 6 && line.starts_with("-- ") && line.ends_with(" --")) {
      sections.push_back({std::string(line.substr(3, line.size() - 6)), {}});
    } else if (!sections.empty()) {
      sections.back().body.append(text.substr(pos, next - pos));
    }
    pos = next;
  }
  return sections;
}

// The lines are views into `text`, which must outlive them. A final line break adds no empty line:
// "a\nb\n" and "a\nb" both give two lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

// A line diff by longest common subsequence; the cases are small.
std::string unified_diff(std::string_view expected, std::string_view actual) {
  const auto a = lines_of(expected);
  const auto b = lines_of(actual);
  // lcs[i][j] is the length of the longest common subsequence of the lines from a[i] and from b[j]
  // onward. The extra row and column stay 0 for the empty tails, so the table is filled from the
  // end backwards.
  std::vector<std::vector<std::uint32_t>> lcs(a.size() + 1,
                                              std::vector<std::uint32_t>(b.size() + 1, 0));
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    }
  }
  std::string out = "--- expect\n+++ actual\n";
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      out += " " + std::string(a[i]) + "\n";
      ++i, ++j;
    } else if (i < a.size() && (j == b.size() || lcs[i + 1][j] >= lcs[i][j + 1])) {
      out += "-" + std::string(a[i++]) + "\n";
    } else {
      out += "+" + std::string(b[j++]) + "\n";
    }
  }
  return out;
}

// One line per rule, led by its index in the sheet, with ids, classes and types after each
// selector: `0 .a (0,1,0) { color: red; }`.
void print_rules(const vel::ui::Stylesheet& rules, std::string& out) {
  out += "== rules\n";
  for (std::size_t r = 0; r < rules.size(); ++r) {
    out += std::to_string(r) + " ";
    for (std::size_t i = 0; i < rules[r].selectors.size(); ++i) {
      const auto& sel = rules[r].selectors[i];
      if (i > 0) out += ", ";
      out += vel::ui::selector_text(sel) + " (" + std::to_string(sel.specificity.ids) + "," +
             std::to_string(sel.specificity.classes) + "," + std::to_string(sel.specificity.types) +
             ")";
    }
    out += " {";
    for (const auto& d : rules[r].declarations) {
      out += " " + d.name + ": " + d.value + (d.important ? " !important;" : ";");
    }
    out += " }\n";
  }
}

// Loads the page of a case from its folder and prints every section.
std::string run_case(const std::vector<Section>& sections,
                     const std::filesystem::path& folder_path) {
  // The document comes from the section text, not from the written file; the folder is there for
  // the stylesheet loader. A case without page.html is run as an empty document.
  const auto page = std::find_if(sections.begin(), sections.end(),
                                 [](const Section& s) { return s.name == "page.html"; });
  const vel::ui::Dom dom = vel::ui::parse_html(page == sections.end() ? "" : page->body);
  vel::ui::PageFolder folder{folder_path, {}};
  vel::ui::PageLog log;
  const vel::ui::Stylesheet rules = vel::ui::load_page_stylesheet(dom, folder, log);
  // One entry per node, indexed by node id, which the tree printer below relies on.
  std::vector<vel::ui::ComputedStyle> styles(dom.nodes.size(), vel::ui::initial_style());
  vel::ui::compute_styles(dom, vel::ui::DOCUMENT_NODE, rules, vel::ui::index_selectors(rules),
                          styles, {});

  std::string out;
  print_dom_section(dom, out);
  print_parse_section(dom, out);
  print_rules(rules, out);
  out += "== log\n";
  for (const std::string& line : log.lines) out += line + "\n";
  out += "== loaded\n";
  for (const std::string& file : folder.loaded_files) out += file + "\n";
  print_tree_section(dom, out, [&](vel::ui::NodeId id) {
    // Each node is compared with its parent's computed style, and a node without a parent with the
    // initial style.
    const auto& parent = dom.node(id).parent;
    return vel::ui::style_diff_text(styles[id],
                                    parent ? styles[*parent] : vel::ui::initial_style());
  });
  return out;
}

}  // namespace

// value KIND TEXT: the parsed value's text, or "invalid".
int cmd_value(Args args) {
  if (args.size() != 2)
    return fail("usage: velui-probe value length|color|gradient|words|commas TEXT");
  const std::string_view kind = args[0];
  const std::string_view text = args[1];
  std::string out;
  // Text that does not parse prints "invalid" and still returns 0; only wrong usage or an unknown
  // kind goes through fail().
  if (kind == "length") {
    const auto v = vel::ui::parse_length(text);
    out = v ? vel::ui::length_text(*v) : "invalid";
  } else if (kind == "color") {
    const auto v = vel::ui::parse_color(text);
    out = v ? vel::ui::color_text(*v) : "invalid";
  } else if (kind == "gradient") {
    const auto v = vel::ui::parse_linear_gradient(text);
    out = v ? vel::ui::gradient_text(*v) : "invalid";
  } else if (kind == "words") {
    out = words_text(vel::ui::split_value_words(text));
  } else if (kind == "commas") {
    out = words_text(vel::ui::split_top_level_commas(text));
  } else {
    return fail("unknown value kind: " + std::string(kind));
  }
  std::printf("%s\n", out.c_str());
  return 0;
}

// case FILE.txtar [--print]: loads the case's page from a fresh folder holding
// its files and compares the printout with its expect section.
int cmd_case(Args args) {
  if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "--print")) {
    return fail("usage: velui-probe case FILE.txtar [--print]");
  }
  std::ifstream in{std::string(args[0]), std::ios::binary};
  if (!in) return fail("cannot read " + std::string(args[0]));
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::vector<Section> sections = read_sections(buffer.str());

  std::string templ = (std::filesystem::temp_directory_path() / "velui-case-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so the folder name must be read from `templ`
  // after this call.
  if (!mkdtemp(templ.data())) return fail("cannot create a temporary folder");
  const std::filesystem::path folder = templ;
  std::error_code ec;
  std::string expect;
  bool has_expect = false;
  for (const Section& s : sections) {
    // The expected text is not written to the folder. If the section is repeated, the last one
    // counts.
    if (s.name == "expect") {
      expect = s.body;
      has_expect = true;
      continue;
    }
    const std::filesystem::path name(std::u8string(s.name.begin(), s.name.end()));
    // Joining an absolute name would discard the folder. ".." is looked for as a whole path
    // component, so "a/../b" is refused and "a..b" is accepted. The folder must be removed here
    // because this return skips the removal below.
    if (name.is_absolute() || std::find(name.begin(), name.end(), "..") != name.end()) {
      std::filesystem::remove_all(folder, ec);
      return fail("a file name leaves the case folder: " + s.name);
    }
    const std::filesystem::path file = folder / name;
    // ofstream does not create folders, so a name such as "css/a.css" needs "css" first.
    std::filesystem::create_directories(file.parent_path(), ec);
    // The temporary stream closes at the end of the statement, so the data is written out before
    // run_case reads it.
    std::ofstream(file, std::ios::binary) << s.body;
  }
  const std::string out = run_case(sections, folder);
  // Removed before the comparison so that none of the returns below has to do it. With `ec` a
  // failed removal does not throw and is ignored.
  std::filesystem::remove_all(folder, ec);

  // Printing skips the comparison, so it also works for a case that has no expect section yet.
  if (args.size() == 2) {
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  if (!has_expect) return fail("the case has no expect section");
  if (out == expect) return 0;
  const std::string d = unified_diff(expect, out);
  std::fwrite(d.data(), 1, d.size(), stdout);
  return 1;
}

}  // namespace probe
