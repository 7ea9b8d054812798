/*
 * Builds one flat rule list through two functions that call each other: a sheet text is cut at its
 * imports, and each imported file is read and its text cut the same way. Rules are appended in the
 * order they are met, and that order is the cascade's source order, so no step may be moved ahead
 * of another. A single ImportStack serves the whole page load, carrying the chain of open files
 * and the running total.
 */
#include "css/sheet_loader.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "unicode.h"

namespace vel::ui {

void parse_stylesheet(PageFolder& folder, PageLog& log, std::string_view text,
                      std::string_view base, std::uint32_t depth, ImportStack& import_stack,
                      Stylesheet& rules) {
  const auto append = [&rules](std::vector<Rule>&& more) {
    rules.insert(rules.end(), std::make_move_iterator(more.begin()),
                 std::make_move_iterator(more.end()));
  };
  // A match inside a comment only costs the longer way round, as find_imports strips comments
  // itself.
  if (ascii_ifind(text, "@import") == std::string_view::npos) {
    append(parse_rule_sets(text));
    return;
  }
  for (const SheetPiece& piece : find_imports(text)) {
    if (piece.kind == SheetPiece::Kind::Css) {
      append(parse_rule_sets(piece.text));
    } else {
      load_imported_sheet(folder, log, base, piece.text, depth + 1, import_stack, rules);
    }
  }
}

void load_imported_sheet(PageFolder& folder, PageLog& log, std::string_view base,
                         std::string_view reference, std::uint32_t depth, ImportStack& import_stack,
                         Stylesheet& rules) {
  const PageResult path = resolve_page_path(base, reference);
  if (!path.ok()) {
    push_log(log, "[css] \"" + std::string(reference) + "\": " + path.error());
    return;
  }
  const std::vector<std::string>& chain = import_stack.paths;
  // Depth 8 still loads, 9 does not. Only open files count as a loop, so two sibling imports of
  // one file both load.
  if (depth > MAX_IMPORT_DEPTH || import_stack.loads >= MAX_SHEET_LOADS ||
      std::find(chain.begin(), chain.end(), *path) != chain.end()) {
    push_log(log, "[css] " + *path + ": @import loop or nested too deep — skipped");
    return;
  }
  remember_loaded_file(folder, *path);
  const PageResult file = read_page_file(folder, *path);
  if (!file.ok()) {
    push_log(log, "[css] " + *path + ": " + file.error());
    return;
  }
  const std::size_t slash = path->rfind('/');
  const std::string new_base = slash == std::string::npos ? std::string() : path->substr(0, slash);
  // Counted after a successful read, so unreadable files use up none of the limit.
  ++import_stack.loads;
  import_stack.paths.push_back(*path);
  parse_stylesheet(folder, log, *file, new_base, depth, import_stack, rules);
  import_stack.paths.pop_back();
}

Stylesheet load_page_stylesheet(const Dom& dom, PageFolder& folder, PageLog& log) {
  Stylesheet rules;
  ImportStack stack;
  // Before style text c come the links with a count of c, in document order.
  std::vector<const StyleLink*> links;
  for (const StyleLink& link : dom.style_links) links.push_back(&link);
  // Stability keeps links with equal counts in document order.
  std::stable_sort(links.begin(), links.end(), [](const StyleLink* a, const StyleLink* b) {
    return a->before_style < b->before_style;
  });
  std::size_t next = 0;
  const std::size_t n = dom.style_texts.size();
  // Runs to n inclusive: with two style texts, a link counted 2 loads in the last round.
  for (std::size_t c = 0; c <= n; ++c) {
    for (; next < links.size() && links[next]->before_style <= c; ++next) {
      load_imported_sheet(folder, log, "", links[next]->href, 0, stack, rules);
    }
    if (c < n) parse_stylesheet(folder, log, dom.style_texts[c], "", 0, stack, rules);
  }
  return rules;
}

}  // namespace vel::ui
