// Box tree and layout (the cascade done once beforehand) of the launcher page
// and of a generated 5,000-box page of blocks, flex rows and wrapped Latin and
// Thai text, with warm shaping and text caches as on every frame after the
// first.
// Goals: the launcher page under 0.5 ms, the 5,000-box page under 5 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "css/css.h"
#include "dom/html.h"
#include "font/builtin_fonts.h"
#include "layout/layout.h"
#include "style/style.h"

namespace {

using namespace vel::ui;

std::string launcher_page() {
  std::ifstream in(VEL_LAUNCHER_PAGE, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// 278 cards of 18 boxes: a flex row header (three items, one growing), a
// block of wrapped Latin text, a block of wrapped Thai text, an inline-block
// run of badges and a nested column.
std::string big_page() {
  std::string html =
      "<style>.card{margin:8px;padding:6px;width:600px}.row{display:flex;column-gap:8px}.grow{flex-"
      "grow:1}"
      ".badge{display:inline-block;padding:2px "
      "4px;margin-right:4px}.col{display:flex;flex-direction:column;"
      "row-gap:2px}</style>";
  const std::string latin =
      "The launcher checks every file of the game before it starts and fetches what changed. ";
  const std::string thai = "ภาษาไทยง่ายนิดเดียว ตรวจไฟล์ใหม่ก่อนเล่นเกมทุกครั้ง ";
  for (int c = 0; c < 278; ++c) {
    html += "<div class=card><div class=row><div>#" + std::to_string(c) +
            "</div><div class=grow>Title of card</div><div>status</div></div>";
    html += "<p>" + latin + latin + "</p><p>" + thai + thai + "</p><div>";
    for (int b = 0; b < 6; ++b) html += "<span class=badge>tag" + std::to_string(b) + "</span> ";
    html +=
        "</div><div class=col><div>one</div><div>two</div><div><span>three</span> and "
        "four</div></div></div>";
  }
  return html;
}

struct Page {
  Dom dom;
  std::vector<ComputedStyle> styles;
  ShapeCache shapes;
  TextCache texts;
  PageFolder folder;
  ImageCache images;
  PageLog log;
  explicit Page(const std::string& html) : dom(parse_html(html)) {
    std::string css;
    for (const std::string& s : dom.style_texts) css += s;
    const Stylesheet rules = parse_rule_sets(css);
    styles.assign(dom.nodes.size(), initial_style());
    compute_styles(dom, DOCUMENT_NODE, rules, index_selectors(rules), styles, {});
  }
};

std::size_t count_boxes(const LayoutBox& root) {
  std::size_t n = 0;
  std::vector<const LayoutBox*> stack{&root};
  while (!stack.empty()) {
    const LayoutBox* b = stack.back();
    stack.pop_back();
    ++n;
    for (const LayoutBox& c : b->children) stack.push_back(&c);
  }
  return n;
}

void run(benchmark::State& state, const std::string& html) {
  Page page(html);
  const LayoutContext context{builtin_font_set(), page.styles, page.shapes, page.folder,
                              page.images,        page.log,    &page.texts};
  std::size_t boxes = 0;
  // Each frame builds over the last frame's tree, as the page host does.
  std::optional<LayoutBox> root;
  for (auto _ : state) {
    root = root ? rebuild_box(page.dom, page.styles, DOCUMENT_NODE, std::move(*root), &page.log)
                : build_box(page.dom, page.styles, DOCUMENT_NODE, &page.log);
    layout_box(context, *root, 960.0f, 560.0f, 960.0f, 560.0f);
    boxes = count_boxes(*root);
    benchmark::DoNotOptimize(root->children.data());
  }
  // items_per_second counts boxes: 1e6 / it is the time per box in microseconds.
  state.counters["boxes"] = static_cast<double>(boxes);
  state.SetItemsProcessed(static_cast<std::int64_t>(boxes) *
                          static_cast<std::int64_t>(state.iterations()));
}

// The box tree alone (built and dropped), to split the figures above.
void BM_BoxTree5000Boxes(benchmark::State& state) {
  Page page(big_page());
  for (auto _ : state) {
    std::optional<LayoutBox> root = build_box(page.dom, page.styles, DOCUMENT_NODE, &page.log);
    benchmark::DoNotOptimize(root->children.data());
  }
}
BENCHMARK(BM_BoxTree5000Boxes)->Unit(benchmark::kMicrosecond);

// The box tree built over the last one, as on every frame after the first.
void BM_BoxTreeRebuild5000Boxes(benchmark::State& state) {
  Page page(big_page());
  std::optional<LayoutBox> root = build_box(page.dom, page.styles, DOCUMENT_NODE, &page.log);
  for (auto _ : state) {
    root = rebuild_box(page.dom, page.styles, DOCUMENT_NODE, std::move(*root), &page.log);
    benchmark::DoNotOptimize(root->children.data());
  }
}
BENCHMARK(BM_BoxTreeRebuild5000Boxes)->Unit(benchmark::kMicrosecond);

void BM_LayoutLauncherPage(benchmark::State& state) { run(state, launcher_page()); }
BENCHMARK(BM_LayoutLauncherPage)->Unit(benchmark::kMicrosecond);

void BM_Layout5000Boxes(benchmark::State& state) { run(state, big_page()); }
BENCHMARK(BM_Layout5000Boxes)->Unit(benchmark::kMicrosecond);

}  // namespace
