// The launcher page painted at 960 x 560 and 1920 x 1120 (layout done once), the
// record pass alone, and a hover repaint of the play button's rectangle, beside
// a memcpy of the frame (the floor of any repaint).
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "render_page.h"

namespace {

using namespace painttest;

std::string launcher_page(bool ready) {
  std::ifstream in(VEL_LAUNCHER_PAGE, std::ios::binary);
  std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // What the page's script does once the update is ready (scripts do not run here).
  if (ready) {
    const std::size_t at = html.find("class=\"play\" id=\"play\"");
    if (at != std::string::npos) html.replace(at, 12, "class=\"play on\"");
  }
  return html;
}

std::unique_ptr<PageRender> laid_out(uint64_t w, uint64_t h, bool ready,
                                     std::optional<std::array<float, 2>> hover = {}) {
  auto page = std::make_unique<PageRender>(launcher_page(ready), std::nullopt);
  page->layout(w, h, static_cast<float>(h) / 560.0f, hover);
  return page;
}

void BM_Memcpy(benchmark::State& state) {
  const auto w = static_cast<uint64_t>(state.range(0)), h = static_cast<uint64_t>(state.range(1));
  Framebuffer a(w, h), b(w, h);
  for (auto _ : state) {
    std::memcpy(b.pixels().data(), a.pixels().data(), a.pixels().size());
    benchmark::DoNotOptimize(b.pixels().data());
  }
}
BENCHMARK(BM_Memcpy)->Args({960, 560})->Args({1920, 1120})->Unit(benchmark::kMicrosecond);

void BM_FullFrame(benchmark::State& state) {
  const auto w = static_cast<uint64_t>(state.range(0)), h = static_cast<uint64_t>(state.range(1));
  auto page = laid_out(w, h, state.range(2) != 0);
  Framebuffer frame(w, h);
  for (auto _ : state) {
    frame.clear();
    page->draw(frame, page->full());
    benchmark::DoNotOptimize(frame.pixels().data());
  }
}
BENCHMARK(BM_FullFrame)
    ->Args({960, 560, 0})
    ->Args({960, 560, 1})
    ->Args({1920, 1120, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_RecordPass(benchmark::State& state) {
  auto page = laid_out(960, 560, true);
  for (auto _ : state) benchmark::DoNotOptimize(page->records());
}
BENCHMARK(BM_RecordPass)->Unit(benchmark::kMicrosecond);

// The union of the records that differ between the ready page without and with
// the pointer on the play button, repainted as the page host does it.
void BM_HoverRepaint(benchmark::State& state) {
  auto plain = laid_out(960, 560, true);
  const auto play = plain->element_by_id("play");
  const std::optional<Rect> r =
      play && plain->root() ? find_rect(*plain->root(), {}, {}, *play) : std::nullopt;
  if (!r) {
    state.SkipWithError("the play button has no box");
    return;
  }
  auto hovered =
      laid_out(960, 560, true, std::array<float, 2>{r->x + r->width / 2, r->y + r->height / 2});
  const std::vector<ChangeRecord> before = plain->records(), after = hovered->records();
  ClipRect dirty{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  const auto join = [&](const ChangeRecord& c) {
    if (c.x0 >= c.x1 || c.y0 >= c.y1) return;
    dirty = {std::min(dirty.x0, c.x0), std::min(dirty.y0, c.y0), std::max(dirty.x1, c.x1),
             std::max(dirty.y1, c.y1)};
  };
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
    if (!(before[i] == after[i])) join(before[i]), join(after[i]);
  if (dirty.empty()) {
    state.SkipWithError("hovering changed no record");
    return;
  }
  Framebuffer frame = plain->frame();
  for (auto _ : state) {
    frame.clear_rect(dirty);
    hovered->draw(frame, dirty);
    benchmark::DoNotOptimize(frame.pixels().data());
  }
  state.counters["rect_px"] = static_cast<double>((dirty.x1 - dirty.x0) * (dirty.y1 - dirty.y0));
}
BENCHMARK(BM_HoverRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace
