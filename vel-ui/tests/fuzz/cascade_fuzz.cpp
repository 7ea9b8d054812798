// Sheet and document -> styles. The input is the sheet, a NUL byte, then the
// markup; without a NUL it is tried both as a sheet and as a document. The
// value parsers also see the whole sheet text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "css/css.h"
#include "css/style_values.h"
#include "dom/html.h"
#include "style/style.h"
#include "style/style_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vel::ui;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view sheet = input.substr(0, nul);
  const std::string_view html = nul == std::string_view::npos ? input : input.substr(nul + 1);

  (void)parse_length(sheet);
  (void)parse_color(sheet);
  if (const auto g = parse_linear_gradient(sheet)) (void)gradient_text(*g);
  (void)rewrite_rem(sheet, 18.0f);

  const Dom dom = parse_html(html);
  const Stylesheet rules = parse_rule_sets(sheet);
  std::vector<ComputedStyle> styles(dom.nodes.size(), initial_style());
  // Every odd node counts as hovered, so hover rules take part.
  const PseudoState state = [](NodeId n, std::string_view name) {
    return name == "hover" && (n & 1) != 0;
  };
  const auto selectors = index_selectors(rules);
  compute_styles(dom, DOCUMENT_NODE, rules, selectors, styles, state);
  for (std::size_t i = 1; i < styles.size(); ++i) (void)style_diff_text(styles[i], styles[i - 1]);
  // Shared styles and the fast matcher must give exactly what the plain path computes.
  std::vector<ComputedStyle> plain(dom.nodes.size(), initial_style());
  compute_styles(dom, DOCUMENT_NODE, rules, selectors, plain, state,
                 {.share_styles = false, .fast_matching = false});
  const ComputedStyle initial = initial_style();
  for (std::size_t i = 0; i < styles.size(); ++i) {
    if (style_diff_text(styles[i], initial) != style_diff_text(plain[i], initial)) std::abort();
  }
  return 0;
}
